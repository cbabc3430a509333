#!/usr/bin/python3
"""Independent reference for terrain, trees and the world generator's column split.

Written from the algorithm descriptions alone, never from the C++ code; the noise and the
coordinate hashes come from golden_world_randomness.py, which was written the same way. Every
floating-point expression is evaluated in Python floats (IEEE doubles, one rounding per operation,
no fused multiply-add) in the order the algorithm gives; round() sends halves to even.

Block arrays are bytes in chunk memory order: index x + 16 * (y + 16 * z), X fastest. The printed
SHA-256 digests are over those 4096 bytes and are pasted into the golden table of the C++ tests.

Run with Debian's interpreter: /usr/bin/python3 tools/golden_terrain.py
"""

import hashlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from golden_world_randomness import fractal, hash_u32, permutation  # noqa: E402

S = 16

# Block ids.
AIR, GRASS, DIRT, STONE, WATER, SAND, GRAVEL = 0, 1, 2, 3, 5, 6, 7
ICE, OAK_LOG, OAK_LEAVES, ANDESITE, DIORITE, GRANITE, COBBLESTONE = 9, 10, 11, 12, 13, 14, 15
SANDSTONE, PODZOL, SNOW_BLOCK, PACKED_ICE, FAIR_GRASS = 16, 17, 18, 19, 20

# Biomes.
OCEAN, BEACH, PLAINS, FOREST, DESERT, MOUNTAINS, SNOWY_MOUNTAINS = range(7)
BIOME_NAMES = ["OCEAN", "BEACH", "PLAINS", "FOREST", "DESERT", "MOUNTAINS", "SNOWY_MOUNTAINS"]
TOP = [GRAVEL, SAND, GRASS, GRASS, SAND, STONE, SNOW_BLOCK]
FILLER = [STONE, SAND, DIRT, DIRT, SANDSTONE, STONE, STONE]
UNDERWATER = [SAND, SAND, SAND, SAND, SAND, GRAVEL, GRAVEL]
TREE_DENSITY = [0.0, 0.0, 0.04, 0.65, 0.0, 0.0, 0.0]

SEA_LEVEL = 0
DIRT_DEPTH = 5
BASE_HEIGHT = 10

TREE_SALT_SEED = 808
CELL = 8
MAX_STEP = 2
OAK_MIN, OAK_MAX, CANOPY = 4, 6, 2


def clip(v, lo, hi):
    return min(max(v, lo), hi)


def smoothstep(e0, e1, v):
    s = clip((v - e0) / (e1 - e0), 0.0, 1.0)
    return (s * s) * (3.0 - (2.0 * s))


