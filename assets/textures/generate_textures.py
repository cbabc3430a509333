#!/usr/bin/python3
"""Generates the block texture atlas, its description and the item icons.

Run from anywhere:  /usr/bin/python3 assets/textures/generate_textures.py

Writes, next to this script:
  atlasses/texture_atlas.png   128 x 128 RGBA, 16 x 16 tiles, v = 0 at the top row
  atlasses/blocks.json         group -> "textures" -> key -> uv_start / uv_end
  items/stick.png, items/torch.png, items/bacon.png, items/poultry.png

Every random choice comes from an integer hash of the pixel position and a
salt derived from the texture's name, so the output is the same byte for byte
on every run. Fluid tiles tile seamlessly because the shaders scroll them with
fract(uv + offset).
"""

import json
import re
import struct
import zlib
from pathlib import Path

import numpy as np

TILE = 16
ATLAS_COLUMNS = 8
ATLAS_ROWS = 8
ATLAS_WIDTH = TILE * ATLAS_COLUMNS
ATLAS_HEIGHT = TILE * ATLAS_ROWS
DESTROY_STAGE_COUNT = 10

ROOT = Path(__file__).resolve().parent
ATLAS_DIR = ROOT / "atlasses"
ITEM_DIR = ROOT / "items"

Y, X = np.mgrid[0:TILE, 0:TILE]


# ---------------------------------------------------------------- PNG output

def write_png(path, rgba):
    """Writes an 8-bit RGBA PNG (no filtering, fixed zlib level)."""
    rgba = np.ascontiguousarray(rgba, dtype=np.uint8)
    height, width, channels = rgba.shape
    assert channels == 4

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + rgba[row].tobytes() for row in range(height))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(png)


# ------------------------------------------------------------- noise helpers

def salt_of(name):
    return zlib.crc32(name.encode("utf-8"))


def _mix32(h):
    h = h ^ (h >> np.uint32(16))
    h = h * np.uint32(0x7FEB352D)
    h = h ^ (h >> np.uint32(15))
    h = h * np.uint32(0x846CA68B)
    return h ^ (h >> np.uint32(16))


def hash01(x, y, salt):
    """Uniform value in [0, 1) for integer lattice points (arrays or ints)."""
    with np.errstate(over="ignore"):
        xu = np.atleast_1d(np.asarray(x, dtype=np.int64)).astype(np.uint32)
        yu = np.atleast_1d(np.asarray(y, dtype=np.int64)).astype(np.uint32)
        s = np.uint32(salt & 0xFFFFFFFF)
        h = _mix32(xu * np.uint32(0x8DA6B343) ^ _mix32(yu * np.uint32(0xD8163841) ^ s))
    return h.astype(np.float64) / 4294967296.0


def white(salt):
    """Per-pixel noise over one tile."""
    return hash01(X, Y, salt)


def value_noise(salt, period_x, period_y=None):
    """Smooth noise that wraps around the tile (periods must divide 16)."""
    period_y = period_x if period_y is None else period_y
    gx = X * (period_x / TILE)
    gy = Y * (period_y / TILE)
    ix = np.floor(gx).astype(np.int64)
    iy = np.floor(gy).astype(np.int64)
    fx = gx - ix
    fy = gy - iy
    fx = fx * fx * (3.0 - 2.0 * fx)
    fy = fy * fy * (3.0 - 2.0 * fy)

    def corner(dx, dy):
        return hash01((ix + dx) % period_x, (iy + dy) % period_y, salt)

    top = corner(0, 0) * (1.0 - fx) + corner(1, 0) * fx
    bottom = corner(0, 1) * (1.0 - fx) + corner(1, 1) * fx
    return top * (1.0 - fy) + bottom * fy


def fbm(salt, periods=(2, 4, 8), weights=(0.5, 0.3, 0.2), stretch_y=1.0):
    """Layered wrapping noise; stretch_y < 1 elongates features vertically."""
    total = np.zeros((TILE, TILE))
    for octave, (period, weight) in enumerate(zip(periods, weights)):
        period_y = max(1, int(round(period * stretch_y)))
        total += weight * value_noise(salt + 7919 * octave, period, period_y)
    return total / sum(weights)


