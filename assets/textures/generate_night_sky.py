#!/usr/bin/python3
"""Generates the six faces of the night-sky cube map.

Run from anywhere:  /usr/bin/python3 assets/textures/generate_night_sky.py

Writes skyboxes/nightsky/quorvane_space_shine_black_{RIGHT,LEFT,UP,DOWN,BACK,FRONT}.png
next to this script, each FACE x FACE RGBA.

Stars are directions on the unit sphere. Every face pixel is given the direction
the cube-map lookup maps it to, so a star near an edge lights the pixels of both
faces by its angular distance and the edges show no seam. The renderer flips each
file vertically before upload, so file row r holds cube-map coordinate
t = 1 - (r + 0.5) / FACE. The faint glow is a function of direction only, for the
same reason. All randomness comes from an integer hash of the star index, so the
output is the same byte for byte on every run.
"""

import math
from pathlib import Path

import numpy as np

from generate_textures import _mix32, write_png

FACE = 512
STAR_COUNT = 5200
SALT = 0x51A7
OUT_DIR = Path(__file__).resolve().parent / "skyboxes" / "nightsky"
PREFIX = "quorvane_space_shine_black_"

# File name, then the direction of cube-map coordinates (sc, tc) in [-1, 1] on that face
# (OpenGL's cube-map face selection table, solved for the direction).
FACES = (
    ("RIGHT", lambda sc, tc: (np.ones_like(sc), -tc, -sc)),    # +X
    ("LEFT", lambda sc, tc: (-np.ones_like(sc), -tc, sc)),     # -X
    ("UP", lambda sc, tc: (sc, np.ones_like(sc), tc)),         # +Y
    ("DOWN", lambda sc, tc: (sc, -np.ones_like(sc), -tc)),     # -Y
    ("BACK", lambda sc, tc: (sc, -tc, np.ones_like(sc))),      # +Z
    ("FRONT", lambda sc, tc: (-sc, -tc, -np.ones_like(sc))),   # -Z
)


def unit_hash(index, salt):
    """Uniform values in [0, 1) for integer indices."""
    with np.errstate(over="ignore"):
        h = _mix32(np.asarray(index, dtype=np.uint32) * np.uint32(0x9E3779B1) ^ np.uint32(salt))
    return h.astype(np.float64) / 4294967296.0


def star_catalogue():
    index = np.arange(STAR_COUNT)
    z = unit_hash(index, SALT) * 2.0 - 1.0
    phi = unit_hash(index, SALT + 1) * 2.0 * math.pi
    ring = np.sqrt(np.maximum(0.0, 1.0 - z * z))
    directions = np.stack([ring * np.cos(phi), ring * np.sin(phi), z], axis=1)
    # Many faint stars, few bright ones.
    brightness = 0.18 + 0.82 * unit_hash(index, SALT + 2) ** 6
    # Warm to cool tints.
    warmth = unit_hash(index, SALT + 3)
    tint = np.stack([0.85 + 0.15 * warmth, 0.88 + 0.06 * warmth, 1.0 - 0.2 * warmth], axis=1)
    # Angular radius in radians: about half a texel for most, up to two for the brightest.
    texel_angle = 2.0 / FACE
    radius = texel_angle * (0.45 + 1.6 * brightness ** 2)
    return directions, brightness, tint, radius


def face_directions(direction_of):
    centres = (np.arange(FACE) + 0.5) / FACE
    sc = centres[np.newaxis, :] * 2.0 - 1.0
    tc = (1.0 - centres[:, np.newaxis]) * 2.0 - 1.0
    sc, tc = np.broadcast_arrays(sc, tc)
    x, y, z = direction_of(sc, tc)
    d = np.stack([x, y, z], axis=-1)
    return d / np.linalg.norm(d, axis=-1, keepdims=True)


def glow(d):
    """A faint band of light around a tilted great circle, and a dark blue-violet floor."""
    band_axis = np.array([0.31, 0.82, -0.48])
    band_axis /= np.linalg.norm(band_axis)
    across = d @ band_axis
    ripple = 0.5 + 0.5 * np.sin(7.0 * d[..., 0] + 5.0 * d[..., 2]) * np.cos(6.0 * d[..., 1] - 3.0 * d[..., 0])
    band = np.exp(-(across / 0.22) ** 2) * (0.55 + 0.45 * ripple)
    base = np.array([0.010, 0.011, 0.022])
    band_colour = np.array([0.050, 0.042, 0.075])
    return base + band[..., np.newaxis] * band_colour


def render_face(direction_of, stars):
    d = face_directions(direction_of)
    colour = glow(d)
    directions, brightness, tint, radius = stars
    # Each star lights only pixels within a few radii; find them through the face's own
    # pixel directions so neighbouring faces agree along the shared edge.
    cos_limit = np.cos(3.0 * radius)
    # Every direction of a face lies within 54.8 degrees of its axis (cos 0.577).
    axis = direction_of(np.zeros(1), np.zeros(1))
    facing = directions @ np.array([a[0] for a in axis]) > 0.5
    for star in np.nonzero(facing)[0]:
        dots = d @ directions[star]
        near = dots > cos_limit[star]
        if not near.any():
            continue
        angle = np.arccos(np.clip(dots[near], -1.0, 1.0))
        weight = brightness[star] * np.exp(-0.5 * (angle / radius[star]) ** 2)
        colour[near] += weight[:, np.newaxis] * tint[star]
    rgb = np.clip(colour, 0.0, 1.0) ** (1.0 / 1.15)
    rgba = np.empty((FACE, FACE, 4), dtype=np.uint8)
    rgba[..., :3] = np.round(rgb * 255.0).astype(np.uint8)
    rgba[..., 3] = 255
    return rgba


def main():
    stars = star_catalogue()
    for name, direction_of in FACES:
        write_png(OUT_DIR / f"{PREFIX}{name}.png", render_face(direction_of, stars))


if __name__ == "__main__":
    main()
