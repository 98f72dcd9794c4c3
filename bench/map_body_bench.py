#!/usr/bin/env python3
"""What the body of a map costs the server's loop: maps that keep within
every bound of their declarations but hold millions of elements, and a
real map at the bound of a map's work (walls of 57,500 points), each
switched in on a running server with two AI players. Not part of the test
suite.

    bench/map_body_bench.py --server build/release/velmorix-dedicated --data data \\
        [--seconds 40] [--only NAME ...]

VX_REAL_POINTS sets the points of the real map, VX_REAL_LAYOUT their
spacing ("along,between rows,up and down", default "10,10,3").

For each map the server first plays rounds on the default map; its peak
resident memory (VmHWM) then is its own. The map is then set with
"MAP_FILE" and rounds are ended as soon as they begin, so that the map is
checked and loaded again and again, while a client asks for an
acknowledgement every 0.1 s: the longest time without an answer is the
loop's longest gap. Prints, per map, its size, whether it was played or
refused (and the line that refused it), the longest gap and the peak memory
above the server's own. The maps are written to a temporary folder that is
removed at the end; loopback only, every wait bounded. "Console a round"
is what the server printed on standard output (the console, as its log
would hold it) while the map was in use, over the rounds begun meanwhile."""

import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "vorn"))

import vxrounds  # noqa: E402
from maps_e2e import Probe  # noqa: E402

DEFAULT_MAP = "Anonymous/polygon/regular/square-1.0.1.vxmap.xml"
REVERTING = "The map could not be used; back to the map"
NUMERIC = ["x", "y", "startx", "starty", "endx", "endy", "radius", "growth", "xdir", "ydir", "angle", "length",
           "height"]


def document(body, subset="", name="m", field=""):
    """A map at T/c/<name>-1.vxmap.xml: a square with a spawn point, then
    body inside an Alternative that applies."""
    square = ('<Wall><Point x="0" y="0"/><Point x="0" y="300"/><Point x="300" y="300"/>'
              '<Point x="300" y="0"/><Point x="0" y="0"/></Wall>'
              '<Spawn x="150" y="20" xdir="0" ydir="1"/><Spawn x="150" y="280" xdir="0" ydir="-1"/>'
              '<Spawn x="20" y="150" xdir="1" ydir="0"/>')
    return ('<?xml version="1.0"?>\n<!DOCTYPE Resource SYSTEM "vxmap-0.2.8.dtd"%s>\n'
            '<Resource type="vxmap" name="%s" version="1" author="T" category="c"><Map><World><Field>'
            '%s%s%s</Field></World></Map></Resource>\n'
            % (" [%s]" % subset if subset else "", name, square, field, body))


def sixteen_defaults(element):
    """An element of the map's own with 16 attributes, each defaulted to 256
    bytes, 13 of them the names of the map's numbers."""
    names = NUMERIC + ["p", "q", "r"]
    value = "1" + " " * 255
    return ("<!ELEMENT %s EMPTY><!ATTLIST %s %s>"
            % (element, element, " ".join('%s CDATA "%s"' % (n, value) for n in names)))


def many(unit, count):
    return unit * count


def ids(count):
    return "".join('<R i="a%d" r="a%d"/>' % (i, max(i - 1, 0)) for i in range(count))


def chains(count, depth):
    return ("<c>" * depth + "</c>" * depth) * count


DX, DY, AMP = (int(v) for v in os.environ.get("VX_REAL_LAYOUT", "10,10,3").split(","))


def real_map(points):
    """Walls of 200 points in rows, zigzag, none touching another: points
    wall points in all. In a round of the bench (10 apart along a wall and
    between rows, 3 up and down) 57,500 points build and 59,900 pass the
    bounds of a map's work."""
    per_wall = 200
    walls = []
    left = points
    row = 0
    while left > 0:
        n = min(per_wall, left)
        pts = "".join('<Point x="%d" y="%d"/>' % (10 + DX * i, 10 + DY * row + AMP * (i % 2)) for i in range(n))
        walls.append('<Wall height="4">%s</Wall>' % pts)
        left -= n
        row += 1
    return "".join(walls)


