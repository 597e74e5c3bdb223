#!/usr/bin/env python3
"""Independent reference for Linequill's marker text, built on Python's difflib.

The library follows difflib's SequenceMatcher and Differ (the recursive
pairing of similar lines in Python 3.11 to 3.13) with two differences that are
applied here too: no "popular element" junk heuristic (autojunk off, for lines
and for characters) and similarity ratios rounded to single precision. The
marker rows of a block of lines that found no pair list its removed lines
before its inserted ones (difflib prints the shorter run first). Texts
are compared as bytes (decoded as Latin-1, one character per byte) and split
after every "\\n" only.

Modes:
  cases             generate the comparison cases and write them with the
                    reference marker text to standard output
  bench DIR         write the benchmark inputs to DIR (their names, one a
                    line, in "inputs"), time the reference on each (the
                    fastest of three runs, or one run when it takes over a
                    second) and write its marker text and timing beside them
                    (and its peak resident size in "maxrss_kb")

Record format (cases): per case a line "name len1 len2 len3" followed by the
raw bytes of text 1, text 2 and the marker text.

Exit status 3 with a line "UNSUPPORTED: reason" when the installed difflib is
not the algorithm the library follows.
"""

import difflib
import inspect
import os
import random
import resource
import struct
import sys
import time

UNSUPPORTED = 3


def unsupported_reason():
    if not ((3, 11) <= sys.version_info[:2] <= (3, 13)):
        return "Python %d.%d: the line pairing of difflib changed outside 3.11-3.13" % sys.version_info[:2]
    try:
        source = inspect.getsource(difflib.Differ._fancy_replace)
    except (AttributeError, OSError, TypeError) as err:
        return "cannot read difflib.Differ._fancy_replace: %s" % err
    for needle in ("best_ratio, cutoff = 0.74, 0.75",
                   "real_quick_ratio() > best_ratio",
                   "quick_ratio() > best_ratio",
                   "ratio() > best_ratio",
                   "_fancy_helper", "_plain_replace"):
        if needle not in source:
            return "difflib.Differ._fancy_replace lacks %r" % needle
    for name in ("_dump", "_qformat", "_fancy_helper", "_plain_replace"):
        if not hasattr(difflib.Differ, name):
            return "difflib.Differ has no %s" % name
    if not hasattr(difflib, "_calculate_ratio"):
        return "difflib has no _calculate_ratio"
    return None


def to_f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def ratio_f32(matches, length):
    # 2 * matches and length are exact in single precision for any line we
    # meet; the quotient computed in double and rounded once to single
    # precision equals the single-precision division.
    if length:
        return to_f32(to_f32(2.0 * to_f32(matches)) / to_f32(length))
    return 1.0


class NoAutoJunkMatcher(difflib.SequenceMatcher):
    def __init__(self, isjunk=None, a="", b="", autojunk=True):
        super().__init__(isjunk, a, b, autojunk=False)


class MarkerDiffer(difflib.Differ):
    """Emits one marker per output line instead of the annotated text."""

    _TAGS = {" ": " ", "-": "<", "+": ">"}

    def _dump(self, tag, x, lo, hi):
        for _ in range(lo, hi):
            yield self._TAGS[tag]

    def _qformat(self, aline, bline, atags, btags):
        yield "|"

    def _plain_replace(self, a, alo, ahi, b, blo, bhi):
        # difflib writes the shorter run of an unpaired block first; marker
        # rows follow the texts' order, where the removed lines of a block
        # always come before the lines inserted after them.
        yield from self._dump("-", a, alo, ahi)
        yield from self._dump("+", b, blo, bhi)


def install():
    difflib.SequenceMatcher = NoAutoJunkMatcher
    difflib._calculate_ratio = ratio_f32
    sys.setrecursionlimit(max(sys.getrecursionlimit(), 100000))


def split_lines(text):
    out = []
    start = 0
    while start < len(text):
        k = text.find("\n", start)
        if k < 0:
            out.append(text[start:])
            break
        out.append(text[start:k + 1])
        start = k + 1
    return out


