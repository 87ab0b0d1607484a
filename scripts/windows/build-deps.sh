#!/usr/bin/env bash
# Builds the Windows (x86-64) libraries the program needs from Debian's own source packages,
# with Debian's mingw-w64 cross toolchain: Qt 6 qtbase, MariaDB Connector/C, libzip, pugixml and
# GoogleTest (zlib comes from libz-mingw-w64-dev), into one prefix in a cache outside the work
# tree, and prints the prefix.
#   scripts/windows/build-deps.sh
# KALVET_WINDEPS_CACHE chooses the cache folder (default ~/.cache/kalvet/windows-deps).
#
# The build resumes: each library is recorded in the prefix as soon as it is installed, under
# its source version and its build recipe, and a stopped run picks up where it stopped (the
# unpacked sources and an unfinished build folder are kept, so ninja goes on from the last step
# it finished). A library whose version or recipe changed is built again. Runs take turns on a
# lock in the cache: a second run waits for the first one and then finds its work done.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=scripts/windows/common.sh
source "$root/scripts/windows/common.sh"

windows_install_toolchain
windows_add_source_entries

cache=$(windows_deps_cache)
# Bump the layout number when the prefix's layout changes; bump a library's recipe number below
# when the way that library is built changes.
prefix="$cache/prefix-2"
work="$cache/work"
mkdir -p "$prefix" "$work"
log="$work/build.log"

exec 9>"$cache/.lock"
if ! flock -n 9; then
  echo "Another build of the Windows libraries is running; waiting for it." >&2
  flock 9
fi

jobs=$(nproc)
toolchain="$root/cmake/mingw-w64-x86_64.cmake"

stamp() { # stamp NAME SOURCE-PACKAGE RECIPE: the file that records NAME as installed
  local version
  version=$(windows_source_version "$2" | tr ':~+' '___')
  echo "$prefix/.built-$1-$version-r$3"
}

# fetch SOURCE-PACKAGE SUBFOLDER [PATCH...]: downloads and unpacks it in $work once, applies the
# patches (from scripts/windows/patches, to SUBFOLDER) and prints the folder. A folder unpacked
# with other patches is unpacked again.
fetch() {
  local pkg=$1 sub=$2 dir="$work/src-$1"
  shift 2
  local applied="${*:-none}"
  if [ ! -f "$dir/.unpacked" ] || [ "$(cat "$dir/.unpacked")" != "$applied" ]; then
    (cd "$work" && apt-get source -qq --download-only "$pkg" >>"$log" 2>&1)
    local dsc
    dsc=$(find "$work" -maxdepth 1 -name "${pkg}_*.dsc" | sort -V | tail -1)
    [ -n "$dsc" ] || { echo "no source package $pkg was downloaded" >&2; return 1; }
    rm -rf "$dir"
    dpkg-source --no-check -x "$dsc" "$dir" >>"$log" 2>&1 || return 1
    local p
    for p in "$@"; do
      patch -d "$dir$sub" -p1 --forward --quiet <"$root/scripts/windows/patches/$p" >>"$log" 2>&1 ||
        { echo "the patch $p does not apply to $pkg" >&2; return 1; }
    done
    echo "$applied" >"$dir/.unpacked"
  fi
  echo "$dir"
}

# library NAME SOURCE-PACKAGE RECIPE SUBFOLDER [cmake options...]: builds and installs the
# library unless the prefix records it with this version and recipe. The patches named in
# $patches (set for one call) are applied to the source first.
library() {
  local name=$1 pkg=$2 recipe=$3 sub=$4
  shift 4
  local done_file
  done_file=$(stamp "$name" "$pkg" "$recipe")
  [ -f "$done_file" ] && return 0
  local src build="$work/build-$name" start=$SECONDS
  # shellcheck disable=SC2086 # a list of file names without blanks
  src=$(fetch "$pkg" "$sub" ${patches:-})
  echo "  $name ..." >&2
  # A build folder of another version or recipe is not resumed.
  if [ -f "$build/.for" ] && [ "$(cat "$build/.for")" != "$done_file" ]; then rm -rf "$build"; fi
  mkdir -p "$build"
  echo "$done_file" >"$build/.for"
  cmake -S "$src$sub" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" "$@" >>"$log" 2>&1
  cmake --build "$build" -j"$jobs" >>"$log" 2>&1
  cmake --install "$build" >>"$log" 2>&1
  rm -f "$prefix/.built-$name-"*
  touch "$done_file"
  rm -rf "$build" "$src" "$work/${pkg}_"*
  echo "  $name built in $((SECONDS - start)) s" >&2
}

