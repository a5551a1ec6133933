#!/usr/bin/env python3
"""Independent reference for the gradient-noise tests.

Implements Ken Perlin's published improved noise (2002) in three dimensions, checks it
against the value his reference program prints for noise(3.14, 42, 7), and evaluates the
octave sums in the single-precision order of operations that the C++ code promises
(coordinates and sums in float, the noise itself in double). Float rounding is simulated
with struct: a single IEEE float operation equals the double operation rounded once,
because a double holds more than twice the bits of a float.

Prints C++ initialiser rows (hex-float literals, exact) for:
  fractal   -> core/tests/PerlinNoiseTest.cpp      (kFractalCases)
  noise     -> core/tests/PerlinNoiseTest.cpp      (kNoiseCases)
  sums      -> plugins/standard/tests/GradientNoiseTest.cpp (kSumCases)
  ranges    -> plugins/standard/tests/GradientNoiseTest.cpp (kRangeCases)

Usage: tools/noise_reference.py [fractal|noise|sums|ranges|all]
"""
import math
import struct
import sys

# The permutation of the published improved-noise reference.
PERMUTATION = [
    151, 160, 137, 91, 90, 15, 131, 13, 201, 95, 96, 53, 194, 233, 7, 225, 140, 36, 103, 30,
    69, 142, 8, 99, 37, 240, 21, 10, 23, 190, 6, 148, 247, 120, 234, 75, 0, 26, 197, 62, 94,
    252, 219, 203, 117, 35, 11, 32, 57, 177, 33, 88, 237, 149, 56, 87, 174, 20, 125, 136, 171,
    168, 68, 175, 74, 165, 71, 134, 139, 48, 27, 166, 77, 146, 158, 231, 83, 111, 229, 122, 60,
    211, 133, 230, 220, 105, 92, 41, 55, 46, 245, 40, 244, 102, 143, 54, 65, 25, 63, 161, 1,
    216, 80, 73, 209, 76, 132, 187, 208, 89, 18, 169, 200, 196, 135, 130, 116, 188, 159, 86,
    164, 100, 109, 198, 173, 186, 3, 64, 52, 217, 226, 250, 124, 123, 5, 202, 38, 147, 118,
    126, 255, 82, 85, 212, 207, 206, 59, 227, 47, 16, 58, 17, 182, 189, 28, 42, 223, 183, 170,
    213, 119, 248, 152, 2, 44, 154, 163, 70, 221, 153, 101, 155, 167, 43, 172, 9, 129, 22, 39,
    253, 19, 98, 108, 110, 79, 113, 224, 232, 178, 185, 112, 104, 218, 246, 97, 228, 251, 34,
    242, 193, 238, 210, 144, 12, 191, 179, 162, 241, 81, 51, 145, 235, 249, 14, 239, 107, 49,
    192, 214, 31, 181, 199, 106, 157, 184, 84, 204, 176, 115, 121, 50, 45, 127, 4, 150, 254,
    138, 236, 205, 93, 222, 114, 67, 29, 24, 72, 243, 141, 128, 195, 78, 66, 215, 61, 156, 180,
]
P = PERMUTATION + PERMUTATION

assert sorted(PERMUTATION) == list(range(256)), "permutation table mistyped"


def fade(t):
    return t * t * t * (t * (t * 6 - 15) + 10)


def lerp(t, a, b):
    return a + t * (b - a)


def grad(hash_, x, y, z):
    h = hash_ & 15
    u = x if h < 8 else y
    v = y if h < 4 else (x if h in (12, 14) else z)
    return (u if (h & 1) == 0 else -u) + (v if (h & 2) == 0 else -v)


