#!/usr/bin/env bash
# Installs the Debian packages the build needs, only when one is missing.
# Packages named as arguments are added to the list (the thread-check and
# fuzzing scripts name their compilers' runtimes this way).
# Without root and without sudo it prints the install command and stops.
set -euo pipefail
PKGS=(cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools qt6-serialport-dev
      libgl-dev libgtest-dev libgmock-dev libnvme-dev ccache "$@")
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0

echo "Missing Debian packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    SUDO="sudo"
  elif command -v sudo >/dev/null 2>&1 && [ -t 0 ]; then
    SUDO="sudo"  # sudo asks for the password on this terminal
  else
    echo "Cannot install them: this user is not root and sudo is not available." >&2
    echo "Ask an administrator to run:" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
