/*
 * Implements the painter declared in SkinCanvas.h. The sdf functions return lambdas that capture
 * their parameters by value, and fill and shadow evaluate such a Distance at every pixel centre
 * and turn it into coverage. blend composites each contribution onto the straight-alpha buffer
 * with source-over, while place overwrites pixels without blending. toPng turns the buffer into
 * bytes, filters every row with Up, deflates the rows with zlib and wraps them in IHDR, IDAT and
 * IEND chunks.
 */
#include "tools/make_demo/SkinCanvas.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kPi = 3.14159265358979323846;

double clamp01 (double v) { return std::clamp (v, 0.0, 1.0); }

// Angle of (dx, dy) clockwise from 12 o'clock, 0 to 2 pi.
double clockAngle (double dx, double dy)
{
    // The arguments are swapped and dy negated so that 0 points up (screen y grows downwards) and
    // angles grow clockwise, e.g. (1, 0) gives pi/2.
    double a = std::atan2 (dx, -dy);
    return a < 0 ? a + 2 * kPi : a;
}

void putBigEndian32 (std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back ((uint8_t) (v >> shift));
}

void putChunk (std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
    putBigEndian32 (out, (uint32_t) data.size());
    // A chunk CRC covers the type and data but not the length, so it starts counting here.
    const size_t typeStart = out.size();
    out.insert (out.end(), type, type + 4);
    out.insert (out.end(), data.begin(), data.end());
    const uLong crc = crc32 (0L, out.data() + typeStart, (uInt) (out.size() - typeStart));
    putBigEndian32 (out, (uint32_t) crc);
}
} // namespace

Rgba Rgba::fromArgb (uint32_t argb)
{
    // The input is 0xAARRGGBB, and alpha is the top byte, so it needs no mask after the shift.
    return { ((argb >> 16) & 0xff) / 255.0, ((argb >> 8) & 0xff) / 255.0, (argb & 0xff) / 255.0, (argb >> 24) / 255.0 };
}

Rgba Rgba::mixedWith (const Rgba& other, double amount) const
{
    const double t = clamp01 (amount);
    return { r + (other.r - r) * t, g + (other.g - g) * t, b + (other.b - b) * t, a + (other.a - a) * t };
}

Rgba Rgba::brighter (double amount) const
{
    // The target keeps this colour's alpha, so only r, g and b move, and mixedWith clamps amounts
    // beyond 1.
    return amount >= 0 ? mixedWith ({ 1, 1, 1, a }, amount) : mixedWith ({ 0, 0, 0, a }, -amount);
}

namespace sdf
{
Distance circle (double cx, double cy, double radius)
{
    return [=] (double x, double y) { return std::hypot (x - cx, y - cy) - radius; };
}

Distance roundedRect (double left, double top, double width, double height, double cornerRadius)
{
    const double hx = width / 2, hy = height / 2, cx = left + hx, cy = top + hy;
    // The corner radius is capped at half the shorter side so the inner box (hx - rr, hy - rr)
    // never goes negative.
    const double rr = std::min ({ cornerRadius, hx, hy });
    return [=] (double x, double y)
    {
        // q is the offset past the inner box: outside, the distance is the length of q's positive
        // part; inside, it is the larger negative component. E.g. the centre of a 10 by 10 box
        // with rr 2 gives -3 - 2 = -5.
        const double qx = std::abs (x - cx) - (hx - rr), qy = std::abs (y - cy) - (hy - rr);
        return std::hypot (std::max (qx, 0.0), std::max (qy, 0.0)) + std::min (std::max (qx, qy), 0.0) - rr;
    };
}

Distance segment (double x1, double y1, double x2, double y2, double halfThickness)
{
    return [=] (double x, double y)
    {
        const double dx = x2 - x1, dy = y2 - y1;
        const double lengthSquared = dx * dx + dy * dy;
        // t projects the point onto the line, clamped so the nearest point stays on the segment; a
        // zero-length segment falls back to (x1, y1), giving a circle.
        const double t = lengthSquared > 0 ? clamp01 (((x - x1) * dx + (y - y1) * dy) / lengthSquared) : 0.0;
        return std::hypot (x - (x1 + t * dx), y - (y1 + t * dy)) - halfThickness;
    };
}

Distance ring (double cx, double cy, double radius, double halfThickness)
{
    return [=] (double x, double y) { return std::abs (std::hypot (x - cx, y - cy) - radius) - halfThickness; };
}

Distance arc (double cx, double cy, double radius, double halfThickness, double startAngle, double endAngle)
{
    return [=] (double x, double y)
    {
        // Adding 4 pi keeps fmod's argument positive for start angles up to 4 pi. E.g. start
        // 3pi/2, end 5pi/2 and a point at pi/4 give 11pi/4 mod 2pi = 3pi/4, within the pi sweep.
        const double relative = std::fmod (clockAngle (x - cx, y - cy) - startAngle + 4 * kPi, 2 * kPi);
        if (relative <= endAngle - startAngle)
            return std::abs (std::hypot (x - cx, y - cy) - radius) - halfThickness;
        // Round caps at both ends.
        const auto capDistance = [&] (double a)
        { return std::hypot (x - (cx + radius * std::sin (a)), y - (cy - radius * std::cos (a))) - halfThickness; };
        // Outside the sweep, the nearer of the two circles centred on the arc's end points gives
        // the distance.
        return std::min (capDistance (startAngle), capDistance (endAngle));
    };
}
} // namespace sdf

