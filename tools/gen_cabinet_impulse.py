#!/usr/bin/env python3
"""Generate effects/CabinetImpulse.cpp, the loudspeaker cabinet's impulse response.

Usage:  python3 tools/gen_cabinet_impulse.py [output.cpp]
Needs:  numpy (Debian: python3-numpy, so /usr/bin/python3). The generated source is committed;
        builds never run this.
        The result is deterministic (fixed noise seed, no timing-dependent steps).

The impulse
-----------
4352 values at 44100 Hz, each an integer multiple of 1/32768 (the script works in those integer
units, "u" below). Required of it:
  - the first 32 values are the measured onset FIXED_START (peak 32364 u at index 16, and no other
    value reaches that magnitude);
  - the values add up to 6513 u (the gain at 0 Hz);
  - 99 % of the energy lies in the first 449 values and not in the first 448;
  - from index 4096 on every value is at most 3 u in magnitude; the last non-zero value is -1 u at
    index 4273 and the last 78 values are 0 (a convolver that trims trailing zeros keeps 4274
    samples: 32 head segments of 128 plus 178 for its first tail stage);
  - its magnitude response at the eleven POINTS (Hz, dB) within +-0.5 dB (we reach far less).

Method
------
1. Target curve. A smooth magnitude curve through the eleven points: piecewise cubic Hermite,
   monotone between anchors (Fritsch-Carlson), interpolated in dB over log frequency. Extra
   anchors shape what the points leave open like a closed-back guitar cabinet: the response falls
   below 50 Hz towards the gain at 0 Hz that the sum fixes (6513 u, -14.03 dB), and above 16 kHz
   falls on towards -45 dB at 22050 Hz.
2. Early response. The samples 32 ... 1023 follow the fixed onset; they are chosen by weighted
   least squares so that the whole response comes close to the target curve in relative terms:
   error |H(f)/T(f) - e^(i*phase)| on a 5 Hz grid (fine enough that nothing hides between grid
   points of a ~1000-sample response), weighted for equal shares per octave, with 0 Hz and the
   eleven points weighted 30x. The magnitude-only fit is solved by phase iteration: keep the phase
   of the current response, solve the linear problem for the complex target, repeat (no step
   raises the error). A ridge term growing as exp(2n/120) lets the response decay instead of
   ringing on.
3. Tail. Real cabinet responses end in a long low-level decay. White noise filtered by the early
   response gives it the cabinet's colour; an envelope fades it in over samples 128 ... 448, decays
   it exponentially with a time constant of TAIL_TAU samples, and fades it out with a half cosine
   over 4096 ... 4273 so that it stays within 3 u there.
4. Least squares again (step 2) with the tail as part of the fixed background, so the early
   response compensates the colour the tail adds.
5. Exact points. With the phases of step 4 held, the eleven points and the sum are linear
   equations; their minimum-norm solution with a weight falling as exp(-n/800) over 32 ... 4095
   meets them exactly. The weight has to be that long: over a few hundred samples 0, 50 and 100 Hz
   are barely distinguishable, and the change would need amplitudes of hundreds of u; over
   thousands it needs a few u.
6. Energy share. The tail's level is the free knob for the 99 % point: regula falsi on the tail
   gain puts 99 % of the total energy in the middle of the energy of sample 448 (the 449th), so
   that the first 448 samples hold less and the first 449 hold more. Steps 4 and 5 are repeated
   for every trial gain. Near a zero crossing of the waveform that window is so narrow that
   rounding alone could move the point out of it, so the noise seed is the first from NOISE_SEED
   on whose design leaves |sample 448| >= MIN_SAMPLE_448 u (seed 1 does).
7. Quantisation. Round to whole u; set the tail's last sample (4273) to -1 u and clear everything
   after it. Rounding 4000 samples moves the response by about 5e-4 of full scale, 0.1 dB at the
   -28.7 dB point, so the exact-point correction of step 5 is repeated on 32 ... 448 alone
   (weight exp(-n/200)) and those samples are rounded again; the sum gets its exact value by
   moving single samples, evenly spread over 300 ... 447, by 1 u; of a few such passes the one with
   the smallest largest point error is kept (its rounding noise covers 417 samples, not 4000).
8. Verify every property above on the integers, print the achieved figures, and write the table
   as the quotients value/32768.0f (exact in single precision).

Achieved (seed 1): sum 6513 u; energy share 0.989894 of the first 448 and 0.990106 of the first
449 samples; largest value from 4096 on 1 u; point errors within 0.011 dB (largest at 12 kHz);
the response stays within about 2.6 dB of the target curve between the points (20 Hz ... 21 kHz).
"""

