#!/usr/bin/env bash
# Installs every Debian package KepAgent needs to build, test and run.
# Idempotent: packages already present are left alone and apt-get update runs
# at most once, only when something is missing.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev
  # libraries
  qt6-base-dev qt6-tools-dev qt6-l10n-tools libssl-dev libpugixml-dev libplist-dev
  libnl-3-dev libnl-route-3-dev libarchive-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # run time and end-to-end tests
  iproute2 iputils-ping procps dnsmasq isc-dhcp-client busybox clamav clamav-freshclam
  xvfb openjdk-17-jdk-headless
  # Windows library: cross compiler, Wine and signing tool
  mingw-w64 binutils-mingw-w64 wine64 osslsigncode
)

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi

echo "install-deps: installing ${missing[*]}"
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
