#!/usr/bin/env bash
# fetch-debian-source.sh DEST SOURCE-PACKAGE BINARY-PACKAGE
#
# Unpacks Debian's source of SOURCE-PACKAGE (with Debian's patches applied) into DEST, fetched
# from Debian's own archive through a private apt configuration kept beside DEST: the system's
# apt set-up (sources, lists, caches) is neither read for sources nor changed. The version is
# the one of the installed BINARY-PACKAGE when the archive still has it, so that the Windows
# build uses the same library version as the Linux build; otherwise the newest one offered.
# DEST is left alone when it already holds an unpacked source.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/apt-wait.sh"

dest="$1"
source_package="$2"
binary_package="$3"

if [ -f "$dest/.tessaly-unpacked" ]; then
    exit 0
fi

work="$(dirname "$dest")/apt"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/download"

codename="bookworm"
if [ -r /etc/os-release ]; then
    . /etc/os-release
    codename="${VERSION_CODENAME:-$codename}"
fi
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
cat >"$work/sources.list" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename main
deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security $codename-security main
EOF

apt_options=(
    -o "Dir::Etc::SourceList=$work/sources.list"
    -o "Dir::Etc::SourceParts=$work/no-parts"
    -o "Dir::State::Lists=$work/lists"
    -o "Dir::Cache=$work/cache"
    -o "Dir::Cache::pkgcache="
    -o "Dir::Cache::srcpkgcache="
)
if [ "$(id -u)" -eq 0 ]; then
    # The private folders belong to root; apt's download user could not write them.
    apt_options+=(-o "APT::Sandbox::User=root")
fi

# One index refresh per build folder is enough: the sources are cached once unpacked. The private
# folders have locks of their own, which another fetch into the same build folder may hold.
if [ ! -f "$work/lists/.tessaly-updated" ]; then
    apt_get "${apt_options[@]}" -qq update
    touch "$work/lists/.tessaly-updated"
fi

wanted="$(dpkg-query -W -f='${source:Version}' "$binary_package" 2>/dev/null || true)"
mapfile -t offered < <(apt-cache "${apt_options[@]}" showsrc "$source_package" 2>/dev/null |
    sed -n 's/^Version: //p' | sort -u | sort -r -V)
if [ "${#offered[@]}" -eq 0 ]; then
    echo "fetch-debian-source: the archive offers no source of $source_package" >&2
    exit 1
fi

candidates=()
if [ -n "$wanted" ]; then candidates+=("$wanted"); fi
for v in "${offered[@]}"; do
    if [ "$v" != "$wanted" ]; then candidates+=("$v"); fi
done

download="$work/download/$source_package"
for version in "${candidates[@]}"; do
    rm -rf "$download"
    mkdir -p "$download"
    # Some mirrors list a version in the index that they do not carry; try the next one then.
    if (cd "$download" && apt_get "${apt_options[@]}" -qq --download-only source "$source_package=$version") >/dev/null 2>&1; then
        rm -rf "$dest"
        # The archive's signed index already vouched for the files; dpkg-source checks their sums.
        if ! dpkg-source --no-copy -x "$download"/*.dsc "$dest" >"$download/unpack.log" 2>&1; then
            cat "$download/unpack.log" >&2
            exit 1
        fi
        echo "$source_package $version" >"$dest/.tessaly-unpacked"
        echo "fetch-debian-source: $source_package $version unpacked in $dest"
        exit 0
    fi
    echo "fetch-debian-source: $source_package $version is not available, trying another version" >&2
done

echo "fetch-debian-source: no version of $source_package could be fetched" >&2
exit 1
