"""What the kernel records of a server's time, for tests that bound how long
a server kept a client waiting on a busy machine (Linux; Python 3 standard
library only).

The wall clock between a question and its answer holds three kinds of time:
the test's own turns (a thread that waits for a core or for Python's lock),
the server's work and its sleeps (what a test means to bound), and the
waits of the server's threads for a core. On two cores shared by a dozen
busy processes the last alone comes to a third of a second at times. So:

- send_stamped and receive_stamped return when a datagram left its socket
  and when one came in, as the kernel stamped them at the loopback device
  (SO_TIMESTAMPING), not when the test got round to looking;
- CoreWaits reads how long the threads of a process waited for a core
  (runnable, not running: the second figure of /proc/.../schedstat), and
  those of the kernel's threads that carry datagrams over loopback when
  the sender's own turn left them over (ksoftirqd): taken off the wall
  clock's figure, what remains is the time the server stood still on its
  own account. A server that sleeps (waits for a lookup, a file) is not
  waiting for a core: that time stays in the figure. One that waits for
  a lock whose holder waits for a core is excused by the holder's wait:
  the waits of all the threads are added up.

The waits are read just before a question leaves and just after its answer
came, so what is taken off may be more than what held the answer (a
thread's wait the loop did not need, the moments around the question):
that makes a test lenient by the machine's waits for a core, never by a
sleep of the server's."""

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


def _waited(path):
    """The nanoseconds the thread of the schedstat file path waited for a
    core, or None when the thread has ended."""
    try:
        with open(path) as f:
            return int(f.read().split()[1])
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return None


class CoreWaits:
    """How long the threads of the process pid, and the kernel's carriers
    of datagrams, waited for a core."""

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

    def read(self):
        """{thread: nanoseconds it waited for a core so far}."""
        paths = [("/proc/%d/schedstat" % pid, pid) for pid in self.carriers]
        paths += [("/proc/%d/task/%s/schedstat" % (self.pid, tid), int(tid))
                  for tid in os.listdir("/proc/%d/task" % self.pid)]
        waits = {}
        for path, thread in paths:
            waited = _waited(path)
            if waited is not None:
                waits[thread] = waited
        return waits

    @staticmethod
    def between(before, after):
        """The seconds the threads waited for a core from the reading before
        to the reading after, all added up (a thread started meanwhile
        counts whole; one that ended meanwhile does not count)."""
        return sum(waited - before.get(thread, 0) for thread, waited in after.items()) / 1e9
