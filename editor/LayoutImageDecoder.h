#pragma once

// Decoding of the pictures a layout and an instrument carry, bounded before anything is
// allocated for them: the memory-block text form's byte count is checked against the characters
// that follow it, and an image file's declared size against a bound per side, per image and per
// layout, so that our decoders (editor/ImageFileDecoders.h), which check only a side, never
// allocate pixels for a size a file merely claims. Refused input decodes to a null image, like
// bytes no decoder reads. Message thread, where the panel builds its layout.

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <optional>

// The pixel counts bound the memory; the side is left as long as drawing can take. Filmstrips
// run long along one side (100 frames of 200 pixels are 20,000 pixels tall). The framework's
// renderer steps through a picture it scales (the background stretched to the panel, a whole
// picture on a scaled display) in 24.8 fixed point, so a side past 2^23 pixels would wrap; half
// of that keeps a margin.
constexpr int kMaxImageSide = 1 << 22;
constexpr int64_t kMaxImagePixels = 32 * 1024 * 1024;
constexpr int64_t kMaxLayoutImagePixels = 64 * 1024 * 1024;

enum class ImageFileFormat
{
    png,
    jpeg,
    gif
};

struct ImageFileSize
{
    int width = 0, height = 0;
    ImageFileFormat format = ImageFileFormat::png;  // the signature found, which picks the decoder
};

// The pixel size a PNG, JPEG or GIF file declares, and its format, read from its header as our
// decoder for that format reads it (signatures tried in the order PNG, JPEG, GIF); nothing for
// other bytes or when the header is cut short.
std::optional<ImageFileSize> readImageFileSize (const void* data, size_t numBytes);

// Decodes the framework's memory-block text form (decimal byte count, a dot, six bits per
// character). False, leaving out empty, without a dot or when the count is negative or larger
// than the characters after the dot can carry.
bool decodeMemoryBlockText (const juce::String& text, juce::MemoryBlock& out);

// True when a declared size may be decoded: both sides from 1 to kMaxImageSide, and no more
// pixels than kMaxImagePixels or pixelBudget, each bound itself allowed.
bool isWithinImageBounds (const ImageFileSize& size, int64_t pixelBudget);

// Decodes image file bytes (PNG, JPEG or GIF, told apart by their signature) with our decoders
// when their declared size is within the bounds and within pixelBudget, which it then reduces by
// the declared pixels, whether the bytes decode or not. A null image otherwise, also for damaged
// bytes and for work beyond the decoders' bounds (editor/ImageFileDecoders.h).
juce::Image decodeBoundedImage (const void* data, size_t numBytes, int64_t& pixelBudget);
