#!/usr/bin/python3
"""Independent reference for the world's deterministic randomness.

Written from the algorithm descriptions alone (seed mixer, PCG64, the noise permutation and
octave noise, the coordinate hashes, the day seeds, MT19937 and the daily weather, the cloud
score texture), never from the C++ code. Its output is pasted into the golden tables of the
C++ tests. The two generators are cross-checked against numpy's PCG64 (same seed mixer) and
Python's random module (MT19937 with array seeding and 53-bit draws).

Run with Debian's interpreter: /usr/bin/python3 tools/golden_world_randomness.py
"""

import hashlib
import math
import random

import numpy as np

M32 = (1 << 32) - 1
M64 = (1 << 64) - 1
M128 = (1 << 128) - 1


# --- Seed mixer and PCG64 -------------------------------------------------------------------

def entropy_words(seed):
    if seed < 0:
        raise ValueError("negative seed")
    words = []
    while True:
        words.append(seed & M32)
        seed >>= 32
        if seed == 0:
            return words


def mixed_state(words):
    const = [0x43B0D7E5]

    def hash_word(v):
        v = (v ^ const[0]) & M32
        const[0] = (const[0] * 0x931E8875) & M32
        v = (v * const[0]) & M32
        return v ^ (v >> 16)

    def mix(x, y):
        r = (0xCA01F9DD * x - 0x4973F715 * y) & M32
        return r ^ (r >> 16)

    pool = [hash_word(words[i] if i < len(words) else 0) for i in range(4)]
    for i in range(4):
        for j in range(4):
            if i != j:
                pool[j] = mix(pool[j], hash_word(pool[i]))
    for word in words[4:]:
        for j in range(4):
            pool[j] = mix(pool[j], hash_word(word))
    const_b = 0x8B51F9DD
    w = []
    for k in range(8):
        v = pool[k % 4] ^ const_b
        const_b = (const_b * 0x58F38DED) & M32
        v = (v * const_b) & M32
        w.append(v ^ (v >> 16))
    return [w[2 * i] + (w[2 * i + 1] << 32) for i in range(4)]


PCG_MULT = 0x2360ED051FC65DA44385DF649FCCF645


class Pcg:
    def __init__(self, words):
        q = mixed_state(words)
        initial = (q[0] << 64) + q[1]
        self.inc = (((q[2] << 64) + q[3]) * 2 + 1) & M128
        self.state = 0
        self.step()
        self.state = (self.state + initial) & M128
        self.step()
        self.high = None

    def step(self):
        self.state = (self.state * PCG_MULT + self.inc) & M128

    def next64(self):
        self.step()
        x = ((self.state >> 64) ^ self.state) & M64
        r = self.state >> 122
        return ((x >> r) | (x << ((64 - r) % 64))) & M64

    def next32(self):
        if self.high is not None:
            h, self.high = self.high, None
            return h
        d = self.next64()
        self.high = d >> 32
        return d & M32

    def next_float32(self):
        return np.float32(self.next32() >> 8) / np.float32(16777216.0)


def noise_seed_words(seed):
    # Negative noise seeds are read modulo 2^64 (two's complement).
    return entropy_words(seed % (1 << 64))


def permutation(seed):
    return permutation_of_words(noise_seed_words(seed))


def permutation_of_words(words):
    g = Pcg(words)
    p = list(range(256))
    for i in range(255, 0, -1):
        mask = 1
        while mask < i:
            mask = mask * 2 + 1
        while True:
            j = g.next32() & mask
            if j <= i:
                break
        p[i], p[j] = p[j], p[i]
    return p + p


def cross_check_generators():
    for seed in (0, 1, 1337, 32117, (1 << 32) + 5, (1 << 64) - 1, (1 << 160) + 12345):
        ours = Pcg(entropy_words(seed))
        theirs = np.random.PCG64(seed)
        raws = theirs.random_raw(8)
        for raw in raws:
            assert ours.next64() == int(raw), seed
        assert permutation_of_words(entropy_words(seed))[:256] == list(np.random.default_rng(seed).permutation(256)), seed
        floats = np.random.default_rng(seed).random(64, dtype=np.float32)
        ours = Pcg(entropy_words(seed))
        assert [ours.next_float32() for _ in range(64)] == list(floats), seed
    for seed in (0, 1, 1337, (1 << 32), (1 << 64) - 1, 123456789012345678901234567890):
        ours = Mt(entropy_words(seed))
        theirs = random.Random(seed)
        for _ in range(16):
            assert ours.res53() == theirs.random(), seed


