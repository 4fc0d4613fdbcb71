#!/usr/bin/env bash
# Builds the tool (Release, as root in a temporary folder) and installs it
# for the users of one group: qvr-config-tool into $PREFIX/bin with no capability at all, and
# qvr-wire-helper, the only binary that holds cap_net_raw, into
# $PREFIX/libexec/qvr/, owned by root and the group, mode 0750. The group is
# created when missing and the installing user ($SUDO_USER) is added to it.
# Membership grants sending this protocol's requests and receiving its
# responses on the machine's Ethernet adapters, through the running helper,
# and nothing else: the helper keeps its packet sockets.
#
# Usage: sudo bash scripts/install.sh
#   PREFIX     where to install (default /usr/local)
#   QVR_GROUP  the group whose members may use the tool (default qvr)
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
    exec sudo PREFIX="${PREFIX:-/usr/local}" QVR_GROUP="${QVR_GROUP:-qvr}" bash "$0" "$@"
fi
prefix=${PREFIX:-/usr/local}
group=${QVR_GROUP:-qvr}
cd "$(dirname "$0")/.."

say() { echo "qvr-install: $*" >&2; }

bash scripts/install-deps.sh
# What is installed is built by root in a folder only root can write, so no
# one can replace a file between the build and the copy (a helper swapped in
# there would get the capability). The folder goes when the script ends.
build=$(mktemp -d /var/tmp/qvr-install.XXXXXX)
trap 'rm -rf -- "$build"' EXIT
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
cmake --build "$build" -j"$(nproc)" --target qvr-config-tool qvr-wire-helper

getent group "$group" >/dev/null || groupadd --system "$group"
install -d -o root -g root -m 0755 "$prefix/bin" "$prefix/libexec/qvr"
install -o root -g root -m 0755 "$build/qvr-config-tool" "$prefix/bin/qvr-config-tool"
install -o root -g "$group" -m 0750 "$build/qvr-wire-helper" "$prefix/libexec/qvr/qvr-wire-helper"
setcap cap_net_raw+ep "$prefix/libexec/qvr/qvr-wire-helper"
say "installed $prefix/bin/qvr-config-tool and $prefix/libexec/qvr/qvr-wire-helper (root:$group 0750, cap_net_raw+ep)"

if [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    if id -nG "$SUDO_USER" | tr ' ' '\n' | grep -qx -- "$group"; then
        say "$SUDO_USER is in the group $group already"
    else
        usermod -aG "$group" "$SUDO_USER"
        say "added $SUDO_USER to the group $group; it counts from the next login"
    fi
fi
say "other users join with: sudo usermod -aG $group <user>"
