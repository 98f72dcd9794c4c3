#!/usr/bin/env python3
"""What the cycles' syncs cost a whole server: the real dedicated server
with 8, 16 and 32 clients, each on its own loopback address (127.0.0.2,
127.0.0.3, ...), each with a human player driving a cycle (a turn command
every TURN_PERIOD seconds, right and left in turn), acknowledging what the
server sends and reporting its round states. Over a window of a round in
play it takes the server's CPU time and counts the cycle syncs the clients
received; the figure is the CPU time per sync, set against the same figure
with 8 clients (runs of the counts interleaved, medians over the runs).

    bench/sync_server_bench.py --server build/bench/velmorix-dedicated \\
        --data data [--clients 8,16,32] [--runs 3] [--seconds 3]

Loopback only; every wait is bounded. Not part of the test suite."""

import argparse
import os
import selectors
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
sys.path.insert(0, HERE)

import server_bench  # noqa: E402
import vxclient  # noqa: E402
import vxcycles  # noqa: E402
import vxgame  # noqa: E402
import vxrounds  # noqa: E402

TURN_PERIOD = 1.0
WARM_UP = 0.5
WAIT = 60.0  # bound of every wait for the server


class Driver:
    """One client: its messages are acknowledged, its round states followed
    and its cycle's creation and syncs kept."""

    def __init__(self, client, player):
        self.client = client
        self.player = player
        self.follower = vxgame.RoundFollower(client)
        self.watch = vxcycles.CycleWatch(client)
        self.turns = 0
        # what came while the client logged in
        self.follower.take(client.received)
        self.watch.take(client.received)

    def take(self, data):
        try:
            msgs, _ = vxclient.decode_datagram(data)
        except ValueError:
            return
        ids = [m.mid for m in msgs if m.mid]
        if ids:
            self.client.send(vxclient.Message(vxclient.ACK, 0, ids))
        self.client.received.extend(msgs)
        self.follower.take(msgs)
        self.watch.take(msgs)

    def cycle(self):
        return self.watch.own_cycle(self.player)


def name(i):
    """Player names of letters only (the name filter changes digits)."""
    letters = "abcdefghijklmnopqrstuvwxyz"
    return "pilot" + letters[i % 26] + letters[i // 26]


def pump(drivers, selector, deadline, until=None, start=None, tell=None):
    """Reads what the server sends until deadline (or until() holds); from
    start on each driver turns its cycle every TURN_PERIOD seconds, the
    drivers spread over the period. Sockets registered without a driver are
    drained and their datagrams dropped. With tell, each pass's datagrams
    (driver, data) go to tell before the drivers take them."""
    n = len(drivers)
    while True:
        now = time.monotonic()
        if now >= deadline or (until and until()):
            return
        if start is not None:
            for i, d in enumerate(drivers):
                cycle = d.cycle()
                if cycle is not None and d.watch.of(cycle) and now >= start + TURN_PERIOD * (d.turns + i / n):
                    d.watch.turn(cycle, 1 if d.turns % 2 == 0 else -1)
                    d.turns += 1
        arrived = []
        for key, _ in selector.select(min(0.02, max(deadline - now, 0))):
            d = key.data
            while True:
                try:
                    data = key.fileobj.recv(8192)
                except BlockingIOError:
                    break
                if d is not None:
                    arrived.append((d, data))
        if tell and arrived:
            tell(arrived)
        for d, data in arrived:
            d.take(data)


def server_run(args, n):
    """One round with n driving clients: (server CPU seconds in the window,
    cycle syncs the clients received in it, cycles alive at its end)."""
    with vxrounds.RoundServer(args.server, args.data, "MAX_CLIENTS 32\n") as s:
        drivers = []
        for i in range(n):
            c = s.vote_client("127.0.0.%d" % (2 + i))
            drivers.append(Driver(c, c.create_player(name(i))))
        selector = selectors.DefaultSelector()
        for d in drivers:
            d.client.sock.setblocking(False)
            selector.register(d.client.sock, selectors.EVENT_READ, d)
        s.srv.wait_until(lambda: s.srv.stdout().count("PLAYER_ENTERED") >= n, "players entered", WAIT)
        pump(drivers, selector, time.monotonic() + WARM_UP)

        # the round in play ends, and the next has every player in it
        declared = len(s.srv.stdout())
        s.command("DECLARE_ROUND_WINNER " + name(0))
        pump(drivers, selector, time.monotonic() + WAIT,
             lambda: s.srv.stdout().find(vxrounds.ROUND_END, declared) >= 0)
        for d in drivers:
            d.watch.created.clear()
            d.watch.syncs.clear()
        players = set(d.player for d in drivers)
        first = drivers[0].watch

        def all_created():
            return players <= set(c.player for c in first.created.values())
        pump(drivers, selector, time.monotonic() + WAIT, all_created)
        if not all_created():
            raise RuntimeError("the round's cycles never came (%d clients)%s" % (n, s.srv.describe()))
        pump(drivers, selector, time.monotonic() + WAIT,
             lambda: all(d.cycle() is not None and d.watch.of(d.cycle()) for d in drivers))
        pump(drivers, selector, time.monotonic() + WARM_UP)

        pid = s.srv.proc.pid
        print("  window of server pid %d opens (%d clients)" % (pid, n), file=sys.stderr, flush=True)
        start = time.monotonic()
        before = server_bench.cpu_seconds(pid)
        pump(drivers, selector, start + args.seconds, start=start)
        cpu = server_bench.cpu_seconds(pid) - before
        end = time.monotonic()
        syncs = sum(len([x for x in d.watch.syncs if start <= x.arrived <= end]) for d in drivers)
        alive = 0
        for d in drivers:
            last = [x for x in first.syncs if x.id == d.cycle()]
            alive += 1 if last and last[-1].alive == 1 else 0
        selector.close()
    return cpu, syncs, alive


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--server", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--clients", default="8,16,32")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=3.0)
    args = parser.parse_args()
    counts = [int(c) for c in args.clients.split(",")]
    if any(c < 1 or c > 32 for c in counts) or not 1 <= args.runs <= 20 or not 1 <= args.seconds <= 30:
        parser.error("1 to 32 clients, 1 to 20 runs, 1 to 30 seconds")

    results = {n: [] for n in counts}
    for _ in range(args.runs):
        for n in counts:
            cpu, syncs, alive = server_run(args, n)
            results[n].append((cpu, syncs, alive))
            print("  %2d clients: server %.3f s CPU, %d cycle syncs received, %d cycles alive at the end" %
                  (n, cpu, syncs, alive), file=sys.stderr)

    print("%-8s %10s %10s %12s %8s" % ("clients", "server s", "syncs", "us per sync", "vs first"))
    base = None
    for n in counts:
        runs = results[n]
        cpu = statistics.median(r[0] for r in runs)
        syncs = statistics.median(r[1] for r in runs)
        per = statistics.median(r[0] / r[1] * 1e6 if r[1] else float("inf") for r in runs)
        if base is None:
            base = per
        print("%-8d %10.3f %10d %12.1f %7.2fx" % (n, cpu, syncs, per, per / base))
    return 0


if __name__ == "__main__":
    sys.exit(main())
