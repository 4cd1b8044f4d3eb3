#!/usr/bin/env python3
"""Generate effects/DistortionCurve.cpp, the soft-clipping curve of the distortion stage.

Usage:  python3 tools/gen_distortion_curve.py [output.cpp]
Needs:  numpy (Debian: python3-numpy, so /usr/bin/python3). The generated source is committed;
        builds never run this.

The curve
---------
Entry k holds the curve at the input x = (k - 5000) / 1000, so 10001 entries cover -5 ... +5.
The curve is odd, strictly increasing, 0 at x = 0 and +-0.16073039 at the ends. Its shape is pinned
by the anchor values below (input -> value); everything between them is ours to choose, as long as
the curve stays smooth and strictly increasing.

Method
------
1. Work on the positive half only. For x > 0 write the curve as f(x) = x * exp(g(u)) with
   u = asinh(x / 0.05): g is the logarithm of the secant slope f(x)/x, which is almost constant near
   0 (where the curve is linear with slope 0.56519802) and falls smoothly towards the ends. The
   variable u is linear in x near 0, where g is a gentle quadratic, and logarithmic far from 0, where
   g falls like the logarithm of x; in u, the anchors (spaced from 0.001 to 1) are points that a
   cubic spline follows without the wiggles an interpolant of f itself shows.
2. Interpolate g with a C2 cubic spline through the anchor points. At the left end (x = 0.001) its
   slope is clamped to that of the quadratic term of an odd cubic f = s*x - c*x^3 fitted to the
   first two anchors, so the curve joins its linear start smoothly; at the right end (x = 5) the
   spline is natural (zero second derivative).
3. df/dx = exp(g) * (1 + x * dg/dx), so the curve increases wherever x * dg/dx > -1; the script
   asserts this on a fine grid, asserts that the curve is concave for x > 0 (in double, before
   rounding; a soft clipper whose gain only falls), and asserts strict increase of the final
   single-precision entries.
4. Evaluate f at x = k/1000 for k = 1 ... 5000 in double, round to float, and put every anchor's
   value in exactly (the spline passes through them; this only removes last-bit rounding).
5. Mirror: entry 5000 - k = -(entry 5000 + k) exactly, entry 5000 = 0.

The slope at 0 is the first difference (entry 5001 - entry 5000) / 0.001, which the anchor at 0.001
fixes to 0.56519802.
"""

import math
import sys

import numpy as np

ANCHORS = [  # (input, value), positive half; exact as written
    ("0.001", "0.00056519802"),
    ("0.01", "0.0056329691"),
    ("0.05", "0.026226377"),
    ("0.1", "0.045099139"),
    ("0.2", "0.06735827"),
    ("0.3", "0.080376327"),
    ("0.5", "0.096174285"),
    ("0.75", "0.10820989"),
    ("1", "0.1165168"),
    ("1.5", "0.12795958"),
    ("2", "0.13592704"),
    ("3", "0.14699246"),
    ("4", "0.15475239"),
    ("4.5", "0.15791181"),
    ("5", "0.16073039"),
]

HALF = 5000
SIZE = 2 * HALF + 1


def cubic_spline(u, g, left_slope):
    """Second derivatives of a C2 cubic spline: clamped slope on the left, natural on the right."""
    n = len(u)
    h = np.diff(u)
    a = np.zeros((n, n))
    r = np.zeros(n)
    a[0, 0], a[0, 1] = 2 * h[0], h[0]
    r[0] = 6 * ((g[1] - g[0]) / h[0] - left_slope)
    for i in range(1, n - 1):
        a[i, i - 1], a[i, i], a[i, i + 1] = h[i - 1], 2 * (h[i - 1] + h[i]), h[i]
        r[i] = 6 * ((g[i + 1] - g[i]) / h[i] - (g[i] - g[i - 1]) / h[i - 1])
    a[n - 1, n - 1] = 1.0
    return np.linalg.solve(a, r)


