#!/usr/bin/env bash
# Installs the Debian packages Halcyra needs that are missing. Usage: scripts/deps.sh [run|test]
set -euo pipefail

run_packages=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-qpa-plugins libqt6svg6 libssl-dev fonts-dejavu-core
    liblinphone-dev linphone-common libmp3lame-dev mediastreamer2-plugin-openh264
    libhidapi-dev libpulse-dev libudev-dev
)
test_packages=(
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    clang-14 libclang-rt-14-dev clang-format-14
    sip-tester kamailio kamailio-presence-modules iproute2 pulseaudio pulseaudio-utils dbus-daemon
)

packages=("${run_packages[@]}")
if [ "${1:-run}" = test ]; then
    packages+=("${test_packages[@]}")
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
