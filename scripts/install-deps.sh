#!/usr/bin/env bash
# Installs the packages the build, the tests and the demo need. Idempotent:
# the package index is refreshed only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev
  libpcap-dev
  libgtest-dev libgmock-dev
  libbenchmark-dev
  iproute2 libcap2-bin util-linux acl e2fsprogs
  xvfb xauth libxcb1-dev xdotool
  qt6-translations-l10n
  fonts-ipafont-gothic
  clang libclang-rt-14-dev
  clang-format-14
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
