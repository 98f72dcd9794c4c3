#!/usr/bin/env python3
"""Runs the network benchmarks and prints each hot path as a ratio of CPU
times against its reference measured in the same run.

    bench/ratios.py build/rel/bench/network_bench [--repetitions N]

With repetitions, the median of each benchmark is used."""

import argparse
import json
import statistics
import subprocess
import sys

# (label, measured benchmark, reference benchmark)
RATIOS = [
    ("received datagram vs bare recvfrom", "BM_ReceiveDatagrams", "BM_ReceiveBareSink"),
    ("ack datagram, N = 800 vs N = 0", "BM_AckDatagram/800", "BM_AckDatagram/0"),
    ("ack datagram, N = 2400 vs N = 0", "BM_AckDatagram/2400", "BM_AckDatagram/0"),
    ("16 too-short messages vs normal datagram", "BM_ShortMessagesDatagram", "BM_NormalDatagram"),
    ("encode into send buffer vs reused buffer", "BM_EncodeIntoSendBuffer", "BM_EncodeReusedBuffer"),
    ("send pass 32 peers (320) vs bare sendto", "BM_SendPass32Peers/320/0", "BM_SendBareSendto/320"),
    ("send pass 32 peers (640) vs bare sendto", "BM_SendPass32Peers/640/0", "BM_SendBareSendto/640"),
    ("send pass with acks (320) vs bare sendto", "BM_SendPass32Peers/320/1", "BM_SendBareSendto/320"),
    ("send pass, 800 pending vs 0", "BM_SendPassPending/800", "BM_SendPassPending/0"),
    ("send pass, 2400 pending vs 0", "BM_SendPassPending/2400", "BM_SendPassPending/0"),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--min-time", default="0.3")
    args = parser.parse_args()

    command = [args.binary, "--benchmark_format=json", "--benchmark_min_time=" + args.min_time]
    if args.repetitions > 1:
        command.append("--benchmark_repetitions=%d" % args.repetitions)
    result = json.loads(subprocess.run(command, check=True, capture_output=True, text=True).stdout)

    times, counters = {}, {}
    for b in result["benchmarks"]:
        if b.get("run_type") == "aggregate" or b.get("error_occurred"):
            continue
        name = b["run_name"] if "run_name" in b else b["name"]
        times.setdefault(name, []).append(b["cpu_time"])
        if "allocations" in b:
            counters[name] = b["allocations"]

    median = {name: statistics.median(values) for name, values in times.items()}
    for label, measured, reference in RATIOS:
        if measured in median and reference in median:
            print("%-45s %6.2fx   (%.0f ns / %.0f ns CPU)" %
                  (label, median[measured] / median[reference], median[measured], median[reference]))
        else:
            print("%-45s missing" % label)
    for name, value in counters.items():
        print("%-45s %6.0f" % ("allocations, " + name, value))
    return 0


if __name__ == "__main__":
    sys.exit(main())
