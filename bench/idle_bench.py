#!/usr/bin/env python3
"""What an idle server costs: the real dedicated server's CPU time over a
fixed window while nobody is online (it naps), and while one client is
connected without playing (no round runs: the game waits for players), each
set against the reference loop (server_reference) that does nothing but wait
on its socket at the rate the server's loop wakes at in that state: once a
second in the nap, ten times a second while waiting for players. Each server
run is followed by its reference run (pairs interleaved).

    bench/idle_bench.py --server build/bench/velmorix-dedicated \\
        --reference build/bench/bench/server_reference --data data \\
        [--pairs 3] [--seconds 10]

Prints for each state the median server and reference CPU times and the
median ratio. Loopback only; every run is bounded (window, waits, count)."""

import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
sys.path.insert(0, HERE)

import vxlogin  # noqa: E402
from server_bench import WAIT, bench_arguments, cpu_seconds, reference_process  # noqa: E402

# (label, whether a client is connected, the rate the reference waits at)
STATES = [
    ("nobody online (nap)", False, 1.0),
    ("one client, no round", True, 0.1),
]


def server_run(args, connected):
    """The server's CPU seconds over the window in that state."""
    server = vxlogin.LoginServer(args.server, args.data)
    with server as s:
        client = None
        if connected:
            client = s.client()
            if not isinstance(client.login(timeout=WAIT), vxlogin.Accept):
                raise RuntimeError("login failed" + s.srv.describe())
            # the game is hosted and waits for somebody to play
            s.srv.wait_for("The new client takes slot")
        time.sleep(1.0)  # settle: the first passes of the state
        pid = s.srv.proc.pid
        before = cpu_seconds(pid)
        deadline = time.monotonic() + args.seconds
        while time.monotonic() < deadline:
            if client:
                client.pump(min(0.2, max(deadline - time.monotonic(), 0.01)))
            else:
                time.sleep(min(0.2, max(deadline - time.monotonic(), 0.01)))
        cpu = cpu_seconds(pid) - before
        out = s.srv.stdout()
        still = "Creating the grid" not in out if connected else "takes slot" not in out
        if not still:
            raise RuntimeError("the server was not in the state measured" + s.srv.describe())
    return cpu


def reference_run(args, frame):
    """The reference loop waiting on its socket at that rate, same window."""
    with reference_process(args, frame) as (proc, _):
        time.sleep(1.0)
        before = cpu_seconds(proc.pid)
        time.sleep(args.seconds)
        return cpu_seconds(proc.pid) - before


def main():
    parser = bench_arguments(__doc__, 10.0)
    args = parser.parse_args()
    if not 1 <= args.pairs <= 20 or not 1 <= args.seconds <= 60:
        parser.error("1 to 20 pairs, 1 to 60 seconds")

    print("%-22s %10s %10s %8s %8s" % ("state", "server s", "ref s", "ratio", "share"))
    for label, connected, frame in STATES:
        runs = []
        for _ in range(args.pairs):
            cpu = server_run(args, connected)
            ref = reference_run(args, frame)
            runs.append((cpu, ref))
            print("  %s: server %.4f s, reference %.4f s CPU" % (label, cpu, ref), file=sys.stderr)
        server = statistics.median(r[0] for r in runs)
        ref = statistics.median(r[1] for r in runs)
        ratio = statistics.median(r[0] / r[1] if r[1] > 0 else float("inf") for r in runs)
        print("%-22s %10.4f %10.4f %7.2fx %7.3f%%" % (label, server, ref, ratio, 100 * server / args.seconds))
    return 0


if __name__ == "__main__":
    sys.exit(main())
