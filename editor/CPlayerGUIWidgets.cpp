// CPlayerGUI: the widget each layout element creates and the steps that apply its attributes.

#include "editor/BuiltInImages.h"
#include "editor/CKRVGUI.h"
#include "editor/CKnob.h"
#include "editor/CPlayerGUI.h"
#include "editor/LayoutProperties.h"
#include "editor/LayoutText.h"
#include "editor/RVUMeter.h"

#include <cmath>

namespace
{
juce::Identifier nameOf (LayoutPropertyId id) { return layoutPropertyName (id); }

// Layout attributes are named by the id's number in decimal, so an id whose value is 7 reads the
// attribute "7".
juce::String attributeName (LayoutPropertyId id) { return juce::String ((int) id); }

// A missing attribute gives defaultValue; a present one, even when empty, goes through
// readLayoutInt.
int readInt (const juce::XmlElement& element, const juce::String& name, int defaultValue)
{
    return element.hasAttribute (name) ? readLayoutInt (element.getStringAttribute (name)) : defaultValue;
}

int readInt (const juce::XmlElement& element, LayoutPropertyId id, int defaultValue)
{
    return readInt (element, attributeName (id), defaultValue);
}

juce::String readText (const juce::XmlElement& element, LayoutPropertyId id, const juce::String& defaultValue = {})
{
    return element.getStringAttribute (attributeName (id), defaultValue);
}

// The same style and 0 to 1 range as CKnob's constructor, given to plain and image knobs alike.
void setSliderBasics (juce::Slider& slider)
{
    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setRange (0.0, 1.0, 0.0);
}
} // namespace

juce::Component* CPlayerGUI::createWidget (const juce::XmlElement& element)
{
    // n is -1 when the element names no image; that value selects the plain knob and the text
    // button below.
    const int n = readInt (element, LayoutPropertyId::imageNumber, -1);
    const auto imageNumber = nameOf (LayoutPropertyId::imageNumber);

    // Layout image n, or the built-in picture of the widget's kind when the layout has none.
    const auto imageOr = [this, n] (BuiltInImage fallback)
    {
        juce::Image image = findImage (n);
        return image.isValid() ? image : getBuiltInImage (fallback);
    };

    // Tag names are matched as written, so "Label", "Combo" and "Button" are capitalised and the
    // rest are not; an unknown tag gives null, which loadLayout skips.
    if (element.hasTagName ("Label"))
    {
        auto* label = labels.add (new juce::Label());
        // The editor receives the label's mouse events.
        if (editor != nullptr)
            label->addMouseListener (editor, false);
        return label;
    }

    // Every keyboard shares the panel's keyboardState, so the editor registered in the constructor
    // hears notes from all of them.
    if (element.hasTagName ("keyboard"))
        return keyboards.add (new CPlayerKeyboard (keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard));

    if (element.hasTagName ("knob"))
    {
        juce::Slider* knob = nullptr;
        if (n == -1)
        {
            knob = knobs.add (new juce::Slider());
            setSliderBasics (*knob);
        }
        else
        {
            // An image knob gets no built-in fallback: when image n is missing, its filmstrip is
            // invalid and it paints as a grey area.
            auto* imageKnob = new CKnob();
            knobs.add (imageKnob);
            setSliderBasics (*imageKnob);
            imageKnob->setFilmstrip (findImage (n));
            // The stored number keeps image n through purgeUnusedImages.
            imageKnob->getProperties().set (imageNumber, n);
            knob = imageKnob;
        }
        if (editor != nullptr)
            knob->addListener (editor);
        return knob;
    }

    if (element.hasTagName ("Combo"))
    {
        auto* combo = comboBoxes.add (new juce::ComboBox());
        fillComboItems (*combo, element);
        if (editor != nullptr)
            combo->addListener (editor);
        return combo;
    }

    if (element.hasTagName ("Button"))
    {
        juce::Button* button = nullptr;
        if (n == -1)
            button = buttons.add (new juce::TextButton());
        else
        {
            auto* imageButton = new juce::ImageButton ("button");
            buttons.add (imageButton);
            imageButton->setButtonText ("button");
            const juce::Image picture = imageOr (BuiltInImage::button);
            // The picture's left half is the normal state and its right half the pressed one;
            // there is no hover image. A 101-pixel-wide picture gives two 50-pixel halves and
            // loses its last column.
            const int half = picture.getWidth() / 2, height = picture.getHeight();
            const juce::Colour none (0u);
            // The size the button takes from the image here is replaced by the layout's bounds in
            // applyBounds, right after.
            imageButton->setImages (true, false, true,
                                    picture.getClippedImage ({ 0, 0, half, height }), 1.0f, none,
                                    juce::Image(), 1.0f, none,
                                    picture.getClippedImage ({ half, 0, half, height }), 1.0f, none, 0.0f);
            imageButton->getProperties().set (imageNumber, n);
            button = imageButton;
        }
        if (editor != nullptr)
            button->addListener (editor);
        return button;
    }

    if (element.hasTagName ("fader"))
    {
        auto* fader = faders.add (new RFader());
        fader->setThumbImage (imageOr (BuiltInImage::fader));
        if (editor != nullptr)
            fader->setDelegate (editor);
        // Stored even when n is -1, unlike for knobs and buttons.
        fader->getProperties().set (imageNumber, n);
        return fader;
    }

    if (element.hasTagName ("meter"))
    {
        auto* meter = meters.add (new RLevelMeter (imageOr (BuiltInImage::meter)));
        meter->getProperties().set (imageNumber, n);
        return meter;
    }

    if (element.hasTagName ("vu"))
    {
        // A vu goes into meters like a level meter, so the option step treats it as one.
        auto* meter = meters.add (new RVUMeter (imageOr (BuiltInImage::vu)));
        meter->getProperties().set (imageNumber, n);
        return meter;
    }

    return nullptr;
}