def alternative(inner, version="0.2.0-"):
    return '<Alternative version="%s">%s</Alternative>' % (version, inner)


def with_settings(name, settings):
    """The small map with Setting elements."""
    return document("", "", name).replace("<Map>", "<Map><Settings>%s</Settings>" % settings)


def setting(name, value):
    return '<Setting name="%s" value="%s"/>' % (name, value)


def text_setting(name, size):
    """A map whose one ROUND_CONSOLE_MESSAGE is size bytes long (at most
    what fills the bytes a map may have)."""
    empty = len(with_settings(name, setting("ROUND_CONSOLE_MESSAGE", "")).encode())
    return with_settings(name, setting("ROUND_CONSOLE_MESSAGE", "m" * min(size, MOST_BYTES - empty)))


def back_and_forth(name, count, size):
    """count settings of one text, size bytes each, changing it at every one."""
    return with_settings(name, "".join(setting("ROUND_CONSOLE_MESSAGE", "ab"[i % 2] * size) for i in range(count)))


MOST_BYTES = 16 << 20


# (name, issue's label, function giving the map text)
MAPS = [
    ("small", "a small map (the square and its spawn points): the loop's gaps of its own",
     lambda: document("", "", "small")),
    ("own16-3.9M", "3.9M elements of a type of its own, 16 defaulted attributes",
     lambda: document(alternative(many("<Q/>", 3900000)), sixteen_defaults("Q"), "own16-3.9M")),
    ("ids-450k", "450k elements with an ID and IDREFS",
     lambda: document(alternative(ids(450000)),
                      "<!ELEMENT R EMPTY><!ATTLIST R i ID #REQUIRED r IDREFS #IMPLIED>", "ids-450k")),
    ("points-2M", "2M Point elements inside an Alternative that does not apply",
     lambda: document(alternative(many("<Point/>", 2000000), "9.9.9"), "", "points-2M")),
    ("own16-1M", "1M elements with the same 16 defaults",
     lambda: document(alternative(many("<Q/>", 1000000)), sixteen_defaults("Q"), "own16-1M")),
    ("empty-4.2M", "4.2M empty elements",
     lambda: document(alternative(many("<a/>", 4200000)), "<!ELEMENT a EMPTY>", "empty-4.2M")),
    ("empty-4.1M", "4.1M empty elements (within the bytes a map may have)",
     lambda: document(alternative(many("<a/>", 4100000)), "<!ELEMENT a EMPTY>", "empty-4.1M")),
    ("mixed-2.2M", "2.2M children of a mixed model",
     lambda: document(alternative("<M>" + many("x<a/>", 2200000) + "</M>"),
                      "<!ELEMENT a EMPTY><!ELEMENT M (#PCDATA|a)*>", "mixed-2.2M")),
    ("chains-38k", "38k chains nested 58 deep",
     lambda: document(alternative(chains(38000, 58)), "<!ELEMENT c (c?)>", "chains-38k")),
    ("settings-100k", "100k Setting elements",
     lambda: document("", "", "settings-100k", "").replace(
         "<Map>", "<Map><Settings>" + many('<Setting name="NO_SUCH_SETTING" value="1"/>', 100000) + "</Settings>")),
    ("text-200k", "one ROUND_CONSOLE_MESSAGE of 200 KB", lambda: text_setting("text-200k", 200 << 10)),
    ("text-1M", "one ROUND_CONSOLE_MESSAGE of 1 MB", lambda: text_setting("text-1M", 1 << 20)),
    ("text-3M", "one ROUND_CONSOLE_MESSAGE of 3 MB", lambda: text_setting("text-3M", 3 << 20)),
    ("text-9M", "one ROUND_CONSOLE_MESSAGE of 9 MB", lambda: text_setting("text-9M", 9 << 20)),
    ("text-16M", "one ROUND_CONSOLE_MESSAGE filling the 16 MiB", lambda: text_setting("text-16M", MOST_BYTES)),
    ("settings-999x16k", "999 settings of 16 KB, changing one text at every one",
     lambda: back_and_forth("settings-999x16k", 999, 16 << 10)),
    ("settings-999x1k", "999 settings of 1 KB (the most a value may hold), changing one text at every one",
     lambda: back_and_forth("settings-999x1k", 999, 1 << 10)),
    ("settings-999x100", "999 settings of 100 bytes, changing one text at every one",
     lambda: back_and_forth("settings-999x100", 999, 100)),
    ("full", "the fullest body a map may have: 99,000 elements of its own, 198,000 attributes, 16 MB",
     lambda: document(alternative(many('<Q a="%s" b="%s"/>' % ("1" * 75, "2" * 75), 99000)),
                      "<!ELEMENT Q EMPTY><!ATTLIST Q a CDATA #IMPLIED b CDATA #IMPLIED>", "full")),
    ("real", "a real map at the bound of a map's work (57,500 wall points)",
     lambda: document("", "", "real", real_map(int(os.environ.get("VX_REAL_POINTS", "57500"))))),
    ("real-unbuilt", "the same walls in an Alternative that does not apply (read, never built)",
     lambda: document(alternative(real_map(int(os.environ.get("VX_REAL_POINTS", "57500"))), "9.9.9"), "",
                      "real-unbuilt")),
]


