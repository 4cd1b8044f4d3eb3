#!/usr/bin/env bash
# One check of the Windows plug-in files through the Windows build of the headless host under
# Wine; ctest runs each as a test of its own (tests/CMakeLists.txt, label windows-host).
#
#   wine_host_check.sh instruments SET     copies both builds' plug-in files beside SET's
#                                          comparison instrument, written under Wine
#   wine_host_check.sh identity FORMAT     identity and the sixteen stereo buses
#   wine_host_check.sh render SET FORMAT   a phrase renders sound on 32 finite channels
#   wine_host_check.sh roundtrip SET FORMAT  the state round trip, where the host offers it
#   wine_host_check.sh same-audio SET FORMAT  the Linux build renders the same phrase alike
#   wine_host_check.sh same-description FORMAT  both builds publish the same description
#   wine_host_check.sh demo                copies both builds' plug-in files beside the demo
#                                          instruments, written under Wine
#   wine_host_check.sh editor FORMAT       the editor on the demo instrument, pictured in a window
#   wine_host_check.sh same-editor FORMAT  the Linux build pictures the same panel alike
#
# The set-up comes from the environment that ctest gives every such test: WINEPREFIX and Wine's
# quiet options, TESSALY_WINE (the Wine loader), TESSALY_WINDOWS_BUILD (the cross-build),
# TESSALY_WINDOWS_RESULTS (where renders and descriptions go), TESSALY_LINUX_BUILD (a Linux build
# for the comparisons; may be empty), TESSALY_COMPARE_WAV (compare_wav.py), TESSALY_COMPARE_PNG
# (compare_png.py). The editor checks want a display (scripts/with-xvfb.sh). Exit code 77 means
# skipped (no Linux build, or a host without the round trip).
set -euo pipefail

wine="$TESSALY_WINE"
build="$TESSALY_WINDOWS_BUILD"
results="$TESSALY_WINDOWS_RESULTS"
linux_build="${TESSALY_LINUX_BUILD:-}"
compare_wav="$TESSALY_COMPARE_WAV"
compare_png="$TESSALY_COMPARE_PNG"
host_exe="$build/host/tessaly_host.exe"
skipped=77

vst3_dir="$build/plugin/KRVWin_artefacts/Release/VST3/KRVWin.vst3"
vst2_dll="$build/plugin/KRVWin_artefacts/Release/VST/KRVWin.dll"
linux_host="$linux_build/host/tessaly_host"
linux_vst3="$linux_build/plugin/KRVWin_artefacts/Release/VST3/KRVWin.vst3"
linux_vst2="$linux_build/plugin/KRVWin_artefacts/Release/VST/KRVWin.so"

fail() { echo "FAIL: $*"; exit 1; }

have_linux() {
    [ -n "$linux_build" ] && [ -x "$linux_host" ] && [ -d "$linux_vst3" ] && [ -f "$linux_vst2" ]
}

winepath_of() { # Wine maps the Unix root to drive Z:
    echo "Z:${1//\//\\}"
}

plugin_file() { # system set format
    case "$1-$3" in
        windows-vst3) echo "$results/windows-$2/KRVWin.vst3/Contents/x86_64-win/KRVWin.vst3" ;;
        windows-vst2) echo "$results/windows-$2/KRVWin.dll" ;;
        linux-vst3) echo "$results/linux-$2/KRVWin.vst3" ;;
        linux-vst2) echo "$results/linux-$2/KRVWin.so" ;;
    esac
}

