"""What the kernel records of a server's time, for tests that bound how long
a server's loop kept a client waiting on a busy machine (Linux; Python 3
standard library only).

The wall clock between a question and its answer holds three kinds of time:
the test's own turns (a thread that waits for a core or for Python's lock),
the loop's work and its sleeps (what a test means to bound), and the
waits for a core of the loop and of what carries the datagrams to it and
back. On two cores shared by a dozen busy processes the last alone comes to
a third of a second at times. So:

- send_stamped and receive_stamped return when a datagram left its socket
  and when one came in, as the kernel stamped them at the loopback device
  (SO_TIMESTAMPING), not when the test got round to looking;
- CoreWaits reads how long the server's loop waited for a core (runnable,
  not running: the second figure of /proc/.../schedstat of its thread, the
  process's main one, whose id is the process's), and how long those of
  the kernel's threads that carry datagrams over loopback when the
  sender's own turn left them over (ksoftirqd) waited; excused() takes
  that off the wall clock's figure, never more than all of it, and what
  remains is the time the loop stood still on its own account.

Only the loop's own waits and the carriers' are taken off. The server's
other threads (its login workers, its downloads) may wait for a core as
long as they like without the loop standing still a moment: a loop that
slept half a second beside one thread of the server's that spun was
excused by that thread's waits when every thread's were added up. So a
loop that sleeps (waits for a lookup, a file, a lock) is not waiting for
a core: that time stays in the figure, and so does its wait for another
thread that waits for a core (a lock's holder; each new thread of a pool
the loop starts and waits to see running).

The waits are read just before a question leaves and just after its answer
came, so what is taken off may hold waits the answer did not need (the
loop's around the question, the carriers' for other datagrams): that makes
a test lenient by the machine's waits for a core of the loop's thread,
never by a sleep of the loop's, and never by more than the wall clock's
figure (the waits around a question may come to more than its wait)."""

import os
import select
import socket
import struct
import time

# (Linux, asm-generic/socket.h and linux/net_tstamp.h)
SO_TIMESTAMPING = 37
SOF_TIMESTAMPING_TX_SOFTWARE = 1 << 1
SOF_TIMESTAMPING_RX_SOFTWARE = 1 << 3
SOF_TIMESTAMPING_SOFTWARE = 1 << 4
SOF_TIMESTAMPING_OPT_TSONLY = 1 << 11
MSG_ERRQUEUE = 0x2000
# the kernel's threads that run the network's deferred work, one per core
CARRIER = "ksoftirqd/"


def stamp_datagrams(sock):
    """Has the kernel stamp the datagrams that come in to sock (from a
    moment on: the kernel turns stamping on for everyone shortly after the
    first socket asks for it) and report those that send_stamped sends."""
    sock.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPING,
                    SOF_TIMESTAMPING_RX_SOFTWARE | SOF_TIMESTAMPING_SOFTWARE | SOF_TIMESTAMPING_OPT_TSONLY)


def _stamp(ancillary):
    """The software stamp among a received message's ancillary data (wall
    clock seconds), or None."""
    for level, kind, data in ancillary:
        if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPING and len(data) >= 16:
            seconds, nanoseconds = struct.unpack("qq", data[:16])
            if seconds or nanoseconds:
                return seconds + nanoseconds / 1e9
    return None


def send_stamped(sock, data, peer, timeout):
    """Sends data from sock (see stamp_datagrams) to peer; returns when it
    left, as the kernel stamped it. Over loopback the stamp is reported
    before the send returns; a bound ends the wait all the same."""
    errors = select.poll()
    errors.register(sock, 0)  # (a report of the kernel shows as an error)
    try:
        while errors.poll(0):
            sock.recvmsg(0, 512, MSG_ERRQUEUE | socket.MSG_DONTWAIT)  # a stale report
    except BlockingIOError:
        pass  # an error, not a report
    sock.sendmsg([data], [(socket.SOL_SOCKET, SO_TIMESTAMPING, struct.pack("i", SOF_TIMESTAMPING_TX_SOFTWARE))],
                 0, peer)
    deadline = time.monotonic() + timeout
    while errors.poll(max(deadline - time.monotonic(), 0) * 1000):
        try:
            _, ancillary, _, _ = sock.recvmsg(0, 512, MSG_ERRQUEUE | socket.MSG_DONTWAIT)
        except BlockingIOError:
            time.sleep(0.001)  # an error, not a report
            continue
        left = _stamp(ancillary)
        if left is not None:
            return left
    raise AssertionError("the kernel reported no departure of a datagram to %s:%d" % peer)


