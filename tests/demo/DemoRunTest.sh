#!/usr/bin/env bash
# The README's run command, headless, on this build's binaries: the demo runs
# for a few seconds on simulated switches in namespaces of its own. Passes
# when both simulated switches were registered (their records are in the
# run's config_qvr.txt, with the identity each switch reported), the tool ran
# as an ordinary user holding no capability (the run's wire helper opened the
# adapter) and ended cleanly on SIGTERM, and nothing the run made is left: no
# namespace, veth, simulator or tool process, run folder, nor a capability on
# the build's binaries. Root only; exits 77 (skipped) otherwise.
#
# Usage: DemoRunTest.sh SOURCE_DIR BUILD_DIR [SECONDS]
set -uo pipefail

source_dir=$1
build_dir=$2
seconds=${3:-8}

skip() { echo "SKIPPED: $*"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[ "$(id -u)" -eq 0 ] || skip "the demo needs root for its network namespaces"
unshare --net true 2>/dev/null || skip "network namespaces cannot be made here"
for command in ip setcap getcap setpriv; do
    command -v "$command" >/dev/null || skip "'$command' is missing"
done

# The wire helper runs with a file capability (secure execution): a sanitizer
# build then ignores ASAN_OPTIONS, so its leak check stays on; the tool and
# the simulator honour it.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
# Also under sudo the tool runs as "nobody", with nothing of the caller's.
unset SUDO_USER SUDO_UID SUDO_GID QVR_DEMO_USER
keep=$(mktemp -d "${TMPDIR:-/tmp}/qvr-demo-test.XXXXXX")
trap 'rm -rf -- "$keep"' EXIT
log="$keep/demo.log"

QVR_BIN_DIR=$build_dir bash "$source_dir/scripts/run.sh" --headless "$seconds" \
    --keep-data "$keep/data" >"$log" 2>&1
status=$?
echo "---- demo output (status $status) ----"
cat "$log"
echo "----"

# The names the run announced.
field() { grep -oE "(^| )$1=[^ ]*" "$log" | head -n 1 | cut -d= -f2; }
namespace=$(field namespace)
sim_namespace=$(field sim-namespace)
veths=$(field veth)
sim_pid=$(field sim-pid)
tool_pid=$(field tool-pid)
run_dir=$(field run-dir)
run_user=$(field user)
tool_capabilities=$(field tool-capabilities)
tool_exe=$(field tool-exe)

[ "$status" -eq 0 ] || fail "the demo ended with status $status"
grep -q "the tool ended on SIGTERM with status 0" "$log" ||
    fail "the tool did not end cleanly on SIGTERM"
for value in namespace sim_namespace veths sim_pid tool_pid run_dir run_user; do
    [ -n "${!value}" ] || fail "the demo did not announce its $value"
done
# The frames must have gone through the helper's capability, not through root
# nor one of the tool's own.
[ "$run_user" != root ] || fail "the tool ran as root"
[ "$tool_exe" = "$run_dir/bin/qvr-config-tool" ] ||
    fail "the capabilities read were not the tool's but those of '$tool_exe'"
[ "$tool_capabilities" = "CapPrm:0000000000000000,CapEff:0000000000000000" ] ||
    fail "the tool held capabilities: '$tool_capabilities'"

# Both switches registered: each record block names the switch and holds
# the identity that switch reported.
config="$keep/data/config_qvr.txt"
check_record()
{
    local mac=$1 model=$2 serial=$3 block
    block=$(tr -d '\r' <"$config" | awk -v select="switch select $mac" '
        $0 == select { inside = 1; next }
        /^switch select / { inside = 0 }
        inside { print }')
    if [ -z "$block" ]; then
        fail "no record of $mac in config_qvr.txt"
        return
    fi
    grep -qx "#switch control function get model-name $model" <<<"$block" ||
        fail "the record of $mac does not name the model $model"
    grep -qx "#switch control function get serial-number $serial" <<<"$block" ||
        fail "the record of $mac does not hold the serial number $serial"
}
if [ -f "$config" ]; then
    check_record 02:00:00:00:08:01 QVR4300-8G DEMO-8G-0001
    check_record 02:00:00:00:24:01 QVR4300-24G DEMO-24G-0001
else
    fail "the run left no config_qvr.txt"
fi

# Nothing of the run is left.
for name in $namespace $sim_namespace; do
    ip netns list | awk '{ print $1 }' | grep -qx -- "$name" && fail "namespace $name is left"
done
for link in ${veths//,/ }; do
    ip link show dev "$link" >/dev/null 2>&1 && fail "veth $link is left"
done
if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    fail "the simulator (pid $sim_pid) still runs"
fi
if [ -n "$veths" ] && pgrep -f -- "--interface ${veths#*,}" >/dev/null; then
    fail "a simulator on ${veths#*,} still runs"
fi
if [ -n "$tool_pid" ] && kill -0 "$tool_pid" 2>/dev/null; then
    fail "the tool (pid $tool_pid) still runs"
fi
[ -n "$run_dir" ] && [ -e "$run_dir" ] && fail "the run folder $run_dir is left"
for binary in qvr-config-tool qvr-wire-helper; do
    caps=$(getcap "$build_dir/$binary" 2>/dev/null)
    [ -z "$caps" ] || fail "the build's $binary was given a capability: $caps"
done

if [ "$failures" -gt 0 ]; then
    # What a faulty run left is removed here, so that it does not linger.
    for name in $namespace $sim_namespace; do
        ip netns delete "$name" 2>/dev/null
    done
    for pid in $sim_pid $tool_pid; do
        kill -TERM "$pid" 2>/dev/null
    done
    case "$run_dir" in */qvrdemo-*) rm -rf -- "$run_dir" ;; esac
    echo "$failures check(s) failed"
    exit 1
fi
echo "both switches registered; nothing of the run is left"
