#!/usr/bin/env bash
# scripts/install.sh gives the capability only to a helper the invoking user
# cannot replace. The script runs as sudo runs it for the user nobody, from a
# copy of the scripts in a tree that user owns, into a scratch prefix, with a
# stand-in cmake and setcap on PATH: cmake "builds" the two programs as small
# files and then, as nobody, tries to put another helper in place of the
# built one; each case may give nobody one more move during the build and
# one just before setcap. The installed helper must be the built one,
# root:<group> 0750 with cap_net_raw+ep; the tool root:root 0755 without a
# capability; no folder that was there changes. A prefix on a way that
# another user could change is refused before anything is built, with the
# folder or link named, as is one whose real path the build would not carry
# unchanged, one too long for the system, one whose bin or libexec/qvr is on
# a nosuid or noexec mount, and a group given by number; a failure after the
# build leaves nothing of the run, the group it made included, and keeps an
# install that was there. For some prefixes the real source is configured as
# the script configured its build, and the tool built there must look for
# the helper where the script installed it. Root only, else skipped (77);
# runs in a mount namespace of its own, for the mounts it makes.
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

scratch=$(mktemp -d)
mounts=()
cleanup() {
    local m
    for m in "${mounts[@]}"; do umount -- "$m"; done
    chattr -R -i "$scratch/cases" 2>/dev/null || true
    rm -rf -- "$scratch"
    if getent group "$newgroup" >/dev/null; then groupdel "$newgroup"; fi
}
trap cleanup EXIT
chmod 0755 "$scratch"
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
cat >"$bin/cmake" <<'STANDIN'
#!/usr/bin/env bash
# Configure makes the build folder and keeps its arguments but -S and -B
# in $CONFIGURE_ARGS (each ended by a NUL); a build writes the two
# programs, then the invoking user tries to replace the helper, as it could
# between the build and the copy, and makes the case's move. Each call is
# noted in $CMAKE_CALLS.
set -eu
echo "$*" >>"$CMAKE_CALLS"
if [ "$1" != --build ]; then
    : >"$CONFIGURE_ARGS"
    while [ $# -gt 0 ]; do
        case $1 in
            -S) shift ;;
            -B) mkdir -p "$2"; shift ;;
            *) printf '%s\0' "$1" >>"$CONFIGURE_ARGS" ;;
        esac
        shift
    done
    exit 0
fi
dir=$2
printf 'built helper\n' >"$dir/qvr-wire-helper"
printf 'built tool\n' >"$dir/qvr-config-tool"
chmod 0755 "$dir/qvr-wire-helper" "$dir/qvr-config-tool"
"$AS_CALLER" "cp '$SWAPPED' '$dir/qvr-wire-helper.new' && mv -f '$dir/qvr-wire-helper.new' '$dir/qvr-wire-helper'"
"$AS_CALLER" "$MOVE_AT_BUILD"
STANDIN
# The invoking user makes the case's move between the copy and setcap;
# with $SETCAP_FAILS set, setcap then fails.
cat >"$bin/setcap" <<STANDIN
#!/usr/bin/env bash
"\$AS_CALLER" "\$MOVE_AT_SETCAP"
[ -z "\$SETCAP_FAILS" ] || { echo "setcap: failed (stand-in)" >&2; exit 1; }
exec '$real_setcap' "\$@"
STANDIN
chmod 0755 "$scratch/as-caller" "$bin/cmake" "$bin/setcap"

