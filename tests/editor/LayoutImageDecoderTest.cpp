// jpeglib.h needs <cstdio> and nothing of the framework before it.
#include <cstdio>
#include <jpeglib.h>

#include "editor/ImageFileDecoders.h"
#include "editor/LayoutImageDecoder.h"
#include "tests/support/LayoutFixtures.h"
#include "tools/fuzz/HostileSkins.h"

#include <gtest/gtest.h>

using namespace layoutfx;

namespace
{
// A colour picture as libjpeg writes it progressively: its standard progression of 10 scans.
std::string progressiveJpeg (int width, int height, juce::Colour colour)
{
    // jpeg_std_error installs libjpeg's standard manager, whose error exit ends the program, so
    // any failure here stops the test run rather than returning.
    jpeg_compress_struct compress {};
    jpeg_error_mgr errors {};
    compress.err = jpeg_std_error (&errors);
    jpeg_create_compress (&compress);
    // jpeg_mem_dest allocates and grows the output buffer itself and reports its final length in
    // size; the buffer is released with free.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest (&compress, &out, &size);
    compress.image_width = (JDIMENSION) width;
    compress.image_height = (JDIMENSION) height;
    compress.input_components = 3;
    compress.in_color_space = JCS_RGB;
    // jpeg_set_defaults needs in_color_space set first, and jpeg_simple_progression then replaces
    // the single baseline scan with the progressive script.
    jpeg_set_defaults (&compress);
    jpeg_simple_progression (&compress);
    jpeg_start_compress (&compress, TRUE);
    // A single row of RGB triples serves every scanline because the picture is one colour: width
    // 40 gives 120 samples.
    std::vector<JSAMPLE> row;
    for (int x = 0; x < width; ++x)
        row.insert (row.end(), { colour.getRed(), colour.getGreen(), colour.getBlue() });
    while (compress.next_scanline < compress.image_height)
    {
        JSAMPROW rows[] = { row.data() };
        jpeg_write_scanlines (&compress, rows, 1);
    }
    jpeg_finish_compress (&compress);
    jpeg_destroy_compress (&compress);
    // The bytes are copied out before free releases the buffer libjpeg allocated.
    std::string bytes ((const char*) out, size);
    std::free (out);
    return bytes;
}
} // namespace

TEST (LayoutImageDecoder, MemoryBlockTextIsBoundedByItsCharacters)
{
    const std::string png = pngBytes (3, 2, juce::Colours::red);
    const std::string text = blockText (png);
    // A newline and two blanks are inserted before every seventh character, so the decoder must
    // skip line breaks and spaces inside the characters.
    std::string broken;
    for (size_t i = 0; i < text.size(); ++i)
        broken += (i % 7 == 6 ? "\n  " : "") + std::string (1, text[i]);

    // The text is "byte count.characters": the count must be non-negative and fit what the
    // characters carry, so "3.ABCD" decodes (four characters hold 24 bits, three bytes) and
    // "4.ABC" does not (three characters hold 18 bits).
    const struct
    {
        const char* name;
        std::string text;
        bool decodes;
        size_t size;
    } cases[] = {
        { "as written", text, true, png.size() },
        { "broken into lines", broken, true, png.size() },
        { "no dot", "12ABCDEFG", false, 0 },
        { "negative count", "-5.ABCDEFGH", false, 0 },
        { "huge count", "2147483647.ABCD", false, 0 },
        { "count past the characters", "4.ABC", false, 0 },
        { "count the characters fill", "3.ABCD", true, 3 },
        { "empty", "", false, 0 },
    };
    for (const auto& c : cases)
    {
        juce::MemoryBlock block;
        EXPECT_EQ (decodeMemoryBlockText (c.text, block), c.decodes) << c.name;
        // A refused text leaves the block empty, so its size is 0.
        EXPECT_EQ (block.getSize(), c.size) << c.name;
        if (c.decodes && c.size == png.size())
        {
            EXPECT_EQ (block, juce::MemoryBlock (png.data(), png.size())) << c.name;
        }
    }

    // The same bits as the framework's own decoder, characters outside the alphabet included.
    juce::MemoryBlock ours, theirs;
    const juce::String odd = "9.AZaz09+.,-/:@[`\n ";
    ASSERT_TRUE (decodeMemoryBlockText (odd, ours));
    ASSERT_TRUE (theirs.fromBase64Encoding (odd));
    EXPECT_EQ (ours, theirs);
}

