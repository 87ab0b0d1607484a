#!/usr/bin/env bash
# Builds the Windows (x86-64) libraries the program needs from Debian's own source packages,
# with Debian's mingw-w64 cross toolchain: Qt 6 qtbase, MariaDB Connector/C, libzip, pugixml and
# GoogleTest (zlib comes from libz-mingw-w64-dev). They go into a cache outside the work tree,
# keyed by the source versions, and are built once per machine; a complete cache is reused.
#   scripts/windows/build-deps.sh          builds when needed, prints the prefix
# KALVET_WINDEPS_CACHE chooses the cache folder (default ~/.cache/kalvet/windows-deps).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=scripts/windows/common.sh
source "$root/scripts/windows/common.sh"

windows_install_toolchain
windows_add_source_entries

# Bump when the way the libraries are built changes, so that old caches are not reused.
recipe=3
sources=(qt6-base mariadb libzip pugixml googletest)
key="r$recipe"
for s in "${sources[@]}"; do
  key+="-$s-$(windows_source_version "$s")"
done
key=$(printf '%s' "$key" | tr ':~+' '___')

cache=$(windows_deps_cache)
prefix="$cache/$key"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

work="$cache/work-$key"
rm -rf "$prefix"
mkdir -p "$prefix" "$work"
log="$work/build.log"
echo "Building the Windows libraries into $prefix (log: $log)" >&2
jobs=$(nproc)
toolchain="$root/cmake/mingw-w64-x86_64.cmake"

fetch() { # fetch SOURCE-PACKAGE: downloads and unpacks it in $work, prints the folder
  local pkg=$1
  (cd "$work" && apt-get source -qq --download-only "$pkg" >>"$log" 2>&1)
  local dsc
  dsc=$(find "$work" -maxdepth 1 -name "${pkg}_*.dsc" | head -1)
  [ -n "$dsc" ] || { echo "no source package $pkg was downloaded" >&2; return 1; }
  local dir="$work/src-$pkg"
  rm -rf "$dir"
  dpkg-source --no-check -x "$dsc" "$dir" >>"$log" 2>&1
  echo "$dir"
}

cmake_build() { # cmake_build NAME SOURCE-DIR [cmake options...]
  local name=$1 src=$2
  shift 2
  echo "  $name ..." >&2
  local start=$SECONDS
  cmake -S "$src" -B "$work/build-$name" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" "$@" >>"$log" 2>&1
  cmake --build "$work/build-$name" -j"$jobs" >>"$log" 2>&1
  cmake --install "$work/build-$name" >>"$log" 2>&1
  rm -rf "$work/build-$name"
  echo "  $name built in $((SECONDS - start)) s" >&2
}

trap 'echo "Building the Windows libraries failed; the end of $log:" >&2; tail -40 "$log" >&2' ERR

src=$(fetch pugixml) || exit 1
cmake_build pugixml "$src" -DBUILD_SHARED_LIBS=ON -DPUGIXML_BUILD_TESTS=OFF

src=$(fetch googletest) || exit 1
cmake_build googletest "$src" -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON

src=$(fetch libzip) || exit 1
cmake_build libzip "$src" -DBUILD_SHARED_LIBS=ON \
  -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_OPENSSL=OFF \
  -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=ON \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF

src=$(fetch mariadb) || exit 1
cmake_build mariadb-connector-c "$src/libmariadb" \
  -DWITH_SSL=SCHANNEL -DWITH_UNIT_TESTS=OFF -DWITH_CURL=OFF
rm -rf "$src"

src=$(fetch qt6-base) || exit 1
# Only what the program and its tests use: Core, Gui, Widgets, Test, the windows platform
# plugin (and the offscreen one the tests run on) and the styles. Debian's source has no
# wintab, hence no tablet events; without OpenGL the plugin also needs dynamic GL off. Modules,
# plugins and widgets the program never uses are left out: the first build of qtbase on a
# two-core machine is the longest step of CI, and every file left out shortens it. Direct2D
# stays: without it Qt 6.4's Gui leaves out the DirectWrite font database that the windows
# plugin still links against.
unused=(sql network dbus opengl dynamicgl printsupport concurrent xml tabletevent
  jpeg gif pdf movie textmarkdownreader textmarkdownwriter textodfwriter
  undocommand undostack undogroup undoview syntaxhighlighter graphicsview mdiarea dockwidget
  fontdialog colordialog filedialog wizard columnview lcdnumber dial keysequenceedit
  fontcombobox commandlinkbutton splashscreen toolbox scroller)
features=()
for f in "${unused[@]}"; do features+=("-DFEATURE_$f=OFF"); done
cmake_build qtbase "$src" -DBUILD_SHARED_LIBS=ON \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
  -DFEATURE_testlib=ON -DFEATURE_system_zlib=OFF "${features[@]}"
rm -rf "$src"

rm -rf "$work"
touch "$prefix/.complete"
echo "$prefix"