void CPlayerGUI::applyBounds (juce::Component& widget, const juce::XmlElement& element, int defaultWidth, int defaultHeight)
{
    // Bounded so that no edge overflows and no widget asks for an absurd backing store.
    const auto coordinate = [&element] (const char* name)
    { return juce::jlimit (-kMaxWidgetCoordinate, kMaxWidgetCoordinate, readInt (element, name, 0)); };
    const auto extent = [&element] (const char* name, int defaultValue)
    { return juce::jlimit (0, kMaxWidgetCoordinate, readInt (element, name, defaultValue)); };
    // x="-20000" becomes -16384; a missing width falls back to defaultWidth, and a negative one
    // becomes 0.
    widget.setBounds (coordinate ("x"), coordinate ("y"), extent ("width", defaultWidth), extent ("height", defaultHeight));
}

void CPlayerGUI::applyJustification (juce::Component& widget, const juce::XmlElement& element)
{
    auto* label = dynamic_cast<juce::Label*> (&widget);
    if (label == nullptr)
        return;
    // The number is taken as raw justification flags, and a missing attribute gives 0, no flags;
    // it is stored on labels only.
    const int flags = readInt (element, LayoutPropertyId::justification, 0);
    label->setJustificationType (juce::Justification (flags));
    widget.getProperties().set (nameOf (LayoutPropertyId::justification), flags);
}

void CPlayerGUI::applyFont (juce::Component& widget, const juce::XmlElement& element)
{
    const juce::String name = readText (element, LayoutPropertyId::fontName);
    // The height is stored as read, NaN included. A label uses 12 for NaN and clamps the rest, so
    // 0 becomes 0.1; an empty name picks the default sans-serif font.
    const double height = element.getDoubleAttribute (attributeName (LayoutPropertyId::fontHeight), 12.0);

    if (auto* label = dynamic_cast<juce::Label*> (&widget))
    {
        const float usable = std::isnan (height) ? 12.0f : (float) juce::jlimit (0.1, 10000.0, height);
        const juce::String typeface = name.isEmpty() ? juce::Font::getDefaultSansSerifFontName() : name;
        label->setFont (juce::Font (typeface, "Regular", usable));
    }
    // Stored for every kind of widget, labels or not.
    widget.getProperties().set (nameOf (LayoutPropertyId::fontName), name);
    widget.getProperties().set (nameOf (LayoutPropertyId::fontHeight), height);
}

void CPlayerGUI::applyRange (juce::Component& widget, const juce::XmlElement& element)
{
    const juce::String range = readText (element, LayoutPropertyId::range);
    if (range.isEmpty())
        return;

    // Text "a,b" gives both numbers; without a comma, b is 0. "96,36" on a keyboard shows keys 36
    // to 96, and "200" clamps to 127 and 0, showing 0 to 127.
    const int comma = range.indexOfChar (',');
    const int a = readLayoutInt (comma < 0 ? range : range.substring (0, comma));
    const int b = comma < 0 ? 0 : readLayoutInt (range.substring (comma + 1));

    if (auto* keyboard = dynamic_cast<juce::MidiKeyboardComponent*> (&widget))
    {
        // The framework's keyboard asserts on a reversed range; it is shown in key order.
        const int lowKey = juce::jlimit (0, 127, a), highKey = juce::jlimit (0, 127, b);
        keyboard->setAvailableRange (juce::jmin (lowKey, highKey), juce::jmax (lowKey, highKey));
    }
    else if (auto* vu = dynamic_cast<RVUMeter*> (&widget))
    {
        // On a vu, a and b are the lowest and highest dB it shows; other widgets only keep the
        // text.
        vu->setMinimumDb ((float) a);
        vu->setMaximumDb ((float) b);
    }
    widget.getProperties().set (nameOf (LayoutPropertyId::range), range);
}

void CPlayerGUI::applyNoteNumber (juce::Component& widget, const juce::XmlElement& element)
{
    const juce::String text = readText (element, LayoutPropertyId::noteNumber);
    // Only buttons keep a note number, and text that reads as 0 becomes 60.
    if (text.isEmpty() || dynamic_cast<juce::Button*> (&widget) == nullptr)
        return;
    const int note = readLayoutInt (text);
    widget.getProperties().set (nameOf (LayoutPropertyId::noteNumber), note == 0 ? 60 : note);
}

