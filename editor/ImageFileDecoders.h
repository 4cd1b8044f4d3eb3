#pragma once

// PNG and JPEG decoders for picture bytes that come from instrument files. The framework's own
// decoders hand errors of the system's libpng and libjpeg back to those libraries without
// leaving the failing call (a damaged PNG then jumps into a finished stack frame and crashes the
// host); these leave every error through a jump to their own live frame and give a null image.
// Sizes are checked against maxSide before any pixel is allocated. Message thread.

#include <juce_graphics/juce_graphics.h>

juce::Image decodePngFile (const void* data, size_t numBytes, int maxSide);
juce::Image decodeJpegFile (const void* data, size_t numBytes, int maxSide);
