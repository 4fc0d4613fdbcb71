#!/usr/bin/env bash
# scripts/install.sh gives the capability only to a helper the invoking user
# cannot replace. The script runs as sudo runs it for the user nobody, from a
# copy of the scripts in a tree that user owns, into a scratch prefix, with a
# stand-in cmake and setcap on PATH: cmake configures a small project of the
# test's for real (the real source in some cases) and "builds" the two
# programs as small ELF files (the tool holding, as the real one does, the
# path it starts its helper from in a section of its own, here the one the
# configure's flags would compile), then, as nobody, tries to put another
# helper in place of the built one; each case may give nobody one more move during the
# build and one just before setcap. The installed helper must be the built
# one, root:<group> 0750 with cap_net_raw+ep; the tool root:root 0755
# without a capability; no folder that was there changes. A prefix on a way
# that another user could change, a sticky folder included, is refused
# before anything is built, with the folder or link named, as is one whose
# real path the build would not carry unchanged, one too long for the
# system, one whose bin or libexec/qvr is on a nosuid or noexec mount, and a
# group given by number; a build that holds another prefix than the real
# path is refused before it builds; a failure after the build leaves nothing
# of the run, the group it made included, and keeps an install that was
# there, tool and helper alike. Where the real source is configured, the
# tool built there must look for the helper where the script installed it.
# A build whose tool holds another helper's path, or none, or whose program
# carries a RUNPATH is refused; a second run while one is under way is
# refused, so that a failing run's undo deletes no group another run's
# helper was given; a signal is reported as such; a prefix on a loop-mounted
# image is accepted only when root owns the image, alone may write it, on a
# way of root's. One case builds the real source for real (a minute or two):
# with PKG_CONFIG_PATH naming another user's copy of libpcap and CXXFLAGS
# defining the helper's path as that user's program, the installed programs
# carry no RUNPATH, and a member of the new group runs the installed tool on
# a simulated switch: it starts the installed helper, whose capability opens
# the adapter, loads nothing from that user's folder and starts nothing of
# theirs.
# Root only, else skipped (77); runs in a mount namespace of its own, for
# the mounts it makes: a tmpfs on /run (the script's lock and the network
# namespaces are the test's own), the scratch folder's tmpfs below it among
# them, so that no sticky folder lies on the way to the scratch prefixes.
# Usage: InstallScriptTest.sh <source folder> <build folder (its qvr-switch-sim)>
set -euo pipefail
source_dir=$1
build_dir=$2

if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: needs root" >&2
    exit 77
fi
fail() { echo "FAIL: $*" >&2; exit 1; }
if [ -z "${QVR_INSTALL_TEST_NAMESPACE:-}" ]; then
    exec env QVR_INSTALL_TEST_NAMESPACE=1 unshare --mount --propagation private bash "$0" "$@"
fi

caller=nobody
uid=$(id -u "$caller")
gid=$(id -g "$caller")
group=$(id -gn "$caller")  # an existing group: an accepted case adds nothing to the system
newgroup=qvr-test-$$       # a missing one, which a refused or failed case must not leave
real_setcap=$(command -v setcap)
real_cmake=$(command -v cmake)

member=qvr-test-m$$       # a user the real install makes a member of $newgroup
tool_ns=qvr-it-$$-tool     # the network namespaces of the member's tool
sim_ns=qvr-it-$$-sim       # and of the simulated switch
mounts=()
cleanup() {
    local i
    for namespace in "$tool_ns" "$sim_ns"; do ip netns delete "$namespace" 2>/dev/null || true; done
    chattr -R -i "$scratch/cases" 2>/dev/null || true
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l -- "${mounts[i]}" || true; done
    if getent passwd "$member" >/dev/null; then userdel "$member"; fi
    if getent group "$newgroup" >/dev/null; then groupdel "$newgroup"; fi
}
trap cleanup EXIT
mount -t tmpfs -o mode=0755 qvr-test-run /run && mounts+=(/run) || fail "could not mount a tmpfs on /run"
scratch=$(mktemp -d -p /run qvr-install-test.XXXXXX)
mount -t tmpfs -o mode=0755 qvr-test "$scratch" && mounts+=("$scratch") ||
    fail "could not mount a tmpfs on $scratch"
tree=$scratch/tree
prefix=$scratch/prefix
bin=$scratch/bin
# What the test itself writes (the script's messages, the stand-in's notes,
# the real configure): not part of the state compared.
own=$scratch/own
mkdir -p "$tree/scripts" "$prefix" "$bin" "$own"
cp "$source_dir/scripts/install.sh" "$source_dir/scripts/install-deps.sh" "$tree/scripts/"
chown -R "$uid:$gid" "$tree"
printf 'swapped helper\n' >"$scratch/swapped"
chmod 0644 "$scratch/swapped"

# Runs the shell command $1 as the invoking user; what that user may not do
# stays undone.
cat >"$scratch/as-caller" <<'STANDIN'
#!/usr/bin/env bash
[ -n "$1" ] || exit 0
if [ "$(id -u)" -eq "$SUDO_UID" ]; then
    bash -c "$1" 2>/dev/null || true
else
    setpriv --reuid="$SUDO_UID" --regid="$SUDO_GID" --clear-groups bash -c "$1" 2>/dev/null || true
