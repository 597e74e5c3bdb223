#!/usr/bin/python3
"""Generates byte streams of the common VT subset and records how pyte (Debian
python3-pyte 0.8.0, an independent emulator) shows them: screen text and cursor.

The subset: text, CR/LF/BS/HT, cursor movement (CUP, CUU/CUD/CUF/CUB, CHA,
VPA, CNL/CPL), ED/EL, ICH/DCH/ECH, IL/DL, scroll regions, index and reverse
index, save/restore cursor, the line-drawing set, wide characters and SGR.

The streams steer around the places where pyte and xterm part ways, so that
every case can be compared; the C++ test lists the remaining differences:
- pyte ignores character-set designation in UTF-8 mode: pyte is fed the
  line-drawing segments already translated with its own DEC graphics table;
- pyte has no SU/SD, and moves one cell for a count of 0 where our terminal
  keeps "0 moves nothing": neither is generated;
- pyte keeps a stack of saved cursors (xterm one slot) and restores into the
  scroll region: saves are not nested and enclose no region change;
- pyte's cursor rests past the last column after writing it, and CUB, BS, EL,
  ICH, DCH and ECH from there act differently: a CR follows such a moment;
- a wide character in the last column: pyte writes it there, xterm wraps it
  to the next line: a CR comes first;
- "CSI r" without parameters leaves pyte's region in place: the full-screen
  region is set with explicit rows instead;
- pyte pulls the cursor into the scroll region on moves from outside it: while
  a region is set the cursor is kept inside it;
- pyte's line moves (IL/DL) skip lines it never stored: every screen line is
  touched in pyte after each token (reading a line stores it, nothing else);
- a wide character with one half overwritten: pyte keeps the other half, which
  xterm blanks; such a half is rendered here as the blank xterm shows.

Output format, one block per case:
    case NAME COLS ROWS
    input HEX
    cursor X Y
    line TEXT            (ROWS times, trailing spaces removed)
    end

Usage: /usr/bin/python3 gen_pyte_corpus.py > ../tests/data/pyte_corpus.txt
"""
import random
import sys

import pyte
import pyte.charsets
from wcwidth import wcwidth

WORDS = ['show', 'interface', 'GigabitEthernet0/1', 'up', 'down', 'router#', '--More--', 'a', 'xyz',
         '0123456789', 'Vlan10', '192.0.2.1']
WIDE = ['\u4e2d', '\u6587', '\uac00', '\u3042', '\uff21']


def csi(params, final):
    return '\x1b[' + params + final


def for_pyte(text):
    parts = text.split('\x1b(0')
    out = parts[0]
    for part in parts[1:]:
        graphics, _, rest = part.partition('\x1b(B')
        out += ''.join(pyte.charsets.VT100_MAP[ord(c)] for c in graphics) + rest
    return out