def noise3(x, y, z):
    """The published algorithm, unchanged, three dimensions."""
    X = math.floor(x) & 255
    Y = math.floor(y) & 255
    Z = math.floor(z) & 255
    x -= math.floor(x)
    y -= math.floor(y)
    z -= math.floor(z)
    u, v, w = fade(x), fade(y), fade(z)
    A = P[X] + Y
    AA = P[A] + Z
    AB = P[A + 1] + Z
    B = P[X + 1] + Y
    BA = P[B] + Z
    BB = P[B + 1] + Z
    return lerp(w, lerp(v, lerp(u, grad(P[AA], x, y, z), grad(P[BA], x - 1, y, z)),
                        lerp(u, grad(P[AB], x, y - 1, z), grad(P[BB], x - 1, y - 1, z))),
                lerp(v, lerp(u, grad(P[AA + 1], x, y, z - 1), grad(P[BA + 1], x - 1, y, z - 1)),
                        lerp(u, grad(P[AB + 1], x, y - 1, z - 1),
                             grad(P[BB + 1], x - 1, y - 1, z - 1))))


# The reference program's own sample output.
assert abs(noise3(3.14, 42, 7) - 0.13691995878400012) < 1e-15, noise3(3.14, 42, 7)


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def noise2(offx, offy, x, y):
    """Improved noise in the plane z = 0 after adding the offsets, in double."""
    return noise3(float(offx) + x, float(offy) + y, 0.0)


def samples(offx, offy, point, lacunarity, octaves):
    """Float noise sample of each octave; the point is scaled in float."""
    px, py = f32(point[0]), f32(point[1])
    lac = f32(lacunarity)
    out = []
    for _ in range(max(octaves, 1)):
        out.append(f32(noise2(offx, offy, px, py)))
        px, py = f32(px * lac), f32(py * lac)
    return out


def clamp01(v):
    return 1.0 if v > 1.0 else (0.0 if v < 0.0 else v)


def fractal(offx, offy, point, p, lac, octaves):
    n = samples(offx, offy, point, lac, octaves)
    s, amp = 0.0, 1.0
    for k in range(octaves):
        s = f32(s + f32(n[k] * amp))
        amp = f32(amp * p)
    return s


def ridged_sum(offx, offy, point, p, lac, octaves):
    n = samples(offx, offy, point, lac, octaves)
    s, amp = 0.0, 1.0
    for k in range(octaves):
        s = f32(s + abs(f32(n[k] * amp)))
        amp = f32(amp * p)
    return -s


def turbulence(offx, offy, point, p, lac, octaves):
    return -ridged_sum(offx, offy, point, p, lac, octaves)


def height_multifractal(offx, offy, point, p, lac, octaves, offset):
    n = samples(offx, offy, point, lac, octaves)
    r = f32(n[0] + offset)
    amp = f32(p)
    for k in range(1, octaves):
        r = f32(r + f32(f32(f32(n[k] + offset) * amp) * r))
        amp = f32(amp * p)
    return r


def experimental(offx, offy, point, p, lac, octaves, offset, gain):
    n = samples(offx, offy, point, lac, octaves)
    t = f32(offset - abs(n[0]))
    r = f32(t * t)
    w = r
    amp = f32(p)
    for k in range(1, octaves):
        weight = clamp01(f32(w * gain))
        r = f32(r + f32(f32(abs(n[k]) * weight) * amp))
        w = n[k]
        amp = f32(amp * p)
    return r


def hybrid_multifractal(offx, offy, point, p, lac, octaves, offset):
    n = samples(offx, offy, point, lac, octaves)
    q = f32(2.0 * p)
    r = f32(n[0] + offset)
    w = r
    amp = q
    for k in range(1, octaves):
        w = min(w, 1.0)
        s = f32(f32(f32(n[k] + offset) * amp) * w)
        r = f32(r + s)
        w = s
        amp = f32(amp * q)
    return r


def ridged_multifractal(offx, offy, point, p, lac, octaves, offset, gain):
    n = samples(offx, offy, point, lac, octaves)
    q = f32(2.0 * p)
    t = f32(offset - abs(n[0]))
    s = f32(t * t)
    r = s
    amp = q
    for k in range(1, octaves):
        weight = clamp01(f32(s * gain))
        t = f32(offset - abs(n[k]))
        s = f32(f32(t * t) * weight)
        r = f32(r + f32(s * amp))
        amp = f32(amp * q)
    return r


K = f32(0.552526)