class Terrain:
    def __init__(self, seed):
        self.seed = seed
        self.perms = {name: permutation(seed + offset) for name, offset in (
            ("height", 0), ("detail", 101), ("cont", 202), ("temp", 303), ("hum", 404),
            ("mount", 505), ("surf", 606), ("rock", 707))}

    def raw(self, name, scale, octaves, x, z):
        return fractal(self.perms[name], float(x) * scale, float(z) * scale, octaves, 2.0, 0.5)

    def norm(self, name, scale, octaves, x, z):
        return clip((self.raw(name, scale, octaves, x, z) + 1.0) * 0.5, 0.0, 1.0)

    def climate(self, x, z):
        return (self.norm("cont", 0.0025, 3, x, z), self.norm("temp", 0.002, 3, x, z),
                self.norm("hum", 0.002, 3, x, z), self.norm("mount", 0.0035, 4, x, z))

    def biome(self, x, z):
        c, t, h, m = self.climate(x, z)
        biome = PLAINS
        land = c >= 0.34
        if c < 0.28:
            biome = OCEAN
        if 0.28 <= c < 0.34:
            biome = BEACH
        if land and t > 0.65 and h < 0.35:
            biome = DESERT
        if land and h > 0.58 and t > 0.3:
            biome = FOREST
        if land and m > 0.72 and t >= 0.28:
            biome = MOUNTAINS
        if land and m > 0.68 and t < 0.28:
            biome = SNOWY_MOUNTAINS
        return biome

    def height(self, x, z, biome=None):
        if biome is None:
            biome = self.biome(x, z)
        c = self.norm("cont", 0.0025, 3, x, z)
        m = self.norm("mount", 0.0035, 4, x, z)
        inland = smoothstep(0.24, 0.42, c)
        mountain_land = smoothstep(0.46, 0.62, c)
        mountain_w = smoothstep(0.58, 0.84, m) * mountain_land
        ocean_w = 1.0 - inland
        plains_w = clip((1.0 - ocean_w) - mountain_w, 0.0, 1.0)
        offset = (ocean_w * -18.0 + plains_w * 0.0) + mountain_w * 12.0
        amplitude = (ocean_w * 4.0 + plains_w * 9.0) + mountain_w * 28.0
        roughness = (ocean_w * 0.25 + plains_w * 0.45) + mountain_w * 1.0
        base = self.raw("height", 0.008, 4, x, z)
        detail = self.raw("detail", 0.035, 2, x, z)
        value = ((BASE_HEIGHT + offset) + base * amplitude) + (detail * 4.0) * roughness
        h = round(value)
        if biome == OCEAN:
            h = min(h, SEA_LEVEL - 3)
        if biome == BEACH:
            h = clip(h, SEA_LEVEL - 1, SEA_LEVEL + 3)
        return h

    def column(self, x, z):
        biome = self.biome(x, z)
        h = self.height(x, z, biome)
        mountainous = biome in (MOUNTAINS, SNOWY_MOUNTAINS)
        r = self.norm("rock", 0.03, 2, x, z)
        rock = STONE
        if mountainous:
            if r < 0.18:
                rock = ANDESITE
            elif r < 0.32:
                rock = DIORITE
            elif r < 0.48:
                rock = GRANITE
            elif r < 0.62:
                rock = COBBLESTONE
        v = self.norm("surf", 0.045, 2, x, z)
        surface = UNDERWATER[biome] if h <= SEA_LEVEL else TOP[biome]
        if biome == PLAINS and v > 0.72:
            surface = FAIR_GRASS
        if biome == FOREST and v > 0.58:
            surface = PODZOL
        if biome == MOUNTAINS:
            surface = rock
        if biome == SNOWY_MOUNTAINS and v < 0.18:
            surface = rock
        if biome == SNOWY_MOUNTAINS and v > 0.88:
            surface = PACKED_ICE
        filler = rock if mountainous else FILLER[biome]
        return dict(biome=biome, height=h, surface=surface, filler=filler, rock=rock,
                    cold=biome == SNOWY_MOUNTAINS)

    def column_grid(self, cx, cz):
        return {(lx, lz): self.column(cx * S + lx, cz * S + lz) for lx in range(S) for lz in range(S)}


def fill_chunk(grid, cy):
    blocks = bytearray(S * S * S)
    for (lx, lz), col in grid.items():
        h = col["height"]
        for ly in range(S):
            y = cy * S + ly
            b = col["rock"]
            if h - DIRT_DEPTH <= y < h:
                b = col["filler"]
            if y > h:
                b = AIR
            if y > h and y <= SEA_LEVEL:
                b = WATER
            if b == WATER and y == SEA_LEVEL and col["cold"]:
                b = ICE
            if y == h:
                b = col["surface"]
            blocks[lx + S * (ly + S * lz)] = b
    return blocks


