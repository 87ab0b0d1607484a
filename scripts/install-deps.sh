#!/usr/bin/env bash
# Installs the Debian packages the project needs to build, run and test, when they are missing.
# Uses sudo when not run as root.
set -euo pipefail

# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

packages=(
  g++ cmake ninja-build pkg-config dpkg-dev file clang-format
  qt6-base-dev qt6-translations-l10n
  libmariadb-dev mariadb-server galera-4 rsync openssl
  libzip-dev libpugixml-dev libssl-dev
  libgtest-dev libbenchmark-dev libxlsxwriter-dev
  clang libclang-rt-14-dev
  python3-openpyxl xdg-utils xvfb fonts-liberation2
  libreoffice-calc-nogui libreoffice-writer-nogui
)

install_missing_packages "${packages[@]}"
