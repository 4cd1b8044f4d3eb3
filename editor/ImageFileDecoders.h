#pragma once

// PNG, JPEG and GIF decoders for picture bytes that come from instrument files. The framework's
// own decoders are not safe on damaged bytes: its PNG and JPEG readers hand errors of the
// system's libpng and libjpeg back to those libraries without leaving the failing call (a
// damaged PNG then jumps into a finished stack frame), and its GIF reader runs past its tables.
// These leave every library error through a jump to their own live frame, read GIF codes into
// bounded tables, and give a null image for anything they cannot read. Sizes are checked
// against maxSide before any pixel is allocated. Message thread.

#include <juce_graphics/juce_graphics.h>

// Work is bounded as well as size. A progressive JPEG carries its picture in scans, and the
// decoder runs over every block of the picture for each scan, however little it codes: thousands
// of empty scans keep it busy for seconds within the pixel bounds. Encoders write 10 scans for a
// colour picture (libjpeg's standard progression; 6 for grey), and a progression that sends each
// band and bit on its own still needs a few dozen; a file with more than this many is refused,
// as libjpeg-turbo's own tools refuse one on request (djpeg -maxscans).
constexpr int kMaxJpegScans = 100;
// The PNG decoder reads no text, colour profile, palette suggestion, EXIF or unknown chunk: they
// are passed over unread, so nothing compressed in them is ever inflated. Of the ancillary chunks
// libpng would keep, at most this many are kept, and no chunk it reads allocates more than the
// second bound (the picture's own data, read in small pieces, is bounded by the picture's size).
constexpr int kMaxPngKeptChunks = 32;
constexpr int kMaxPngChunkBytes = 1 << 20;

juce::Image decodePngFile (const void* data, size_t numBytes, int maxSide);
juce::Image decodeJpegFile (const void* data, size_t numBytes, int maxSide);
// The first image of the file, at its own size; the transparent colour index becomes alpha 0.
juce::Image decodeGifFile (const void* data, size_t numBytes, int maxSide);
