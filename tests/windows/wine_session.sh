#!/usr/bin/env bash
# Starts (start) or ends (stop) the Wine session that the tests under Wine share: one persistent
# wineserver with the prefix booted. Wine's services, started by the first program of a session,
# would inherit that program's output and hold ctest's pipes open until they end; started here
# with the output going nowhere, they hold nothing. Environment: WINEPREFIX and Wine's options,
# TESSALY_WINE and TESSALY_WINESERVER.
set -euo pipefail
case "${1:-}" in
    start)
        "$TESSALY_WINESERVER" -p >/dev/null 2>&1 </dev/null
        "$TESSALY_WINE" wineboot --init >/dev/null 2>&1 </dev/null || true
        ;;
    stop)
        "$TESSALY_WINESERVER" -k >/dev/null 2>&1 </dev/null || true
        ;;
    *) echo "usage: wine_session.sh start|stop" >&2; exit 2 ;;
esac
