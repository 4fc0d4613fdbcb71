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
# folder or link named; a failure after the build leaves nothing of the run,
# the group it made included. Root only, else skipped (77).
# Usage: InstallScriptTest.sh <source folder>
set -euo pipefail
source_dir=$1

if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: needs root" >&2
    exit 77
fi
fail() { echo "FAIL: $*" >&2; exit 1; }

caller=nobody
uid=$(id -u "$caller")
gid=$(id -g "$caller")
group=$(id -gn "$caller")  # an existing group: an accepted case adds nothing to the system
newgroup=qvr-test-$$       # a missing one, which a refused or failed case must not leave
real_setcap=$(command -v setcap)

scratch=$(mktemp -d)
cleanup() {
    chattr -R -i "$scratch/cases" 2>/dev/null || true
    rm -rf -- "$scratch"
    if getent group "$newgroup" >/dev/null; then groupdel "$newgroup"; fi
}
trap cleanup EXIT
chmod 0755 "$scratch"
tree=$scratch/tree
prefix=$scratch/prefix
bin=$scratch/bin
mkdir -p "$tree/scripts" "$prefix" "$bin"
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
# Configure makes the build folder; a build writes the two programs, then
# the invoking user tries to replace the helper, as it could between the
# build and the copy, and makes the case's move. Each call is noted in
# $CMAKE_CALLS.
set -eu
echo "$*" >>"$CMAKE_CALLS"
if [ "$1" != --build ]; then
    while [ $# -gt 0 ]; do
        if [ "$1" = -B ]; then mkdir -p "$2"; fi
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
# The invoking user makes the case's move between the copy and setcap.
cat >"$bin/setcap" <<STANDIN
#!/usr/bin/env bash
"\$AS_CALLER" "\$MOVE_AT_SETCAP"
exec '$real_setcap' "\$@"
STANDIN
chmod 0755 "$scratch/as-caller" "$bin/cmake" "$bin/setcap"

# Runs the script as sudo would for nobody, from a folder of root's, into
# the prefix $1 for the group $2, with the moves $3 (during the build) and
# $4 (before setcap); its status, its messages in $log and the stand-in's
# calls in $calls.
log=$scratch/install.log
calls=$scratch/cmake.calls
run_install() {
    rm -f -- "$log" "$calls"
    (cd "$cases/root-shared" &&
        env -u SUDO_USER PATH="$bin:$PATH" SWAPPED="$scratch/swapped" PREFIX="$1" \
            QVR_GROUP="$2" SUDO_UID="$uid" SUDO_GID="$gid" CMAKE_CALLS="$calls" \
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
}

# Every file of the scratch folder with its owner and mode, and every
# capability set there.
state() {
    {
        find "$scratch" -path "$log" -prune -o -path "$calls" -prune -o -printf '%p %u:%g %m\n'
        getcap -r "$scratch" 2>/dev/null
    } | LC_ALL=C sort
}

# One case: what it shows; whether the prefix is installed into, refused
# before anything is built, or fails after the build; the text the script's
# message holds; the prefix; nobody's move during the build and before
# setcap (none when not given). A case that goes wrong is reported and the
# next one is tried.
failed=0
try() { (try_case "$1" "$2" "$3" "$4" "${5:-}" "${6:-}") || failed=1; }
try_case() {
    local what=$1 outcome=$2 text=$3 target=$4 before bad=0 changed
    before=$(state)
    if [ "$outcome" = installed ]; then
        run_install "$target" "$group" "$5" "$6" || { cat "$log" >&2; fail "$what: install.sh failed"; }
        (check_installed "$target") || fail "$what: the helper or the tool is not as installed"
        changed=$(LC_ALL=C comm -23 <(echo "$before") <(state))
        [ -z "$changed" ] || fail "$what: what was there changed: $changed"
        return 0
    fi
    if run_install "$target" "$newgroup" "$5" "$6"; then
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
[ "$failed" -eq 0 ] || exit 1
echo "install.sh installed the helper it built, and only into prefixes only root may change"
