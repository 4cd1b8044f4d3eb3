/*
 * Builds the player panel from the instrument's layout text and pictures, and draws its
 * background. loadLayout clears the previous widgets, decodes the background and parses the
 * layout. It reads Images blocks into layoutImages, creates one widget per other element through
 * createWidget and the apply steps, then drops images no widget refers to. The typed arrays own
 * the widgets and allWidgets only points to them; each caller removes the children before clearing
 * them. clearLayout returns the panel to its empty 0 x 0 state.
 */
#include "editor/CPlayerGUI.h"

#include "editor/BuiltInImages.h"
#include "editor/CKRVGUI.h"
#include "editor/CKnob.h"
#include "editor/LayoutImageDecoder.h"
#include "editor/LayoutProperties.h"
#include "editor/LayoutText.h"
#include "editor/LayoutXmlParser.h"
#include "engine/MInstrument.h"
#include "processor/UserDialogs.h"

CPlayerGUI::CPlayerGUI (MInstrument* instrumentToShow, CKRVGUI* listeningEditor, DialogsProvider dialogsProvider)
    : instrument (instrumentToShow), editor (listeningEditor), dialogs (std::move (dialogsProvider))
{
    // The editor hears, on keyboardState, every note the panel's keyboards play; the destructor
    // removes it again.
    if (editor != nullptr)
        keyboardState.addListener (editor);
    setOpaque (true);
}

CPlayerGUI::~CPlayerGUI()
{
    // Children are detached before the owned arrays delete them, so the component is left holding
    // no deleted child.
    removeAllChildren();
    clearWidgets();
    if (editor != nullptr)
        keyboardState.removeListener (editor);
}

void CPlayerGUI::loadLayout()
{
    JUCE_ASSERT_MESSAGE_THREAD
    removeAllChildren();
    clearWidgets();
    if (instrument == nullptr)
        return;

    // A load rewrites these while the caller keeps it out; take them whole before anything else.
    const std::string layoutBytes = instrument->layoutXml;
    const uint32_t instrumentColour = loadRelaxed (instrument->settings.instrumentColour);

    // A stored background is decoded within this pixel budget. A stored size without data leaves
    // the panel without a picture, and no stored picture falls back to the built-in one.
    int64_t backgroundBudget = kMaxImagePixels;
    if (instrument->imageSize > 0)
        backgroundImage = instrument->imageData != nullptr
                              ? decodeBoundedImage (instrument->imageData.get(), (size_t) instrument->imageSize, backgroundBudget)
                              : juce::Image();
    else
        backgroundImage = getBuiltInImage (BuiltInImage::background);

    juce::String parseError;
    const auto root = parseLayoutText (layoutBytes, parseError);
    // On a parse error, or below without a Player root, the panel has no widgets but already has
    // the new background, and it keeps its previous size.
    if (root == nullptr)
    {
        showMessage ("Layout XML Format Error", parseError);
        return;
    }
    if (! root->hasTagName ("Player"))
    {
        showMessage ("Quarrow Sampler Player", "No Player Node found");
        return;
    }

    // The panel's size becomes the editor's and the host window's.
    const auto side = [&root] (const char* name, int defaultValue)
    {
        // A missing side defaults to 600 by 250; any value is clamped, so "0" gives 1 and 9000
        // gives 4096.
        const int value = root->hasAttribute (name) ? readLayoutInt (root->getStringAttribute (name)) : defaultValue;
        return juce::jlimit (1, kMaxPanelSide, value);
    };
    setSize (side ("width", 600), side ("height", 250));
    website = root->getStringAttribute ("website");

    // One budget serves every Images block and is separate from the background's. Blocks are read
    // where they appear, and createWidget looks images up as each widget is made, so a widget
    // finds only images from blocks above it.
    int64_t imagePixelBudget = kMaxLayoutImagePixels;
    for (const auto* element : root->getChildIterator())
    {
        if (element->hasTagName ("Images"))
        {
            readImagesBlock (*element, imagePixelBudget);
            continue;
        }
        // Widgets past the limit are skipped, but later Images blocks are still read.
        if (allWidgets.size() >= kMaxLayoutWidgets)
            continue;

        juce::Component* widget = createWidget (*element);
        if (widget == nullptr)
            continue;

        // Bounds come after creation, so they replace any size the widget set itself, such as a
        // knob's frame size; without width or height a widget is 50 x 50.
        applyBounds (*widget, *element, 50, 50);
        applyJustification (*widget, *element);
        applyFont (*widget, *element);
        applyRange (*widget, *element);
        applyNoteNumber (*widget, *element);
        applyColours (*widget, *element);
        applyText (*widget, *element);
        applyOption (*widget, *element);
        applyControlId (*widget, *element);
        applyFrameCount (*widget, *element);

        // Made visible first and then added, so it shows as soon as it becomes a child.
        widget->setVisible (true);
        addChildComponent (widget);
        allWidgets.add (widget);
    }

    const juce::Colour colour (instrumentColour);
    // Skipped for a fully transparent colour. This writes to the framework's default
    // look-and-feel, which is process-wide, so the highlight reaches popup menus beyond this
    // panel.
    if (colour.getAlpha() != 0)
    {
        auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
        lookAndFeel.setColour (juce::PopupMenu::highlightedBackgroundColourId, colour);
        lookAndFeel.setColour (juce::PopupMenu::highlightedTextColourId, colour.contrasting (1.0f));
    }

    // Kept are only the images that some knob, button, meter or fader names by its stored image
    // number.
    purgeUnusedImages();
    repaint();
}

