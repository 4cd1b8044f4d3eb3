#pragma once

// PNG, JPEG and GIF decoders for picture bytes that come from instrument files. The framework's
// own decoders are not safe on damaged bytes: its PNG and JPEG readers hand errors of the
// system's libpng and libjpeg back to those libraries without leaving the failing call (a
// damaged PNG then jumps into a finished stack frame), and its GIF reader runs past its tables.
// These leave every library error through a jump to their own live frame, read GIF codes into
// bounded tables, and give a null image for anything they cannot read. Sizes are checked
// against maxSide before any pixel is allocated. Message thread.

#include <juce_graphics/juce_graphics.h>

juce::Image decodePngFile (const void* data, size_t numBytes, int maxSide);
juce::Image decodeJpegFile (const void* data, size_t numBytes, int maxSide);
// The first image of the file, at its own size; the transparent colour index becomes alpha 0.
juce::Image decodeGifFile (const void* data, size_t numBytes, int maxSide);
