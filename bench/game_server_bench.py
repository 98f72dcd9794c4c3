#!/usr/bin/env python3
"""What the whole server costs under game load: the real dedicated server
with 8, 16 and 32 clients, each on its own loopback address (127.0.0.2,
127.0.0.3, ...), each with a human player driving a cycle in the rounds it
plays (a turn command about once a second, right and left in turn, the
clients spread over the second), acknowledging what the server sends.

Its CPU time over a window of play is set against the reference loop
(server_reference with a list of clients) run beside it at the same time: every datagram a
client sends the server goes, from the same client socket at the same
moment, to the reference too, which reads it in the same kind of frame wait
(at most a frame, 12.5 ms); and for every datagram the server sends, the
reference is told as the client reads it (a line on its standard input,
which its wait watches) and sends one datagram of the same size to that
client's address (a sink socket beside the client's), the datagrams told
at one wake together, in sendmmsg calls of up to 64. The two run on cores
of their own (taskset-like pinning, --cores), the clients on the others;
both see the same traffic and the same machine load, so each run is a pair.

    bench/game_server_bench.py --server build/rel/velmorix-dedicated \\
        --reference build/rel/bench/server_reference --data data \\
        [--clients 8,16,32] [--pairs 3] [--seconds 8] [--cores 6,7]

Prints for every client count the medians over the pairs of the server's
and the reference's CPU time (user+sys), the ratio with its range, the
datagrams each way, and for each side its wakes (context switches) and
system calls a second and its frame waits a second (select, which the C
library makes pselect6, for the server; ppoll for the reference), counted with perf where it can count system
calls (else shown as -). Loopback only; every wait is bounded."""

import os
import selectors
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
sys.path.insert(0, HERE)

import server_bench  # noqa: E402
import sync_server_bench  # noqa: E402
import vxcycles  # noqa: E402
import vxrounds  # noqa: E402

WAIT = 60.0  # bound of every wait for the server
WARM_UP = 1.0
COUNTDOWN_STEP = 1.0
FRAME = 0.0125  # the server's frame wait with the default settings
# system calls counted: all of them, and each side's frame wait
EVENTS = ["raw_syscalls:sys_enter", "syscalls:sys_enter_pselect6", "syscalls:sys_enter_ppoll"]
PERF_INTERVAL_MS = 200


class Mirror:
    """Sends what the clients send the server to the reference too, from
    the same sockets, and tells the reference what the server sent."""

    def __init__(self, reference, port):
        self.reference = reference
        self.target = ("127.0.0.1", port)
        self.on = False
        self.sent = 0  # datagrams the clients sent while on

    def wrap(self, client):
        sock = client.sock

        def mirrored(data):
            if self.on:
                sock.sendto(data, self.target)
                self.sent += 1

        server_bench.watch_sends(client, mirrored)

    def tell(self, arrived):
        if self.on:
            line = " ".join("%d %d" % (p.index, len(data)) for p, data in arrived) + "\n"
            self.reference.stdin.write(line.encode())
            self.reference.stdin.flush()


class Player(sync_server_bench.Driver):
    """A driving client that follows its newest cycle from round to round."""

    def __init__(self, client, player, index):
        self.index = index
        self.newest = None
        super().__init__(client, player)

    def take(self, data):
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