trap 'echo "Building the Windows libraries failed; the end of $log:" >&2; tail -40 "$log" >&2' ERR

library pugixml pugixml 3 "" -DBUILD_SHARED_LIBS=ON -DPUGIXML_BUILD_TESTS=OFF

library googletest googletest 3 "" -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON

library libzip libzip 3 "" -DBUILD_SHARED_LIBS=ON \
  -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_OPENSSL=OFF \
  -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=ON \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF

# Windows' own TLS (Schannel), for Windows 7 and later as the library's certificate code asks
# (_WIN32_WINNT): built for the compiler's default, Windows 10, it hands Windows a structure of a
# size that Wine 8 refuses ("CertCreateCertificateChainEngine failed"), and no authority named by
# ssl-ca could be checked there.
# MySQL 8.0's log-in methods, caching_sha2_password (the default for its new accounts) and
# sha256_password, are built into the library itself (static plugins; the RSA step of a log-in
# without TLS is done by Windows' own cryptography, hence HAVE_WINCRYPT, which the library's
# build defines only for plugins built as files of their own): the package ships no plugin
# folder, and a plugin the client cannot find fails the log-in (client error 2059).
# The patch lets a server reached by its IP address be checked against a certificate issued for
# that address (subjectAltName IP:...), which Windows' own name check never matches.
patches="connector-c-schannel-address.patch" \
  library mariadb-connector-c mariadb 5 /libmariadb \
  -DWITH_SSL=SCHANNEL -DWITH_UNIT_TESTS=OFF -DWITH_CURL=OFF \
  "-DCMAKE_C_FLAGS=-D_WIN32_WINNT=0x0601 -DHAVE_WINCRYPT" \
  -DCLIENT_PLUGIN_CACHING_SHA2_PASSWORD=STATIC -DCLIENT_PLUGIN_SHA256_PASSWORD=STATIC

# Only what the program and its tests use: Core, Gui, Widgets, Test, the windows platform
# plugin (and the offscreen one the tests run on) and the styles. Debian's source has no
# wintab, hence no tablet events; without OpenGL the plugin also needs dynamic GL off. Modules,
# plugins and widgets the program never uses are left out: the first build of qtbase on a
# two-core machine is the longest step of CI, and every file left out shortens it. Direct2D
# stays: without it Qt 6.4's Gui leaves out the DirectWrite font database that the windows
# plugin still links against; but Direct2D 1.1 goes, and with it the direct2d platform plugin,
# which compiles the whole windows plugin a second time and is never loaded (the program runs
# on the windows plugin, its tests on the offscreen one). No Vulkan either.
unused=(sql network dbus opengl dynamicgl direct2d1_1 vulkan printsupport concurrent xml tabletevent
  jpeg gif pdf movie textmarkdownreader textmarkdownwriter textodfwriter
  undocommand undostack undogroup undoview syntaxhighlighter graphicsview mdiarea dockwidget
  fontdialog colordialog filedialog wizard columnview lcdnumber dial keysequenceedit
  fontcombobox commandlinkbutton splashscreen toolbox scroller)
features=()
for f in "${unused[@]}"; do features+=("-DFEATURE_$f=OFF"); done
library qtbase qt6-base 4 "" -DBUILD_SHARED_LIBS=ON \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
  -DFEATURE_testlib=ON -DFEATURE_system_zlib=OFF "${features[@]}"

echo "$prefix"