fi
STANDIN
# Two small programs the stand-in build makes its programs of: one without
# a search path, one with a RUNPATH into another user's folder.
printf 'int main() { return 0; }\n' >"$own/main.cpp"
c++ -o "$own/elf" "$own/main.cpp"
c++ -o "$own/elf-runpath" -Wl,-rpath,"$scratch/nobodys" "$own/main.cpp"
# The path a tool built with the flags of the real source's configure would
# start its helper from, and on a second line the group it may tell a user
# to join: the defines as the build's own flags carry them (read by make,
# passed by the shell), compiled into a small program that prints them.
printf '#include <cstdio>\nint main() { std::fputs(QVR_WIRE_HELPER_INSTALLED "\\n" QVR_HELPER_GROUP, stdout); }\n' >"$own/probe.cpp"
cat >"$bin/cmake" <<STANDIN
#!/usr/bin/env bash
# Configure is the real cmake's, of \$CONFIGURE_SOURCE instead of -S, and
# so is a script (-P); a build writes the two programs, then the invoking
# user tries to replace the helper, as it could between the build and the
# copy, and makes the case's move. Each call is noted in \$CMAKE_CALLS.
set -eu
real_cmake='$real_cmake'
elf='$own/elf'
elf_runpath='$own/elf-runpath'
probe_source='$own/probe.cpp'
STANDIN
cat >>"$bin/cmake" <<'STANDIN'
# The script may hand cmake nothing of its environment: the case's settings
# are taken from the script's own, and nothing else of it.
while IFS= read -r -d '' setting; do
    case ${setting%%=*} in
        CMAKE_CALLS | CONFIGURE_SOURCE | CONFIGURE_LOG | CACHED_PREFIX | AS_CALLER | SWAPPED | \
            MOVE_AT_BUILD | SUDO_UID | SUDO_GID | STANDIN_HELPER_PATH | STANDIN_RUNPATH | BUILT)
            export "$setting"
            ;;
    esac
done <"/proc/$PPID/environ"
echo "$*" >>"$CMAKE_CALLS"
if [ "$1" = -P ]; then exec "$real_cmake" "$@"; fi
if [ "$1" != --build ]; then
    [ "$1" = -S ] || { echo "cmake (stand-in): -S first" >&2; exit 1; }
    shift 2
    exec "$real_cmake" -S "$CONFIGURE_SOURCE" "$@" >"$CONFIGURE_LOG" 2>&1
fi
dir=$2
flags=$dir/CMakeFiles/qvr_protocol.dir/flags.make
if [ -f "$flags" ]; then
    compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$dir/CMakeCache.txt")
    (cd "$dir" && make -s -f "$flags" CXX="$compiler" PROBE="$probe_source" \
        --eval 'probe: ; $(CXX) -std=c++20 $(CXX_DEFINES) $(CXX_FLAGS) -o $@ $(PROBE)' probe) >&2
    path=$("$dir/probe")
    group=${path#*$'\n'}
    path=${path%%$'\n'*}
else
    path=$(LC_ALL=C sed -n 's/^CMAKE_INSTALL_PREFIX:[A-Z]*=//p' "$dir/CMakeCache.txt")/libexec/qvr/qvr-wire-helper
fi
path=${STANDIN_HELPER_PATH:-$path}
helper_from=$elf tool_from=$elf
case ${STANDIN_RUNPATH:-} in
    qvr-wire-helper) helper_from=$elf_runpath ;;
    qvr-config-tool) tool_from=$elf_runpath ;;
esac
printf 'built helper' >"$dir/helper.mark"
printf 'built tool' >"$dir/tool.mark"
sections=(--add-section .qvr_test_mark="$dir/tool.mark")
if [ -n "${group:-}" ]; then
    printf '%s' "$group" >"$dir/group"
    sections+=(--add-section .qvr_test_group="$dir/group")
fi
if [ "$path" != none ]; then
    printf '%s\0' "$path" >"$dir/helper.path"
    sections+=(--add-section .qvr_wire_helper_path="$dir/helper.path")
fi
objcopy --add-section .qvr_test_mark="$dir/helper.mark" "$helper_from" "$dir/qvr-wire-helper"
objcopy "${sections[@]}" "$tool_from" "$dir/qvr-config-tool"
chmod 0755 "$dir/qvr-wire-helper" "$dir/qvr-config-tool"
cp "$dir/qvr-wire-helper" "$BUILT.helper"
cp "$dir/qvr-config-tool" "$BUILT.tool"
"$AS_CALLER" "cp '$SWAPPED' '$dir/qvr-wire-helper.new' && mv -f '$dir/qvr-wire-helper.new' '$dir/qvr-wire-helper'"
"$AS_CALLER" "$MOVE_AT_BUILD"
STANDIN
# The real groupadd; then, with $SIGNAL_AT_GROUPADD set, that signal to the
# script, or, with $HOLD_AT_GROUPADD set, a note that the group is made
# ($HOLD_AT_GROUPADD.held) and a wait of up to 60 s for $HOLD_AT_GROUPADD.go.
cat >"$bin/groupadd" <<STANDIN
#!/usr/bin/env bash
'$(command -v groupadd)' "\$@" || exit
STANDIN
cat >>"$bin/groupadd" <<'STANDIN'
[ -z "${SIGNAL_AT_GROUPADD:-}" ] || kill -"$SIGNAL_AT_GROUPADD" "$PPID"
if [ -n "${HOLD_AT_GROUPADD:-}" ]; then
    touch "$HOLD_AT_GROUPADD.held"
    for _ in $(seq 600); do
        [ ! -e "$HOLD_AT_GROUPADD.go" ] || break
        sleep 0.1
    done
fi
STANDIN
# The invoking user makes the case's move between the copy and setcap,
# and root the move $ROOT_AT_SETCAP; with $SETCAP_FAILS set, setcap then
# fails.
cat >"$bin/setcap" <<STANDIN
#!/usr/bin/env bash
"\$AS_CALLER" "\$MOVE_AT_SETCAP"
bash -c "\$ROOT_AT_SETCAP"
[ -z "\$SETCAP_FAILS" ] || { echo "setcap: failed (stand-in)" >&2; exit 1; }
exec '$real_setcap' "\$@"
STANDIN
# The real mv; then, with $SIGNAL_AT_HELPER_MOVE set, when it moved a
# helper into place, that signal to the script.
cat >"$bin/mv" <<STANDIN
#!/usr/bin/env bash
'$(command -v mv)' "\$@" || exit
STANDIN
cat >>"$bin/mv" <<'STANDIN'
case ${SIGNAL_AT_HELPER_MOVE:+set}:${*: -1} in
    set:*/libexec/qvr/qvr-wire-helper) kill -"$SIGNAL_AT_HELPER_MOVE" "$PPID" ;;
