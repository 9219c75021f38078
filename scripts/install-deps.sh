#!/usr/bin/env bash
# Installs the Debian packages the project needs to build, test and run.
# This is the one list of them; apt-get update runs only when something is missing.
set -euo pipefail

packages=(
  build-essential
  cmake
  ninja-build
  pkg-config
  googletest
  libgtest-dev
  libcli11-dev
  nlohmann-json3-dev
  libisal-dev
  zlib1g-dev
  e2fsprogs
  genext2fs
  fdisk
  sleuthkit
  dosfstools
  exfatprogs
  exfat-fuse
  clang-format
  qt6-base-dev
  qt6-base-dev-tools
  qt6-svg-dev
  libqt6svg6
  qt6-qpa-plugins
  libgl-dev
  shared-mime-info
  fonts-dejavu-core
  fonts-droid-fallback
  dpkg-dev
  lintian
  desktop-file-utils
  appstream
  man-db
  groff-base
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    SUDO=sudo
  else
    echo "install-deps: missing packages (${missing[*]}) and not root; install them as root" >&2
    exit 1
  fi
else
  SUDO=
fi

echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
