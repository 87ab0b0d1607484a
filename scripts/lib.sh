# Shared by the project's scripts (sourced, not run): running a command as root and installing
# missing Debian packages.
# shellcheck shell=bash

# Runs a command as root: directly when the script runs as root, otherwise through sudo.
as_root() {
  if [ "$(id -u)" -ne 0 ]; then sudo "$@"; else "$@"; fi
}

# Installs those of the given Debian packages that are not installed yet. apt-get's output goes
# to standard error, so that scripts whose standard output is read stay clean.
install_missing_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "Installing: ${missing[*]}" >&2
  as_root apt-get update -qq >&2
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}
