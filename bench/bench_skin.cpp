// How long the player panel takes to take in a skin, as the editor opens on an instrument: the
// layout parsed, its pictures and the background decoded, the widgets made (CPlayerGUI::loadLayout).
// The skins that once took the host down (tools/fuzz/HostileSkins.h), beside the demo skin, and
// the largest work a picture may still ask for: a progressive JPEG background at the pixel bound
// with many empty scans, refused after kMaxJpegScans of them. "vs_demo_skin" is each skin's time
// over the demo skin's, both taken in every iteration.

#include "editor/CPlayerGUI.h"
#include "editor/ImageFileDecoders.h"
#include "editor/LayoutImageDecoder.h"
#include "engine/MInstrument.h"
#include "tools/fuzz/HostileSkins.h"
#include "tools/make_demo/DemoSkin.h"

#include "bench/ThreadCpuTime.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace
{
struct Skin
{
    std::string name, layout;
    std::vector<uint8_t> background;
};

Skin demoSkin()
{
    const DemoSkin demo = makeDemoSkin (0xff2b4c6f, "Demo Keys");
    return { "demo skin", demo.layout, demo.background };
}

std::vector<Skin> skins()
{
    std::vector<Skin> all { demoSkin() };
    for (const HostileSkin& skin : hostileSkins())
        all.push_back ({ skin.name, skin.layout, skin.background });
    // The pixel bound's widest picture (8192 x 4096) with as many scans as the skins above.
    for (const int scans : { 3000, 12000 })
        all.push_back ({ std::to_string (scans) + " empty JPEG scans at the pixel bound", "<Player width=\"400\" height=\"200\"/>",
                         progressiveJpegOfEmptyScans (8192, (int) (kMaxImagePixels / 8192), scans) });
    return all;
}

// An instrument holding only a skin.
void carrySkin (MInstrument& engine, const Skin& skin)
{
    engine.layoutXml = skin.layout;
    engine.imageSize = (int32_t) skin.background.size();
    if (! skin.background.empty())
    {
        engine.imageData.reset (new uint8_t[skin.background.size()]);
        std::memcpy (engine.imageData.get(), skin.background.data(), skin.background.size());
    }
}

void loadSkin (benchmark::State& state, const Skin& skin)
{
    juce::ScopedJuceInitialiser_GUI framework;
    MInstrument engine, referenceEngine;
    carrySkin (engine, skin);
    carrySkin (referenceEngine, demoSkin());
    CPlayerGUI panel (&engine, nullptr), referencePanel (&referenceEngine, nullptr);
    double seconds = 0.0, referenceSeconds = 0.0;
    for (auto _ : state)
    {
        const double start = threadCpuSeconds();
        panel.loadLayout();
        const double middle = threadCpuSeconds();
        referencePanel.loadLayout();
        const double end = threadCpuSeconds();
        seconds += middle - start;
        referenceSeconds += end - middle;
        benchmark::DoNotOptimize (panel.allWidgets.size());
    }
    state.counters["ms_per_load"] = 1e3 * seconds / (double) state.iterations();
    state.counters["vs_demo_skin"] = seconds / referenceSeconds;
    state.counters["widgets"] = (double) panel.allWidgets.size();
    state.counters["background"] = panel.backgroundImage.isValid() ? 1 : 0;
}

const int registered = []
{
    for (const Skin& skin : skins())
        benchmark::RegisterBenchmark (("LoadLayout/" + skin.name).c_str(), loadSkin, skin)->Unit (benchmark::kMillisecond);
    return 0;
}();
} // namespace