import sys

import numpy as np

FS = 44100.0
SIZE = 4352
LENGTH = 4274                 # index of the first of the trailing zeros
ENERGY_SAMPLES = 449          # 99 % of the energy lies in this many leading samples
EARLY_END = 1024              # least-squares design covers 32 ... EARLY_END - 1
TAIL_START = 4096             # from here every value is at most TAIL_LIMIT in magnitude
TAIL_LIMIT = 3
EXACT_END = TAIL_START        # exact-point corrections use 32 ... EXACT_END - 1
TAIL_TAU = 520.0              # tail envelope time constant, samples
TARGET_SUM = 6513
CORRECTION_TAU = 800.0        # weight of the exact-point correction falls as exp(-n / this)
HEAD_CORRECTION_TAU = 200.0   # the same after rounding, on 32 ... 448 only
HEAD_ROUNDS = 6               # correct-and-round passes after rounding
NOISE_SEED = 1                # first seed tried for the tail noise
MIN_SAMPLE_448 = 400          # |value at 448| in u the chosen tail must leave (step 6)

FIXED_START = [
    -139, -210, -317, -506, -774, -1082, -1194, -892, -236, 758, 2630, 5831, 10439, 16241, 22687,
    28669, 32364, 32125, 28238, 22700, 16013, 6214, -6128, -14521, -13437, -6019, 1359, 6269, 9178,
    11601, 14420, 16585,
]
PEAK_INDEX = 16

POINTS = [  # (Hz, dB)
    (50, 8.2), (100, 21.4), (200, 27.1), (500, 22.2), (1000, 20.3), (2000, 10.6), (3000, 19.1),
    (5000, 1.6), (8000, 0.4), (12000, -18.1), (16000, -28.7),
]
POINT_TOLERANCE_DB = 0.5

# Extra anchors of the target curve below and above the points (Hz, dB).
LOW_ANCHORS = [(5, -13.9), (10, -12.5), (20, -7.2), (30, -1.4)]
HIGH_ANCHORS = [(19000, -38.0), (22050, -45.0)]

UNIT = 32768.0


def pchip(x, y, xq):
    """Monotone piecewise cubic Hermite interpolation (Fritsch-Carlson derivatives)."""
    h = np.diff(x)
    d = np.diff(y) / h
    n = len(x)
    m = np.zeros(n)
    for k in range(1, n - 1):
        if d[k - 1] * d[k] > 0:
            w1 = 2 * h[k] + h[k - 1]
            w2 = h[k] + 2 * h[k - 1]
            m[k] = (w1 + w2) / (w1 / d[k - 1] + w2 / d[k])
    m[0], m[-1] = d[0], d[-1]
    i = np.clip(np.searchsorted(x, xq) - 1, 0, n - 2)
    t = (xq - x[i]) / h[i]
    return ((2 * t ** 3 - 3 * t ** 2 + 1) * y[i] + (t ** 3 - 2 * t ** 2 + t) * h[i] * m[i]
            + (-2 * t ** 3 + 3 * t ** 2) * y[i + 1] + (t ** 3 - t ** 2) * h[i] * m[i + 1])


def target_db(f):
    anchors = LOW_ANCHORS + POINTS + HIGH_ANCHORS
    af = np.log(np.array([a[0] for a in anchors], float))
    ad = np.array([a[1] for a in anchors], float)
    return pchip(af, ad, np.log(np.maximum(f, anchors[0][0])))