def voronoi(salt, cells, jitter=0.85):
    """Wrapping cellular noise.

    Returns the distance to the nearest feature point, the distance to the
    second nearest, the nearest cell's id and the offset (dx, dy) of each pixel
    from its nearest feature point.
    """
    size = TILE / cells
    px = X + 0.5
    py = Y + 0.5
    best = np.full((TILE, TILE), 1e9)
    second = np.full((TILE, TILE), 1e9)
    ident = np.zeros((TILE, TILE), dtype=np.int64)
    offset_x = np.zeros((TILE, TILE))
    offset_y = np.zeros((TILE, TILE))
    base_x = np.floor(px / size).astype(np.int64)
    base_y = np.floor(py / size).astype(np.int64)
    for oy in (-1, 0, 1):
        for ox in (-1, 0, 1):
            cx = base_x + ox
            cy = base_y + oy
            wx = cx % cells
            wy = cy % cells
            fx = (cx + 0.5 + jitter * (hash01(wx, wy, salt) - 0.5)) * size
            fy = (cy + 0.5 + jitter * (hash01(wx, wy, salt + 1) - 0.5)) * size
            dist = np.hypot(px - fx, py - fy)
            closer = dist < best
            second = np.where(closer, best, np.minimum(second, dist))
            best = np.where(closer, dist, best)
            ident = np.where(closer, wy * cells + wx, ident)
            offset_x = np.where(closer, px - fx, offset_x)
            offset_y = np.where(closer, py - fy, offset_y)
    return best, second, ident, (offset_x, offset_y)


# ------------------------------------------------------------ colour helpers

def rgb(hex_text):
    value = int(hex_text.lstrip("#"), 16)
    return np.array([(value >> 16) & 255, (value >> 8) & 255, value & 255], dtype=np.float64)


def ramp(*hex_colours):
    return np.stack([rgb(c) for c in hex_colours])


def pick(values, palette):
    """Maps values in [0, 1] to the entries of a dark-to-light palette."""
    index = np.clip((values * len(palette)).astype(np.int64), 0, len(palette) - 1)
    return palette[index]


def opaque(colour):
    tile = np.zeros((TILE, TILE, 4))
    tile[..., :3] = colour
    tile[..., 3] = 255.0
    return tile


def paint(tile, mask, colour):
    tile[mask, :3] = colour
    return tile


def jitter(tile, salt, amount=0.035):
    """A little per-pixel brightness noise so flat palette areas do not band."""
    factor = 1.0 + amount * (2.0 * white(salt) - 1.0)
    tile[..., :3] *= factor[..., None]
    return tile


def rolled(mask, dx, dy):
    """The mask value of the pixel at (x - dx, y - dy), wrapping around."""
    return np.roll(np.roll(mask, dy, axis=0), dx, axis=1)


def bevel(tile, solid, light=1.18, dark=0.72):
    """Lights pixels whose upper-left neighbour is not solid, darkens lower-right ones."""
    lit = solid & (~rolled(solid, 1, 0) | ~rolled(solid, 0, 1))
    shaded = solid & (~rolled(solid, -1, 0) | ~rolled(solid, 0, -1)) & ~lit
    tile[lit, :3] *= light
    tile[shaded, :3] *= dark
    return tile


def finish(tile):
    return np.clip(np.rint(tile), 0, 255).astype(np.uint8)


# ---------------------------------------------------------------- palettes

DIRT = ramp("553821", "664429", "775032", "865c3a", "946846")
GRASS = ramp("3d7224", "4a842b", "579532", "64a53a", "74b444")
FAIR_GRASS = ramp("5f9a30", "6da937", "7cb73f", "8bc249", "9bcd57")
STONE = ramp("686868", "747474", "7f7f7f", "8a8a8a", "969696")
SAND = ramp("d3c088", "dbc992", "e2d29c", "e8daa7")
SNOW = ramp("dfe8f0", "e9f0f6", "f2f6fa", "fafcfe")
WATER = ramp("1d4a9e", "2455ad", "2b61bb", "336ec6", "3d7bd0")
LAVA = ramp("8f1d06", "b52f07", "d8490b", "ee6912", "f88f1c", "ffbb32", "ffe46a")


# ------------------------------------------------------------ block tiles

def dirt_tile(name="dirt"):
    s = salt_of(name)
    v = 0.55 * fbm(s, (4, 8), (0.6, 0.4)) + 0.45 * white(s + 1)
    tile = opaque(pick(v, DIRT))
    speck = white(s + 2)
    paint(tile, speck > 0.955, rgb("a08466"))
    paint(tile, speck < 0.04, rgb("46301c"))
    return jitter(tile, s + 3)


