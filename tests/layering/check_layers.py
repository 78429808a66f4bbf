#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer it may not use.

The layers and what each may include are the table of README's "Layout" section: a row whose
first cell names a folder of src/ or tools/ in backticks and whose last cell lists, in
backticks, the folders it may include besides its own. An include is resolved from src/ (and
tools/ for the screenshot driver); a file belongs to the deepest folder of the table that
holds it. Only a layer whose row says "Qt 6" may include a Qt header (<Q...>).
Usage: check_layers.py REPO_ROOT [README]
"""
import os
import re
import sys


def read_table(readme):
    layers = {}
    in_layout = False
    for line in open(readme, encoding="utf-8"):
        if line.startswith("## "):
            in_layout = line.strip() == "## Layout"
            continue
        if not in_layout or not line.startswith("|"):
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 3:
            continue
        m = re.fullmatch(r"`((?:src|tools)/[^`]*)/`", cells[0])
        if not m:
            continue
        uses = re.findall(r"`((?:src|tools)/[^`]*)/`", cells[-1])
        layers[m.group(1)] = set(uses)
        if "Qt 6" in " ".join(cells[1:-1]):
            QT_LAYERS.add(m.group(1))
    return layers


QT_LAYERS = set()


def layer_of(path, layers):
    best = None
    for folder in layers:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def main():
    root = sys.argv[1]
    readme = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "README.md")
    layers = read_table(readme)
    if not layers:
        print(f"{readme}: no layer table in its Layout section")
        return 1
    for folder in layers:
        for used in layers[folder]:
            if used not in layers:
                print(f"{readme}: {folder}/ may include {used}/, which is not a row of the table")
                return 1
    faults = []
    include = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
    qt_include = re.compile(r'^\s*#\s*include\s*<(Q[A-Za-z]*)')
    for top in ("src", "tools"):
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                rel = os.path.relpath(os.path.join(dirpath, name), root)
                own = layer_of(rel, layers)
                if own is None:
                    faults.append(f"{rel}: in no folder of the layer table")
                    continue
                for number, line in enumerate(open(os.path.join(root, rel), encoding="utf-8"), 1):
                    q = qt_include.match(line)
                    if q and own not in QT_LAYERS:
                        faults.append(f"{rel}:{number}: {own}/ includes the Qt header <{q.group(1)}>, "
                                      f"and only the Qt layers may")
                        continue
                    m = include.match(line)
                    if not m:
                        continue
                    target = None
                    for base in ("src", "tools"):
                        candidate = os.path.join(base, m.group(1))
                        if os.path.exists(os.path.join(root, candidate)):
                            target = candidate
                            break
                    if target is None:
                        faults.append(f"{rel}:{number}: includes \"{m.group(1)}\", found in neither src/ nor tools/")
                        continue
                    theirs = layer_of(target, layers)
                    if theirs == own or theirs in layers[own]:
                        continue
                    faults.append(f"{rel}:{number}: {own}/ includes {target} of {theirs}/, "
                                  f"which {own}/ may not use")
    for f in faults:
        print(f)
    if faults:
        print(f"{len(faults)} include(s) against the layer table of {readme}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
