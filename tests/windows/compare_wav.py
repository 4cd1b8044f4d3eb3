#!/usr/bin/env python3
"""Compares two renders of the headless host (WAV, 32-bit float or 16/24/32-bit PCM).

    compare_wav.py A.wav B.wav [--tolerance T] [--expect-sound]

Fails unless both have the same rate, channel count and length, every sample is finite, and
no sample differs by more than T (default 1e-4, -80 dB: the Linux and the Windows build run the same
code, but their C runtimes' maths functions may differ in the last bits). With --expect-sound
the renders must also not be silent. Prints the largest difference and the peak.
"""

import argparse
import array
import math
import struct
import sys

FLOAT_FORMAT = 3
PCM_FORMAT = 1
EXTENSIBLE_FORMAT = 0xFFFE


def read_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 12 or data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(f"{path}: not a RIFF/WAVE file")

    fmt = None
    samples = None
    pos = 12
    while pos + 8 <= len(data):
        chunk_id = data[pos:pos + 4]
        size = struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if len(body) < size:
            raise ValueError(f"{path}: chunk {chunk_id!r} runs past the end of the file")
        if chunk_id == b"fmt ":
            if size < 16:
                raise ValueError(f"{path}: fmt chunk too short")
            tag, channels, rate, _, _, bits = struct.unpack_from("<HHIIHH", body, 0)
            if tag == EXTENSIBLE_FORMAT:
                if size < 40:
                    raise ValueError(f"{path}: extensible fmt chunk too short")
                tag = struct.unpack_from("<H", body, 24)[0]
            fmt = (tag, channels, rate, bits)
        elif chunk_id == b"data":
            samples = body
        pos += 8 + size + (size & 1)

    if fmt is None or samples is None:
        raise ValueError(f"{path}: fmt or data chunk missing")
    tag, channels, rate, bits = fmt
    if channels < 1:
        raise ValueError(f"{path}: no channels")

    if tag == FLOAT_FORMAT and bits == 32:
        values = array.array("f")
        values.frombytes(samples[:len(samples) // 4 * 4])
    elif tag == PCM_FORMAT and bits in (16, 24, 32):
        width = bits // 8
        scale = float(1 << (bits - 1))
        values = array.array("f", (
            int.from_bytes(samples[i:i + width], "little", signed=True) / scale
            for i in range(0, len(samples) - width + 1, width)))
    else:
        raise ValueError(f"{path}: unsupported sample format {tag} with {bits} bits")

    if sys.byteorder != "little":
        values.byteswap()
    return rate, channels, values


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("a")
    parser.add_argument("b")
    parser.add_argument("--tolerance", type=float, default=1e-4)
    parser.add_argument("--expect-sound", action="store_true")
    args = parser.parse_args()

    rate_a, channels_a, a = read_wav(args.a)
    rate_b, channels_b, b = read_wav(args.b)
    if (rate_a, channels_a, len(a)) != (rate_b, channels_b, len(b)):
        print(f"layouts differ: {rate_a} Hz x {channels_a} ch x {len(a) // channels_a} frames against "
              f"{rate_b} Hz x {channels_b} ch x {len(b) // channels_b} frames")
        return 1

    worst = 0.0
    worst_at = 0
    peak = 0.0
    for i, (x, y) in enumerate(zip(a, b)):
        if not (math.isfinite(x) and math.isfinite(y)):
            print(f"non-finite sample at frame {i // channels_a}, channel {i % channels_a}")
            return 1
        d = abs(x - y)
        if d > worst:
            worst, worst_at = d, i
        peak = max(peak, abs(x), abs(y))

    print(f"{channels_a} channels, {len(a) // channels_a} frames: largest difference {worst:.3g} "
          f"(frame {worst_at // channels_a}, channel {worst_at % channels_a}), peak {peak:.3g}")
    if worst > args.tolerance:
        print(f"difference above the tolerance {args.tolerance:g}")
        return 1
    if args.expect_sound and peak == 0.0:
        print("both renders are silent")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