# --- Noise -----------------------------------------------------------------------------------

def fade(t):
    return ((t * t) * t) * (((t * 6.0) - 15.0) + 10.0)


def lerp(a, b, t):
    return a + t * (b - a)


def grad(h, x, y):
    h &= 7
    p, q = (x, y) if h < 4 else (y, x)
    return p + q if (h & 1) == 0 else (-p) + (-q)


def sample(perm, x, y):
    fx = float(math.floor(x))
    fy = float(math.floor(y))
    xf = x - fx
    yf = y - fy
    u = fade(xf)
    v = fade(yf)
    xi = int(fx) & 255
    yi = int(fy) & 255
    P = perm
    aa = P[P[xi] + yi]
    ab = P[P[xi] + yi + 1]
    ba = P[P[xi + 1] + yi]
    bb = P[P[xi + 1] + yi + 1]
    x1 = lerp(grad(aa, xf, yf), grad(ba, xf - 1.0, yf), u)
    x2 = lerp(grad(ab, xf, yf - 1.0), grad(bb, xf - 1.0, yf - 1.0), u)
    return lerp(x1, x2, v)


def fractal(perm, x, y, octaves=4, lacunarity=2.0, gain=0.5):
    value = 0.0
    amplitude = 1.0
    frequency = 1.0
    total = 0.0
    for _ in range(octaves):
        value = value + sample(perm, x * frequency, y * frequency) * amplitude
        total = total + amplitude
        amplitude = amplitude * gain
        frequency = frequency * lacunarity
    return value / total


# --- Hashes ----------------------------------------------------------------------------------

def hash_u32(seed, x, z, salt=0):
    v = (seed + salt * 15485907386658061715 + x * 11400714819323198485 + z * 13787848793156543929) % (1 << 64)
    v = ((v ^ (v >> 30)) * 13787848793156543929) % (1 << 64)
    v = ((v ^ (v >> 27)) * 10723151780598845931) % (1 << 64)
    v = v ^ (v >> 31)
    return v >> 32


def stable_day_seed(world_seed, day_index):
    v = (world_seed % (1 << 64)) ^ ((day_index + 11400714819323198485) % (1 << 64))
    w = (v ^ (v >> 30)) * 13787848793156543929
    y = (w ^ (w >> 27)) * 10723151780598845931
    return (y ^ (y >> 31)) % (1 << 64)


# --- MT19937 and the weather ----------------------------------------------------------------

class Mt:
    N = 624
    M = 397

    def __init__(self, key):
        self.mt = [0] * self.N
        self.index = self.N
        self.init_genrand(19650218)
        mt = self.mt
        i, j = 1, 0
        for _ in range(max(self.N, len(key))):
            mt[i] = ((mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1664525)) + key[j] + j) & M32
            i += 1
            j += 1
            if i >= self.N:
                mt[0] = mt[self.N - 1]
                i = 1
            if j >= len(key):
                j = 0
        for _ in range(self.N - 1):
            mt[i] = ((mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1566083941)) - i) & M32
            i += 1
            if i >= self.N:
                mt[0] = mt[self.N - 1]
                i = 1
        mt[0] = 0x80000000

    def init_genrand(self, s):
        self.mt[0] = s & M32
        for i in range(1, self.N):
            prev = self.mt[i - 1]
            self.mt[i] = (1812433253 * (prev ^ (prev >> 30)) + i) & M32

    def twist(self):
        mt = self.mt
        for k in range(self.N):
            y = (mt[k] & 0x80000000) | (mt[(k + 1) % self.N] & 0x7FFFFFFF)
            mt[k] = mt[(k + self.M) % self.N] ^ (y >> 1) ^ (0x9908B0DF if y & 1 else 0)
        self.index = 0

    def next32(self):
        if self.index >= self.N:
            self.twist()
        y = self.mt[self.index]
        self.index += 1
        y ^= y >> 11
        y ^= (y << 7) & 0x9D2C5680
        y ^= (y << 15) & 0xEFC60000
        y ^= y >> 18
        return y

    def res53(self):
        a = self.next32() >> 5
        b = self.next32() >> 6
        return (a * 67108864.0 + b) / 9007199254740992.0


