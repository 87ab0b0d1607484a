# Shared by the Windows scripts: the cross toolchain, Wine and the source package entries.
# shellcheck shell=bash

# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

windows_deps_cache() {
  echo "${KALVET_WINDEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kalvet/windows-deps}"
}

# The cross compilers, the target's zlib, Wine to run what is built, NSIS for the installer,
# dpkg-dev to unpack source packages, xdotool to drive the installed program in the smoke test,
# the fonts and Qt's Russian texts the tests use, and the Russian locale that Wine hands to the
# programs.
windows_install_toolchain() {
  local packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
    libz-mingw-w64-dev wine wine64 nsis dpkg-dev locales xvfb xauth xdotool x11-utils
    fonts-dejavu-core qt6-translations-l10n)
  install_missing_packages "${packages[@]}"
  if ! locale -a 2>/dev/null | grep -qi '^ru_RU\.utf-\?8$'; then
    as_root sed -i 's/^# *\(ru_RU.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
    as_root locale-gen >&2
  fi
}

# Adds deb-src entries for Debian's main archive when apt knows no source packages yet.
# (The security archive's mirror here serves no sources, so only bookworm and its updates.)
windows_add_source_entries() {
  local file=/etc/apt/sources.list.d/kalvet-debian-src.sources
  if [ -f "$file" ] || apt-cache showsrc pugixml 2>/dev/null | grep -q '^Package:'; then
    return
  fi
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  as_root tee "$file" >/dev/null <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: $keyring
EOF
  as_root apt-get update -qq
}

# The version apt-get source would fetch for a source package.
windows_source_version() {
  apt-cache showsrc --only-source "$1" | awk '/^Version:/ {print $2}' | sort -V | tail -1
}

# Configures and builds the program for Windows in $1 against the target's libraries in $2.
windows_build() {
  local build=$1 prefix=$2 root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH="" \
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_PREFIX_PATH="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DKALVET_BUILD_BENCH=ON -DKALVET_BUILD_FUZZ=OFF "${@:3}" >/dev/null
  cmake --build "$build" -j"$(nproc)"
}

# The folders a program built here loads its DLLs from, one a line: the target's libraries in
# the prefix $1 and the mingw run-time.
windows_dll_folders() {
  printf '%s\n' "$1/bin" "$1/lib/mariadb" /usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib
}

# The same folders as a Windows PATH for Wine.
windows_dll_path() {
  local out="" f
  while read -r f; do
    out+="${out:+;}Z:${f//\//\\}"
  done < <(windows_dll_folders "$1")
  echo "$out"
}

# A Wine prefix of the project's own, made once, with the locale of the institution's desktops.
windows_wine_prefix() {
  local dir=$1
  export WINEPREFIX=$dir WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
  if [ ! -f "$dir/system.reg" ]; then
    LANG=ru_RU.UTF-8 wineboot --init >/dev/null 2>&1
    wineserver -w
  fi
}

# Starts one Wine server for the rest of the run, so that programs do not each start their own,
# and Wine's background services now: started by the first program instead, they would hold its
# output open (and whoever waits for that output) until the end of the run.
windows_warm_up_wine() {
  wineserver -p
  wine cmd /c exit >/dev/null 2>&1 </dev/null
}

# Starts an X server of its own (Xvfb on a random display) for the windows of Wine's programs and
# exports DISPLAY; its process id is left in windows_xvfb_pid. Start it before anything of Wine:
# Wine's desktop process binds to the display it finds when it starts.
windows_start_xvfb() {
  local display=:$((90 + RANDOM % 400))
  Xvfb "$display" -screen 0 1600x900x24 -nolisten tcp >/dev/null 2>&1 &
  windows_xvfb_pid=$!
  export DISPLAY=$display
  for _ in $(seq 1 100); do
    xdpyinfo >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "Xvfb did not start on $display" >&2
  return 1
}
