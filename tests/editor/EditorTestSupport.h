#pragma once

// Pictures for the editor tests: what a component or an image shows, written as PNG into the
// build folder's pictures/ (TESSALY_TEST_PICTURE_DIR), so a person can open and look at them.

#include <juce_gui_basics/juce_gui_basics.h>

namespace edtest
{
inline juce::File pictureFolder()
{
    juce::File folder (TESSALY_TEST_PICTURE_DIR);
    folder.createDirectory();
    return folder;
}

// Writes image as pictures/<name>.png; false when it could not be written.
inline bool savePicture (const juce::Image& image, const juce::String& name)
{
    if (! image.isValid())
        return false;
    auto file = pictureFolder().getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

// Renders the component as it paints itself (children included) at scale 1, offscreen.
inline juce::Image renderComponent (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

inline bool savePicture (juce::Component& component, const juce::String& name)
{
    return savePicture (renderComponent (component), name);
}
} // namespace edtest
