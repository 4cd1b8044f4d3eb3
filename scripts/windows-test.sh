#!/usr/bin/env bash
# The Windows deliverables: cross-builds KRVWin.vst3, KRVWin.dll and the headless host with
# MinGW-w64 (cmake/mingw-w64.cmake) and tests them under Wine, not on Windows itself:
#   - each DLL's exports, and imports of system DLLs only (objdump -p);
#   - the platform layer's Windows branch (ctest -L windows in the cross-build);
#   - through the Windows host: identity and the sixteen stereo buses of both plug-ins, a
#     rendered note, and the state round trip where the host offers it;
#   - the same render under the Linux build and under the Windows build, sample by sample.
#
#   scripts/windows-test.sh [LINUX_BUILD_DIR]
#
# LINUX_BUILD_DIR (default: build) holds a Linux build of tessaly_host and both plug-ins for the
# comparison; without one the comparison is skipped. The cross-build goes to build-win (or
# $TESSALY_WINDOWS_BUILD_DIR); Debian's sources of libpng and libjpeg are cached in
# build-winsrc (or $TESSALY_WINDOWS_SOURCE_DIR). Ends with "windows: N passed, N failed".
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

passed="${TESSALY_WINDOWS_PASSED:-0}"
failed=0
pass() { passed=$((passed + 1)); echo "PASS: $1"; }
fail() { failed=$((failed + 1)); echo "FAIL: $1"; }
skip() { echo "SKIP: $1"; }

# ---- Build --------------------------------------------------------------------------------------

build_all() {
    local launcher=()
    if command -v ccache >/dev/null; then
        launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    echo "== Windows cross-build in $build"
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DTESSALY_BUILD_BENCHMARKS=OFF \
        -DTESSALY_WINDOWS_SOURCE_DIR="$sources" "${launcher[@]}"
    # The plug-ins, the host and the Windows platform tests; the other test programs are Linux's.
    cmake --build "$build" -j "$jobs" --target KRVWin_VST3 KRVWin_VST tessaly_host windows_platform_tests \
        windows_comparison_instruments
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

# Each comparison instrument (written by the Windows build of windows_comparison_instruments,
# so its file names went through Windows' wide paths) gets a folder with copies of both builds'
# plug-in files beside it, which they find as their default instrument folder and load at once.
# Each system keeps its settings file in the results (Linux) or the private prefix (Windows),
# removed before every run: a stored instrument folder would win over the folder beside the
# plug-in, and both systems must start every run alike, since how long the plug-in takes to
# start changes how many silent blocks the host processes before the first note, and with that
# the phase of the chorus and the state of the parameter ramps.
instrument_sets="saw bell"

prepare_plugins() {
    linux_host="$linux_build/host/tessaly_host"
    local linux_vst3="$linux_build/plugin/KRVWin_artefacts/Release/VST3/KRVWin.vst3"
    local linux_vst2="$linux_build/plugin/KRVWin_artefacts/Release/VST/KRVWin.so"
    have_linux=0
    if [ -x "$linux_host" ] && [ -d "$linux_vst3" ] && [ -f "$linux_vst2" ]; then
        have_linux=1
    fi

    for set in $instrument_sets; do
        local win_dir="$results/windows-$set" linux_dir="$results/linux-$set"
        mkdir -p "$win_dir" "$linux_dir"
        cp -r "$vst3_dir" "$win_dir/KRVWin.vst3"
        cp "$vst2_dll" "$win_dir/KRVWin.dll"
        if "$wine" "$build/tests/windows_comparison_instruments.exe" "$(winepath_of "$win_dir/KRVWin.instruments")" "$set" \
               </dev/null && [ -n "$(ls "$win_dir/KRVWin.instruments"/*.tvq 2>/dev/null)" ]; then
            pass "comparison instrument $set written under Wine: $(cd "$win_dir/KRVWin.instruments" && ls | paste -sd, -)"
        else
            fail "comparison instrument $set not written"
        fi
        if [ "$have_linux" -eq 1 ]; then
            cp -r "$linux_vst3" "$linux_dir/KRVWin.vst3"
            cp "$linux_vst2" "$linux_dir/KRVWin.so"
            cp -r "$win_dir/KRVWin.instruments" "$linux_dir/KRVWin.instruments"
        fi
    done
}

plugin_file() { # system set format
    case "$1-$3" in
        windows-vst3) echo "$results/windows-$2/KRVWin.vst3/Contents/x86_64-win/KRVWin.vst3" ;;
        windows-vst2) echo "$results/windows-$2/KRVWin.dll" ;;
        linux-vst3) echo "$results/linux-$2/KRVWin.vst3" ;;
        linux-vst2) echo "$results/linux-$2/KRVWin.so" ;;
    esac
}

