#!/usr/bin/env python3
"""What the whole server costs under game load: the real dedicated server
with 8, 16 and 32 clients, each on its own loopback address (127.0.0.2,
127.0.0.3, ...), each with a human player driving a cycle in the rounds it
plays (a turn command about once a second, right and left in turn, the
clients spread over the second), acknowledging what the server sends.
Its CPU time over a window of play is set against the reference loop
(server_reference with a schedule) given the same traffic in the same run:
it is sent the very datagrams the clients sent the server, at the same
moments from the same addresses, reads each of them in the same frame wait
and sends, for every datagram the server sent, one datagram of the same
size to the same client at the moment it arrived. Each server run is
followed by its reference run (pairs interleaved).

    bench/game_server_bench.py --server build/rel/velmorix-dedicated \\
        --reference build/rel/bench/server_reference --data data \\
        [--clients 8,16,32] [--pairs 3] [--seconds 8]

Prints for every client count the median server and reference CPU times,
the median ratio with its range, the datagrams each way and the server's
loop passes where it counts them. Loopback only; every wait is bounded."""

import os
import selectors
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
sys.path.insert(0, HERE)

import server_bench  # noqa: E402
import sync_server_bench  # noqa: E402
import vxclient  # noqa: E402
import vxcycles  # noqa: E402
import vxrounds  # noqa: E402

WAIT = 60.0  # bound of every wait for the server
WARM_UP = 1.0


class Player(sync_server_bench.Driver):
    """A driving client that follows its newest cycle from round to round
    and keeps, while recording, every datagram the server sent it."""

    def __init__(self, client, player, index, recorder):
        self.index = index
        self.recorder = recorder
        self.newest = None
        super().__init__(client, player)

    def take(self, data):
        if self.recorder.start is not None:
            self.recorder.received.append((time.monotonic() - self.recorder.start, self.index, len(data)))
        seen = len(self.client.received)
        super().take(data)
        for m in self.client.received[seen:]:
            if m.desc == vxcycles.CYCLE and len(m.data) >= 10:
                c = vxcycles.CycleCreation(m)
                if c.player == self.player:
                    self.newest = c.id
        # the messages are followed as they come: nothing needs them later
        del self.client.received[:]

    def cycle(self):
        return self.newest


class Recorder(server_bench.Recorder):
    def __init__(self):
        super().__init__()
        self.received = []


def server_run(args, n):
    """One run of the server with n driving clients: (server CPU seconds in
    the window, what the clients sent, what the server sent)."""
    recorder = Recorder()
    with vxrounds.RoundServer(args.server, args.data, "MAX_CLIENTS 32\n") as s:
        players = []
        for i in range(n):
            c = s.vote_client("127.0.0.%d" % (2 + i))
            recorder.wrap(i, c)
            players.append(Player(c, c.create_player(sync_server_bench.name(i)), i, recorder))
        selector = selectors.DefaultSelector()
        for p in players:
            p.client.sock.setblocking(False)
            selector.register(p.client.sock, selectors.EVENT_READ, p)
        s.srv.wait_until(lambda: s.srv.stdout().count("PLAYER_ENTERED") >= n, "players entered", WAIT)
        pump = sync_server_bench.pump
        pump(players, selector, time.monotonic() + WARM_UP)

        # a round with every player in it
        declared = len(s.srv.stdout())
        s.command("DECLARE_ROUND_WINNER " + sync_server_bench.name(0))
        pump(players, selector, time.monotonic() + WAIT,
             lambda: s.srv.stdout().find(vxrounds.ROUND_END, declared) >= 0)
        pump(players, selector, time.monotonic() + WAIT,
             lambda: all(p.cycle() is not None and p.watch.of(p.cycle()) for p in players))
        if not all(p.cycle() is not None for p in players):
            raise RuntimeError("the round's cycles never came (%d clients)%s" % (n, s.srv.describe()))
        pump(players, selector, time.monotonic() + WARM_UP)

        pid = s.srv.proc.pid
        print("  window of server pid %d opens (%d clients)" % (pid, n), file=sys.stderr, flush=True)
        start = time.monotonic()
        recorder.start = start
        before = server_bench.cpu_seconds(pid)
        pump(players, selector, start + args.seconds, start=start)
        cpu = server_bench.cpu_seconds(pid) - before
        recorder.start = None
        selector.close()
    return cpu, recorder.sent, recorder.received


def reference_run(args, n, sent, received):
    """The reference given the same traffic: its CPU seconds over the
    window."""
    socks = server_bench.client_sockets(n)
    with tempfile.NamedTemporaryFile("w", suffix=".schedule") as schedule:
        schedule.write("%d\n" % n)
        for sock in socks:
            schedule.write("%s %d\n" % sock.getsockname())
        for at, index, size in sorted(received):
            schedule.write("%.6f %d %d\n" % (at, index, size))
        schedule.flush()
        with server_bench.reference_process(args, 0.0125, [schedule.name]) as (proc, port):
            cpu = server_bench.replay(proc, port, socks, sent, args.seconds, b"go\n")
    for sock in socks:
        sock.close()
    return cpu


def main():
    parser = server_bench.bench_arguments(__doc__, 8.0)
    parser.add_argument("--clients", default="8,16,32")
    args = parser.parse_args()
    counts = [int(c) for c in args.clients.split(",")]
    if any(c < 1 or c > 32 for c in counts) or not 1 <= args.pairs <= 20 or not 1 <= args.seconds <= 60:
        parser.error("1 to 32 clients, 1 to 20 pairs, 1 to 60 seconds")

    results = {n: [] for n in counts}
    for _ in range(args.pairs):
        for n in counts:
            cpu, sent, received = server_run(args, n)
            ref = reference_run(args, n, sent, received)
            results[n].append((cpu, ref, len(sent), len(received)))
            print("  %2d clients: server %.3f s, reference %.3f s CPU (%.2fx), %d datagrams in, %d out" %
                  (n, cpu, ref, cpu / ref if ref > 0 else float("inf"), len(sent), len(received)),
                  file=sys.stderr)

    print("%-8s %10s %10s %7s %15s %10s %10s" %
          ("clients", "server s", "ref s", "ratio", "range", "dgrams in", "dgrams out"))
    for n in counts:
        runs = results[n]
        ratios = [r[0] / r[1] if r[1] > 0 else float("inf") for r in runs]
        print("%-8d %10.3f %10.3f %6.2fx %7.2f-%.2fx %10d %10d" %
              (n, statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs),
               statistics.median(ratios), min(ratios), max(ratios),
               statistics.median(r[2] for r in runs), statistics.median(r[3] for r in runs)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
