#!/usr/bin/env bash
# Shows the QVR Configuration Tool on simulated switches, without touching a
# real interface: two network namespaces of its own joined by one veth pair,
# qvr-switch-sim on one end (an 8-port switch below the PC, a 24-port switch
# below that one) and the tool on the other end, with a data folder of its
# own. The tool's namespace holds only its veth end (and a loopback), so it
# takes that adapter without asking. Needs root for the namespaces; the tool
# itself runs as the invoking user ($SUDO_USER, else the unprivileged user
# "nobody") and holds no capability: the run's own copy of qvr-wire-helper,
# in a folder only that user can enter, alone holds cap_net_raw.
# Everything it makes goes again on every way out (end of the tool, Ctrl-C,
# SIGTERM, an error).
#
# Usage: demo.sh [--headless SECONDS] [--keep-data DIR]
#   QVR_BIN_DIR   the build folder with qvr-config-tool, qvr-wire-helper and
#                 qvr-switch-sim
#   QVR_DEMO_USER the user to run the tool as (never root)
set -euo pipefail

usage()
{
    cat <<'EOF'
Usage: demo.sh [--headless SECONDS] [--keep-data DIR]

  --headless SECONDS  no window (offscreen platform): run the tool that long,
                      then end it with SIGTERM and clean up
  --keep-data DIR     copy the run's data folder (config_qvr.txt,
                      error_log.txt) to DIR before it is removed

Environment: QVR_BIN_DIR (required) is the build folder holding
qvr-config-tool, qvr-wire-helper and qvr-switch-sim; QVR_DEMO_USER chooses
the user the tool runs as (default: $SUDO_USER, else nobody).
EOF
}

say() { echo "qvr-demo: $*" >&2; }
die() { say "$*"; exit 1; }

headless=""
keep_data=""
while [ $# -gt 0 ]; do
    case "$1" in
        --headless)
            [ $# -ge 2 ] || die "--headless needs a number of seconds"
            [[ "$2" =~ ^[0-9]+$ ]] && [ "$2" -gt 0 ] || die "--headless needs a positive number of seconds"
            headless=$2; shift 2 ;;
        --keep-data)
            [ $# -ge 2 ] && [ -n "$2" ] || die "--keep-data needs a folder"
            keep_data=$2; shift 2 ;;
        -h|--help) usage; exit 0 ;;
        *) usage >&2; exit 2 ;;
    esac
done

[ "$(id -u)" -eq 0 ] || die "needs root for the network namespaces (run scripts/run.sh, which uses sudo)"
for command in ip setcap setpriv sysctl mktemp findmnt; do
    command -v "$command" >/dev/null || die "'$command' is missing (scripts/install-deps.sh installs it)"
done

bin_dir=${QVR_BIN_DIR:-}
[ -n "$bin_dir" ] || die "QVR_BIN_DIR is not set"
tool_bin="$bin_dir/qvr-config-tool"
helper_bin="$bin_dir/qvr-wire-helper"
sim_bin="$bin_dir/sim/qvr-switch-sim"
[ -x "$sim_bin" ] || sim_bin="$bin_dir/qvr-switch-sim"
[ -x "$tool_bin" ] || die "no qvr-config-tool in $bin_dir"
[ -x "$helper_bin" ] || die "no qvr-wire-helper in $bin_dir"
[ -x "$sim_bin" ] || die "no qvr-switch-sim in $bin_dir"

# The user the tool runs as: never root.
run_user=${QVR_DEMO_USER:-${SUDO_USER:-nobody}}
[ "$run_user" = root ] && run_user=nobody
run_uid=$(id -u "$run_user" 2>/dev/null) || die "no user '$run_user'"
run_gid=$(id -g "$run_user")
[ "$run_uid" -ne 0 ] || die "the tool must not run as root (user '$run_user')"