def grass_top_tile(palette, name):
    s = salt_of(name)
    v = 0.45 * fbm(s, (4, 8), (0.6, 0.4)) + 0.55 * white(s + 1)
    tile = opaque(pick(v, palette))
    blade = white(s + 2)
    paint(tile, blade > 0.94, palette[-1] * 1.08)
    paint(tile, blade < 0.05, palette[0] * 0.88)
    return jitter(tile, s + 3)


def grass_side_tile(palette, name, top_name):
    s = salt_of(name)
    tile = dirt_tile()
    top = grass_top_tile(palette, top_name)
    columns = np.arange(TILE)
    depth = 3 + (hash01(columns, 0, s) * 3).astype(np.int64)
    drips = hash01(columns, 1, s) > 0.82
    depth = np.where(drips, depth + 2, depth)
    depth_map = depth[X]
    green = Y < depth_map
    tile[green] = top[green]
    edge = Y == depth_map - 1
    tile[edge, :3] = palette[0] * 0.9
    shadow = Y == depth_map
    tile[shadow, :3] *= 0.82
    return tile


def stone_tile():
    s = salt_of("stone")
    v = 0.6 * fbm(s, (2, 4, 8)) + 0.4 * white(s + 1)
    tile = opaque(pick(v, STONE))
    crack_seed = white(s + 2) > 0.93
    crack = crack_seed | (rolled(crack_seed, 1, 0) & (white(s + 4) > 0.45))
    tile[crack, :3] *= 0.8
    return jitter(tile, s + 3, 0.03)


def speckled_stone_tile(name, palette, light, dark, light_share, dark_share):
    s = salt_of(name)
    v = 0.55 * fbm(s, (4, 8), (0.6, 0.4)) + 0.45 * white(s + 1)
    tile = opaque(pick(v, palette))
    speck = white(s + 2)
    clump = value_noise(s + 5, 8)
    paint(tile, (speck > 1.0 - light_share) | (clump > 0.86), light)
    paint(tile, (speck < dark_share) | (clump < 0.1), dark)
    return jitter(tile, s + 3, 0.03)


def cobblestone_tile():
    s = salt_of("cobblestone")
    d1, d2, ident, (dx, dy) = voronoi(s, 3, 0.9)
    size = TILE / 3
    mortar = (d2 - d1) < 1.0
    tones = ramp("6c6c6c", "7a7a7a", "888888", "959595")
    tile = opaque(pick(hash01(ident, 0, s + 1), tones))
    # Rounded stones lit from the upper left.
    light = 1.0 - 0.16 * (dx + dy) / size - 0.22 * (d1 / size) ** 2
    tile[..., :3] *= (light * (0.94 + 0.12 * white(s + 2)))[..., None]
    paint(tile, mortar, rgb("48474a"))
    return tile


def gravel_tile():
    s = salt_of("gravel")
    d1, d2, ident, _ = voronoi(s, 5, 0.95)
    tones = ramp("6b625c", "7e7670", "8e8883", "9c938a", "857a6e", "a7a39f")
    tile = opaque(tones[(hash01(ident, 0, s + 1) * len(tones)).astype(np.int64) % len(tones)])
    gap = (d2 - d1) < 0.7
    paint(tile, gap, rgb("4d4642"))
    bevel(tile, ~gap, 1.14, 0.78)
    return jitter(tile, s + 2, 0.05)


def sand_tile():
    s = salt_of("sand")
    v = 0.3 * fbm(s, (4, 8), (0.5, 0.5)) + 0.7 * white(s + 1)
    tile = opaque(pick(v, SAND))
    grain = white(s + 2)
    paint(tile, grain < 0.05, rgb("c3ad77"))
    paint(tile, grain > 0.97, rgb("f1e6bd"))
    return tile


def sandstone_tile():
    s = salt_of("sandstone")
    band = fbm(s, (2, 4), (0.6, 0.4), stretch_y=4.0)
    streak = value_noise(s + 1, 2, 16)
    v = 0.45 * band + 0.35 * streak + 0.2 * white(s + 2)
    tile = opaque(pick(v, ramp("c9b07a", "d2bb85", "dbc690", "e2cf9b")))
    tile[Y <= 1, :3] *= 1.05
    seam = ((Y == 4) | (Y == 11)) & (white(s + 3) > 0.15)
    tile[seam, :3] *= 0.84
    tile[Y == 15, :3] *= 0.9
    return jitter(tile, s + 4, 0.025)


