#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need. Idempotent.
set -euo pipefail
PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config clang lld
  zlib1g-dev libdeflate-dev libpng-dev libtiff-dev libtinyxml2-dev libcurl4-openssl-dev uuid-dev
  qt6-base-dev libqt6opengl6-dev libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri libxcb1-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev libhwy-dev
  xvfb xauth
  imagemagick gdal-bin assimp-utils locales
  librsvg2-bin python3-ezdxf ghostscript libpolyclipping-dev
  libfreetype-dev fonts-dejavu-core
  desktop-file-utils shared-mime-info
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update
  $SUDO apt-get install -y "${missing[@]}"
fi
# A comma-decimal locale for the tests that check numbers in files ignore the user's locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
