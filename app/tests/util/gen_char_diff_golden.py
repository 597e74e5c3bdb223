#!/usr/bin/python3
"""Writes the golden operations of the character diff from Debian's
python3-diff-match-patch (20200713-2): one second of time limit, the
line-level speed-up on, and only the merge clean-up afterwards, as the
compare view asks for.

    gen_char_diff_golden.py [output.json] [--random N] [--seed S]

Without arguments it rewrites data/char_diff_golden.json beside this script.
Run with the system interpreter (/usr/bin/python3), which sees the package.
"""
import json
import os
import random
import sys

from diff_match_patch import diff_match_patch

HERE = os.path.dirname(os.path.abspath(__file__))


def fixed_cases():
    cases = []

    def add(name, a, b):
        cases.append((name, a, b))

    # Router configuration and show-command rows.
    add("config interface", "interface GigabitEthernet0/1", "interface GigabitEthernet0/2")
    add("config address", " ip address 10.0.0.1 255.255.255.0", " ip address 10.0.0.2 255.255.255.252")
    add("config description", " description uplink to core-1", " description downlink to access-7")
    add("config shutdown", " shutdown", " no shutdown")
    add("config vlan", "switchport trunk allowed vlan 10,20,30", "switchport trunk allowed vlan 10,30,40,50")
    add("show counters", "  5 minute input rate 1000 bits/sec, 2 packets/sec",
        "  5 minute input rate 23000 bits/sec, 41 packets/sec")
    add("show uptime", "router uptime is 2 weeks, 3 days, 4 hours, 5 minutes",
        "router uptime is 2 weeks, 4 days, 1 hour, 59 minutes")
    add("show route", "O    10.1.2.0/24 [110/2] via 10.0.0.2, 00:01:02, Gi0/1",
        "O    10.1.2.0/24 [110/3] via 10.0.0.6, 01:12:40, Gi0/2")
    add("prefix only", "abcd", "abce")
    add("disjoint", "abc", "xyz")
    add("one char each", "a", "b")
    add("insert middle", "abc", "abXYZc")
    add("delete middle", "abXYZc", "abc")
    add("contained", "xxabcxx", "abc")
    add("contains", "abc", "xxabcxx")
    add("half match", "1234567890", "a345678z")
    add("half match reversed", "a345678z", "1234567890")
    add("half match twice", "121231234123451234123121", "a1234123451234z")
    add("half match repeated", "x-=-=-=-=-=-=-=-=-=-=-=-=", "xx-=-=-=-=-=-=-=")
    add("half match none", "qHilloHelloHew", "xHelloHeHulloy")
    add("bisect", "cat", "map")
    add("bisect words", "The quick brown fox jumps", "That quick brawn fax jumped")
    add("equal", "same text", "same text")
    # Factoring empties a run of edits and leaves two equalities side by side.
    add("edits factored away",
        "abbaaaaaabbbbbbaaaabbaabbbaaaaaaabaaababaabababaabbaaaabaaababaabaaaaabbaababbbbbabbaaaaaabaababbbaaabbaa"
        "abbbbbbabbbaabbbabaaabaaab",
        "abbabaaaaaaaabbbbbaaaabababbbababbaaaaaaabaaaabababaabbaaaabaaababaabaaababbaababbbbabbbaaaaabaababbbaabb"
        "bbbbabbbaabbbabaaabaaab")
    # Repeats shift edits sideways.
    add("repeat grows", "aaaa", "aaaaaa")
    add("repeat shrinks", "abababab", "ababab")
    add("repeat shifted", "abababab", "babababa")
    add("repeat inner", "xyxyxyxyz", "xyxyzxyxyz")
    add("spaces", "a   b", "a b    c")
    # Other scripts and code points.
    add("cjk", "路由器配置已保存", "路由器配置未保存到闪存")
    add("cjk mixed", "接口 Gi0/1 状态 up", "接口 Gi0/2 状态 down")
    add("japanese", "設定を保存しました", "設定を保存できませんでした")
    add("non-bmp", "\U0001F600abc", "\U0001F601abc")
    add("non-bmp inner", "a\U0001F600b\U0001F680c", "a\U0001F680b\U0001F600c")
    add("non-bmp run", "\U00020000\U00020001\U00020002", "\U00020000\U00020002")
    add("combining", "e\u0301te\u0301", "e\u0300te\u0301s")
    add("combining stack", "a\u0301\u0323b", "a\u0323\u0301b")
    add("empty left", "", "abc")
    add("empty right", "abc", "")
    add("both empty", "", "")
    # Over 100 characters: the line-level speed-up runs.
    long_a = "interface TenGigabitEthernet1/0/48 description " + "x" * 60 + " mtu 9216 speed 10000"
    long_b = "interface TenGigabitEthernet1/0/47 description " + "x" * 58 + "yy mtu 9000 speed 10000"
    add("long row", long_a, long_b)
    add("long row disjoint", "a" * 120, "b" * 130)
    add("long row repeated", "ab" * 70, "ba" * 72)
    add("long rows", "line one\nline two\nline three\n" * 6, "line one\nline 2\nline three\n" * 5 + "tail\n")
    add("long lines moved",
        "".join("row %d of the output\n" % i for i in range(12)),
        "".join("row %d of the output\n" % i for i in [0, 1, 5, 3, 4, 2, 6, 7, 9, 8, 10, 11, 12]))
    add("long blank lines",
        "alpha\n\nbeta gamma\n\ndelta\n" * 4 + "epsilon words here\n",
        "alpha\n\nbeta gama\n\ndelta\n" * 4 + "epsilon word here\n\n")
    add("long crlf",
        "Gi0/1 up up\r\nGi0/2 down down\r\nGi0/3 up up\r\n" * 3,
        "Gi0/1 up up\r\nGi0/2 up up\r\nGi0/3 admin down\r\n" * 3)
    add("long 2000", ("0123456789abcdefghij" * 100), ("0123456789abcdefghij" * 40) + "CHANGED" + ("0123456789abcdefghij" * 60))
    return cases


