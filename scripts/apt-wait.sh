# Sourced by every script that runs apt-get. `apt_get ARG...` is apt-get ARG... that waits for
# another package manager run (an install in another shell, the system's unattended upgrades on a
# fresh machine) instead of giving up at once on its lock:
#   - dpkg's locks apt waits for itself (DPkg::Lock::Timeout); its "Waiting for cache lock" line,
#     repeated every second, is shown once;
#   - the index and download locks (apt-get update, downloads) apt does not wait for, so a run that
#     stopped on one of those before doing anything is started again every few seconds;
# for TESSALY_APT_LOCK_TIMEOUT seconds in all (default 1200), then it fails with a message that
# names the lock and its holder. apt-get runs behind the words in the array `apt_get_prefix`
# (empty; `sudo` for a user), with DEBIAN_FRONTEND=noninteractive: no one answers on a pipe.

apt_lock_timeout="${TESSALY_APT_LOCK_TIMEOUT:-1200}"
apt_get_prefix=()

apt_get() {
    local - # options set here end with the function
    set +e
    local deadline=$((SECONDS + apt_lock_timeout)) told=0 left status locks
    locks="$(mktemp)"
    while :; do
        left=$((deadline - SECONDS))
        if [ "$left" -lt 1 ]; then left=1; fi
        "${apt_get_prefix[@]}" env DEBIAN_FRONTEND=noninteractive \
            apt-get -o "DPkg::Lock::Timeout=$left" "$@" 2>&1 | apt_wait_filter "$told" "$locks"
        local statuses=("${PIPESTATUS[@]}")
        status="${statuses[0]}"
        if [ "${statuses[1]}" -eq 10 ]; then told=1; fi
        # Done, or stopped for a reason other than a lock.
        if [ "$status" -eq 0 ] || ! grep -q '^E: ' "$locks"; then
            rm -f "$locks"
            return "$status"
        fi
        if [ "$SECONDS" -ge "$deadline" ]; then
            {
                echo "apt-get: gave up after $(apt_wait_span): another package manager still holds a lock:"
                sed 's/^E: /  /' "$locks"
                echo "apt-get: let it finish (or stop it), then run this command again."
            } >&2
            rm -f "$locks"
            return "$status"
        fi
        if [ "$told" -eq 0 ]; then
            echo "apt-get: waiting up to $(apt_wait_span) for another package manager to finish ($(sed -n 's/^E: //p' "$locks" | head -n 1))"
            told=1
        fi
        sleep 5
    done
}

# Passes apt-get's output through (errors and warnings to standard error), but for its lock
# messages: the first "Waiting for cache lock" becomes one line of ours (unless `told`), the
# others are dropped, and the lock errors go to the file `locks` (with the holder apt last named)
# for the caller to judge. The lines apt prints before it stops on a lock are dropped with it, so
# a run started again repeats nothing. Exits 10 when it told. Read line by line in the shell: awk
# would wait for a full block of apt's output.
apt_wait_filter() {
    local told="$1" locks="$2" line holder="" pending=() errors=()
    while IFS= read -r line; do
        case "$line" in
            "Reading package lists"* | "Building dependency tree"* | "Reading state information"*)
                pending+=("$line") ;;
            "Waiting for cache lock: "*)
                holder="${line#Waiting for cache lock: }"
                holder="${holder%...}"
                if [ "$told" = 0 ]; then
                    echo "apt-get: waiting up to $(apt_wait_span) for another package manager to finish ($holder)"
                fi
                told=10 ;;
            "E: "*"Could not get lock"* | "E: "*"Unable to acquire the dpkg frontend lock"* | "E: "*"Unable to lock"*)
                errors+=("$line")
                pending=() ;;
            "N: Be aware that removing the lock file"*) ;;
            *)
                if [ "${#pending[@]}" -gt 0 ]; then printf '%s\n' "${pending[@]}"; pending=(); fi
                case "$line" in
                    "E: "* | "W: "*) printf '%s\n' "$line" >&2 ;;
                    *) printf '%s\n' "$line" ;;
                esac ;;
        esac
    done
    : >"$locks"
    if [ "${#errors[@]}" -eq 0 ]; then
        if [ "${#pending[@]}" -gt 0 ]; then printf '%s\n' "${pending[@]}"; fi
    else
        if [ -n "$holder" ]; then echo "E: $holder" >>"$locks"; fi
        printf '%s\n' "${errors[@]}" >>"$locks"
    fi
    if [ "$told" = 10 ]; then return 10; fi
    return 0
}

apt_wait_span() {
    if [ "$apt_lock_timeout" -ge 120 ]; then echo "$((apt_lock_timeout / 60)) min"; else echo "$apt_lock_timeout s"; fi
}
