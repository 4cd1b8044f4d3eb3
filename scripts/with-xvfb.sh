#!/usr/bin/env bash
# with-xvfb.sh COMMAND [ARG...]
#
# Runs COMMAND with a virtual X server of its own (Xvfb, one 1280x1024 screen of 24 bits) as its
# display, and stops the server after it. The test command runs each test run under one, and the
# tests that need a display to themselves start one the same way. Unlike xvfb-run -a:
#   - the server itself decides whether a display number is free (the display's socket, which only
#     one server can bind) and says when it is ready (-displayfd); a server that finds its number
#     taken exits, and the next number is tried. xvfb-run -a guesses a free number from the lock
#     files in /tmp: runs started together guess alike, and after ten collisions it runs the
#     command all the same, on another run's server or on none;
#   - the server does not reset when its last client leaves (-noreset). A reset forgets every atom
#     the clients made (the window-manager atoms the framework's windows need: BadAtom) and drops
#     the clients that connect meanwhile (SIGPIPE, or an X library I/O error);
#   - a cookie of its own guards it, as with xvfb-run.
# The numbers tried run from a random one among 100 to 999, so that runs started together rarely
# collide, and never take 0, the display that clients fall back to when DISPLAY is unset (the
# tests that mean "no display" unset it). Exits with COMMAND's status, or with 1 when no server
# starts.
set -euo pipefail
if [ "$#" -eq 0 ]; then
    echo "usage: $0 COMMAND [ARG...]" >&2
    exit 2
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/with-xvfb.XXXXXX")"
server=""
stop_server() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap stop_server EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The server takes every cookie of its file, whatever display the entry names; a client looks for
# the entry of its display's number.
export XAUTHORITY="$work/Xauthority"
: >"$XAUTHORITY"
cookie="$(mcookie)"
xauth -q -f "$XAUTHORITY" add ":100" . "$cookie"

first=$((RANDOM % 900))
number=""
tries=0
while [ -z "$number" ] && [ "$tries" -lt 900 ]; do
    candidate=$((100 + (first + tries) % 900))
    tries=$((tries + 1))
    rm -f "$work/ready"
    mkfifo "$work/ready"
    Xvfb ":$candidate" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset -auth "$XAUTHORITY" \
        3>"$work/ready" >"$work/server.log" 2>&1 &
    server=$!
    # The server writes its number once it accepts clients; one that fails closes the pipe.
    read -r number <"$work/ready" || true
    if [ -z "$number" ]; then
        wait "$server" 2>/dev/null || true
        server=""
        # Only a number in use is worth another try.
        if ! grep -q -e "already active" -e "listening sockets" "$work/server.log"; then break; fi
    fi
done
if [ -z "$number" ]; then
    echo "with-xvfb: the X server did not start:" >&2
    cat "$work/server.log" >&2
    exit 1
fi
xauth -q -f "$XAUTHORITY" add ":$number" . "$cookie"
export DISPLAY=":$number"

set +e
"$@"
status=$?
set -e
exit "$status"