def random_cases(count, seed):
    rng = random.Random(seed)
    alphabets = ["ab", "abc \n", "abcdefgh", "xy z\n.", "路由器ab", "a\U0001F600b\u0301 ",
                 "0123456789 ./:-\n"]
    cases = []
    for i in range(count):
        alphabet = rng.choice(alphabets)
        a = "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 260)))
        mode = rng.random()
        if mode < 0.4:
            b = "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 260)))
        else:
            # A few edits of a, so the texts share most of their characters.
            chars = list(a)
            for _ in range(rng.randint(1, 12)):
                where = rng.randint(0, len(chars))
                kind = rng.random()
                piece = [rng.choice(alphabet) for _ in range(rng.randint(1, 6))]
                if kind < 0.33 or not chars:
                    chars[where:where] = piece
                elif kind < 0.66:
                    del chars[where:where + len(piece)]
                else:
                    chars[where:where + len(piece)] = piece
            b = "".join(chars)
        cases.append(("random %d" % i, a, b))
    return cases


def main(argv):
    output = os.path.join(HERE, "data", "char_diff_golden.json")
    count, seed = 120, 20240611
    args = list(argv)
    while args:
        arg = args.pop(0)
        if arg == "--random":
            count = int(args.pop(0))
        elif arg == "--seed":
            seed = int(args.pop(0))
        else:
            output = arg
    dmp = diff_match_patch()
    dmp.Diff_Timeout = 1.0
    rows = []
    for name, a, b in fixed_cases() + random_cases(count, seed):
        diffs = dmp.diff_main(a, b, True)
        dmp.diff_cleanupMerge(diffs)
        rows.append({"name": name, "a": a, "b": b, "ops": [[op, text] for op, text in diffs]})
    # One case per line, so a changed reference shows as a readable diff.
    with open(output, "w", encoding="ascii") as f:
        f.write('{"generator": "gen_char_diff_golden.py", "reference": "python3-diff-match-patch 20200713-2",\n')
        f.write('"cases": [\n')
        f.write(",\n".join(json.dumps(row, ensure_ascii=True) for row in rows))
        f.write("\n]}\n")

if __name__ == "__main__":
    main(sys.argv[1:])
