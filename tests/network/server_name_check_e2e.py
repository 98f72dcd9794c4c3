"""Logins whose check needs the server's own SERVER_DNS name never hold up
the server, on the real server: its name never resolves, and five clients,
each on a machine of its own, answer their password requests one after
another for an address only that name could tell (a local account, a wrong
password, unknown names). Meanwhile another player, playing, keeps asking
the server for an acknowledgement and is answered each time within a
fifth of a second; each login fails with the line that says the server
could not check the address, to its client and on the console.

The resolver is a stand-in preloaded into the server (VX_UNANSWERED_RESOLVER,
built with the tests) under which the lookup of the server's name never
ends. Every login waits the lookup's bound (10 seconds) on a login
thread."""

import fcntl
import os
import struct
import threading
import time
import unittest

import vxchat
import vxclient
import vxgame
import vxlogin
import vxobjects
import vxrounds
import vxserver

ARGS = None
BOUND = 60.0
SERVER_NAME = "a0.slow"
# the longest the playing client may wait for the server's answer: the
# loop waits for no login, and a frame's own work takes milliseconds
LONGEST_WAIT = 0.2
# (user, password) of the five logins; the server knows joe by "secret"
LOGINS = [("joe", "secret"), ("joe", "wrong"), ("eve", "secret"), ("joe", "secret"), ("ann", "wrong")]
TOLD = ("The server could not check the server address the client's password was made for, because its own "
        "name %s (SERVER_DNS) could not be looked up." % SERVER_NAME)
SPECTATING = 2  # a player's flag
# when a datagram came in, as the kernel noted it (Linux)
SIOCGSTAMP = 0x8906


def resolver_env():
    return {"LD_PRELOAD": os.environ["VX_UNANSWERED_RESOLVER"], "VX_UNANSWERED_HOST": SERVER_NAME,
            # (GCC's sanitizer runtime would rather be loaded first)
            "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "detect_leaks=1") + ":verify_asan_link_order=0"}


class Prober(threading.Thread):
    """Takes over a playing client: asks the server for an acknowledgement
    (a "ready to get objects", which changes nothing for a client that said
    so before) as soon as the last one came, and notes the longest time
    from a question to the arrival of its answer, as the kernel stamped it
    (so that the test's own turns do not count). Meanwhile it plays on as
    the client did: acknowledges, follows the rounds."""

    def __init__(self, client, follower):
        super().__init__(daemon=True)
        self.client = client
        self.follower = follower
        self.longest = 0.0
        self.asked = None  # when the question in flight was sent
        self.lock = threading.Lock()
        self.done = threading.Event()

    def worst(self):
        """The longest wait so far, the one in flight counted."""
        with self.lock:
            waiting = time.time() - self.asked if self.asked is not None else 0.0
            return max(self.longest, waiting)

    def run(self):
        c = self.client
        while not self.done.is_set():
            probe = c.message(vxobjects.READY_TO_GET_OBJECTS, [])
            with self.lock:
                self.asked = time.time()
            c.send(probe)
            while not self.done.is_set():
                data = vxclient.receive_from(c.sock, c.server, 0.05)
                if data is None:
                    continue
                stamp = struct.unpack("ll", fcntl.ioctl(c.sock, SIOCGSTAMP, struct.pack("ll", 0, 0)))
                came = stamp[0] + stamp[1] / 1e6
                msgs, _ = vxclient.decode_datagram(data)
                ids = [m.mid for m in msgs if m.mid]
                if ids:
                    c.send(vxclient.Message(vxclient.ACK, 0, ids))
                c.received.extend(msgs)
                self.follower.take(msgs)
                if any(m.desc == vxclient.ACK and probe.mid in m.data for m in msgs):
                    with self.lock:
                        self.longest = max(self.longest, came - self.asked)
                        self.asked = None
                    break
            time.sleep(0.01)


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

            prober = Prober(a, follower)
            prober.start()
            try:
                start = len(s.srv.stdout())
                # (a documentation address: neither the server's own nor a LAN one)
                address = "198.51.100.7:%d" % s.port
                for c, request, (user, password) in zip(clients, requests, LOGINS):
                    answer = vxlogin.password_answer(request, password, address)
                    c.send(c.message(vxlogin.PASSWORD_ANSWER, vxlogin.answer_data(answer, request.user, address)))

                def failed():
                    self.assertLess(prober.worst(), LONGEST_WAIT, "the server stood still" + s.srv.describe())
                    return s.srv.stdout().count(TOLD, start) == len(LOGINS)
                s.until(clients, failed, "every login's end")
                for c in clients:
                    s.until(clients, lambda: c.has_chat(lambda l: TOLD in l.plain, (vxchat.CONSOLE,)),
                            "%r to %s" % (TOLD, c.host))
                self.assertNotIn("logged in as", s.srv.stdout()[start:], s.srv.describe())
            finally:
                prober.done.set()
                prober.join()
            print("the playing client waited %.3f s at most for the server while %d logins looked up "
                  "its name" % (prober.longest, len(LOGINS)))
            self.assertLess(prober.longest, LONGEST_WAIT, s.srv.describe())
            s.command("QUIT")
            self.assertEqual(s.srv.wait_exit(BOUND), 0, s.srv.describe())


if __name__ == "__main__":
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
