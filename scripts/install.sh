#!/usr/bin/env bash
# The main job: build both plug-ins, install them for the current user, and render a demo phrase
# through the installed VST3 into demo.wav.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs="$(nproc)"
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}"
cmake --build build -j "$jobs" --target KRVWin_VST3 KRVWin_VST tessaly_host

vst3_dir="$HOME/.vst3"
vst2_dir="$HOME/.vst"
mkdir -p "$vst3_dir" "$vst2_dir"
rm -rf "$vst3_dir/KRVWin.vst3"
cp -r build/KRVWin_artefacts/Release/VST3/KRVWin.vst3 "$vst3_dir/"
cp build/KRVWin_artefacts/Release/VST/KRVWin.so "$vst2_dir/"
echo "installed $vst3_dir/KRVWin.vst3 and $vst2_dir/KRVWin.so"

build/host/tessaly_host render "$vst3_dir/KRVWin.vst3" demo.wav --seconds 4 \
    --notes "60@0+1v100,64@0.5+1v90,67@1+1v80,72@1.5+2v110"
