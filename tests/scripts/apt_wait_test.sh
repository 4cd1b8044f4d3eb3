#!/usr/bin/env bash
# scripts/apt-wait.sh against a lock another process holds, the way apt and dpkg hold theirs
# (fcntl write locks): dpkg's front-end lock (apt-get waits itself) and the index lock of
# apt-get update (apt-get gives up at once; the helper starts it again). For each: the run waits,
# says so once and goes on when the lock comes free; and a lock that never comes free ends the run
# with a message naming the lock and its holder. apt works in private folders here (its own
# status file, lists, caches and no sources), so the system's apt is neither locked nor changed.
#   apt_wait_test.sh SCRIPTS_DIR
set -uo pipefail
scripts="$1"
work="$(mktemp -d)"
holder=""
trap 'if [ -n "$holder" ]; then kill "$holder" 2>/dev/null; fi; rm -rf "$work"' EXIT
mkdir -p "$work/admin" "$work/lists/partial" "$work/cache/archives/partial" "$work/parts"
: >"$work/admin/status"
private=(-o "Dir::State::status=$work/admin/status" -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache"
    -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=" -o "Dir::Etc::SourceList=/dev/null"
    -o "Dir::Etc::SourceParts=$work/parts")
if [ "$(id -u)" -eq 0 ]; then private+=(-o "APT::Sandbox::User=root"); fi

failures=0
check() { # description, condition...
    local what="$1"
    shift
    if "$@"; then echo "PASS: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}

hold() { # lock file: holds it until release
    rm -f "$work/holder.out"
    python3 -c '
import fcntl, os, signal, sys
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o640)
fcntl.lockf(fd, fcntl.LOCK_EX)
print("holding", flush=True)
signal.pause()' "$1" >"$work/holder.out" 2>&1 &
    holder=$!
    wait_for "holding" "$work/holder.out" || { echo "the lock holder did not start"; cat "$work/holder.out"; exit 1; }
}

release() { kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null; holder=""; }

wait_for() { # text, file: a generous bound, not a measure
    for _ in $(seq 600); do
        if grep -q "$1" "$2" 2>/dev/null; then return 0; fi
        sleep 0.1
    done
    return 1
}

apt_run() { # timeout, output file, apt-get arguments...
    local timeout="$1" out="$2"
    shift 2
    (TESSALY_APT_LOCK_TIMEOUT="$timeout" && source "$scripts/apt-wait.sh" && apt_get "${private[@]}" "$@") >"$out.out" 2>"$out.err"
}

# lock, apt-get command: which lock the command stops on
cases=("admin/lock-frontend check" "lists/lock update")
for row in "${cases[@]}"; do
    lock="${row%% *}"
    command="${row#* }"
    name="apt-get $command with $lock held"
    rm -f "$work"/wait.* "$work"/late.*   # the case before's output must not answer for this one

    hold "$work/$lock"
    apt_run 600 "$work/wait" "$command" &
    run=$!
    check "$name: says it waits" wait_for "apt-get: waiting up to 10 min for another package manager" "$work/wait.out"
    release
    wait "$run"
    status=$?
    check "$name: goes on once the lock is free (exit $status)" test "$status" -eq 0
    check "$name: says it once" test "$(grep -c 'waiting up to' "$work/wait.out")" -eq 1
    check "$name: names the holder" grep -q "Could not get lock $work/$lock. It is held by process [0-9]* (python3)" "$work/wait.out"
    check "$name: repeats none of apt's lock messages" bash -c "! grep -q -e 'Waiting for cache lock' -e '^E:' '$work/wait.out' '$work/wait.err'"

    hold "$work/$lock"
    apt_run 2 "$work/late" "$command"
    status=$?
    release
    check "$name: fails when the lock never comes free (exit $status)" test "$status" -ne 0
    check "$name: says it gave up, and on what" grep -q "apt-get: gave up after 2 s: another package manager still holds a lock" "$work/late.err"
    check "$name: names the lock and its holder" grep -q "Could not get lock $work/$lock. It is held by process [0-9]* (python3)" "$work/late.err"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed; the runs' output:"
    tail -n +1 "$work"/*.out "$work"/*.err
    exit 1
fi
