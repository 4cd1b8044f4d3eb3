// libFuzzer target for an instrument's skin, as the player panel takes it in when an instrument
// has loaded: each input is a layout text followed, after its first zero byte (if any), by the
// instrument's background picture. The panel parses the layout, decodes its images blocks and the
// background through the picture decoders, creates every widget and applies its properties; then
// every property is read back and the panel is painted, small. Build and run with a compiler
// that has libFuzzer (Debian 12's clang 14 does not take the engine's floating-point template
// parameters; its clang-19 does: apt-get install clang-19 libclang-rt-19-dev), the cmake command
// on one line:
//
//     cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19
//           -DTESSALY_FUZZ=ON -DTESSALY_SANITIZE=address,undefined -DTESSALY_BUILD_TESTS=OFF
//           -DTESSALY_BUILD_BENCHMARKS=OFF
//     ninja -C build-fuzz fuzz_layout_skin tessaly_fuzz_seeds
//     build-fuzz/tools/fuzz/tessaly_fuzz_seeds seeds
//     build-fuzz/tools/fuzz/fuzz_layout_skin -max_len=1000000 -rss_limit_mb=4096 corpus/ seeds/skin/
//
// Without TESSALY_FUZZ (any compiler), fuzz_layout_skin runs the target once over the inputs it is
// given (tools/fuzz/FuzzInputDriver.cpp), as the tests do over the seeds and the skins that once
// took the host down.

#include "editor/CPlayerGUI.h"
#include "engine/MInstrument.h"

#include <cstdint>
#include <cstring>

namespace
{
struct FuzzPanel
{
    // The framework first: the panel's widgets need its message manager and fonts (no display).
    juce::ScopedJuceInitialiser_GUI framework;
    MInstrument engine;
    CPlayerGUI panel { &engine, nullptr };
};

// Reads every stored property as text, as the editor reads them.
size_t readProperties (const CPlayerGUI& panel)
{
    size_t characters = (size_t) panel.website.length();
    for (const auto* widget : panel.allWidgets)
        for (const auto& property : widget->getProperties())
            characters += (size_t) property.value.toString().length();
    return characters;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Never destroyed: the framework's shutdown at exit would run after parts of it are gone.
    static FuzzPanel& target = *new FuzzPanel();

    const auto* zero = static_cast<const uint8_t*> (std::memchr (data, 0, size));
    const size_t layoutSize = zero != nullptr ? (size_t) (zero - data) : size;
    const size_t pictureSize = zero != nullptr ? size - layoutSize - 1 : 0;
    target.engine.layoutXml.assign (reinterpret_cast<const char*> (data), layoutSize);
    target.engine.imageData.reset (pictureSize > 0 ? new uint8_t[pictureSize] : nullptr);
    if (pictureSize > 0)
        std::memcpy (target.engine.imageData.get(), zero + 1, pictureSize);
    target.engine.imageSize = (int32_t) pictureSize;

    target.panel.loadLayout();
    static volatile size_t sink = 0;
    sink = sink + readProperties (target.panel);

    // Painted at a scale that keeps the picture at most 128 pixels on its longer side.
    const int longer = juce::jmax (target.panel.getWidth(), target.panel.getHeight());
    if (longer > 0)
        target.panel.createComponentSnapshot (target.panel.getLocalBounds(), true, juce::jmin (1.0f, 128.0f / (float) longer));
    return 0;
}
