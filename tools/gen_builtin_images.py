#!/usr/bin/env python3
"""Generate editor/BuiltInImageData.cpp, the player panel's fallback pictures as PNG bytes.

Usage:  python3 tools/gen_builtin_images.py [output.cpp]
        python3 tools/gen_builtin_images.py --check editor/BuiltInImageData.cpp
Needs:  Python 3 standard library only. The generated source is committed; builds never run this.
        --check regenerates in memory and fails when the file differs (the test command runs it).

Every picture is drawn here from shapes (no image is read), into 8-bit RGBA, and written as a
non-interlaced PNG. Drawing is deterministic: plain arithmetic on the pixel centres, edges
antialiased by their signed distance; the brushed texture of the panel comes from a fixed linear
congruential sequence.

  kDefaultBackgroundImage  593 x 242  dark brushed panel with a bevelled edge and four screws
  kDefaultButtonImage       34 x 17   two 17 x 17 halves: raised key (left), pressed and lit (right)
  kDefaultFaderImage        31 x 34   fader cap with grip ridges and a centre line
  kDefaultMeterImage         2 x 14   meter bar: green at the bottom, amber, red at the top
  kDefaultVuImage          100 x 6000 60 frames of 100 x 100, a needle dial from the lowest level
                                      (frame 0) to the highest (frame 59)
"""

import math
import struct
import sys
import zlib


# ---- Canvas ------------------------------------------------------------------------------------

class Canvas:
    def __init__(self, width, height, fill=(0, 0, 0, 0)):
        self.width = width
        self.height = height
        self.px = [list(fill) * width for _ in range(height)]

    def get(self, x, y):
        row = self.px[y]
        return row[4 * x:4 * x + 4]

    def blend(self, x, y, rgb, alpha):
        """Paint colour rgb with coverage alpha (0..1) over the pixel (straight alpha)."""
        if alpha <= 0.0 or not (0 <= x < self.width and 0 <= y < self.height):
            return
        alpha = min(alpha, 1.0)
        row = self.px[y]
        i = 4 * x
        da = row[i + 3] / 255.0
        oa = alpha + da * (1.0 - alpha)
        if oa <= 0.0:
            return
        for c in range(3):
            dst = row[i + c] / 255.0
            out = (rgb[c] / 255.0 * alpha + dst * da * (1.0 - alpha)) / oa
            row[i + c] = clamp_byte(out * 255.0)
        row[i + 3] = clamp_byte(oa * 255.0)

    def paste(self, other, ox, oy):
        for y in range(other.height):
            self.px[oy + y][4 * ox:4 * (ox + other.width)] = other.px[y][:]

    def to_rgba_rows(self):
        return [bytes(row) for row in self.px]


def clamp_byte(v):
    return max(0, min(255, int(round(v))))


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def coverage(signed_distance):
    return max(0.0, min(1.0, 0.5 - signed_distance))


