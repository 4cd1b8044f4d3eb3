/*
 * Draws the demo instrument's skin in code and returns it as a background PNG plus a layout text.
 * The picture functions paint signed-distance shapes onto SkinCanvas buffers. The small control
 * images are stacked into frame strips, PNG-encoded and embedded in the layout as base64 blocks
 * numbered 1 to 5, which the widgets then name through their image-number attribute. Widget
 * positions in writeLayout line up with the boxes and constants that drawBackground paints, so a
 * box moved in one must also be moved in the other. makeDemoSkin runs both with one accent colour.
 */
#include "tools/make_demo/DemoSkin.h"

#include "editor/LayoutProperties.h"
#include "tools/make_demo/SkinCanvas.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <iterator>
#include <sstream>

namespace
{
constexpr double kPi = 3.14159265358979323846;
// Knobs and the VU needle sweep 270 and 100 degrees, centred on 12 o'clock.
constexpr double kKnobStart = 1.25 * kPi, kKnobSweep = 1.5 * kPi;

// Panel colours as ARGB words: the top and bottom of the panel gradient, the inset boxes' fill, a
// white highlight at about a quarter alpha, and the light and dark ends of the metal parts.
const Rgba kPanelTop = Rgba::fromArgb (0xff2a313b);
const Rgba kPanelBottom = Rgba::fromArgb (0xff161a20);
const Rgba kInset = Rgba::fromArgb (0xff1b2027);
const Rgba kEdgeLight = Rgba::fromArgb (0x40ffffff);
const Rgba kMetalLight = Rgba::fromArgb (0xffd9dde2);
const Rgba kMetalDark = Rgba::fromArgb (0xff6d747d);

// Section boxes of the panel; the layout places its widgets inside them.
struct Box
{
    // Panel pixels measured from the top-left corner, in the same units as the layout's x, y,
    // width and height.
    int left, top, width, height;
};
// The four sections share top 68 and height 172, so they end at 240. They sit 8 pixels apart: the
// amp box ends at 142 and the envelope box starts at 150. The keyboard bay starts 10 pixels lower,
// at 250.
constexpr Box kAmpBox { 12, 68, 130, 172 };
constexpr Box kEnvelopeBox { 150, 68, 222, 172 };
constexpr Box kEffectsBox { 380, 68, 228, 172 };
constexpr Box kGroupBox { 616, 68, 152, 172 };
constexpr Box kKeyboardBay { 8, 250, 764, 94 };

// Ignores x and mixes top into bottom by (y - y0) / (y1 - y0), which is 0 at y0 and 1 at y1, so a
// shape gets its gradient by passing its own top and bottom.
Paint verticalGradient (Rgba top, Rgba bottom, double y0, double y1)
{
    return [=] (double, double y) { return top.mixedWith (bottom, (y - y0) / (y1 - y0)); };
}

// Draws a drop shadow one pixel down, then a metal disc of radius 5 lit from above, then the slot
// as a short dark segment rising from lower left to upper right through the centre.
void screw (SkinCanvas& c, double x, double y)
{
    c.shadow (sdf::circle (x, y, 5), 0, 1, 2, 0.5);
    c.fill (sdf::circle (x, y, 5), verticalGradient (kMetalLight, kMetalDark, y - 5, y + 5));
    c.fill (sdf::segment (x - 3.2, y + 1.6, x + 3.2, y - 1.6, 0.7), Rgba::fromArgb (0xff3a3f46));
}

// The envelope knobs stand at 52-pixel steps from here, one stage each; the printed contour
// under them draws each stage below its knob.
constexpr int kEnvelopeKnobLeft = kEnvelopeBox.left + 9, kEnvelopeKnobStep = 52;

// A near-black outline one pixel larger all round (radius 9 against 8) goes down first, so the box
// fill leaves a one-pixel dark rim. The faint highlight along the bottom edge stops 8 pixels short
// of each end to clear the rounded corners.
void insetBox (SkinCanvas& c, const Box& b)
{
    const auto shape = sdf::roundedRect (b.left, b.top, b.width, b.height, 8);
    c.fill (sdf::roundedRect (b.left - 1, b.top - 1, b.width + 2, b.height + 2, 9), Rgba::fromArgb (0xff0c0f13));
    c.fill (shape, verticalGradient (kInset, kInset.brighter (0.04), b.top, b.top + b.height));
    c.fill (sdf::segment (b.left + 8, b.top + b.height - 0.5, b.left + b.width - 8, b.top + b.height - 0.5, 0.5), kEdgeLight);
}

// A printed attack, decay, sustain and release contour in the envelope box, each stage under
// its knob, so the four knobs read as one envelope. It is a legend, not a display: it never moves.
void envelopeContour (SkinCanvas& c, const Rgba& accent)
{
    // kEnvelopeKnobLeft is 159, so stage i's knob centre is 159 + kDemoKnobSize / 2 + 52 i. Each
    // stage ends 26 pixels past its centre, midway to the next knob.
    const auto knobCentre = [] (int stage) { return kEnvelopeKnobLeft + kDemoKnobSize / 2.0 + stage * kEnvelopeKnobStep; };
    const auto stageEnd = [&] (int stage) { return knobCentre (stage) + kEnvelopeKnobStep / 2.0; };
    // The contour starts 18 pixels before the attack knob's centre and ends 18 pixels past the
    // release knob's.
    const double left = knobCentre (0) - 18, right = knobCentre (3) + 18;
    // Screen y grows downward, so the peak at 176 lies above the sustain level at 196, and both
    // lie above the floor at 222, all inside the envelope box's 68 to 240.
    const double floorY = 222, peakY = 176, sustainY = 196;
    // Attack climbs to the peak by the end of its stage, decay falls to sustain, sustain holds
    // flat, and release falls back to the floor at the right end.
    const std::pair<double, double> points[] = { { left, floorY }, { stageEnd (0), peakY }, { stageEnd (1), sustainY },
                                                 { stageEnd (2), sustainY }, { right, floorY } };
    // Interpolates linearly on the first segment whose end lies at or to the right of x; past the
    // last point it returns the floor.
    const auto contourY = [&] (double x)
    {
        for (size_t i = 1; i < std::size (points); ++i)
            if (x <= points[i].first)
            {
                const auto& [x0, y0] = points[i - 1];
                const auto& [x1, y1] = points[i];
                return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
            }
        return floorY;
    };

    // A faint shade under the contour; its stepped edge is covered by the line drawn over it.
    const Rgba shade = accent.brighter (0.2).withAlpha (0.22), clear = Rgba::fromArgb (0);
    // Fills the bounding box from the peak down to the floor: a pixel whose y lies at or below the
    // contour gets the shade, and any other pixel stays transparent.
    c.paintRect ((int) left, (int) peakY, (int) (right - left), (int) (floorY - peakY),
                 [&] (double x, double y) { return y >= contourY (x) ? shade : clear; });
    // Three thin dividers at the stage ends mark where one knob's stage hands over to the next.
    for (int stage = 0; stage < 3; ++stage)
        c.fill (sdf::segment (stageEnd (stage), peakY - 4, stageEnd (stage), floorY, 0.4), Rgba::fromArgb (0x38ffffff));
    c.fill (sdf::segment (left - 4, floorY, right + 4, floorY, 0.5), Rgba::fromArgb (0x50ffffff));
    // Draws the contour line last, as four segments through the five points, so it covers the
    // shade's stepped edge.
    for (size_t i = 1; i < std::size (points); ++i)
        c.fill (sdf::segment (points[i - 1].first, points[i - 1].second, points[i].first, points[i].second, 0.9),
                accent.brighter (0.55));
}

SkinCanvas drawBackground (const Rgba& accent)
{
    // Each later step paints over the ones before it, so the order of the calls below is the
    // stacking order.
    SkinCanvas c (kDemoPanelWidth, kDemoPanelHeight);
    // Brushed metal: each row its own shade, so the grain runs across the panel.
    c.paintRect (0, 0, kDemoPanelWidth, kDemoPanelHeight, [] (double x, double y)
    {
        // latticeNoise is sampled with x fixed at 0, so the grain changes only from row to row.
        // The sine of x / 97 adds a slow sideways swell of at most 0.02 in brightness.
        const double grain = latticeNoise (0, (int) y, 7) * 0.035 - 0.0175;
        const Rgba base = kPanelTop.mixedWith (kPanelBottom, y / kDemoPanelHeight);
        return base.brighter (grain + 0.02 * std::sin (x / 97.0));
    });

    // Header: a darker band with the accent line under it.
    c.paintRect (0, 0, kDemoPanelWidth, 58, [] (double, double y)
    { return Rgba::fromArgb (0xff0f1216).mixedWith (Rgba::fromArgb (0xff1a1f26), y / 58.0); });
    // Both bands run from x -2 to the width + 2, so their rounded ends fall outside the picture.
    // The bright line sits at y 57, under the 58-pixel header, and a fainter accent band follows
    // at 59.
    c.fill (sdf::roundedRect (-2, 57, kDemoPanelWidth + 4, 2, 1), accent.brighter (0.25));
    c.fill (sdf::roundedRect (-2, 59, kDemoPanelWidth + 4, 3, 1), accent.withAlpha (0.35));

    // The output meters' window in the header.
    c.fill (sdf::roundedRect (632, 12, 136, 34, 5), Rgba::fromArgb (0xff07090b));
    c.fill (sdf::roundedRect (632.5, 12.5, 135, 33, 5), [] (double, double) { return Rgba::fromArgb (0x00000000); });

    // The boxes go down before the contour, which is drawn inside the envelope box.
    for (const Box& b : { kAmpBox, kEnvelopeBox, kEffectsBox, kGroupBox })
        insetBox (c, b);
    envelopeContour (c, accent);

    // Fader track in the group box.
    c.fill (sdf::roundedRect (638, 92, 6, 136, 3), Rgba::fromArgb (0xff07090b));
    // Eleven ticks 13.2 pixels apart run from y 94 to 226, just left of the fader track at x 638.
    for (int i = 0; i <= 10; ++i)
        c.fill (sdf::segment (626, 94 + i * 13.2, 632, 94 + i * 13.2, 0.5), Rgba::fromArgb (0x80ffffff));

    // Keyboard bay: a recess with a felt strip above the keys.
    const Box& k = kKeyboardBay;
    // The shadow is offset one pixel up, so it falls on the panel above the bay's top edge.
    c.shadow (sdf::roundedRect (k.left, k.top, k.width, k.height, 6), 0, -1, 3, 0.6);
    c.fill (sdf::roundedRect (k.left, k.top, k.width, k.height, 6), Rgba::fromArgb (0xff0b0d10));
    // The felt strip is the accent colour darkened.
    c.fill (sdf::roundedRect (k.left + 4, k.top + 2, k.width - 8, 4, 2), accent.brighter (-0.35));

    // Four screws sit at the header's corners, 10 pixels in from each side, at y 10 and 48.
    for (const auto& [x, y] : { std::pair { 10.0, 10.0 }, { 770.0, 10.0 }, { 10.0, 48.0 }, { 770.0, 48.0 } })
        screw (c, x, y);
    return c;
}

// Position 0 to 1 maps to an angle measured clockwise from 12 o'clock: 0 gives 1.25 pi (lower
// left), 0.5 gives 2 pi (straight up) and 1 gives 2.75 pi (lower right).
SkinCanvas drawKnobFrame (double position, const Rgba& accent)
{
    const double s = kDemoKnobSize, cx = s / 2, cy = s / 2;
    SkinCanvas c (kDemoKnobSize, kDemoKnobSize);
    const double angle = kKnobStart + kKnobSweep * position;

    // The dark track covers the whole sweep. The lit arc is drawn over it only for positions above
    // 0, so the first frame shows an unlit track.
    c.fill (sdf::arc (cx, cy, 21, 1.6, kKnobStart, kKnobStart + kKnobSweep), Rgba::fromArgb (0xff0a0c0f));
    if (position > 0)
        c.fill (sdf::arc (cx, cy, 21, 1.6, kKnobStart, angle), accent.brighter (0.35));
    c.shadow (sdf::circle (cx, cy, 15), 0, 2, 4, 0.7);
    c.fill (sdf::circle (cx, cy, 15), verticalGradient (kMetalLight.brighter (-0.2), kMetalDark.brighter (-0.45), cy - 15, cy + 15));
    c.fill (sdf::circle (cx, cy, 12.5), verticalGradient (Rgba::fromArgb (0xff3b424b), Rgba::fromArgb (0xff23282e), cy - 12, cy + 12));
    c.fill (sdf::ring (cx, cy, 12.5, 0.5), Rgba::fromArgb (0x30ffffff));
    // Sine and negative cosine turn the clockwise-from-top angle into screen x and y, where y
    // grows downward. The pointer runs from radius 4 to 11, inside the cap of radius 12.5.
    const double dx = std::sin (angle), dy = -std::cos (angle);
    c.fill (sdf::segment (cx + dx * 4, cy + dy * 4, cx + dx * 11, cy + dy * 11, 1.3), Rgba::fromArgb (0xfff2f4f6));
    return c;
}

SkinCanvas drawKnobStrip (const Rgba& accent)
{
    // Frames stack downward, with frame i at y = i times kDemoKnobSize. Position i / (frames - 1)
    // makes the first frame 0 and the last frame 1.
    SkinCanvas strip (kDemoKnobSize, kDemoKnobSize * kDemoKnobFrames);
    for (int frame = 0; frame < kDemoKnobFrames; ++frame)
        strip.place (drawKnobFrame (frame / (double) (kDemoKnobFrames - 1), accent), 0, frame * kDemoKnobSize);
    return strip;
}

SkinCanvas drawFaderThumb()
{
    const double w = kDemoThumbWidth, h = kDemoThumbHeight;
    SkinCanvas c (kDemoThumbWidth, kDemoThumbHeight);
    // The body leaves 2 pixels at the top and sides and 3 below, room for the shadow cast 2 pixels
    // down.
    const auto body = sdf::roundedRect (2, 2, w - 4, h - 5, 4);
    c.shadow (body, 0, 2, 3, 0.6);
    c.fill (body, verticalGradient (kMetalLight, kMetalDark, 2, h - 3));
    for (int i = -2; i <= 2; ++i)
    {
        const double y = h / 2 - 1.5 + i * 4;
        c.fill (sdf::segment (6, y, w - 6, y, 0.6), Rgba::fromArgb (0x90000000));
        c.fill (sdf::segment (6, y + 1.2, w - 6, y + 1.2, 0.5), Rgba::fromArgb (0x70ffffff));
    }
    c.fill (sdf::segment (4, h / 2 - 1.5, w - 4, h / 2 - 1.5, 0.8), Rgba::fromArgb (0xff111418));
    return c;
}

// A horizontal LED bar: green, then amber, then red towards the right.
SkinCanvas drawMeterBar()
{
    SkinCanvas c (kDemoMeterWidth, kDemoMeterHeight);
    const Rgba green = Rgba::fromArgb (0xff35d07f), amber = Rgba::fromArgb (0xffffc247), red = Rgba::fromArgb (0xffff4d4d);
    // Segments are 3 pixels wide on a 4-pixel pitch, and the loop stops before a segment that
    // would not fit whole. Each segment's colour comes from its left edge: green below 70 percent
    // of the width, amber below 88 percent, red beyond that.
    for (int x = 0; x + 3 <= kDemoMeterWidth; x += 4)
    {
        const double t = x / (double) kDemoMeterWidth;
        const Rgba colour = t < 0.7 ? green : (t < 0.88 ? amber : red);
        c.paintRect (x, 0, 3, kDemoMeterHeight, verticalGradient (colour.brighter (0.3), colour.brighter (-0.2), 0, kDemoMeterHeight));
    }
    return c;
}

SkinCanvas drawVuFrame (double position)
{
    // The needle pivots low, at 74 percent of the height, so its arc fits in the upper part of the
    // face.
    const double s = kDemoVuSize, cx = s / 2, cy = s * 0.74;
    SkinCanvas c (kDemoVuSize, kDemoVuSize);
    c.fill (sdf::roundedRect (1, 1, s - 2, s - 2, 10), verticalGradient (Rgba::fromArgb (0xff50565e), Rgba::fromArgb (0xff1d2126), 0, s));
    c.fill (sdf::roundedRect (6, 6, s - 12, s - 12, 7), verticalGradient (Rgba::fromArgb (0xfff3e7c4), Rgba::fromArgb (0xffd9c89c), 6, s - 6));

    // The scale starts 50 degrees left of 12 o'clock and sweeps 100 degrees, so it runs evenly
    // from -50 to +50 degrees.
    const double start = 2 * kPi - 50 * kPi / 180, sweep = 100 * kPi / 180;
    c.fill (sdf::arc (cx, cy, 52, 0.8, start, start + sweep), Rgba::fromArgb (0xff2b2620));
    // A thicker red band covers the last quarter of the sweep at radius 55, outside the scale line
    // at 52.
    c.fill (sdf::arc (cx, cy, 55, 2.2, start + sweep * 0.75, start + sweep), Rgba::fromArgb (0xffc8322b));
    // Eleven ticks mark tenths of the sweep. Ticks 0, 5 and 10 start at radius 44 and the others
    // at 47, so those three are longer.
    for (int i = 0; i <= 10; ++i)
    {
        const double a = start + sweep * i / 10.0;
        const double dx = std::sin (a), dy = -std::cos (a);
        const double inner = i % 5 == 0 ? 44 : 47;
        c.fill (sdf::segment (cx + dx * inner, cy + dy * inner, cx + dx * 52, cy + dy * 52, 0.7), Rgba::fromArgb (0xff2b2620));
    }

    // The needle uses the same position-to-angle rule as the scale, so position 0 lies on the
    // first tick and 1 on the last.
    const double a = start + sweep * position;
    const double dx = std::sin (a), dy = -std::cos (a);
    c.fill (sdf::segment (cx, cy, cx + dx * 58, cy + dy * 58, 0.8), Rgba::fromArgb (0xff1a1a1a));
    // Drawn after the needle, this lower cover hides the needle's root, and the pivot cap is drawn
    // over it.
    c.fill (sdf::roundedRect (6, s * 0.74 - 2, s - 12, s * 0.26 - 4, 6), verticalGradient (Rgba::fromArgb (0xff2f343b), Rgba::fromArgb (0xff1b1f24), s * 0.74, s - 6));
    c.fill (sdf::circle (cx, cy, 5), verticalGradient (kMetalLight, kMetalDark, cy - 5, cy + 5));
    c.fill (sdf::roundedRect (1, 1, s - 2, s - 2, 10), [] (double, double) { return Rgba::fromArgb (0); });
    return c;
}

SkinCanvas drawVuStrip()
{
    // Uses the same arrangement as the knob strip: frame i at y = i times kDemoVuSize, with
    // position i / (frames - 1).
    SkinCanvas strip (kDemoVuSize, kDemoVuSize * kDemoVuFrames);
    for (int frame = 0; frame < kDemoVuFrames; ++frame)
        strip.place (drawVuFrame (frame / (double) (kDemoVuFrames - 1)), 0, frame * kDemoVuSize);
    return strip;
}

// Left half: the switch off; right half: on, its lamp lit in the accent colour.
SkinCanvas drawSwitch (const Rgba& accent)
{
    // Both states share one picture twice the switch's width: off in x 0 to w, on in x w to 2w.
    const double w = kDemoSwitchWidth, h = kDemoSwitchHeight;
    SkinCanvas c (kDemoSwitchWidth * 2, kDemoSwitchHeight);
    for (int half = 0; half < 2; ++half)
    {
        const double left = half * w;
        const auto body = sdf::roundedRect (left + 1, 1, w - 2, h - 2, 5);
        c.fill (body, verticalGradient (Rgba::fromArgb (0xff454c55), Rgba::fromArgb (0xff262b31), 1, h - 1));
        c.fill (sdf::roundedRect (left + 1.5, 1.5, w - 3, 1.2, 0.6), Rgba::fromArgb (0x40ffffff));
        const Rgba lamp = half == 0 ? Rgba::fromArgb (0xff14171b) : accent.brighter (0.45);
        // Only the on half gets a translucent accent glow behind its lamp.
        if (half == 1)
            c.fill (sdf::roundedRect (left + 7, 5, w - 14, h - 10, 4), accent.withAlpha (0.45));
        c.fill (sdf::roundedRect (left + 9, 7.5, w - 18, h - 15, 2.5), lamp);
    }
    return c;
}

// An element's attributes as name and value, in the order they are written.
using LayoutAttributes = std::vector<std::pair<std::string, std::string>>;

// Writes one element per line, attributes in the order given.
class LayoutWriter
{
public:
    // Writes a self-closing element on one line, indented two spaces, with each value placed
    // between double quotes exactly as given.
    void element (const std::string& name, const LayoutAttributes& attributes)
    {
        text << "  <" << name;
        for (const auto& [key, value] : attributes)
            text << ' ' << key << "=\"" << value << '"';
        text << "/>\n";
    }

