#!/usr/bin/env python3
"""What a full server costs: the real dedicated server with 8, 16 and 32
clients, each on its own loopback address (127.0.0.2, 127.0.0.3, ...),
logged in, owning a player and chatting every 2 seconds, acknowledging what
the server sends. Its CPU time over a fixed window is set against a minimal
reference loop (server_reference: waits a frame, reads in batches of 32,
answers each datagram) that is sent the very datagrams the clients sent the
server, at the same moments, in the same run: each server run is followed by
its reference run (pairs interleaved).

    bench/server_bench.py --server build/bench/velmorix-dedicated \\
        --reference build/bench/bench/server_reference --data data \\
        [--clients 8,16,32] [--pairs 3] [--seconds 8]

Prints for every client count the median server and reference CPU times,
the ratio, the datagrams each way, and the growth from one count to the
next. Loopback only; every run is bounded (window, waits and count)."""

import argparse
import contextlib
import os
import selectors
import socket
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))

import vxchat  # noqa: E402
import vxclient  # noqa: E402
import vxlogin  # noqa: E402
import vxserver  # noqa: E402

CHAT_PERIOD = 2.0
WARM_UP = 2.0
WAIT = 30.0  # bound of every wait for the server


def cpu_seconds(pid):
    """The process's CPU time so far (all its threads), in seconds, with
    nanosecond resolution where the kernel keeps scheduler statistics."""
    try:
        total = 0
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        return total / 1e9
    except (OSError, ValueError, IndexError):
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Recorder:
    """Wraps a client's socket so that every datagram it sends while
    recording is kept with its moment and sender."""

    def __init__(self):
        self.start = None
        self.sent = []

    def wrap(self, index, client):
        def record(data):
            if self.start is not None:
                self.sent.append((time.monotonic() - self.start, index, data))

        watch_sends(client, record)


def watch_sends(client, before):
    """Wraps the client's socket: before(data) runs ahead of every datagram
    it sends; everything else is the socket's own."""
    sock = client.sock

    class Watched:
        def __getattr__(self, name):
            return getattr(sock, name)

        def sendto(self, data, address):
            before(data)
            return sock.sendto(data, address)

    client.sock = Watched()


def pump(clients, sockets, selector, deadline, speakers=None, start=None, counts=None):
    """Reads and acknowledges what the server sends until deadline; with
    speakers, each client's player says a line every CHAT_PERIOD seconds,
    the clients spread evenly over the period."""
    n = len(clients)
    said = [0] * n
    while True:
        now = time.monotonic()
        if now >= deadline:
            return
        if speakers is not None:
            for i, c in enumerate(clients):
                due = start + CHAT_PERIOD * (said[i] + i / n)
                if now >= due:
                    c.say(speakers[i], "line %d from %d" % (said[i], i))
                    said[i] += 1
        for key, _ in selector.select(min(0.05, max(deadline - now, 0))):
            c = key.data
            while True:
                try:
                    data = sockets[c].recv(8192)
                except BlockingIOError:
                    break
                if counts is not None:
                    counts[0] += 1
                try:
                    msgs, _ = vxclient.decode_datagram(data)
                except ValueError:
                    continue
                ids = [m.mid for m in msgs if m.mid]
                if ids:
                    c.send(vxclient.Message(vxclient.ACK, 0, ids))


def server_run(args, n):
    """One run of the real server with n chatting clients: (server CPU
    seconds in the window, datagrams in, datagrams out, what was sent)."""
    server = vxchat.ChatServer(args.server, args.data, "AUTO_TEAM 0\n")
    recorder = Recorder()
    with server as s:
        clients, speakers, sockets = [], [], {}
        for i in range(n):
            c = s.chat_client("127.0.0.%d" % (2 + i))
            sockets[c] = c.sock
            recorder.wrap(i, c)
            clients.append(c)
        for i, c in enumerate(clients):
            # a quarter of them ask for the same name and get it numbered
            speakers.append(c.create_player("Pilot %d" % i if i % 4 else "Bob"))
        selector = selectors.DefaultSelector()
        for c in clients:
            sockets[c].setblocking(False)
            selector.register(sockets[c], selectors.EVENT_READ, c)
        # every player is in before the window opens
        s.srv.wait_until(lambda: s.srv.stdout().count("PLAYER_ENTERED") >= n, "players entered", WAIT)
        pump(clients, sockets, selector, time.monotonic() + WARM_UP)

        pid = s.srv.proc.pid
        # for a profiler: the window of this pid opens now
        print("  window of server pid %d opens (%d clients)" % (pid, n), file=sys.stderr, flush=True)
        counts = [0]
        start = time.monotonic()
        recorder.start = start
        before = cpu_seconds(pid)
        pump(clients, sockets, selector, start + args.seconds, speakers, start, counts)
        cpu = cpu_seconds(pid) - before
        recorder.start = None
        selector.close()
    return cpu, len(recorder.sent), counts[0], recorder.sent


