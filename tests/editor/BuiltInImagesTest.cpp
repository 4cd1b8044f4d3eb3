/*
 * Checks the built-in images. Their embedded bytes must begin as PNG files with the expected
 * width, height, 8-bit RGBA format and no interlacing, and each must decode to an image of that
 * size. The vu strip's 60 frames must differ from one another, and so must the button's two
 * halves.
 */
#include "editor/BuiltInImages.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
juce::uint32 bigEndian32 (const unsigned char* p)
{
    // PNG stores the IHDR width and height as big-endian 32-bit values.
    return (juce::uint32) p[0] << 24 | (juce::uint32) p[1] << 16 | (juce::uint32) p[2] << 8 | (juce::uint32) p[3];
}

// The pixels of an area as one text, to compare areas.
juce::String pixelsOf (const juce::Image& image, juce::Rectangle<int> area)
{
    juce::MemoryOutputStream out;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            out.writeInt ((int) image.getPixelAt (x, y).getARGB());
    // Writes each pixel as four ARGB bytes, turned into one hex text with no separators, so areas
    // compare as strings and can go into a std::set.
    return juce::String::toHexString (out.getData(), (int) out.getDataSize(), 0);
}
} // namespace

TEST (BuiltInImages, SizesAndPngFormat)
{
    struct Case { const char* name; BuiltInImage which; const unsigned char* bytes; size_t size; int width; int height; };
    const Case cases[] = {
        { "background", BuiltInImage::background, kDefaultBackgroundImage, kDefaultBackgroundImageSize, 593, 242 },
        { "button", BuiltInImage::button, kDefaultButtonImage, kDefaultButtonImageSize, 34, 17 },
        { "fader", BuiltInImage::fader, kDefaultFaderImage, kDefaultFaderImageSize, 31, 34 },
        { "meter", BuiltInImage::meter, kDefaultMeterImage, kDefaultMeterImageSize, 2, 14 },
        { "vu", BuiltInImage::vu, kDefaultVuImage, kDefaultVuImageSize, 100, 6000 },
    };
    const unsigned char signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    for (const auto& c : cases)
    {
        // 33 bytes hold the 8-byte signature and the 25-byte IHDR chunk, made of length, type, 13
        // data bytes and CRC. The checks below read up to byte 28.
        ASSERT_GT (c.size, 33u) << c.name;
        EXPECT_EQ (std::memcmp (c.bytes, signature, 8), 0) << c.name;
        // Bytes 8 to 11 are the chunk length, and the type follows at 12. Width sits at 16, height
        // at 20, bit depth at 24, colour type at 25 and interlace method at 28.
        EXPECT_EQ (std::memcmp (c.bytes + 12, "IHDR", 4), 0) << c.name;
        EXPECT_EQ (bigEndian32 (c.bytes + 16), (juce::uint32) c.width) << c.name;
        EXPECT_EQ (bigEndian32 (c.bytes + 20), (juce::uint32) c.height) << c.name;
        EXPECT_EQ (c.bytes[24], 8) << c.name << ": bit depth";
        EXPECT_EQ (c.bytes[25], 6) << c.name << ": RGBA";
        EXPECT_EQ (c.bytes[28], 0) << c.name << ": not interlaced";

        const auto image = getBuiltInImage (c.which);
        EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, c.width, c.height)) << c.name;
    }
}

TEST (BuiltInImages, FramesAndHalvesDiffer)
{
    const auto vu = getBuiltInImage (BuiltInImage::vu);
    std::set<juce::String> frames;
    // The 100×6000 strip is cut into 60 frames of 100×100, stacked downwards. The set reaches 60
    // only if no two frames are equal.
    for (int i = 0; i < 60; ++i)
        frames.insert (pixelsOf (vu, { 0, i * 100, 100, 100 }));
    EXPECT_EQ (frames.size(), 60u);

    const auto button = getBuiltInImage (BuiltInImage::button);
    // The 34-pixel-wide button is compared as two 17×17 halves.
    EXPECT_NE (pixelsOf (button, { 0, 0, 17, 17 }), pixelsOf (button, { 17, 0, 17, 17 }));
}
