#!/usr/bin/env bash
# Installs the Debian packages the project needs to build, run and test, when they are missing.
# Uses sudo when not run as root.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config dpkg-dev file clang-format
  qt6-base-dev qt6-translations-l10n
  libmariadb-dev mariadb-server galera-4 rsync
  libzip-dev libpugixml-dev
  libgtest-dev libbenchmark-dev libxlsxwriter-dev
  clang libclang-rt-14-dev
  python3-openpyxl xdg-utils xvfb fonts-liberation2
  libreoffice-calc-nogui libreoffice-writer-nogui
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi

echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