def snow_tile():
    s = salt_of("snow")
    v = 0.6 * fbm(s, (2, 4, 8)) + 0.4 * white(s + 1)
    tile = opaque(pick(v, SNOW))
    sparkle = white(s + 2)
    paint(tile, sparkle > 0.965, rgb("ffffff"))
    paint(tile, sparkle < 0.05, rgb("cfdbe7"))
    return tile


def snow_block_tile():
    s = salt_of("snowblock")
    drift = fbm(s, (2, 4, 8), stretch_y=0.5)
    v = 0.7 * drift + 0.3 * white(s + 1)
    tile = opaque(pick(v, ramp("d2dde8", "dce5ee", "e6edf4", "eff4f9", "f7fafc")))
    compaction = (value_noise(s + 2, 2, 8) > 0.62) & (white(s + 3) > 0.3)
    tile[compaction, :3] *= 0.96
    return jitter(tile, s + 4, 0.02)


def ice_tile():
    s = salt_of("ice")
    v = 0.75 * fbm(s, (2, 4)) + 0.25 * white(s + 1)
    tile = opaque(pick(v, ramp("86aee8", "94b9ee", "a2c4f2", "b1cff6")))
    diagonal = (X + Y) % TILE
    streak = ((diagonal == 5) & (X > 1) & (X < 7)) | ((diagonal == 13) & (X > 7) & (X < 13))
    streak |= ((diagonal == 6) & (X > 2) & (X < 5)) | ((diagonal == 14) & (X > 9) & (X < 12))
    paint(tile, streak, rgb("dcebfd"))
    return jitter(tile, s + 2, 0.02)


def packed_ice_tile():
    s = salt_of("packedice")
    v = 0.7 * fbm(s, (2, 4, 8)) + 0.3 * white(s + 1)
    tile = opaque(pick(v, ramp("7397d5", "7fa3dd", "8bafe4", "97baea")))
    d1, d2, _, _ = voronoi(s + 2, 3, 0.9)
    crackle = (d2 - d1) < 0.75
    paint(tile, crackle, rgb("b9d2f4"))
    return jitter(tile, s + 3, 0.02)


def log_top_tile():
    s = salt_of("log.oak_top")
    cx = X - 7.5
    cy = Y - 7.5
    radius = 0.45 * np.hypot(cx, cy) + 0.55 * np.maximum(np.abs(cx), np.abs(cy))
    radius = radius + 0.55 * (fbm(s, (4, 8)) - 0.5)
    ring = np.floor(radius / 1.5).astype(np.int64) % 2
    wood = np.where(ring[..., None] == 0, rgb("b8935c"), rgb("9c7746"))
    tile = opaque(wood)
    tile[..., :3] *= (0.95 + 0.1 * white(s + 1))[..., None]
    pith = (np.abs(cx) < 1) & (np.abs(cy) < 1)
    paint(tile, pith, rgb("7d5c34"))
    rim = (X == 0) | (X == 15) | (Y == 0) | (Y == 15)
    bark = np.where(white(s + 2)[..., None] > 0.5, rgb("5a4129"), rgb("4a3522"))
    tile[rim, :3] = bark[rim]
    inner_rim = ~rim & ((X == 1) | (X == 14) | (Y == 1) | (Y == 14))
    tile[inner_rim, :3] *= 0.82
    return tile


def log_side_tile():
    s = salt_of("log.oak")
    streak = value_noise(s, 8, 2)
    fine = value_noise(s + 1, 16, 4)
    v = 0.55 * streak + 0.3 * fine + 0.15 * white(s + 2)
    tile = opaque(pick(v, ramp("4b3621", "5b4229", "6a4e31", "795a39", "86653f")))
    crevice_column = hash01(np.arange(TILE), 0, s + 3) < 0.3
    crevice = crevice_column[X] & (value_noise(s + 4, 2, 4) > 0.35)
    tile[crevice, :3] *= 0.7
    return jitter(tile, s + 5, 0.03)


def leaves_tile():
    s = salt_of("leaves.oak_opaque")
    clusters = fbm(s, (4, 8), (0.55, 0.45))
    v = 0.6 * clusters + 0.4 * white(s + 1)
    tile = opaque(pick(v, ramp("234f1a", "2e6021", "3a7229", "478531", "56973a")))
    hole = white(s + 2) < 0.1
    paint(tile, hole, rgb("183a13"))
    highlight = (white(s + 3) > 0.9) & (clusters > 0.45)
    paint(tile, highlight, rgb("6aab45"))
    return tile