if [ -z "$headless" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    die "no display (DISPLAY or WAYLAND_DISPLAY); use --headless SECONDS"
fi

# The run's names. Interface names have at most 15 characters.
name="qvrdemo-$$"
sim_name="qvrdemo-$$-sw"
veth_tool="qvrd$$t"
veth_sim="qvrd$$s"
mac_8g="02:00:00:00:08:01"
mac_24g="02:00:00:00:24:01"

run_dir=""
namespaces_made=()
sim_pid=""
tool_pid=""
tool_status=""
cleaned=0

# Waits up to $2 tenths of a second for process $1 to end; 0 when it ended.
wait_gone()
{
    local pid=$1 tenths=$2
    while [ "$tenths" -gt 0 ] && kill -0 "$pid" 2>/dev/null; do
        sleep 0.1
        tenths=$((tenths - 1))
    done
    ! kill -0 "$pid" 2>/dev/null
}

# Ends process $1 (a child of this shell): SIGTERM, $2 tenths of a second,
# then SIGKILL. Its exit status goes to stopped_status.
stopped_status=0
stop_process()
{
    local pid=$1 tenths=$2
    if kill -0 "$pid" 2>/dev/null; then
        kill -TERM "$pid" 2>/dev/null || true
        if ! wait_gone "$pid" "$tenths"; then
            say "process $pid did not end on SIGTERM; killing it"
            kill -KILL "$pid" 2>/dev/null || true
        fi
    fi
    stopped_status=0
    wait "$pid" 2>/dev/null || stopped_status=$?
}

cleanup()
{
    [ "$cleaned" -eq 1 ] && return
    cleaned=1
    trap '' INT TERM HUP
    if [ -n "$tool_pid" ]; then
        stop_process "$tool_pid" 150
        [ -n "$tool_status" ] || tool_status=$stopped_status
        tool_pid=""
    fi
    if [ -n "$sim_pid" ]; then
        stop_process "$sim_pid" 50
        sim_pid=""
    fi
    if [ -n "$keep_data" ] && [ -n "$run_dir" ] && [ -d "$run_dir/data" ]; then
        # With the rights of whoever asked: a sudo caller's copy is theirs.
        as_caller=()
        if [ -n "${SUDO_UID:-}" ] && [ "${SUDO_UID}" -ne 0 ]; then
            as_caller=(setpriv --reuid="$SUDO_UID" --regid="${SUDO_GID:-$SUDO_UID}" --init-groups)
        fi
        "${as_caller[@]}" mkdir -p "$keep_data" &&
            "${as_caller[@]}" cp -R "$run_dir/data/." "$keep_data/" ||
            say "could not copy the data folder to $keep_data"
    fi
    # Deleting a namespace deletes the veth end in it (and so the pair).
    for namespace in "${namespaces_made[@]}"; do
        ip netns delete "$namespace" 2>/dev/null || say "could not delete namespace $namespace"
    done
    namespaces_made=()
    if [ -n "$run_dir" ]; then
        rm -rf -- "$run_dir"
        run_dir=""
    fi
}

on_exit()
{
    local status=$?
    cleanup
    say "cleaned up (namespaces $name and $sim_name, simulator, run folder)"
    exit "$status"
}
trap on_exit EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# The run's folder: root's, readable by the tool's user only where it must be.
#   bin/      the copy of the tool, without any capability (root's, 0755)
#   helper/   the user's alone (0700): the copy of qvr-wire-helper that holds
#             cap_net_raw, root's and the user's group, 0750
#   data/     QVR_DATA_DIR: config_qvr.txt and error_log.txt (the user's)
#   runtime/  XDG_RUNTIME_DIR: the single-instance lock and socket (the user's)
#   home/     HOME for a user without one (caches of the font library)
run_dir=$(mktemp -d "${TMPDIR:-/tmp}/qvrdemo-$$.XXXXXX")
chmod 0711 "$run_dir"
mkdir -m 0755 "$run_dir/bin"
mkdir -m 0700 "$run_dir/data" "$run_dir/runtime" "$run_dir/home" "$run_dir/helper"
chown "$run_uid:$run_gid" "$run_dir/data" "$run_dir/runtime" "$run_dir/home" "$run_dir/helper"

# A relink of the build loses a capability, and one left on the build's helper
# would outlive the demo: the run's own copy gets it and goes with the folder.
install -m 0755 "$tool_bin" "$run_dir/bin/qvr-config-tool"
install -o root -g "$run_gid" -m 0750 "$helper_bin" "$run_dir/helper/qvr-wire-helper"
setcap cap_net_raw+ep "$run_dir/helper/qvr-wire-helper"
# File capabilities count for nothing on a nosuid mount.
if findmnt -no OPTIONS --target "$run_dir" 2>/dev/null | tr ',' '\n' | grep -qx nosuid; then
    die "$(dirname "$run_dir") is mounted nosuid; set TMPDIR to a folder on another mount"
fi

for namespace in "$name" "$sim_name"; do
    ip netns add "$namespace"
    namespaces_made+=("$namespace")
done
ip -n "$name" link add "$veth_tool" type veth peer name "$veth_sim" netns "$sim_name"
# No IPv6 on the pair: the kernel's own chatter stays off the wire.
for end in "$name:$veth_tool" "$sim_name:$veth_sim"; do
    ip netns exec "${end%%:*}" sysctl -qw "net.ipv6.conf.${end#*:}.disable_ipv6=1"
    ip -n "${end%%:*}" link set "${end#*:}" up
done

ip netns exec "$sim_name" "$sim_bin" --interface "$veth_sim" --restart-silence 5000 \
    --switch "8G,$mac_8g,DEMO-8G-0001" \
    --switch "24G,$mac_24g,DEMO-24G-0001,parent=$mac_8g:8" \
    </dev/null 2>"$run_dir/sim.log" &
sim_pid=$!
for _ in $(seq 50); do
    grep -q "switch(es) on" "$run_dir/sim.log" 2>/dev/null && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
done
if ! grep -q "switch(es) on" "$run_dir/sim.log" 2>/dev/null; then
    cat "$run_dir/sim.log" >&2 || true
    die "the simulator did not start"
fi

# The tool's environment: what a window needs, the run's folders, nothing else.
tool_env=(
    "PATH=/usr/local/bin:/usr/bin:/bin"
    "USER=$run_user" "LOGNAME=$run_user"
    "QVR_DATA_DIR=$run_dir/data"
    "XDG_RUNTIME_DIR=$run_dir/runtime"
    "QVR_WIRE_HELPER=$run_dir/helper/qvr-wire-helper"
)
home=$(getent passwd "$run_user" | cut -d: -f6)
if [ -n "$home" ] && [ -d "$home" ] && [ "$(stat -c %u "$home")" = "$run_uid" ]; then
    tool_env+=("HOME=$home")
else
    tool_env+=("HOME=$run_dir/home")
fi
for variable in LANG LC_ALL LANGUAGE ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
    [ -n "${!variable:-}" ] && tool_env+=("$variable=${!variable}")
done
if [ -n "$headless" ]; then
    tool_env+=("QT_QPA_PLATFORM=offscreen")
else
    for variable in DISPLAY XAUTHORITY QT_QPA_PLATFORM; do
        [ -n "${!variable:-}" ] && tool_env+=("$variable=${!variable}")
    done
    # The run has its own runtime folder: a Wayland socket name is made a
    # full path in the user's own one.
    if [ -n "${WAYLAND_DISPLAY:-}" ]; then
        wayland=$WAYLAND_DISPLAY
        [ "${wayland#/}" != "$wayland" ] || wayland="${XDG_RUNTIME_DIR:-/run/user/$run_uid}/$wayland"
        tool_env+=("WAYLAND_DISPLAY=$wayland")
    fi
fi

say "namespace=$name sim-namespace=$sim_name veth=$veth_tool,$veth_sim sim-pid=$sim_pid run-dir=$run_dir user=$run_user"
say "switches: QVR4300-8G $mac_8g below the PC, QVR4300-24G $mac_24g on its port 8"

ip netns exec "$name" setpriv --reuid="$run_uid" --regid="$run_gid" --init-groups \
    env -i "${tool_env[@]}" "$run_dir/bin/qvr-config-tool" &
tool_pid=$!
say "tool-pid=$tool_pid"

if [ -n "$headless" ]; then
    # The tool must still run when the time is up; then SIGTERM closes its
    # window, and it shuts down as on a close by the user.
    for _ in $(seq $((headless * 10))); do
        kill -0 "$tool_pid" 2>/dev/null || break
        sleep 0.1
    done
    if ! kill -0 "$tool_pid" 2>/dev/null; then
        wait "$tool_pid" && tool_status=0 || tool_status=$?
        tool_pid=""
        die "the tool ended before $headless seconds were up (status $tool_status)"
    fi
    # What the running tool holds: both sets are empty.
    capabilities=$(awk '$1 == "CapPrm:" || $1 == "CapEff:" { printf "%s%s%s", sep, $1, $2; sep = "," }' \
        "/proc/$tool_pid/status" 2>/dev/null || true)
    say "tool-capabilities=$capabilities tool-exe=$(readlink "/proc/$tool_pid/exe" 2>/dev/null || true)"
    stop_process "$tool_pid" 150
    tool_status=$stopped_status
    tool_pid=""
    say "the tool ended on SIGTERM with status $tool_status"
else
    say "close the window (or press Ctrl-C) to end the demo"
    wait "$tool_pid" && tool_status=0 || tool_status=$?
    tool_pid=""
fi

# The exit trap cleans up.
exit "$tool_status"
