#!/usr/bin/env bash
# scripts/install.sh gives the capability only to a helper the invoking user
# cannot replace. The script runs as sudo runs it for the user nobody, from a
# copy of the scripts in a tree that user owns, into a scratch prefix, with a
# stand-in cmake and setcap on PATH: cmake configures a small project of the
# test's for real (the real source in some cases) and "builds" the two
# programs as small files, then, as nobody, tries to put another helper in
# place of the built one; each case may give nobody one more move during the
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
# Root only, else skipped (77); runs in a mount namespace of its own, for
# the mounts it makes, the scratch folder's tmpfs below /run among them, so
# that no sticky folder lies on the way to the scratch prefixes.
# Usage: InstallScriptTest.sh <source folder>
set -euo pipefail
source_dir=$1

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

scratch=$(mktemp -d -p /run qvr-install-test.XXXXXX)
mounts=()
cleanup() {
    local i
    chattr -R -i "$scratch/cases" 2>/dev/null || true
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -- "${mounts[i]}"; done
    rmdir -- "$scratch"
    if getent group "$newgroup" >/dev/null; then groupdel "$newgroup"; fi
}
trap cleanup EXIT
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
cat >"$bin/cmake" <<STANDIN
#!/usr/bin/env bash
# Configure is the real cmake's, of \$CONFIGURE_SOURCE instead of -S, and
# so is a script (-P); a build keeps the real source's flags and cache in
# \$REAL_BUILD, writes the two programs, then the invoking user tries to
# replace the helper, as it could between the build and the copy, and
# makes the case's move. Each call is noted in \$CMAKE_CALLS.
set -eu
echo "\$*" >>"\$CMAKE_CALLS"
if [ "\$1" = -P ]; then exec '$real_cmake' "\$@"; fi
if [ "\$1" != --build ]; then
    [ "\$1" = -S ] || { echo "cmake (stand-in): -S first" >&2; exit 1; }
    shift 2
    exec '$real_cmake' -S "\$CONFIGURE_SOURCE" "\$@" >"\$REAL_BUILD.log" 2>&1
fi
dir=\$2
if [ -f "\$dir/CMakeFiles/qvr_protocol.dir/flags.make" ]; then
    mkdir "\$REAL_BUILD"
    cp "\$dir/CMakeCache.txt" "\$dir/CMakeFiles/qvr_protocol.dir/flags.make" "\$REAL_BUILD/"
fi
STANDIN
cat >>"$bin/cmake" <<'STANDIN'
printf 'built helper\n' >"$dir/qvr-wire-helper"
printf 'built tool\n' >"$dir/qvr-config-tool"
chmod 0755 "$dir/qvr-wire-helper" "$dir/qvr-config-tool"
"$AS_CALLER" "cp '$SWAPPED' '$dir/qvr-wire-helper.new' && mv -f '$dir/qvr-wire-helper.new' '$dir/qvr-wire-helper'"
"$AS_CALLER" "$MOVE_AT_BUILD"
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
chmod 0755 "$scratch/as-caller" "$bin/cmake" "$bin/setcap"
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
# $root_at_setcap, setcap failing when $setcap_fails is set; its status,
# its messages in $log, the stand-in's calls in $calls and what the real
# source's configure left in $real_build (its output in $real_build.log).
log=$own/install.log
calls=$own/cmake.calls
real_build=$own/real-build
run_install() {
    local configure_source=$standin_source
    [ -z "${real:-}" ] || configure_source=$source_dir
    rm -rf -- "$log" "$calls" "$real_build" "$real_build.log"
    (cd "$cases/root-shared" &&
        env -u SUDO_USER PATH="$bin:$PATH" SWAPPED="$scratch/swapped" PREFIX="$1" \
            QVR_GROUP="$2" SUDO_UID="$uid" SUDO_GID="$gid" CMAKE_CALLS="$calls" \
            CONFIGURE_SOURCE="$configure_source" CACHED_PREFIX="${cached_prefix:-}" \
            REAL_BUILD="$real_build" SETCAP_FAILS="${setcap_fails:-}" ROOT_AT_SETCAP="${root_at_setcap:-}" \
            AS_CALLER="$scratch/as-caller" MOVE_AT_BUILD="$3" MOVE_AT_SETCAP="$4" \
            bash "$tree/scripts/install.sh" >"$log" 2>&1)
}

