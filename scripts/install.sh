#!/usr/bin/env bash
# Builds the tool (Release, as root in a temporary folder) and installs it
# for the users of one group: qvr-config-tool into $PREFIX/bin with no capability at all, and
# qvr-wire-helper, the only binary that holds cap_net_raw, into
# $PREFIX/libexec/qvr/, owned by root and the group, mode 0750. The group is
# created when missing and the installing user ($SUDO_USER) is added to it.
# Membership grants sending this protocol's requests and receiving its
# responses on every interface of Ethernet type (bridges and tunnels such
# as vxlan too), through the running helper, and nothing else: the helper
# keeps its packet sockets.
#
# Usage: sudo bash scripts/install.sh
#   PREFIX     where to install (default /usr/local); refused unless every
#              folder of it that exists, and of its libexec/qvr, is root's
#              and writable by root alone (a sticky one of root's is fine)
#   QVR_GROUP  the group whose members may use the tool (default qvr)
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
    exec sudo PREFIX="${PREFIX:-/usr/local}" QVR_GROUP="${QVR_GROUP:-qvr}" bash "$0" "$@"
fi
prefix=${PREFIX:-/usr/local}
group=${QVR_GROUP:-qvr}
cd "$(dirname "$0")/.."

say() { echo "qvr-install: $*" >&2; }

# Whoever may rename an entry in a folder on the way to the helper could
# swap the helper between its copy and setcap, and so get the capability
# on a program of their own. So every folder of that way that exists, from
# / down to $prefix/libexec/qvr, must be root's and writable by root alone;
# a sticky folder of root's (/tmp) is fine, as there no one renames what is
# not theirs. A symbolic link is followed where it points, and the folder
# that holds it counts as well. Checked before anything is built or changed.
refuse() {
    say "refused PREFIX=$prefix: the folder $1 $2; choose a prefix whose folders only root may change"
    exit 1
}
check_folder() {
    local mode
    mode=$(stat -c %a -- "$1")
    if [ "$(stat -c %u -- "$1")" -ne 0 ]; then
        refuse "$1" "is owned by $(stat -c %U -- "$1")"
    elif (( (8#$mode & 8#1000) == 0 && (8#$mode & 8#020) != 0 )); then
        refuse "$1" "may be written by its group $(stat -c %G -- "$1")"
    elif (( (8#$mode & 8#1000) == 0 && (8#$mode & 8#002) != 0 )); then
        refuse "$1" "may be written by others"
    fi
}
check_way() {
    local rest=$1 dir=/ part next links=0
    case $rest in /*) ;; *) rest=$PWD/$rest ;; esac
    check_folder /
    while [ -n "$rest" ]; do
        part=${rest%%/*}
        case $rest in */*) rest=${rest#*/} ;; *) rest= ;; esac
        case $part in
            '' | .) continue ;;
            ..) dir=$(dirname -- "$dir"); continue ;;
        esac
        next=${dir%/}/$part
        if [ -L "$next" ]; then
            links=$((links + 1))
            [ "$links" -le 40 ] || refuse "$dir" "holds a loop of symbolic links"
            part=$(readlink -- "$next")
            case $part in /*) dir=/ ;; esac
            rest=$part/$rest
            continue
        fi
        # What is missing is made by root below.
        [ -e "$next" ] || return 0
        check_folder "$next"
        dir=$next
    done
}
check_way "$prefix/libexec/qvr"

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
