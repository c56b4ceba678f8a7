#!/bin/bash
# make demo: the agent against the simulator in a private network.
#
#   scripts/demo.sh <build-dir> <duration-seconds>
#
# Runs gardsim with its example scenario as the agent's default gateway and
# `kepagent --headless` beside it, in two private network namespaces (rootless when not
# root), and shows the agent discovering the server, polling its status every five
# seconds, following a rediscovery the server asks for and a change of its own address.
# Ends after the duration or on Ctrl-C, and says where the event log is.
set -u
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(readlink -f "${1:-build/dev}")"
DURATION="${2:-60}"
[ "$DURATION" -ge 30 ] 2>/dev/null || { echo "demo: the duration must be at least 30 seconds" >&2; exit 2; }
for program in kepagent gardsim keplog; do
    [ -x "$BUILD/bin/$program" ] || { echo "demo: $BUILD/bin/$program is missing; build first (make demo does)" >&2; exit 1; }
done

WORK="$(mktemp -d "${TMPDIR:-/tmp}/kepagent-demo.XXXXXX")"
SCENARIOS="$ROOT/gardsim/scenarios"

# The example scenario, with a certificate the agent is told to trust (one made here, so
# that it stays the same when the simulator restarts; without openssl the simulator makes
# its own and writes it out), and a second copy in which the server asks the agent to
# rediscover it.
if command -v openssl >/dev/null && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=demo-gard \
        -addext "subjectAltName=DNS:demo-gard,IP:10.77.0.1" -keyout "$WORK/gardsim-key.pem" \
        -out "$WORK/gardsim-cert.pem" >/dev/null 2>&1; then
    TLS="\"tls\": {\"certificate\": \"$WORK/gardsim-cert.pem\", \"key\": \"$WORK/gardsim-key.pem\"},"
else
    TLS="\"tls\": {\"exportCertificate\": \"$WORK/gardsim-cert.pem\"},"
fi
sed "s|\"serverName\": \"demo-gard\",|\"serverName\": \"demo-gard\", $TLS|" "$SCENARIOS/example.json" > "$WORK/demo.json"
sed 's|"status": {|"status": {"rediscovery": true, |' "$WORK/demo.json" > "$WORK/demo-rediscovery.json"
ln -s "$SCENARIOS/files" "$WORK/files"

cat > "$WORK/inside.sh" <<'INSIDE'
say() { printf '\033[1mdemo %s: %s\033[0m\n' "$(date +%T)" "$*"; }
finish() {
    trap - INT TERM
    say "stopping"
    kill "${FOLLOW:-}" "${TAIL:-}" 2>/dev/null
    lab_stop_agent
    lab_stop_gardsim
    exit 0
}
trap finish INT TERM

# The machine settings trust the simulator's certificate; the login window does not pop
# up by itself (the headless agent has no login view).
mkdir -p "$AGENT_SYSROOT/opt/orvane/zel" "$AGENT_HOME/.local/share/Orvane Systems/KepAgent"
printf '<KepAgent><ServerTrustAnchorsFile>%s</ServerTrustAnchorsFile></KepAgent>\n' "$LAB_DIR/gardsim-cert.pem" \
    > "$AGENT_SYSROOT/opt/orvane/zel/setting.xml"
cat > "$AGENT_HOME/.local/share/Orvane Systems/KepAgent/preference.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>AutoPopup</key><string>no</string></dict></plist>
PLIST

say "gardsim is the gateway 10.77.0.1 (demo-gard); the agent is 10.77.0.2"
lab_start_gardsim "$LAB_DIR/demo.json"
say "starting kepagent --headless; each line below is a change of its status item"
: >"$AGENT_OUT"  # tail must find the file before the agent writes its first line
tail -n +1 -f "$AGENT_OUT" &
TAIL=$!
lab_start_agent
start=$SECONDS
# The event log's lines about discovery, polling and network changes, in clear.
sleep 1
"$LAB_BIN/keplog" --follow "$AGENT_LOG" 2>/dev/null |
    grep --line-buffered -E 'Found GARD|Get V[12] Status Code|Re-discovery requested|Network change will|wake up. In Discovery|can NOT discover|Responding GARD has changed' |
    sed -u -E 's/^.*\[DEBUG\]: +/    log: /; s/ \([^()]*#[0-9]+\):?$//' &
FOLLOW=$!
wait_until() { while [ $((SECONDS - start)) -lt "$1" ]; do sleep 1; done; }

rediscovery_at=$((DEMO_DURATION * 2 / 5))
change_at=$((DEMO_DURATION * 7 / 10))
wait_until 12
say "the agent now polls the server's status every 5 seconds"
wait_until "$rediscovery_at"
say "the server now asks for rediscovery in its status answers"
lab_stop_gardsim
lab_start_gardsim "$LAB_DIR/demo-rediscovery.json"
wait_until $((rediscovery_at + 8))
say "the server stops asking; the agent finds it again and goes back to polling"
lab_stop_gardsim
lab_start_gardsim "$LAB_DIR/demo.json"
wait_until "$change_at"
say "network change: the agent's address moves from 10.77.0.2 to 10.77.0.3"
lab_move_agent_address 10.77.0.3
wait_until "$DEMO_DURATION"
kill "$TAIL" "$FOLLOW" 2>/dev/null
finish
INSIDE

echo "demo: working folder $WORK (Ctrl-C ends the demo)"
DEMO_DURATION="$DURATION" LAB_BIN="$BUILD/bin" "$ROOT/tests/e2e/netlab.sh" "$WORK" "$WORK/inside.sh"
status=$?
LOG="$WORK/home/.local/share/Orvane Systems/KepAgent/event.log"
echo
echo "demo: the agent's event log is $LOG"
echo "demo: read it with:   $BUILD/bin/keplog '$LOG'"
echo "demo: (the lines of discovery carry '(VESK)', those of network changes '(NETWORK)')"
echo "demo: what gardsim received, one JSON line per request: $WORK/gardsim.jsonl"
exit $status