TEST (LayoutImageDecoder, DeclaredSizesAreBoundedBeforeDecoding)
{
    const struct
    {
        const char* name;
        std::string bytes;
        int width, height;
        bool decodes;
    } cases[] = {
        { "small png", pngBytes (5, 4, juce::Colours::blue), 5, 4, true },
        { "gigapixel png", pngHeaderDeclaring (100000, 100000), 100000, 100000, false },
        { "png over 32 bits", pngHeaderDeclaring (0xffffffffu, 1), INT32_MAX, INT32_MAX, false },
        { "png side over the bound", pngHeaderDeclaring (kMaxImageSide + 1, 1), kMaxImageSide + 1, 1, false },
        { "jpeg of 65000 x 65000", jpegHeaderDeclaring (65000, 65000), 65000, 65000, false },
        { "gif screen", gifHeaderDeclaring (65535, 65535, 1, 1), 65535, 65535, false },
        { "gif image beyond its screen", gifHeaderDeclaring (2, 2, 60000, 60000), 60000, 60000, false },
    };
    for (const auto& c : cases)
    {
        // The size comes from the header alone, so even declarations far past the bounds are
        // reported; decodeBoundedImage must refuse those.
        const auto size = readImageFileSize (c.bytes.data(), c.bytes.size());
        ASSERT_TRUE (size.has_value()) << c.name;
        EXPECT_EQ (size->width, c.width) << c.name;
        EXPECT_EQ (size->height, c.height) << c.name;
        // A fresh full budget per case leaves only the per-image bounds to decide.
        int64_t budget = kMaxLayoutImagePixels;
        EXPECT_EQ (decodeBoundedImage (c.bytes.data(), c.bytes.size(), budget).isValid(), c.decodes) << c.name;
    }

    // Neither text lacking an image signature nor four bytes that begin like a JPEG but declare no
    // size yields a size.
    EXPECT_FALSE (readImageFileSize ("not an image", 12).has_value());
    EXPECT_FALSE (readImageFileSize ("\xff\xd8\xff\xda", 4).has_value());

    // The budget of one layout: the second image that would pass it is refused.
    const std::string png = pngBytes (100, 100, juce::Colours::green);
    // 100 x 100 is 10,000 pixels: 15,000 leaves 5,000, which the second copy's 10,000 pixels
    // exceed, so it is refused.
    int64_t budget = 15000;
    EXPECT_TRUE (decodeBoundedImage (png.data(), png.size(), budget).isValid());
    EXPECT_EQ (budget, 5000);
    EXPECT_FALSE (decodeBoundedImage (png.data(), png.size(), budget).isValid());
}

TEST (LayoutImageDecoder, EachBoundItselfIsAllowed)
{
    const int64_t anyBudget = kMaxLayoutImagePixels;
    // An image must have both sides positive and each at most kMaxImageSide, at most
    // kMaxImagePixels in all (8192 x 4096 = 33,554,432), and no more than the budget left; 8192 x
    // 4097 is one row of 8192 pixels over.
    const struct
    {
        const char* name;
        int width, height;
        int64_t budget;
        bool allowed;
    } cases[] = {
        { "tallest strip", 1, kMaxImageSide, anyBudget, true },
        { "taller", 1, kMaxImageSide + 1, anyBudget, false },
        { "widest strip", kMaxImageSide, 1, anyBudget, true },
        { "wider", kMaxImageSide + 1, 1, anyBudget, false },
        { "most pixels", 8192, 4096, anyBudget, true },
        { "one row more", 8192, 4097, anyBudget, false },
        { "the whole budget", 100, 100, 10000, true },
        { "past the budget", 100, 100, 9999, false },
        { "no width", 0, 5, anyBudget, false },
        { "no height", 5, 0, anyBudget, false },
    };
    static_assert (8192 * 4096 == kMaxImagePixels);
    for (const auto& c : cases)
        EXPECT_EQ (isWithinImageBounds ({ c.width, c.height, ImageFileFormat::png }, c.budget), c.allowed) << c.name;
}

