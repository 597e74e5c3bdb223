#!/usr/bin/env python3
"""Independent reference for the JSON interoperability test (Python's json module).

generate OUTDIR SEED COUNT
    Writes random documents of objects, arrays, strings, integers, booleans and
    null. For document N: in_N_K.json (K = 0..3, differently formatted inputs),
    canon_N.json (json.dumps with sorted keys, compact separators, no ASCII
    escaping, no line feed) and flat_N.txt (one line per node, see flatten()).

canonicalize DIR
    For every ours_N.json in DIR, loads it and writes the canonical form of the
    same document to py_N.json.

Reals, control characters other than \\b \\f \\n \\r \\t, and the date and
binary extensions are left out: their written forms differ on purpose.
"""

import json
import os
import random
import sys

TEXT_POOL = (
    [chr(c) for c in range(0x20, 0x7F)]
    + ['"', "\\", "/", "\n", "\t", "\r", "\b", "\f", "\x7f"]
    + ["\u00e9", "\u00df", "\u20ac", "\u2028", "\u4e2d", "\ufffd", "\U0001f600", "\U00010348"]
)

INTEGERS = [0, 1, -1, 2**31 - 1, 2**31, -(2**31), -(2**31) - 1, 2**63 - 1, 2**63, 2**64 - 1, -(2**63)]


def random_text(rng):
    return "".join(rng.choice(TEXT_POOL) for _ in range(rng.randint(0, 12)))


def random_value(rng, depth):
    kind = rng.randint(0, 6 if depth < 4 else 4)
    if kind == 0:
        return None
    if kind == 1:
        return rng.choice([True, False])
    if kind == 2:
        return rng.choice(INTEGERS) if rng.random() < 0.3 else rng.randint(-(2**63), 2**64 - 1) >> rng.randint(0, 63)
    if kind in (3, 4):
        return random_text(rng)
    if kind == 5:
        return [random_value(rng, depth + 1) for _ in range(rng.randint(0, 5))]
    return {random_text(rng): random_value(rng, depth + 1) for _ in range(rng.randint(0, 5))}


def canonical(doc):
    return json.dumps(doc, separators=(",", ":"), sort_keys=True, ensure_ascii=False)


def flatten(doc, path, lines):
    """path<TAB>kind<TAB>payload; keys and texts as hex of their UTF-8 bytes."""
    if doc is None:
        lines.append(f"{path}\tnull\t")
    elif isinstance(doc, bool):
        lines.append(f"{path}\tbool\t{'true' if doc else 'false'}")
    elif isinstance(doc, int):
        lines.append(f"{path}\tint\t{doc}")
    elif isinstance(doc, str):
        lines.append(f"{path}\tstr\t{doc.encode('utf-8').hex()}")
    elif isinstance(doc, list):
        lines.append(f"{path}\tarr\t{len(doc)}")
        for i, item in enumerate(doc):
            flatten(item, f"{path}/i:{i}", lines)
    else:
        lines.append(f"{path}\tobj\t{len(doc)}")
        for key in sorted(doc, key=lambda k: k.encode("utf-8")):
            flatten(doc[key], f"{path}/k:{key.encode('utf-8').hex()}", lines)


def generate(out_dir, seed, count):
    rng = random.Random(seed)
    for n in range(count):
        doc = random_value(rng, 0) if n % 4 else {random_text(rng): random_value(rng, 1) for _ in range(6)}
        inputs = [
            json.dumps(doc),
            json.dumps(doc, indent=2, ensure_ascii=False),
            canonical(doc),
            json.dumps(doc, indent="\t", separators=(",", " : ")),
        ]
        for k, text in enumerate(inputs):
            with open(os.path.join(out_dir, f"in_{n}_{k}.json"), "wb") as f:
                f.write(text.encode("utf-8"))
        with open(os.path.join(out_dir, f"canon_{n}.json"), "wb") as f:
            f.write(canonical(doc).encode("utf-8"))
        lines = []
        flatten(doc, "", lines)
        with open(os.path.join(out_dir, f"flat_{n}.txt"), "wb") as f:
            f.write(("\n".join(lines) + "\n").encode("utf-8"))


def canonicalize(directory):
    for name in sorted(os.listdir(directory)):
        if name.startswith("ours_") and name.endswith(".json"):
            with open(os.path.join(directory, name), "rb") as f:
                doc = json.loads(f.read().decode("utf-8"))
            with open(os.path.join(directory, "py_" + name[len("ours_"):]), "wb") as f:
                f.write(canonical(doc).encode("utf-8"))


if __name__ == "__main__":
    if sys.argv[1] == "generate":
        generate(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif sys.argv[1] == "canonicalize":
        canonicalize(sys.argv[2])
    else:
        sys.exit(f"unknown mode {sys.argv[1]}")
