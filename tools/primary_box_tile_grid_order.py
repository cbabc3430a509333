#!/usr/bin/python3
"""Independent reference for the order in which the primary-box tile lists try coarser grids.

Written from the ordering rule alone, never from the C++ code: every grid (w, h) with
1 <= w <= C and 1 <= h <= R except (C, R) itself, ordered by more tiles first (w * h
descending), then the smaller deviation from the requested aspect |R w - C h| / h as an exact
fraction, then the larger w, then the larger h. It prints the order for a requested grid as a
C++ initialiser list that is pasted into tests/core/rendering/primary_box_culling_test.cpp.

Run with Debian's interpreter: /usr/bin/python3 tools/primary_box_tile_grid_order.py [C R]
"""

import sys
from fractions import Fraction


def grid_order(columns, rows):
    grids = [(w, h) for w in range(1, columns + 1) for h in range(1, rows + 1) if (w, h) != (columns, rows)]
    return sorted(grids, key=lambda g: (-g[0] * g[1], Fraction(abs(rows * g[0] - columns * g[1]), g[1]), -g[0], -g[1]))


def main():
    columns, rows = (int(sys.argv[1]), int(sys.argv[2])) if len(sys.argv) == 3 else (16, 9)
    order = grid_order(columns, rows)
    print(f"// {len(order)} grids for ({columns}, {rows})")
    line = "   "
    for w, h in order:
        item = f" {{{w}, {h}}},"
        if len(line) + len(item) > 100:
            print(line)
            line = "   "
        line += item
    print(line)


if __name__ == "__main__":
    main()