forget_windows_settings() {
    local appdata
    for appdata in "$WINEPREFIX"/drive_c/users/*/AppData/Roaming; do
        rm -rf "$appdata/Quarrow Sampler Player"
    done
}

run_linux_host() { # set, then the host's arguments
    local set="$1"
    shift
    rm -rf "$results/linux-$set/config"
    XDG_CONFIG_HOME="$results/linux-$set/config" "$linux_host" "$@" 2>&1 | grep -v "^Attempting to load VST\|^Creating VST instance\|^Initialising VST"
    return "${PIPESTATUS[0]}"
}

# Parameter values depend on whether the first instrument finished loading when the host asked.
without_values() {
    sed 's/^\(  param .*\) default .*$/\1/'
}

run_host() { # arguments for tessaly_host.exe; output without Windows line ends
    local out status=0
    forget_windows_settings
    out="$("$wine" "$host_exe" "$@" 2>&1 | tr -d '\r'; exit "${PIPESTATUS[0]}")" || status=$?
    if [ "$status" -ne 0 ] && [ -z "$out" ]; then
        # Seen once in some hundred runs: the program ended before its first line with no word
        # from Wine. Said aloud and tried once more, so that a real fault still fails.
        echo "WARN: tessaly_host.exe $1 ended with exit code $status before any output; running it again" >&2
        status=0
        forget_windows_settings
        out="$(WINEDEBUG=err+seh "$wine" "$host_exe" "$@" 2>&1 | tr -d '\r'; exit "${PIPESTATUS[0]}")" || status=$?
    fi
    echo "$out"
    return "$status"
}

expect_lines() { # label, text, expected lines (each must appear as a whole line)
    local label="$1" text="$2" missing=()
    shift 2
    for line in "$@"; do
        grep -qxF -- "$line" <<<"$text" || missing+=("$line")
    done
    if [ "${#missing[@]}" -eq 0 ]; then pass "$label"; else fail "$label: missing $(printf '[%s] ' "${missing[@]}")"; fi
}

check_identity() {
    local info
    if ! info="$(run_host info "$(plugin_file windows saw vst3)")"; then
        fail "the Windows host cannot load KRVWin.vst3: $info"
    else
        local buses=()
        for i in $(seq 0 15); do buses+=("  bus $i: \"Output $((i + 1))\" channels 2 enabled"); done
        expect_lines "KRVWin.vst3 under Wine: identity and sixteen stereo buses" "$info" \
            "name: Tessaly" "vendor: Gorvane" "version: 2.9.2" "format: VST3" "category: Instrument" \
            "instrument: yes" "accepts midi: yes" "produces midi: no" "editor: yes" "input buses: 0" \
            "output buses: 16" "${buses[@]}"
    fi
    echo "$info" >"$results/info-vst3-windows.txt"

    if ! info="$(run_host info "$(plugin_file windows saw vst2)")"; then
        fail "the Windows host cannot load KRVWin.dll: $info"
    else
        # The VST2 interface reports pins, not buses: 32 output channels in all.
        local channels
        channels="$(sed -n 's/^  bus [0-9]*: ".*" channels \([0-9]*\) enabled$/\1/p' <<<"$info" | awk '{ n += $1 } END { print n + 0 }')"
        expect_lines "KRVWin.dll under Wine: identity" "$info" \
            "vendor: Gorvane" "format: VST" "instrument: yes" "uid: 56623478" "accepts midi: yes" \
            "produces midi: no" "editor: yes" "input buses: 0"
        if [ "${channels:-0}" -eq 32 ] && grep -q "^version: 2\.9\.2" <<<"$info"; then
            pass "KRVWin.dll under Wine: version 2.9.2 and 32 output channels"
        else
            fail "KRVWin.dll under Wine: version or output channels ($channels) wrong"
        fi
    fi
    echo "$info" >"$results/info-vst2-windows.txt"
}

# The phrase both builds render: notes on two channels, overlapping, with a release tail. It
# starts after a quarter second of silence, in which the parameter ramps that the load started
# reach their targets whatever number of blocks the host processed while it waited.
notes="60@0.25+0.4v100,64@0.35+0.4v80c2,67@0.45+0.5v127,57@0.55+0.3v60"

check_render() {
    for set in $instrument_sets; do
        for format in vst3 vst2; do
            local out="$results/render-$set-$format-windows.wav" text
            if text="$(run_host render "$(plugin_file windows $set $format)" "$(winepath_of "$out")" --seconds 1.5 \
                          --notes "$notes")" \
                && grep -q ": 32 channels, 72000 frames," <<<"$text" \
                && python3 "$repo/tests/windows/compare_wav.py" --expect-sound "$out" "$out" >/dev/null; then
                pass "$format with $set under Wine renders sound on 32 finite channels"
            else
                fail "$format with $set under Wine: render failed or silent: $text"
            fi
        done
    done
}

check_state_round_trip() {
    for set in $instrument_sets; do
        for format in vst3 vst2; do
            local text status=0
            text="$(run_host roundtrip "$(plugin_file windows $set $format)")" || status=$?
            if grep -q "unknown command" <<<"$text"; then
                skip "state round trip: this host has no roundtrip command yet"
                return
            fi
            if [ "$status" -eq 0 ]; then
                pass "$format with $set under Wine: state round trip ($(tail -1 <<<"$text"))"
            else
                fail "$format with $set under Wine: state round trip: $text"
            fi
        done
    done
}

# The Linux build renders the same phrase through the same instruments.
check_same_audio_as_linux() {
    if [ "$have_linux" -ne 1 ]; then
        skip "no Linux build in $linux_build to compare with"
        return
    fi
    for set in $instrument_sets; do
        for format in vst3 vst2; do
            local linux_wav="$results/render-$set-$format-linux.wav" text
            if ! text="$(run_linux_host "$set" render "$(plugin_file linux $set $format)" "$linux_wav" --seconds 1.5 \
                             --notes "$notes")"; then
                fail "$format with $set: Linux render failed: $text"
                continue
            fi
            if text="$(python3 "$repo/tests/windows/compare_wav.py" --expect-sound "$linux_wav" \
                           "$results/render-$set-$format-windows.wav")"; then
                pass "$format with $set: the Windows render equals the Linux render ($text)"
            else
                fail "$format with $set: the Windows render differs from the Linux render: $text"
            fi
        done
    done

    # What the host reads from the plug-ins is the same on both systems.
    for format in vst3 vst2; do
        run_linux_host saw info "$(plugin_file linux saw $format)" | without_values >"$results/info-$format-linux.txt" || true
        without_values <"$results/info-$format-windows.txt" >"$results/info-$format-windows-novalues.txt"
        if diff "$results/info-$format-linux.txt" "$results/info-$format-windows-novalues.txt" >"$results/info-$format.diff"; then
            pass "$format: Windows and Linux publish the same identity, buses, programs and parameters"
        else
            fail "$format: Windows and Linux publish different descriptions: $(head -c 600 "$results/info-$format.diff")"
        fi
    done
}

winepath_of() { # Wine maps the Unix root to drive Z:
    echo "Z:${1//\//\\}"
}

wine_tests() {
    results="$build/windows-test-results"
    rm -rf "$results"
    mkdir -p "$results"

    # One persistent server for all runs, started with its services detached from our output
    # (they would otherwise hold the pipes of the first program run open).
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -p
    trap '"$wineserver" -k 2>/dev/null || true' EXIT
    "$wine" wineboot --init >/dev/null 2>&1 </dev/null || true

    echo "== Windows platform tests under Wine"
    if ctest --test-dir "$build" -L windows --output-on-failure --timeout 300; then
        pass "platform tests under Wine"
    else
        fail "platform tests under Wine"
    fi

    echo "== Windows plug-ins through the Windows host under Wine"
    prepare_plugins
    check_identity
    check_render
    check_state_round_trip
    check_same_audio_as_linux

    echo "windows: $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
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
    echo "windows: $passed passed, $failed failed"
    exit 1
fi

# The framework's message loop wants a display; Wine gets a virtual one.
TESSALY_WINDOWS_TEST_PHASE=wine TESSALY_WINDOWS_PASSED="$passed" xvfb-run -a "$0" "$linux_build"
