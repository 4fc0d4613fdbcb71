#!/usr/bin/env bash
# scripts/install.sh gives the capability only to a helper the invoking user
# cannot replace. The script runs as sudo runs it for the user nobody, from a
# copy of the scripts in a tree that user owns, into a scratch prefix, with a
# stand-in cmake on PATH: it "builds" the two programs as small files and
# then, as nobody, tries to put another helper in place of the built one.
# The installed helper must be the built one, root:<group> 0750 with
# cap_net_raw+ep; the tool root:root 0755 without a capability. Root only,
# else skipped (77).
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
# build and the copy.
set -eu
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

log=$scratch/install.log
if ! env -u SUDO_USER PATH="$bin:$PATH" SWAPPED="$scratch/swapped" PREFIX="$prefix" \
        QVR_GROUP="$group" SUDO_UID="$uid" SUDO_GID="$gid" \
        bash "$tree/scripts/install.sh" >"$log" 2>&1; then
    cat "$log" >&2
    fail "install.sh failed"
fi

helper=$prefix/libexec/qvr/qvr-wire-helper
tool=$prefix/bin/qvr-config-tool
[ -f "$helper" ] || fail "no helper installed"
[ "$(cat "$helper")" = "built helper" ] || fail "the installed helper is not the built one: $(cat "$helper")"
[ "$(stat -c '%U:%G %a' "$helper")" = "root:$group 750" ] ||
    fail "helper is $(stat -c '%U:%G %a' "$helper")"
getcap "$helper" | grep -q 'cap_net_raw[=+]ep' || fail "helper lacks cap_net_raw+ep: $(getcap "$helper")"
[ "$(cat "$tool")" = "built tool" ] || fail "the installed tool is not the built one"
[ "$(stat -c '%U:%G %a' "$tool")" = "root:root 755" ] || fail "tool is $(stat -c '%U:%G %a' "$tool")"
[ -z "$(getcap "$tool")" ] || fail "the tool holds a capability: $(getcap "$tool")"
echo "install.sh installed the helper it built"