esac
STANDIN
# No FUSE program or network file server is at hand: with $FAKE_FSTYPE
# set, findmnt reports every mount asked about as one of that type, from
# $FAKE_SOURCE.
cat >"$bin/findmnt" <<STANDIN
#!/usr/bin/env bash
case "\$*:\${FAKE_FSTYPE:-}" in
    *:) ;;
    *"-o FSTYPE"*) echo "\$FAKE_FSTYPE"; exit 0 ;;
    *"-o SOURCE"*) echo "\$FAKE_SOURCE"; exit 0 ;;
esac
exec '$(command -v findmnt)' "\$@"
STANDIN
chmod 0755 "$scratch/as-caller" "$bin/cmake" "$bin/setcap" "$bin/groupadd" "$bin/mv" "$bin/findmnt"
# What the stand-in configures unless a case asks for the real source: a
# project that holds the prefix it is given, or $CACHED_PREFIX when set.
standin_source=$scratch/standin-source
mkdir "$standin_source"
cat >"$standin_source/CMakeLists.txt" <<'STANDIN'
cmake_minimum_required(VERSION 3.20)
project(qvr_install_standin NONE)
if(NOT "$ENV{CACHED_PREFIX}" STREQUAL "")
  set(CMAKE_INSTALL_PREFIX "$ENV{CACHED_PREFIX}" CACHE PATH "" FORCE)
endif()
STANDIN

# Runs the script as sudo would for nobody, from a folder of root's, into
# the prefix $1 for the group $2, with the moves $3 (during the build) and
# $4 (before setcap), the real source configured when $real is set, the
# stand-in's project holding $cached_prefix when set, root's move
# $root_at_setcap, setcap failing when $setcap_fails is set, the built
# tool holding $helper_path instead (none: no path) and $runpath (one of
# the programs) carrying a RUNPATH when set, groupadd sending the signal
# $signal_at_groupadd or held at $hold_at_groupadd, findmnt reporting
# each mount as $fstype from $fstype_source when set, the signal
# $signal_at_helper_move sent once the helper is moved into place; its
# status, its messages in $log, the stand-in's calls in $calls, the real
# source's configure output in $configure_log, the programs built in
# $built.helper and $built.tool.
log=$own/install.log
calls=$own/cmake.calls
configure_log=$own/configure.log
built=$own/built
run_install() {
    local configure_source=$standin_source
    [ -z "${real:-}" ] || configure_source=$source_dir
    rm -rf -- "$log" "$calls" "$configure_log" "$built.helper" "$built.tool"
    (cd "$cases/root-shared" &&
        env -u SUDO_USER PATH="$bin:$PATH" SWAPPED="$scratch/swapped" PREFIX="$1" \
            QVR_GROUP="$2" SUDO_UID="$uid" SUDO_GID="$gid" CMAKE_CALLS="$calls" \
            CONFIGURE_SOURCE="$configure_source" CACHED_PREFIX="${cached_prefix:-}" \
            CONFIGURE_LOG="$configure_log" BUILT="$built" \
            SETCAP_FAILS="${setcap_fails:-}" ROOT_AT_SETCAP="${root_at_setcap:-}" \
            STANDIN_HELPER_PATH="${helper_path:-}" STANDIN_RUNPATH="${runpath:-}" \
            SIGNAL_AT_GROUPADD="${signal_at_groupadd:-}" HOLD_AT_GROUPADD="${hold_at_groupadd:-}" \
            FAKE_FSTYPE="${fstype:-}" FAKE_SOURCE="${fstype_source:-}" \
            SIGNAL_AT_HELPER_MOVE="${signal_at_helper_move:-}" \
            AS_CALLER="$scratch/as-caller" MOVE_AT_BUILD="$3" MOVE_AT_SETCAP="$4" \
            bash "$tree/scripts/install.sh" >"$log" 2>&1)
}

# The path the tool $1 starts its helper from, as its section holds it.
held_helper_path() {
    rm -f -- "$own/held"
    objcopy --dump-section .qvr_wire_helper_path="$own/held" -- "$1" "$own/held.copy" 2>/dev/null || true
    [ -f "$own/held" ] && LC_ALL=C tr -d '\0' <"$own/held"
}

# The group the stand-in build of the tool $1 was configured with.
held_group() {
    rm -f -- "$own/held"
    objcopy --dump-section .qvr_test_group="$own/held" -- "$1" "$own/held.copy" 2>/dev/null || true
    [ -f "$own/held" ] && cat -- "$own/held"
}

check_installed() {
    local prefix=$1 helper=$1/libexec/qvr/qvr-wire-helper tool=$1/bin/qvr-config-tool
    [ -f "$helper" ] || fail "no helper installed in $prefix"
    cmp -s -- "$helper" "$built.helper" || fail "the installed helper is not the built one: $(head -c 100 "$helper")"
    [ "$(stat -c '%U:%G %a' "$helper")" = "root:$group 750" ] ||
        fail "helper is $(stat -c '%U:%G %a' "$helper")"
    getcap "$helper" | grep -q 'cap_net_raw[=+]ep' || fail "helper lacks cap_net_raw+ep: $(getcap "$helper")"
    cmp -s -- "$tool" "$built.tool" || fail "the installed tool is not the built one"
    [ "$(stat -c '%U:%G %a' "$tool")" = "root:root 755" ] || fail "tool is $(stat -c '%U:%G %a' "$tool")"
    [ -z "$(getcap "$tool")" ] || fail "the tool holds a capability: $(getcap "$tool")"
    [ -z "$(find "$1/bin/" "$1/libexec/qvr/" -maxdepth 1 -name '.qvr-*')" ] ||
        fail "temporary files were left: $(find "$1/bin/" "$1/libexec/qvr/" -maxdepth 1 -name '.qvr-*')"
}

