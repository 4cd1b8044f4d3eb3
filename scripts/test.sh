#!/usr/bin/env bash
# Builds everything and runs every test: the Release build (engine, effects, processor, both
# plug-in files through the headless host), the engine, effects, processor, editor, VST2 file and
# fuzz targets under AddressSanitizer and UndefinedBehaviorSanitizer, the engine, effects and
# processor tests under ThreadSanitizer, and the Windows files under Wine. Installs the Debian
# packages it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build-setup.sh

echo "== Release build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}"
cmake --build build -j "$jobs"

# Each test run has an X server of its own for the tests that open windows (scripts/with-xvfb.sh:
# started race-free beside other runs on the machine, and never reset while the run lasts).
echo "== Release tests"
scripts/with-xvfb.sh ctest --test-dir build -j "$jobs" --output-on-failure --timeout 900

# The fuzz targets run once over their seeds here too (the skins that once took the host down
# among them), built with a main that replays inputs (tools/fuzz/FuzzInputDriver.cpp).
echo "== Engine, effects, processor, editor, the VST2 file, the VST3 file in a bare host and the fuzz targets under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_SANITIZE=address,undefined \
    -DTESSALY_BUILD_BENCHMARKS=OFF "${launcher[@]}"
cmake --build build-asan -j "$jobs" --target engine_tests vst2_raw_tests vst2_header_values_tests vst2_bare_display_tests \
    vst3_bare_host_tests processor_tests editor_tests fuzz_instrument_file fuzz_layout_skin tessaly_fuzz_seeds tessaly_make_demo
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    scripts/with-xvfb.sh ctest --test-dir build-asan -j "$jobs" -L "engine|vst2raw|vst3raw|processor|editor|fuzz" --output-on-failure --timeout 900

# ---- Engine, effects and processor under ThreadSanitizer ---------------------------------------
# Every engine, effects and processor test, among them the streaming thread, suspension, engine
# churn and the processor driven from all its threads at once with every effect on. A report
# fails the test (exit code 66); nothing of the project is suppressed.
echo "== Engine, effects and processor tests under ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_SANITIZE=thread \
    -DTESSALY_BUILD_BENCHMARKS=OFF "${launcher[@]}"
cmake --build build-tsan -j "$jobs" --target engine_tests processor_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build-tsan -j "$jobs" -L "engine|processor" --output-on-failure --timeout 900

# ---- Windows deliverables -------------------------------------------------------------------
# KRVWin.vst3 and KRVWin.dll cross-built with MinGW-w64 and tested under Wine (not on Windows
# itself), with the Release build above as the reference for the rendered audio.
echo "== Windows deliverables: cross-build with MinGW-w64, tests under Wine"
scripts/windows-test.sh build