def podzol_tile():
    s = salt_of("podzol")
    v = 0.5 * fbm(s, (4, 8), (0.6, 0.4)) + 0.5 * white(s + 1)
    tile = opaque(pick(v, ramp("47301b", "583b21", "6a4826", "7b552c")))
    needle = white(s + 2) > 0.88
    needle = needle | (rolled(needle, 1, 1) & (white(s + 3) > 0.4))
    paint(tile, needle, rgb("9c652d"))
    moss = white(s + 4) > 0.965
    paint(tile, moss, rgb("5d6a2d"))
    paint(tile, white(s + 5) < 0.04, rgb("33241a"))
    return jitter(tile, s + 6, 0.03)


def lamp_tile():
    s = salt_of("lamp")
    edge = np.minimum(np.minimum(X, 15 - X), np.minimum(Y, 15 - Y))
    cx = X - 7.5
    cy = Y - 7.5
    glow = 1.0 - np.hypot(cx, cy) / 10.6
    glow = np.clip(glow + 0.18 * (white(s) - 0.5), 0.0, 1.0)
    tile = opaque(pick(glow, ramp("eb9a3c", "f4b04c", "fbc760", "ffdc80", "ffeeb0", "fff8dc")))
    bar = (X == 7) | (X == 8) | (Y == 7) | (Y == 8)
    metal = (edge == 1) | (bar & (edge >= 1))
    paint(tile, metal, rgb("8a6a3a"))
    bevel(tile, metal, 1.2, 0.78)
    paint(tile, edge == 0, rgb("3e2c1a"))
    corner_stud = (edge == 1) & (np.abs(cx) > 6) & (np.abs(cy) > 6)
    paint(tile, corner_stud, rgb("c9a24e"))
    return tile


def water_still_tile():
    s = salt_of("water.still")
    v = 0.7 * fbm(s, (2, 4, 8)) + 0.3 * white(s + 1)
    tile = opaque(pick(v, WATER))
    wave = value_noise(s + 2, 4, 8)
    crest = (wave > 0.68) & (white(s + 3) > 0.2)
    paint(tile, crest, rgb("5a94de"))
    glint = (wave > 0.8) & (white(s + 4) > 0.55)
    paint(tile, glint, rgb("8cb8ec"))
    return tile


def water_flow_tile():
    s = salt_of("water.flow")
    streak = value_noise(s, 8, 2)
    v = 0.65 * streak + 0.2 * value_noise(s + 1, 16, 4) + 0.15 * white(s + 2)
    tile = opaque(pick(v, WATER))
    foam = (value_noise(s + 3, 8, 4) > 0.7) & (streak > 0.5)
    paint(tile, foam, rgb("5a94de"))
    glint = foam & (white(s + 4) > 0.7)
    paint(tile, glint, rgb("8cb8ec"))
    return tile


def lava_tile():
    s = salt_of("lava.still")
    d1, d2, _, _ = voronoi(s, 4, 0.9)
    vein = np.clip(1.0 - (d2 - d1) / 2.2, 0.0, 1.0)
    heat = 0.45 * fbm(s + 1, (2, 4, 8)) + 0.45 * vein + 0.1 * white(s + 2)
    tile = opaque(pick(heat, LAVA))
    crust = (d1 > 2.3) & (white(s + 3) > 0.55) & (vein < 0.2)
    tile[crust, :3] = LAVA[0]
    return tile


def tall_grass_tile():
    s = salt_of("tallgrass")
    tile = np.zeros((TILE, TILE, 4))
    shades = ramp("2f6420", "3f7a28", "4f9031", "62a43b", "78b84a")
    blades = [(1, 9, -0.6), (3, 13, 0.5), (5, 10, -0.3), (7, 15, 0.25), (8, 11, -0.9),
              (10, 14, 0.7), (12, 9, -0.4), (13, 12, 0.9), (14, 7, -0.2)]
    for index, (root_x, height, lean) in enumerate(blades):
        tone = hash01(index, 0, s)[0]
        for step in range(height):
            y = 15 - step
            t = step / max(height - 1, 1)
            x = int(round(root_x + lean * 2.2 * t * t))
            if not 0 <= x < TILE:
                continue
            shade = shades[min(int(t * 3.2 + tone * 1.6), len(shades) - 1)]
            tile[y, x, :3] = shade
            tile[y, x, 3] = 255.0
            if step < height // 3 and x + 1 < TILE and tile[y, x + 1, 3] == 0:
                tile[y, x + 1, :3] = shade * 0.85
                tile[y, x + 1, 3] = 255.0
    return tile


