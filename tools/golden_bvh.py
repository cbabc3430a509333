#!/usr/bin/python3
"""Independent reference for the oriented-box hierarchies of placed items.

Written from the algorithm descriptions alone (oriented-box record, projected bounds, the
contact-shadow growth of placed items, 10-bit quantisation, Morton codes, the stable order,
preorder nodes with escape indices, refit levels and the refit), never from the C++ code, in
numpy float32 arithmetic. It prints SHA-256 digests of the packed float arrays (little-endian
32-bit floats) that are pasted into tests/core/rendering/oriented_box_bvh_test.cpp.

The box sets come from a splitmix64 stream that the test reproduces: floor, ceiling and wall
items on random cells, with axes whose lengths are exact so every input float is exact.

Run with Debian's interpreter: /usr/bin/python3 tools/golden_bvh.py
"""

import hashlib

import numpy as np

F = np.float32
M64 = (1 << 64) - 1
PLACED_ITEM = 2
EPSILON = F(0.0001)
SHADOW_RADIUS_FACTOR = F(2.4)
SHADOW_SURFACE_OFFSET = F(0.0002)
WALL_FACES = [(0, 0, 1), (0, 0, -1), (1, 0, 0), (-1, 0, 0)]
SETS = [(1, 101), (7, 202), (256, 303), (1024, 404)]


class SplitMix64:
    def __init__(self, seed):
        self.state = seed & M64

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & M64
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & M64
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & M64
        return z ^ (z >> 31)

    def draw(self, n):
        return self.next() % n


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def placed_item_inputs(count, seed):
    """Per box: origin, half size, three unnormalised axes, attachment direction, material id,
    emissive flag, all as exact numbers."""
    rng = SplitMix64(seed)
    boxes = []
    for _ in range(count):
        mount = rng.draw(3)
        cell = (rng.draw(81) - 40, rng.draw(41) - 8, rng.draw(81) - 40)
        hx = (2 + rng.draw(4)) / 64.0
        hy = (8 + rng.draw(12)) / 64.0
        half = (hx, hy, hx)
        if mount == 0:
            face = (0, 1, 0)
            axes = ((1, 0, 0), (0, 1, 0), (0, 0, 1))
            origin = (cell[0] + 0.5, cell[1] + hy, cell[2] + 0.5)
        elif mount == 1:
            face = (0, -1, 0)
            axes = ((1, 0, 0), (0, -1, 0), (0, 0, -1))
            origin = (cell[0] + 0.5, cell[1] + 1.0 - hy, cell[2] + 0.5)
        else:
            face = WALL_FACES[rng.draw(4)]
            axis_y = (3 * face[0], 4, 3 * face[2])
            axis_z = (4 * face[0], -3, 4 * face[2])
            axes = (cross(axis_y, axis_z), axis_y, axis_z)
            origin = (cell[0] + 0.5 - face[0] * 0.375, cell[1] + 0.5, cell[2] + 0.5 - face[2] * 0.375)
        material_id = rng.draw(4)
        emissive = rng.draw(2)
        boxes.append((origin, half, axes, face, material_id, emissive))
    return boxes


def records(inputs):
    """The 24-float records the oriented-box constructor writes (axes normalised in float32)."""
    out = np.zeros((len(inputs), 24), dtype=F)
    for i, (origin, half, axes, face, material_id, emissive) in enumerate(inputs):
        out[i, 0:3] = np.array(origin, dtype=F)
        out[i, 3], out[i, 7], out[i, 11] = F(half[0]), F(half[1]), F(half[2])
        for slot, axis in zip((4, 8, 12), axes):
            a = np.array(axis, dtype=F)
            length = np.sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2])
            out[i, slot:slot + 3] = a / length
        out[i, 15] = F(PLACED_ITEM)
        out[i, 16:19] = np.array(face, dtype=F)
        out[i, 19] = F(emissive)
        out[i, 21] = F(1.0)
        out[i, 23] = F(material_id)
    return out


def projected_bounds(rec):
    centre = rec[:, 0:3]
    half = (np.abs(rec[:, 4:7]) * rec[:, 3:4] + np.abs(rec[:, 8:11]) * rec[:, 7:8]
            + np.abs(rec[:, 12:15]) * rec[:, 11:12] + EPSILON)
    return centre.copy(), centre - half, centre + half


def grow_placed_items(rec, minimum, maximum):
    for i in range(rec.shape[0]):
        if int(rec[i, 15]) != PLACED_ITEM:
            continue
        c = rec[i, 0:3]
        h = np.array([rec[i, 3], rec[i, 7], rec[i, 11]], dtype=F)
        ay = rec[i, 8:11]
        az = rec[i, 12:15]
        n = rec[i, 16:19]
        base = c - ay * h[1]
        dot = az[0] * n[0] + az[1] * n[1] + az[2] * n[2]
        offset = h[2] * np.abs(dot)
        support = base - n * offset
        radius = np.maximum(h[0], h[2]) * SHADOW_RADIUS_FACTOR
        extent = (np.sqrt(np.maximum(F(0.0), F(1.0) - n * n)) * radius
                  + np.abs(n) * SHADOW_SURFACE_OFFSET + EPSILON)
        minimum[i] = np.minimum(minimum[i], support - extent)
        maximum[i] = np.maximum(maximum[i], support + extent)


