#!/usr/bin/env bash
# Builds the Windows package:
#   OUTDIR/kalvet/                        a self-contained folder that runs on Windows as it is
#   OUTDIR/kalvet-setup-<version>.exe     an installer of that folder (NSIS)
#   scripts/windows/package.sh OUTDIR
# KALVET_WINDOWS_BUILD_DIR chooses the build folder (default build-windows).
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 OUTDIR" >&2; exit 2; }
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${KALVET_WINDOWS_BUILD_DIR:-$root/build-windows}
out=$(mkdir -p "$1" && cd "$1" && pwd)
# shellcheck source=scripts/windows/common.sh
source "$root/scripts/windows/common.sh"

windows_install_toolchain
prefix=$("$root/scripts/windows/build-deps.sh")
windows_build "$build" "$prefix"

folder="$out/kalvet"
rm -rf "$folder"
mkdir -p "$folder/plugins/platforms" "$folder/plugins/styles" "$folder/translations"

cp "$build/src/app/kalvet.exe" "$folder/"
cp "$prefix/plugins/platforms/qwindows.dll" "$folder/plugins/platforms/"
cp "$prefix/plugins/styles/"*.dll "$folder/plugins/styles/" 2>/dev/null || true
# Qt finds its plugins and translations beside the program.
printf '[Paths]\nPrefix = .\n' >"$folder/qt.conf"
cp /usr/share/qt6/translations/qtbase_ru.qm "$folder/translations/"
cp "$root/samples/Instruction.docx" "$root/samples/tablica.txt" "$root/samples/SPISO.xlsx" "$folder/"
cp "$root/samples/kalvet.cnf.example" "$folder/"

# Every DLL the program and its plugins load that Windows itself does not bring.
mapfile -t dll_folders < <(windows_dll_folders "$prefix")
pending=("$folder/kalvet.exe" "$folder/plugins/platforms/"*.dll "$folder/plugins/styles/"*.dll)
while [ ${#pending[@]} -gt 0 ]; do
  file=${pending[0]}
  pending=("${pending[@]:1}")
  [ -f "$file" ] || continue
  while read -r dll; do
    [ -e "$folder/$dll" ] && continue
    for d in "${dll_folders[@]}"; do
      if [ -f "$d/$dll" ]; then
        cp "$d/$dll" "$folder/"
        pending+=("$folder/$dll")
        break
      fi
    done
  done < <(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p')
done

# The project's version, as the build configured it.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "no project version in $build/CMakeCache.txt" >&2; exit 1; }
makensis -V2 -DVERSION="$version" -DSOURCE="$folder" -DOUTFILE="$out/kalvet-setup-$version.exe" \
  -DICON="$root/src/app/windows/kalvet.ico" "$root/scripts/windows/kalvet.nsi"
echo "$folder"
echo "$out/kalvet-setup-$version.exe"
