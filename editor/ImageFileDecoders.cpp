// The libraries' headers come first: jpeglib.h needs <cstdio> and nothing of the framework.
#include <cstdio>
#include <csetjmp>
#include <jpeglib.h>
#include <png.h>

#include "editor/ImageFileDecoders.h"

#include <cstring>
#include <vector>

// Between a setjmp and the jump back to it, the protected functions below create no object with
// a destructor: everything they fill lives in a state object of their caller, reached through a
// reference, so it holds its last stored value when an error jumps back.

namespace
{
// Straight RGBA (or RGB) rows into a premultiplied framework image.
juce::Image toImage (const std::vector<uint8_t>& pixels, int width, int height, int channels)
{
    // Not cleared, since the loop below writes every pixel.
    juce::Image image (juce::Image::ARGB, width, height, false);
    const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
    {
        // Rows are packed with no padding: width times channels bytes each.
        const uint8_t* src = pixels.data() + (size_t) y * (size_t) width * (size_t) channels;
        for (int x = 0; x < width; ++x, src += channels)
        {
            auto* dest = reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (x, y));
            // Three-channel input is fully opaque; the straight colour is stored first and
            // premultiplied after.
            dest->setARGB (channels == 4 ? src[3] : 0xff, src[0], src[1], src[2]);
            dest->premultiply();
        }
    }
    return image;
}

// Input cursor and output buffers; kept in the caller so their values are still valid after an
// error jumps back.
struct PngState
{
    const uint8_t* data = nullptr;
    size_t size = 0, position = 0;
    int maxSide = 0;
    png_uint_32 width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::vector<png_bytep> rows;
};

void readPngBytes (png_structp png, png_bytep out, size_t count)
{
    auto* state = static_cast<PngState*> (png_get_io_ptr (png));
    // Compared as a remaining length so position + count cannot wrap; png_error does not return
    // here, it reaches pngError, which jumps.
    if (count > state->size - state->position)
        png_error (png, "cut short");
    std::memcpy (out, state->data + state->position, count);
    state->position += count;
}

// Errors leave through the jump set in readPng; warnings are dropped.
void pngError (png_structp png, png_const_charp) { png_longjmp (png, 1); }
void pngWarning (png_structp, png_const_charp) {}

