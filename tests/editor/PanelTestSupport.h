#pragma once

// A player panel on an engine that nothing loads into, with dialogs that record its message
// boxes; the tests write the engine's layout text and background bytes as a load would.

#include "editor/CPlayerGUI.h"
#include "engine/MInstrument.h"
#include "tests/support/LayoutFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

class PanelFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        panel = std::make_unique<CPlayerGUI> (&engine, nullptr, [this] { return &dialogs; });
    }

    void load (const std::string& layout)
    {
        engine.layoutXml = layout;
        panel->loadLayout();
    }

    // The instrument's background image bytes; empty means none.
    template <typename Bytes>
    void setBackground (const Bytes& bytes)
    {
        engine.imageSize = (int32_t) bytes.size();
        engine.imageData.reset();
        if (! bytes.empty())
        {
            engine.imageData.reset (new uint8_t[bytes.size()]);
            std::memcpy (engine.imageData.get(), bytes.data(), bytes.size());
        }
    }

    MInstrument engine;
    layoutfx::RecordingDialogs dialogs;
    std::unique_ptr<CPlayerGUI> panel;
};

// How many widgets of each kind a panel holds.
struct WidgetCounts
{
    int labels = 0, keyboards = 0, knobs = 0, comboBoxes = 0, buttons = 0, faders = 0, meters = 0;

    static WidgetCounts of (const CPlayerGUI& p)
    {
        return { p.labels.size(), p.keyboards.size(), p.knobs.size(), p.comboBoxes.size(),
                 p.buttons.size(), p.faders.size(), p.meters.size() };
    }
    bool operator== (const WidgetCounts&) const = default;
};

inline void PrintTo (const WidgetCounts& c, std::ostream* os)
{
    *os << "labels " << c.labels << ", keyboards " << c.keyboards << ", knobs " << c.knobs << ", combo boxes "
        << c.comboBoxes << ", buttons " << c.buttons << ", faders " << c.faders << ", meters " << c.meters;
}