PROFILES = [
    ("calm_sunny", 0.14, 0.0, 0.0, 0.0, (1.0, 1.0, 1.0), 0.02, 0.1, 0.0),
    ("clear", 0.12, 0.04, 0.45, 0.03, (1.0, 1.0, 1.0), 0.25, 0.45, 0.0),
    ("scattered", 0.23, 0.32, 0.62, 0.1, (0.96, 0.98, 1.0), 0.35, 0.7, 0.0),
    ("calm_cloudy", 0.16, 0.62, 0.74, 0.14, (0.9, 0.92, 0.92), 0.03, 0.16, 0.0),
    ("cloudy", 0.17, 0.58, 0.76, 0.17, (0.88, 0.9, 0.92), 0.45, 0.85, 0.0),
    ("overcast", 0.07, 0.82, 0.84, 0.24, (0.74, 0.76, 0.78), 0.35, 0.65, 0.0),
    ("rainy_cloudy", 0.06, 0.92, 0.9, 0.3, (0.5, 0.52, 0.55), 0.9, 1.35, 0.7),
    ("thunderstorm", 0.05, 0.99, 0.68, 0.42, (0.34, 0.35, 0.41), 1.25, 2.0, 1.0),
]


def clamp01(v):
    return max(0.0, min(1.0, v))


def mix(a, b, f):
    t = clamp01(f)
    return a * (1.0 - t) + b * t


def smoothstep(e0, e1, v):
    if e0 == e1:
        return 1.0 if v >= e1 else 0.0
    t = clamp01((v - e0) / (e1 - e0))
    return t * t * (3.0 - 2.0 * t)


def daily_target(world_seed, day):
    g = Mt(entropy_words(stable_day_seed(world_seed, day)))
    roll = g.res53() * math.fsum(p[1] for p in PROFILES)
    chosen = PROFILES[-1]
    running = 0.0
    for profile in PROFILES:
        running += profile[1]
        if running >= roll:
            chosen = profile
            break
    name, _, coverage, opacity, shadow, tint, lo, hi, rain = chosen
    speed = lo + (hi - lo) * g.res53()
    angle = 0.0 + (2.0 * math.pi - 0.0) * g.res53()
    wind = (math.cos(angle) * speed, math.sin(angle) * speed)
    return dict(name=name, coverage=coverage, opacity=opacity, shadow=shadow, tint=tint, wind=wind, rain=rain)


def state_at(world_seed, t, length=360.0):
    position = max(0.0, t) / length
    d = math.floor(position)
    g = position - d
    a = daily_target(world_seed, d)
    b = daily_target(world_seed, d + 1)
    blend = smoothstep(0.0, 1.0, g)
    if a["name"] == b["name"] or blend <= 0.0:
        name = a["name"]
    elif blend >= 1.0:
        name = b["name"]
    else:
        name = f"{a['name']} -> {b['name']}"
    return dict(
        name=name,
        coverage=clamp01(mix(a["coverage"], b["coverage"], blend)),
        opacity=clamp01(mix(a["opacity"], b["opacity"], blend)),
        shadow=clamp01(mix(a["shadow"], b["shadow"], blend)),
        tint=tuple(clamp01(mix(a["tint"][k], b["tint"][k], blend)) for k in range(3)),
        wind=(mix(a["wind"][0], b["wind"][0], blend), mix(a["wind"][1], b["wind"][1], blend)),
        rain=clamp01(mix(a["rain"], b["rain"], blend)),
    )


# --- Day/night and cloud frame values ------------------------------------------------------

def normalized(v):
    length = math.sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])
    if length <= 1e-08:
        return (0.0, 1.0, 0.0)
    return (v[0] / length, v[1] / length, v[2] / length)


def mix_rgb(a, b, f):
    return tuple(mix(a[k], b[k], f) for k in range(3))


