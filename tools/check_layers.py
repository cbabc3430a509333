#!/usr/bin/python3
"""Checks that every include under src/ points down or across the layer table.

The table is read from ARCHITECTURE.md, so the written map and the check cannot drift apart:
the rows of its "Layers" table name folders (ending in "/") and single modules (a path without
extension, meaning its .hpp and .cpp), and a path belongs to the longest entry that covers it.
The "Allowed upward includes" table lists the few includes that may point up anyway.

An include is resolved as the compiler finds it: `"..."` first against the including file's
folder, then against src/; `<...>` against src/. So `"../app/x.hpp"` and `<app/x.hpp>` count as
what they name; an include that names no file under src/ (the standard library, a package) is
not checked.

Fails (exit 1) on an upward include not on that list, on a source file no row covers, and on a
row or an allowed include that names nothing in the tree, so a stale entry does not linger.

Run with Debian's interpreter: /usr/bin/python3 tools/check_layers.py [REPO_ROOT]
"""

import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
CODE = re.compile(r"`([^`]+)`")


def table_rows(text, heading):
    """The cells of each body row of the first table under the heading."""
    section = ("\n" + text).split(f"\n## {heading}\n", 1)
    if len(section) != 2:
        raise SystemExit(f"ARCHITECTURE.md has no '## {heading}' section")
    rows = []
    for line in section[1].split("\n## ", 1)[0].splitlines():
        if not line.startswith("|") or set(line) <= set("|- "):
            continue
        rows.append([cell.strip() for cell in line.strip("|").split("|")])
    return rows[1:]


def read_table(text):
    layers, entries = [], {}
    for cells in table_rows(text, "Layers"):
        layer = cells[1].strip("`")
        layers.append(layer)
        for path in CODE.findall(cells[2]):
            entries[path] = layer
    allowed = {tuple(CODE.findall(cells[0])[:1] + CODE.findall(cells[1])[:1]) for cells in
               table_rows(text, "Allowed upward includes")}
    return layers, entries, allowed


def entry_covers(entry, path):
    if entry.endswith("/"):
        return path.startswith(entry)
    return path.rsplit(".", 1)[0] == entry


def layer_of(path, entries):
    best = max((e for e in entries if entry_covers(e, path)), key=len, default=None)
    return entries[best] if best is not None else None


def resolve_include(src, path, match):
    """The included file as a path relative to src/, or None when it is no file under src/."""
    quoted, angled = match.group(1), match.group(2)
    name = quoted if quoted is not None else angled
    bases = [(src / path).parent, src] if quoted is not None else [src]
    for base in bases:
        candidate = (base / name).resolve()
        if candidate.is_file():
            try:
                return candidate.relative_to(src).as_posix()
            except ValueError:
                return None
    return None


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    src = root / "src"
    layers, entries, allowed = read_table((root / "ARCHITECTURE.md").read_text(encoding="utf-8"))
    rank = {name: index for index, name in enumerate(layers)}
    files = sorted(str(p.relative_to(src)) for p in src.rglob("*") if p.suffix in (".hpp", ".cpp"))
    faults, upward, used_allowed = [], 0, set()
    for path in files:
        source_layer = layer_of(path, entries)
        if source_layer is None:
            faults.append(f"{path}: no row of the layer table covers it")
            continue
        for number, line in enumerate((src / path).read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            target = resolve_include(src, path, match) if match else None
            if target is None:
                continue
            target_layer = layer_of(target, entries)
            if target_layer is None or rank[target_layer] <= rank[source_layer]:
                continue
            upward += 1
            if (path, target) in allowed:
                used_allowed.add((path, target))
                continue
            faults.append(f"{path}:{number}: {source_layer} includes {target} of the higher layer {target_layer}")
    for entry in entries:
        if not any(entry_covers(entry, path) for path in files):
            faults.append(f"ARCHITECTURE.md: the layer table names '{entry}', which matches no file under src/")
    for pair in sorted(allowed - used_allowed):
        faults.append(f"ARCHITECTURE.md: the allowed upward include {pair[0]} -> {pair[1]} no longer exists")
    for fault in faults:
        print(fault)
    print(f"{len(files)} files, {upward} upward includes ({len(used_allowed)} allowed), {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