def switches(pid):
    """The process's context switches so far (all its threads): voluntary
    ones are its waits that slept, so its wakes."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, task)) as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches") or line.startswith("nonvoluntary_ctxt_switches"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


class Perf:
    """Counts a process's system calls with perf stat at intervals; the
    rates come from the intervals that lie within the window."""

    def __init__(self, pid, folder, name):
        self.out = os.path.join(folder, name + ".perf")
        self.proc = None
        try:
            self.proc = subprocess.Popen(
                ["perf", "stat", "-x,", "-I", str(PERF_INTERVAL_MS), "-e", ",".join(EVENTS), "-p", str(pid),
                 "-o", self.out], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except OSError:
            self.proc = None
        self.start = time.monotonic()

    def rates(self, opened, closed):
        """{event: count a second} over the intervals that ended within
        [opened, closed] (moments of time.monotonic), or {} without perf."""
        if self.proc is None:
            return {}
        self.proc.send_signal(signal.SIGINT)
        try:
            self.proc.wait(WAIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(WAIT)
        counts, ends = {}, []
        try:
            with open(self.out) as f:
                for line in f:
                    fields = line.strip().split(",")
                    if len(fields) < 4 or line.startswith("#"):
                        continue
                    try:
                        at, count = float(fields[0]), float(fields[1])
                    except ValueError:
                        continue
                    counts.setdefault(at, {})[fields[3]] = count
        except OSError:
            return {}
        ends = sorted(counts)
        inside = [i for i, at in enumerate(ends) if i > 0 and opened <= self.start + ends[i - 1] and
                  self.start + at <= closed]
        if not inside:
            return {}
        span = ends[inside[-1]] - ends[inside[0] - 1]
        return {e: sum(counts[ends[i]].get(e, 0) for i in inside) / span for e in EVENTS}


def pair_run(args, n, cores):
    """The server and the reference side by side with n driving clients:
    a dict of both sides' figures over the window."""
    sinks = server_bench.client_sockets(n)
    folder = tempfile.mkdtemp(prefix="vx-game-bench-")
    try:
        addresses = os.path.join(folder, "clients")
        with open(addresses, "w") as f:
            f.write("%d\n" % n)
            for sock in sinks:
                f.write("%s %d\n" % sock.getsockname())
        with server_bench.reference_process(args, FRAME, [addresses]) as (ref, port):
            return measured_pair(args, n, cores, ref, port, sinks, folder)
    finally:
        for sock in sinks:
            sock.close()
        for name in os.listdir(folder):
            os.remove(os.path.join(folder, name))
        os.rmdir(folder)


def measured_pair(args, n, cores, ref, port, sinks, folder):
    mirror = Mirror(ref, port)
    with vxrounds.RoundServer(args.server, args.data, "MAX_CLIENTS 32\n") as s:
        pid = s.srv.proc.pid
        if cores:
            os.sched_setaffinity(pid, {cores[0]})
            os.sched_setaffinity(ref.pid, {cores[1]})
        players = []
        for i in range(n):
            c = s.vote_client("127.0.0.%d" % (2 + i))
            mirror.wrap(c)
            players.append(Player(c, c.create_player(sync_server_bench.name(i)), i))
        selector = selectors.DefaultSelector()
        for p in players:
            p.client.sock.setblocking(False)
            selector.register(p.client.sock, selectors.EVENT_READ, p)
        # what the reference sends its sinks is read and dropped
        for sock in sinks:
            selector.register(sock, selectors.EVENT_READ, None)
        s.srv.wait_until(lambda: s.srv.stdout().count("PLAYER_ENTERED") >= n, "players entered", WAIT)

        def pump(deadline, until=None, start=None):
            sync_server_bench.pump(players, selector, deadline, until, start, mirror.tell)

        pump(time.monotonic() + WARM_UP)
        # a round with every player in it
        declared = len(s.srv.stdout())
        s.command("DECLARE_ROUND_WINNER " + sync_server_bench.name(0))
        pump(time.monotonic() + WAIT, lambda: s.srv.stdout().find(vxrounds.ROUND_END, declared) >= 0)
        pump(time.monotonic() + WAIT, lambda: all(p.cycle() is not None and p.watch.of(p.cycle()) for p in players))
        if not all(p.cycle() is not None for p in players):
            raise RuntimeError("the round's cycles never came (%d clients)%s" % (n, s.srv.describe()))
        # the window is play: the countdown's last number, then its second
        pump(time.monotonic() + WAIT, lambda: s.srv.stdout().find("[0] 1\n", declared) >= 0)
        pump(time.monotonic() + COUNTDOWN_STEP)

        mirror.on = True
        perfs = [Perf(pid, folder, "server"), Perf(ref.pid, folder, "reference")]
        pump(time.monotonic() + WARM_UP)
        print("  window of server pid %d, reference pid %d opens (%d clients)" % (pid, ref.pid, n),
              file=sys.stderr, flush=True)
        pids = (pid, ref.pid)
        counted = {"out": 0}
        real_tell = mirror.tell

        def tell(arrived):
            counted["out"] += len(arrived)
            real_tell(arrived)

        mirror.tell = tell
        turns = sum(p.turns for p in players)
        mirror.sent = 0
        cpu0 = [server_bench.cpu_seconds(q) for q in pids]
        wakes0 = [switches(q) for q in pids]
        start = time.monotonic()
        pump(start + args.seconds, start=start)
        cpu = [server_bench.cpu_seconds(q) - c for q, c in zip(pids, cpu0)]
        wakes = [switches(q) - w for q, w in zip(pids, wakes0)]
        closed = time.monotonic()
        mirror.on = False
        mirror.tell = real_tell
        seconds = closed - start
        rates = [perf.rates(start, closed) for perf in perfs]
        selector.close()
    return {
        "cpu": cpu, "wakes": [w / seconds for w in wakes], "rates": rates,
        "in": mirror.sent / seconds, "out": counted["out"] / seconds, "turns": (sum(p.turns for p in players) - turns) / seconds,
    }