def estimate_range(style, octaves, p, o):
    p, o = f32(p), f32(o)
    if style in (0, 1, 2):
        total, amp = 0.0, 1.0
        for _ in range(octaves):
            total = f32(total + f32(K * amp))
            amp = f32(amp * p)
        return {0: (-total, total), 1: (-total, 0.0), 2: (0.0, total)}[style]
    lo0, hi0 = f32(o - K), f32(o + K)
    if style not in (4, 5, 6):
        return (0.0, f32(1.45))
    low, high = lo0, hi0
    if style == 4:
        amp = p
        for _ in range(1, octaves):
            low = f32(low + f32(f32(lo0 * amp) * low))
            high = f32(high + f32(f32(hi0 * amp) * high))
            amp = f32(amp * p)
        return (low, high)
    wl, wh = lo0, hi0
    lo_sq, hi_sq = f32(lo0 * lo0), f32(hi0 * hi0) if style == 5 else f32(o * o)
    for _ in range(1, octaves):
        wl = f32(lo_sq * min(wl, 1.0))
        low = f32(low + wl)
        wh = f32(hi_sq * min(wh, 1.0))
        high = f32(high + wh)
    return (low, high)


def classic_offsets(seed):
    """Offsets as a seeded device sets them: two draws of the classic C generator / 256."""
    state = seed & 0xFFFFFFFF
    out = []
    for _ in range(2):
        state = (state * 214013 + 2531011) & 0xFFFFFFFF
        out.append(f32(((state >> 16) & 0x7FFF) / 256.0))
    return out


def lit(v):
    """An exact C++ float literal (with the decimal value as a reading aid)."""
    v = f32(v)
    if v == 0.0:
        return "-0.0f" if math.copysign(1.0, v) < 0 else "0.0f"
    return float(v).hex() + "f"


def dlit(v):
    if v == 0.0:
        return "-0.0" if math.copysign(1.0, v) < 0 else "0.0"
    return float(v).hex()


SEEDED = classic_offsets(1234)

# (offset x, offset y, x, y, persistence, lacunarity, octaves)
FRACTAL_CASES = [
    # lattice points: zero offsets, integer points, lacunarity 2
    (0, 0, 0, 0, 0.5, 2.0, 8),
    (0, 0, 3, -7, 0.5, 2.0, 6),
    (0, 0, -128, 255, 0.7, 2.0, 12),
    # lattice of the offset grid in the first octave only
    (0.5, 0.25, -0.5, 0.75, 0.5, 2.0323532, 1),
    (0.5, 0.25, -0.5, 0.75, 0.5, 2.0323532, 5),
    # non-lattice points
    (0, 0, 0.5, 0.5, 0.5, 2.0, 1),
    (0, 0, 0.3, 0.7, 0.5, 2.0, 4),
    (0, 0, -0.25, 1.75, 0.5, 2.0323532, 8),
    (0, 0, 12.345, -67.891, 0.45, 2.0323532, 16),
    (0, 0, 255.75, 255.25, 0.6, 1.9, 3),
    (SEEDED[0], SEEDED[1], 1.0625, 2.125, 0.5, 2.0323532, 10),
    (SEEDED[0], SEEDED[1], -3.5, 0.01, 0.65, 2.0323532, 7),
    (127.99609375, 0.00390625, 100.1, -200.2, 0.5, 2.0323532, 9),
    (0, 0, 1e-3, -1e-3, 0.5, 2.0, 2),
    (0, 0, 0.5, 0.5, 0.5, 2.0, 0),
]

# (offset x, offset y, x, y) in double
NOISE_CASES = [
    (0, 0, 0.0, 0.0),
    (0, 0, 5.0, -9.0),
    (0, 0, 0.5, 0.5),
    (0, 0, -0.25, 0.5),
    (0, 0, 0.75, 0.5),
    (0, 0, 3.14, 42.0),
    (0, 0, 259.14, -214.0),
    (0, 0, -1000.3, 77.77),
    (SEEDED[0], SEEDED[1], 0.1, 0.2),
    (SEEDED[0], SEEDED[1], -12.5, 3.0625),
]

