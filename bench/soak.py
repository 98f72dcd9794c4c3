#!/usr/bin/env python3
"""A long run of the real server: rounds with AI players and test clients,
on the sanitizer build, for many minutes. Not part of the test suite.

    bench/soak.py --server build/test/velmorix-dedicated --data data \\
        [--minutes 20] [--ais 8] [--clients 4] [--sample 30]

The clients sit on their own loopback addresses (127.0.0.2, ...), each with
a human player that follows the rounds and now and then turns its cycle.
Every sample period the server's resident memory is read from /proc. At the
end it prints the rounds started and ended, the resident memory over time
and whether standard error holds a sanitizer report, and exits with status 1
when a round that started did not end, memory kept growing after the first
rounds, or a sanitizer spoke."""

import argparse
import os
import random
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))

import vxrounds  # noqa: E402

ROUND_START = "[L] NEW_ROUND "
ROUND_END = vxrounds.ROUND_END


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def rounds(text):
    """(started, ended): a round counts as ended when its end line follows
    its start before the next start."""
    parts = text.split(ROUND_START)[1:]
    ended = sum(1 for p in parts if ROUND_END in p)
    return len(parts), ended


def turn(client):
    """Sends a turn for the client's cycle when the support knows how."""
    send = getattr(client, "turn", None)
    if send:
        try:
            send(random.choice((-1, 1)))
        except Exception:  # a client without a cycle right now
            pass


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--server", required=True)
    p.add_argument("--data", required=True)
    p.add_argument("--minutes", type=float, default=20)
    p.add_argument("--ais", type=int, default=8)
    p.add_argument("--clients", type=int, default=4)
    p.add_argument("--sample", type=float, default=30)
    args = p.parse_args(argv)

    # a small quarantine lets resident memory settle within minutes on the
    # sanitizer build; leaks are reported when the server quits
    os.environ["ASAN_OPTIONS"] = "detect_leaks=1:quarantine_size_mb=16"
    extra = "NUM_AIS %d\nSP_NUM_AIS %d\n" % (args.ais, args.ais)
    samples = []
    with vxrounds.RoundServer(args.server, args.data, extra) as s:
        clients = []
        for i in range(args.clients):
            c, _, _ = s.joined("127.0.0.%d" % (2 + i), "soak" + "abcdefghijklmnop"[i], report=True)
            clients.append(c)
        pid = s.srv.proc.pid
        start = time.monotonic()
        end = start + args.minutes * 60
        next_sample = start
        while time.monotonic() < end and s.srv.running():
            now = time.monotonic()
            if now >= next_sample:
                samples.append((now - start, resident_kib(pid)))
                next_sample += args.sample
            for c in clients:
                c.pump(0.05)
                if random.random() < 0.02:
                    turn(c)
        running = s.srv.running()
        s.srv.quit()
        out, err = s.srv.stdout(), s.srv.stderr()

    started, ended = rounds(out)
    sanitizer = "Sanitizer" in err or "runtime error" in err
    print("minutes %.1f, AI players %d, clients %d" % (args.minutes, args.ais, args.clients))
    print("rounds started %d, ended %d (the last may still run)" % (started, ended))
    print("resident memory (s, KiB): " + ", ".join("%d:%d" % (t, k) for t, k in samples))
    print("sanitizer report: %s; server still running at the end: %s" % (sanitizer, running))

    bad = []
    if started - ended > 1 or started == 0:
        bad.append("rounds that started did not end")
    # flat after the first rounds: the last quarter's peak within 10 % of
    # the peak of the second quarter
    if len(samples) >= 8:
        q = len(samples) // 4
        early = max(k for _, k in samples[q:2 * q])
        late = max(k for _, k in samples[3 * q:])
        print("resident memory growth, second to last quarter: %.3fx" % (late / early))
        if late > early * 1.10:
            bad.append("resident memory kept growing")
    if sanitizer:
        bad.append("sanitizer report")
    if not running:
        bad.append("the server stopped")
    for b in bad:
        print("FAILED: " + b)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
