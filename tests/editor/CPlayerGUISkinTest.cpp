// The panel with whole skins: the built-in layout, the demo instruments' skin and a damaged copy
// of it, rendered to pictures; the demo skin's arrangement (each control in its section, every
// caption readable, nothing overlapping); and the demo skin and the built-in layout cut short and
// mutated, which must load without a crash, a sanitizer report or a hang.

#include "editor/CKnob.h"
#include "editor/EditorControls.h"
#include "engine/DefaultPlayerLayout.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/PanelTestSupport.h"
#include "tests/support/InstrumentFileWriter.h"
#include "tests/support/TempFolder.h"
#include "tools/make_demo/DemoSkin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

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

// Each widget of a panel with a name for messages: a caption by its text, any other widget by
// its kind and control.
std::vector<std::pair<std::string, juce::Component*>> namedWidgets (const CPlayerGUI& panel)
{
    std::vector<std::pair<std::string, juce::Component*>> named;
    const auto add = [&named] (const auto& widgets, const std::string& kind)
    {
        for (auto* widget : widgets)
        {
            const auto code = EditorControls::controlCode (*widget);
            named.push_back ({ kind + " " + (code ? std::to_string (*code) : "-"), widget });
        }
    };
    add (panel.knobs, "knob");
    add (panel.comboBoxes, "combo");
    add (panel.buttons, "button");
    add (panel.faders, "fader");
    add (panel.meters, "meter");
    add (panel.keyboards, "keyboard");
    for (auto* label : panel.labels)
        named.push_back ({ label->getText().toStdString(), label });
    return named;
}

// Where the look and feel writes a label's text: its justification applied inside the border.
juce::Rectangle<float> labelTextArea (const juce::Label& label)
{
    return label.getBorderSize().subtractedFrom (label.getBounds()).toFloat();
}

// What a widget covers on the panel: a caption only its text, anything else its bounds.
juce::Rectangle<float> coveredArea (const juce::Component& widget)
{
    if (auto* label = dynamic_cast<const juce::Label*> (&widget))
    {
        const juce::Font font = label->getFont();
        const juce::Rectangle<float> text (font.getStringWidthFloat (label->getText()), font.getHeight());
        return label->getJustificationType().appliedToRectangle (text, labelTextArea (*label));
    }
    return widget.getBounds().toFloat();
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
    ASSERT_EQ (WidgetCounts::of (*panel), (WidgetCounts { .labels = 25, .keyboards = 1, .knobs = 9, .comboBoxes = 5,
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
    // Control 200 is the left side's note value, 201 the right side's; each box has its caption,
    // which names the delay.
    const struct
    {
        int control;
        const char* caption;
    } sides[] = { { 200, "DELAY L" }, { 201, "DELAY R" } };
    for (const auto& side : sides)
    {
        const juce::ComboBox* box = nullptr;
        for (auto* combo : panel->comboBoxes)
            if (EditorControls::controlCode (*combo) == side.control)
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
        EXPECT_LE (caption->getRight(), box->getX()) << side.caption << " left of its box";
    }
}

TEST_F (SkinTest, DemoSkinKeepsEachControlInItsSection)
{
    load (demoSkin().layout, demoSkin().background);
    // A section's caption spans its box, so what reaches into the band under the caption, down
    // to the keyboard, is in that section. Nothing else may stand there: a box under ENVELOPE is
    // taken for an envelope control.
    const struct
    {
        const char* section;
        std::vector<std::string> widgets;
    } sections[] = {
        { "AMP", { "AMP", "knob 2", "VOLUME", "knob 3", "PAN", "combo 3", "combo 2", "OUTPUT", "combo 102" } },
        { "ENVELOPE", { "ENVELOPE", "knob 101", "ATTACK", "knob 102", "DECAY", "knob 103", "SUSTAIN", "knob 104", "RELEASE" } },
        { "EFFECTS", { "EFFECTS", "MIX", "knob 410", "CHORUS", "knob 407", "DELAY", "knob 414", "REVERB", "ON / OFF",
                       "button 202", "button 201", "button 203", "DELAY L", "combo 200", "DELAY R", "combo 201" } },
        { "GROUPS", { "GROUPS", "fader 100", "meter 1", "button 102", "button 102", "KEYS", "PAD" } },
    };
    const auto widgets = namedWidgets (*panel);
    ASSERT_EQ (panel->keyboards.size(), 1);
    const int keyboardTop = panel->keyboards[0]->getY();
    for (const auto& section : sections)
    {
        const juce::Label* caption = nullptr;
        for (auto* label : panel->labels)
            if (label->getText() == section.section)
                caption = label;
        ASSERT_NE (caption, nullptr) << section.section;
        const juce::Rectangle<int> band (caption->getX(), caption->getY(), caption->getWidth(), keyboardTop - caption->getY());

        std::vector<std::string> found, expected = section.widgets;
        for (const auto& [name, widget] : widgets)
            if (widget->getBounds().intersects (band))
                found.push_back (name);
        std::sort (found.begin(), found.end());
        std::sort (expected.begin(), expected.end());
        EXPECT_EQ (found, expected) << section.section;
    }
}

TEST_F (SkinTest, DemoSkinCaptionsFitAndNothingOverlaps)
{
    engine.settings.instrumentColour = kDemoColour;
    load (demoSkin().layout, demoSkin().background);
    ASSERT_TRUE (dialogs.messages.empty());
    // A caption wider than its label is squeezed or cut by the look and feel.
    for (auto* label : panel->labels)
        EXPECT_LE (label->getFont().getStringWidthFloat (label->getText()), labelTextArea (*label).getWidth())
            << label->getText() << " fits its label";

    const auto widgets = namedWidgets (*panel);
    ASSERT_EQ (widgets.size(), (size_t) panel->allWidgets.size());
    for (size_t i = 0; i < widgets.size(); ++i)
    {
        EXPECT_TRUE (panel->getLocalBounds().toFloat().contains (coveredArea (*widgets[i].second))) << widgets[i].first;
        for (size_t j = i + 1; j < widgets.size(); ++j)
            EXPECT_FALSE (coveredArea (*widgets[i].second).intersects (coveredArea (*widgets[j].second)))
                << widgets[i].first << " and " << widgets[j].first;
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
    EXPECT_EQ (panel->allWidgets.size(), 49);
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
    for (auto* combo : panel->comboBoxes)  // the longest note value, in the left delay box
        if (EditorControls::controlCode (*combo) == 200)
            combo->setText ("1/16 Triplet (1/24)", juce::dontSendNotification);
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
