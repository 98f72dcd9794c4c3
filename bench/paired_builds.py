#!/usr/bin/env python3
"""Compares two builds of the same benchmarks: each benchmark runs alone in
its own process, build A then build B (then B, A in the next round, so that
neither build always goes first), round after round, and the ratio A / B of
every round is kept; prints the median ratio and the range of the rounds.

    bench/paired_builds.py build/rel ../other/build/rel \
        --bench objects_bench grid_bench cycle_bench --rounds 7 --cpu 6

(--repetitions N runs each benchmark N times in its process and takes the
median: the frames of objects_bench are short and swing on a busy machine.)

A and B are build folders (holding bench/<name>) or folders holding the
binaries themselves. Only benchmarks both builds list are compared, by name:
check that they still do the same work (same scene, same walls).

The figure compared is a benchmark's CPU time, except for those that time
their own parts (a counter "ratio" beside counters in ms_ or us_): for them
each such counter is compared.

With --callgrind the builds are compared by instruction counts instead,
which do not swing with the machine's load: each benchmark named in
CALLGRIND runs once per build under valgrind, counting only inside the
function that does one unit of its work, and the instructions per call are
compared."""

import argparse
import fnmatch
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

# benchmark -> the functions whose calls are the work it measures
# (callgrind --toggle-collect patterns, separated by |; the instructions
# are counted per call of the first)
CALLGRIND = {
    "objects_bench": [
        ("BM_ObjectsFrame/objects:128/walls:10000/trails:1/iterations:400", "eGameObject::s_TimestepRegular*"),
        ("BM_ObjectsFrame/objects:128/walls:1000/trails:1/iterations:400", "eGameObject::s_TimestepRegular*"),
        ("BM_ObjectsFrame/objects:128/walls:1000/trails:0/iterations:400", "eGameObject::s_TimestepRegular*"),
        ("BM_ObjectsFrame/objects:16/walls:1000/trails:1/iterations:400", "eGameObject::s_TimestepRegular*"),
        ("BM_SensorCast/hit:0", "eSensor::detect*"),
        ("BM_SensorCast/hit:1", "eSensor::detect*"),
        ("BM_PathSearch", "eHalfEdge::FindPath*"),
    ],
    "grid_bench": [
        ("BM_LayTrailWalls/1000", "*LayTrails*"),
        ("BM_LayBandWalls/1000", "*LayTrails*"),
        ("BM_LayTileWalls/1000", "*LayTrails*"),
        ("BM_CrossingLines/200", "eTempEdge::CopyIntoGrid*"),
    ],
    "cycle_bench": [
        ("BM_CycleRound/cycles:32/walls:10000/tiles:1/per_field:32", "gGame::s_Timestep*|eGrid::SimplifyAll*"),
    ],
}


def binary(folder, name):
    for candidate in (os.path.join(folder, "bench", name), os.path.join(folder, name)):
        if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return candidate
    sys.exit("no %s in %s" % (name, folder))


def listed(path, pattern):
    command = [path, "--benchmark_list_tests=true"]
    if pattern:
        command.append("--benchmark_filter=" + pattern)
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    return [line.strip() for line in out.splitlines() if line.strip()]


def figures(path, name, min_time, cpu, repetitions):
    """The figures of one benchmark run alone: {figure: value}, the median
    of its repetitions."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "figures.json")
        command = [path, "--benchmark_filter=^%s$" % re.escape(name), "--benchmark_min_time=" + min_time,
                   "--benchmark_repetitions=%d" % repetitions, "--benchmark_out=" + out,
                   "--benchmark_out_format=json"]
        if cpu is not None:
            command = ["taskset", "-c", str(cpu)] + command
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(out) as f:
            runs = [b for b in json.load(f)["benchmarks"] if b.get("run_type") != "aggregate"]
    if not runs:
        return {}
    if "ratio" in runs[0]:
        keys = [k for k in runs[0] if re.match(r"(ms|us)_", k)]
    else:
        keys = ["cpu_time"]
    return {("cpu" if k == "cpu_time" else k): statistics.median(b[k] for b in runs) for k in keys}


def compare_timed(a, b, names, rounds, min_time, cpu, repetitions):
    for name in names:
        ratios = {}
        for r in range(rounds):
            order = [(0, a), (1, b)] if r % 2 == 0 else [(1, b), (0, a)]
            got = [None, None]
            for k, path in order:
                got[k] = figures(path, name, min_time, cpu, repetitions)
            for figure, value in got[0].items():
                other = got[1].get(figure)
                if other:
                    ratios.setdefault(figure, []).append(value / other)
        for figure, each in ratios.items():
            each.sort()
            label = name if figure == "cpu" else "%s %s" % (name, figure)
            print("%-72s %6.3fx  (%.3f-%.3f, n=%d)" % (label, statistics.median(each), each[0], each[-1], len(each)),
                  flush=True)


def instructions(path, name, toggle):
    """Instructions counted inside the toggled function, and its calls."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "callgrind.out")
        command = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, "--collect-atstart=no"]
        command += ["--toggle-collect=" + t for t in toggle.split("|")]
        command += [path, "--benchmark_filter=^%s$" % re.escape(name),
                   "--benchmark_min_time=0.5"]
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        total, calls, names, callee = 0, 0, {}, None
        with open(out) as f:
            for line in f:
                if line.startswith("totals:"):
                    total = int(line.split()[1])
                m = re.match(r"c?fn=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
                if m:
                    if m.group(2):
                        names[m.group(1)] = m.group(2)
                    if line.startswith("cfn="):
                        callee = names.get(m.group(1), "")
                    continue
                if line.startswith("calls=") and callee is not None and fnmatch.fnmatchcase(callee, toggle.split("|")[0]):
                    calls += int(line.split("=")[1].split()[0])
    return total, calls


def compare_callgrind(a, b, bench, pattern):
    for name, toggle in CALLGRIND.get(bench, []):
        if pattern and not re.search(pattern, name):
            continue
        (ta, ca), (tb, cb) = instructions(a, name, toggle), instructions(b, name, toggle)
        if not ca or not cb:
            print("%-72s no calls counted" % name, flush=True)
            continue
        pa, pb = ta / ca, tb / cb
        print("%-72s %6.3fx  (%.0f / %.0f instructions a call)" % (name, pa / pb, pa, pb), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("a", help="the build measured")
    parser.add_argument("b", help="the build it is measured against")
    parser.add_argument("--bench", nargs="+", default=["objects_bench", "grid_bench", "cycle_bench"])
    parser.add_argument("--filter", default="", help="a --benchmark_filter for both builds")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--min-time", default="0.3")
    parser.add_argument("--repetitions", type=int, default=1, help="runs of a benchmark in one process")
    parser.add_argument("--cpu", type=int, default=None, help="pin both builds to this core")
    parser.add_argument("--callgrind", action="store_true")
    args = parser.parse_args()

    for bench in args.bench:
        a, b = binary(args.a, bench), binary(args.b, bench)
        print("%s: %s against %s" % (bench, args.a, args.b), flush=True)
        if args.callgrind:
            compare_callgrind(a, b, bench, args.filter)
            continue
        names = [n for n in listed(a, args.filter) if n in set(listed(b, args.filter))]
        # the reference of real time is no work of the builds
        names = [n for n in names if not n.startswith("BM_RealSeconds")]
        compare_timed(a, b, names, args.rounds, args.min_time, args.cpu, args.repetitions)
    return 0


if __name__ == "__main__":
    sys.exit(main())
