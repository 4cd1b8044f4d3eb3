#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need. Runs as root or through
# sudo for a user; waits for another package manager run to finish first (scripts/apt-wait.sh).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/apt-wait.sh"
if [ "$(id -u)" -ne 0 ]; then apt_get_prefix=(sudo); fi
mapfile -t packages < <(grep -v '^\s*#' "$here/packages.txt" | grep -v '^\s*$')
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
    apt_get update
    apt_get install -y --no-install-recommends "${missing[@]}"
fi