void CPlayerGUI::applyColours (juce::Component& widget, const juce::XmlElement& element)
{
    for (const int colourId : layoutColourIds)
    {
        const juce::String name = layoutColourAttributeName (colourId);
        const juce::String text = element.getStringAttribute (name);
        if (text.isEmpty())
            continue;
        // getHexValue32 skips characters that are not hex digits. The property stores the value
        // back as lower-case hex without leading zeros, so "FF102030" is stored as "ff102030".
        const uint32_t argb = (uint32_t) text.getHexValue32();
        widget.setColour (colourId, juce::Colour (argb));
        widget.getProperties().set (juce::Identifier (name), juce::String::toHexString ((juce::int64) argb));
    }
}

void CPlayerGUI::applyText (juce::Component& widget, const juce::XmlElement& element)
{
    const juce::String text = readText (element, LayoutPropertyId::text);
    // An image button's placeholder text is replaced here, with an empty string when the element
    // has none.
    if (auto* button = dynamic_cast<juce::Button*> (&widget))
        button->setButtonText (text);
    else if (auto* label = dynamic_cast<juce::Label*> (&widget))
        label->setText (text, juce::dontSendNotification);
    widget.getProperties().set (nameOf (LayoutPropertyId::text), text);
}

void CPlayerGUI::applyOption (juce::Component& widget, const juce::XmlElement& element)
{
    // One boolean with a meaning per kind: a button toggles on click, a keyboard shows note names,
    // a meter or vu fades, and a fader lies horizontal instead of vertical.
    const bool option = element.getBoolAttribute (attributeName (LayoutPropertyId::option), false);
    if (auto* button = dynamic_cast<juce::Button*> (&widget))
    {
        button->setClickingTogglesState (option);
    }
    else if (auto* keyboard = dynamic_cast<CPlayerKeyboard*> (&widget))
    {
        keyboard->setShowNoteNames (option);
        keyboard->repaint();
    }
    else if (auto* meter = dynamic_cast<RLevelMeter*> (&widget))
    {
        meter->setFadeMode (option);
        meter->repaint();
    }
    else if (auto* fader = dynamic_cast<RFader*> (&widget))
    {
        fader->setVertical (! option);
        fader->repaint();
    }
    widget.getProperties().set (nameOf (LayoutPropertyId::option), option);
}

void CPlayerGUI::applyControlId (juce::Component& widget, const juce::XmlElement& element)
{
    const int v = readInt (element, LayoutPropertyId::controlId, -1);
    // A group mask that is missing or the text "-1" stores nothing.
    const juce::String mask = readText (element, LayoutPropertyId::groupMask, "-1");
    if (mask != "-1")
        widget.getProperties().set (nameOf (LayoutPropertyId::groupMask), mask);

    // A missing attribute, or one readLayoutInt reads as negative, is kept only as its text, if
    // any; fillComboItems does not take such text as an id.
    if (v < 0)
    {
        const juce::String text = readText (element, LayoutPropertyId::controlId);
        if (text.isNotEmpty())
            widget.getProperties().set (nameOf (LayoutPropertyId::controlId), text);
        return;
    }

    widget.getProperties().set (nameOf (LayoutPropertyId::controlId), v);
    // The id doubles as a keyboard's MIDI channel, clamped so 0 gives 1 and 20 gives 16.
    if (auto* keyboard = dynamic_cast<juce::MidiKeyboardComponent*> (&widget))
        keyboard->setMidiChannel (juce::jlimit (1, 16, v));
}

void CPlayerGUI::applyFrameCount (juce::Component& widget, const juce::XmlElement& element)
{
    const int count = readInt (element, LayoutPropertyId::frameCount, 0);
    // A missing count, or 0, changes nothing and stores nothing.
    if (count == 0)
        return;
    if (auto* vu = dynamic_cast<RVUMeter*> (&widget))
    {
        // A vu takes counts above 1 and a knob any positive count; the count is stored even when
        // neither uses it.
        if (count > 1)
            vu->setFrameCount (count);
    }
    else if (auto* knob = dynamic_cast<CKnob*> (&widget))
    {
        if (count > 0)
            knob->setFrameCount (count);
    }
    widget.getProperties().set (nameOf (LayoutPropertyId::frameCount), count);
}

void CPlayerGUI::fillComboItems (juce::ComboBox& combo, const juce::XmlElement& element)
{
    // Runs the id step early to read the id; loadLayout runs it again later with the same result.
    applyControlId (combo, element);
    const juce::var& controlId = combo.getProperties()[nameOf (LayoutPropertyId::controlId)];
    if (! controlId.isInt())
        return;
    const juce::StringArray items = comboItemsForControl ((int) controlId);
    // Item IDs start at 1 because the framework's combo box reserves 0 for no item; the engine and
    // the refresh work with the index instead.
    for (int i = 0; i < items.size(); ++i)
        combo.addItem (items[i], i + 1);
}