def dtft_matrix(freqs, indices):
    return np.exp(-2j * np.pi * np.outer(np.asarray(freqs) / FS, indices))


def response(h, freqs):
    return dtft_matrix(freqs, np.arange(len(h))) @ h


def point_errors_db(h):
    freqs = [p[0] for p in POINTS]
    return 20 * np.log10(np.abs(response(h, freqs))) - np.array([p[1] for p in POINTS])


class EarlyDesign:
    """Phase-iterated weighted least squares for the samples 32 ... EARLY_END - 1 (steps 2 and 4)."""

    def __init__(self):
        spacing_hz, point_weight, ridge_scale, ridge_tau = 5.0, 30.0, 1e-3, 120.0
        point_freqs = np.array([p[0] for p in POINTS], float)
        grid = np.arange(0.0, FS / 2 + spacing_hz / 2, spacing_hz)
        self.freqs = np.unique(np.concatenate([grid, point_freqs]))
        self.target = 10 ** (target_db(self.freqs) / 20)
        self.target[0] = TARGET_SUM / UNIT
        self.index = np.arange(len(FIXED_START), EARLY_END)
        self.basis = dtft_matrix(self.freqs, self.index)
        weight = np.sqrt(np.gradient(self.freqs) / np.maximum(self.freqs, 20.0)) / self.target
        weight[np.isin(self.freqs, point_freqs)] *= point_weight
        weight[0] *= point_weight
        self.weight = weight
        rows = np.vstack([self.basis.real * weight[:, None], self.basis.imag * weight[:, None]])
        ridge = ridge_scale * np.exp(2 * (self.index - len(FIXED_START)) / ridge_tau)
        normal = rows.T @ rows + np.diag(np.minimum(ridge, 1e6))
        self.rows = rows
        # The normal matrix is fixed; only the right-hand side follows the phase.
        self.solver = np.linalg.inv(normal) @ rows.T

    def solve(self, background, iterations=150):
        """Early samples that, added to background (length LENGTH), best meet the target curve."""
        fixed = response(background, self.freqs)
        phase = np.angle(fixed)
        x = np.zeros(len(self.index))
        for _ in range(iterations):
            goal = self.target * np.exp(1j * phase) - fixed
            x = self.solver @ np.concatenate([goal.real * self.weight, goal.imag * self.weight])
            phase = np.angle(fixed + self.basis @ x)
        h = background.copy()
        h[self.index] += x
        return h


def exact_correction(h, end, tau, phases=None):
    """Minimum-norm change of samples 32 ... end - 1 meeting the points and the sum exactly.

    The points keep the phase they have (or the given phases), which makes them linear equations.
    The change is weighted by exp(-(n - 32) / tau): a long weight separates the low points from each
    other and from 0 Hz with small amplitudes; a short one keeps the change in the early part."""
    freqs = np.array([p[0] for p in POINTS], float)
    goal_mag = 10 ** (np.array([p[1] for p in POINTS]) / 20)
    idx = np.arange(len(FIXED_START), end)
    if phases is None:
        phases = np.angle(response(h, freqs))
    basis = dtft_matrix(freqs, idx)
    c = np.vstack([basis.real, basis.imag, np.ones((1, len(idx)))])
    current = response(h, freqs)
    goal = goal_mag * np.exp(1j * phases)
    d = np.concatenate([(goal - current).real, (goal - current).imag,
                        [TARGET_SUM / UNIT - h.sum()]])
    w = np.exp(-(idx - idx[0]) / tau)
    change = w * (c.T @ np.linalg.solve((c * w[None, :]) @ c.T, d))
    out = h.copy()
    out[idx] += change
    return out, phases


