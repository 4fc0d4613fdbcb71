#!/usr/bin/env bash
# scripts/install.sh gives the capability only to a helper the invoking user
# cannot replace. The script runs as sudo runs it for the user nobody, from a
# copy of the scripts in a tree that user owns, into a scratch prefix, with a
# stand-in cmake on PATH: it "builds" the two programs as small files and
# then, as nobody, tries to put another helper in place of the built one.
# The installed helper must be the built one, root:<group> 0750 with
# cap_net_raw+ep; the tool root:root 0755 without a capability. A prefix
# below a folder that another user could change is refused before anything
# is built, with the folder named; one below folders only root may change
# is installed into. Root only, else skipped (77).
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
group=$(id -gn "$caller")  # an existing group: nothing is added to the system

scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT
chmod 0755 "$scratch"
tree=$scratch/tree
prefix=$scratch/prefix
bin=$scratch/bin
mkdir -p "$tree/scripts" "$prefix" "$bin"
cp "$source_dir/scripts/install.sh" "$source_dir/scripts/install-deps.sh" "$tree/scripts/"
chown -R "$uid:$gid" "$tree"
printf 'swapped helper\n' >"$scratch/swapped"
chmod 0644 "$scratch/swapped"

cat >"$bin/cmake" <<'STANDIN'
#!/usr/bin/env bash
# Configure makes the build folder; a build writes the two programs, then
# the invoking user tries to replace the helper, as it could between the
# build and the copy. Each call is noted in $CMAKE_CALLS.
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
swap="cp '$SWAPPED' '$dir/qvr-wire-helper.new' && mv -f '$dir/qvr-wire-helper.new' '$dir/qvr-wire-helper'"
if [ "$(id -u)" -eq "$SUDO_UID" ]; then
    bash -c "$swap" 2>/dev/null || true
else
    setpriv --reuid="$SUDO_UID" --regid="$SUDO_GID" --clear-groups bash -c "$swap" 2>/dev/null || true
fi
STANDIN
chmod 0755 "$bin/cmake"

# Runs the script as sudo would for nobody into the prefix; its status, its
# messages in $log and the stand-in's calls in $calls.
log=$scratch/install.log
calls=$scratch/cmake.calls
run_install() {
    rm -f -- "$log" "$calls"
    env -u SUDO_USER PATH="$bin:$PATH" SWAPPED="$scratch/swapped" PREFIX="$1" \
        QVR_GROUP="$group" SUDO_UID="$uid" SUDO_GID="$gid" CMAKE_CALLS="$calls" \
        bash "$tree/scripts/install.sh" >"$log" 2>&1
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
    find "$scratch" -path "$log" -prune -o -path "$calls" -prune -o -printf '%p %u:%g %m\n' | sort
    getcap -r "$scratch" 2>/dev/null | sort
}

# Each case: its name, the folder the refusal names ("" when the prefix is
# accepted) and the prefix; the folders are made by the setup below.
cases=$scratch/cases
mkdir "$cases"
mkdir -m 0755 "$cases/other-user" "$cases/group-users" "$cases/others" "$cases/root-only" \
    "$cases/root-shared" "$cases/sticky" "$cases/link-holder" "$cases/root-target"
chown nobody "$cases/other-user" "$cases/link-holder"
chown root:users "$cases/group-users"
chmod 0775 "$cases/group-users"
chmod 0757 "$cases/others"
chmod 0700 "$cases/root-only"
chmod 1777 "$cases/sticky"
ln -s other-user "$cases/link-to-other-user"
ln -s ../root-target "$cases/link-holder/link"
mkdir -m 0700 "$cases/root-only/libexec"
chown nobody "$cases/root-only/libexec"
rows=(
    "in the scratch folder (root's, 0755, below the sticky /tmp)||$prefix"
    "below a folder of root's, 0700||$cases/root-only/prefix"
    "a prefix whose libexec another user owns|$cases/root-only/libexec|$cases/root-only"
    "below a folder of root's, 0755||$cases/root-shared/prefix"
    "below a sticky folder of root's||$cases/sticky/prefix"
    "below a folder another user owns|$cases/other-user|$cases/other-user/prefix"
    "below a folder of root:users 0775|$cases/group-users|$cases/group-users/prefix"
    "below a folder others may write|$cases/others|$cases/others/prefix"
    "through a link to a folder another user owns|$cases/other-user|$cases/link-to-other-user/prefix"
    "through a link in a folder another user owns|$cases/link-holder|$cases/link-holder/link/prefix"
)
# A refused case that went wrong is reported and the next one is tried.
failed=0
for row in "${rows[@]}"; do
    IFS='|' read -r what refused target <<<"$row"
    if [ -z "$refused" ]; then
        run_install "$target" || { cat "$log" >&2; fail "$what: install.sh failed"; }
        check_installed "$target"
        continue
    fi
    before=$(state)
    if run_install "$target"; then
        echo "FAIL: $what: the prefix $target was accepted" >&2
        failed=1
    elif ! grep -qF "the folder $refused " "$log"; then
        echo "FAIL: $what: the refusal does not name $refused: $(cat "$log")" >&2
        failed=1
    fi
    if [ -e "$calls" ]; then
        echo "FAIL: $what: something was built: $(cat "$calls")" >&2
        failed=1
    fi
    if [ -e "$target/libexec/qvr" ] || [ -e "$target/bin" ] || [ "$(state)" != "$before" ]; then
        echo "FAIL: $what: files, owners, modes or capabilities changed" >&2
        failed=1
    fi
done
[ "$failed" -eq 0 ] || exit 1
echo "install.sh installed the helper it built, and only into prefixes only root may change"