TEST (LayoutImageDecoder, DecodersTakeASideUpToTheirBound)
{
    juce::Image picture (juce::Image::ARGB, 9, 7, true);
    picture.clear (picture.getBounds(), juce::Colours::red);
    juce::MemoryOutputStream jpeg;
    juce::JPEGImageFormat().writeImageToStream (picture, jpeg);
    // 63 indices of 0, every pixel the palette's red; -1 asks for no transparent colour.
    const std::vector<uint8_t> indices (9 * 7, 0);
    const struct
    {
        const char* name;
        std::string bytes;
        // Each decoder's third argument is the largest side it accepts.
        juce::Image (*decode) (const void*, size_t, int);
    } files[] = { { "png", pngBytes (9, 7, juce::Colours::red), decodePngFile },
                  { "jpeg", std::string ((const char*) jpeg.getData(), jpeg.getDataSize()), decodeJpegFile },
                  { "gif", gifBytes (9, 7, indices, { juce::Colours::red }, -1, false), decodeGifFile } };
    for (const auto& f : files)
    {
        // A bound of 9 admits the 9 x 7 picture; a bound of 8 refuses it, since its width of 9
        // exceeds it.
        EXPECT_EQ (f.decode (f.bytes.data(), f.bytes.size(), 9).getBounds(), juce::Rectangle<int> (0, 0, 9, 7)) << f.name;
        EXPECT_FALSE (f.decode (f.bytes.data(), f.bytes.size(), 8).isValid()) << f.name;
    }

}

TEST (LayoutImageDecoder, DamagedFilesOfEachFormatDecodeToNothingOrWithinBounds)
{
    juce::Image picture (juce::Image::ARGB, 9, 7, true);
    picture.clear ({ 0, 0, 5, 7 }, juce::Colours::red);
    juce::MemoryOutputStream jpeg;
    juce::JPEGImageFormat().writeImageToStream (picture, jpeg);
    // A 1 x 1 GIF with a transparent colour.
    const std::string gif ("GIF89a\x01\0\x01\0\x80\0\0\xff\xff\xff\0\0\0!\xf9\x04\x01\0\0\0\0"
                           ",\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0;", 43);

    const struct
    {
        const char* name;
        std::string bytes;
        int width, height;
    } files[] = { { "png", pngBytes (9, 7, juce::Colours::red), 9, 7 },
                  { "jpeg", std::string ((const char*) jpeg.getData(), jpeg.getDataSize()), 9, 7 },
                  { "gif", gif, 1, 1 } };
    for (const auto& f : files)
    {
        int64_t budget = kMaxLayoutImagePixels;
        // Each undamaged file first decodes to its full size, so the damage below starts from a
        // file that reads.
        const juce::Image whole = decodeBoundedImage (f.bytes.data(), f.bytes.size(), budget);
        ASSERT_TRUE (whole.isValid()) << f.name;
        EXPECT_EQ (whole.getWidth(), f.width) << f.name;
        EXPECT_EQ (whole.getHeight(), f.height) << f.name;

        // Every byte changed three ways and every length cut: no crash, no sanitizer report, and
        // whatever decodes stays within the bounds.
        const auto check = [&] (const std::string& damaged)
        {
            int64_t b = kMaxLayoutImagePixels;
            const juce::Image image = decodeBoundedImage (damaged.data(), damaged.size(), b);
            if (image.isValid())
            {
                // Width times height is taken in 64 bits, so the check cannot wrap on large
                // damaged sides.
                EXPECT_LE ((int64_t) image.getWidth() * image.getHeight(), kMaxImagePixels) << f.name;
            }
        };
        // Each byte is XORed with 0x01, 0x80 and 0xff, turning its lowest bit, its highest bit or
        // all bits: a file of n bytes gives 3n decodes, plus n - 1 cut lengths.
        for (size_t at = 0; at < f.bytes.size(); ++at)
            for (const uint8_t flip : { 0x01, 0x80, 0xff })
            {
                std::string damaged = f.bytes;
                damaged[at] = (char) (damaged[at] ^ flip);
                check (damaged);
            }
        // Cuts run from 1 byte to one short of the whole; the empty text is not among them.
        for (size_t length = 1; length < f.bytes.size(); ++length)
            check (f.bytes.substr (0, length));
    }
}

