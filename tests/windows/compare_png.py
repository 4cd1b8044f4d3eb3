#!/usr/bin/env python3
"""Compares two pictures of the same editor panel (PNG, 8-bit RGB or RGBA, not interlaced).

    compare_png.py REFERENCE.png OTHER.png

Fails unless both have the same size and, at the fixed points of a regular grid where the
reference is flat (every pixel within RADIUS of the point alike), OTHER shows the same colour
within TOLERANCE per channel at no less than MIN_SHARE of them. Points on edges and text are left
out: two systems draw the same panel with different font renderers and antialiasing. The rest
(backgrounds, knobs, switches, keys, the skin's pictures) must match. The reference must itself
show a panel: enough flat points in several distinct colours. Prints the size and the share.
"""

import struct
import sys
import zlib

GRID = 4         # pixels between the fixed points
RADIUS = 1       # a point is flat when its (2 RADIUS + 1)^2 neighbourhood is: lines 3 pixels
                 # wide (a knob's arc, a switch's light) still count
FLATNESS = 6     # largest channel difference inside a flat neighbourhood
TOLERANCE = 24   # largest channel difference between the pictures at a flat point
# What may differ: the level meters and the needle where they have not come to rest when the
# picture is taken (full meters against resting ones differ at under 0.8% of the points). A
# panel in another colour scheme differs at more than 1.5%.
MIN_SHARE = 0.99
MIN_FLAT_POINTS = 200
MIN_COLOURS = 5  # distinct colours (to 1/8 of each channel's range) among the flat points


def read_png(path):
    """Returns (width, height, rows), each row a bytes object of RGB triples."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG file")
    pos = 8
    header = None
    compressed = bytearray()
    while pos + 8 <= len(data):
        size, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + size]
        if len(body) < size:
            raise ValueError(f"{path}: chunk {kind!r} runs past the end of the file")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            break
        pos += 12 + size
    if header is None:
        raise ValueError(f"{path}: no IHDR chunk")
    width, height, depth, colour_type, _, _, interlace = header
    channels = {2: 3, 6: 4}.get(colour_type)
    if depth != 8 or channels is None or interlace != 0:
        raise ValueError(f"{path}: only 8-bit RGB or RGBA without interlacing is read here")

    raw = zlib.decompress(bytes(compressed))
    stride = width * channels
    if len(raw) != height * (stride + 1):
        raise ValueError(f"{path}: image data of the wrong length")
    rows = []
    previous = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        row = bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = row[i - channels] if i >= channels else 0
            up = previous[i]
            upper_left = previous[i - channels] if i >= channels else 0
            if kind == 1:
                row[i] = (row[i] + left) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + up) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + ((left + up) >> 1)) & 0xFF
            elif kind == 4:
                estimate = left + up - upper_left
                distances = (abs(estimate - left), abs(estimate - up), abs(estimate - upper_left))
                predictor = (left, up, upper_left)[distances.index(min(distances))]
                row[i] = (row[i] + predictor) & 0xFF
            elif kind != 0:
                raise ValueError(f"{path}: unknown row filter {kind}")
        previous = row
        if channels == 4:
            row = bytearray(b for i, b in enumerate(row) if i % 4 != 3)
        rows.append(bytes(row))
    return width, height, rows


def pixel(rows, x, y):
    return rows[y][3 * x:3 * x + 3]


def difference(a, b):
    return max(abs(p - q) for p, q in zip(a, b))


def is_flat(rows, x, y):
    centre = pixel(rows, x, y)
    return all(difference(pixel(rows, x + dx, y + dy), centre) <= FLATNESS
               for dy in range(-RADIUS, RADIUS + 1) for dx in range(-RADIUS, RADIUS + 1))


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    reference_path, other_path = sys.argv[1:]
    width, height, reference = read_png(reference_path)
    other_width, other_height, other = read_png(other_path)
    if (width, height) != (other_width, other_height):
        print(f"different sizes: {width}x{height} and {other_width}x{other_height}")
        return 1

    flat = [(x, y) for y in range(RADIUS, height - RADIUS, GRID) for x in range(RADIUS, width - RADIUS, GRID)
            if is_flat(reference, x, y)]
    colours = {tuple(c >> 5 for c in pixel(reference, x, y)) for x, y in flat}
    if len(flat) < MIN_FLAT_POINTS or len(colours) < MIN_COLOURS:
        print(f"the reference shows no panel: {len(flat)} flat points in {len(colours)} colours")
        return 1

    differing = [(x, y) for x, y in flat if difference(pixel(reference, x, y), pixel(other, x, y)) > TOLERANCE]
    share = 1 - len(differing) / len(flat)
    print(f"size {width}x{height}; {len(flat) - len(differing)} of {len(flat)} flat points alike ({share:.1%}), "
          f"{len(colours)} colours")
    if share < MIN_SHARE:
        for x, y in differing[:12]:
            print(f"  at {x},{y}: {pixel(reference, x, y).hex()} and {pixel(other, x, y).hex()}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
