#!/bin/sh
# Starts the agent again once the running one has ended (after an upgrade has been
# unpacked, the agent ends itself). The agent holds a per-user lock for its whole life;
# waiting for that lock is waiting for the old agent to be gone.
set -u
if [ -n "${XDG_RUNTIME_DIR:-}" ]; then
    lock="$XDG_RUNTIME_DIR/kepagent/kepagent.lock"
else
    lock="${XDG_DATA_HOME:-$HOME/.local/share}/Orvane Systems/KepAgent/kepagent.lock"
fi
here="$(dirname "$(readlink -f "$0")")"
agent="$here/../bin/kepagent"
[ -x "$agent" ] || agent="$(command -v kepagent)" || { echo "restartapp: kepagent not found" >&2; exit 1; }
if [ -e "$lock" ]; then
    # Take the lock and give it back at once: this returns when the old agent has let go.
    flock -w 60 "$lock" true || { echo "restartapp: the running agent did not end within 60 seconds" >&2; exit 1; }
fi
exec "$agent" "$@"