def day_night(t, length=360.0):
    f = (t % length) / length
    theta = (f * 2.0) * math.pi
    sun = normalized((0.0, math.cos(theta), -math.sin(theta)))
    moon = normalized(tuple(-c for c in sun))
    s, m = sun[1], moon[1]
    sky = smoothstep(-0.1, 0.3, s)
    sunset = (1.0 - min(1.0, abs(s) / 0.45)) ** 2.0
    sun_intensity = smoothstep(0.02, 0.35, s)
    moon_intensity = 0.16 * smoothstep(0.04, 0.45, m)
    sun_color = mix_rgb((1.0, 0.93, 0.78), (1.0, 0.45, 0.18), sunset)
    ambient = mix_rgb(mix_rgb((0.03, 0.04, 0.06), (0.24, 0.25, 0.24), sky), (0.16, 0.11, 0.08), sunset * 0.7)
    return [*sun, *moon, sky, sunset, sun_intensity, moon_intensity, *sun_color, *ambient]


def cloud_frame(coverage, opacity, shadow, tint, sky_day, sunset, day_c, night_c, sunset_c):
    coverage, opacity, shadow, sky_day = clamp01(coverage), clamp01(opacity), clamp01(shadow), clamp01(sky_day)
    tint = tuple(clamp01(c) for c in tint)
    sky_over = smoothstep(0.62, 0.82, coverage)
    cloud_over = smoothstep(0.75, 0.95, coverage)
    brightness = 0.2126 * tint[0] + 0.7152 * tint[1] + 0.0722 * tint[2]
    storm = lambda o: o * clamp01((0.75 - brightness) / 0.4)
    storm_sky = storm(sky_over)
    if coverage <= 0.0:
        threshold = 256.0
    elif coverage >= 1.0:
        threshold = 0.0
    else:
        threshold = (1.0 - coverage) * 255.0
    dimming = smoothstep(0.45, 0.95, coverage) * sky_day
    celestial = mix(1.0, 0.08, sky_over)
    sky_day_color = mix_rgb((0.48, 0.68, 1.0), mix_rgb((0.49, 0.54, 0.58), (0.46, 0.5, 0.54), storm_sky), sky_over)
    sky_sunset_color = mix_rgb((1.0, 0.4, 0.1), mix_rgb((0.5, 0.47, 0.48), (0.42, 0.41, 0.44), storm_sky), sky_over)
    sky_sunset_strength = sunset * mix(0.85, 0.25, sky_over)
    clear_night = 1.0 - sky_over
    tinted_day = tuple(day_c[k] * tint[k] for k in range(3))
    tinted_night = tuple(night_c[k] * tint[k] for k in range(3))
    tinted_sunset = tuple(c * tint[k] for k, c in enumerate(mix_rgb(sunset_c, (0.58, 0.56, 0.54), cloud_over)))
    strength = sunset * mix(0.85, 0.25, cloud_over)
    day_render = mix_rgb(tinted_day, tinted_sunset, clamp01(strength))
    cloud = mix_rgb(tinted_night, day_render, sky_day)
    scale = mix(1.0, 0.55, storm(cloud_over))
    render = tuple(c * scale for c in cloud)
    return [threshold, dimming, sky_over, storm_sky, celestial, *sky_day_color, *sky_sunset_color,
            sky_sunset_strength, clear_night, *render]


# --- Cloud score texture ---------------------------------------------------------------------

