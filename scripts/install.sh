#!/usr/bin/env bash
# The main job: build both plug-ins, install them for the current user with the demo instruments,
# render a demo phrase through the installed VST3 into demo.wav and take a picture of its editor
# on the demo instrument into editor.png.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build-setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}"
cmake --build build -j "$jobs" --target KRVWin_VST3 KRVWin_VST tessaly_host tessaly_make_demo

vst3_dir="$HOME/.vst3"
vst2_dir="$HOME/.vst"
mkdir -p "$vst3_dir" "$vst2_dir"
rm -rf "$vst3_dir/KRVWin.vst3"
cp -r build/plugin/KRVWin_artefacts/Release/VST3/KRVWin.vst3 "$vst3_dir/"
cp build/plugin/KRVWin_artefacts/Release/VST/KRVWin.so "$vst2_dir/"

# Both plug-ins look for instruments in the folder named after them beside the plug-in file; the
# VST2 folder points at the VST3 one so both list the same instruments.
instruments="$vst3_dir/KRVWin.instruments"
mkdir -p "$instruments"
build/tools/tessaly_make_demo "$instruments"
rm -rf "$vst2_dir/KRVWin.instruments"
ln -s "$instruments" "$vst2_dir/KRVWin.instruments"
echo "installed $vst3_dir/KRVWin.vst3, $vst2_dir/KRVWin.so and the demo instruments in $instruments"

# A short phrase on the demo instrument: the keys play on output 1, the pad (keys 24 to 96) on
# output 2 as well; demo.wav is their stereo mix, demo-outputs.wav holds all sixteen outputs.
phrase="48@0+3.8v70,55@0+3.8v64,64@0.25+0.9v96,67@0.75+0.9v84,72@1.25+1.4v100,71@2.5+0.5v80,67@3+0.9v76,\
41@4+4v70,48@4+4v64,57@4.25+0.9v96,60@4.75+0.9v84,65@5.25+1.4v100,64@6.5+0.5v80,60@7+1.6v76"
host=build/host/tessaly_host
"$host" render "$vst3_dir/KRVWin.vst3" demo-outputs.wav --program-name "Demo Keys" --seconds 9 --notes "$phrase"
"$host" render "$vst3_dir/KRVWin.vst3" demo.wav --program-name "Demo Keys" --seconds 9 --notes "$phrase" --stereo

# The installed VST3's editor on "Demo Keys", as the X server shows it once its meters have come
# to rest; a virtual display when there is none (scripts/with-xvfb.sh).
snapshot=("$host" snapshot "$vst3_dir/KRVWin.vst3" editor.png --program-name "Demo Keys" --settle-ms 2000)
if [ -n "${DISPLAY:-}" ]; then "${snapshot[@]}"; else scripts/with-xvfb.sh "${snapshot[@]}"; fi
echo "wrote demo.wav, demo-outputs.wav and editor.png"
