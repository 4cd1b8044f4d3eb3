#pragma once

// SkinCanvas is a small software painter for the demo skin's pictures: straight-alpha RGBA
// pixels, shapes given as signed distance functions and covered with one pixel of anti-aliasing,
// and a PNG writer. Everything is plain arithmetic on doubles, so the same program writes the
// same bytes on every run (no fonts, no system libraries besides zlib).

#include <cstdint>
#include <functional>
#include <vector>

struct Rgba
{
    double r = 0, g = 0, b = 0, a = 1;  // 0 to 1, straight alpha

    static Rgba fromArgb (uint32_t argb);
    Rgba withAlpha (double alpha) const { return { r, g, b, alpha }; }
    Rgba mixedWith (const Rgba& other, double amount) const;
    Rgba brighter (double amount) const;  // amount > 0 towards white, < 0 towards black
};

// Distance from (x, y) to a shape's edge: negative inside.
using Distance = std::function<double (double x, double y)>;
// The paint at (x, y), for gradients.
using Paint = std::function<Rgba (double x, double y)>;

namespace sdf
{
Distance circle (double cx, double cy, double radius);
Distance roundedRect (double left, double top, double width, double height, double cornerRadius);
Distance segment (double x1, double y1, double x2, double y2, double halfThickness);
// Part of a ring from startAngle clockwise to endAngle (radians from 12 o'clock; endAngle may pass
// 2 pi), with round ends.
Distance arc (double cx, double cy, double radius, double halfThickness, double startAngle, double endAngle);
Distance ring (double cx, double cy, double radius, double halfThickness);
} // namespace sdf

class SkinCanvas
{
public:
    SkinCanvas (int width, int height);

    int getWidth() const { return width; }
    int getHeight() const { return height; }

    void fill (const Distance& shape, const Paint& paint);
    void fill (const Distance& shape, const Rgba& colour);
    // A soft shadow of shape, offset and blurred by its distance.
    void shadow (const Distance& shape, double offsetX, double offsetY, double softness, double opacity);
    // Paints every pixel of the rectangle through paint (opaque backgrounds, textures).
    void paintRect (int left, int top, int w, int h, const Paint& paint);

    // Copies other into this canvas with its top left at (left, top), unblended.
    void place (const SkinCanvas& other, int left, int top);

    Rgba pixel (int x, int y) const { return pixels[(size_t) y * (size_t) width + (size_t) x]; }

    // 8-bit RGBA PNG, no interlace.
    std::vector<uint8_t> toPng() const;

private:
    void blend (int x, int y, const Rgba& colour, double coverage);

    int width, height;
    std::vector<Rgba> pixels;
};

// Deterministic noise in 0 to 1 for an integer lattice point.
double latticeNoise (int x, int y, uint32_t seed);