# Runs the script as sudo would for nobody, from a folder of root's, into
# the prefix $1 for the group $2, with the moves $3 (during the build) and
# $4 (before setcap), setcap failing when $setcap_fails is set; its status,
# its messages in $log, the stand-in's calls in $calls and the configure's
# arguments in $configure_args.
log=$own/install.log
calls=$own/cmake.calls
configure_args=$own/configure.args
run_install() {
    rm -f -- "$log" "$calls" "$configure_args"
    (cd "$cases/root-shared" &&
        env -u SUDO_USER PATH="$bin:$PATH" SWAPPED="$scratch/swapped" PREFIX="$1" \
            QVR_GROUP="$2" SUDO_UID="$uid" SUDO_GID="$gid" CMAKE_CALLS="$calls" \
            CONFIGURE_ARGS="$configure_args" SETCAP_FAILS="${setcap_fails:-}" \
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

# The real source configured with the arguments the script gave its cmake,
# and the path the tool built there would start its helper from: the
# define as the build's own flags carry it (read by make, passed by the
# shell), compiled into a small program that prints it.
real_build=$own/real-build
printf '#include <cstdio>\nint main() { std::fputs(QVR_WIRE_HELPER_INSTALLED, stdout); }\n' >"$own/probe.cpp"
built_helper_path() {
    local args flags compiler
    mapfile -d '' -t args <"$configure_args"
    rm -rf -- "$real_build" "$own/probe"
    cmake -S "$source_dir" -B "$real_build" "${args[@]}" >"$own/configure.log" 2>&1 ||
        { cat "$own/configure.log" >&2; return 1; }
    flags=$real_build/CMakeFiles/qvr_protocol.dir/flags.make
    [ -f "$flags" ] || { echo "no $flags: the probe reads a Makefile build's flags" >&2; return 1; }
    compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$real_build/CMakeCache.txt")
    (cd "$own" && make -s -f "$flags" CXX="$compiler" \
        --eval 'probe: probe.cpp ; $(CXX) -std=c++20 $(CXX_DEFINES) -o $@ probe.cpp' probe) >&2
    "$own/probe"
}

# Every file of the scratch folder with its owner and mode, and every
# capability set there.
state() {
    {
        find "$scratch" -path "$own" -prune -o -printf '%p %u:%g %m\n'
        getcap -r "$scratch" 2>/dev/null
    } | LC_ALL=C sort
}

# One case: what it shows; whether the prefix is installed into (built:
# and a real build configured as the script's looks for the helper where
# it was installed), refused before anything is built, or fails after the
# build; the text the script's message holds; the prefix; nobody's move
# during the build and before setcap (none when not given). Refused and
# failed cases run for the missing group, or for $run_group when set. A
# case that goes wrong is reported and the next one is tried.
failed=0
try() { (try_case "$1" "$2" "$3" "$4" "${5:-}" "${6:-}") || failed=1; }
try_case() {
    local what=$1 outcome=$2 text=$3 target=$4 before bad=0 changed compiled expected
    before=$(state)
    if [ "$outcome" = installed ] || [ "$outcome" = built ]; then
        run_install "$target" "$group" "$5" "$6" || { cat "$log" >&2; fail "$what: install.sh failed"; }
        (check_installed "$target") || fail "$what: the helper or the tool is not as installed"
        if [ "$outcome" = built ]; then
            compiled=$(built_helper_path) || fail "$what: the real source could not be configured and probed"
            expected=$(cd -P -- "$target" && pwd)/libexec/qvr/qvr-wire-helper
            [ "$compiled" = "$expected" ] ||
                fail "$what: the tool built looks for its helper at $compiled, not at $expected"
        fi
        changed=$(LC_ALL=C comm -23 <(echo "$before") <(state))
        [ -z "$changed" ] || fail "$what: what was there changed: $changed"
        return 0
    fi
    if run_install "$target" "${run_group:-$newgroup}" "$5" "$6"; then
        echo "FAIL: $what: the prefix $target was accepted" >&2
        bad=1
    elif [[ $(<"$log") != *"$text"* ]]; then
        echo "FAIL: $what: the message does not say \"$text\": $(cat "$log")" >&2
        bad=1
    fi
    if [ "$outcome" = refused ] && [ -e "$calls" ]; then
        echo "FAIL: $what: something was built: $(cat "$calls")" >&2
        bad=1
    fi
    if [ "$(state)" != "$before" ]; then
        echo "FAIL: $what: files, owners, modes or capabilities changed" >&2
        bad=1
    fi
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
    "$cases/nl"$'\n' "$cases/sticky-prefix" "$cases/root-private" "$cases/sticky-helper" \
    "$cases/sticky-helper/libexec" "$cases/sticky-helper/libexec/qvr" "$cases/immutable" \
    "$cases/immutable/libexec" "$cases/immutable/libexec/qvr"
chown nobody "$cases/other-user" "$cases/link-holder" "$cases/nl"$'\n'
chown root:users "$cases/group-users"
chmod 0775 "$cases/group-users"
chmod 0757 "$cases/others"
chmod 0700 "$cases/root-only" "$cases/kept/bin" "$cases/root-private"
chmod 0711 "$cases/kept/libexec"
chmod 1777 "$cases/sticky" "$cases/sticky-prefix" "$cases/sticky-helper/libexec/qvr"
setfacl -m u:nobody:rwx "$cases/acl"
touch "$cases/file"
ln -s other-user "$cases/link-to-other-user"
ln -s ../root-target "$cases/link-holder/link"
ln -s nl$'\n' "$cases/link-to-nl"
setpriv --reuid="$uid" --regid="$gid" --clear-groups ln -s ../root-target "$cases/sticky/link"
setpriv --reuid="$uid" --regid="$gid" --clear-groups ln -s ../root-private "$cases/sticky-prefix/bin"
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

rename_prefix="mv '$cases/sticky/new/p' '$cases/sticky/new/p.old' && mkdir -p '$cases/sticky/new/p/libexec/qvr' && cp '$scratch/swapped' '$cases/sticky/new/p/libexec/qvr/qvr-wire-helper'"
try "in the scratch folder (root's, 0755, below the sticky /tmp)" installed "" "$prefix"
try "below a folder of root's, 0700" installed "" "$cases/root-only/prefix"
try "a prefix whose bin and libexec are there, root's 0700 and 0711" installed "" "$cases/kept"
try "a missing folder below a sticky one, which nobody makes during the build and whose prefix nobody renames before setcap" \
    installed "" "$cases/sticky/new/p" "mkdir '$cases/sticky/new'" "$rename_prefix"
try "a prefix whose libexec another user owns" refused \
    "the folder $cases/root-only/libexec is owned by nobody; choose a prefix whose folders only root may change" "$cases/root-only"
try "below a folder of root's, 0755" installed "" "$cases/root-shared/prefix"
try "below a sticky folder of root's" installed "" "$cases/sticky/prefix"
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
try "through a link of another user, which nobody points at a folder of their own during the build" refused \
    "the symbolic link $cases/sticky/link is owned by nobody" "$cases/sticky/link/prefix" \
    "ln -sfn '$cases/other-user' '$cases/sticky/link'"
try "through a link whose target ends in a newline" refused \
    "the folder $cases/nl"$'\n'" is owned by nobody" "$cases/link-to-nl/prefix"
try "a sticky prefix whose bin is another user's link to a folder of root's, 0700" refused \
    "the symbolic link $cases/sticky-prefix/bin is owned by nobody" "$cases/sticky-prefix"
try "a helper's folder that is sticky" refused \
    "the folder $cases/sticky-helper/libexec/qvr may be written by its group root" "$cases/sticky-helper"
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
for c in "${uncarried[@]}"; do
    try "a prefix with $(printf %q "$c") in it" refused \
        "the real path $cases/un${c}carried holds" "$cases/un${c}carried"
done
try "through a link to a folder with ; in it" refused \
    "the real path $cases/un;carried holds" "$cases/link-to-uncarried"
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
try "a prefix installed into once" installed "" "$cases/reinstall"
setcap_fails=1 try "a reinstall whose setcap fails" failed \
    "failed: could not set cap_net_raw+ep on" "$cases/reinstall"
try "a reinstall over the kept install" installed "" "$cases/reinstall"
[ "$failed" -eq 0 ] || exit 1
echo "install.sh installed the helper it built, and only into prefixes only root may change"
