#!/usr/bin/python3
"""Writes the width of every code point as python3-wcwidth reports it for
Unicode 11.0, run-length encoded ("first last width" per line), followed by
the format characters (general category Cf) of Unicode 11.0 as "cf first last".

Usage: gen_width_reference.py > ../tests/data/wcwidth_11.txt
"""
import sys
import unicodedata
from wcwidth import wcwidth

CF_AFTER_11 = set(range(0x0890, 0x0892)) | set(range(0x13430, 0x13439))


def runs(values):
    start, prev = 0, values(0)
    for cp in range(1, 0x110000):
        v = values(cp)
        if v != prev:
            yield start, cp - 1, prev
            start, prev = cp, v
    yield start, 0x10FFFF, prev


def main():
    out = sys.stdout
    out.write('# python3-wcwidth, unicode_version 11.0.0\n')
    for first, last, width in runs(lambda cp: wcwidth(chr(cp), '11.0.0')):
        out.write('%X %X %d\n' % (first, last, width))
    cf = [cp for cp in range(0x110000)
          if unicodedata.category(chr(cp)) == 'Cf' and cp not in CF_AFTER_11]
    start = prev = None
    for cp in cf + [None]:
        if cp is not None and prev is not None and cp == prev + 1:
            prev = cp
            continue
        if start is not None:
            out.write('cf %X %X\n' % (start, prev))
        start = prev = cp


if __name__ == '__main__':
    main()