class Case:
    def __init__(self, rng, cols, rows):
        self.rng, self.cols, self.rows = rng, cols, rows
        self.screen = pyte.Screen(cols, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.text = ''
        self.region = None  # (top, bottom), 1-based, while a region is set
        self.trace = None  # list of (text so far, rows, cursor) after each token, when tracing

    def feed(self, t):
        self.text += t
        self.stream.feed(for_pyte(t).encode('utf-8'))
        for y in range(self.rows):
            self.screen.buffer[y]
        if self.trace is not None:
            self.trace.append((self.text, [self.render(y).rstrip(' ') for y in range(self.rows)],
                               (self.screen.cursor.x, self.screen.cursor.y)))

    def row(self):
        if self.region:
            return self.rng.randrange(self.region[0], self.region[1] + 1)
        return self.rng.randrange(1, self.rows + 1)

    def step(self, allow_save=True):
        rng, cols, rows = self.rng, self.cols, self.rows
        kind = rng.randrange(27)
        if kind < 6:
            self.feed(rng.choice(WORDS) + rng.choice(['', ' ', '  ']))
        elif kind == 6:
            self.feed('\r\n')
        elif kind == 7:
            self.feed(rng.choice(['\r', '\n', '\b', '\t']))
        elif kind == 8:
            self.feed(csi('%d;%d' % (self.row(), rng.randrange(1, cols + 5)), 'H'))
        elif kind == 9:
            self.feed(csi(rng.choice(['', str(rng.randrange(1, rows + 2))]), rng.choice('ABCD')))
        elif kind == 10:
            self.feed(csi(str(rng.randrange(1, cols + 3)), 'G'))
        elif kind == 11:
            self.feed(csi(str(self.row()), 'd'))
        elif kind == 12:
            self.feed(csi(rng.choice(['', '0', '1', '2']), 'J'))
        elif kind == 13:
            self.feed(csi(rng.choice(['', '0', '1', '2']), 'K'))
        elif kind == 14:
            self.feed(csi(rng.choice(['', str(rng.randrange(1, cols + 2))]), rng.choice('@PX')))
        elif kind == 15:
            self.feed(csi(rng.choice(['', str(rng.randrange(1, rows + 2))]), rng.choice('LM')))
        elif kind == 16 and allow_save:
            top = rng.randrange(1, rows)
            bottom = rng.randrange(top + 1, rows + 1)
            self.region = (top, bottom)
            self.feed(csi('%d;%d' % (top, bottom), 'r'))
            self.feed(csi('%d;1' % self.row(), 'H'))
        elif kind == 17 and allow_save:
            self.region = None
            self.feed(csi('1;%d' % rows, 'r'))
        elif kind == 18 and allow_save:
            self.feed('\x1b7')
            for _ in range(3):
                self.step(allow_save=False)
            self.feed('\x1b8')
        elif kind == 19:
            self.feed('\x1b' + rng.choice('DM'))
        elif kind == 20:
            self.feed('\x1b(0' + ''.join(rng.choice('lqkxmjtuvwn') for _ in range(rng.randrange(1, 8))) + '\x1b(B')
        elif kind == 21:
            for _ in range(rng.randrange(1, 6)):
                if self.screen.cursor.x >= cols - 1:
                    self.feed('\r')
                self.feed(rng.choice(WIDE))
        elif kind == 22:
            self.feed(csi(';'.join(rng.choice(['0', '1', '4', '7', '31', '42', '38;5;%d' % rng.randrange(256),
                                               '48;2;1;2;3', '39', '49'])
                                   for _ in range(rng.randrange(1, 4))), 'm'))
        elif kind == 23:
            self.feed(rng.choice(WORDS) * rng.randrange(2, 6))
        elif kind == 24:
            self.feed(csi(str(rng.randrange(1, rows)), rng.choice('EF')))
        elif kind == 25:
            self.feed('\r\n'.join(rng.choice(WORDS) for _ in range(rng.randrange(2, rows + 3))))
        else:
            self.feed(rng.choice(WORDS))
        if self.screen.cursor.x >= cols:
            self.feed('\r')
        if self.region and not (self.region[0] <= self.screen.cursor.y + 1 <= self.region[1]):
            self.feed(csi('%d;1' % self.row(), 'H'))

    def render(self, y):
        line = self.screen.buffer[y]
        out = []
        x = 0
        while x < self.cols:
            data = line[x].data
            if data == '':
                out.append(' ')  # a second half whose first half was overwritten
            elif wcwidth(data[0]) == 2:
                if x + 1 < self.cols and line[x + 1].data == '':
                    out.append(data)
                    x += 1
                else:
                    out.append(' ')  # a first half whose second half was overwritten
            else:
                out.append(data)
            x += 1
        return ''.join(out)


def main():
    rng = random.Random(20261217)
    out = sys.stdout
    sizes = [(80, 25), (20, 6), (10, 4), (33, 12)]
    trace = sys.argv[2] if len(sys.argv) > 2 and sys.argv[1] == '--trace' else None
    if trace:
        out = open('/dev/null', 'w')
    for i in range(400):
        cols, rows = sizes[i % len(sizes)]
        case = Case(rng, cols, rows)
        if trace == 'c%03d' % i:
            case.trace = []
        for _ in range(rng.randrange(5, 60)):
            case.step()
        if case.trace is not None:
            import json
            json.dump({'cols': cols, 'rows': rows, 'steps': case.trace}, sys.stdout)
            return
        out.write('case c%03d %d %d\n' % (i, cols, rows))
        out.write('input %s\n' % case.text.encode('utf-8').hex())
        out.write('cursor %d %d\n' % (case.screen.cursor.x, case.screen.cursor.y))
        for y in range(rows):
            out.write('line %s\n' % case.render(y).rstrip(' '))
        out.write('end\n')


if __name__ == '__main__':
    main()