# Every file of the scratch folder with its owner, mode and inode (a file
# replaced by another of the same kind gets a new one), and every
# capability set there.
state() {
    {
        find "$scratch" -path "$own" -prune -o -printf '%p %u:%g %m %i\n'
        getcap -r "$scratch" 2>/dev/null
    } | LC_ALL=C sort
}

# One case: what it shows; whether the prefix is installed into (built:
# with the real source configured, whose tool looks for the helper where
# it was installed), refused before anything is configured, refused after
# the configure but before the build (configured), or ends after the
# build (failed); the text the script's message holds; the prefix;
# nobody's move during the build and before setcap (none when not given).
# Refused and failed cases run for the missing group, or for $run_group
# when set. A case that goes wrong is reported and the next one is tried.
failed=0
try() { (try_case "$1" "$2" "$3" "$4" "${5:-}" "${6:-}") || failed=1; }
try_case() {
    local what=$1 outcome=$2 text=$3 target=$4 before bad=0 changed compiled expected programs
    before=$(state)
    if [ "$outcome" = installed ] || [ "$outcome" = built ]; then
        [ "$outcome" = installed ] || local real=1
        run_install "$target" "$group" "$5" "$6" ||
            { cat "$log" "$configure_log" >&2 2>/dev/null; fail "$what: install.sh failed"; }
        (check_installed "$target") || fail "$what: the helper or the tool is not as installed"
        if [ "$outcome" = built ]; then
            compiled=$(held_helper_path "$target/bin/qvr-config-tool") ||
                fail "$what: the installed tool holds no path of its helper"
            expected=$(cd -P -- "$target" && pwd)/libexec/qvr/qvr-wire-helper
            [ "$compiled" = "$expected" ] ||
                fail "$what: the tool built looks for its helper at $compiled, not at $expected"
            compiled=$(held_group "$target/bin/qvr-config-tool")
            [ "$compiled" = "$group" ] ||
                fail "$what: the tool built takes $compiled for the helper's group, not $group"
        fi
        # The programs themselves are new files.
        programs=$(cd -P -- "$target" && pwd)
        changed=$(LC_ALL=C comm -23 <(echo "$before") <(state) |
            grep -vF -e "$programs/bin/qvr-config-tool " -e "$programs/libexec/qvr/qvr-wire-helper ") || true
        [ -z "$changed" ] || fail "$what: what was there changed: $changed"
        return 0
    fi
    if run_install "$target" "${run_group:-$newgroup}" "$5" "$6"; then
        echo "FAIL: $what: the prefix $target was accepted" >&2
        if [ -f "$built.tool" ]; then
            echo "  and the tool built there looks for its helper at $(held_helper_path "$built.tool")" >&2
        fi
        bad=1
    elif [[ $(<"$log") != *"$text"* ]]; then
        echo "FAIL: $what: the message does not say \"$text\": $(cat "$log")" >&2
        bad=1
    fi
    if [ "$outcome" = refused ] && [ -e "$calls" ]; then
        echo "FAIL: $what: something was configured or built: $(cat "$calls")" >&2
        bad=1
    fi
    if [ "$outcome" = configured ] && grep -q -- --build "$calls" 2>/dev/null; then
        echo "FAIL: $what: something was built: $(cat "$calls")" >&2
        bad=1
    fi
    changed=$(diff <(echo "$before") <(state)) || {
        echo "FAIL: $what: files, owners, modes or capabilities changed:" >&2
        echo "$changed" >&2
        bad=1
    }
    if getent group "$newgroup" >/dev/null; then
        echo "FAIL: $what: the group $newgroup was left" >&2
        groupdel "$newgroup"
        bad=1
    fi
    return "$bad"
}

# The folders of the cases; each try below names those it uses.
cases=$scratch/cases
mkdir "$cases"
mkdir -m 0755 "$cases/other-user" "$cases/group-users" "$cases/others" "$cases/root-only" \
    "$cases/root-shared" "$cases/sticky" "$cases/link-holder" "$cases/root-target" \
    "$cases/kept" "$cases/kept/bin" "$cases/kept/libexec" "$cases/acl" "$cases/nl" \
    "$cases/nl"$'\n' "$cases/root-links" "$cases/sticky-helper" \
    "$cases/sticky-helper/libexec" "$cases/sticky-helper/libexec/qvr" "$cases/immutable" \
    "$cases/immutable/libexec" "$cases/immutable/libexec/qvr" "$cases/libexec-in-sticky"
