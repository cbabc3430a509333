"""Shared by the generators of the C++ Unicode tables: code-point ranges of a property."""
import sys


def code_point_ranges(has_property):
    """Inclusive [first, last] runs of the code points for which has_property(char) holds."""
    ranges = []
    for code_point in range(sys.maxunicode + 1):
        if not has_property(chr(code_point)):
            continue
        if ranges and ranges[-1][1] == code_point - 1:
            ranges[-1][1] = code_point
        else:
            ranges.append([code_point, code_point])
    return ranges


def range_rows(ranges):
    """The ranges as rows of a C++ brace initialiser."""
    return "\n".join(f"    {{0x{first:X}, 0x{last:X}}}," for first, last in ranges)