# (offset x, offset y, x, y, persistence, lacunarity, octaves, offset, gain)
SUM_CASES = [
    (0, 0, 0.3, 0.7, 0.5, 2.0323532, 1, 0.75, 2.0),
    (0, 0, 0.3, 0.7, 0.5, 2.0323532, 6, 0.75, 2.0),
    (0, 0, -4.2, 9.9, 0.6, 2.0323532, 12, 1.0, 2.5),
    (SEEDED[0], SEEDED[1], 1.5, -2.25, 0.45, 2.0323532, 8, 0.7, 1.8),
    (SEEDED[0], SEEDED[1], 33.3, 0.125, 0.5, 2.0, 16, 0.9, 3.0),
    (0, 0, 0.5, 0.5, 0.5, 2.0323532, 0, 0.75, 2.0),
]

SUMS = [
    ("Fractal2D", lambda c: fractal(*c[:6])),
    ("RidgedSum2D", lambda c: ridged_sum(*c[:6])),
    ("Turbulence2D", lambda c: turbulence(*c[:6])),
    ("ExperimentalSum2D", lambda c: experimental(*c[:6], c[6], c[7])),
    ("HeightMultifractal2D", lambda c: height_multifractal(*c[:6], c[6])),
    ("HybridMultifractal2D", lambda c: hybrid_multifractal(*c[:6], c[6])),
    ("RidgedMultifractal2D", lambda c: ridged_multifractal(*c[:6], c[6], c[7])),
]

# (style, octaves, persistence, offset)
RANGE_CASES = [
    (0, 1, 0.5, 0.75), (0, 8, 0.5, 0.75), (1, 6, 0.6, 0.75), (2, 6, 0.6, 0.75),
    (3, 1, 0.5, 0.75), (3, 16, 0.5, 0.75), (7, 4, 0.5, 0.75),
    (4, 1, 0.5, 0.75), (4, 6, 0.5, 0.75), (5, 0, 0.5, 0.75), (5, 6, 0.5, 0.9),
    (6, 6, 0.5, 1.0), (6, 10, 0.45, 0.8),
]


def emit_fractal():
    for c in FRACTAL_CASES:
        ox, oy, x, y, p, lac, octv = c
        v = fractal(f32(ox), f32(oy), (x, y), f32(p), lac, octv)
        print("    {%s, %s, %s, %s, %s, %s, %d, %s},  // %.9g"
              % (lit(ox), lit(oy), lit(x), lit(y), lit(p), lit(lac), octv, lit(v), v))


def emit_noise():
    for ox, oy, x, y in NOISE_CASES:
        v = noise2(f32(ox), f32(oy), x, y)
        print("    {%s, %s, %s, %s, %s},  // %.17g" % (lit(ox), lit(oy), dlit(x), dlit(y), dlit(v), v))


def emit_sums():
    for c in SUM_CASES:
        ox, oy, x, y, p, lac, octv, off, gain = c
        cf = (f32(ox), f32(oy), (x, y), f32(p), lac, octv, f32(off), f32(gain))
        vals = [fn(cf) for _, fn in SUMS]
        print("    {%s, %s, %s, %s, %s, %s, %d, %s, %s,\n     {%s}},"
              % (lit(ox), lit(oy), lit(x), lit(y), lit(p), lit(lac), octv, lit(off), lit(gain),
                 ", ".join(lit(v) for v in vals)))


def emit_ranges():
    for style, octv, p, o in RANGE_CASES:
        lo, hi = estimate_range(style, octv, p, o)
        print("    {%d, %d, %s, %s, %s, %s},  // (%.9g, %.9g)"
              % (style, octv, lit(p), lit(o), lit(lo), lit(hi), lo, hi))


def main():
    what = sys.argv[1] if len(sys.argv) > 1 else "all"
    table = {"fractal": emit_fractal, "noise": emit_noise, "sums": emit_sums,
             "ranges": emit_ranges}
    for name, fn in table.items():
        if what in (name, "all"):
            print("// %s" % name)
            fn()


if __name__ == "__main__":
    main()