chown nobody "$cases/other-user" "$cases/link-holder" "$cases/nl"$'\n'
chown root:users "$cases/group-users"
chmod 0775 "$cases/group-users"
chmod 0757 "$cases/others"
chmod 0700 "$cases/root-only" "$cases/kept/bin"
chmod 0711 "$cases/kept/libexec"
chmod 1777 "$cases/sticky" "$cases/sticky-helper/libexec/qvr"
setfacl -m u:nobody:rwx "$cases/acl"
touch "$cases/file"
ln -s other-user "$cases/link-to-other-user"
ln -s ../root-target "$cases/link-holder/link"
ln -s nl$'\n' "$cases/link-to-nl"
# Another user's link in a folder of root's.
ln -s ../root-target "$cases/root-links/other-users"
chown -h nobody "$cases/root-links/other-users"
# A folder of root's in a sticky folder (as root made it in /tmp), which a
# root's link names as a prefix's libexec.
mkdir -m 0755 "$cases/sticky/lt"
ln -s ../sticky/lt "$cases/libexec-in-sticky/libexec"
mkdir -m 0700 "$cases/root-only/libexec"
chown nobody "$cases/root-only/libexec"
chattr +i "$cases/immutable/libexec/qvr"
# A link whose .. leads elsewhere than the link's own folder.
mkdir -p -m 0755 "$cases/deep/a/b"
ln -s deep/a/b "$cases/link-to-deep"
# Folder names with every character the build carries unchanged but
# letters, digits, . _ - and /, and one with each it does not.
carried="$cases/carried !%&'()*+,:<=>?@^\`{|}~"$'\t\xff'é
mkdir -m 0755 "$carried"
uncarried=('"' '\' ';' '#' '[' ']' '$' $'\n' $'\r')
for c in "${uncarried[@]}"; do mkdir -m 0755 "$cases/un${c}carried"; done
ln -s 'un;carried' "$cases/link-to-uncarried"
# Blanks the build keeps: those that begin a folder's name or end one that
# is not the last, and a vertical tab and a form feed at the end; and a
# real path ending in each blank it drops, one of them through a link.
kept_blanks="$cases/ lead/trail "$'\t'"/end"$'\v\f'
mkdir -p -m 0755 "$kept_blanks"
blanks=(' ' $'\t')
for b in "${blanks[@]}"; do mkdir -m 0755 "$cases/blank$b"; done
ln -s 'blank ' "$cases/link-to-blank"
# A bin and a libexec on mounts that void the helper's capability.
mkdir -m 0755 "$cases/nosuid" "$cases/noexec" "$cases/noexec/libexec"
mount -t tmpfs -o nosuid,mode=0755 qvr-test "$cases/nosuid" && mounts+=("$cases/nosuid") ||
    fail "could not mount a tmpfs with nosuid"
mount -t tmpfs -o noexec,mode=0755 qvr-test "$cases/noexec/libexec" && mounts+=("$cases/noexec/libexec") ||
    fail "could not mount a tmpfs with noexec"
# A prefix longer than the system's path limit, and a link to a folder whose
# path leaves less room below it than the programs' paths need.
path_max=$(getconf PATH_MAX /)
long=$cases/long
while [ ${#long} -lt "$path_max" ]; do long=$long/$(printf 'l%.0s' {1..200}); done
near=$cases/near
while [ ${#near} -lt $((path_max - 200)) ]; do near=$near/$(printf 'n%.0s' {1..100}); done
near=$near/$(printf 'n%.0s' $(seq $((path_max - 20 - ${#near} - 1))))
mkdir -p -m 0755 "$near"
ln -s "$near" "$cases/link-to-near"

try "in the scratch folder (root's, 0755, on a way without a sticky folder)" installed "" "$prefix"
try "below a folder of root's, 0700" installed "" "$cases/root-only/prefix"
try "a prefix whose bin and libexec are there, root's 0700 and 0711" installed "" "$cases/kept"
try "a prefix whose libexec another user owns" refused \
    "the folder $cases/root-only/libexec is owned by nobody; choose a prefix whose folders only root may change" "$cases/root-only"
try "below a folder of root's, 0755" installed "" "$cases/root-shared/prefix"
sticky_refusal="may be written by others (it is sticky, but once what the run makes there is removed"
try "below a sticky folder of root's (as /tmp), folders to be made" refused \
    "the folder $cases/sticky $sticky_refusal" "$cases/sticky/new/prefix"
try "a prefix whose libexec is a root's link into a sticky folder" refused \
    "the folder $cases/sticky $sticky_refusal" "$cases/libexec-in-sticky"
try "a helper's folder that is sticky" refused \
    "the folder $cases/sticky-helper/libexec/qvr $sticky_refusal" "$cases/sticky-helper"
try "below a folder another user owns" refused \
    "the folder $cases/other-user is owned by nobody" "$cases/other-user/prefix"
try "below a folder of root:users 0775" refused \
    "the folder $cases/group-users may be written by its group users" "$cases/group-users/prefix"
try "below a folder others may write" refused \
    "the folder $cases/others may be written by others" "$cases/others/prefix"
try "through a link to a folder another user owns" refused \
    "the folder $cases/other-user is owned by nobody" "$cases/link-to-other-user/prefix"
try "through a link in a folder another user owns" refused \
    "the folder $cases/link-holder is owned by nobody" "$cases/link-holder/link/prefix"
try "into a folder of another user by .. after a missing folder" refused \
    "the folder $cases/other-user is owned by nobody" "$cases/root-shared/missing/../../other-user/prefix"
try "through another user's link to a folder of root's" refused \
    "the symbolic link $cases/root-links/other-users is owned by nobody" "$cases/root-links/other-users/prefix"
try "through a link whose target ends in a newline" refused \
    "the folder $cases/nl"$'\n'" is owned by nobody" "$cases/link-to-nl/prefix"
try "a relative prefix" refused "refused PREFIX=prefix: not an absolute path" prefix
try "a prefix that install would take for an option" refused \
    "refused PREFIX=-m7777: not an absolute path" -m7777
try "a prefix that is a file" refused "$cases/file is not a folder" "$cases/file"
try "below a folder whose ACL lets another user write" refused \
    "the folder $cases/acl has an ACL that lets user nobody write it" "$cases/acl/prefix"
try "a helper's folder that cannot be written (immutable)" failed \
    "failed: could not install $cases/immutable/libexec/qvr/qvr-wire-helper" "$cases/immutable"
try "through a root's link whose .. leads to another folder" built "" "$cases/link-to-deep/.."
try "a prefix with every character the build carries unchanged" built "" "$carried"
try "a prefix with blanks the build keeps" built "" "$kept_blanks"
for c in "${uncarried[@]}"; do
    try "a prefix with $(printf %q "$c") in it" refused \
        "the real path $cases/un${c}carried holds" "$cases/un${c}carried"
done
try "through a link to a folder with ; in it" refused \
    "the real path $cases/un;carried holds" "$cases/link-to-uncarried"
# The real source is configured should the script go on to build.
for b in "${blanks[@]}"; do
    real=1 try "a prefix ending in $(printf %q "$b")" refused \
        "the real path $cases/blank$b ends in a blank" "$cases/blank$b"
done
real=1 try "through a link to a folder ending in a space" refused \
    "the real path $cases/blank  ends in a blank" "$cases/link-to-blank"
cached_prefix=$cases/elsewhere try "a build that holds another prefix than the real path" configured \
    "the build took its prefix as $cases/elsewhere, not the real path $cases/root-shared/held/prefix" \
    "$cases/root-shared/held/prefix"
try "a bin on a nosuid mount" refused \
    "the folder $cases/nosuid/bin is on the mount $cases/nosuid, mounted nosuid" "$cases/nosuid"
try "a helper's folder on a noexec mount" refused \
    "the folder $cases/noexec/libexec/qvr is on the mount $cases/noexec/libexec, mounted noexec" "$cases/noexec"
try "a prefix longer than the system's path limit" refused "longer than the system allows" "$long"
try "through a link to a folder near the system's path limit" refused \
    "longer than the system allows" "$cases/link-to-near/prefix"
for g in 100 0; do
    run_group=$g try "the group given as the number $g" refused "refused QVR_GROUP=$g: not a group name" "$prefix"
done
# Reinstalls for a group the run creates: a failure keeps the old tool and
# helper, the same files, with the helper's group.
reinstall=$cases/reinstall
try "a prefix installed into once" installed "" "$reinstall"
setcap_fails=1 try "a reinstall whose setcap fails" failed \
    "failed: could not set cap_net_raw+ep on" "$reinstall"
for program in bin/qvr-config-tool libexec/qvr/qvr-wire-helper; do
    chattr +i "$reinstall/$program"
    try "a reinstall whose $program cannot be replaced (immutable)" failed \
        "failed: could not" "$reinstall"
    chattr -i "$reinstall/$program"
done
try "a reinstall over the kept install" installed "" "$reinstall"
# A failed run whose temporary helper cannot be removed (root made its
# folder append-only before setcap) keeps the group that file belongs to,
# and removes the rest.
(
    append=$cases/append
    mkdir -p -m 0755 "$append/libexec/qvr"
    setcap_fails=1 root_at_setcap="chattr +a '$append/libexec/qvr'" \
        run_install "$append" "$newgroup" "" "" && fail "a run whose setcap failed succeeded"
    chattr -a "$append/libexec/qvr"
    left=$(find "$append" -name '.qvr-*' -printf '%p %g\n')
    [[ $left == "$append/libexec/qvr/.qvr-wire-helper."*" $newgroup" ]] ||
        fail "a failed run's left files are not its temporary helper, of the group $newgroup: $left"
    grep -qF "the group $newgroup is kept: $append/libexec/qvr/.qvr-wire-helper." "$log" ||
        fail "a failed run does not say it keeps the group: $(cat "$log")"
    getent group "$newgroup" >/dev/null || fail "a failed run deleted the group its left file belongs to"
) || failed=1
rm -rf -- "$cases/append"
if getent group "$newgroup" >/dev/null; then groupdel "$newgroup"; fi

# What was built is checked, not only what was asked for: a tool that holds
# another helper's path, or none, and a program that carries a RUNPATH are
# installed nowhere.
mkdir -m 0755 "$scratch/nobodys"
chown nobody "$scratch/nobodys"
readback=$cases/root-shared/readback
helper_path=$scratch/nobodys/helper try "a build whose tool looks for its helper elsewhere" failed \
    "the built qvr-config-tool looks for its helper at $scratch/nobodys/helper, not at $readback/libexec/qvr/qvr-wire-helper" \
    "$readback"
helper_path=none try "a build whose tool holds no path of its helper" failed \
    "the built qvr-config-tool holds no path of its helper" "$readback"
for program in qvr-config-tool qvr-wire-helper; do
    runpath=$program try "a build whose $program carries a RUNPATH" failed \
        "the built $program carries the RUNPATH $scratch/nobodys" "$readback"
done
# A signal that ends the run while groupadd runs is named, and the group
# groupadd made is deleted with the rest.
signal_at_groupadd=HUP try "a SIGHUP while groupadd runs" failed "ended by SIGHUP" "$cases/root-shared/hup"
# A SIGTERM while the helper is moved into place: the new pair stands, its
# helper with the group the run made, and the run says so.
(
    term=$cases/root-shared/term bad=0
    problem() { echo "FAIL: a SIGTERM while the helper is moved into place: $*" >&2; bad=1; }
    signal_at_helper_move=TERM run_install "$term" "$newgroup" "" "" && problem "the run succeeded"
    grep -qF "ended by SIGTERM once $term/bin/qvr-config-tool and $term/libexec/qvr/qvr-wire-helper were in place; they stay" "$log" ||
        problem "the message does not say so: $(cat "$log")"
    cmp -s -- "$term/bin/qvr-config-tool" "$built.tool" || problem "the new tool is not in place"
    cmp -s -- "$term/libexec/qvr/qvr-wire-helper" "$built.helper" || problem "the new helper is not in place"
    owner=$(stat -c %g "$term/libexec/qvr/qvr-wire-helper")
    getent group "$owner" >/dev/null || problem "the helper in place has the gid $owner, which has no group"
    [ -z "$(find "$term" -name '.qvr-*')" ] || problem "left $(find "$term" -name '.qvr-*')"
    exit "$bad"
) || failed=1
rm -rf -- "$cases/root-shared/term"
if getent group "$newgroup" >/dev/null; then groupdel "$newgroup"; fi

# Two runs at once for one new group: the first makes the group, is held
# there, then fails (its libexec/qvr is immutable) and deletes it. The
# second, started while the first is held, is refused: had it given its
# helper to that group, the helper would be left with a gid that has no
# group, for the next group made to take.
(
    race=$own/race a=$cases/race-a b=$cases/race-b
    mkdir -p -m 0755 "$a/libexec/qvr" "$b"
    chattr +i "$a/libexec/qvr"
    log=$own/race-a.log calls=$own/race-a.calls hold_at_groupadd=$race \
        run_install "$a" "$newgroup" "" "" &
    first=$!
    for _ in $(seq 600); do
        [ ! -e "$race.held" ] && kill -0 "$first" 2>/dev/null || break
        sleep 0.1
    done
    [ -e "$race.held" ] ||
        { touch "$race.go"; fail "two runs at once: the first did not reach groupadd: $(cat "$own/race-a.log")"; }
    second=0
    run_install "$b" "$newgroup" "" "" || second=$?
    touch "$race.go"
    wait "$first" && fail "two runs at once: the first run, whose libexec/qvr is immutable, succeeded"
    chattr -i "$a/libexec/qvr"
    bad=0
    if [ -e "$b/libexec/qvr/qvr-wire-helper" ]; then
        owner=$(stat -c %g "$b/libexec/qvr/qvr-wire-helper")
        if ! getent group "$owner" >/dev/null; then
            echo "FAIL: two runs at once: the second run installed $b/libexec/qvr/qvr-wire-helper ($(getcap "$b/libexec/qvr/qvr-wire-helper" | cut -d' ' -f2)) for $newgroup, the first run's undo deleted that group, and the helper is left with the gid $owner, which has no group" >&2
            bad=1
        fi
    fi
    if [ "$second" -eq 0 ] || ! grep -qF "another run of this script is under way" "$log"; then
        echo "FAIL: two runs at once: the second run (status $second) was not refused while the first was under way: $(cat "$log")" >&2
        bad=1
    fi
    grep -qF "failed: could not install $a/libexec/qvr/qvr-wire-helper" "$own/race-a.log" ||
        { echo "FAIL: two runs at once: the first run did not fail as it should: $(cat "$own/race-a.log")" >&2; bad=1; }
    # Nobody else can hold the lock first.
    if setpriv --reuid=nobody --regid=nogroup --clear-groups flock -n /run/qvr-install.lock true 2>/dev/null; then
        echo "FAIL: two runs at once: nobody could hold the lock: $(ls -l /run/qvr-install.lock)" >&2
        bad=1
    fi
    exit "$bad"
) || failed=1
chattr -i "$cases/race-a/libexec/qvr"
rm -rf -- "$cases/race-a" "$cases/race-b"
if getent group "$newgroup" >/dev/null; then groupdel "$newgroup"; fi

# A FUSE mount and network file systems under the prefix.
for row in "fuse.sshfs|nobody@elsewhere:/srv|, a FUSE mount (fuse.sshfs of nobody@elsewhere:/srv)" \
    "nfs4|server:/export| (nfs4 of server:/export), whose storage lies on another machine" \
    "cifs|//server/share| (cifs of //server/share), whose storage lies on another machine"; do
    IFS='|' read -r type source text <<<"$row"
    fstype=$type fstype_source=$source try "a prefix on a mount of type $type" refused \
        "the folder $cases/root-shared/remote/bin is on the mount $scratch$text" "$cases/root-shared/remote"
done

# A prefix on a loop-mounted ext4 image (its folders root's, 0755): the
# image's file must be root's, writable by root alone, on a way of root's;
# whoever may write it rewrites the mount while it is not mounted.
if ! free_loop=$(losetup -f 2>&1); then
    echo "SKIPPED: the prefixes on loop-mounted images: no free loop device here (losetup -f: $free_loop)" >&2
else
    images=$scratch/images
    mkdir -m 0755 "$images" "$cases/nobodys-images"
    chown nobody "$cases/nobodys-images"
    # name, the image's folder, its owner and mode, the outcome, the message
    loop_cases=(
        "root|$images|root|0600|installed|"
        "nobody|$images|nobody|0644|refused|of the file $images/nobody.img: the file $images/nobody.img is owned by nobody"
        "shared|$images|root|0666|refused|of the file $images/shared.img: the file $images/shared.img may be written by others"
        "away|$cases/nobodys-images|root|0600|refused|of the file $cases/nobodys-images/away.img: the folder $cases/nobodys-images is owned by nobody"
    )
    for row in "${loop_cases[@]}"; do
        IFS='|' read -r name folder owner mode outcome text <<<"$row"
        truncate -s 16M "$folder/$name.img"
        mkfs.ext4 -q -F -E root_owner=0:0 "$folder/$name.img"
        chown "$owner" "$folder/$name.img"
        chmod "$mode" "$folder/$name.img"
        mkdir -m 0755 "$cases/loop-$name"
        if ! mounted=$(mount -o loop -- "$folder/$name.img" "$cases/loop-$name" 2>&1); then
            echo "SKIPPED: the prefixes on loop-mounted images: $folder/$name.img could not be mounted here ($mounted)" >&2
            loop_cases=()
            break
        fi
        mounts+=("$cases/loop-$name")
    done
    for row in "${loop_cases[@]}"; do
        IFS='|' read -r name folder owner mode outcome text <<<"$row"
        try "a prefix on a loop-mounted image, $owner's $mode in ${folder/#$scratch/the scratch folder}" \
            "$outcome" "$text" "$cases/loop-$name"
    done
fi

# The real source, built for real by the script, into a fresh prefix root
# made, for a new group with a new user as its member. Root's environment
# names another user's copy of libpcap (PKG_CONFIG_PATH) and defines the
# helper's path as that user's program (CXXFLAGS): neither may reach what
# is installed. The member then runs the installed tool on a simulated
# switch: the installed helper must open the adapter with its capability
# (the switch is registered), and nothing of that user's is loaded or run.
(
    bad=0
    pids=()
    trap 'kill -TERM "${pids[@]}" 2>/dev/null || true' EXIT
    [ -x "$build_dir/sim/qvr-switch-sim" ] || fail "the real install: no $build_dir/sim/qvr-switch-sim to run"
    problem() { echo "FAIL: the real install: $*" >&2; bad=1; }
    nobodys=$scratch/nobodys
    pcap_lib=$(pkg-config --variable=libdir libpcap)
    mkdir -p "$nobodys/lib/pkgconfig" "$nobodys/include" "$nobodys/ran"
    cp "$(readlink -f "$pcap_lib/libpcap.so")" "$nobodys/lib/libpcap.so.0.8"
    ln -s libpcap.so.0.8 "$nobodys/lib/libpcap.so"
    cp -r /usr/include/pcap /usr/include/pcap.h "$nobodys/include/"
    sed -e "s|^prefix=.*|prefix=\"$nobodys\"|" -e 's|^libdir=.*|libdir="${prefix}/lib"|' \
        "$pcap_lib/pkgconfig/libpcap.pc" >"$nobodys/lib/pkgconfig/libpcap.pc"
    printf '#!/bin/sh\nid >"%s/ran/by"\n' "$nobodys" >"$nobodys/helper"
    chmod 0755 "$nobodys/helper"
    chmod 0777 "$nobodys/ran"
    chown -R nobody "$nobodys"
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$member"
    real_tree=$scratch/real-tree real_prefix=$scratch/real-prefix
    mkdir -m 0755 "$real_tree" "$real_prefix"
    tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$real_tree" -xf -
    chown -R root:root "$real_tree"
    started=$SECONDS
    # OMP_NUM_THREADS bounds nproc, and so the build's jobs. The define's
    # quotes are escaped for the shell that make runs the compiler in.
    (cd / && env PATH="$PATH" PREFIX="$real_prefix" QVR_GROUP="$newgroup" SUDO_USER="$member" \
        PKG_CONFIG_PATH="$nobodys/lib/pkgconfig" CXXFLAGS="-DQVR_WIRE_HELPER_INSTALLED=\\\"$nobodys/helper\\\"" \
        OMP_NUM_THREADS=5 bash "$real_tree/scripts/install.sh" >"$own/real.log" 2>&1) ||
        { tail -n 40 "$own/real.log" >&2; fail "the real install: install.sh failed"; }
    echo "the real install took $((SECONDS - started)) s" >&2
    tool=$real_prefix/bin/qvr-config-tool helper=$real_prefix/libexec/qvr/qvr-wire-helper
    for program in "$tool" "$helper"; do
        search=$(readelf -d -W "$program" | grep -E '\((RPATH|RUNPATH)\)') &&
            problem "$program carries a search path: $search"
    done
    [ "$(stat -c '%U:%G %a' "$helper")" = "root:$newgroup 750" ] ||
        problem "the helper is $(stat -c '%U:%G %a' "$helper")"
    getcap "$helper" | grep -q 'cap_net_raw[=+]ep' || problem "the helper lacks cap_net_raw+ep: $(getcap "$helper")"
    id -nG "$member" | tr ' ' '\n' | grep -qx -- "$newgroup" || problem "$member was not added to $newgroup"

    # The member's tool on one end of a veth pair, a simulated QVR4300-8G on
    # the other, each in a network namespace of the test's own.
    for namespace in "$tool_ns" "$sim_ns"; do ip netns add "$namespace"; done
    ip -n "$tool_ns" link add "qit$$t" type veth peer name "qit$$s" netns "$sim_ns"
    for end in "$tool_ns:qit$$t" "$sim_ns:qit$$s"; do
        ip netns exec "${end%%:*}" sysctl -qw "net.ipv6.conf.${end#*:}.disable_ipv6=1"
        ip -n "${end%%:*}" link set "${end#*:}" up
    done
    ip netns exec "$sim_ns" "$build_dir/sim/qvr-switch-sim" --interface "qit$$s" \
        --switch "8G,02:00:00:00:08:01,INSTALL-8G-01" </dev/null 2>"$own/sim.log" &
    pids+=($!)
    for _ in $(seq 300); do
        ! grep -q "switch(es) on" "$own/sim.log" || break
        sleep 0.1
    done
    grep -q "switch(es) on" "$own/sim.log" || fail "the real install: the simulator did not start: $(cat "$own/sim.log")"
    run=$scratch/member-run
    mkdir -m 0755 "$run"
    mkdir -m 0700 "$run/data" "$run/runtime" "$run/home"
    chown "$member:" "$run/data" "$run/runtime" "$run/home"
    ip netns exec "$tool_ns" setpriv --reuid="$member" --regid="$(id -g "$member")" --init-groups \
        env -i PATH=/usr/bin:/bin HOME="$run/home" USER="$member" QVR_DATA_DIR="$run/data" \
        XDG_RUNTIME_DIR="$run/runtime" QT_QPA_PLATFORM=offscreen "$tool" >"$own/tool.log" 2>&1 &
    tool_pid=$!
    pids+=("$tool_pid")
    helper_pid=
    for _ in $(seq 300); do
        for child in $(pgrep -P "$tool_pid"); do
            [ "$(readlink "/proc/$child/exe")" != "$helper" ] || helper_pid=$child
        done
        [ -z "$helper_pid" ] || break
        sleep 0.1
    done
    [ -n "$helper_pid" ] || problem "the member's tool did not start $helper; its children: $(pgrep -a -P "$tool_pid")"
    # Running until its registration of the switch is saved (the tool's own
    # event), as long as a start that must come may take on a busy machine.
    for _ in $(seq 300); do
        { [ -f "$run/data/config_qvr.txt" ] && tr -d '\r' <"$run/data/config_qvr.txt"; } |
            grep -qx "switch select 02:00:00:00:08:01" && break
        kill -0 "$tool_pid" 2>/dev/null || break
        sleep 0.1
    done
    loaded=$(grep -F "$nobodys" "/proc/$tool_pid/maps") && problem "the member's tool loaded from $nobodys: $loaded"
    kill -TERM "$tool_pid"
    for _ in $(seq 300); do
        kill -0 "$tool_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$tool_pid" 2>/dev/null && problem "the member's tool did not end on SIGTERM"
    [ ! -e "$nobodys/ran/by" ] || problem "the member's tool started $nobodys/helper, run as: $(cat "$nobodys/ran/by")"
    { [ -f "$run/data/config_qvr.txt" ] && tr -d '\r' <"$run/data/config_qvr.txt"; } |
        grep -qx "switch select 02:00:00:00:08:01" ||
        problem "the member's tool registered no switch through the installed helper: $(tail -n 5 "$own/tool.log")"
    exit "$bad"
) || failed=1

[ "$failed" -eq 0 ] || exit 1
echo "install.sh installed the helper it built, and only into prefixes only root may change"
