"""Logins whose check needs the server's own SERVER_DNS name never hold up
the server, on the real server: its name never resolves, and five clients,
each on a machine of its own, answer their password requests one after
another for an address only that name could tell (a local account, a wrong
password, unknown names). Meanwhile another player, playing, keeps asking
the server for an acknowledgement and is answered each time within a
fifth of a second of its loop's own time; each login fails with the line
that says the server could not check the address, to its client and on
the console, none logs in, and QUIT ends the server with status 0.

The resolver is a stand-in preloaded into the server (VX_UNANSWERED_RESOLVER,
built with the tests) under which the lookup of the server's name never
ends. Every login waits the lookup's bound (10 seconds) on a login
thread.

What is measured, for each question, is vxprobe's measure: the time from
its departure to the arrival of its answer, both as the kernel stamped
them at the loopback device (so the test's own turns do not count), less
what the loop's thread (the server's main thread), and the kernel's
threads that carry loopback datagrams, waited for a core meanwhile, as
the kernel's scheduler counted it (vxsched), never more than the wait.
What remains is the loop's own time: its work, a frame's milliseconds,
and its sleeps. That is why the bound holds on a busy machine: a machine
that keeps the loop from a core adds to the wall clock's figure (a third
of a second at times on two cores shared by a dozen tests) and as much to
what is taken off it, whereas a loop that waits for a lookup sleeps,
which nothing takes off: it stands still for the lookup's bound, fifty
times the bound here. The login threads' waits for a core are theirs, not
the loop's, and are not taken off. Both figures are printed. A question
whose answer has not come fails the test as soon as it waited past the
bound on that account."""

import os
import threading
import time
import unittest

import vxchat
import vxgame
import vxlogin
import vxprobe
import vxrounds
import vxserver

ARGS = None
BOUND = 60.0
SERVER_NAME = "a0.slow"
# the longest the playing client may wait for the server's answer on the
# loop's own account (vxprobe): the loop waits for no login, and a frame's
# own work takes milliseconds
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
    """Takes over a playing client whose receipts feed its round follower
    (vxgame.follow): asks the server for an acknowledgement through a
    vxprobe.Probe as soon as the last one came, and meanwhile plays on as
    the client did: acknowledges, follows the rounds. Questions count once
    the kernel stamps the answers (the probe's stamped)."""

    def __init__(self, client, server_pid):
        super().__init__(daemon=True)
        self.client = client
        self.probe = vxprobe.Probe(client, server_pid)
        self.done = threading.Event()
        self.failure = None  # what ended the prober early

    def worst(self):
        """The figures of the longest wait on the loop's own account so far,
        the one in flight counted while its answer has not come (vxprobe)."""
        if self.failure is not None:
            raise AssertionError("the prober failed: %r" % self.failure)
        return self.probe.worst()

    def run(self):
        try:
            while not self.done.is_set():
                self.probe.look()
                while not self.done.is_set() and self.probe.flying:
                    # (the client's pump acknowledges and feeds the follower)
                    self.client.pump(0.05, until=lambda m: not self.probe.flying)
                time.sleep(0.01)
        except BaseException as e:
            self.failure = e
            raise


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

            prober = Prober(a, s.srv.proc.pid)
            probe = prober.probe
            prober.start()
            try:
                s.until(clients, lambda: prober.worst() and probe.stamped, "the kernel's stamp on an answer")
                start = len(s.srv.stdout())
                # (a documentation address: neither the server's own nor a LAN one)
                address = "198.51.100.7:%d" % s.port
                for c, request, (user, password) in zip(clients, requests, LOGINS):
                    answer = vxlogin.password_answer(request, password, address)
                    c.send(c.message(vxlogin.PASSWORD_ANSWER, vxlogin.answer_data(answer, request.user, address)))

                def failed():
                    worst = prober.worst()
                    self.assertLess(worst[0], LONGEST_WAIT, "the loop stood still " + vxprobe.words(worst)
                                    + s.srv.describe())
                    return s.srv.stdout().count(TOLD, start) == len(LOGINS)
                s.until(clients, failed, "every login's end")
                for c in clients:
                    s.until(clients, lambda: c.has_chat(lambda l: TOLD in l.plain, (vxchat.CONSOLE,)),
                            "%r to %s" % (TOLD, c.host))
                self.assertNotIn("logged in as", s.srv.stdout()[start:], s.srv.describe())
            finally:
                prober.done.set()
                prober.join()
            print("%s, while %d logins looked up its name" % (probe.report(), len(LOGINS)))
            self.assertIsNone(prober.failure)
            probe.check(LONGEST_WAIT, s.srv.describe())
            s.command("QUIT")
            self.assertEqual(s.srv.wait_exit(BOUND), 0, s.srv.describe())


if __name__ == "__main__":
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