def destroy_stage_tiles():
    """Ten crack overlays; each stage keeps the cracks of the one before."""
    s = salt_of("destroy")
    order = np.full((TILE, TILE), np.inf)
    directions = [(1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1), (0, -1), (1, -1)]
    # (x, y, heading, first stage): the main crack grows out from the centre,
    # later ones split off it and finally start near the edges.
    branches = [(7, 7, 0, 0), (7, 7, 4, 0), (7, 8, 2, 1), (8, 7, 6, 2),
                (7, 7, 7, 3), (8, 8, 3, 4), (3, 4, 1, 5), (12, 12, 5, 6),
                (12, 3, 3, 7), (3, 12, 7, 8)]
    for index, (x, y, heading, first_stage) in enumerate(branches):
        for step in range(12):
            if 0 <= x < TILE and 0 <= y < TILE:
                order[y, x] = min(order[y, x], first_stage + step / 3.0)
            turn = hash01(index, step, s)[0]
            if turn < 0.25:
                heading = (heading + 1) % 8
            elif turn > 0.75:
                heading = (heading - 1) % 8
            dx, dy = directions[heading]
            x += dx
            y += dy
    dust = white(s + 1)
    stages = []
    for stage in range(DESTROY_STAGE_COUNT):
        tile = np.zeros((TILE, TILE, 4))
        crack = order <= stage + 0.7
        tile[crack, :3] = rgb("1e1a18")
        tile[crack, 3] = 235.0
        grit = ~crack & (dust < 0.02 * (stage + 1))
        tile[grit, :3] = rgb("2a2522")
        tile[grit, 3] = 110.0
        stages.append(tile)
    return stages


def block_textures():
    """(group, key, tile) in atlas order."""
    textures = [
        ("grass", "top", grass_top_tile(GRASS, "grass.top")),
        ("grass", "side", grass_side_tile(GRASS, "grass.side", "grass.top")),
        ("dirt", "all", dirt_tile()),
        ("stone", "all", stone_tile()),
        ("cobblestone", "all", cobblestone_tile()),
        ("andesite", "all", speckled_stone_tile(
            "andesite", ramp("727574", "7d807f", "888a89", "939594"),
            rgb("aeb0ae"), rgb("5a5d5e"), 0.1, 0.1)),
        ("diorite", "all", speckled_stone_tile(
            "diorite", ramp("bdbdb9", "c8c8c4", "d3d3cf", "dfdfdb"),
            rgb("f0f0ec"), rgb("76777a"), 0.06, 0.12)),
        ("granite", "all", speckled_stone_tile(
            "granite", ramp("7f5345", "916151", "a2705e", "b07d6a"),
            rgb("cda08d"), rgb("5a392f"), 0.1, 0.1)),
        ("sand", "all", sand_tile()),
        ("sandstone", "all", sandstone_tile()),
        ("gravel", "all", gravel_tile()),
        ("snow", "all", snow_tile()),
        ("snowblock", "all", snow_block_tile()),
        ("ice", "all", ice_tile()),
        ("packedice", "all", packed_ice_tile()),
        ("podzol", "all", podzol_tile()),
        ("log", "oak_top", log_top_tile()),
        ("log", "oak", log_side_tile()),
        ("leaves", "oak_opaque", leaves_tile()),
        ("fairgrass-top", "all", fair_grass_top_tile()),
        ("fairgrass-side", "all", grass_side_tile(FAIR_GRASS, "fairgrass-side", "fairgrass-top")),
        ("tallgrass", "all", tall_grass_tile()),
        ("lamp", "all", lamp_tile()),
        ("water", "still", water_still_tile()),
        ("water", "flow", water_flow_tile()),
        ("lava", "still", lava_tile()),
    ]
    padding = (-len(textures)) % ATLAS_COLUMNS
    textures.extend([(None, None, None)] * padding)
    for stage, tile in enumerate(destroy_stage_tiles()):
        textures.append(("destroy", f"stage_{stage}", tile))
    return textures