@contextlib.contextmanager
def reference_process(args, frame, extra=()):
    """The reference loop on a free port, waiting at most frame seconds per
    pass (further arguments: extra); yields (process, port) once it listens
    and kills it afterwards."""
    port = vxclient.free_udp_port_block(1)
    proc = subprocess.Popen([args.reference, str(port), str(frame)] + list(extra), stdout=subprocess.PIPE,
                            stdin=subprocess.PIPE, preexec_fn=vxserver._die_with_parent)
    try:
        if proc.stdout.readline().strip() != b"ready":
            raise RuntimeError("the reference did not start")
        yield proc, port
    finally:
        proc.kill()
        proc.wait(WAIT)
        proc.stdout.close()
        proc.stdin.close()


def bench_arguments(description, seconds):
    """The arguments every whole-server benchmark takes."""
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--server", required=True)
    parser.add_argument("--reference", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--pairs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=seconds)
    return parser


def client_sockets(n):
    """n non-blocking sockets, one on each client address."""
    socks = []
    for i in range(n):
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind(("127.0.0.%d" % (2 + i), 0))
        sock.setblocking(False)
        socks.append(sock)
    return socks


def replay(proc, port, socks, sent, seconds):
    """Sends the reference process the recorded datagrams at their moments
    from their clients' sockets, draining what it answers, for seconds;
    returns its CPU seconds over that window. The waits between datagrams are kept to the microsecond (select): a
    selector that rounds them up to whole milliseconds (epoll) would send
    datagrams due apart together, fewer wakes than the clients caused."""
    selector = selectors.SelectSelector()
    for sock in socks:
        selector.register(sock, selectors.EVENT_READ)
    target = ("127.0.0.1", port)
    before = cpu_seconds(proc.pid)
    start = time.monotonic()
    k = 0
    while True:
        now = time.monotonic()
        while k < len(sent) and sent[k][0] <= now - start:
            socks[sent[k][1]].sendto(sent[k][2], target)
            k += 1
        if now - start >= seconds:
            break
        wait = (sent[k][0] - (now - start)) if k < len(sent) else seconds - (now - start)
        for key, _ in selector.select(max(min(wait, 0.05), 0)):
            while True:
                try:
                    key.fileobj.recv(8192)
                except BlockingIOError:
                    break
    cpu = cpu_seconds(proc.pid) - before
    selector.close()
    return cpu


def reference_run(args, n, sent):
    """The reference sent the same datagrams at the same moments from the
    same addresses: its CPU seconds over the same window."""
    socks = client_sockets(n)
    with reference_process(args, 0.0125) as (proc, port):
        cpu = replay(proc, port, socks, sent, args.seconds)
    for sock in socks:
        sock.close()
    return cpu


def main():
    parser = bench_arguments(__doc__, 8.0)
    parser.add_argument("--clients", default="8,16,32")
    args = parser.parse_args()
    counts = [int(c) for c in args.clients.split(",")]
    if any(c < 1 or c > 32 for c in counts) or not 1 <= args.pairs <= 20 or not 1 <= args.seconds <= 60:
        parser.error("1 to 32 clients, 1 to 20 pairs, 1 to 60 seconds")

    results = {}
    for n in counts:
        runs = []
        for _ in range(args.pairs):
            cpu, sent, received, datagrams = server_run(args, n)
            ref = reference_run(args, n, datagrams)
            runs.append((cpu, ref, sent, received))
            print("  %2d clients: server %.3f s, reference %.3f s CPU, %d datagrams in, %d out" %
                  (n, cpu, ref, sent, received), file=sys.stderr)
        results[n] = runs

    print("%-8s %10s %10s %7s %10s %10s" % ("clients", "server s", "ref s", "ratio", "dgrams in", "dgrams out"))
    previous = None
    for n in counts:
        runs = results[n]
        server = statistics.median(r[0] for r in runs)
        ref = statistics.median(r[1] for r in runs)
        ratio = statistics.median(r[0] / r[1] if r[1] > 0 else float("inf") for r in runs)
        sent = statistics.median(r[2] for r in runs)
        received = statistics.median(r[3] for r in runs)
        print("%-8d %10.3f %10.3f %6.2fx %10d %10d" % (n, server, ref, ratio, sent, received))
        if previous:
            pn, pserver, ptraffic = previous
            print("  %d -> %d clients: server CPU %.2fx, traffic (datagrams both ways) %.2fx" %
                  (pn, n, server / pserver, (sent + received) / ptraffic))
        previous = (n, server, sent + received)
    return 0


if __name__ == "__main__":
    sys.exit(main())
