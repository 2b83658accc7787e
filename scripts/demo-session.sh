#!/usr/bin/env bash
# Runs a command of the demo on a session bus of its own through which only the desktop's accessibility
# bus can be reached: screen readers hear the demo, and the desktop's keyring stays out of its reach, so
# the demo keeps its secrets in files in its home. Without a desktop session bus (or without
# xdg-dbus-proxy) the command gets no session bus at all.
#   scripts/demo-session.sh HOME COMMAND [ARGUMENT...]
# The command takes the place of this script, as its own process.
set -euo pipefail

home=$1
shift
socket="$home/session-bus"
if [ "${#socket}" -gt 100 ]; then
    socket=$(mktemp -u "${TMPDIR:-/tmp}/nudgerly-demo-bus.XXXXXX")  # a socket's path has at most 107 bytes
fi
rm -f "$socket"
if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v xdg-dbus-proxy >/dev/null; then
    # The proxy writes a byte on fd 3 once it listens, and ends when the command, which keeps fd 3
    # open, has ended.
    exec 3< <(exec xdg-dbus-proxy --fd=1 "$DBUS_SESSION_BUS_ADDRESS" "$socket" --filter --talk=org.a11y.Bus)
    read -r -n 1 -u 3 _ || { echo "The demo's session bus could not be started." >&2; exit 1; }
fi
# A socket nobody listens on when there is no proxy: no session bus, so no keyring either.
exec env DBUS_SESSION_BUS_ADDRESS="unix:path=$socket" "$@"
