#!/usr/bin/env bash
# Installs the Debian packages Halcyra needs that are missing. Usage: scripts/deps.sh [run|test]
set -euo pipefail

run_packages=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-qpa-plugins libqt6svg6 libssl-dev fonts-dejavu-core
    liblinphone-dev linphone-common libmp3lame-dev mediastreamer2-plugin-openh264
    libhidapi-dev libpulse-dev libudev-dev
    dpkg-dev patch libantlr3c-dev libavahi-compat-libdnssd-dev libbelr-dev libbctoolbox-dev zlib1g-dev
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

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)

# The phone carries its own build of belle-sip, made from Debian's source package
# (third_party/belle-sip): apt needs a deb-src entry beside the deb one to fetch it.
update=false
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
            "${sudo[@]}" tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
    else
        { grep -hE "^deb " /etc/apt/sources.list || true; } | sed "s/^deb /deb-src /" |
            "${sudo[@]}" tee /etc/apt/sources.list.d/debian-src.list >/dev/null
    fi
    update=true
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    [ "$update" = true ] && "${sudo[@]}" apt-get update -q
    exit 0
fi

echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