bool readPng (png_structp png, png_infop info, PngState& state)
{
    // Nonzero when an error has jumped back; the caller then destroys the structs.
    if (setjmp (png_jmpbuf (png)) != 0)
        return false;

    png_set_read_fn (png, &state, readPngBytes);
    // libpng itself then refuses larger dimensions while reading the header.
    png_set_user_limits (png, (png_uint_32) state.maxSide, (png_uint_32) state.maxSide);
    png_set_chunk_cache_max (png, (png_uint_32) kMaxPngKeptChunks);
    png_set_chunk_malloc_max (png, (png_alloc_size_t) kMaxPngChunkBytes);
    // Eleven four-letter names, each ended by a NUL: 55 bytes, so dividing by 5 gives the count of
    // 11.
    static const png_byte unreadChunks[] = "iCCP\0iTXt\0sPLT\0tEXt\0zTXt\0eXIf\0bKGD\0hIST\0pCAL\0sCAL\0tIME";
    // The first call makes every unknown chunk unread; the second adds the listed known ones.
    png_set_keep_unknown_chunks (png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks (png, PNG_HANDLE_CHUNK_NEVER, unreadChunks, (int) (sizeof (unreadChunks) / 5));
    png_read_info (png, info);

    // Every format becomes 8-bit RGBA.
    const int colourType = png_get_color_type (png, info);
    // Together these reduce every bit depth, palette and grey format to 8-bit RGB, turn tRNS into
    // alpha, add an opaque alpha where none exists, and deinterlace so png_read_image yields whole
    // rows.
    png_set_strip_16 (png);
    png_set_packing (png);
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb (png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb (png);
    if (png_get_valid (png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha (png);
    png_set_expand (png);
    png_set_add_alpha (png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling (png);
    // Updates the info so width and row bytes describe the transformed output.
    png_read_update_info (png, info);

    state.width = png_get_image_width (png, info);
    state.height = png_get_image_height (png, info);
    // Row bytes must be exactly four per pixel, so the buffer below matches what libpng writes
    // into each row.
    if (state.width == 0 || state.height == 0 || state.width > (png_uint_32) state.maxSide
        || state.height > (png_uint_32) state.maxSide || png_get_rowbytes (png, info) != (size_t) state.width * 4)
        return false;

    state.pixels.resize ((size_t) state.width * state.height * 4);
    state.rows.resize (state.height);
    for (png_uint_32 y = 0; y < state.height; ++y)
        state.rows[y] = state.pixels.data() + (size_t) y * state.width * 4;
    png_read_image (png, state.rows.data());
    return true;
}

struct JpegState
{
    // The library structs, error manager and jump buffer share one object that client_data points
    // at, so the handlers can reach the jump.
    jpeg_decompress_struct decompress {};
    jpeg_error_mgr errors {};
    jpeg_progress_mgr progress {};
    std::jmp_buf jump {};
    int maxSide = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

void jpegError (j_common_ptr common)
{
    auto* state = static_cast<JpegState*> (common->client_data);
    // error_exit must not return into the library, so it jumps back into readJpeg.
    std::longjmp (state->jump, 1);
}
void jpegMessage (j_common_ptr) {}

// Called as the decoder reads each piece of a scan, as libjpeg-turbo's own tools check the scan
// count of untrusted files.
void jpegProgress (j_common_ptr common)
{
    // Only the decompressor has a scan number; passing the limit is handled like a library error.
    if (common->is_decompressor && reinterpret_cast<j_decompress_ptr> (common)->input_scan_number > kMaxJpegScans)
        std::longjmp (static_cast<JpegState*> (common->client_data)->jump, 1);
}

bool readJpeg (JpegState& state, const void* data, size_t numBytes)
{
    if (setjmp (state.jump) != 0)
        return false;

    // Creation can already raise an error, which is why client_data is set beforehand.
    jpeg_create_decompress (&state.decompress);
    state.progress.progress_monitor = jpegProgress;
    state.decompress.progress = &state.progress;
    jpeg_mem_src (&state.decompress, const_cast<unsigned char*> (static_cast<const unsigned char*> (data)),
                  (unsigned long) numBytes);
    jpeg_read_header (&state.decompress, TRUE);
    // Asks the decoder for three-component RGB output whatever the file's colour space.
    state.decompress.out_color_space = JCS_RGB;
    // The header sizes are checked before start_decompress allocates its buffers.
    if ((int) state.decompress.image_width > state.maxSide || (int) state.decompress.image_height > state.maxSide)
        return false;
    jpeg_start_decompress (&state.decompress);

    state.width = (int) state.decompress.output_width;
    state.height = (int) state.decompress.output_height;
    // The output sizes and component count are checked again, since the row arithmetic below
    // assumes exactly three bytes per pixel.
    if (state.width <= 0 || state.height <= 0 || state.width > state.maxSide || state.height > state.maxSide
        || state.decompress.output_components != 3)
        return false;

    state.pixels.resize ((size_t) state.width * (size_t) state.height * 3);
    while (state.decompress.output_scanline < state.decompress.output_height)
    {
        JSAMPROW row = state.pixels.data() + (size_t) state.decompress.output_scanline * (size_t) state.width * 3;
        // A call that returns no line ends the read as a failure.
        if (jpeg_read_scanlines (&state.decompress, &row, 1) != 1)
            return false;
    }
    return true;
}
// Reads a GIF file front to back; every read is checked against the end.
class GifReader
{
public:
    GifReader (const uint8_t* d, size_t n) : data (d), size (n) {}

    // Compared as a remaining length so position + count cannot wrap; position never passes size.
    bool has (size_t count) const { return count <= size - position; }
    // -1 marks the end of the data, distinct from any byte value.
    int byte() { return has (1) ? data[position++] : -1; }
    int le16()
    {
        if (! has (2))
            return -1;
        // Little-endian, as GIF stores its 16-bit fields.
        const int v = data[position] | (data[position + 1] << 8);
        position += 2;
        return v;
    }
    bool skip (size_t count)
    {
        if (! has (count))
            return false;
        position += count;
        return true;
    }
    // A data block: its length byte, then that many bytes appended to out (when given).
    // Returns the length, 0 for the terminator, -1 when cut short.
    int block (std::vector<uint8_t>* out)
    {
        const int length = byte();
        // A length byte of 0 is the terminator and -1 the end of data; both pass through, and a
        // length longer than the bytes left gives -1.
        if (length <= 0 || ! has ((size_t) length))
            return length <= 0 ? length : -1;
        if (out != nullptr)
            out->insert (out->end(), data + position, data + position + length);
        position += (size_t) length;
        return length;
    }
    const uint8_t* here() const { return data + position; }

private:
    const uint8_t* data;
    size_t size, position = 0;
};

struct GifPalette
{
    // All 256 entries exist and start black, so any 8-bit index reads inside the table; a smaller
    // palette leaves the rest black.
    uint8_t rgb[256][3] {};
};

bool readPalette (GifReader& in, int flags, GifPalette& palette)
{
    // The low three bits give the entry count: 0 means 2 entries, 7 means 256.
    const int count = 2 << (flags & 7);
    if (! in.has ((size_t) count * 3))
        return false;
    std::memcpy (palette.rgb, in.here(), (size_t) count * 3);
    return in.skip ((size_t) count * 3);
}

// LZW codes into colour indices, row after row; rows the data does not reach stay index 0.
void decodeLzw (const std::vector<uint8_t>& codes, int minimumCodeSize, std::vector<uint8_t>& indices)
{
    // GIF codes are at most 12 bits wide, so the table never needs more than 4096 entries.
    constexpr int kMaxCodes = 4096;
    std::vector<uint16_t> prefix (kMaxCodes), suffix (kMaxCodes);
    std::vector<uint8_t> stack (kMaxCodes + 1);
    // With a minimum code size of 8, clear is 256, end 257, and the first new entry 258.
    const int clear = 1 << minimumCodeSize, end = clear + 1;
    for (int i = 0; i < clear; ++i)
        suffix[(size_t) i] = (uint16_t) i;

    int codeSize = minimumCodeSize + 1, next = end + 1, previous = -1, first = 0;
    size_t out = 0, bit = 0;
    const size_t totalBits = codes.size() * 8;
    while (out < indices.size() && bit + (size_t) codeSize <= totalBits)
    {
        int code = 0;
        for (int i = 0; i < codeSize; ++i, ++bit)
            code |= ((codes[bit >> 3] >> (bit & 7)) & 1) << i;

        if (code == clear)
        {
            codeSize = minimumCodeSize + 1;
            next = end + 1;
            previous = -1;
            continue;
        }
        if (code == end)
            return;
        if (previous < 0)
        {
            // After a clear the first code must be a literal index; anything else ends decoding.
            if (code > clear)
                return;
            first = code;
            indices[out++] = (uint8_t) code;
            previous = code;
            continue;
        }
        // A code equal to next is the one entry not yet in the table: the previous string plus its
        // own first index.
        if (code > next)
            return;

        // Each entry's prefix is an older entry, so a chain is shorter than the table.
        const int current = code;
        size_t depth = 0;
        if (code == next)
        {
            stack[depth++] = (uint8_t) first;
            code = previous;
        }
        // Codes above end are table entries; walking their prefixes pushes the string's indices
        // last to first.
        while (code > end)
        {
            stack[depth++] = (uint8_t) suffix[(size_t) code];
            code = prefix[(size_t) code];
        }
        first = code;
        stack[depth++] = (uint8_t) first;
        // Popping reverses the stack into string order; output stops at the picture's size.
        while (depth > 0 && out < indices.size())
            indices[out++] = stack[--depth];

        // Once 4096 entries exist no more are added and the code size stays at 12.
        if (next < kMaxCodes)
        {
            prefix[(size_t) next] = (uint16_t) previous;
            suffix[(size_t) next] = (uint16_t) first;
            ++next;
            // Codes widen when next reaches the current width's range: 9-bit codes until next is
            // 512, then 10-bit.
            if (next == (1 << codeSize) && codeSize < 12)
                ++codeSize;
        }
        previous = current;
    }
}
} // namespace

juce::Image decodePngFile (const void* data, size_t numBytes, int maxSide)
{
    png_structp png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (png == nullptr)
        return {};
    png_infop info = png_create_info_struct (png);
    if (info == nullptr)
    {
        png_destroy_read_struct (&png, nullptr, nullptr);
        return {};
    }

    PngState state;
    state.data = static_cast<const uint8_t*> (data);
    state.size = numBytes;
    state.maxSide = maxSide;
    const bool read = readPng (png, info, state);
    // Destroyed after any jump has returned, whether the read succeeded or not.
    png_destroy_read_struct (&png, &info, nullptr);
    return read ? toImage (state.pixels, (int) state.width, (int) state.height, 4) : juce::Image();
}

juce::Image decodeJpegFile (const void* data, size_t numBytes, int maxSide)
{
    JpegState state;
    state.maxSide = maxSide;
    state.decompress.err = jpeg_std_error (&state.errors);
    state.errors.error_exit = jpegError;
    state.errors.output_message = jpegMessage;
    // Set before the object is created, since an error while creating it already jumps through
    // it; creating the object keeps the error manager and this pointer.
    state.decompress.client_data = &state;
    const bool read = readJpeg (state, data, numBytes);
    jpeg_destroy_decompress (&state.decompress);
    return read ? toImage (state.pixels, state.width, state.height, 3) : juce::Image();
}

juce::Image decodeGifFile (const void* data, size_t numBytes, int maxSide)
{
    GifReader in (static_cast<const uint8_t*> (data), numBytes);
    // The signature is skipped unchecked; only its length is needed.
    if (! in.skip (10))  // signature and logical screen size
        return {};
    const int screenFlags = in.byte();
    GifPalette palette;
    // The two bytes skipped are the background index and aspect ratio; bit 0x80 announces a global
    // palette.
    if (screenFlags < 0 || ! in.skip (2) || ((screenFlags & 0x80) != 0 && ! readPalette (in, screenFlags, palette)))
        return {};

    int transparent = -1;
    for (;;)
    {
        const int introducer = in.byte();
        // A trailer before any image means the file holds no picture.
        if (introducer < 0 || introducer == ';')
            return {};
        if (introducer == '!')
        {
            const int label = in.byte();
            std::vector<uint8_t> extension;
            int length = 0;
            // Only the first sub-block of a graphic control extension is kept; every other block
            // is skipped.
            while ((length = in.block (label == 0xf9 && extension.empty() ? &extension : nullptr)) > 0)
            {
            }
            if (length < 0)
                return {};
            // Bit 0 of the packed byte flags transparency; the transparent index is the fourth
            // byte.
            if (label == 0xf9 && extension.size() >= 4 && (extension[0] & 1) != 0)
                transparent = extension[3];
            continue;
        }
        if (introducer != ',')
            continue;  // stray bytes between blocks are passed over

        // The image's left and top offsets are skipped; the result is at the image's own size.
        if (! in.skip (4))  // position on the screen
            return {};
        const int width = in.le16(), height = in.le16(), flags = in.byte();
        if (width <= 0 || height <= 0 || flags < 0 || width > maxSide || height > maxSide)
            return {};
        // A local palette overwrites the global one in the same table.
        if ((flags & 0x80) != 0 && ! readPalette (in, flags, palette))
            return {};

        const int minimumCodeSize = in.byte();
        // Limits codes to 12 bits, matching the table size in decodeLzw.
        if (minimumCodeSize < 1 || minimumCodeSize > 11)
            return {};
        std::vector<uint8_t> codes;
        // A cut-short code stream is decoded as far as it goes; pixels it does not reach keep
        // index 0.
        while (in.block (&codes) > 0)
        {
        }

        std::vector<uint8_t> indices ((size_t) width * (size_t) height, 0);
        decodeLzw (codes, minimumCodeSize, indices);

        // Interlaced rows arrive in four passes: every 8th from 0, every 8th from 4, every 4th
        // from 2, every 2nd from 1.
        std::vector<int> rowOrder;
        rowOrder.reserve ((size_t) height);
        // Bit 0x40 of the image flags marks interlaced rows.
        if ((flags & 0x40) != 0)
        {
            for (const auto& [start, step] : { std::pair { 0, 8 }, { 4, 8 }, { 2, 4 }, { 1, 2 } })
                for (int y = start; y < height; y += step)
                    rowOrder.push_back (y);
        }
        else
        {
            for (int y = 0; y < height; ++y)
                rowOrder.push_back (y);
        }

        juce::Image image (juce::Image::ARGB, width, height, true);
        const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
        for (int row = 0; row < height; ++row)
            for (int x = 0; x < width; ++x)
            {
                const int index = indices[(size_t) row * (size_t) width + (size_t) x];
                // Decoded row number is mapped to its row in the picture through rowOrder.
                auto* dest = reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (x, rowOrder[(size_t) row]));
                if (index == transparent)
                    dest->setARGB (0, 0, 0, 0);
                else
                    dest->setARGB (0xff, palette.rgb[index][0], palette.rgb[index][1], palette.rgb[index][2]);
            }
        // Only the first image is returned; later frames are never read.
        return image;
    }
}
