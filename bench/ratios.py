#!/usr/bin/env python3
"""Runs the network, player, grid or game object benchmarks and prints each figure as a ratio
against its reference measured in the same run: CPU times for the network's
hot paths, the cost per wall at 10,000 walls against 100 for the grid.

    bench/ratios.py build/rel/bench/network_bench [--repetitions N]
    bench/ratios.py build/rel/bench/grid_bench --filter BM_Lay
    bench/ratios.py build/rel/bench/objects_bench --filter 'BM_SensorCast|trails:1'
    bench/ratios.py build/rel/bench/player_bench --filter BM_NamesRebuilt
    bench/ratios.py build/rel/bench/cycle_bench --repetitions 7
    bench/ratios.py build/rel/bench/ai_bench --repetitions 7
    bench/ratios.py build/rel/bench/sync_bench
    bench/ratios.py build/rel/bench/text_bench
    bench/ratios.py build/rel/bench/console_bench
    bench/ratios.py bench/game_server_bench.py --server build/rel/velmorix-dedicated \
        --reference build/rel/bench/server_reference --data data

With repetitions, the median of each benchmark is used, and the range of
the ratios of the repetitions taken in pairs is shown beside it; the sync
pass and the received datagram are also measured pair by pair, each
benchmark alone in its own run, as many pairs as repetitions, with the
median and range of the pairs' ratios. A whole-server benchmark (a script
of bench/) runs with the arguments that follow and prints its own figures."""

import os

import argparse
import json
import statistics
import subprocess
import sys
import tempfile

# (label, measured benchmark, reference benchmark)
RATIOS = [
    ("received datagram vs bare recvmmsg", "BM_ReceiveDatagrams", "BM_ReceiveBareSink"),
    ("ack datagram, N = 800 vs N = 0", "BM_AckDatagram/800", "BM_AckDatagram/0"),
    ("ack datagram, N = 2400 vs N = 0", "BM_AckDatagram/2400", "BM_AckDatagram/0"),
    ("16 too-short messages vs normal datagram", "BM_ShortMessagesDatagram", "BM_NormalDatagram"),
    ("encode into send buffer vs reused buffer", "BM_EncodeIntoSendBuffer", "BM_EncodeReusedBuffer"),
    ("send pass 32 peers (320) vs bare sendmmsg", "BM_SendPass32Peers/320/0", "BM_SendBareSendmmsg/320/0"),
    ("send pass 32 peers (640) vs bare sendmmsg", "BM_SendPass32Peers/640/0", "BM_SendBareSendmmsg/640/0"),
    ("send pass with acks (320) vs bare sendmmsg", "BM_SendPass32Peers/320/1", "BM_SendBareSendmmsg/320/1"),
    ("send pass, 800 pending vs 0", "BM_SendPassPending/800", "BM_SendPassPending/0"),
    ("send pass, 2400 pending vs 0", "BM_SendPassPending/2400", "BM_SendPassPending/0"),
]

# the player update: numbered names against distinct ones
PLAYER_RATIOS = [
    ("32 players asking for one name vs 32 distinct", "BM_NamesRebuilt/32/1", "BM_NamesRebuilt/32/0"),
    ("64 players asking for one name vs 64 distinct", "BM_NamesRebuilt/64/1", "BM_NamesRebuilt/64/0"),
]

# (label, measured, reference, counter): the grid compares its cost per wall
GRID_RATIOS = [
    ("trails along a curve, per wall, 10,000 vs 100", "BM_LayTrailWalls/10000", "BM_LayTrailWalls/100", "per_wall"),
    ("trails in a band, per wall, 10,000 vs 100", "BM_LayBandWalls/10000", "BM_LayBandWalls/100", "per_wall"),
    ("a cycle per square, per wall, 10,000 vs 100", "BM_LayTileWalls/10000", "BM_LayTileWalls/100", "per_wall"),
]