def tail_shape(early, seed):
    """Unit-level tail: coloured noise under the fade-in / decay / fade-out envelope (step 3)."""
    rng = np.random.default_rng(seed)
    noise = rng.standard_normal(LENGTH + EARLY_END)
    coloured = np.convolve(noise, early[:EARLY_END])[EARLY_END:EARLY_END + LENGTH]
    coloured /= np.sqrt(np.mean(coloured ** 2))
    n = np.arange(LENGTH, dtype=float)
    envelope = np.exp(-(n - (ENERGY_SAMPLES - 1)) / TAIL_TAU)
    fade_in = np.clip((n - 128) / (ENERGY_SAMPLES - 1 - 128), 0, 1)
    envelope *= 0.5 - 0.5 * np.cos(np.pi * fade_in)
    fade_out = np.clip((n - TAIL_START) / (LENGTH - 1 - TAIL_START), 0, 1)
    envelope *= 0.5 + 0.5 * np.cos(np.pi * fade_out)
    return coloured * envelope


def energy_miss(h):
    """How far 99 % of the energy lies from the middle of the energy of sample 448, as a share
    of the total energy (0: in the middle; within +-0.5 * e448 / total: inside sample 448)."""
    e = h.astype(float) ** 2
    before = e[:ENERGY_SAMPLES - 1].sum()
    return (0.99 * e.sum() - before - 0.5 * e[ENERGY_SAMPLES - 1]) / e.sum()


def energy_ok(q):
    e = q.astype(float) ** 2
    cumulative = np.cumsum(e)
    return cumulative[ENERGY_SAMPLES - 2] < 0.99 * e.sum() <= cumulative[ENERGY_SAMPLES - 1]


def design_continuous(design, tail, gain):
    """Steps 4 and 5 for one tail gain (the tail is 0 where the fixed onset lies)."""
    background = gain * tail
    background[:len(FIXED_START)] = np.array(FIXED_START) / UNIT
    h = design.solve(background)
    h, _ = exact_correction(h, EXACT_END, CORRECTION_TAU)
    return h


def fix_sum(q):
    """Give the integers their exact sum by moving single samples, spread over 300 ... 447, by 1."""
    missing = int(TARGET_SUM - q.sum())
    if missing != 0:
        spots = np.linspace(300, ENERGY_SAMPLES - 2, abs(missing)).round().astype(int)
        assert len(set(spots)) == abs(missing), "sum fix-up needs more room"
        q[spots] += np.sign(missing)
    return q


def quantise(h):
    """Integers from the continuous design (step 7)."""
    q = np.round(h * UNIT)
    q[:len(FIXED_START)] = FIXED_START
    q[LENGTH - 1] = -1
    q[LENGTH:] = 0
    freqs = np.array([p[0] for p in POINTS], float)
    phases = np.angle(response(h, freqs))
    head = slice(len(FIXED_START), ENERGY_SAMPLES)
    best = fix_sum(q.copy())
    for _ in range(HEAD_ROUNDS):
        corrected, _ = exact_correction(q / UNIT, ENERGY_SAMPLES, HEAD_CORRECTION_TAU, phases)
        q = q.copy()
        q[head] = np.round(corrected[head] * UNIT)
        q = fix_sum(q)
        if np.abs(point_errors_db(q / UNIT)).max() < np.abs(point_errors_db(best / UNIT)).max():
            best = q
    return best


def verify(q):
    assert len(q) == SIZE
    assert np.all(q == np.round(q))
    assert list(q[:len(FIXED_START)]) == FIXED_START
    assert q.sum() == TARGET_SUM, q.sum()
    others = np.abs(np.delete(q, PEAK_INDEX))
    assert others.max() < q[PEAK_INDEX], "peak is not at index 16"
    assert np.abs(q).max() <= 32767
    e = q ** 2
    cumulative = np.cumsum(e)
    assert cumulative[ENERGY_SAMPLES - 2] < 0.99 * e.sum() <= cumulative[ENERGY_SAMPLES - 1]
    assert np.abs(q[TAIL_START:]).max() <= TAIL_LIMIT
    assert q[LENGTH - 1] == -1 and np.all(q[LENGTH:] == 0)
    errors = point_errors_db(q / UNIT)
    assert np.abs(errors).max() < POINT_TOLERANCE_DB
    return errors