def spread(q):
    v = q & 1023
    v = (v | (v << 16)) & 50331903
    v = (v | (v << 8)) & 50393103
    v = (v | (v << 4)) & 51130563
    v = (v | (v << 2)) & 153391689
    return v


def morton_codes(centres):
    low = centres.min(axis=0)
    span = centres.max(axis=0) - low
    codes = np.zeros(centres.shape[0], dtype=np.uint32)
    for k in range(3):
        if span[k] == 0:
            q = np.zeros(centres.shape[0], dtype=np.uint32)
        else:
            normalised = (centres[:, k] - low[k]) / span[k]
            q = np.minimum((normalised * F(1023.0)).astype(np.uint32), np.uint32(1023))
        codes |= spread(q.astype(np.uint32)) << np.uint32(k)
    return codes


def find_split(codes, start, stop):
    first, last = int(codes[start]), int(codes[stop - 1])
    if first == last:
        return (start + stop) // 2
    bit = (first ^ last).bit_length() - 1
    left, right = start + 1, stop
    while left < right:
        mid = (left + right) // 2
        if ((int(codes[mid]) >> bit) & 1) == ((first >> bit) & 1):
            left = mid + 1
        else:
            right = mid
    return left


def build(rec, minimum, maximum):
    n = rec.shape[0]
    codes = morton_codes(rec[:, 0:3])
    order = np.argsort(codes, kind="stable")
    codes = codes[order]
    minimum, maximum = minimum[order], maximum[order]
    nodes = np.zeros((2 * n - 1, 8), dtype=F)
    levels = {}
    counter = [0]

    def node(start, stop, depth):
        index = counter[0]
        counter[0] += 1
        if stop - start == 1:
            low, high, leaf = minimum[start], maximum[start], F(start)
        else:
            split = find_split(codes, start, stop)
            l_low, l_high = node(start, split, depth + 1)
            r_low, r_high = node(split, stop, depth + 1)
            low, high, leaf = np.minimum(l_low, r_low), np.maximum(l_high, r_high), F(-1.0)
            levels.setdefault(depth, []).append(index)
        nodes[index, 0:3] = low
        nodes[index, 3] = leaf
        nodes[index, 4:7] = high
        nodes[index, 7] = F(counter[0])
        return low, high

    node(0, n, 0)
    refit_levels = []
    for depth in sorted(levels, reverse=True):
        parents = levels[depth]
        lefts = [p + 1 for p in parents]
        rights = [int(nodes[p + 1, 7]) for p in parents]
        refit_levels.append((parents, lefts, rights))
    return order, rec[order].copy(), nodes, refit_levels


def refit(box_rows, nodes, refit_levels):
    _, low, high = projected_bounds(box_rows)
    leaves = [i for i in range(nodes.shape[0]) if nodes[i, 3] >= 0]
    for leaf in leaves:
        box = int(nodes[leaf, 3])
        nodes[leaf, 0:3] = low[box]
        nodes[leaf, 4:7] = high[box]
    for parents, lefts, rights in refit_levels:
        for p, l, r in zip(parents, lefts, rights):
            nodes[p, 0:3] = np.minimum(nodes[l, 0:3], nodes[r, 0:3])
            nodes[p, 4:7] = np.maximum(nodes[l, 4:7], nodes[r, 4:7])


def move_offset(input_index):
    """The move applied to every third box (by input position) before the refit."""
    step = (input_index % 5) + 1
    return np.array([0.25 * step, -0.5 * step, 0.125 * step], dtype=F)


def digest(box_rows, nodes):
    packed = np.concatenate([box_rows.reshape(-1), nodes.reshape(-1)]).astype("<f4")
    return hashlib.sha256(packed.tobytes()).hexdigest()


def main():
    for count, seed in SETS:
        rec = records(placed_item_inputs(count, seed))
        _, low, high = projected_bounds(rec)
        grow_placed_items(rec, low, high)
        order, box_rows, nodes, levels = build(rec, low, high)
        built = digest(box_rows, nodes)
        row_of = {int(source): row for row, source in enumerate(order)}
        for source in range(0, count, 3):
            box_rows[row_of[source], 0:3] += move_offset(source)
        refit(box_rows, nodes, levels)
        print(f'    {{{count}, {seed}, "{built}",\n     "{digest(box_rows, nodes)}"}},')


if __name__ == "__main__":
    main()