TEST (LayoutImageDecoder, GifColoursTransparencyAndInterlacedRows)
{
    const std::vector<juce::Colour> palette { juce::Colours::red, juce::Colours::lime, juce::Colours::blue, juce::Colours::white };
    const int width = 7, height = 11;
    std::vector<uint8_t> indices;
    // Index (x + 3y) % 4 varies along rows and columns: pixel (2, 1) takes index 5 % 4 = 1, lime.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            indices.push_back ((uint8_t) ((x + y * 3) % 4));
    const std::vector<uint8_t> many (600, 1);  // past a clear code

    for (const bool interlaced : { false, true })
    {
        // Index 3 is made transparent, so its pixels are expected as transparent black; an
        // interlaced GIF stores rows in passes, and both orders must give the same pixels.
        const std::string gif = gifBytes (width, height, indices, palette, 3, interlaced);
        int64_t budget = kMaxLayoutImagePixels;
        const juce::Image image = decodeBoundedImage (gif.data(), gif.size(), budget);
        ASSERT_TRUE (image.isValid()) << interlaced;
        ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, width, height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const int index = indices[(size_t) (y * width + x)];
                const juce::Colour expected = index == 3 ? juce::Colours::transparentBlack : palette[(size_t) index];
                EXPECT_EQ (image.getPixelAt (x, y), expected) << "interlaced " << interlaced << " at " << x << "," << y;
            }
    }

    const std::string wide = gifBytes (600, 1, many, palette, -1, false);
    int64_t budget = kMaxLayoutImagePixels;
    const juce::Image image = decodeBoundedImage (wide.data(), wide.size(), budget);
    // 600 pixels of index 1 on one row, with no transparent colour; the last pixel shows the run
    // was decoded to its end.
    ASSERT_EQ (image.getWidth(), 600);
    EXPECT_EQ (image.getPixelAt (599, 0), juce::Colours::lime);
}

TEST (LayoutImageDecoder, ProgressiveJpegsWithMoreScansThanPicturesHaveAreRefused)
{
    const std::string real = progressiveJpeg (40, 24, juce::Colours::orange);
    int64_t budget = kMaxLayoutImagePixels;
    const juce::Image picture = decodeBoundedImage (real.data(), real.size(), budget);
    ASSERT_EQ (picture.getBounds(), juce::Rectangle<int> (0, 0, 40, 24));
    const juce::Colour middle = picture.getPixelAt (20, 12);
    // Orange is 255, 165, 0; lossy JPEG coding allows each channel to differ by up to 4.
    EXPECT_NEAR (middle.getRed(), 255, 4);
    EXPECT_NEAR (middle.getGreen(), 165, 4);
    EXPECT_NEAR (middle.getBlue(), 0, 4);

    // Scans that code nothing: mid grey up to the bound, refused past it, and charged to the
    // layout's budget either way.
    const struct
    {
        int scans;
        bool decodes;
    } cases[] = { { 1, true }, { kMaxJpegScans, true }, { kMaxJpegScans + 1, false }, { 3000, false } };
    for (const auto& c : cases)
    {
        const auto bytes = progressiveJpegOfEmptyScans (64, 48, c.scans);
        budget = kMaxLayoutImagePixels;
        const juce::Image image = decodeBoundedImage (bytes.data(), bytes.size(), budget);
        EXPECT_EQ (image.isValid(), c.decodes) << c.scans << " scans";
        if (image.isValid())
        {
            EXPECT_EQ (image.getPixelAt (63, 47), juce::Colour (0xff808080)) << c.scans << " scans";
        }
        // 64 x 48 = 3,072 pixels are taken from the budget whether the picture is refused or not,
        // so the size is charged before the scans are counted.
        EXPECT_EQ (budget, kMaxLayoutImagePixels - 64 * 48) << c.scans << " scans";
    }
}