class Trees:
    def __init__(self, seed, terrain):
        self.hash_seed = seed + TREE_SALT_SEED
        self.terrain = terrain

    def candidate(self, cell_x, cell_z):
        return (cell_x * CELL + hash_u32(self.hash_seed, cell_x, cell_z, 1) % CELL,
                cell_z * CELL + hash_u32(self.hash_seed, cell_x, cell_z, 2) % CELL)

    def resolve(self, x, z):
        t = self.terrain
        density = TREE_DENSITY[t.biome(x, z)]
        if density <= 0.0:
            return None
        if hash_u32(self.hash_seed, x, z, 3) / 4294967296.0 >= density:
            return None
        col = t.column(x, z)
        h = col["height"]
        if h <= SEA_LEVEL:
            return None
        if col["surface"] not in (GRASS, FAIR_GRASS, PODZOL):
            return None
        for nx, nz in ((x + 1, z), (x - 1, z), (x, z + 1), (x, z - 1)):
            if abs(t.height(nx, nz) - h) > MAX_STEP:
                return None
        height = OAK_MIN + hash_u32(self.hash_seed, x, z, 4) % (OAK_MAX - OAK_MIN + 1)
        return (x, h + 1, z, height)

    def anchors(self, cx, cz):
        ax0, ax1 = cx * S - CANOPY, cx * S + S + CANOPY
        az0, az1 = cz * S - CANOPY, cz * S + S + CANOPY
        found = []
        for cell_x in range((cx * S - CANOPY) // CELL, (cx * S + S + CANOPY - 1) // CELL + 1):
            for cell_z in range((cz * S - CANOPY) // CELL, (cz * S + S + CANOPY - 1) // CELL + 1):
                x, z = self.candidate(cell_x, cell_z)
                if not (ax0 <= x < ax1 and az0 <= z < az1):
                    continue
                anchor = self.resolve(x, z)
                if anchor is not None:
                    found.append(anchor)
        return found

    @staticmethod
    def write(blocks, cx, cy, cz, anchors):
        x0, y0, z0 = cx * S, cy * S, cz * S

        def put(x, y, z, block, replaceable):
            lx, ly, lz = x - x0, y - y0, z - z0
            if 0 <= lx < S and 0 <= ly < S and 0 <= lz < S:
                i = lx + S * (ly + S * lz)
                if blocks[i] in replaceable:
                    blocks[i] = block

        for x, base, z, height in anchors:
            if base + height + CANOPY < y0 or base > y0 + S:
                continue
            top = base + height - 1
            for y in range(top - 2, top + 2):
                radius = 1 if y == top + 1 else CANOPY
                for dx in range(-radius, radius + 1):
                    for dz in range(-radius, radius + 1):
                        if dx * dx + dz * dz > radius * radius + 1:
                            continue
                        put(x + dx, y, z + dz, OAK_LEAVES, (AIR,))
            for y in range(base, top + 1):
                put(x, y, z, OAK_LOG, (AIR, OAK_LEAVES))


class World:
    def __init__(self, seed):
        self.terrain = Terrain(seed)
        self.trees = Trees(seed, self.terrain)

    def chunk(self, cx, cy, cz):
        blocks = fill_chunk(self.terrain.column_grid(cx, cz), cy)
        Trees.write(blocks, cx, cy, cz, self.trees.anchors(cx, cz))
        return blocks

    def empty_bound(self, cx, cz):
        grid = self.terrain.column_grid(cx, cz)
        top = max(col["height"] for col in grid.values())
        bound = max(SEA_LEVEL, top + OAK_MAX + CANOPY)
        for _, base, _, height in self.trees.anchors(cx, cz):
            bound = max(bound, base + height + CANOPY)
        return bound


def column_grid_digest(terrain, x0, z0, stride, count):
    data = bytearray()
    for i in range(count):
        for j in range(count):
            col = terrain.column(x0 + i * stride, z0 + j * stride)
            data.append(col["biome"])
            data += col["height"].to_bytes(4, "little", signed=True)
            data += bytes((col["surface"], col["filler"], col["rock"], int(col["cold"])))
    return hashlib.sha256(bytes(data)).hexdigest()


def digest(blocks):
    return hashlib.sha256(bytes(blocks)).hexdigest()


def describe(blocks):
    counts = {}
    for b in blocks:
        counts[b] = counts.get(b, 0) + 1
    return dict(sorted(counts.items()))


GOLDEN_CHUNKS = [
    # seed, chunk coordinate, what it shows
    (1337, (0, 0, 0), "plains at the origin, one oak"),
    (1337, (6, -1, -4), "ocean: water over sand"),
    (1337, (-40, 1, 0), "forest canopy with leaves of two oaks rooted outside the column"),
    (1337, (-40, 0, -40), "forest on podzol, negative coordinates"),
    (1337, (-60, -1, -51), "mountains under water: andesite from the surface down"),
    (1337, (-54, 1, -30), "snowy mountains with packed ice"),
    (0, (-1, -1, -1), "negative coordinates, seed 0"),
    (0, (-60, 0, 21), "snowy mountains, seed 0"),
    (-7, (2, 0, -3), "negative world seed"),
    (1337, (136, 2, -157), "only leaves of a tree rooted next to the column, above its terrain + 8"),
    (0, (-179, 1, 88), "only leaves of a tree rooted next to the column, above its terrain + 8"),
    (1337, (10, 0, -2), "cold sea: ice at sea level, gravel on snowy columns at sea level, snow"),
    (1337, (-12, 0, 0), "beach: sand surfaces clamped to -1..3 beside the sea"),
]
# Column data over a wide, coarse grid (every biome and its boundaries): seed, first X and Z,
# stride, points per axis. Bytes per column, X outer and Z inner: biome, surface height as a
# little-endian 32-bit integer, surface, filler and rock block, cold flag.
COLUMN_GRIDS = [(1337, -2136, -2136, 89, 48), (0, -1500, 700, 61, 48)]
ANCHOR_COLUMNS = [(1337, 0, 0), (1337, -40, 0), (0, -19, -25)]


def main():
    world = World(1337)
    t = world.terrain
    # The worked examples of the algorithm text.
    assert (t.biome(0, 0), t.height(0, 0), t.column(0, 0)["surface"]) == (PLAINS, 10, GRASS)
    assert (t.biome(100, -50), t.height(100, -50), t.column(100, -50)["surface"]) == (OCEAN, -13, SAND)
    assert world.trees.hash_seed == 2145 and world.trees.candidate(0, 0) == (1, 3)
    assert world.trees.resolve(*world.trees.candidate(1, -1)) == (12, 8, -5, 5)
    worlds = {1337: world}

    def world_of(seed):
        if seed not in worlds:
            worlds[seed] = World(seed)
        return worlds[seed]

    print("// golden chunks: seed, chunk, sha256 of the 4096 bytes in X-fastest order")
    for seed, (cx, cy, cz), what in GOLDEN_CHUNKS:
        blocks = world_of(seed).chunk(cx, cy, cz)
        print(f"    {{{seed}, {{{cx}, {cy}, {cz}}}, \"{digest(blocks)}\"}},  // {what} {describe(blocks)}")
    print("// empty-split bounds: seed, chunk x, chunk z, bound")
    for seed, (cx, _, cz), _ in GOLDEN_CHUNKS:
        print(f"    {{{seed}, {cx}, {cz}, {world_of(seed).empty_bound(cx, cz)}}},")
    print("// column data grids: seed, first x, first z, stride, count, sha256")
    for seed, x0, z0, stride, count in COLUMN_GRIDS:
        grid_digest = column_grid_digest(world_of(seed).terrain, x0, z0, stride, count)
        print(f"    {{{seed}, {x0}, {z0}, {stride}, {count}, \"{grid_digest}\"}},")
    print("// tree anchors of a column in order: seed, chunk x, chunk z, (x, base y, z, height)...")
    for seed, cx, cz in ANCHOR_COLUMNS:
        anchors = world_of(seed).trees.anchors(cx, cz)
        print(f"    {seed} {cx} {cz}:", ", ".join(f"{{{x}, {y}, {z}, {h}}}" for x, y, z, h in anchors))


if __name__ == "__main__":
    main()