    // Writes the PNG as base64 inside an element named by its number, such as <1>, at 120
    // characters per line.
    void image (int number, const std::vector<uint8_t>& png)
    {
        // The memory-block text form, broken into lines (blanks and line breaks are skipped).
        const juce::String encoded = juce::MemoryBlock (png.data(), png.size()).toBase64Encoding();
        text << "    <" << number << ">";
        const std::string s = encoded.toStdString();
        for (size_t i = 0; i < s.size(); i += 120)
            text << "\n      " << s.substr (i, 120);
        text << "\n    </" << number << ">\n";
    }

    // Accumulates the whole layout; writeLayout also writes the opening and closing tags into it
    // directly.
    std::ostringstream text;
};

std::string n (int value) { return std::to_string (value); }

// The numeric attribute the panel reads into this layout property.
std::string attribute (LayoutPropertyId id) { return layoutPropertyName (id).toString().toStdString(); }

// The caption colour as an ARGB hex string, given as the value of the label colour attribute
// below.
constexpr const char* kCaptionColour = "ff9aa6b4";
constexpr const char* kLabelColourAttribute = "16777957";

// Every caption gets height 14 and font height 11; the width sets the area the text is laid out
// in.
void caption (LayoutWriter& w, int x, int y, int width, const std::string& text)
{
    w.element ("Label", { { "x", n (x) }, { "y", n (y) }, { "width", n (width) }, { "height", "14" },
                          { attribute (LayoutPropertyId::justification), "36" },
                          { attribute (LayoutPropertyId::fontHeight), "11" }, { attribute (LayoutPropertyId::text), text },
                          { kLabelColourAttribute, kCaptionColour } });
}

// The caption sits 2 pixels under the knob and is 16 pixels wider than it, 8 on each side.
void knob (LayoutWriter& w, int x, int y, int control, const std::string& text)
{
    w.element ("knob", { { "x", n (x) }, { "y", n (y) }, { "width", n (kDemoKnobSize) }, { "height", n (kDemoKnobSize) },
                         { attribute (LayoutPropertyId::imageNumber), "1" }, { attribute (LayoutPropertyId::controlId), n (control) },
                         { attribute (LayoutPropertyId::frameCount), n (kDemoKnobFrames) } });
    caption (w, x - 8, y + kDemoKnobSize + 2, kDemoKnobSize + 16, text);
}

// Every combo has height 22 and the same fixed colours; only position, width and control change.
void combo (LayoutWriter& w, int x, int y, int width, int control)
{
    w.element ("Combo", { { "x", n (x) }, { "y", n (y) }, { "width", n (width) }, { "height", "22" },
                          { attribute (LayoutPropertyId::controlId), n (control) },
                          { "16780132", "ff12161b" }, { "16779876", "ffd8dee6" }, { "16780388", "ff3a4656" },
                          { "16780900", "ff8fd3da" }, { "16780644", "ff2a313b" } });
}

// Uses picture 5, the two-state switch strip, with the option attribute set to 1.
void toggle (LayoutWriter& w, int x, int y, int control, const std::string& mask)
{
    // Only a group switch carries a mask.
    LayoutAttributes attributes { { "x", n (x) }, { "y", n (y) }, { "width", n (kDemoSwitchWidth) },
                                  { "height", n (kDemoSwitchHeight) }, { attribute (LayoutPropertyId::imageNumber), "5" },
                                  { attribute (LayoutPropertyId::controlId), n (control) },
                                  { attribute (LayoutPropertyId::option), "1" } };
    if (! mask.empty())
        attributes.push_back ({ attribute (LayoutPropertyId::groupMask), mask });
    w.element ("Button", attributes);
}

// The Images block comes first. Its numbers 1 to 5 are the knob strip, fader thumb, meter bar, VU
// strip and switch that the widgets below name. Each drawing function runs here and is
// PNG-encoded, so the pictures follow the accent colour.
std::string writeLayout (const Rgba& accent, const std::string& title)
{
    LayoutWriter w;
    w.text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    w.text << "<Player width=\"" << kDemoPanelWidth << "\" height=\"" << kDemoPanelHeight << "\">\n";

    w.text << "  <Images>\n";
    w.image (1, drawKnobStrip (accent).toPng());
    w.image (2, drawFaderThumb().toPng());
    w.image (3, drawMeterBar().toPng());
    w.image (4, drawVuStrip().toPng());
    w.image (5, drawSwitch (accent).toPng());
    w.text << "  </Images>\n";

    // Header: instrument name (click: instrument menu), current group (click: group menu), the
    // active groups, and the two output meters.
    w.element ("Label", { { "x", "24" }, { "y", "8" }, { "width", "420" }, { "height", "26" },
                          { attribute (LayoutPropertyId::controlId), "1" }, { attribute (LayoutPropertyId::fontHeight), "21" },
                          { attribute (LayoutPropertyId::text), title }, { kLabelColourAttribute, "fff2f4f6" } });
    // The second and third labels carry no text attribute; they get controls 2 and 3 instead.
    w.element ("Label", { { "x", "24" }, { "y", "34" }, { "width", "180" }, { "height", "18" },
                          { attribute (LayoutPropertyId::controlId), "2" }, { attribute (LayoutPropertyId::fontHeight), "13" },
                          { kLabelColourAttribute, "ff8fd3da" } });
    w.element ("Label", { { "x", "210" }, { "y", "34" }, { "width", "300" }, { "height", "18" },
                          { attribute (LayoutPropertyId::controlId), "3" }, { attribute (LayoutPropertyId::fontHeight), "13" },
                          { kLabelColourAttribute, kCaptionColour } });
    caption (w, 600, 15, 30, "L");
    caption (w, 600, 29, 30, "R");
    // The two meters sit 14 pixels apart at y 18 and 32, beside the L and R captions at 15 and 29,
    // and take controls 1 and 2.
    w.element ("meter", { { "x", "640" }, { "y", "18" }, { "width", n (kDemoMeterWidth) }, { "height", n (kDemoMeterHeight) },
                          { attribute (LayoutPropertyId::imageNumber), "3" }, { attribute (LayoutPropertyId::controlId), "1" } });
    w.element ("meter", { { "x", "640" }, { "y", "32" }, { "width", n (kDemoMeterWidth) }, { "height", n (kDemoMeterHeight) },
                          { attribute (LayoutPropertyId::imageNumber), "3" }, { attribute (LayoutPropertyId::controlId), "2" } });

    // Amp: volume and pan, voice mode, velocity curve and the output pair the current group
    // plays on.
    caption (w, kAmpBox.left, kAmpBox.top + 6, kAmpBox.width, "AMP");
    // Volume takes control 2 and pan takes control 3.
    knob (w, 24, 92, 2, "VOLUME");
    knob (w, 82, 92, 3, "PAN");
    combo (w, 20, 162, 114, 3);
    combo (w, 20, 187, 114, 2);
    caption (w, 16, 216, 58, "OUTPUT");
    combo (w, 74, 212, 60, 102);

    // Envelope of the current group, one knob per stage over the printed contour.
    caption (w, kEnvelopeBox.left, kEnvelopeBox.top + 6, kEnvelopeBox.width, "ENVELOPE");
    // Knob i goes to x 159 + 52 i with control 101 + i, matching the stage ends the printed
    // contour draws.
    const char* stages[] = { "ATTACK", "DECAY", "SUSTAIN", "RELEASE" };
    for (int i = 0; i < 4; ++i)
        knob (w, kEnvelopeKnobLeft + i * kEnvelopeKnobStep, 92, 101 + i, stages[i]);

    // Effects: a mix knob and an on switch each, the rows captioned on the left; under them the
    // delay's note value for each side.
    caption (w, kEffectsBox.left, kEffectsBox.top + 6, kEffectsBox.width, "EFFECTS");
    // Three columns 54 pixels apart, at x 444, 498 and 552, with the row captions in the 58 pixels
    // to their left.
    constexpr int rowCaptionLeft = 384, rowCaptionWidth = 58, columnsLeft = 444;
    caption (w, rowCaptionLeft, 109, rowCaptionWidth, "MIX");
    // Each pair gives the knob's control first, then the switch's.
    const std::pair<int, int> effects[] = { { 410, 202 }, { 407, 201 }, { 414, 203 } };
    const char* effectNames[] = { "CHORUS", "DELAY", "REVERB" };
    for (int i = 0; i < 3; ++i)
    {
        const int x = columnsLeft + i * 54;
        knob (w, x, 92, effects[i].first, effectNames[i]);
        toggle (w, x + 4, 160, effects[i].second, "");
    }
    caption (w, rowCaptionLeft, 163, rowCaptionWidth, "ON / OFF");
    caption (w, rowCaptionLeft, 191, rowCaptionWidth, "DELAY L");
    combo (w, columnsLeft, 187, 156, 200);
    caption (w, rowCaptionLeft, 216, rowCaptionWidth, "DELAY R");
    combo (w, columnsLeft, 212, 156, 201);

    // Groups: the current group's gain, a VU of the main output, and one switch per group. The
    // VU's top lines up with the fader's, clear of the section caption.
    caption (w, kGroupBox.left, kGroupBox.top + 6, kGroupBox.width, "GROUPS");
    // The fader at x 627 lies over the painted track at 638, and its top at 88 matches the VU's.
    w.element ("fader", { { "x", "627" }, { "y", "88" }, { "width", n (kDemoThumbWidth) }, { "height", "144" },
                          { attribute (LayoutPropertyId::imageNumber), "2" }, { attribute (LayoutPropertyId::controlId), "100" } });
    w.element ("vu", { { "x", "664" }, { "y", "88" }, { "width", n (kDemoVuSize) }, { "height", n (kDemoVuSize) },
                       { attribute (LayoutPropertyId::imageNumber), "4" }, { attribute (LayoutPropertyId::controlId), "1" },
                       { attribute (LayoutPropertyId::range), "-30,0" } });
    // Both switches share control 102 and differ only in their mask, 1 for the first and 2 for the
    // second.
    toggle (w, 668, 190, 102, "1");
    toggle (w, 716, 190, 102, "2");
    caption (w, 658, 214, 60, "KEYS");
    caption (w, 706, 214, 60, "PAD");

    // 47 white keys of the framework keyboard's 16 pixels fill the bay.
    w.element ("keyboard", { { "x", "14" }, { "y", "258" }, { "width", "752" }, { "height", "82" },
                             { attribute (LayoutPropertyId::range), "24,103" },
                             { "16797796", "fff4f1ea" }, { "16797797", "ff15181d" }, { "16797799", "333fc1c9" },
                             { "16797800", "aa3fc1c9" }, { "16797798", "ff50555c" } });
    // Closes the root element opened at the top.
    w.text << "</Player>";
    return w.text.str();
}
} // namespace

// Forces the accent opaque by setting the alpha byte, so 0x002b4c6f and 0xff2b4c6f draw the same.
// The same accent goes into both the background and the layout's pictures.
DemoSkin makeDemoSkin (uint32_t accentArgb, const std::string& title)
{
    const Rgba accent = Rgba::fromArgb (accentArgb | 0xff000000u);
    return { drawBackground (accent).toPng(), writeLayout (accent, title) };
}