def rounded_box_distance(px, py, cx, cy, half_w, half_h, radius):
    qx = abs(px - cx) - (half_w - radius)
    qy = abs(py - cy) - (half_h - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def fill_shape(canvas, distance, colour_at, x0=0, y0=0, x1=None, y1=None):
    """Paints every pixel whose centre lies inside distance(x, y) < 0, antialiased."""
    x1 = canvas.width if x1 is None else x1
    y1 = canvas.height if y1 is None else y1
    for y in range(max(0, y0), min(canvas.height, y1)):
        for x in range(max(0, x0), min(canvas.width, x1)):
            d = distance(x + 0.5, y + 0.5)
            a = coverage(d)
            if a > 0.0:
                canvas.blend(x, y, colour_at(x + 0.5, y + 0.5), a)


# ---- Pictures ----------------------------------------------------------------------------------

def draw_screw(canvas, cx, cy, r):
    fill_shape(canvas, lambda x, y: math.hypot(x - cx, y - cy) - (r + 1.0), lambda x, y: (14, 15, 18),
               int(cx - r - 3), int(cy - r - 3), int(cx + r + 4), int(cy + r + 4))
    fill_shape(canvas, lambda x, y: math.hypot(x - cx, y - cy) - r,
               lambda x, y: mix((150, 154, 162), (70, 73, 80), max(0.0, min(1.0, (y - cy + r) / (2 * r)))),
               int(cx - r - 2), int(cy - r - 2), int(cx + r + 3), int(cy + r + 3))
    # slot at 45 degrees
    s = r * 0.62
    fill_shape(canvas, lambda x, y: segment_distance(x, y, cx - s, cy + s, cx + s, cy - s) - 0.8,
               lambda x, y: (30, 31, 36), int(cx - r), int(cy - r), int(cx + r + 1), int(cy + r + 1))


def background():
    w, h = 593, 242
    c = Canvas(w, h, (0, 0, 0, 255))
    top, bottom = (52, 56, 64), (27, 29, 34)
    seed = 20902
    # Brushed metal: a shade per row that drifts slowly along it, from a fixed sequence.
    for y in range(h):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        row_shade = ((seed >> 16) % 7 - 3) * 0.6
        base = mix(top, bottom, y / (h - 1))
        row = c.px[y]
        for x in range(w):
            drift = 1.5 * math.sin(x * 0.013 + y * 0.7)
            # soft vignette towards the left and right ends
            edge = min(x, w - 1 - x) / 60.0
            shade = row_shade + drift - (0.0 if edge >= 1.0 else (1.0 - edge) * 6.0)
            for k in range(3):
                row[4 * x + k] = clamp_byte(base[k] + shade)
    # Bevel: a light line along the top and left, a dark one along the bottom and right.
    for x in range(w):
        c.blend(x, 0, (120, 126, 138), 0.8)
        c.blend(x, h - 1, (8, 9, 11), 0.9)
    for y in range(h):
        c.blend(0, y, (100, 105, 116), 0.6)
        c.blend(w - 1, y, (8, 9, 11), 0.8)
    # An engraved frame inset from the edge: a dark line with a light line just below and right.
    inset = 8.5
    for offset, colour, alpha in ((0.0, (12, 13, 16), 0.55), (1.0, (95, 100, 110), 0.25)):
        ring = lambda x, y, o=offset: abs(rounded_box_distance(x - o, y - o, w / 2, h / 2, w / 2 - inset,
                                                               h / 2 - inset, 6.0)) - 0.5
        for y in range(h):
            # away from the top and bottom edges the frame lies within 20 pixels of the sides
            columns = range(w) if y <= 20 or y >= h - 20 else list(range(20)) + list(range(w - 20, w))
            for x in columns:
                a = coverage(ring(x + 0.5, y + 0.5)) * alpha
                if a > 0.0:
                    c.blend(x, y, colour, a)
    for sx, sy in ((18, 18), (w - 19, 18), (18, h - 19), (w - 19, h - 19)):
        draw_screw(c, sx + 0.5, sy + 0.5, 4.5)
    return c


def button():
    c = Canvas(34, 17)
    for half, pressed in ((0, False), (17, True)):
        cx, cy = half + 8.5, 8.5
        box = lambda x, y: rounded_box_distance(x, y, cx, cy, 7.5, 7.5, 3.0)
        if pressed:
            face = lambda x, y: mix((40, 43, 50), (70, 74, 84), (y - 1.0) / 15.0)
        else:
            face = lambda x, y: mix((150, 156, 168), (84, 88, 98), (y - 1.0) / 15.0)
        # outline, then face
        fill_shape(c, lambda x, y: rounded_box_distance(x, y, cx, cy, 8.3, 8.3, 3.6), lambda x, y: (12, 13, 16),
                   half, 0, half + 17, 17)
        fill_shape(c, box, face, half, 0, half + 17, 17)
        # indicator lamp: dark when up, a warm amber glow when pressed
        lamp = (255, 176, 48) if pressed else (58, 52, 44)
        fill_shape(c, lambda x, y: math.hypot(x - cx, y - cy) - 2.6, lambda x, y: lamp, half, 0, half + 17, 17)
        if pressed:
            for y in range(17):
                for x in range(half + 1, half + 16):
                    d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                    if 2.6 < d < 6.0 and box(x + 0.5, y + 0.5) < 0:
                        c.blend(x, y, (255, 160, 40), 0.35 * (6.0 - d) / 3.4)
    return c


def fader():
    w, h = 31, 34
    c = Canvas(w, h)
    cx, cy = w / 2, h / 2
    fill_shape(c, lambda x, y: rounded_box_distance(x, y, cx, cy + 0.8, w / 2 - 0.2, h / 2 - 0.6, 4.0),
               lambda x, y: (0, 0, 0))  # drop shadow
    fill_shape(c, lambda x, y: rounded_box_distance(x, y, cx, cy, w / 2 - 1.0, h / 2 - 1.0, 3.5),
               lambda x, y: mix((196, 200, 208), (96, 100, 110), y / h))
    # grip ridges: alternating light and dark lines above and below the centre
    for y in list(range(5, 14, 3)) + list(range(21, 30, 3)):
        for x in range(5, w - 5):
            c.blend(x, y, (60, 63, 70), 0.55)
            c.blend(x, y + 1, (235, 238, 244), 0.35)
    for x in range(3, w - 3):
        c.blend(x, 16, (255, 255, 255), 0.95)
        c.blend(x, 17, (40, 42, 48), 0.6)
    return c


def meter():
    c = Canvas(2, 14, (0, 0, 0, 255))
    for y in range(14):
        if y < 2:
            colour = (232, 52, 40)
        elif y < 5:
            colour = (240, 190, 40)
        else:
            colour = mix((70, 210, 90), (40, 150, 60), (y - 5) / 8.0)
        for x in range(2):
            c.px[y][4 * x:4 * x + 4] = [clamp_byte(colour[0]), clamp_byte(colour[1]), clamp_byte(colour[2]), 255]
    return c


VU_FRAMES = 60
VU_SIZE = 100
VU_SWEEP_DEGREES = 100.0  # needle travel, symmetric about vertical


def vu_dial():
    s = VU_SIZE
    c = Canvas(s, s)
    cx, cy = s / 2, s * 0.78
    fill_shape(c, lambda x, y: rounded_box_distance(x, y, s / 2, s / 2, s / 2 - 0.5, s / 2 - 0.5, 9.0),
               lambda x, y: (10, 11, 13))
    fill_shape(c, lambda x, y: rounded_box_distance(x, y, s / 2, s / 2, s / 2 - 3.0, s / 2 - 3.0, 7.0),
               lambda x, y: mix((246, 232, 196), (214, 196, 150), y / s))
    radius = 44.0
    # scale arc, the top part in red
    for y in range(s):
        for x in range(s):
            px, py = x + 0.5, y + 0.5
            d = math.hypot(px - cx, py - cy)
            angle = math.degrees(math.atan2(px - cx, cy - py))
            if abs(angle) <= VU_SWEEP_DEGREES / 2 + 1 and py < cy:
                a = coverage(abs(d - radius) - 0.7)
                if a > 0:
                    red = angle > VU_SWEEP_DEGREES / 2 * 0.55
                    c.blend(x, y, (200, 40, 30) if red else (50, 44, 36), a)
    # ticks
    for k in range(11):
        angle = math.radians(-VU_SWEEP_DEGREES / 2 + VU_SWEEP_DEGREES * k / 10)
        inner = radius - (6.0 if k % 5 == 0 else 3.5)
        ax, ay = cx + math.sin(angle) * inner, cy - math.cos(angle) * inner
        bx, by = cx + math.sin(angle) * radius, cy - math.cos(angle) * radius
        colour = (200, 40, 30) if k >= 8 else (50, 44, 36)
        fill_shape(c, lambda x, y: segment_distance(x, y, ax, ay, bx, by) - 0.6, lambda x, y: colour,
                   int(min(ax, bx)) - 2, int(min(ay, by)) - 2, int(max(ax, bx)) + 3, int(max(ay, by)) + 3)
    return c


def vu_frame(dial, index):
    s = VU_SIZE
    c = Canvas(s, s)
    c.paste(dial, 0, 0)
    cx, cy = s / 2, s * 0.78
    angle = math.radians(-VU_SWEEP_DEGREES / 2 + VU_SWEEP_DEGREES * index / (VU_FRAMES - 1))
    length = 47.0
    tx, ty = cx + math.sin(angle) * length, cy - math.cos(angle) * length
    fill_shape(c, lambda x, y: segment_distance(x, y, cx, cy, tx, ty) - 0.75, lambda x, y: (20, 20, 22),
               int(min(cx, tx)) - 2, int(min(cy, ty)) - 2, int(max(cx, tx)) + 3, int(max(cy, ty)) + 3)
    # hub
    fill_shape(c, lambda x, y: math.hypot(x - cx, y - cy) - 4.5, lambda x, y: (30, 30, 34),
               int(cx) - 6, int(cy) - 6, int(cx) + 7, int(cy) + 7)
    return c


def vu_strip():
    dial = vu_dial()
    strip = Canvas(VU_SIZE, VU_SIZE * VU_FRAMES)
    for i in range(VU_FRAMES):
        strip.paste(vu_frame(dial, i), 0, i * VU_SIZE)
    return strip


# ---- PNG ---------------------------------------------------------------------------------------

def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def filtered_rows(rows):
    """Each row with the PNG filter (none, sub or up) that leaves the smallest absolute sum."""
    out = bytearray()
    previous = bytes(len(rows[0]))
    for row in rows:
        candidates = [(0, row)]
        candidates.append((1, bytes((row[i] - (row[i - 4] if i >= 4 else 0)) & 0xFF for i in range(len(row)))))
        candidates.append((2, bytes((row[i] - previous[i]) & 0xFF for i in range(len(row)))))
        kind, data = min(candidates, key=lambda c: sum(b if b < 128 else 256 - b for b in c[1]))
        out.append(kind)
        out += data
        previous = row
    return bytes(out)


def encode_png(canvas):
    header = struct.pack(">IIBBBBB", canvas.width, canvas.height, 8, 6, 0, 0, 0)  # 8-bit RGBA, no interlace
    data = zlib.compress(filtered_rows(canvas.to_rgba_rows()), 9)
    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", data) + png_chunk(b"IEND", b"")


# ---- Source ------------------------------------------------------------------------------------

PICTURES = [
    ("kDefaultBackgroundImage", background),
    ("kDefaultButtonImage", button),
    ("kDefaultFaderImage", fader),
    ("kDefaultMeterImage", meter),
    ("kDefaultVuImage", vu_strip),
]


def generate_source():
    lines = ["// Generated by tools/gen_builtin_images.py; edit the script, not this file.", "",
             '#include "editor/BuiltInImages.h"', ""]
    for name, draw in PICTURES:
        png = encode_png(draw())
        lines.append("alignas (8) const unsigned char %s[] = {" % name)
        for i in range(0, len(png), 24):
            lines.append("    " + ",".join(str(b) for b in png[i:i + 24]) + ",")
        lines.append("};")
        lines.append("const size_t %sSize = sizeof (%s);" % (name, name))
        lines.append("")
    return "\n".join(lines)


def main():
    args = sys.argv[1:]
    check = bool(args) and args[0] == "--check"
    if check:
        args = args[1:]
    path = args[0] if args else "editor/BuiltInImageData.cpp"
    source = generate_source()
    if check:
        with open(path, encoding="utf-8") as f:
            if f.read() != source:
                sys.exit("%s differs from what tools/gen_builtin_images.py generates" % path)
        return
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(source)


if __name__ == "__main__":
    main()
