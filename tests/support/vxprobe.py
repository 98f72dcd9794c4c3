"""A probe of how long a server's loop stood still, on the loop's own
account, for tests that bound it while a client of theirs plays on.

At every look the probe asks the server for an acknowledgement through a
client (a "ready to get objects", which changes nothing for a client that
said so before) and notes, for each question answered, its wait: from its
departure to the arrival of the datagram that acknowledged it, both as the
kernel stamped them at the loopback device (vxsched), so the test's own
turns (looking late, reading late, the other threads of the test) do not
count, less what the loop's thread (the server's main thread), and the
kernel's threads that carry loopback datagrams, waited for a core
meanwhile, as the kernel's scheduler counted it, never more than the wait
itself. What remains is the loop's own time: its work (a frame's
milliseconds; a map's read, which is work on the loop) and its sleeps (a
loop that waits for a download, a lookup or a lock waits in the kernel,
which nothing takes off). A machine that keeps the loop from a core (a
third of a second at times on two cores shared by a dozen tests) adds to
the wall clock's figure and as much to what is taken off it, so a bound
on the loop's own account holds there as on an idle machine. The server's
other threads' waits for a core are not the loop's and are not taken off:
a loop that sleeps beside a thread that waits for a core stands still for
its sleep. A stopped server (SIGSTOP) is on no run queue: its stop counts
as standing still.
What is taken off is every wait for a core of the loop's thread and the
carriers over the question's flight, needed or not: a wait the loop sits
out by the wall clock (a deadline), looking up now and then, comes out
shorter by what its looks waited for a core (1.3 to 2.7 s of a 20 s
deadline beside twelve busy loops on two cores), never longer.

A test that looks at every poll of its waits has questions overlap (one
leaves at every look, answered or not): a loop that stands
still from some moment holds the question that left just before, whose
wait holds all of the stillness but the test's time between two looks.
Questions count from the first answer the kernel stamped on (it turns
stamping on for everyone shortly after a socket asks for it): before, an
arrival is known only as the test read it.

A test may instead look from a thread of its own that pumps the client
and asks again once the answer came, while another thread asks for
worst(), which counts the questions in flight too: the probe's figures
are kept under a lock."""

import select
import threading
import time

import vxclient
import vxobjects
import vxsched

# the longest the kernel may take to report a question's departure (over
# loopback it is reported before the send returns)
DEPARTURE_BOUND = 10.0


def words(figures):
    """A question's figures (own, wall, queued, ran) in words."""
    own, wall, queued, ran = figures
    return ("%.3f s on its own account (%.3f s by the wall clock, less %.3f s that the loop's thread and the "
            "loopback carriers waited for a core; the loop ran %.3f s of it)" % (own, wall, queued, ran))


class Probe:
    """Probes the server's loop through client (a vxlogin.LoginClient that
    the test goes on pumping) for the server process pid: look() asks, the
    client's receipts are read with their stamps (its receive is taken
    over). longest: the figures of the longest wait on the loop's own
    account, longest_wall those of the longest by the wall clock, each as
    (own, wall, queued, ran): queued the seconds the loop's thread and the
    carriers waited for a core that own is wall less (wall at most), ran
    the seconds the loop's thread ran on a core meanwhile."""

    def __init__(self, client, pid):
        self.client = client
        self.waits = vxsched.CoreWaits(pid)
        vxsched.stamp_datagrams(client.sock)
        # the questions not answered yet: {id: (when it left, the waits
        # then)}
        self.flying = {}
        self.stamped = False
        self.questions = 0
        self.longest = self.longest_wall = (0.0, 0.0, 0.0, 0.0)
        self.lock = threading.Lock()

        def receive(timeout=2.0):
            deadline = time.monotonic() + max(timeout, 0)
            while True:
                left = deadline - time.monotonic()
                if not select.select([client.sock], [], [], max(left, 0))[0]:
                    return None
                # (read under the lock: worst() sees an answer either
                # waiting or noted)
                with self.lock:
                    got = vxsched.receive_stamped(client.sock, client.server, 0)
                    if got is not None:
                        data, came = got
                        decoded = vxclient.decode_datagram(data)
                        self._answers(decoded[0], came)
                        return decoded
                if left <= 0:
                    return None
        client.receive = receive

    def look(self):
        """Asks the server for an acknowledgement; True (to stand in a
        predicate's chain)."""
        c = self.client
        question = c.message(vxobjects.READY_TO_GET_OBJECTS, [])
        before = self.waits.read()
        left = vxsched.send_stamped(c.sock, vxclient.encode_datagram([question], c.my_id), c.server,
                                    DEPARTURE_BOUND)
        with self.lock:
            self.flying[question.mid] = (left, before)
        return True

    def _figures(self, left, before, came, after):
        wall = came - left
        queued = vxsched.CoreWaits.excused(before, after, wall)
        return wall - queued, wall, queued, self.waits.ran(before, after)

    def _answers(self, msgs, came):
        """Notes the waits of the questions msgs acknowledge, come at came
        (the kernel's stamp, or None)."""
        answered = [self.flying.pop(mid) for m in msgs if m.desc == vxclient.ACK
                    for mid in m.data if mid in self.flying]
        if not answered or (came is None and not self.stamped):
            return
        after = self.waits.read()
        self.stamped = True
        # (an answer the kernel left unstamped counts as come when read)
        came = time.time() if came is None else came
        for left, before in answered:
            figures = self._figures(left, before, came, after)
            self.questions += 1
            self.longest = max(self.longest, figures)
            self.longest_wall = max(self.longest_wall, figures, key=lambda f: f[1])

    def worst(self):
        """The figures of the longest wait on the loop's own account so far,
        the questions in flight counted as answered now while no datagram
        waits unread (one that waits may be their answer) and neither the
        loop's thread nor a carrier is runnable (one that waits for a core
        now has that wait counted only once it ends; the answer counts it)."""
        with self.lock:
            if not self.flying:
                return self.longest
            now = time.time()
            # (a wait that ended since now is read with the rest)
            if self.waits.queuing():
                return self.longest
            after = self.waits.read()
            if vxsched.waiting(self.client.sock):
                return self.longest
            return max([self.longest] + [self._figures(left, before, now, after)
                                         for left, before in self.flying.values()])

    @property
    def own(self):
        """The longest the loop stood still on its own account (seconds)."""
        return self.longest[0]

    def report(self):
        """The figures of the longest waits, in words."""
        return ("the loop stood still at most %s; at most %.3f s by the wall clock (less %.3f s), over %d "
                "questions" % (words(self.longest), self.longest_wall[1], self.longest_wall[2], self.questions))

    def check(self, bound, describe=""):
        """Fails unless questions were answered and the loop stood still
        less than bound seconds on its own account; describe goes with a
        failure."""
        assert self.questions, "no question was answered with a stamp" + describe
        assert self.own < bound, "%s: not under %.2f s%s" % (self.report(), bound, describe)