# (label, measured, reference): game objects compare CPU time per frame or
# per cast
OBJECT_RATIOS = [
    ("sensor cast, hitting vs passing the wall", "BM_SensorCast/hit:1", "BM_SensorCast/hit:0"),
    ("frame, 128 vs 64 objects, 1,000 walls, trails",
     "BM_ObjectsFrame/objects:128/walls:1000/trails:1/iterations:400",
     "BM_ObjectsFrame/objects:64/walls:1000/trails:1/iterations:400"),
    ("frame, 128 vs 64 objects, 10,000 walls, trails",
     "BM_ObjectsFrame/objects:128/walls:10000/trails:1/iterations:400",
     "BM_ObjectsFrame/objects:64/walls:10000/trails:1/iterations:400"),
    ("frame, 128 vs 64 objects, 1,000 walls, no trails",
     "BM_ObjectsFrame/objects:128/walls:1000/trails:0/iterations:400",
     "BM_ObjectsFrame/objects:64/walls:1000/trails:0/iterations:400"),
]

# (label, measured, reference[, scale]): simulated time of the cycle physics
# against real time, 0.01 being 100 times faster than real time; the cost per
# cycle at 128 cycles, 32 on each of four fields of 10,000 walls, against 32
# on one of the same four (the times scaled by 32 / 128): the same arena,
# density and share of deaths
CYCLE_RATIOS = [
    ("5 simulated s, 32 cycles, 10,000 walls, vs 5 real s",
     "BM_CycleRound/cycles:32/walls:10000/tiles:1/per_field:32", "BM_RealSeconds/seconds:5/iterations:1"),
    ("5 simulated s, 128 cycles, 10,000 walls, vs 5 real s",
     "BM_CycleRound/cycles:128/walls:10000/tiles:1/per_field:128", "BM_RealSeconds/seconds:5/iterations:1"),
    ("per cycle, 128 vs 32 cycles, same density",
     "BM_CycleRound/cycles:128/walls:10000/tiles:2/per_field:32",
     "BM_CycleRound/cycles:32/walls:10000/tiles:2/per_field:32", 32 / 128),
]
# counters shown under the cycle figures: the work both sides did
CYCLE_SHOWN = ["turns", "deaths", "death_share"]

# the AI's figures are all measured in pairs (PAIRED)
AI_RATIOS = []

# benchmarks that measure their own interleaved pairs: (name prefix, label,
# measured counter, reference counter, counters that must agree or show the
# work done)
PAIRED = [
    ("BM_WallDrop", "one wall drop, 10,000 walls vs 100", "us_per_drop_10000", "us_per_drop_100", []),
    ("BM_CycleStepWalls", "cycle second, 10,000 vs 1,000 walls, same turns",
     "ms_per_second_10000", "ms_per_second_1000",
     ["turns_10000", "turns_1000", "deaths_10000", "deaths_1000"]),
    ("BM_AIAgainstPlayback", "a second, 8 AI cycles vs their turns played back",
     "ms_thinking", "ms_playback",
     ["turns_thinking", "turns_playback", "deaths_thinking", "deaths_playback", "diverged"]),
    ("BM_AIThoughtInPlace", "one thought in place, 128 AI players vs 8",
     "us_per_thought_many", "us_per_thought_8", ["thoughts_many", "thoughts_8"]),
    # text_bench: one text of 1 MB against 16 of 64 KB (the longer prefix
    # comes later: the last match names the figure)
    ("BM_RemoveColors", "strip colours, 1 MB vs 16 x 64 KB", "ms_large", "ms_small", []),
    ("BM_RemoveColorsNested/65536", "strip nested codes, 64 KB vs 16 x 4 KB", "ms_large", "ms_small", []),
    ("BM_RemoveColorsNested/1048576", "strip nested codes, 1 MB vs 16 x 64 KB", "ms_large", "ms_small", []),
    ("BM_RemoveDarkColors", "strip dark colours, 1 MB vs 16 x 64 KB", "ms_large", "ms_small", []),
    ("BM_AppendCharacters", "append characters, 1 MB vs 16 x 64 KB", "ms_large", "ms_small", []),
    ("BM_AppendPieces", "append pieces, 1 MB vs 16 x 64 KB", "ms_large", "ms_small", []),
    ("BM_ConsoleMessage", "console message, 1 MB vs 16 x 64 KB", "ms_large", "ms_small", []),
]