void CPlayerGUI::clearLayout()
{
    JUCE_ASSERT_MESSAGE_THREAD
    removeAllChildren();
    clearWidgets();
    backgroundImage = {};
    website.clear();
    setSize (0, 0);
    repaint();
}

void CPlayerGUI::readImagesBlock (const juce::XmlElement& block, int64_t& pixelBudget)
{
    for (const auto* child = block.getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        // Once the image limit is reached, the rest of this block is ignored, and later blocks
        // return at once.
        if (layoutImages.size() >= kMaxLayoutImages)
            return;

        juce::MemoryBlock bytes;
        // Entries that fail to decode as text, or hold 4 bytes or fewer, are skipped before any
        // image decoding.
        if (! decodeMemoryBlockText (child->getAllSubText(), bytes) || bytes.getSize() <= 4)
            continue;

        juce::Image image = decodeBoundedImage (bytes.getData(), bytes.getSize(), pixelBudget);
        if (! image.isValid())
            continue;

        // A text node directly inside the block has no element name.
        image.getProperties()->set ("path", child->isTextElement() ? juce::String() : child->getTagName());
        layoutImages.add (image);
    }
}

juce::Image CPlayerGUI::findImage (int number) const
{
    // Linear scan; when numbers repeat, the earliest image wins.
    for (const auto& image : layoutImages)
        if (readLayoutInt (image.getProperties()->getWithDefault ("path", {}).toString()) == number)
            return image;
    return {};
}

void CPlayerGUI::purgeUnusedImages()
{
    const juce::Identifier imageNumber = layoutPropertyName (LayoutPropertyId::imageNumber);
    const auto usedBy = [&imageNumber] (const auto& widgets, int number)
    {
        for (const auto* widget : widgets)
        {
            const auto* value = widget->getProperties().getVarPointer (imageNumber);
            if (value != nullptr && (int) *value == number)
                return true;
        }
        return false;
    };

    juce::Array<juce::Image> kept;
    for (const auto& image : layoutImages)
    {
        const int number = readLayoutInt (image.getProperties()->getWithDefault ("path", {}).toString());
        // Labels, combo boxes and keyboards carry no image number, so they keep no image.
        if (usedBy (knobs, number) || usedBy (buttons, number) || usedBy (meters, number) || usedBy (faders, number))
            kept.add (image);
    }
    layoutImages.swapWith (kept);
}

void CPlayerGUI::clearWidgets()
{
    // allWidgets holds only borrowed pointers, so it is emptied before the owning arrays delete
    // the widgets.
    allWidgets.clear();
    knobs.clear();
    comboBoxes.clear();
    buttons.clear();
    layoutImages.clear();
    labels.clear();
    keyboards.clear();
    faders.clear();
    meters.clear();
}

void CPlayerGUI::showMessage (const juce::String& title, const juce::String& message)
{
    if (dialogs == nullptr)
        return;
    // The layout's own errors are drawn like the rest of the plug-in, inside the editor that
    // holds the panel (the panel itself has no size before its first layout).
    if (UserDialogs* target = dialogs())
        target->showMessage (UserDialogs::BoxStyle::lookAndFeel, title, message, getParentComponent());
}

void CPlayerGUI::mouseDoubleClick (const juce::MouseEvent&) {}

void CPlayerGUI::paint (juce::Graphics& g)
{
    // Without an instrument the panel fills light grey. A colour with zero alpha paints no fill,
    // and the background picture is stretched over the whole panel.
    const juce::Colour colour (instrument != nullptr ? loadRelaxed (instrument->settings.instrumentColour) : 0xffd3d3d3u);
    if (colour.getAlpha() != 0)
        g.fillAll (colour);
    if (backgroundImage.isValid())
        g.drawImage (backgroundImage, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}
