#pragma once

// Player layouts for the panel tests: small PNG pictures in the layout's image text form, image
// headers that declare more pixels than they carry, and dialogs that record the panel's message
// boxes. Header-only: it needs the framework's graphics, which the engine tests do not link.

#include "processor/UserDialogs.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <string>
#include <vector>

namespace layoutfx
{
struct RecordedMessage
{
    UserDialogs::BoxStyle style;
    juce::String title, message;
};

// Records every message box; folder questions are answered "cancelled".
struct RecordingDialogs : UserDialogs
{
    void chooseFolder (const juce::String&, const juce::File&, std::function<void (const juce::File&)> onChosen) override
    {
        onChosen (juce::File());
    }
    void chooseFile (const juce::String&, const juce::File&, const juce::String&,
                     std::function<void (const juce::File&)> onChosen) override
    {
        onChosen (juce::File());
    }
    void showMessage (BoxStyle style, const juce::String& title, const juce::String& message, juce::Component*) override
    {
        messages.push_back ({ style, title, message });
    }

    std::vector<RecordedMessage> messages;
};

// A PNG file of one colour.
inline std::string pngBytes (int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return std::string ((const char*) out.getData(), out.getDataSize());
}

// The framework's memory-block text form of bytes.
inline std::string blockText (const std::string& bytes)
{
    return juce::MemoryBlock (bytes.data(), bytes.size()).toBase64Encoding().toStdString();
}

// <name>text</name>
inline std::string imageElement (const std::string& name, const std::string& text)
{
    return "<" + name + ">" + text + "</" + name + ">";
}

// A root holding depth nested elements, the deepest empty.
inline std::string nestedLayout (int depth)
{
    std::string text = "<Player>";
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text + "</Player>";
}

inline std::string player (const std::string& body, const std::string& rootAttributes = "width=\"300\" height=\"200\"")
{
    return "<Player " + rootAttributes + ">" + body + "</Player>";
}

// Headers that declare width x height pixels and carry none of them.
inline std::string pngHeaderDeclaring (uint32_t width, uint32_t height)
{
    std::string bytes ("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (uint32_t v : { width, height })
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back ((char) (v >> shift));
    bytes += std::string ("\x08\x06\0\0\0\0\0\0\0", 9);
    return bytes;
}

inline std::string jpegHeaderDeclaring (int width, int height)
{
    std::string bytes ("\xff\xd8\xff\xe0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 20);
    bytes += std::string ("\xff\xc0\0\x11\x08", 5);
    for (int v : { height, width })
    {
        bytes.push_back ((char) (v >> 8));
        bytes.push_back ((char) v);
    }
    bytes += std::string ("\x03\x01\x22\0\x02\x11\x01\x03\x11\x01\xff\xd9", 12);
    return bytes;
}

inline void appendLittleEndian16 (std::string& bytes, int v)
{
    bytes.push_back ((char) v);
    bytes.push_back ((char) (v >> 8));
}

inline std::string gifHeaderDeclaring (int screenWidth, int screenHeight, int imageWidth, int imageHeight)
{
    std::string bytes = "GIF89a";
    appendLittleEndian16 (bytes, screenWidth);
    appendLittleEndian16 (bytes, screenHeight);
    bytes += std::string ("\0\0\0", 3);            // no global colour table
    bytes += std::string ("!\xf9\x04\x01\0\0\0\0", 8);  // graphic control extension
    bytes += ",";
    appendLittleEndian16 (bytes, 0);
    appendLittleEndian16 (bytes, 0);
    appendLittleEndian16 (bytes, imageWidth);
    appendLittleEndian16 (bytes, imageHeight);
    bytes += std::string ("\0\x02\x02\x44\x01\0;", 7);
    return bytes;
}
// A GIF of colour indices (row by row, top to bottom) with a global palette of 256 colours,
// codes written uncompressed: 9-bit literals with a clear code before the table would grow.
inline std::string gifBytes (int width, int height, const std::vector<uint8_t>& indices,
                             const std::vector<juce::Colour>& palette, int transparentIndex, bool interlaced)
{
    std::string bytes = "GIF89a";
    appendLittleEndian16 (bytes, width);
    appendLittleEndian16 (bytes, height);
    bytes += std::string ("\xf7\0\0", 3);  // global palette of 256 entries
    for (int i = 0; i < 256; ++i)
    {
        const juce::Colour c = i < (int) palette.size() ? palette[(size_t) i] : juce::Colours::black;
        bytes += { (char) c.getRed(), (char) c.getGreen(), (char) c.getBlue() };
    }
    if (transparentIndex >= 0)
        bytes += std::string ("!\xf9\x04\x01\0\0", 6) + (char) transparentIndex + std::string (1, '\0');
    bytes += ",";
    appendLittleEndian16 (bytes, 0);
    appendLittleEndian16 (bytes, 0);
    appendLittleEndian16 (bytes, width);
    appendLittleEndian16 (bytes, height);
    bytes.push_back (interlaced ? (char) 0x40 : (char) 0);

    std::vector<int> rows;
    for (const auto& [start, step] : interlaced ? std::vector<std::pair<int, int>> { { 0, 8 }, { 4, 8 }, { 2, 4 }, { 1, 2 } }
                                                : std::vector<std::pair<int, int>> { { 0, 1 } })
        for (int y = start; y < height; y += step)
            rows.push_back (y);

    std::vector<uint8_t> packed;
    uint32_t buffer = 0;
    int bits = 0;
    const auto put = [&] (int code)
    {
        buffer |= (uint32_t) code << bits;
        for (bits += 9; bits >= 8; bits -= 8, buffer >>= 8)
            packed.push_back ((uint8_t) buffer);
    };
    int sinceClear = 254;
    for (int y : rows)
        for (int x = 0; x < width; ++x)
        {
            if (sinceClear == 254)
            {
                put (256);
                sinceClear = 0;
            }
            put (indices[(size_t) (y * width + x)]);
            ++sinceClear;
        }
    put (257);
    if (bits > 0)
        packed.push_back ((uint8_t) buffer);

    bytes.push_back (8);
    for (size_t i = 0; i < packed.size(); i += 255)
    {
        const size_t n = std::min<size_t> (255, packed.size() - i);
        bytes.push_back ((char) n);
        bytes.append ((const char*) packed.data() + i, n);
    }
    bytes += std::string ("\0;", 2);
    return bytes;
}
} // namespace layoutfx
