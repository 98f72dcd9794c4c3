"""Logins whose check needs the server's own SERVER_DNS name never hold up
the server, on the real server: its name never resolves, and five clients,
each on a machine of its own, answer their password requests one after
another for an address only that name could tell (a local account, a wrong
password, unknown names). Meanwhile another player, playing, keeps asking
the server for an acknowledgement and is answered each time within a
fifth of a second of the server's own time; each login fails with the line
that says the server could not check the address, to its client and on
the console, none logs in, and QUIT ends the server with status 0.

The resolver is a stand-in preloaded into the server (VX_UNANSWERED_RESOLVER,
built with the tests) under which the lookup of the server's name never
ends. Every login waits the lookup's bound (10 seconds) on a login
thread.

What is measured, for each question: the time from its departure to the
arrival of its answer, both as the kernel stamped them at the loopback
device (so the test's own turns do not count), less what the server's
threads, and the kernel's threads that carry loopback datagrams, waited
for a core meanwhile, as the kernel's scheduler counted it (vxsched). What
remains is the server's own time: its work, a frame's milliseconds, and
its sleeps. That is why the bound holds on a busy machine: a machine that
keeps the server from a core adds to the wall clock's figure (a third of
a second at times on two cores shared by a dozen tests) and at least as
much to what is taken off it, whereas a loop that waits for a lookup
sleeps, which nothing takes off: it stands still for the lookup's bound,
fifty times the bound here. Both figures are printed. A question whose answer has not come
fails the test as soon as it waited past the bound on that account."""

import os
import select
import threading
import time
import unittest

import vxchat
import vxclient
import vxgame
import vxlogin
import vxobjects
import vxrounds
import vxsched
import vxserver

ARGS = None
BOUND = 60.0
SERVER_NAME = "a0.slow"
# the longest the playing client may wait for the server's answer on the
# server's own account: the loop waits for no login, and a frame's own work
# takes milliseconds
LONGEST_WAIT = 0.2
# (user, password) of the five logins; the server knows joe by "secret"
LOGINS = [("joe", "secret"), ("joe", "wrong"), ("eve", "secret"), ("joe", "secret"), ("ann", "wrong")]
TOLD = ("The server could not check the server address the client's password was made for, because its own "
        "name %s (SERVER_DNS) could not be looked up." % SERVER_NAME)
SPECTATING = 2  # a player's flag


