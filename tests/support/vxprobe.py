"""A probe of how long a server's loop stood still, on the server's own
account, for tests that bound it while a client of theirs plays on.

At every look the probe asks the server for an acknowledgement through a
client (a "ready to get objects", which changes nothing for a client that
said so before) and notes, for each question answered, its wait: from its
departure to the arrival of the datagram that acknowledged it, both as the
kernel stamped them at the loopback device (vxsched), so the test's own
turns (looking late, reading late, the other threads of the test) do not
count, less what the server's threads, and the kernel's threads that carry
loopback datagrams, waited for a core meanwhile, as the kernel's scheduler
counted it. What remains is the server's own time: its work (a frame's
milliseconds; a map's read, which is work on the loop) and its sleeps (a
loop that waits for a download waits in the kernel, which nothing takes
off). A machine that keeps the server from a core (a third of a second at
times on two cores shared by a dozen tests) adds to the wall clock's
figure and at least as much to what is taken off it, so a bound on the
server's own account holds there as on an idle machine. A stopped server
(SIGSTOP) is on no run queue: its stop counts as standing still.
What is taken off is every wait for a core of the server's threads over
the question's flight, needed or not: a wait the loop sits out by the wall
clock (a deadline), looking up now and then, comes out shorter by what its
looks waited for a core (up to 6 s of a 20 s deadline beside four busy
loops on two cores), never longer.

The questions overlap (one leaves at every look, answered or not): a loop
that stands still from some moment holds the question that left just
before, whose wait holds all of the stillness but the test's time between
two looks. Questions count from the first answer the kernel stamped on
(it turns stamping on for everyone shortly after a socket asks for it):
before, an arrival is known only as the test read it."""

import time

import vxclient
import vxobjects
import vxsched

# the longest the kernel may take to report a question's departure (over
# loopback it is reported before the send returns)
DEPARTURE_BOUND = 10.0


class Probe:
    """Probes the server's loop through client (a vxlogin.LoginClient that
    the test goes on pumping) for the server process pid: look() asks, the
    client's receipts are read with their stamps (its receive is taken
    over). longest: the longest wait on the server's own account, longest_wall
    the longest by the wall clock, each as (own, wall, queued), queued the
    seconds the threads waited for a core that own is wall less."""

    def __init__(self, client, pid):
        self.client = client
        self.waits = vxsched.CoreWaits(pid)
        vxsched.stamp_datagrams(client.sock)
        # the questions not answered yet: {id: (when it left, the threads'
        # waits then)}
        self.flying = {}
        self.stamped = False
        self.questions = 0
        self.longest = self.longest_wall = (0.0, 0.0, 0.0)

        def receive(timeout=2.0):
            got = vxsched.receive_stamped(client.sock, client.server, timeout)
            if got is None:
                return None
            data, came = got
            decoded = vxclient.decode_datagram(data)
            self._answers(decoded[0], came)
            return decoded
        client.receive = receive

    def look(self):
        """Asks the server for an acknowledgement; True (to stand in a
        predicate's chain)."""
        c = self.client
        question = c.message(vxobjects.READY_TO_GET_OBJECTS, [])
        before = self.waits.read()
        left = vxsched.send_stamped(c.sock, vxclient.encode_datagram([question], c.my_id), c.server,
                                    DEPARTURE_BOUND)
        self.flying[question.mid] = (left, before)
        return True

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
            wall = came - left
            queued = vxsched.CoreWaits.between(before, after)
            self.questions += 1
            self.longest = max(self.longest, (wall - queued, wall, queued))
            self.longest_wall = max(self.longest_wall, (wall, wall, queued), key=lambda w: w[1])

    @property
    def own(self):
        """The longest the loop stood still on its own account (seconds)."""
        return self.longest[0]

    def report(self):
        """Both figures, in words."""
        own, wall, queued = self.longest
        return ("the loop stood still %.3f s at most on its own account (%.3f s by the wall clock, less %.3f s "
                "that the server's threads waited for a core), %.3f s at most by the wall clock (less %.3f s), "
                "over %d questions" % (own, wall, queued, self.longest_wall[1], self.longest_wall[2],
                                       self.questions))

    def check(self, bound, describe=""):
        """Fails unless questions were answered and the loop stood still
        less than bound seconds on its own account; describe goes with a
        failure."""
        assert self.questions, "no question was answered with a stamp" + describe
        assert self.own < bound, "%s: not under %.2f s%s" % (self.report(), bound, describe)