def spline_eval(u, g, m, x):
    """Value and first derivative of the spline at the points x (inside [u0, u_end])."""
    i = np.clip(np.searchsorted(u, x) - 1, 0, len(u) - 2)
    h = u[i + 1] - u[i]
    a = (u[i + 1] - x) / h
    b = (x - u[i]) / h
    val = a * g[i] + b * g[i + 1] + ((a ** 3 - a) * m[i] + (b ** 3 - b) * m[i + 1]) * h * h / 6
    der = (g[i + 1] - g[i]) / h + (-(3 * a * a - 1) * m[i] + (3 * b * b - 1) * m[i + 1]) * h / 6
    return val, der


def build_curve():
    xs = np.array([float(x) for x, _ in ANCHORS])
    fs = np.array([float(f) for _, f in ANCHORS])
    scale = 0.05
    u = np.arcsinh(xs / scale)
    g = np.log(fs / xs)

    # Quadratic term of g = ln(s) - (c/s) x^2 from the first two anchors; its slope in u at x0 is
    # dg/dx * dx/du = -2 (c/s) x0 * scale * cosh(u0).
    c_over_s = (g[0] - g[1]) / (xs[1] ** 2 - xs[0] ** 2)
    left_slope = -2.0 * c_over_s * xs[0] * scale * math.cosh(u[0])
    m = cubic_spline(u, g, left_slope)

    fine_x = np.linspace(xs[0], xs[-1], 200001)
    fine_u = np.arcsinh(fine_x / scale)
    _, gd = spline_eval(u, g, m, fine_u)
    dudx = 1.0 / np.sqrt(scale * scale + fine_x * fine_x)
    assert (fine_x * gd * dudx).min() > -1.0 + 0.05, "curve would not be strictly increasing"

    k = np.arange(1, HALF + 1)
    x = k / 1000.0
    pos = x * np.exp(spline_eval(u, g, m, np.arcsinh(x / scale))[0])
    steps = np.diff(np.concatenate([[0.0], pos]))
    assert np.all(steps > 0) and np.all(np.diff(steps) < 0), "curve not increasing and concave"

    table = np.zeros(SIZE, dtype=np.float32)
    table[HALF + 1:] = pos.astype(np.float32)
    for xtext, ftext in ANCHORS:
        idx = HALF + round(float(xtext) * 1000)
        exact = np.float32(float(ftext))
        assert abs(float(table[idx]) - float(exact)) <= 2 * float(np.spacing(exact)), xtext
        table[idx] = exact
    table[:HALF] = -table[HALF + 1:][::-1]
    table[HALF] = np.float32(0.0)

    assert np.all(np.diff(table.astype(np.float64)) > 0), "not strictly increasing"
    assert np.all(table == -table[::-1]), "not odd"
    return table


def float_literal(v):
    text = "%.9g" % float(v)
    if "e" not in text and "." not in text:
        text += ".0"
    return text + "f"


def write_cpp(table, path):
    lines = [
        "// Generated by tools/gen_distortion_curve.py; edit the script, not this file.",
        "//",
        "// The distortion stage's soft-clipping curve: entry k is the curve at the input",
        "// (k - 5000) / 1000. Odd, strictly increasing, 0 in the middle, +-0.16073039 at the ends.",
        "",
        '#include "effects/EffectTables.h"',
        "",
        "const float kDistortionCurve[kDistortionCurveSize] = {",
    ]
    per_line = 8
    for start in range(0, len(table), per_line):
        chunk = table[start:start + per_line]
        lines.append("    " + ", ".join(float_literal(v) for v in chunk) + ",")
    lines.append("};")
    lines.append("")
    with open(path, "w") as out:
        out.write("\n".join(lines))


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "effects/DistortionCurve.cpp"
    table = build_curve()
    write_cpp(table, path)
    slope = (float(table[HALF + 1]) - float(table[HALF])) / 0.001
    print("wrote %s: %d entries, end %.9g, slope at 0 %.9g" % (path, len(table), table[-1], slope))


if __name__ == "__main__":
    main()