# Each system keeps its settings file in the results (Linux) or the private prefix (Windows),
# removed before every run: a stored instrument folder would win over the folder beside the
# plug-in, and both systems must start every run alike, since how long the plug-in takes to
# start changes how many silent blocks the host processes before the first note, and with that
# the phase of the chorus and the state of the parameter ramps.
forget_windows_settings() {
    local appdata
    for appdata in "$WINEPREFIX"/drive_c/users/*/AppData/Roaming; do
        rm -rf "$appdata/Quarrow Sampler Player"
    done
}

run_host() { # arguments for tessaly_host.exe; output without Windows line ends
    local out status=0
    forget_windows_settings
    out="$("$wine" "$host_exe" "$@" 2>&1 </dev/null | tr -d '\r'; exit "${PIPESTATUS[0]}")" || status=$?
    if [ "$status" -ne 0 ] && [ -z "$out" ]; then
        # Seen once in some hundred runs: the program ended before its first line with no word
        # from Wine. Said aloud and tried once more, so that a real fault still fails.
        echo "WARN: tessaly_host.exe $1 ended with exit code $status before any output; running it again" >&2
        status=0
        forget_windows_settings
        out="$(WINEDEBUG=err+seh "$wine" "$host_exe" "$@" 2>&1 </dev/null | tr -d '\r'; exit "${PIPESTATUS[0]}")" || status=$?
    fi
    echo "$out"
    return "$status"
}

run_linux_host() { # set, then the host's arguments
    local set="$1"
    shift
    rm -rf "$results/linux-$set/config"
    XDG_CONFIG_HOME="$results/linux-$set/config" "$linux_host" "$@" 2>&1 </dev/null |
        grep -v "^Attempting to load VST\|^Creating VST instance\|^Initialising VST"
    return "${PIPESTATUS[0]}"
}

# Parameter values depend on whether the first instrument finished loading when the host asked.
without_values() {
    sed 's/^\(  param .*\) default .*$/\1/'
}

expect_lines() { # label, text, expected lines (each must appear as a whole line)
    local label="$1" text="$2" missing=()
    shift 2
    for line in "$@"; do
        grep -qxF -- "$line" <<<"$text" || missing+=("$line")
    done
    [ "${#missing[@]}" -eq 0 ] || fail "$label: missing $(printf '[%s] ' "${missing[@]}")"
    echo "PASS: $label"
}

# Copies of both builds' plug-in files in a folder per set, with the instruments that a Windows
# program writes there under Wine (so that their file names went through Windows' wide paths)
# beside them, which the plug-ins find as their default instrument folder and load at once.
instruments_beside_plugins() { # set, then the Windows program writing the instruments and its arguments
    local set="$1"
    shift
    local win_dir="$results/windows-$set" linux_dir="$results/linux-$set"
    rm -rf "$win_dir" "$linux_dir"
    mkdir -p "$win_dir" "$linux_dir"
    cp -r "$vst3_dir" "$win_dir/KRVWin.vst3"
    cp "$vst2_dll" "$win_dir/KRVWin.dll"
    "$wine" "$@" </dev/null || fail "instruments $set not written"
    [ -n "$(ls "$win_dir/KRVWin.instruments"/*.tvq 2>/dev/null)" ] || fail "instruments $set not written"
    echo "PASS: instruments $set written under Wine: $(cd "$win_dir/KRVWin.instruments" && ls | paste -sd, -)"
    if have_linux; then
        cp -r "$linux_vst3" "$linux_dir/KRVWin.vst3"
        cp "$linux_vst2" "$linux_dir/KRVWin.so"
        cp -r "$win_dir/KRVWin.instruments" "$linux_dir/KRVWin.instruments"
    fi
}

# Each comparison instrument set, written by the Windows build of windows_comparison_instruments.
instruments() { # set
    local set="$1"
    instruments_beside_plugins "$set" "$build/tests/windows_comparison_instruments.exe" \
        "$(winepath_of "$results/windows-$set/KRVWin.instruments")" "$set"
}

identity() { # format
    local format="$1" info
    info="$(run_host info "$(plugin_file windows saw "$format")")" || fail "the Windows host cannot load the $format file: $info"
    echo "$info" >"$results/info-$format-windows.txt"
    if [ "$format" = vst3 ]; then
        local buses=()
        for i in $(seq 0 15); do buses+=("  bus $i: \"Output $((i + 1))\" channels 2 enabled"); done
        expect_lines "KRVWin.vst3 under Wine: identity and sixteen stereo buses" "$info" \
            "name: Tessaly" "vendor: Gorvane" "version: 2.9.2" "format: VST3" "category: Instrument" \
            "instrument: yes" "accepts midi: yes" "produces midi: no" "editor: yes" "input buses: 0" \
            "output buses: 16" "${buses[@]}"
    else
        # The VST2 interface reports pins; the host pairs them into stereo buses by their flags
        # and names each after its left pin.
        local buses=()
        for i in $(seq 0 15); do buses+=("  bus $i: \"Output $((i + 1)) L\" channels 2 enabled"); done
        expect_lines "KRVWin.dll under Wine: identity and sixteen stereo pairs" "$info" \
            "vendor: Gorvane" "format: VST" "instrument: yes" "uid: 56623478" "accepts midi: yes" \
            "produces midi: no" "editor: yes" "input buses: 0" "output buses: 16" "${buses[@]}"
        grep -q "^version: 2\.9\.2" <<<"$info" || fail "KRVWin.dll under Wine: version wrong"
        echo "PASS: KRVWin.dll under Wine: version 2.9.2"
    fi
}

# The phrase both builds render: notes on two channels, overlapping, with a release tail. It
# starts after a quarter second of silence, in which the parameter ramps that the load started
# reach their targets whatever number of blocks the host processed while it waited.
notes="60@0.25+0.4v100,64@0.35+0.4v80c2,67@0.45+0.5v127,57@0.55+0.3v60"

render() { # set format
    local set="$1" format="$2" out="$results/render-$1-$2-windows.wav" text
    rm -f "$out"
    text="$(run_host render "$(plugin_file windows "$set" "$format")" "$(winepath_of "$out")" --seconds 1.5 \
                --notes "$notes")" || fail "$format with $set under Wine: render failed: $text"
    grep -q ": 32 channels, 72000 frames," <<<"$text" || fail "$format with $set under Wine: unexpected render: $text"
    python3 "$compare_wav" --expect-sound "$out" "$out" >/dev/null ||
        fail "$format with $set under Wine: silent or not finite: $text"
    echo "PASS: $format with $set under Wine renders sound on 32 finite channels"
}

roundtrip() { # set format
    local set="$1" format="$2" text status=0
    text="$(run_host roundtrip "$(plugin_file windows "$set" "$format")")" || status=$?
    if grep -q "unknown command" <<<"$text"; then
        echo "SKIP: state round trip: this host has no roundtrip command yet"
        exit "$skipped"
    fi
    [ "$status" -eq 0 ] || fail "$format with $set under Wine: state round trip: $text"
    echo "PASS: $format with $set under Wine: state round trip ($(tail -1 <<<"$text"))"
}

require_linux() {
    if ! have_linux; then
        echo "SKIP: no Linux build in '${linux_build}' to compare with (configure with -DTESSALY_WINDOWS_LINUX_BUILD_DIR)"
        exit "$skipped"
    fi
}

# The Linux build renders the same phrase through the same instruments.
same_audio() { # set format
    local set="$1" format="$2" text
    require_linux
    local linux_wav="$results/render-$set-$format-linux.wav"
    text="$(run_linux_host "$set" render "$(plugin_file linux "$set" "$format")" "$linux_wav" --seconds 1.5 \
                --notes "$notes")" || fail "$format with $set: Linux render failed: $text"
    text="$(python3 "$compare_wav" --expect-sound "$linux_wav" "$results/render-$set-$format-windows.wav")" ||
        fail "$format with $set: the Windows render differs from the Linux render: $text"
    echo "PASS: $format with $set: the Windows render equals the Linux render ($text)"
}

# What the host reads from the plug-ins is the same on both systems.
same_description() { # format
    local format="$1"
    require_linux
    run_linux_host saw info "$(plugin_file linux saw "$format")" | without_values >"$results/info-$format-linux.txt" || true
    without_values <"$results/info-$format-windows.txt" >"$results/info-$format-windows-novalues.txt"
    diff "$results/info-$format-linux.txt" "$results/info-$format-windows-novalues.txt" >"$results/info-$format.diff" ||
        fail "$format: Windows and Linux publish different descriptions: $(head -c 600 "$results/info-$format.diff")"
    echo "PASS: $format: Windows and Linux publish the same identity, buses, programs and parameters"
}

# The demo instruments (written by the Windows build of tessaly_make_demo) get a folder with
# copies of both builds' plug-in files beside them, which load the first of them at once: the
# skinned panel both editors show.
demo() {
    instruments_beside_plugins demo "$build/tools/tessaly_make_demo.exe" "$(winepath_of "$results/windows-demo/KRVWin.instruments")"
}

# How long the editor runs before its picture is taken: long enough for the level meters, full
# when the editor opens, to fall to rest in both builds' pictures.
editor_settle_ms=2000

editor() { # format
    local format="$1" out="$results/editor-$1-windows.png" text
    rm -f "$out"
    text="$(run_host snapshot "$(plugin_file windows demo "$format")" "$(winepath_of "$out")" \
                --settle-ms "$editor_settle_ms")" || fail "$format under Wine: the editor's snapshot failed: $text"
    # Compared with itself, the picture passes only if it shows a panel, not an empty window.
    text="$(python3 "$compare_png" "$out" "$out")" || fail "$format under Wine: the editor shows no panel: $text"
    echo "PASS: $format under Wine: the editor opens on the demo instrument and draws its panel ($out: $text)"
}

# The Linux build pictures the same panel, which the Windows picture must match.
same_editor() { # format
    local format="$1" text
    require_linux
    local linux_png="$results/editor-$format-linux.png" windows_png="$results/editor-$format-windows.png"
    rm -f "$linux_png"
    text="$(run_linux_host demo snapshot "$(plugin_file linux demo "$format")" "$linux_png" \
                --settle-ms "$editor_settle_ms")" || fail "$format: the Linux editor's snapshot failed: $text"
    text="$(python3 "$compare_png" "$linux_png" "$windows_png")" ||
        fail "$format: the Windows editor differs from the Linux editor: $text ($linux_png, $windows_png)"
    echo "PASS: $format: the Windows editor shows the Linux editor's panel ($text; $linux_png, $windows_png)"
}

mkdir -p "$results"
command="$1"
shift
case "$command" in
    instruments) instruments "$@" ;;
    identity) identity "$@" ;;
    render) render "$@" ;;
    roundtrip) roundtrip "$@" ;;
    same-audio) same_audio "$@" ;;
    same-description) same_description "$@" ;;
    demo) demo "$@" ;;
    editor) editor "$@" ;;
    same-editor) same_editor "$@" ;;
    *) echo "unknown check: $command" >&2; exit 2 ;;
esac
