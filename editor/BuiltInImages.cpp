/*
 * Maps each BuiltInImage value to an image decoded from bytes embedded in the program, through
 * JUCE's image cache, so repeated requests for one image reuse the decoded copy.
 */
#include "editor/BuiltInImages.h"

juce::Image getBuiltInImage (BuiltInImage which)
{
    switch (which)
    {
        case BuiltInImage::background: return juce::ImageCache::getFromMemory (kDefaultBackgroundImage, (int) kDefaultBackgroundImageSize);
        case BuiltInImage::button:     return juce::ImageCache::getFromMemory (kDefaultButtonImage, (int) kDefaultButtonImageSize);
        case BuiltInImage::fader:      return juce::ImageCache::getFromMemory (kDefaultFaderImage, (int) kDefaultFaderImageSize);
        case BuiltInImage::meter:      return juce::ImageCache::getFromMemory (kDefaultMeterImage, (int) kDefaultMeterImageSize);
        case BuiltInImage::vu:         return juce::ImageCache::getFromMemory (kDefaultVuImage, (int) kDefaultVuImageSize);
    }
    // Reached only for a value matching no listed case; the caller then gets a null juce::Image.
    return {};
}