# (label, measured, reference): the cycles' sync pass against bare sendmmsg
# calls of the same datagrams, batched as the pass batches them
SYNC_RATIOS = [
    ("sync pass, 32 cycles to 32 clients, vs bare sendmmsg", "BM_SyncPass32Cycles32Clients", "BM_SyncBareSendmmsg"),
]


# The figures measured pair by pair, each benchmark alone in its own run of
# the binary (the measured one, then its reference, round after round): run
# in one process they share its warmed caches and sockets, and the reference
# comes out slower than it is alone. Median and range of the rounds' ratios.
ALONE_RATIOS = {
    "sync_bench": SYNC_RATIOS,
    "network_bench": [("received datagram vs bare recvmmsg", "BM_ReceiveDatagrams", "BM_ReceiveBareSink")],
}


def cpu_time_alone(binary, name, min_time):
    """The CPU time of one benchmark run alone in the binary."""
    command = [binary, "--benchmark_format=json", "--benchmark_min_time=" + min_time,
               "--benchmark_filter=^%s$" % name]
    result = json.loads(subprocess.run(command, check=True, capture_output=True, text=True).stdout)
    return [b["cpu_time"] for b in result["benchmarks"] if b.get("run_type") != "aggregate"][0]


def print_alone(binary, rounds, min_time):
    """The figures of ALONE_RATIOS that belong to the binary."""
    base = os.path.basename(binary)
    for name, ratios in ALONE_RATIOS.items():
        if not base.startswith(name):
            continue
        for label, measured, reference in ratios:
            each = []
            for _ in range(rounds):
                m = cpu_time_alone(binary, measured, min_time)
                r = cpu_time_alone(binary, reference, min_time)
                each.append((m / r, m, r))
            each.sort()
            ratio, m, r = each[len(each) // 2]
            print("%-57s %6.2fx   (%.2f-%.2fx over %d pairs run alone; %.0f / %.0f ns CPU)" %
                  (label + ", alone", ratio, each[0][0], each[-1][0], rounds, m, r))


def run_server_bench(script, rest):
    """A whole-server benchmark: a script that prints its own figures."""
    return subprocess.run([sys.executable, script] + rest, check=False).returncode


def main():
    if len(sys.argv) > 1 and sys.argv[1].endswith(".py"):
        return run_server_bench(sys.argv[1], sys.argv[2:])
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--min-time", default="0.3")
    parser.add_argument("--filter", default="")
    args = parser.parse_args()

    command = [args.binary, "--benchmark_format=json", "--benchmark_min_time=" + args.min_time]
    command.append("--benchmark_enable_random_interleaving=true")
    if args.filter:
        command.append("--benchmark_filter=" + args.filter)
    if args.repetitions > 1:
        command.append("--benchmark_repetitions=%d" % args.repetitions)
    # the figures go to a file of their own: what the game prints on the way
    # (a warning, a log line) must not break them
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "figures.json")
        command += ["--benchmark_out=" + out, "--benchmark_out_format=json"]
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(out) as f:
            result = json.load(f)

    times, counters, perWall, units, paired, shown = {}, {}, {}, {}, {}, {}
    for b in result["benchmarks"]:
        if b.get("run_type") == "aggregate" or b.get("error_occurred"):
            continue
        name = b["run_name"] if "run_name" in b else b["name"]
        # real time is what the real-time reference stands for: on a busy
        # machine its spinning gets only a share of the processor
        times.setdefault(name, []).append(b["real_time"] if name.startswith("BM_RealSeconds") else b["cpu_time"])
        units[name] = b.get("time_unit", "ns")
        for c in CYCLE_SHOWN:
            if c in b:
                shown.setdefault(name, {}).setdefault(c, []).append(b[c])
        if "allocations" in b:
            counters[name] = b["allocations"]
        if "per_wall" in b:
            perWall.setdefault(name, []).append(b["per_wall"])
        if "ratio" in b:
            # a benchmark that measures its own interleaved pairs
            paired.setdefault(name, []).append(b)

    if os.path.basename(args.binary).startswith("grid_bench"):
        wall = {name: statistics.median(values) for name, values in perWall.items()}
        for label, measured, reference, _ in GRID_RATIOS:
            if measured in wall and reference in wall:
                print("%-48s %6.2fx   (%.2f us / %.2f us a wall)" %
                      (label, wall[measured] / wall[reference], wall[measured] * 1e6, wall[reference] * 1e6))
            else:
                print("%-48s missing" % label)
        return 0

    median = {name: statistics.median(values) for name, values in times.items()}
    base = os.path.basename(args.binary)
    if base.startswith("objects_bench"):
        ratios = OBJECT_RATIOS
    elif base.startswith("player_bench"):
        ratios = PLAYER_RATIOS
    elif base.startswith("cycle_bench"):
        ratios = CYCLE_RATIOS
    elif base.startswith("ai_bench"):
        ratios = AI_RATIOS
    elif base.startswith("sync_bench"):
        ratios = SYNC_RATIOS
    elif base.startswith("text_bench") or base.startswith("console_bench"):
        ratios = []  # all measured in pairs (PAIRED)
    else:
        ratios = RATIOS
    for entry in ratios:
        label, measured, reference = entry[:3]
        scale = entry[3] if len(entry) > 3 else 1
        if measured in median and reference in median:
            unit = units[measured]
            ratio = median[measured] / median[reference] * scale
            # the ratios of the repetitions taken in pairs: their range
            each = sorted(m / r * scale for m, r in zip(times[measured], times[reference]))
            spread = "%.4g-%.4g, n=%d" % (each[0], each[-1], len(each))
            clock = "real" if reference.startswith("BM_RealSeconds") else "CPU"
            # a small share of the reference (the cycles against real time)
            # needs more digits
            if ratio >= 0.1:
                print("%-45s %6.2fx   (%.0f %s / %.0f %s %s; %s)" %
                      (label, ratio, median[measured], unit, median[reference], unit, clock, spread))
            else:
                print("%-45s %6.4fx   (%.2f %s / %.0f %s %s; %s)" %
                      (label, ratio, median[measured], unit, median[reference], unit, clock, spread))
        else:
            print("%-45s missing" % label)
    for name, values in sorted(shown.items()):
        print("%-45s %s" % ("  " + name.replace("BM_CycleRound/", ""),
                            ", ".join("%s %.3g" % (c, statistics.median(v)) for c, v in values.items())))
    if not args.filter:
        print_alone(args.binary, max(args.repetitions, 1), args.min_time)
    for name, runs in paired.items():
        label, measured, reference, shown = name, "", "", []
        for prefix, text, m, r, extra in PAIRED:
            if name.startswith(prefix):
                label, measured, reference, shown = text, m, r, extra
        each = sorted(b["ratio"] for b in runs)
        middle = sorted(runs, key=lambda b: b["ratio"])[len(runs) // 2]
        print("%-45s %6.2fx   (%.2f / %.2f; %.4g-%.4g, n=%d)" %
              (label, middle["ratio"], middle.get(measured, 0), middle.get(reference, 0), each[0], each[-1],
               len(each)))
        if shown:
            print("%-45s %s" % ("", ", ".join("%s %g" % (c, middle.get(c, 0)) for c in shown)))
    for name, value in counters.items():
        print("%-45s %6.0f" % ("allocations, " + name, value))
    return 0


if __name__ == "__main__":
    sys.exit(main())