def vm_kib(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def measure(args, name, text):
    path = "T/c/%s-1.vxmap.xml" % name
    size = len(text.encode())
    maps = {path: text}
    server = vxrounds.MapRoundServer(args.server, args.data, maps, DEFAULT_MAP, extra="NUM_AIS 2\n")
    server.srv.write_files(server.srv.config, {"aiplayers.cfg": vxrounds.ai_characters(args.data)})
    with server as s:
        a, _, f = s.joined("127.0.0.2", "Alice")
        s.end_rounds("Alice")
        start = len(s.srv.stdout())
        s.until([a], lambda: s.srv.stdout().count("[L] NEW_ROUND ", start) >= 2, "rounds on the default map",
                120)
        pid = s.srv.proc.pid
        own = vm_kib(pid, "VmHWM")
        start = len(s.srv.stdout())
        s.command("MAP_FILE " + path)
        probe = Probe(a)
        deadline = time.monotonic() + args.seconds
        while time.monotonic() < deadline:
            s._declare()
            a.pump(0.1)
            probe.look()
        # a gap still open at the end counts as far as it went
        probe.longest = max(probe.longest, time.monotonic() - probe.answered)
        peak = vm_kib(pid, "VmHWM")
        out = s.srv.stdout()[start:]
        refused = [line for line in out.split("\n") if "refused" in line or "Failed" in line
                   or "larger than" in line]
        verdict = ("refused: " + refused[0].strip()) if REVERTING in out else "played"
        rounds = out.count("[L] NEW_ROUND ")
        lines = out.count("\n")
        printed = len(out.encode())
        start = len(s.srv.stdout())
        s.command("QUIT")
        s.srv.wait_exit(120)
    return size, verdict, probe.longest, (peak - own) / 1024.0, own / 1024.0, rounds, lines, printed


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--server", required=True)
    p.add_argument("--data", required=True)
    p.add_argument("--seconds", type=float, default=40)
    p.add_argument("--only", nargs="*")
    args = p.parse_args()
    print("| Map | Size | Outcome | Longest gap | Peak over own | Own peak | Rounds | Lines | Console a round |")
    print("|---|---|---|---|---|---|---|---|---|")
    for name, label, make in MAPS:
        if args.only and name not in args.only:
            continue
        text = make()
        size, verdict, gap, over, own, rounds, lines, printed = measure(args, name, text)
        print("| %s | %.1f MB | %s | %.2f s | %.0f MB | %.0f MB | %d | %d | %.0f kB |"
              % (label, size / 1e6, verdict, gap, over, own, rounds, lines, printed / 1e3 / max(rounds, 1)),
              flush=True)


if __name__ == "__main__":
    main()
