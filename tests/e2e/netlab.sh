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
#   lab_serve_dhcp <prefix>          the server side becomes <prefix>.0.1/24 (the gateway, which
#                                    "demo-gard" and "gardsim" now name) and dnsmasq leases
#                                    <prefix>.0.50-60 with that router; called again, the
#                                    gateway moves to another subnet (a VLAN move)
#   lab_start_dhcp_client            veth0 takes its address and route by DHCP (dhclient);
#                                    waits for the first lease
#   lab_install_leasekick            the build's leasekick becomes the agent's /sbin/leasekick
#   lab_wait_log <seconds> <text>    waits until the agent's decoded event log has the text;
#                                    fails (status 1) after the seconds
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

lab_stop_dhcp_server() {
    [ -n "${DNSMASQ_PID:-}" ] || return 0
    kill -TERM "$DNSMASQ_PID" 2>/dev/null
    wait "$DNSMASQ_PID" 2>/dev/null
    DNSMASQ_PID=
}

lab_serve_dhcp() {
    local prefix="$1"
    lab_stop_dhcp_server
    lab_server ip -4 addr flush dev veth1
    lab_server ip addr add "$prefix.0.1/24" dev veth1 || lab_fail "cannot move the gateway to $prefix.0.1"
    # Rewritten in place: /etc/hosts is a bind mount of this very file.
    printf '127.0.0.1 localhost\n%s.0.1 demo-gard gardsim\n' "$prefix" > "$LAB_DIR/hosts"
    local started
    started=$(cat "$LAB_DIR/dnsmasq.log" 2>/dev/null | grep -c "DHCP, sockets bound")
    # No group change, so that it also starts inside a user namespace.
    nsenter --net="/proc/$LAB_SERVER_HOLDER/ns/net" /usr/sbin/dnsmasq --keep-in-foreground --no-resolv \
        --no-hosts --port=0 --interface=veth1 --bind-interfaces --dhcp-authoritative \
        "--dhcp-range=$prefix.0.50,$prefix.0.60,255.255.255.0,2m" "--dhcp-option=3,$prefix.0.1" \
        "--log-facility=$LAB_DIR/dnsmasq.log" "--dhcp-leasefile=$LAB_DIR/dnsmasq.leases" --pid-file= \
        --user=root --group= >>"$LAB_DIR/dnsmasq.out" 2>&1 &
    DNSMASQ_PID=$!
    for _ in $(seq 100); do
        [ "$(cat "$LAB_DIR/dnsmasq.log" 2>/dev/null | grep -c "DHCP, sockets bound")" -gt "$started" ] && return 0
        kill -0 "$DNSMASQ_PID" 2>/dev/null || lab_fail "dnsmasq ended: $(cat "$LAB_DIR/dnsmasq.out")"
        sleep 0.05
    done
    lab_fail "dnsmasq did not start"
}

lab_start_dhcp_client() {
    # The lease sets the address and the default route only, never the resolver.
    cat > "$LAB_DIR/dhclient-script" <<'SCRIPT'
#!/bin/sh
case "$reason" in
 BOUND|RENEW|REBIND|REBOOT)
  if [ -n "$old_ip_address" ] && [ "$old_ip_address" != "$new_ip_address" ]; then /usr/sbin/ip -4 addr flush dev "$interface"; fi
  /usr/sbin/ip -4 addr replace "$new_ip_address/24" dev "$interface"
  [ -n "$new_routers" ] && /usr/sbin/ip route replace default via "$new_routers" dev "$interface" ;;
 EXPIRE|FAIL|RELEASE|STOP) /usr/sbin/ip -4 addr flush dev "$interface" ;;
esac
exit 0
SCRIPT
    chmod 755 "$LAB_DIR/dhclient-script"
    : > "$LAB_DIR/dhclient.conf"
    ip -4 addr flush dev veth0
    /usr/sbin/dhclient -nw -pf "$LAB_DIR/dhclient.pid" -lf "$LAB_DIR/dhclient.leases" -cf "$LAB_DIR/dhclient.conf" \
        -sf "$LAB_DIR/dhclient-script" veth0 || lab_fail "dhclient did not start"
    for _ in $(seq 200); do
        ip -4 -o addr show dev veth0 | grep -q "inet " && ip route show default | grep -q via && return 0
        sleep 0.1
    done
    lab_fail "no lease for veth0: $(cat "$LAB_DIR/dnsmasq.log")"
}

lab_stop_dhcp_client() {
    # leasekick restarts dhclient with the same pid file, so the file names the current one.
    [ -s "$LAB_DIR/dhclient.pid" ] || return 0
    kill -TERM "$(cat "$LAB_DIR/dhclient.pid")" 2>/dev/null
    rm -f "$LAB_DIR/dhclient.pid"
}

lab_install_leasekick() {
    mkdir -p "$AGENT_SYSROOT/sbin"
    ln -sf "$LAB_BIN/leasekick" "$AGENT_SYSROOT/sbin/leasekick"
}

lab_wait_log() {
    local deadline=$((SECONDS + $1))
    while [ "$SECONDS" -lt "$deadline" ]; do
        "$LAB_BIN/keplog" "$AGENT_LOG" 2>/dev/null | grep -qF -- "$2" && return 0
        sleep 0.2
    done
    return 1
}

lab_cleanup() {
    lab_stop_agent
    lab_stop_gardsim
    lab_stop_dhcp_client
    lab_stop_dhcp_server
    [ -n "${LAB_SERVER_HOLDER:-}" ] && kill "$LAB_SERVER_HOLDER" 2>/dev/null
}
trap lab_cleanup EXIT

lab_setup
script="$1"
shift
# shellcheck source=/dev/null
source "$script" "$@"
