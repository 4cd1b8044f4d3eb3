// The panel with whole skins: the built-in layout, the demo instruments' skin and a damaged copy
// of it, rendered to pictures; and the demo skin and the built-in layout cut short and mutated,
// which must load without a crash, a sanitizer report or a hang.

#include "editor/CKnob.h"
#include "engine/DefaultPlayerLayout.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/PanelTestSupport.h"
#include "tests/support/InstrumentFileWriter.h"
#include "tests/support/TempFolder.h"
#include "tools/make_demo/DemoSkin.h"

#include <gtest/gtest.h>

using namespace layoutfx;

namespace
{
constexpr uint32_t kDemoColour = 0xff2b4c6f;

const DemoSkin& demoSkin()
{
    static const DemoSkin skin = makeDemoSkin (kDemoColour, "Demo Keys");
    return skin;
}

std::string defaultLayout() { return std::string (kDefaultPlayerLayout, kDefaultPlayerLayoutBytes); }

// The demo layout with each picture replaced by a small one of the same number, so that every
// prefix of it can be loaded in reasonable time.
std::string demoLayoutWithSmallPictures()
{
    std::string small = "<Images>";
    for (int number = 1; number <= 5; ++number)
        small += imageElement (std::to_string (number), blockText (pngBytes (4 + number, 4, juce::Colours::teal)));
    small += "</Images>";
    const std::string& layout = demoSkin().layout;
    const size_t start = layout.find ("<Images>"), end = layout.find ("</Images>") + 9;
    return layout.substr (0, start) + small + layout.substr (end);
}

class SkinTest : public PanelFixture
{
protected:
    void load (const std::string& layout, const std::vector<uint8_t>& background = {})
    {
        setBackground (background);
        PanelFixture::load (layout);
    }
};
} // namespace

TEST_F (SkinTest, DemoSkinIsTheSameOnEveryRunAndLoadsWhole)
{
    const DemoSkin again = makeDemoSkin (kDemoColour, "Demo Keys");
    EXPECT_EQ (again.background, demoSkin().background);
    EXPECT_EQ (again.layout, demoSkin().layout);

    engine.settings.instrumentColour = kDemoColour;
    load (demoSkin().layout, demoSkin().background);
    EXPECT_TRUE (dialogs.messages.empty());
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, kDemoPanelWidth, kDemoPanelHeight));
    EXPECT_EQ (panel->backgroundImage.getBounds(), panel->getLocalBounds());

    EXPECT_EQ (panel->layoutImages.size(), 5);
    ASSERT_EQ (WidgetCounts::of (*panel), (WidgetCounts { .labels = 24, .keyboards = 1, .knobs = 9, .comboBoxes = 5,
                                                          .buttons = 5, .faders = 1, .meters = 3 }));
    for (auto* knob : panel->knobs)
    {
        auto* filmstrip = dynamic_cast<CKnob*> (knob);
        ASSERT_NE (filmstrip, nullptr);
        EXPECT_EQ (filmstrip->getFrameCount(), kDemoKnobFrames);
        EXPECT_EQ (filmstrip->getWidth(), kDemoKnobSize);
    }
    for (auto* button : panel->buttons)
        EXPECT_EQ (dynamic_cast<juce::ImageButton*> (button)->getNormalImage().getWidth(), kDemoSwitchWidth);
    EXPECT_EQ (panel->labels[0]->getText(), "Demo Keys");
}

TEST_F (SkinTest, DemoSkinGivesEachSideOfTheDelayItsOwnNoteValueBox)
{
    load (demoSkin().layout, demoSkin().background);
    // Control 200 is the left side's note value, 201 the right side's; each box has its caption.
    const struct
    {
        int control;
        const char* caption;
    } sides[] = { { 200, "SYNC L" }, { 201, "SYNC R" } };
    for (const auto& side : sides)
    {
        const juce::ComboBox* box = nullptr;
        for (auto* combo : panel->comboBoxes)
            if (combo->getProperties()["2"] == juce::var (side.control))
            {
                EXPECT_EQ (box, nullptr) << "one box for control " << side.control;
                box = combo;
            }
        ASSERT_NE (box, nullptr) << side.control;
        EXPECT_EQ (box->getNumItems(), 14) << side.control;

        const juce::Label* caption = nullptr;
        for (auto* label : panel->labels)
            if (label->getText() == side.caption)
                caption = label;
        ASSERT_NE (caption, nullptr) << side.caption;
        EXPECT_EQ (caption->getBounds().getCentreY(), box->getBounds().getCentreY()) << side.caption << " beside its box";
    }
}