def fair_grass_top_tile():
    """Meadow grass with a few single-pixel flowers."""
    tile = grass_top_tile(FAIR_GRASS, "fairgrass-top")
    salt = salt_of("fairgrass-top.flowers")
    colours = [rgb("f5f2e4"), rgb("f2d13e"), rgb("e07ab4"), rgb("f5f2e4")]
    spots = [(2, 3), (11, 2), (6, 9), (13, 12), (3, 13)]
    for index, (x, y) in enumerate(spots):
        x = (x + int(hash01(index, 0, salt)[0] * 2)) % TILE
        y = (y + int(hash01(index, 1, salt)[0] * 2)) % TILE
        tile[y, x, :3] = colours[index % len(colours)]
        tile[(y + 1) % TILE, x, :3] = FAIR_GRASS[0] * 0.85
    return tile


# ----------------------------------------------------------------- atlas

def build_atlas():
    atlas = np.zeros((ATLAS_HEIGHT, ATLAS_WIDTH, 4), dtype=np.uint8)
    blocks = {}
    for slot, (group, key, tile) in enumerate(block_textures()):
        if group is None:
            continue
        column = slot % ATLAS_COLUMNS
        row = slot // ATLAS_COLUMNS
        assert row < ATLAS_ROWS, "atlas is full"
        x0 = column * TILE
        y0 = row * TILE
        atlas[y0:y0 + TILE, x0:x0 + TILE] = finish(tile)
        blocks.setdefault(group, {"textures": {}})["textures"][key] = {
            "uv_start": [x0 / ATLAS_WIDTH, y0 / ATLAS_HEIGHT],
            "uv_end": [(x0 + TILE) / ATLAS_WIDTH, (y0 + TILE) / ATLAS_HEIGHT],
        }
    description = {
        "metadata": {
            "atlas_size_pixels": [ATLAS_WIDTH, ATLAS_HEIGHT],
            "tile_size_pixels": [TILE, TILE],
        },
        "blocks": blocks,
    }
    return atlas, description


def description_text(description):
    text = json.dumps(description, indent=2)
    # Keep each [u, v] pair on one line.
    text = re.sub(r"\[\s+([^\[\]{}]+?)\s+\]",
                  lambda m: "[" + ", ".join(p.strip() for p in m.group(1).split(",")) + "]", text)
    return text + "\n"


# ------------------------------------------------------------- item icons

def outline(icon, colour, only=None):
    """Draws a one-pixel outline on transparent pixels beside opaque ones."""
    solid = icon[..., 3] > 0 if only is None else only
    padded = np.pad(solid, 1)
    near = (padded[:-2, 1:-1] | padded[2:, 1:-1] | padded[1:-1, :-2] | padded[1:-1, 2:])
    ring = near & (icon[..., 3] == 0)
    icon[ring, :3] = colour
    icon[ring, 3] = 255.0
    return icon


def stroke_icon(samples, half_width, colour_of_offset):
    """Paints a thick curve: samples are (x, y) centre points along it."""
    icon = np.zeros((TILE, TILE, 4))
    points = np.array(samples)
    tangents = np.gradient(points, axis=0)
    tangents /= np.linalg.norm(tangents, axis=1, keepdims=True)
    normals = np.stack([-tangents[:, 1], tangents[:, 0]], axis=1)
    px = X + 0.5
    py = Y + 0.5
    best = np.full((TILE, TILE), np.inf)
    offset = np.zeros((TILE, TILE))
    for (cx, cy), (nx, ny) in zip(points, normals):
        dx = px - cx
        dy = py - cy
        dist = np.hypot(dx, dy)
        closer = dist < best
        best = np.where(closer, dist, best)
        offset = np.where(closer, dx * nx + dy * ny, offset)
    # Square ends: nothing before the first sample or past the last one.
    first_along = (px - points[0, 0]) * tangents[0, 0] + (py - points[0, 1]) * tangents[0, 1]
    last_along = (px - points[-1, 0]) * tangents[-1, 0] + (py - points[-1, 1]) * tangents[-1, 1]
    inside = (np.abs(offset) <= half_width) & (best <= half_width + 0.75)
    inside &= first_along >= -0.5
    inside &= last_along <= 0.5
    for y, x in zip(*np.nonzero(inside)):
        icon[y, x, :3] = colour_of_offset(offset[y, x] / half_width)
        icon[y, x, 3] = 255.0
    return icon


def stick_icon():
    samples = [(3.0 + 0.1 * i, 13.0 - 0.1 * i) for i in range(101)]
    light = rgb("a87c46")
    mid = rgb("85602f")
    dark = rgb("5e421f")

    def colour(o):
        return light if o < -0.2 else (mid if o < 0.45 else dark)

    icon = stroke_icon(samples, 1.05, colour)
    knot_y, knot_x = 8, 7
    if icon[knot_y, knot_x, 3] > 0:
        icon[knot_y, knot_x, :3] = dark
    return outline(icon, rgb("2b1d0e"))