def markers(text1, text2):
    a = split_lines(text1.decode("latin-1"))
    b = split_lines(text2.decode("latin-1"))
    rows = []
    for item in MarkerDiffer().compare(a, b):
        # An identical pair comes out as the annotated line itself.
        rows.append(item if len(item) == 1 else " ")
    return "".join(r + "\n" for r in rows).encode("ascii")


# ---------------------------------------------------------------- generators

WORDS = ["uplink", "core", "edge", "backup", "mgmt", "customer", "transit", "peer",
         "voice", "data", "guest", "lab", "dmz", "wan", "lan", "spare"]
UTF8 = ["Köln", "Zürich", "東京", "São Paulo", "Łódź", "Привет", "naïve", "€ budget", "🙂 ok"]


def config(rng, interfaces):
    out = ["!", "version 15.%d" % rng.randint(0, 9), "hostname R%d-%s" % (rng.randint(1, 99), rng.choice(WORDS)), "!"]
    for n in range(interfaces):
        out.append("interface GigabitEthernet0/%d" % n)
        out.append(" description %s %s %d" % (rng.choice(WORDS), rng.choice(WORDS), rng.randint(1, 999)))
        if rng.random() < 0.8:
            out.append(" ip address 10.%d.%d.%d 255.255.255.0" % (rng.randint(0, 255), n, rng.randint(1, 254)))
        else:
            out.append(" no ip address")
        if rng.random() < 0.3:
            out.append(" ip ospf cost %d" % rng.randint(1, 100))
        out.append(rng.choice([" no shutdown", " shutdown", " duplex auto", " speed 1000"]))
        out.append("!")
    out.append("router ospf %d" % rng.randint(1, 10))
    for n in range(rng.randint(1, 5)):
        out.append(" network 10.%d.0.0 0.0.255.255 area %d" % (rng.randint(0, 255), n))
    out.append("!")
    for n in range(rng.randint(0, 6)):
        out.append("access-list %d permit ip host 192.168.%d.%d any" % (100 + n, rng.randint(0, 255), rng.randint(1, 254)))
    out.append("line vty 0 4")
    out.append(" transport input ssh")
    out.append("end")
    return out