def median_of(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def shown(value, form="%.0f"):
    return "-" if value is None else form % value


def main():
    parser = server_bench.bench_arguments(__doc__, 8.0)
    parser.add_argument("--clients", default="8,16,32")
    parser.add_argument("--cores", default="",
                        help="two CPUs for the server and the reference (the clients get the others)")
    args = parser.parse_args()
    counts = [int(c) for c in args.clients.split(",")]
    if any(c < 1 or c > 32 for c in counts) or not 1 <= args.pairs <= 20 or not 1 <= args.seconds <= 60:
        parser.error("1 to 32 clients, 1 to 20 pairs, 1 to 60 seconds")
    cores = [int(c) for c in args.cores.split(",")] if args.cores else []
    if cores:
        if len(cores) != 2 or cores[0] == cores[1] or not set(cores) <= os.sched_getaffinity(0):
            parser.error("--cores: two different CPUs this process may use")
        others = os.sched_getaffinity(0) - set(cores)
        if others:
            os.sched_setaffinity(0, others)

    results = {n: [] for n in counts}
    for _ in range(args.pairs):
        for n in counts:
            r = pair_run(args, n, cores)
            results[n].append(r)
            if r["turns"] == 0:
                print("  warning: no turns in the window (%d clients): the round was not in play" % n,
                      file=sys.stderr)
            print("  %2d clients: server %.3f s, reference %.3f s CPU (%.2fx); wakes/s %.0f / %.0f; "
                  "system calls/s %s / %s; frame waits/s %s / %s; datagrams/s %.0f in, %.0f out; %.1f turns/s" %
                  (n, r["cpu"][0], r["cpu"][1], r["cpu"][0] / r["cpu"][1] if r["cpu"][1] > 0 else float("inf"),
                   r["wakes"][0], r["wakes"][1], shown(r["rates"][0].get(EVENTS[0])),
                   shown(r["rates"][1].get(EVENTS[0])), shown(r["rates"][0].get(EVENTS[1])),
                   shown(r["rates"][1].get(EVENTS[2])), r["in"], r["out"], r["turns"]), file=sys.stderr)

    header = "%-7s %9s %8s %7s %13s %11s %11s %11s %13s %8s"
    print(header % ("clients", "server s", "ref s", "ratio", "range", "wakes/s", "syscalls/s", "waits/s",
                    "dgrams/s", "turns/s"))
    print(header % ("", "", "", "", "", "srv/ref", "srv/ref", "srv/ref", "in/out", ""))
    for n in counts:
        runs = results[n]
        ratios = [r["cpu"][0] / r["cpu"][1] if r["cpu"][1] > 0 else float("inf") for r in runs]

        def both(key):
            return "%s/%s" % tuple(shown(median_of(r[key][side] for r in runs)) for side in (0, 1))

        def rate(event_server, event_reference):
            return "%s/%s" % (shown(median_of(r["rates"][0].get(event_server) for r in runs)),
                              shown(median_of(r["rates"][1].get(event_reference) for r in runs)))

        print("%-7d %9.3f %8.3f %6.2fx %6.2f-%.2fx %11s %11s %11s %6.0f/%-6.0f %8.1f" %
              (n, statistics.median(r["cpu"][0] for r in runs), statistics.median(r["cpu"][1] for r in runs),
               statistics.median(ratios), min(ratios), max(ratios), both("wakes"), rate(EVENTS[0], EVENTS[0]),
               rate(EVENTS[1], EVENTS[2]), statistics.median(r["in"] for r in runs),
               statistics.median(r["out"] for r in runs),
               statistics.median(r["turns"] for r in runs)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
