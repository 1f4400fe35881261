#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent: when all are present it asks the
# package manager nothing and returns at once. Works as root and through sudo.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config lld
    clang-16 libclang-rt-16-dev
    libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
    libfmt-dev libasio-dev zlib1g-dev libicu-dev libxxhash-dev uuid-dev robin-map-dev libpng-dev
    libgnutls28-dev libngtcp2-dev libngtcp2-crypto-gnutls-dev libnghttp3-dev
    libcurl4-gnutls-dev libcpp-httplib-dev ca-certificates
    libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libvorbis-dev
    fonts-inconsolata fonts-dejavu-core xvfb xauth libgl1-mesa-dri xdotool twm
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    sudo=()
else
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