def torch_icon():
    icon = np.zeros((TILE, TILE, 4))
    art = [
        "................",
        "................",
        "................",
        ".......g........",
        "......gOg.......",
        ".....gOYOg......",
        ".....gOWOg......",
        ".....gYWYg......",
        "......eYe.......",
        "......lmd.......",
        "......lmd.......",
        "......lmd.......",
        "......lmd.......",
        "......lmd.......",
        "......lmd.......",
        "................",
    ]
    colours = {
        "W": (rgb("fffbe0"), 255), "Y": (rgb("ffd85a"), 255), "O": (rgb("f59a23"), 255),
        "e": (rgb("c8561a"), 255), "g": (rgb("ffb040"), 90),
        "l": (rgb("a67a45"), 255), "m": (rgb("85602f"), 255), "d": (rgb("5e421f"), 255),
    }
    for y, line in enumerate(art):
        for x, char in enumerate(line):
            if char in colours:
                colour, alpha = colours[char]
                icon[y, x, :3] = colour
                icon[y, x, 3] = alpha
    handle = (Y >= 9) & (icon[..., 3] > 0)
    icon = outline(icon, rgb("2b1d0e"), only=handle)
    return icon


def bacon_icon():
    samples = []
    for i in range(121):
        t = i / 120.0
        samples.append((3.2 + 9.6 * t, 12.4 - 8.8 * t + 1.1 * np.sin(2.0 * np.pi * 1.5 * t)))
    dark = rgb("8c2a2c")
    meat = rgb("bb4040")
    fat = rgb("f3dccf")
    pink = rgb("e39088")

    def colour(o):
        if o < -0.62:
            return dark
        if o < -0.2:
            return meat
        if o < 0.22:
            return fat
        if o < 0.62:
            return meat
        return pink

    icon = stroke_icon(samples, 1.9, colour)
    return outline(icon, rgb("4a1618"))


def poultry_icon():
    icon = np.zeros((TILE, TILE, 4))
    px = X + 0.5
    py = Y + 0.5
    # Meat: an egg shape whose long axis runs from the bone (lower left) to the upper right.
    ax, ay = 9.4, 6.4
    ux, uy = np.cos(np.radians(-40.0)), np.sin(np.radians(-40.0))
    du = (px - ax) * ux + (py - ay) * uy
    dv = -(px - ax) * uy + (py - ay) * ux
    width = np.where(du > 0, 3.8, 2.7)
    meat = (du / np.where(du > 0, 4.2, 4.4)) ** 2 + (dv / width) ** 2 <= 1.0
    light = (px - ax) * -0.6 + (py - ay) * -0.8
    tones = ramp("b06a58", "d68e78", "eeaa92", "f8c6ae")
    shade = np.clip((light + 4.0) / 8.0 + 0.08 * (white(salt_of("poultry")) - 0.5), 0, 0.999)
    icon[meat, :3] = pick(shade, tones)[meat]
    icon[meat, 3] = 255.0
    bone = ((np.abs((px - 6.0) + (py - 10.0)) <= 1.0) & (px > 2.5) & (px < 7.2)) & ~meat
    icon[bone, :3] = rgb("efe9da")
    icon[bone, 3] = 255.0
    knob = ((np.hypot(px - 2.0, py - 12.2) <= 1.25) | (np.hypot(px - 3.8, py - 14.0) <= 1.25))
    icon[knob, :3] = rgb("f7f3e8")
    icon[knob, 3] = 255.0
    bone_shadow = (bone | knob) & ((px - 4.0) - (py - 11.5) > 0.4)
    icon[bone_shadow, :3] = rgb("cfc6b2")
    return outline(icon, rgb("4d2b24"))


ITEM_ICONS = {
    "stick.png": stick_icon,
    "torch.png": torch_icon,
    "bacon.png": bacon_icon,
    "poultry.png": poultry_icon,
}


def main():
    atlas, description = build_atlas()
    write_png(ATLAS_DIR / "texture_atlas.png", atlas)
    (ATLAS_DIR / "blocks.json").write_text(description_text(description), encoding="utf-8")
    for file_name, make in ITEM_ICONS.items():
        write_png(ITEM_DIR / file_name, finish(make()))


if __name__ == "__main__":
    main()