def resolver_env():
    return {"LD_PRELOAD": os.environ["VX_UNANSWERED_RESOLVER"], "VX_UNANSWERED_HOST": SERVER_NAME,
            # (GCC's sanitizer runtime would rather be loaded first)
            "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "detect_leaks=1") + ":verify_asan_link_order=0"}


class Prober(threading.Thread):
    """Takes over a playing client: asks the server for an acknowledgement
    (a "ready to get objects", which changes nothing for a client that said
    so before) as soon as the last one came, and notes for each question
    its wait (from its departure to the arrival of its answer, as the
    kernel stamped them) by the wall clock and on the server's own account
    (less what the server's threads, and the kernel's carriers of
    datagrams, waited for a core meanwhile). Meanwhile it plays on as the
    client did: acknowledges, follows the rounds. Questions count once the
    kernel stamps the answers (stamped)."""

    def __init__(self, client, follower, server_pid):
        super().__init__(daemon=True)
        self.client = client
        self.follower = follower
        self.waits = vxsched.CoreWaits(server_pid)
        vxsched.stamp_datagrams(client.sock)
        self.questions = 0
        # the longest wait on the server's own account, and by the wall
        # clock: (own, wall, queued) each, queued the threads' waits for a
        # core that the first is the wall clock's figure less
        self.longest = self.longest_wall = (0.0, 0.0, 0.0)
        # the question in flight: (when it left, the threads' waits then)
        self.flight = None
        self.lock = threading.Lock()
        self.stamped = threading.Event()
        self.done = threading.Event()
        self.failure = None  # what ended the prober early

    def worst(self):
        """The longest wait on the server's own account so far, the one in
        flight counted while its answer has not come (own, wall, queued)."""
        with self.lock:
            if self.failure is not None:
                raise AssertionError("the prober failed: %r" % self.failure)
            if self.flight is None:
                return self.longest
            left, before = self.flight
            wall = time.time() - left
            queued = vxsched.CoreWaits.between(before, self.waits.read())
            # (the prober reads under the lock: an answer not waiting now had
            # not come when the clock was read)
            if vxsched.waiting(self.client.sock):
                return self.longest
            return max(self.longest, (wall - queued, wall, queued))

    def run(self):
        try:
            self.probe()
        except BaseException as e:
            self.failure = e
            raise

    def probe(self):
        c = self.client
        while not self.done.is_set():
            probe = c.message(vxobjects.READY_TO_GET_OBJECTS, [])
            before = self.waits.read()
            left = vxsched.send_stamped(c.sock, vxclient.encode_datagram([probe], c.my_id), c.server, BOUND)
            with self.lock:
                self.flight = (left, before)
            while not self.done.is_set():
                if not select.select([c.sock], [], [], 0.05)[0]:
                    continue
                with self.lock:
                    got = vxsched.receive_stamped(c.sock, c.server, 0)
                    if got is not None and self.answered(got, probe):
                        break
            time.sleep(0.01)

    def answered(self, got, probe):
        """Takes a datagram (under the lock); whether it answered probe."""
        data, came = got
        msgs, _ = vxclient.decode_datagram(data)
        ids = [m.mid for m in msgs if m.mid]
        if ids:
            self.client.send(vxclient.Message(vxclient.ACK, 0, ids))
        self.client.received.extend(msgs)
        self.follower.take(msgs)
        if not any(m.desc == vxclient.ACK and probe.mid in m.data for m in msgs):
            return False
        left, before = self.flight
        self.flight = None
        if came is None and not self.stamped.is_set():
            return True  # (the kernel stamps from a moment on)
        self.stamped.set()
        # (an answer the kernel left unstamped counts as come when read)
        wall = (time.time() if came is None else came) - left
        queued = vxsched.CoreWaits.between(before, self.waits.read())
        self.questions += 1
        self.longest = max(self.longest, (wall - queued, wall, queued))
        self.longest_wall = max(self.longest_wall, (wall, wall, queued), key=lambda w: w[1])
        return True


def stood_still(own, wall, queued):
    return ("the server stood still %.3f s on its own account (%.3f s by the wall clock, less %.3f s that its "
            "threads waited for a core)" % (own, wall, queued))


class ServerNameCheck(unittest.TestCase):
    def test_logins_that_look_up_a_silent_server_name_leave_the_loop_serving(self):
        settings = "LOCAL_USER joe secret\nSERVER_DNS %s\n" % SERVER_NAME
        with vxrounds.RoundServer(ARGS.server, ARGS.data, settings, env=resolver_env()) as s:
            a, _, follower = s.joined("127.0.0.20", "Alice")
            s.goal([a], follower, vxgame.PLAYING)

            # the logins' players watch
            clients = []
            for i, (user, _) in enumerate(LOGINS):
                c = s.chat_client("127.0.0.%d" % (2 + i))
                oid = c.create_player("p" + chr(ord("a") + i), flags=SPECTATING)
                clients.append(c)
                s.printed([a] + clients, "[L] PLAYER_ENTERED p%s " % chr(ord("a") + i))
                c.say(oid, "/login %s@" % user)

            def request_to(c):
                return next((m for m in c.received if m.desc == vxlogin.PASSWORD_REQUEST), None)
            s.until([a] + clients, lambda: all(request_to(c) for c in clients), "the password requests")
            requests = [vxlogin.PasswordRequest(request_to(c)) for c in clients]

            prober = Prober(a, follower, s.srv.proc.pid)
            prober.start()
            try:
                s.until(clients, prober.stamped.is_set, "the kernel's stamp on an answer")
                start = len(s.srv.stdout())
                # (a documentation address: neither the server's own nor a LAN one)
                address = "198.51.100.7:%d" % s.port
                for c, request, (user, password) in zip(clients, requests, LOGINS):
                    answer = vxlogin.password_answer(request, password, address)
                    c.send(c.message(vxlogin.PASSWORD_ANSWER, vxlogin.answer_data(answer, request.user, address)))

                def failed():
                    worst = prober.worst()
                    self.assertLess(worst[0], LONGEST_WAIT, stood_still(*worst) + s.srv.describe())
                    return s.srv.stdout().count(TOLD, start) == len(LOGINS)
                s.until(clients, failed, "every login's end")
                for c in clients:
                    s.until(clients, lambda: c.has_chat(lambda l: TOLD in l.plain, (vxchat.CONSOLE,)),
                            "%r to %s" % (TOLD, c.host))
                self.assertNotIn("logged in as", s.srv.stdout()[start:], s.srv.describe())
            finally:
                prober.done.set()
                prober.join()
            print("the playing client waited at most %.3f s on the server's own account and %.3f s by the wall "
                  "clock (when the server's threads waited %.3f s for a core), over %d questions, while %d "
                  "logins looked up its name" % (prober.longest[0], prober.longest_wall[1], prober.longest_wall[2],
                                                 prober.questions, len(LOGINS)))
            self.assertLess(prober.longest[0], LONGEST_WAIT, stood_still(*prober.longest) + s.srv.describe())
            s.command("QUIT")
            self.assertEqual(s.srv.wait_exit(BOUND), 0, s.srv.describe())


if __name__ == "__main__":
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
