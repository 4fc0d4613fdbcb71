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
#   PREFIX     where to install (default /usr/local), an absolute path;
#              refused when a symbolic link on the way to $PREFIX/bin or
#              $PREFIX/libexec/qvr is not root's, or when a folder those two
#              resolve through is not root's or may be written by anyone but
#              root (sticky or not; an ACL counts), when its real path holds
#              a character the build would not carry unchanged into the
#              helper's path (" \ ; # [ ] $ newline carriage return) or ends
#              in a blank (space or tab), when that path is too long for the
#              system, or when $PREFIX/bin or $PREFIX/libexec/qvr is on a
#              mount with nosuid or noexec. Missing folders are made
#              root:root 0755; those already there are left as they are.
#              The tool is built to look for its helper in the real path;
#              a build that holds any other prefix is refused.
#   QVR_GROUP  the group whose members may use the tool (default qvr), a
#              name, not a number
#
# A reinstall replaces the programs there only once the new helper holds
# its capability; a failure leaves the old tool and helper, and the group
# the helper belongs to, as they were.
set -euo pipefail
unset CDPATH

if [ "$(id -u)" -ne 0 ]; then
    exec sudo PREFIX="${PREFIX:-/usr/local}" QVR_GROUP="${QVR_GROUP:-qvr}" bash "$0" "$@"
fi
prefix=${PREFIX:-/usr/local}
group=${QVR_GROUP:-qvr}