TEST_F (SkinTest, DemoSkinArrivesThroughAnInstrumentFile)
{
    TempFolder folder;
    InstrumentSpec spec;
    spec.image = demoSkin().background;
    spec.layout = demoSkin().layout + "<!-- caf\xe9 -->";  // bytes above 127 pass through unchanged
    spec.settings.instrumentColour = kDemoColour;
    ASSERT_TRUE (engine.loadInstrumentFile (writeInstrumentFile (folder.pathOf ("skinned.tvq"), spec)));

    panel->loadLayout();
    EXPECT_TRUE (dialogs.messages.empty());
    EXPECT_EQ (panel->backgroundImage.getBounds(), juce::Rectangle<int> (0, 0, kDemoPanelWidth, kDemoPanelHeight));
    EXPECT_EQ (panel->allWidgets.size(), 48);
    EXPECT_EQ (panel->layoutImages.size(), 5);
}

TEST_F (SkinTest, PicturesOfTheBuiltInLayoutTheDemoSkinAndADamagedLayout)
{
    engine.settings.instrumentColour = 0xff404040;
    load (defaultLayout());
    ASSERT_TRUE (edtest::savePicture (*panel, "panel-built-in-layout"));

    engine.settings.instrumentColour = kDemoColour;
    load (demoSkin().layout, demoSkin().background);
    panel->buttons[0]->setToggleState (true, juce::dontSendNotification);  // one switch lit
    panel->buttons[3]->setToggleState (true, juce::dontSendNotification);
    panel->knobs[0]->setValue (0.8, juce::dontSendNotification);
    panel->knobs[1]->setValue (0.5, juce::dontSendNotification);
    panel->comboBoxes[0]->setSelectedItemIndex (0, juce::dontSendNotification);
    ASSERT_TRUE (edtest::savePicture (*panel, "panel-demo-skin"));

    // Damage: the knob strip's text cut in its middle, the fader's number changed, one widget
    // element broken off. The knobs then paint plainly, the fader shows the built-in thumb.
    std::string damaged = demoSkin().layout;
    const size_t knobStrip = damaged.find ("<1>");
    damaged.erase (knobStrip + 5000, 20000);
    damaged.replace (damaged.find (" 1=\"2\"", damaged.find ("<fader")), 6, " 1=\"9\"");
    damaged.replace (damaged.find ("<Combo"), 6, "<Combx");
    load (damaged, demoSkin().background);
    EXPECT_TRUE (dialogs.messages.empty());
    EXPECT_EQ (panel->layoutImages.size(), 3);
    EXPECT_EQ (panel->faders[0]->getThumbImage().getWidth(), 31);
    ASSERT_TRUE (edtest::savePicture (*panel, "panel-damaged-layout"));
}

TEST_F (SkinTest, LayoutsCutShortOrMutatedLoadSafely)
{
    const std::string layouts[] = { defaultLayout(), demoLayoutWithSmallPictures() };
    for (const std::string& layout : layouts)
    {
        for (size_t length = 0; length <= layout.size(); ++length)
            load (layout.substr (0, length));

        juce::Random random (0x5eed);
        for (int round = 0; round < 2500; ++round)
        {
            std::string mutated = layout;
            for (int edits = 1 + random.nextInt (6); edits > 0; --edits)
            {
                const size_t at = (size_t) random.nextInt ((int) mutated.size());
                switch (random.nextInt (4))
                {
                    case 0: mutated[at] = (char) random.nextInt (256); break;
                    case 1: mutated.erase (at, (size_t) random.nextInt (16)); break;
                    case 2: mutated.insert (at, std::string (1 + random.nextInt (3), "<>\"=/-9x"[random.nextInt (8)])); break;
                    default: mutated.insert (at, mutated.substr ((size_t) random.nextInt ((int) mutated.size()), 24)); break;
                }
                if (mutated.empty())
                    mutated.push_back ('<');
            }
            load (mutated);
            EXPECT_LE (panel->getWidth(), kMaxPanelSide);
            EXPECT_LE (panel->allWidgets.size(), kMaxLayoutWidgets);
        }
    }

    // The whole demo skin cut at a few hundred places, its pictures included.
    const std::string& whole = demoSkin().layout;
    for (size_t length = 0; length < whole.size(); length += whole.size() / 300 + 1)
        load (whole.substr (0, length), demoSkin().background);
}