def show_output(rng, rows):
    kind = rng.randrange(3)
    if kind == 0:
        out = ["Interface              IP-Address      OK? Method Status                Protocol"]
        for n in range(rows):
            out.append("%-22s %-15s YES %-6s %-21s %s" % (
                "GigabitEthernet0/%d" % n, "10.0.%d.%d" % (n, rng.randint(1, 254)), rng.choice(["manual", "NVRAM", "DHCP"]),
                rng.choice(["up", "administratively down", "down"]), rng.choice(["up", "down"])))
    elif kind == 1:
        out = ["Codes: C - connected, S - static, O - OSPF", ""]
        for n in range(rows):
            out.append("O    10.%d.%d.0/24 [110/%d] via 10.0.0.%d, %02d:%02d:%02d, GigabitEthernet0/%d" % (
                rng.randint(0, 255), n, rng.randint(2, 50), rng.randint(1, 9), rng.randint(0, 23), rng.randint(0, 59),
                rng.randint(0, 59), rng.randint(0, 8)))
    else:
        out = []
        for n in range(rows // 4 + 1):
            out.append("GigabitEthernet0/%d is up, line protocol is up" % n)
            out.append("  %d packets input, %d bytes, 0 no buffer" % (rng.randint(0, 10**6), rng.randint(0, 10**9)))
            out.append("  %d input errors, %d CRC, 0 frame, 0 overrun" % (rng.randint(0, 9), rng.randint(0, 9)))
            out.append("  %d packets output, %d bytes, 0 underruns" % (rng.randint(0, 10**6), rng.randint(0, 10**9)))
    return out


# Long "show" outputs and configurations as the compare pane meets them. Apart
# from the configuration, nearly every line is distinct.

def routing_table(rng, n):
    out = ["Codes: L - local, C - connected, S - static, O - OSPF, B - BGP",
           "Gateway of last resort is 10.0.0.1 to network 0.0.0.0", ""]
    k = 0
    while len(out) < n:
        net = "10.%d.%d" % (k // 256 % 256, k % 256) if k < 65536 else "172.%d.%d" % (16 + k // 65536, k // 256 % 256)
        kind = rng.random()
        if kind < 0.6:
            out.append("O    %s.0/24 [110/%d] via 10.0.%d.%d, %dd%02dh, GigabitEthernet0/%d" % (
                net, rng.randint(2, 90), rng.randint(0, 3), rng.randint(1, 254), rng.randint(0, 9), rng.randint(0, 23),
                rng.randint(0, 7)))
            if rng.random() < 0.05:
                out.append("                [110/%d] via 10.0.%d.%d, %dd%02dh, GigabitEthernet0/%d" % (
                    rng.randint(2, 90), rng.randint(0, 3), rng.randint(1, 254), rng.randint(0, 9), rng.randint(0, 23),
                    rng.randint(0, 7)))
        elif kind < 0.85:
            out.append("B    %s.0/24 [20/0] via 192.0.2.%d, %dw%dd" % (net, rng.randint(1, 254), rng.randint(0, 9),
                                                                      rng.randint(0, 6)))
        else:
            out.append("C        %s.0/30 is directly connected, GigabitEthernet0/%d" % (net, rng.randint(0, 7)))
            out.append("L        %s.1/32 is directly connected, GigabitEthernet0/%d" % (net, rng.randint(0, 7)))
        k += 1
    return out[:n]


def log_lines(rng, n):
    out = []
    seconds = rng.randint(0, 86400 * 300)
    events = [
        "%%LINK-3-UPDOWN: Interface GigabitEthernet1/0/%d, changed state to %s",
        "%%LINEPROTO-5-UPDOWN: Line protocol on Interface GigabitEthernet1/0/%d, changed state to %s",
        "%%OSPF-5-ADJCHG: Process 1, Nbr 10.0.0.%d on GigabitEthernet1/0/1 from LOADING to %s, Loading Done",
        "%%SEC-6-IPACCESSLOGP: list 101 denied tcp 192.0.2.%d(443) -> 10.1.1.1(22), 1 packet %s",
    ]
    for k in range(n):
        seconds += rng.randint(0, 40)
        d, rest = divmod(seconds, 86400)
        out.append("%06d: %s %2d %02d:%02d:%02d.%03d: " % (
            k, ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"][d // 28 % 12],
            d % 28 + 1, rest // 3600, rest // 60 % 60, rest % 60, rng.randint(0, 999))
            + rng.choice(events) % (rng.randint(1, 48), rng.choice(["up", "down", "FULL"])))
    return out


def mac_table(rng, n):
    out = ["          Mac Address Table", "-------------------------------------------", "",
           "Vlan    Mac Address       Type        Ports", "----    -----------       --------    -----"]
    seen = set()
    while len(out) < n - 1:
        mac = rng.getrandbits(48)
        if mac in seen:
            continue
        seen.add(mac)
        out.append(" %4d    %04x.%04x.%04x    %-11s Gi%d/0/%d" % (
            rng.choice([1, 10, 20, 30, 100, 200]), mac >> 32, mac >> 16 & 0xffff, mac & 0xffff,
            "DYNAMIC" if rng.random() < 0.95 else "STATIC", rng.randint(1, 8), rng.randint(1, 48)))
    out.append("Total Mac Addresses for this criterion: %d" % (len(out) - 5))
    return out


def interface_list(rng, n):
    out = ["Port         Name               Status       Vlan       Duplex  Speed Type", ""]
    k = 0
    while len(out) < n:
        port = "Gi%d/%d/%d" % (k // 4800 + 1, k // 48 % 100, k % 48 + 1)
        out.append("%-12s %-18s %-12s %-10s %-7s %-5s 10/100/1000BaseTX" % (
            port, "%s %s %d" % (rng.choice(WORDS), rng.choice(WORDS), rng.randint(1, 99))[:18],
            rng.choice(["connected", "notconnect", "disabled"]), rng.choice(["1", "10", "20", "trunk", "routed"]),
            rng.choice(["a-full", "auto", "full"]), rng.choice(["a-1000", "auto", "100"])))
        k += 1
    return out


def long_config(rng, n):
    out = []
    while len(out) < n:
        out.extend(config(rng, 40))
    return out[:n]


FAMILIES = [("routes", routing_table), ("log", log_lines), ("mac", mac_table), ("interfaces", interface_list),
            ("config", long_config)]


def edit_percent(rng, lines, percent):
    """percent % of the lines edited in place, deleted, followed by a new one
    or moved with the few lines after them to another place."""
    out = list(lines)
    for k in sorted(rng.sample(range(len(out)), max(1, len(out) * percent // 100)), reverse=True):
        if k >= len(out):
            continue
        op = rng.random()
        if op < 0.65:
            out[k] = tweak(rng, out[k])
        elif op < 0.8:
            del out[k]
        elif op < 0.95:
            out.insert(k + 1, tweak(rng, out[k]))
        else:
            moved = out[k:k + rng.randint(1, 4)]
            del out[k:k + len(moved)]
            to = rng.randrange(len(out) + 1)
            out[to:to] = moved
    return out


def tweak(rng, line):
    """A small edit of one line: digits, a word, spacing."""
    choice = rng.randrange(6)
    if choice == 0 and any(c.isdigit() for c in line):
        k = rng.choice([i for i, c in enumerate(line) if c.isdigit()])
        return line[:k] + str((int(line[k]) + rng.randint(1, 9)) % 10) + line[k + 1:]
    if choice == 1:
        return line + " " + rng.choice(WORDS)
    if choice == 2 and " " in line.strip():
        parts = line.split(" ")
        k = rng.randrange(len(parts))
        parts[k] = rng.choice(WORDS)
        return " ".join(parts)
    if choice == 3:
        return line + "  "  # trailing white space only
    if choice == 4:
        return line.replace(" ", "  ", 1) if " " in line else " " + line
    return line.upper() if rng.random() < 0.2 else line[:-1] if len(line) > 3 else line + "x"


def mutate(rng, lines, edits):
    out = list(lines)
    for _ in range(edits):
        if not out:
            out.append(rng.choice(WORDS))
            continue
        k = rng.randrange(len(out))
        op = rng.randrange(6)
        if op == 0:
            out[k] = tweak(rng, out[k])
        elif op == 1:
            out.insert(k, " " + " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 4))))
        elif op == 2:
            del out[k]
        elif op == 3:
            n = rng.randint(2, 6)
            out[k:k + n] = [tweak(rng, l) for l in out[k:k + n]]
        elif op == 4:
            n = rng.randint(1, 5)
            out[k:k + n] = ["%s %d" % (rng.choice(WORDS), rng.randint(0, 99)) for _ in range(rng.randint(1, 5))]
        else:
            n = rng.randint(2, 4)
            block = out[k:k + n]
            rng.shuffle(block)
            out[k:k + n] = block
    return out


def join(lines, rng, crlf=False, final=True):
    sep = "\r\n" if crlf else "\n"
    text = sep.join(lines)
    if lines and final:
        text += sep
    return text.encode("utf-8")


def long_line(rng):
    return "banner motd ^" + " ".join(rng.choice(WORDS + UTF8) for _ in range(rng.randint(40, 90))) + "^"


def single_precision_tie():
    """Two candidate lines whose ratios differ in double precision but round
    to the same single-precision value: the first one in order must win."""
    body = "".join(chr(33 + (i * 7919) % 90) for i in range(3091))
    return (("%s\n" % body).encode("ascii"),
            ("%s\n%s~\n" % (body[:3090], body)).encode("ascii"))


EDGE_CASES = [
    # (name, text1, text2)
    ("both_empty", b"", b""),
    ("one_removed", b"a\nx\nc\n", b"a\nc\n"),
    ("one_added", b"a\n", b"a\ny\n"),
    ("below_cutoff", b"x\n", b"y\n"),
    ("one_changed", b"abcd\n", b"bcde\n"),
    ("missing_final_lf", b"abc\n", b"abc"),
    ("first_empty", b"", b"p\nq"),
    ("second_empty", b"p\nq\n", b""),
    ("swapped", b"p\nq\n", b"q\np\n"),
    ("cr_lf_unpaired", b"x", b"x\r\ny"),
    ("one_char_lines", b"a\r\nd", b"a\r\nc"),
    ("ratio_exactly_cutoff", b"abc\n", b"abd\n"),
    ("two_by_two_second_pairs", b"zzzz\nabcdef\n", b"abcdeg\nyyyy\n"),
    ("no_replace_block", b"a\nb\nc\n", b"a\nc\nd\n"),
    ("lone_lf", b"\n", b"\n\n"),
    ("empty_lines", b"a\n\n\nb\n", b"a\n\nb\n\n"),
    ("equal_texts", b"x\ny\nx\n", b"x\ny\nx\n"),
    ("deleted_block", b"abcde\n", b""),
    ("split_parts", b"a\n\nc", b"x\r\ny\r\n"),
    ("lf_versus_none", b"a\n", b"a"),
    ("repeated_lines", b"x\ny\nx\n", b"y\nx\ny\n"),
    ("last_line_changed", b"ab\ncd", b"ab\ncx"),
    ("chars_swapped", b"ab\n", b"ba\n"),
    ("chars_counts", b"aab\n", b"abb\n"),
    ("empty_then_chars", b"", b"abc\n"),
    ("chars_unpaired", b"ab\n", b"xy\n"),
    ("only_inserts", b"", b"x\ny\n"),
    ("five_byte_line_deleted", b"keep\nabcd\n", b"keep\n"),
    ("common_includes_changed", b"same\nabcd\ngone here\n", b"same\nabce\n"),
    ("single_precision_tie",) + single_precision_tie(),
]


def generated_cases():
    rng = random.Random(20261217)
    cases = list(EDGE_CASES)
    for n in range(260):
        kind = n % 13
        if kind in (0, 1, 2, 3):
            base = config(rng, rng.randint(1, 12))
        elif kind in (4, 5, 6):
            base = show_output(rng, rng.randint(3, 30))
        elif kind == 7:
            base = config(rng, 3) + [long_line(rng) for _ in range(rng.randint(1, 3))]
        elif kind == 8:
            base = ["%s %s" % (rng.choice(UTF8), rng.choice(WORDS)) for _ in range(rng.randint(3, 20))]
        elif kind == 9:
            # Many repeated and mutually similar lines: ties between ratios.
            base = [rng.choice(["!", " no shutdown", " shutdown", " exit", "interface Gi0/1", "interface Gi0/2"])
                    for _ in range(rng.randint(5, 40))]
        elif kind == 10:
            base = ["%s%d" % (rng.choice(["abc", "abd", "xbc", "ab"]), rng.randint(0, 3)) for _ in range(rng.randint(4, 25))]
        else:
            base = config(rng, rng.randint(1, 4))
        if kind == 11:
            # Every line of a stretch changed slightly: a long chain of pairs.
            other = list(base)
            lo = rng.randrange(len(other))
            hi = min(len(other), lo + rng.randint(5, 40))
            other[lo:hi] = [tweak(rng, l) for l in other[lo:hi]]
        elif kind == 12 and n % 2 == 0:
            other = [] if rng.random() < 0.5 else base
            base = [] if other else base
        else:
            other = mutate(rng, base, rng.randint(1, 8))
        if kind == 8 and rng.random() < 0.5:
            other = [l.encode("utf-8")[:-1].decode("utf-8", "replace") if rng.random() < 0.3 else l for l in other]
        crlf1 = rng.random() < 0.1
        crlf2 = crlf1 if rng.random() < 0.8 else not crlf1
        final1 = rng.random() < 0.85
        final2 = final1 if rng.random() < 0.7 else not final1
        cases.append(("gen%03d_kind%d" % (n, kind), join(base, rng, crlf1, final1), join(other, rng, crlf2, final2)))
    # Long outputs of every family, edited lightly and more heavily.
    for size, percent in ((1500, 1), (4000, 1), (1500, 5)):
        for family, make in FAMILIES:
            base = make(rng, size)
            cases.append(("show_%s_%d_%dpct" % (family, size, percent), join(base, rng),
                          join(edit_percent(rng, base, percent), rng)))
    return cases


def write_cases():
    out = sys.stdout.buffer
    for name, t1, t2 in generated_cases():
        m = markers(t1, t2)
        out.write(b"%s %d %d %d\n" % (name.encode("ascii"), len(t1), len(t2), len(m)))
        out.write(t1)
        out.write(t2)
        out.write(m)
    out.flush()


# ---------------------------------------------------------------- benchmark

def bench_inputs():
    rng = random.Random(7)
    inputs = []
    # Every family at 5,000 and 20,000 lines with 1% of the lines edited.
    for size in (5000, 20000):
        for family, make in FAMILIES:
            base = make(rng, size)
            inputs.append(("%s%dk_1pct" % (family, size // 1000), join(base, rng), join(edit_percent(rng, base, 1), rng)))
    # A block of 2,000 lines in which every line changed slightly: one
    # character replaced or inserted, so no line stays equal.
    block = []
    while len(block) < 2000:
        block.extend(l for l in config(rng, 40) if l != "!")
    block = ["%s %d" % (l, k) for k, l in enumerate(block[:2000])]
    changed = []
    for line in block:
        k = rng.randrange(len(line))
        if rng.random() < 0.5:
            changed.append(line[:k] + rng.choice([c for c in "xyz0123456789" if c != line[k]]) + line[k + 1:])
        else:
            changed.append(line[:k] + "-" + line[k:])
    inputs.append(("block2k_all_changed", join(block, rng), join(changed, rng)))
    return inputs


def write_bench(folder, reason):
    os.makedirs(folder, exist_ok=True)
    inputs = bench_inputs()
    with open(os.path.join(folder, "inputs"), "w") as f:
        f.write("".join(name + "\n" for name, _, _ in inputs))
    for name, t1, t2 in inputs:
        with open(os.path.join(folder, name + ".1"), "wb") as f:
            f.write(t1)
        with open(os.path.join(folder, name + ".2"), "wb") as f:
            f.write(t2)
    if reason:
        print("UNSUPPORTED: " + reason)
        return UNSUPPORTED
    install()
    for name, t1, t2 in inputs:
        # The fastest of three runs (of one when a run takes over a second),
        # so a busy machine slows the reference as little as it can.
        seconds = float("inf")
        for _ in range(3):
            start = time.perf_counter()
            m = markers(t1, t2)
            seconds = min(seconds, time.perf_counter() - start)
            if seconds > 1.0:
                break
        with open(os.path.join(folder, name + ".markers"), "wb") as f:
            f.write(m)
        with open(os.path.join(folder, name + ".seconds"), "w") as f:
            f.write("%.6f\n" % seconds)
        print("%s: difflib %.3f s" % (name, seconds), file=sys.stderr)
    with open(os.path.join(folder, "maxrss_kb"), "w") as f:
        f.write("%d\n" % resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
    return 0


def main():
    reason = unsupported_reason()
    if len(sys.argv) >= 3 and sys.argv[1] == "bench":
        # The inputs do not depend on difflib; the timing does.
        return write_bench(sys.argv[2], reason)
    if reason:
        print("UNSUPPORTED: " + reason)
        return UNSUPPORTED
    install()
    if len(sys.argv) >= 2 and sys.argv[1] == "cases":
        write_cases()
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
