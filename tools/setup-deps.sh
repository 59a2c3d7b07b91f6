#!/bin/sh
# Installs what the build and the tests need on Debian 12 (as root, or via sudo).
set -e
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
PKGS="cmake ninja-build g++ pkg-config python3 qt6-base-dev libgtest-dev libgmock-dev libbenchmark-dev \
libx11-dev libxss-dev libxml2-utils fonts-dejavu-core desktop-file-utils \
adwaita-icon-theme"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
fi