say() { echo "qvr-install: $*" >&2; }
said=0
refused() {
    say "refused $1"
    said=1
    exit 1
}
refuse() { refused "PREFIX=$prefix: $1"; }
# The script changes into its source folder below, and install would take
# a leading - for an option.
case $prefix in
    /*) ;;
    *) refuse "not an absolute path (it must begin with /)" ;;
esac
# groupadd and getent take a number for a group id.
[[ $group =~ ^[A-Za-z_][A-Za-z0-9_.-]*$ ]] && [ ${#group} -le 32 ] ||
    refused "QVR_GROUP=$group: not a group name (a letter or _, then letters, digits, _ . -; at most 32)"
# Every path the run uses must stay below the system's limit, or a cd on
# the way, the install or the undo's rmdir fails on it: the longest is a
# temporary helper's, this much below the prefix.
path_max=$(getconf PATH_MAX /)
below_prefix=/libexec/qvr/.qvr-wire-helper.XXXXXX
bytes() {
    local LC_ALL=C
    echo "${#1}"
}
fits() { [ $(($(bytes "$1") + ${#below_prefix})) -lt "$path_max" ]; }
fits "$prefix" || refuse "longer than the system allows for the paths below it (PATH_MAX $path_max)"
cd "$(dirname "$0")/.."
source_dir=$PWD

# What this run made, undone when it ends before the programs are in
# place: the new tool if it was moved in already (the old one is put
# back), the temporary files it installed, the folders it made (deepest
# first) and the group it created, unless a file it could not remove
# belongs to it. What was there before stays.
build=
made=()
installed=()
group_made=0
tool_moved=0
tool_kept=
finished=0
undo() {
    local status=$? i left=()
    [ -z "$build" ] || rm -rf -- "$build"
    [ "$finished" -eq 0 ] || return 0
    [ "$said" -eq 1 ] || say "failed (status $status); what this run made is removed"
    if [ "$tool_moved" -eq 1 ] && [ -z "$tool_kept" ]; then
        rm -f -- "$tool" || say "could not remove the new $tool"
    elif [ "$tool_moved" -eq 1 ]; then
        mv -fT -- "$tool_kept" "$tool" ||
            say "could not put the old $tool back from $tool_kept; the new one stays beside the old helper"
    elif [ -n "$tool_kept" ]; then
        rm -f -- "$tool_kept" || true
    fi
    for ((i = ${#installed[@]} - 1; i >= 0; i--)); do
        rm -f -- "${installed[i]}" || left+=("${installed[i]}")
    done
    for ((i = ${#made[@]} - 1; i >= 0; i--)); do rmdir -- "${made[i]}" || true; done
    if [ "$group_made" -eq 1 ] && [ ${#left[@]} -gt 0 ]; then
        say "the group $group is kept: ${left[*]} could not be removed"
    elif [ "$group_made" -eq 1 ]; then
        groupdel -- "$group" || true
    fi
}
trap undo EXIT
fail() {
    say "failed: $1; what this run made is removed"
    said=1
    exit 1
}

# Whoever may rename an entry in a folder on the way to the helper could
# swap the helper between its copy and setcap, and so get the capability
# on a program of their own; whoever may make an entry there could make
# the folders or the programs first. So the way is walked here as the
# kernel walks it, one entry at a time from /, and every folder it passes
# through must be root's and writable by root alone. A sticky folder is no
# exception: what the run makes in /tmp goes at the next boot (and in
# /var/tmp when it is old), and then anyone may make it again. A symbolic
# link must be root's, as another user could point theirs elsewhere later;
# its target is walked in turn. A missing folder is made (root:root 0755)
# only inside a folder already checked, and mkdir fails if someone made it
# first. Each check looks at the folder the walk stands in, and the
# programs are installed through the resolved paths.
refuse_folder() {
    refuse "the folder $PWD $1; choose a prefix whose folders only root may change"
}
# Prints who besides root the ACL $1 (getfacl's lines) lets write.
acl_writer() {
    local tag id perms mask=rwx name
    while IFS=: read -r tag id perms; do
        if [ "$tag" = mask ]; then mask=$perms; fi
    done <<<"$1"
    [[ $mask == *w* ]] || return 0
    while IFS=: read -r tag id perms; do
        [[ $perms == *w* ]] || continue
        case $tag:$id in
            user: | user:0 | mask:* | other:*) ;;
            user:*) echo "user $(id -nu -- "$id" 2>/dev/null || echo "$id")"; return ;;
            group:) echo "its group $(stat -c %G .)"; return ;;
            group:*)
                name=$(getent group "$id" | cut -d: -f1) || true
                echo "group ${name:-$id}"
                return
                ;;
        esac
    done <<<"$1"
}
check_here() {
    local owner mode listing acl writer
    owner=$(stat -c %u .)
    mode=$(stat -c %a .)
    listing=$(ls -ld .)
    if [ "$owner" -ne 0 ]; then
        refuse_folder "is owned by $(stat -c %U .)"
    fi
    if (( (8#$mode & 8#002) != 0 )); then
        if (( (8#$mode & 8#1000) != 0 )); then
            refuse_folder "may be written by others (it is sticky, but once what the run makes there is removed, as the boot empties /tmp, anyone may make it again)"
        fi
        refuse_folder "may be written by others"
    fi
    if [[ $listing == ??????????+* ]]; then
        command -v getfacl >/dev/null ||
            refuse_folder "has an ACL, and getfacl (package acl) is not installed to read it"
        acl=$(getfacl -cnE -- .) || refuse_folder "has an ACL that getfacl could not read"
        writer=$(acl_writer "$acl")
        [ -z "$writer" ] || refuse_folder "has an ACL that lets $writer write it"
    elif (( (8#$mode & 8#020) != 0 )); then
        refuse_folder "may be written by its group $(stat -c %G .)"
    fi
}
# Walks $1 from the current folder (from / when absolute), making what is
# missing; ends standing in the folder it names.
walk() {
    local rest=$1 part target links=0
    case $rest in /*) cd /; check_here ;; esac
    while [ -n "$rest" ]; do
        part=${rest%%/*}
        case $rest in */*) rest=${rest#*/} ;; *) rest= ;; esac
        case $part in
            '' | .) continue ;;
            ..) cd -P ..; continue ;;
        esac
        if [ -L "./$part" ]; then
            links=$((links + 1))
            [ "$links" -le 40 ] || refuse_folder "holds a loop of symbolic links"
            [ "$(stat -c %u -- "./$part")" -eq 0 ] ||
                refuse "the symbolic link ${PWD%/}/$part is owned by $(stat -c %U -- "./$part"); choose a prefix whose links are root's"
            # Kept whole: a target may end in a newline.
            target=$(readlink -- "./$part" && echo x)
            target=${target%$'\n'x}
            case $target in /*) cd / ;; esac
            rest=$target/$rest
            continue
        fi
        fits "${PWD%/}/$part" ||
            refuse "the way to ${PWD%/}/$part is longer than the system allows for the paths below the prefix (PATH_MAX $path_max)"
        if [ ! -e "./$part" ]; then
            mkdir -m 0755 -- "./$part" || refuse "the folder ${PWD%/}/$part could not be made"
            made+=("${PWD%/}/$part")
            cd -P -- "./$part"
            # 00755 also drops a set-group-ID taken from the parent.
            chown root:root .
            chmod 00755 .
        elif [ -d "./$part" ]; then
            cd -P -- "./$part"
        else
            refuse "${PWD%/}/$part is not a folder"
        fi
        check_here
    done
}
# The kernel ignores a file capability on a nosuid mount, and starts
# nothing on a noexec one.
check_mount() {
    local target options
    target=$(findmnt -rn -o TARGET -T .) && options=$(findmnt -rn -o OPTIONS -T .) ||
        refuse "findmnt could not tell the mount of the folder $PWD"
    case ,$options, in
        *,nosuid,*) refuse "the folder $PWD is on the mount $target, mounted nosuid, where the helper's capability counts for nothing; choose a prefix on another mount" ;;
        *,noexec,*) refuse "the folder $PWD is on the mount $target, mounted noexec, where no program starts; choose a prefix on another mount" ;;
    esac
}
walk "$prefix"
prefix_dir=$PWD
# The build is given this real path. CMake and the C string would change
# or end it at these characters (make would expand a $), and CMake drops
# the blanks that end a -D value; the tool would then look for its helper
# somewhere else.
case $prefix_dir in
    *[\"\\\;#[\]\$$'\n\r']*)
        refuse "the real path $prefix_dir holds one of \" \\ ; # [ ] \$, a newline or a carriage return, which the build would not carry unchanged into the path the tool starts its helper from"
        ;;
    *[\ $'\t'])
        refuse "the real path $prefix_dir ends in a blank, which the build would drop from the path the tool starts its helper from"
        ;;
esac
walk bin
check_mount
bin_dir=$PWD
cd -P -- "$prefix_dir"
walk libexec/qvr
check_mount
helper_dir=$PWD
cd -- "$source_dir"

bash scripts/install-deps.sh
# What is installed is built by root in a folder only root can write, so no
# one can replace a file between the build and the copy (a helper swapped in
# there would get the capability). The folder goes when the script ends.
build=$(mktemp -d /var/tmp/qvr-install.XXXXXX)
# The tool is told the group, so that it advises joining this one and no
# other system group.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix_dir" \
    -DQVR_GROUP="$group"
# The helper's path is compiled from the prefix the build holds: it must
# be the real path byte for byte, whatever the build may have changed.
cat >"$build/prefix.cmake" <<READ
load_cache("$build" READ_WITH_PREFIX cached_ CMAKE_INSTALL_PREFIX)
file(WRITE "$build/prefix" "\${cached_CMAKE_INSTALL_PREFIX}")
READ
cmake -P "$build/prefix.cmake"
printf %s "$prefix_dir" | cmp -s -- - "$build/prefix" ||
    refuse "the build took its prefix as $(cat -- "$build/prefix"), not the real path $prefix_dir; the tool would look for its helper elsewhere"
cmake --build "$build" -j"$(nproc)" --target qvr-config-tool qvr-wire-helper

if ! getent group "$group" >/dev/null; then
    groupadd --system -- "$group" || fail "could not create the group $group"
    group_made=1
fi
# Each program is installed under a temporary name in its folder and
# renamed over the old one only once the new helper holds its capability.
# Installs the program $1 into the folder $2 for the group $3 with mode $4;
# its temporary name is left in $staged.
stage() {
    staged=$(mktemp -p "$2" ".$1.XXXXXX") || return 1
    installed+=("$staged")
    install -o root -g "$3" -m "$4" -- "$build/$1" "$staged"
}
tool=$bin_dir/qvr-config-tool
helper=$helper_dir/qvr-wire-helper
stage qvr-config-tool "$bin_dir" root 0755 || fail "could not install $tool"
tool_new=$staged
stage qvr-wire-helper "$helper_dir" "$group" 0750 || fail "could not install $helper"
helper_new=$staged
setcap cap_net_raw+ep "$helper_new" ||
    fail "could not set cap_net_raw+ep on $helper_new, the new $helper"
# The tool is renamed first and the helper, the one program of the group,
# last: should the helper's rename fail, the old tool, kept under a
# temporary name, is put back, and the old pair stands, with no program in
# place that belongs to a group the undo deletes.
if [ -e "$tool" ] || [ -L "$tool" ]; then
    tool_kept=$(mktemp -p "$bin_dir" .qvr-config-tool.XXXXXX) && ln -PfT -- "$tool" "$tool_kept" ||
        fail "could not keep the old $tool to put it back should the helper's rename fail"
fi
mv -fT -- "$tool_new" "$tool" || fail "could not move $tool_new to $tool"
tool_moved=1
mv -fT -- "$helper_new" "$helper" || fail "could not move $helper_new to $helper"
finished=1
[ -z "$tool_kept" ] || rm -f -- "$tool_kept"
say "installed $tool and $helper (root:$group 0750, cap_net_raw+ep)"

if [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    if id -nG "$SUDO_USER" | tr ' ' '\n' | grep -qx -- "$group"; then
        say "$SUDO_USER is in the group $group already"
    else
        usermod -aG "$group" "$SUDO_USER"
        say "added $SUDO_USER to the group $group; it counts from the next login"
    fi
fi
say "other users join with: sudo usermod -aG $group <user>"