check_installed() {
    local prefix=$1 helper=$1/libexec/qvr/qvr-wire-helper tool=$1/bin/qvr-config-tool
    [ -f "$helper" ] || fail "no helper installed in $prefix"
    [ "$(cat "$helper")" = "built helper" ] || fail "the installed helper is not the built one: $(cat "$helper")"
    [ "$(stat -c '%U:%G %a' "$helper")" = "root:$group 750" ] ||
        fail "helper is $(stat -c '%U:%G %a' "$helper")"
    getcap "$helper" | grep -q 'cap_net_raw[=+]ep' || fail "helper lacks cap_net_raw+ep: $(getcap "$helper")"
    [ "$(cat "$tool")" = "built tool" ] || fail "the installed tool is not the built one"
    [ "$(stat -c '%U:%G %a' "$tool")" = "root:root 755" ] || fail "tool is $(stat -c '%U:%G %a' "$tool")"
    [ -z "$(getcap "$tool")" ] || fail "the tool holds a capability: $(getcap "$tool")"
    [ -z "$(find "$1/bin/" "$1/libexec/qvr/" -maxdepth 1 -name '.qvr-*')" ] ||
        fail "temporary files were left: $(find "$1/bin/" "$1/libexec/qvr/" -maxdepth 1 -name '.qvr-*')"
}

# The path the tool built by the script's configure of the real source
# would start its helper from, and on a second line the group it may tell
# a user to join: the defines as the build's own flags carry them (read by
# make, passed by the shell), compiled into a small program that prints
# them.
printf '#include <cstdio>\nint main() { std::fputs(QVR_WIRE_HELPER_INSTALLED "\\n" QVR_HELPER_GROUP, stdout); }\n' >"$own/probe.cpp"
built_helper_path() {
    local flags=$real_build/flags.make compiler
    rm -f -- "$own/probe"
    [ -f "$flags" ] || {
        cat "$real_build.log" >&2 2>/dev/null
        echo "no $flags: the real source was not configured, or not as a Makefile build" >&2
        return 1
    }
    compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$real_build/CMakeCache.txt")
    (cd "$own" && make -s -f "$flags" CXX="$compiler" \
        --eval 'probe: probe.cpp ; $(CXX) -std=c++20 $(CXX_DEFINES) -o $@ probe.cpp' probe) >&2
    "$own/probe"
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
# the configure but before the build (configured), or fails after the
# build; the text the script's message holds; the prefix; nobody's move
# during the build and before setcap (none when not given). Refused and
# failed cases run for the missing group, or for $run_group when set. A
# case that goes wrong is reported and the next one is tried.
failed=0
try() { (try_case "$1" "$2" "$3" "$4" "${5:-}" "${6:-}") || failed=1; }
try_case() {
    local what=$1 outcome=$2 text=$3 target=$4 before bad=0 changed compiled expected programs
    before=$(state)
    if [ "$outcome" = installed ] || [ "$outcome" = built ]; then
        [ "$outcome" = installed ] || local real=1
        run_install "$target" "$group" "$5" "$6" ||
            { cat "$log" "$real_build.log" >&2 2>/dev/null; fail "$what: install.sh failed"; }
        (check_installed "$target") || fail "$what: the helper or the tool is not as installed"
        if [ "$outcome" = built ]; then
            compiled=$(built_helper_path) || fail "$what: the real source could not be configured and probed"
            expected=$(cd -P -- "$target" && pwd)/libexec/qvr/qvr-wire-helper
            [ "${compiled%%$'\n'*}" = "$expected" ] ||
                fail "$what: the tool built looks for its helper at ${compiled%%$'\n'*}, not at $expected"
            [ "$compiled" = "$expected"$'\n'"$group" ] ||
                fail "$what: the tool built takes ${compiled#*$'\n'} for the helper's group, not $group"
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
        if [ -f "$real_build/flags.make" ]; then
            echo "  and the tool built there looks for its helper at $(built_helper_path)" >&2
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
[ "$failed" -eq 0 ] || exit 1
echo "install.sh installed the helper it built, and only into prefixes only root may change"