double latticeNoise (int x, int y, uint32_t seed)
{
    // Unsigned arithmetic wraps modulo 2^32, so the hash is defined for negative coordinates too.
    uint32_t h = (uint32_t) x * 374761393u + (uint32_t) y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // The low 24 bits scale to 0 through 1 inclusive.
    return (h & 0xffffff) / (double) 0xffffff;
}

SkinCanvas::SkinCanvas (int w, int h) : width (w), height (h), pixels ((size_t) w * (size_t) h, Rgba { 0, 0, 0, 0 }) {}

void SkinCanvas::blend (int x, int y, const Rgba& colour, double coverage)
{
    // No bounds check: fill and shadow loop over the canvas, and paintRect clamps first.
    Rgba& d = pixels[(size_t) y * (size_t) width + (size_t) x];
    const double sa = clamp01 (colour.a * coverage);
    const double outA = sa + d.a * (1 - sa);
    // When both source and destination are transparent, reset to zero and avoid dividing by outA.
    if (outA <= 0)
    {
        d = { 0, 0, 0, 0 };
        return;
    }
    // Weights each straight colour by its share of the alpha, then divides by outA. E.g.
    // half-opaque red over opaque blue gives outA 1 and r = b = 0.5.
    const auto channel = [&] (double s, double dc) { return (s * sa + dc * d.a * (1 - sa)) / outA; };
    d = { channel (colour.r, d.r), channel (colour.g, d.g), channel (colour.b, d.b), outA };
}

void SkinCanvas::fill (const Distance& shape, const Paint& paint)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const double px = x + 0.5, py = y + 0.5;
            // This gives a one-pixel ramp: a distance of -0.5 is fully covered, +0.5 is empty, and
            // a pixel centred on the edge gets half.
            const double coverage = clamp01 (0.5 - shape (px, py));
            if (coverage > 0)
                blend (x, y, paint (px, py), coverage);
        }
}

void SkinCanvas::fill (const Distance& shape, const Rgba& colour)
{
    fill (shape, [colour] (double, double) { return colour; });
}

void SkinCanvas::shadow (const Distance& shape, double offsetX, double offsetY, double softness, double opacity)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const double d = shape (x + 0.5 - offsetX, y + 0.5 - offsetY);
            // Coverage is full inside and falls linearly to zero at softness pixels outside.
            // Squaring it softens the fall-off, and a softness of 0 gives infinity, so the edge is
            // hard.
            const double coverage = d <= 0 ? 1.0 : clamp01 (1.0 - d / softness);
            if (coverage > 0)
                blend (x, y, { 0, 0, 0, opacity }, coverage * coverage);
        }
}

void SkinCanvas::paintRect (int left, int top, int w, int h, const Paint& paint)
{
    // Both ranges are clipped to the canvas, and a width or height of zero or less paints nothing.
    for (int y = std::max (0, top); y < std::min (height, top + h); ++y)
        for (int x = std::max (0, left); x < std::min (width, left + w); ++x)
            blend (x, y, paint (x + 0.5, y + 0.5), 1.0);
}

void SkinCanvas::place (const SkinCanvas& other, int left, int top)
{
    // Pixels falling outside this canvas are skipped, and alpha is copied as it is.
    for (int y = 0; y < other.height; ++y)
        for (int x = 0; x < other.width; ++x)
            if (left + x >= 0 && left + x < width && top + y >= 0 && top + y < height)
                pixels[(size_t) (top + y) * (size_t) width + (size_t) (left + x)] = other.pixel (x, y);
}

std::vector<uint8_t> SkinCanvas::toPng() const
{
    // Rows filtered with "Up" (the difference to the row above), which suits smooth pictures.
    const size_t rowBytes = (size_t) width * 4;
    // Each row is preceded by its filter-type byte.
    std::vector<uint8_t> raw ((rowBytes + 1) * (size_t) height);
    // previous starts at zero, so the first row's Up values equal its raw bytes.
    std::vector<uint8_t> previous (rowBytes, 0), current (rowBytes);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const Rgba& p = pixel (x, y);
            const auto byte = [] (double v) { return (uint8_t) std::lround (clamp01 (v) * 255.0); };
            current[(size_t) x * 4 + 0] = byte (p.r);
            current[(size_t) x * 4 + 1] = byte (p.g);
            current[(size_t) x * 4 + 2] = byte (p.b);
            current[(size_t) x * 4 + 3] = byte (p.a);
        }
        uint8_t* row = raw.data() + (size_t) y * (rowBytes + 1);
        row[0] = 2;
        for (size_t i = 0; i < rowBytes; ++i)
            row[i + 1] = (uint8_t) (current[i] - previous[i]);
        previous.swap (current);
    }

    // compressBound gives zlib's worst case, so the buffer is big enough, and compress2 writes
    // back the real size.
    uLongf compressedSize = compressBound ((uLong) raw.size());
    std::vector<uint8_t> compressed (compressedSize);
    compress2 (compressed.data(), &compressedSize, raw.data(), (uLong) raw.size(), 9);
    compressed.resize (compressedSize);

    std::vector<uint8_t> png = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    std::vector<uint8_t> header;
    putBigEndian32 (header, (uint32_t) width);
    putBigEndian32 (header, (uint32_t) height);
    header.insert (header.end(), { 8, 6, 0, 0, 0 });  // 8-bit RGBA, deflate, no interlace
    // PNG needs IHDR first and IEND last.
    putChunk (png, "IHDR", header);
    putChunk (png, "IDAT", compressed);
    putChunk (png, "IEND", {});
    return png;
}