def tune_tail_gain(design, tail):
    """Tail gain that puts 99 % of the energy in the middle of sample 448 (step 6): regula falsi
    (Illinois variant) on a bracket, to a twentieth of that sample's share of the energy."""
    def miss(gain):
        h = design_continuous(design, tail, gain)
        return energy_miss(h), h

    lo, hi = 0.005, 0.05
    m_lo, _ = miss(lo)
    m_hi, _ = miss(hi)
    assert m_lo < 0 < m_hi, "tail gain bracket does not hold the 99 % point"
    side = 0
    for _ in range(60):
        gain = (lo * m_hi - hi * m_lo) / (m_hi - m_lo)
        m, h = miss(gain)
        window = h[ENERGY_SAMPLES - 1] ** 2 / (h ** 2).sum()
        if abs(m) < 0.05 * window:
            return gain, h
        if m < 0:
            lo, m_lo = gain, m
            if side == -1:
                m_hi /= 2
            side = -1
        else:
            hi, m_hi = gain, m
            if side == 1:
                m_lo /= 2
            side = 1
    raise RuntimeError("tail gain search did not converge")


def build():
    design = EarlyDesign()
    start = np.zeros(LENGTH)
    start[:len(FIXED_START)] = np.array(FIXED_START) / UNIT
    early = design.solve(start)

    # The 99 % point must fall inside the energy of one sample, 448. Near a zero crossing of the
    # waveform that window is so narrow that rounding alone can move the point out of it, so we
    # take the first noise seed whose tail leaves sample 448 well clear of zero.
    for seed in range(NOISE_SEED, NOISE_SEED + 100):
        tail = tail_shape(early, seed)
        gain, h = tune_tail_gain(design, tail)
        if abs(h[ENERGY_SAMPLES - 1]) * UNIT < MIN_SAMPLE_448:
            continue
        q = quantise(h)
        if energy_ok(q) and np.abs(q[TAIL_START:]).max() <= TAIL_LIMIT:
            full = np.zeros(SIZE)
            full[:LENGTH] = q[:LENGTH]
            return full, gain, seed
    raise RuntimeError("no noise seed gives a tail that meets the energy window")


def write_cpp(q, path):
    lines = [
        "// Generated by tools/gen_cabinet_impulse.py; edit the script, not this file.",
        "//",
        "// The loudspeaker cabinet's impulse response at 44100 Hz. Each value is n / 32768 for an",
        "// integer n, written as that quotient so the literal is exact in single precision.",
        "",
        '#include "effects/EffectTables.h"',
        "",
        "const float kCabinetImpulse[kCabinetImpulseSize] = {",
    ]
    per_line = 8
    for start in range(0, len(q), per_line):
        chunk = q[start:start + per_line]
        lines.append("    " + ", ".join("%d / 32768.0f" % int(v) for v in chunk) + ",")
    lines.append("};")
    lines.append("")
    with open(path, "w") as out:
        out.write("\n".join(lines))


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "effects/CabinetImpulse.cpp"
    q, gain, seed = build()
    errors = verify(q)
    e = q ** 2
    share = np.cumsum(e) / e.sum()
    print("wrote %s" % path)
    print("noise seed %d, tail gain %.6f, sum %d u, energy share of the first 448 / 449 samples %.6f / %.6f"
          % (seed, gain, q.sum(), share[ENERGY_SAMPLES - 2], share[ENERGY_SAMPLES - 1]))
    print("largest value from %d on: %d u; last non-zero at %d"
          % (TAIL_START, np.abs(q[TAIL_START:]).max(), np.nonzero(q)[0][-1]))
    for (f, db), err in zip(POINTS, errors):
        print("  %6d Hz  target %+6.1f dB  error %+.4f dB" % (f, db, err))
    write_cpp(q, path)


if __name__ == "__main__":
    main()
