#include "editor/LayoutImageDecoder.h"

#include "editor/ImageFileDecoders.h"
#include "editor/LayoutText.h"

#include <cstring>

namespace
{
int bigEndian16 (const uint8_t* p) { return (p[0] << 8) | p[1]; }
int littleEndian16 (const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t bigEndian32 (const uint8_t* p)
{
    return ((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8) | p[3];
}

std::optional<ImageFileSize> readPngSize (const uint8_t* d, size_t n)
{
    // The signature, then the IHDR chunk: length, type, width, height.
    if (n < 24 || std::memcmp (d + 12, "IHDR", 4) != 0)
        return std::nullopt;
    const uint32_t width = bigEndian32 (d + 16), height = bigEndian32 (d + 20);
    if (width > (uint32_t) INT32_MAX || height > (uint32_t) INT32_MAX)
        return ImageFileSize { INT32_MAX, INT32_MAX, ImageFileFormat::png };
    return ImageFileSize { (int) width, (int) height, ImageFileFormat::png };
}

std::optional<ImageFileSize> readJpegSize (const uint8_t* d, size_t n)
{
    // Marker segments up to the first start-of-frame, which holds the size; a scan before any
    // frame header means the decoder has no size to go by.
    size_t pos = 2;
    while (pos < n)
    {
        if (d[pos] != 0xff)
            return std::nullopt;
        while (pos < n && d[pos] == 0xff)
            ++pos;
        if (pos >= n)
            return std::nullopt;
        const uint8_t marker = d[pos++];
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8))
            continue;  // no length field
        if (marker == 0xd9 || marker == 0xda || pos + 2 > n)
            return std::nullopt;
        const int length = bigEndian16 (d + pos);
        const bool startOfFrame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (startOfFrame)
        {
            if (pos + 7 > n)
                return std::nullopt;
            return ImageFileSize { bigEndian16 (d + pos + 5), bigEndian16 (d + pos + 3), ImageFileFormat::jpeg };
        }
        if (length < 2)
            return std::nullopt;
        pos += (size_t) length;
    }
    return std::nullopt;
}

std::optional<ImageFileSize> readGifSize (const uint8_t* d, size_t n)
{
    // Our decoder allocates for the first image descriptor it meets, passing over extensions and
    // stray bytes as below. The logical screen is bounded as well: a file whose screen is over
    // the bound is refused even when its first image is small, so the larger of the two is the
    // size to bound.
    if (n < 13)
        return std::nullopt;
    ImageFileSize size { littleEndian16 (d + 6), littleEndian16 (d + 8), ImageFileFormat::gif };
    size_t pos = 13;
    if ((d[10] & 0x80) != 0)
        pos += 3 * (size_t) (2 << (d[10] & 7));

    // A data block: a length byte and that many bytes; false when cut short.
    auto skipBlock = [&] (int& length)
    {
        if (pos >= n)
            return false;
        length = d[pos++];
        if (pos + (size_t) length > n)
            return false;
        pos += (size_t) length;
        return true;
    };

    while (pos < n)
    {
        const uint8_t b = d[pos++];
        if (b == ';')
            break;
        if (b == '!')
        {
            if (pos >= n)
                break;
            ++pos;  // extension type
            int length = 0;
            bool ok = true;
            do
                ok = skipBlock (length);
            while (ok && length > 0);
            if (! ok)
                break;
            continue;
        }
        if (b != ',')
            continue;
        if (pos + 9 <= n)
        {
            size.width = juce::jmax (size.width, littleEndian16 (d + pos + 4));
            size.height = juce::jmax (size.height, littleEndian16 (d + pos + 6));
        }
        break;
    }
    return size;
}

int64_t pixelsOf (ImageFileSize size) { return (int64_t) size.width * (int64_t) size.height; }
} // namespace

std::optional<ImageFileSize> readImageFileSize (const void* data, size_t numBytes)
{
    const auto* d = static_cast<const uint8_t*> (data);
    static const uint8_t pngSignature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    if (numBytes >= 8 && std::memcmp (d, pngSignature, 8) == 0)
        return readPngSize (d, numBytes);
    if (numBytes >= 3 && d[0] == 0xff && d[1] == 0xd8 && d[2] == 0xff)
        return readJpegSize (d, numBytes);
    if (numBytes >= 6 && (std::memcmp (d, "GIF87a", 6) == 0 || std::memcmp (d, "GIF89a", 6) == 0))
        return readGifSize (d, numBytes);
    return std::nullopt;
}

bool decodeMemoryBlockText (const juce::String& text, juce::MemoryBlock& out)
{
    out.reset();
    const int dot = text.indexOfChar ('.');
    if (dot < 0)
        return false;

    // The framework's own decoder allocates whatever the count says (a negative or huge count
    // throws), so the count is bounded here by what the characters after the dot can fill, at
    // six bits each, and the bits are placed as that decoder places them.
    const int count = readLayoutInt (text.substring (0, dot));
    const auto chars = text.getCharPointer() + (dot + 1);
    const int64_t charsAfterDot = (int64_t) chars.length();
    if (count < 0 || (int64_t) count > (charsAfterDot * 6 + 7) / 8)
        return false;

    static const char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    out.setSize ((size_t) count, true);
    size_t bitPosition = 0;
    for (auto p = chars; ! p.isEmpty() && bitPosition < (size_t) count * 8; ++p)
    {
        const auto c = *p;
        if (c < '+' || c > 'z')
            continue;
        // Characters in that range outside the alphabet stand for 0, as in the framework.
        const char* found = std::strchr (alphabet, (int) c);
        out.setBitRange (bitPosition, 6, found != nullptr ? (int) (found - alphabet) : 0);
        bitPosition += 6;
    }
    return true;
}

bool isWithinImageBounds (const ImageFileSize& size, int64_t pixelBudget)
{
    return size.width > 0 && size.height > 0 && size.width <= kMaxImageSide && size.height <= kMaxImageSide
           && pixelsOf (size) <= kMaxImagePixels && pixelsOf (size) <= pixelBudget;
}

juce::Image decodeBoundedImage (const void* data, size_t numBytes, int64_t& pixelBudget)
{
    const auto size = readImageFileSize (data, numBytes);
    if (! size || ! isWithinImageBounds (*size, pixelBudget))
        return {};

    // Charged before decoding: a picture that fails late (damaged data, too many scans) has cost
    // the decoder nearly as much as one that decodes, and without the charge a layout of many
    // such pictures would be decoded without end.
    pixelBudget -= pixelsOf (*size);
    switch (size->format)
    {
        case ImageFileFormat::png: return decodePngFile (data, numBytes, kMaxImageSide);
        case ImageFileFormat::jpeg: return decodeJpegFile (data, numBytes, kMaxImageSide);
        case ImageFileFormat::gif: return decodeGifFile (data, numBytes, kMaxImageSide);
    }
    return {};
}
