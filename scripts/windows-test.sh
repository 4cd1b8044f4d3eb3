#!/usr/bin/env bash
# The Windows deliverables: cross-builds KRVWin.vst3, KRVWin.dll and the headless host with
# MinGW-w64 (cmake/mingw-w64.cmake) and tests them under Wine, not on Windows itself:
#   - each DLL's exports, and imports of system DLLs only (objdump -p);
# then, under Wine with ctest in the cross-build (ctest -L windows; tests/CMakeLists.txt):
#   - the platform layer's Windows branch (label windows-platform);
#   - through the Windows host (label windows-host): identity and the sixteen stereo buses of
#     both plug-ins, a rendered phrase, the state round trip where the host offers it, and each
#     editor opened on the demo instrument in a window and pictured; the same render under the
#     Linux build and under the Windows build, sample by sample, the same published description,
#     and the same editor picture (size, and the panel's colours at fixed points).
#
#   scripts/windows-test.sh [LINUX_BUILD_DIR]
#
# LINUX_BUILD_DIR (default: build) holds a Linux build of tessaly_host and both plug-ins for the
# comparison (the cross-build's TESSALY_WINDOWS_LINUX_BUILD_DIR); without one ctest reports the
# comparisons as skipped. The cross-build goes to build-win (or $TESSALY_WINDOWS_BUILD_DIR);
# Debian's sources of libpng, libjpeg and expat are cached in build-winsrc (or
# $TESSALY_WINDOWS_SOURCE_DIR). Fails if any check fails.
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$PWD"

linux_build="${1:-build}"
case "$linux_build" in /*) ;; *) linux_build="$repo/$linux_build" ;; esac
build="${TESSALY_WINDOWS_BUILD_DIR:-build-win}"
sources="${TESSALY_WINDOWS_SOURCE_DIR:-build-winsrc}"
mkdir -p "$build" "$sources"
build="$(cd "$build" && pwd)"
sources="$(cd "$sources" && pwd)"
jobs="$(nproc)"

vst3_dir="$build/plugin/KRVWin_artefacts/Release/VST3/KRVWin.vst3"
vst3_dll="$vst3_dir/Contents/x86_64-win/KRVWin.vst3"
vst2_dll="$build/plugin/KRVWin_artefacts/Release/VST/KRVWin.dll"
host_exe="$build/host/tessaly_host.exe"
objdump=x86_64-w64-mingw32-objdump

wine="$(command -v /usr/lib/wine/wine64 || command -v wine64 || command -v wine || true)"
wineserver="$(command -v /usr/lib/wine/wineserver || command -v wineserver || true)"

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no prompts to install Mono or Gecko
export WINEARCH=win64

failed=0
pass() { echo "PASS: $1"; }
fail() { failed=1; echo "FAIL: $1"; }

# ---- Build --------------------------------------------------------------------------------------

build_all() {
    local launcher=()
    if command -v ccache >/dev/null; then
        launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    echo "== Windows cross-build in $build"
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DTESSALY_BUILD_BENCHMARKS=OFF \
        -DTESSALY_WINDOWS_SOURCE_DIR="$sources" -DTESSALY_WINDOWS_LINUX_BUILD_DIR="$linux_build" "${launcher[@]}"
    # The plug-ins, the host and the Windows platform tests; the other test programs are Linux's.
    cmake --build "$build" -j "$jobs" --target KRVWin_VST3 KRVWin_VST tessaly_host windows_platform_tests \
        windows_comparison_instruments tessaly_make_demo
}

# ---- Exports and imports ------------------------------------------------------------------------

# DLLs every Windows installation has; anything else (libstdc++-6.dll, libwinpthread-1.dll,
# zlib1.dll, ...) would have to be shipped beside the plug-in.
system_dlls="advapi32 comdlg32 dxgi gdi32 imm32 kernel32 msvcrt ole32 oleaut32 rpcrt4 shell32 shlwapi
user32 version wininet winmm ws2_32 wsock32"

check_binary() { # file, expected exports (space-separated, sorted) or "-" for any
    local file="$1" expected="$2" name
    name="$(basename "$file")"
    if [ ! -f "$file" ]; then
        fail "$name was not built"
        return
    fi
    local dump
    dump="$("$objdump" -p "$file")"

    if [ "$expected" != "-" ]; then
        local exports
        exports="$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | awk '/^\t\[/ { print $NF }' | sort | xargs)"
        if [ "$exports" = "$expected" ]; then pass "$name exports $expected"; else fail "$name exports '$exports', expected '$expected'"; fi
    fi

    local imports foreign=()
    imports="$(awk '/DLL Name:/ { print tolower($3) }' <<<"$dump" | sed 's/\.dll$//' | sort -u)"
    for dll in $imports; do
        case " $(echo $system_dlls) " in
            *" $dll "*) ;;
            *) case "$dll" in api-ms-win-*) ;; *) foreign+=("$dll.dll") ;; esac ;;
        esac
    done
    if [ "${#foreign[@]}" -eq 0 ]; then pass "$name imports system DLLs only ($(echo $imports))"; else fail "$name imports ${foreign[*]}"; fi
}

# ---- Under Wine ---------------------------------------------------------------------------------

wine_tests() {
    # The platform tests (label windows-platform) and the plug-ins through the Windows host, with
    # the Linux build's renders and descriptions as the reference (label windows-host), in one
    # Wine session that ctest starts and ends (label windows-session). A server left over from an
    # earlier run goes first, and one that a failed run leaves goes after.
    "$wineserver" -k 2>/dev/null || true
    trap '"$wineserver" -k 2>/dev/null || true' EXIT
    rm -rf "$build/windows-test-results"
    ctest --test-dir "$build" -L windows --output-on-failure --timeout 300
}

if [ "${TESSALY_WINDOWS_TEST_PHASE:-}" = wine ]; then
    wine_tests
    exit
fi

if [ -z "$wine" ] || [ -z "$wineserver" ] || ! command -v "$objdump" >/dev/null; then
    echo "windows-test: MinGW-w64 and Wine are needed (scripts/install-deps.sh installs them)" >&2
    exit 1
fi

build_all

echo "== Exports and imports of the Windows files"
check_binary "$vst3_dll" "ExitDll GetPluginFactory InitDll"
check_binary "$vst2_dll" "VSTPluginMain"
check_binary "$host_exe" "-"
if [ "$failed" -ne 0 ]; then
    exit 1
fi

# The framework's message loop wants a display; Wine gets a virtual one (scripts/with-xvfb.sh).
TESSALY_WINDOWS_TEST_PHASE=wine scripts/with-xvfb.sh "$0" "$linux_build"
