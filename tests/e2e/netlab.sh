#!/bin/bash
# The private network that the demo and the end-to-end tests run in: two network
# namespaces joined by a veth pair, so that the simulator can be the agent's default
# gateway and sees the agent's real address.
#
#   agent side   veth0 10.77.0.2/24, default route via 10.77.0.1
#   server side  veth1 10.77.0.1/24 (the gateway) and 10.77.1.1/32 (a routed "discovery host")
#
# Nothing leaves these namespaces. Without root the outer namespace is a user namespace
# (unshare -r). "demo-gard" and "gardsim" resolve to 10.77.0.1 through a private /etc/hosts.
#
# Use:   netlab.sh <work-dir> <script> [args...]
# runs <script> (bash) inside the lab with these functions and variables available:
#   lab_server <command...>          run a command in the server namespace
#   lab_start_gardsim <scenario> [gardsim args...]   start the simulator; waits until ready
#   lab_stop_gardsim
#   lab_start_agent [kepagent args...]                start kepagent --headless
#   lab_stop_agent                                   Ctrl-C to the agent, wait for it
#   lab_move_agent_address <new-address>             change the agent's primary IPv4 address
#   LAB_DIR, LAB_BIN, AGENT_HOME, AGENT_SYSROOT, AGENT_LOG, AGENT_OUT, GARDSIM_RECORD, GARDSIM_OUT
set -u

LAB_SELF="$(readlink -f "${BASH_SOURCE[0]}")"

if [ "${LAB_INSIDE:-}" != 1 ]; then
    if [ $# -lt 2 ]; then
        echo "usage: netlab.sh <work-dir> <script> [args...]" >&2
        exit 2
    fi
    export LAB_INSIDE=1
    export LAB_DIR="$(mkdir -p "$1" && readlink -f "$1")"
    shift
    if [ "$(id -u)" = 0 ] && unshare -nm --fork true 2>/dev/null; then
        exec unshare -nm --fork bash "$LAB_SELF" "$@"
    fi
    exec unshare -rnm --fork bash "$LAB_SELF" "$@"
fi

: "${LAB_BIN:?LAB_BIN must name the bin folder of the build tree}"
AGENT_HOME="$LAB_DIR/home"
AGENT_SYSROOT="$LAB_DIR/sysroot"
AGENT_RUNTIME="$LAB_DIR/run"
AGENT_LOG="$AGENT_HOME/.local/share/Orvane Systems/KepAgent/event.log"
AGENT_OUT="$LAB_DIR/agent.out"
GARDSIM_RECORD="$LAB_DIR/gardsim.jsonl"
GARDSIM_OUT="$LAB_DIR/gardsim.out"
mkdir -p "$AGENT_HOME" "$AGENT_SYSROOT/opt/orvane/zel" "$AGENT_RUNTIME"
chmod 700 "$AGENT_RUNTIME"

lab_fail() {
    echo "netlab: $*" >&2
    exit 1
}

lab_setup() {
    mount --make-rprivate / 2>/dev/null
    ip link set lo up || lab_fail "cannot bring up lo"
    unshare -n sleep infinity &
    LAB_SERVER_HOLDER=$!
    for _ in $(seq 50); do
        [ "$(readlink /proc/$LAB_SERVER_HOLDER/ns/net)" != "$(readlink /proc/$$/ns/net)" ] && break
        sleep 0.05
    done
    ip link add veth0 type veth peer name veth1 || lab_fail "cannot create the veth pair"
    ip link set veth1 netns "/proc/$LAB_SERVER_HOLDER/ns/net"
    sysctl -qw net.ipv4.conf.all.promote_secondaries=1 2>/dev/null
    ip addr add 10.77.0.2/24 dev veth0
    ip link set veth0 up
    ip route add default via 10.77.0.1
    lab_server sh -c 'ip link set lo up && ip addr add 10.77.0.1/24 dev veth1 && ip link set veth1 up &&
                      ip addr add 10.77.1.1/32 dev lo' || lab_fail "cannot set up the server side"
    printf '127.0.0.1 localhost\n10.77.0.1 demo-gard gardsim\n' > "$LAB_DIR/hosts"
    mount --bind "$LAB_DIR/hosts" /etc/hosts || lab_fail "cannot give the lab its own /etc/hosts"
    # Wait for the link to carry traffic.
    command -v ping >/dev/null || { sleep 0.5; return 0; }
    for _ in $(seq 50); do
        ping -c1 -W1 10.77.0.1 >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    lab_fail "the server side does not answer"
}

lab_server() { nsenter --net="/proc/$LAB_SERVER_HOLDER/ns/net" "$@"; }

lab_start_gardsim() {
    local scenario="$1"
    shift
    : > "$GARDSIM_OUT"
    # nsenter itself becomes gardsim, so the pid below is the simulator's own.
    nsenter --net="/proc/$LAB_SERVER_HOLDER/ns/net" "$LAB_BIN/gardsim" --scenario "$scenario" \
        --record "$GARDSIM_RECORD" "$@" >>"$GARDSIM_OUT" 2>&1 &
    GARDSIM_PID=$!
    for _ in $(seq 100); do
        grep -q "ready" "$GARDSIM_OUT" && return 0
        kill -0 "$GARDSIM_PID" 2>/dev/null || lab_fail "gardsim ended: $(cat "$GARDSIM_OUT")"
        sleep 0.1
    done
    lab_fail "gardsim did not get ready"
}

lab_stop_gardsim() {
    [ -n "${GARDSIM_PID:-}" ] || return 0
    kill -TERM "$GARDSIM_PID" 2>/dev/null
    wait "$GARDSIM_PID" 2>/dev/null
    GARDSIM_PID=
}

lab_start_agent() {
    local agent="$LAB_BIN/kepagent"
    # A case with its own installed settings runs the agent from a prefix of its own.
    [ -x "$LAB_DIR/prefix/bin/kepagent" ] && agent="$LAB_DIR/prefix/bin/kepagent"
    HOME="$AGENT_HOME" XDG_DATA_HOME= XDG_RUNTIME_DIR="$AGENT_RUNTIME" KEPAGENT_SYSROOT="$AGENT_SYSROOT" \
        DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent \
        "$agent" --headless "$@" >>"$AGENT_OUT" 2>&1 &
    AGENT_PID=$!
}

lab_stop_agent() {
    [ -n "${AGENT_PID:-}" ] || return 0
    kill -INT "$AGENT_PID" 2>/dev/null
    wait "$AGENT_PID"
    AGENT_STATUS=$?
    AGENT_PID=
    return 0
}

lab_move_agent_address() {
    ip addr add "$1/24" dev veth0
    ip addr del 10.77.0.2/24 dev veth0
    ip route replace default via 10.77.0.1
}

lab_cleanup() {
    lab_stop_agent
    lab_stop_gardsim
    [ -n "${LAB_SERVER_HOLDER:-}" ] && kill "$LAB_SERVER_HOLDER" 2>/dev/null
}
trap lab_cleanup EXIT

lab_setup
script="$1"
shift
# shellcheck source=/dev/null
source "$script" "$@"