def waiting(sock):
    """Whether a datagram waits on sock, unread."""
    return bool(select.select([sock], [], [], 0)[0])


def receive_stamped(sock, peer, timeout):
    """The next datagram from peer (others are dropped) on sock within
    timeout seconds, as (data, when it came as the kernel stamped it, None
    while the kernel does not stamp yet), or None."""
    deadline = time.monotonic() + max(timeout, 0)
    while True:
        left = deadline - time.monotonic()
        if select.select([sock], [], [], max(left, 0))[0]:
            try:
                data, ancillary, _, source = sock.recvmsg(8192, 512, socket.MSG_DONTWAIT)
            except BlockingIOError:
                data = source = None  # (the kernel's report of a departure)
            if data is not None and source == tuple(peer):
                return data, _stamp(ancillary)
        if left <= 0:
            return None


def _schedstat(path):
    """(nanoseconds on a core, nanoseconds waiting for one) of the thread of
    the schedstat file path, or None when the thread has ended."""
    try:
        with open(path) as f:
            fields = f.read().split()
        return int(fields[0]), int(fields[1])
    except (FileNotFoundError, ProcessLookupError, IndexError, ValueError):
        return None


class CoreWaits:
    """How long the loop of the server process pid (its main thread, whose
    id is pid) and the kernel's carriers of datagrams waited for a core."""

    def __init__(self, pid):
        self.pid = pid
        # the carriers of the cores the process and the test may run on
        cores = os.sched_getaffinity(pid) | os.sched_getaffinity(0)
        self.carriers = []
        for entry in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/comm" % entry) as f:
                    name = f.read().strip()
            except OSError:
                continue  # a process that ended meanwhile
            if name.startswith(CARRIER) and name[len(CARRIER):].isdigit() and int(name[len(CARRIER):]) in cores:
                self.carriers.append(int(entry))
        self.paths = [("/proc/%d/task/%d/schedstat" % (pid, pid), pid)]
        self.paths += [("/proc/%d/schedstat" % carrier, carrier) for carrier in self.carriers]

    def read(self):
        """{thread: (nanoseconds it ran, nanoseconds it waited for a core)
        so far}, of the loop's thread (pid) and the carriers."""
        times = {}
        for path, thread in self.paths:
            got = _schedstat(path)
            if got is not None:
                times[thread] = got
        return times

    @staticmethod
    def between(before, after):
        """The seconds the loop's thread and the carriers waited for a core
        from the reading before to the reading after, added up."""
        return sum(waited - before.get(thread, (0, 0))[1] for thread, (_, waited) in after.items()) / 1e9

    @staticmethod
    def excused(before, after, wall):
        """What comes off a wait of wall seconds (by the wall clock) that the
        readings before and after enclose: the seconds the loop's thread and
        the carriers waited for a core meanwhile (between), all of the wall
        clock's figure at most."""
        return min(CoreWaits.between(before, after), max(wall, 0.0))

    def queuing(self):
        """Whether the loop's thread or a carrier is runnable now (or
        running): a wait for a core that is going on is added to the
        kernel's figure only when it ends."""
        for path, _ in self.paths:
            try:
                with open(path.replace("schedstat", "stat")) as f:
                    if f.read().rsplit(")", 1)[1].split()[0] == "R":
                        return True
            except (FileNotFoundError, ProcessLookupError, IndexError):
                pass
        return False

    def ran(self, before, after):
        """The seconds the loop's thread ran on a core from the reading
        before to the reading after."""
        if self.pid not in after:
            return 0.0
        return (after[self.pid][0] - before.get(self.pid, (0, 0))[0]) / 1e9
