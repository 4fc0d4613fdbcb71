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
#              A mount holding $PREFIX/bin or $PREFIX/libexec/qvr is
#              refused when it is a FUSE mount or one whose storage lies on
#              another machine (nfs, cifs, 9p, ceph and the like), and when
#              it is a loop device whose backing file is not root's, may be
#              written by anyone but root, or lies on a way that fails the
#              walk above.
#   QVR_GROUP  the group whose members may use the tool (default qvr), a
#              name, not a number
#
# One run at a time: a run holds /run/qvr-install.lock to its end, and a
# second one is refused while it does. The build sees nothing of the
# caller's environment but PATH (root's HOME instead of any other), as
# under sudo without -E; what it built is installed only when neither
# program carries an RPATH or RUNPATH and the tool holds the helper's path
# below the real path of the prefix, read back from the tool itself.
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

# One run at a time, to the end of its undo: a run that made the group and
# fails deletes it, and a second run must not have given a helper to it in
# the meantime. The lock lies in a folder only root may write, and only
# root may open it (0600): anyone who could open it could hold it first,
# and so stop every run.
lock=/run/qvr-install.lock
[ "$(stat -c %u /run)" -eq 0 ] && (( (8#$(stat -c %a /run) & 8#022) == 0 )) ||
    refused "to run: /run is not root's, or others may write it, so the lock $lock could be held by anyone"
umask_was=$(umask)
umask 077
exec {lock_fd}>>"$lock" || refused "to run: the lock $lock could not be opened"
umask "$umask_was"
chmod 0600 -- "$lock"
flock -n "$lock_fd" ||
    refused "to run: another run of this script is under way (it holds $lock); run it again once that one has ended"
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
signal=
# "(status N)", with the signal that ended a step when N says so.
status_text() {
    if [ "$1" -gt 128 ] && [ "$1" -lt 160 ]; then
        echo "(status $1: a step ended by SIG$(kill -l "$(($1 - 128))"))"
    else
        echo "(status $1)"
    fi
}
undo() {
    local status=$? i left=()
    # A second signal does not cut the undo short.
    trap '' HUP INT QUIT TERM
    [ -z "$build" ] || rm -rf -- "$build"
    if [ "$finished" -eq 1 ]; then
        [ -z "$tool_kept" ] || rm -f -- "$tool_kept" || true
        [ -z "$signal" ] || say "ended by SIG$signal once $tool and $helper were in place; they stay"
        return 0
    fi
    if [ -n "$signal" ]; then
        say "ended by SIG$signal; what this run made is removed"
    elif [ "$said" -eq 0 ]; then
        say "failed $(status_text "$status"); what this run made is removed"
    fi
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
# A signal ends the run once the step it came during has ended (bash waits
# for it). When that step succeeded, what it did is counted before the
# undo: the name of its mark is in $marking.
marking=
on_signal() {
    if [ -n "$marking" ] && [ "$1" -eq 0 ]; then printf -v "$marking" 1; fi
    signal=$2
    exit $((128 + $(kill -l "$2")))
}
for s in HUP INT QUIT TERM; do
    # shellcheck disable=SC2064
    trap "on_signal \$? $s" "$s"
done
# Runs the command $2...; once it succeeded, sets the variable $1 to 1.
marked() {
    local mark=$1
    shift
    marking=$mark
    "$@" || { marking=; return 1; }
    printf -v "$mark" 1
    marking=
}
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
# programs are installed through the resolved paths. The same walk checks
# the way to a loop device's backing file (nothing is made there), and the
# same check the file.
checked=.
way=
choose="choose a prefix whose folders only root may change"
walk_makes=1
refuse_folder() {
    local name="the folder $PWD"
    [ "$checked" = . ] || name="the file ${PWD%/}/$checked"
    refuse "$way$name $1; $choose"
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
            group:) echo "its group $(stat -c %G -- "$checked")"; return ;;
            group:*)
                name=$(getent group "$id" | cut -d: -f1) || true
                echo "group ${name:-$id}"
                return
                ;;
        esac
    done <<<"$1"
}
# Checks the folder the walk stands in, or the entry $checked there.
check_here() {
    local owner mode listing acl writer
    owner=$(stat -c %u -- "$checked")
    mode=$(stat -c %a -- "$checked")
    listing=$(ls -ld -- "$checked")
    if [ "$owner" -ne 0 ]; then
        refuse_folder "is owned by $(stat -c %U -- "$checked")"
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
        acl=$(getfacl -cnE -- "$checked") || refuse_folder "has an ACL that getfacl could not read"
        writer=$(acl_writer "$acl")
        [ -z "$writer" ] || refuse_folder "has an ACL that lets $writer write it"
    elif (( (8#$mode & 8#020) != 0 )); then
        refuse_folder "may be written by its group $(stat -c %G -- "$checked")"
    fi
}
# Walks $1 from the current folder (from / when absolute), making what is
# missing unless $walk_makes is 0; ends standing in the folder it names.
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
                refuse "${way}the symbolic link ${PWD%/}/$part is owned by $(stat -c %U -- "./$part"); choose a prefix whose links are root's"
            # Kept whole: a target may end in a newline.
            target=$(readlink -- "./$part" && echo x)
            target=${target%$'\n'x}
            case $target in /*) cd / ;; esac
            rest=$target/$rest
            continue
        fi
        fits "${PWD%/}/$part" ||
            refuse "the way to ${PWD%/}/$part is longer than the system allows for the paths below the prefix (PATH_MAX $path_max)"
        if [ ! -e "./$part" ] && [ "$walk_makes" -eq 0 ]; then
            refuse "$way${PWD%/}/$part is missing"
        elif [ ! -e "./$part" ]; then
            mkdir -m 0755 -- "./$part" || refuse "the folder ${PWD%/}/$part could not be made"
            made+=("${PWD%/}/$part")
            cd -P -- "./$part"
            # 00755 also drops a set-group-ID taken from the parent.
            chown root:root .
            chmod 00755 .
        elif [ -d "./$part" ]; then
            cd -P -- "./$part"
        else
            refuse "$way${PWD%/}/$part is not a folder"
        fi
        check_here
    done
}
# Sets target, options, source and fstype to those of the current
# folder's mount.
mount_here() {
    target=$(findmnt -rn -o TARGET -T .) && options=$(findmnt -rn -o OPTIONS -T .) &&
        source=$(findmnt -rn -o SOURCE -T .) && fstype=$(findmnt -rn -o FSTYPE -T .) ||
        refuse "${way}findmnt could not tell the mount of the folder $PWD"
}
# The kernel ignores a file capability on a nosuid mount, and starts
# nothing on a noexec one. The files of a FUSE mount are what the program
# serving it says they are, and those of a network file system what the
# machine that holds them says (its owners and modes are that machine's
# to keep); both are refused. A loop device's storage is its backing file:
# whoever may write that file may rewrite the mount while it is not
# mounted, the helper and its capability included.
check_mount() {
    local target options source fstype
    mount_here
    case ,$options, in
        *,nosuid,*) refuse "the folder $PWD is on the mount $target, mounted nosuid, where the helper's capability counts for nothing; choose a prefix on another mount" ;;
        *,noexec,*) refuse "the folder $PWD is on the mount $target, mounted noexec, where no program starts; choose a prefix on another mount" ;;
    esac
    check_storage
}
# The storage of the mount mount_here told.
check_storage() {
    case $fstype in
        fuse | fuseblk | fuse.*)
            refuse "${way}the folder $PWD is on the mount $target, a FUSE mount ($fstype of $source), whose files are what the program serving it makes them; choose a prefix on another mount"
            ;;
        nfs | nfs4 | cifs | smb3 | smbfs | 9p | ceph | glusterfs | afs | coda | ncpfs | lustre | orangefs | gfs2 | ocfs2 | davfs)
            refuse "${way}the folder $PWD is on the mount $target ($fstype of $source), whose storage lies on another machine; choose a prefix on a local mount"
            ;;
    esac
    if [[ $source =~ ^/dev/(loop[0-9]+)(p[0-9]+)?$ ]]; then
        check_loop "${BASH_REMATCH[1]}"
    fi
}
# The backing file of the loop device $1, that the mount $target holding
# the current folder lies on, must be root's, writable by root alone, on a
# way that passes the walk, on storage that passes in turn.
check_loop() {
    local here=$PWD file way choose checked=. walk_makes=0
    file=$(cat -- "/sys/block/$1/loop/backing_file") ||
        refuse "the folder $here is on the mount $target, the loop device /dev/$1, whose backing file could not be told; choose a prefix on another mount"
    way="the folder $here is on the mount $target, the loop device /dev/$1 of the file $file: "
    choose="whoever may write that file may change what is installed there while it is not mounted; choose a prefix on storage only root may change"
    case $file in
        /*) ;;
        *) refuse "${way}its path is not absolute, so it cannot be checked; choose a prefix on another mount" ;;
    esac
    walk "${file%/*}/"
    checked=${file##*/}
    [ -f "$checked" ] && [ ! -L "$checked" ] ||
        refuse "${way}it is not a file there (deleted, or replaced since), so it cannot be checked; choose a prefix on another mount"
    check_here
    checked=.
    local target options source fstype
    mount_here
    check_storage
    cd -P -- "$here"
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

# (The lock is not handed on: a daemon a package starts would hold it.)
bash scripts/install-deps.sh {lock_fd}>&-
# What is installed is built by root in a folder only root can write, so no
# one can replace a file between the build and the copy (a helper swapped in
# there would get the capability). The folder goes when the script ends.
build=$(mktemp -d /var/tmp/qvr-install.XXXXXX)
# Nothing of the caller's environment reaches the build but PATH: flags
# (CXXFLAGS, LDFLAGS), PKG_CONFIG_PATH, CMake's variables and a HOME whose
# package registry CMake reads could each point it at another user's
# files (a header, a library, a path compiled in). Root's HOME stands in.
root_home=$(getent passwd 0 | cut -d: -f6) || true
built_by() { env -i PATH="$PATH" HOME="${root_home:-/root}" "$@"; }
# The tool is told the group, so that it advises joining this one and no
# other system group.
built_by cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix_dir" \
    -DQVR_GROUP="$group"
# The helper's path is compiled from the prefix the build holds: it must
# be the real path byte for byte, whatever the build may have changed.
cat >"$build/prefix.cmake" <<READ
load_cache("$build" READ_WITH_PREFIX cached_ CMAKE_INSTALL_PREFIX)
file(WRITE "$build/prefix" "\${cached_CMAKE_INSTALL_PREFIX}")
READ
built_by cmake -P "$build/prefix.cmake"
printf %s "$prefix_dir" | cmp -s -- - "$build/prefix" ||
    refuse "the build took its prefix as $(cat -- "$build/prefix"), not the real path $prefix_dir; the tool would look for its helper elsewhere"
built_by cmake --build "$build" -j"$(nproc)" --target qvr-config-tool qvr-wire-helper

# What was built, not only what was asked for. A search path in either
# program (RPATH or RUNPATH) would have it load its libraries from there
# before the system's: the tool as a member of the group, the helper with
# its capability.
for program in qvr-config-tool qvr-wire-helper; do
    dynamic=$(LC_ALL=C readelf -d -W -- "$build/$program") ||
        refuse "readelf could not read the built $program"
    search=$(sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]$/\1 \2/p' <<<"$dynamic")
    [ -z "$search" ] ||
        refuse "the built $program carries the ${search%% *} ${search#* }, a search path for its libraries, so it would load them from there; a library the configure found outside the system's folders (a .pc file on the way pkg-config looks, a CMake package, a -rpath in the project's link flags) adds one"
done
# The path the tool starts its helper from, read back from the section the
# tool keeps it in: exactly the real path's, or nothing is installed.
expected=$prefix_dir/libexec/qvr/qvr-wire-helper
# (objcopy says so but ends with 0 when the section is missing.)
objcopy --dump-section .qvr_wire_helper_path="$build/helper-path" -- "$build/qvr-config-tool" "$build/copy" 2>/dev/null ||
    refuse "objcopy could not read the built qvr-config-tool"
# The section may end in zeros (padding); a NUL within would end the path.
held=
[ ! -f "$build/helper-path" ] || held=$(LC_ALL=C tr '\0' '\n' <"$build/helper-path")
[ -n "$held" ] ||
    refuse "the built qvr-config-tool holds no path of its helper; it must look for it at $expected"
[ "$held" = "$expected" ] ||
    refuse "the built qvr-config-tool looks for its helper at ${held//$'\n'/ and at }, not at $expected"

if ! getent group "$group" >/dev/null; then
    marked group_made groupadd --system -- "$group" || fail "could not create the group $group"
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
marked tool_moved mv -fT -- "$tool_new" "$tool" || fail "could not move $tool_new to $tool"
marked finished mv -fT -- "$helper_new" "$helper" || fail "could not move $helper_new to $helper"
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