def cloud_score(seed=32117, size=128, cell=4):
    f32 = np.float32
    n = size // cell
    g = Pcg(entropy_words(seed))
    base = [[g.next_float32() for _ in range(n)] for _ in range(n)]
    m = max(1, n // 2)
    low = [[g.next_float32() for _ in range(m)] for _ in range(m)]
    broad = [[low[i // 2][j // 2] for j in range(n)] for i in range(n)]
    score = []
    for i in range(n):
        for j in range(n):
            b = lambda di, dj: base[(i + di) % n][(j + dj) % n]
            a_sum = ((b(-1, 0) + b(1, 0)) + b(0, -1)) + b(0, 1)
            b_sum = ((b(-1, -1) + b(-1, 1)) + b(1, -1)) + b(1, 1)
            smoothed = ((base[i][j] + f32(0.75) * a_sum) + f32(0.35) * b_sum) / f32(5.4)
            value = f32(0.65) * smoothed + f32(0.35) * broad[i][j]
            assert type(value) is np.float32
            score.append(value)
    count = n * n
    order = sorted(range(count), key=lambda k: (score[k], k))
    low_bytes = [0] * count
    for position, k in enumerate(order):
        if count == 1 or position == count - 1:
            ranked = f32(1.0)
        else:
            ranked = f32(position * (1.0 / (count - 1)))
        low_bytes[k] = int(np.rint(ranked * f32(255.0)))
    texture = bytearray()
    for row in range(size):
        for col in range(size):
            texture.append(low_bytes[(row // cell) * n + col // cell])
    return bytes(texture), low_bytes


# --- Vectors given with the algorithm descriptions -------------------------------------------

def check_known_vectors():
    assert permutation(1337)[:8] == [40, 179, 190, 91, 71, 33, 69, 196]
    assert permutation(0)[:8] == [89, 91, 245, 54, 202, 148, 229, 68]
    assert [fade(t) for t in (0.0, 0.5, 5.0 / 6.0, 1.0)] == [0.0, -0.25, 0.0, 1.0]
    running, sums = 0.0, []
    for profile in PROFILES:
        running += profile[1]
        sums.append(running)
    assert sums == [0.14, 0.26, 0.49, 0.65, 0.8200000000000001, 0.8900000000000001, 0.9500000000000002,
                    1.0000000000000002]
    assert [daily_target(1337, d)["name"] for d in range(6)] == [
        "scattered", "thunderstorm", "thunderstorm", "calm_cloudy", "calm_sunny", "calm_sunny"]
    assert [daily_target(0, d)["name"] for d in range(6)] == [
        "clear", "calm_sunny", "clear", "scattered", "calm_cloudy", "cloudy"]
    _, low = cloud_score()
    counts = sorted(low.count(v) for v in range(256))
    assert counts[0] >= 3 and counts[-1] <= 5 and counts[2:-2] == [4] * 252


# --- Output ----------------------------------------------------------------------------------

def h(value):
    return float(value).hex()


NOISE_POINTS = [
    (0.0, 0.0), (0.5, 0.5), (-0.5, 0.25), (1.25, -3.75), (12.3456, 78.9012), (-123.456, -0.001),
    (255.999, 256.001), (1000.5, -2000.25), (3.0, 0.7), (0.1, 4.0), (-7.9999999, 5.0000001),
    (37.0 * 0.0125, -61.0 * 0.0125),
]
NOISE_SEEDS = [1337, 0, 1337 + 707, (1 << 32) + 5, -1, -1337, -(1 << 63)]
HASH_CASES = [
    (1337, 0, 0, 0), (1337 + 808, 17, -42, 1), (1337 + 808, -17, 42, 2), (0, 0, 0, 3),
    (-5, -100000, 99999, 4), ((1 << 63) - 1, (1 << 63) - 1, -(1 << 63), 2), (-(1 << 63), 3, 4, 1),
    (42, 123456789, -987654321, 0),
]
DAY_SEED_CASES = [(1337, 0), (1337, 1), (1337, 5), (0, 0), (0, -1), (-1, 3), (-(1 << 63), -7),
                  ((1 << 63) - 1, (1 << 63) - 1), (987654321, 123456)]


def main():
    cross_check_generators()
    check_known_vectors()
    print("// PCG64 64-bit draws, then 32-bit draws of a fresh generator: entropy words")
    for words in ([0], [1337], [5, 1], [12345, 0, 0, 0, 0, 1], [0xFFFFFFFF] * 7):
        g = Pcg(words)
        raw = [hex(g.next64()) for _ in range(3)]
        g = Pcg(words)
        small = [hex(g.next32()) for _ in range(3)]
        print(f"    {[hex(w) for w in words]}: {raw} {small}")
    print("// permutation heads")
    for seed in NOISE_SEEDS:
        print(f"seed {seed}: {permutation(seed)[:16]}")
    print("// sample: seed, x, y, value")
    for seed in NOISE_SEEDS:
        perm = permutation(seed)
        for x, y in NOISE_POINTS:
            print(f"    {{{seed}LL, {h(x)}, {h(y)}, {h(sample(perm, x, y))}}},")
    print("// fractal: seed, x, y, octaves, lacunarity, gain, value")
    perm = permutation(1337)
    for x, y in NOISE_POINTS:
        for octaves, lac, gain in ((1, 2.0, 0.5), (3, 2.0, 0.5), (4, 2.0, 0.5), (5, 1.9, 0.47)):
            print(f"    {{{h(x)}, {h(y)}, {octaves}, {h(lac)}, {h(gain)}, {h(fractal(perm, x, y, octaves, lac, gain))}}},")
    print("// hash_u32 / hash_unit_float: seed, x, z, salt, u32, unit")
    for seed, x, z, salt in HASH_CASES:
        value = hash_u32(seed, x, z, salt)
        print(f"    {{{seed}LL, {x}LL, {z}LL, {salt}, {value}U, {h(value / 4294967296.0)}}},")
    print("// stable_day_seed: world seed, day, value")
    for seed, day in DAY_SEED_CASES:
        print(f"    {{{seed}LL, {day}LL, {stable_day_seed(seed, day)}ULL}},")
    print("// MT19937 res53 of key words [0x123, 0x234, 0x345, 0x456] and of [5]")
    for key in ([0x123, 0x234, 0x345, 0x456], [5]):
        g = Mt(key)
        print("   ", [hex(g.next32()) for _ in range(3)], [h(g.res53()) for _ in range(3)])
    print("// daily profiles, days 0..5")
    for seed in (1337, 0, -7):
        print(seed, [daily_target(seed, d)["name"] for d in range(6)])
    print("// daily targets: seed, day, name, wind x, wind z")
    for seed, day in ((1337, 0), (1337, 1), (0, 4), (-7, 2), (1337, 1000000)):
        t = daily_target(seed, day)
        print(f"    {{{seed}LL, {day}LL, \"{t['name']}\", {h(t['wind'][0])}, {h(t['wind'][1])}}},")
    print("// state_at: seed, t, name, coverage, opacity, shadow, tint r, g, b, wind x, z, rain")
    for seed, t in ((1337, 0.0), (1337, 180.0), (1337, 359.9), (1337, 360.0), (1337, 1000.5), (0, 4567.125),
                    (-7, 777.0), (1337, -5.0)):
        s = state_at(seed, t)
        values = [s["coverage"], s["opacity"], s["shadow"], *s["tint"], *s["wind"], s["rain"]]
        print(f"    {{{seed}LL, {h(t)}, \"{s['name']}\", {{{', '.join(h(v) for v in values)}}}}},")
    print("// day/night: t, sun xyz, moon xyz, sky day, sunset, sun intensity, moon intensity, sun rgb, ambient rgb")
    for t in (0.0, 37.5, 90.0, 123.4, 180.0, 300.0, 359.999):
        print(f"    {{{h(t)}, {{{', '.join(h(v) for v in day_night(t))}}}}},")
    print("// cloud frame: inputs, threshold, dimming, sky overcast, storm sky, celestial, sky day rgb, "
          "sky sunset rgb, sunset strength, clear night, render rgb")
    colours = ((1.0, 1.0, 0.96), (0.1, 0.12, 0.18), (1.0, 0.62, 0.38))
    for inputs in ((0.46, 0.72, 0.16, (1.0, 1.0, 1.0), 1.0, 0.0), (0.99, 0.68, 0.42, (0.34, 0.35, 0.41), 0.7, 0.3),
                   (0.8, 0.84, 0.24, (0.74, 0.76, 0.78), 0.15625, 1.0), (1.5, 2.0, -1.0, (1.2, 0.5, -0.5), 2.0, 0.5)):
        values = cloud_frame(*inputs, *colours)
        print(f"    // {inputs}")
        print(f"    {{{', '.join(h(v) for v in values)}}},")
    texture, low = cloud_score()
    print("// cloud score texture, seed 32117, 128 x 128, 4 texels per cell")
    print("sha256", hashlib.sha256(texture).hexdigest())
    print("first low-resolution row", low[:32])
    counts = [low.count(v) for v in range(256)]
    print("occurrences min/max", min(counts), max(counts), "values not on 4 cells", [v for v in range(256) if counts[v] != 4])
    texture_small, _ = cloud_score(seed=7, size=8, cell=2)
    print("seed 7, 8 x 8, 2 texels per cell:", list(texture_small))
    texture_one, _ = cloud_score(seed=7, size=3, cell=3)
    print("seed 7, 3 x 3, 3 texels per cell:", list(texture_one))


if __name__ == "__main__":
    main()
