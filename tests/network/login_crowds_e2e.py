"""Logins at the server's full size, on the real server: 28 client machines
(127.0.0.2 ... 127.0.0.29), half of them every 2 s and half every 0.2 s,
keep asking logins of one kind: at an authority that takes the connection
and never answers, at one that answers a byte a second, or at names of
their own that never resolve. While they ask, two more machines log in at
healthy authorities, one named by address and one by a name that resolves:
each is asked within the 20 seconds the README allows a login to wait, and
within 2 s of what two logins took while the machines were connected and
did not ask; the logins complete, and the server's threads stay within the
README's bound.
Each kind is a test of its own, so that they run side by side.

The resolver is a stand-in preloaded into the server (VX_UNANSWERED_RESOLVER,
built with the tests): every name that ends in ".slow" never resolves, the
healthy authority's name finds 127.0.0.1."""

import re
import time
import unittest

import vxchat
import vxhttp
import vxlogin
import vxplayer
import vxserver
from login_shares_e2e import CYCLE, THREADS, Machine, Slow, name

ARGS = None
BOUND = 60.0

MACHINES = 28
# the README's longest wait of a login at a healthy authority
ASKED_WITHIN = 20.0
# What the machines' asking may add to the wait of a login the server keeps
# while they are connected and do not ask (the README: a login finds its
# thread at once).
BEYOND = 2.0
HEALTHY = "healthy.test"
METHODS = "/velmauth/0.1/?query=methods"


def numeric(port):
    # a capital X: the lower-case form would read as a colour code in chat
    return "0X7F.0.0.1:%d" % port


class Server(vxplayer.Watched, vxchat.ChatServer):
    pass


class Healthy:
    """A healthy authority that notes when its methods were asked since the
    last login began."""

    def __init__(self):
        self.expected = [""]
        self.came = None
        self.responder = vxhttp.password_authority(self.expected)
        honest = self.responder.handler

        def answer(path):
            if path == METHODS and self.came is None:
                self.came = time.monotonic()
            return honest(path)
        self.responder.handler = answer

    def __enter__(self):
        self.responder.__enter__()
        self.port = self.responder.port
        return self

    def __exit__(self, *exc):
        return self.responder.__exit__(*exc)


class Crowds(unittest.TestCase):
    def crowd(self, kind):
        with Healthy() as by_address, Healthy() as by_name, Slow(True) as mute, Slow(False) as trickle:
            def authorities(i):
                if kind == "mute":
                    return [numeric(mute.port)]
                if kind == "trickle":
                    return [numeric(trickle.port)]
                return ["m%sn%d.slow" % (name(i), k) for k in range(CYCLE)]
            kinds = [(authorities(i), (2.0, 0.2)[i % 2]) for i in range(MACHINES)]
            healthy = [(numeric(by_address.port), by_address), ("%s:%d" % (HEALTHY, by_name.port), by_name)]
            listed = sorted({a.lower() for written, _ in kinds for a in written} | {w.lower() for w, _ in healthy})
            settings = "GLOBAL_ID 1\nTRUST_LAN 1\nAUTHORITY_WHITELIST %s\n" % " ".join(listed)
            resolver = vxserver.stand_in_resolver(".slow", HEALTHY)
            with Server(ARGS.server, ARGS.data, settings, env=resolver) as s:
                most = [0]
                machines = []
                everyone = []

                def until(predicate, what, timeout=BOUND):
                    """Pumps every client until predicate() holds, the busy
                    machines asking in their time."""
                    def counted():
                        most[0] = max(most[0], vxserver.thread_count(s.srv.proc.pid))
                        for m in machines:
                            m.tick()
                        return predicate()
                    s.until_together(everyone, counted, what, timeout)

                def entered(host, player, **kw):
                    c = s.chat_client("127.0.0.%d" % host)
                    oid = c.create_player(player, **kw)
                    everyone.append(c)
                    until(lambda: "[L] PLAYER_ENTERED %s " % player in s.srv.stdout(), "%s's entering" % player)
                    return c, oid

                def logins(hosts, players, when):
                    """Two machines log in at once, one at each healthy
                    authority: the seconds until each was asked (None: never,
                    the login failed)."""
                    honest = [entered(host, player) for host, player in zip(hosts, players)]
                    start = len(s.srv.stdout())
                    for _, authority in healthy:
                        authority.came = None
                    asked = time.monotonic()
                    for (h, oid), (written, _) in zip(honest, healthy):
                        h.say(oid, "/login joe@" + written)

                    def requested(h):
                        return [m for m in h.received if m.desc == vxlogin.PASSWORD_REQUEST]

                    def failed(h, written):
                        """Whether the client was told its login failed."""
                        return h.has_chat(lambda l: 'authority "%s"' % written in l.plain, (vxchat.CONSOLE,))
                    pairs = [(h, w) for (h, _), (w, _) in zip(honest, healthy)]
                    until(lambda: all(requested(h) or failed(h, w) for h, w in pairs), "the password requests",
                          2 * BOUND)
                    waits = [a.came - asked if a.came is not None else None for _, a in healthy]
                    print("%s: the healthy authorities named by address and by name asked after %s"
                          % (when, ", ".join("never" if w is None else "%.2f s" % w for w in waits)))
                    for (h, _), (_, authority) in zip(honest, healthy):
                        if requested(h):
                            vxlogin.answer_remote_request(h, requested(h)[0], "secret", s.port, authority.expected)
                    until(lambda: s.srv.stdout().count("with access level Remote user.", start) == len(honest)
                          or any(failed(h, w) for h, w in pairs), "the logins", 2 * BOUND)
                    for (h, w), wait in zip(pairs, waits):
                        self.assertFalse(failed(h, w), s.srv.describe())
                        self.assertIsNotNone(wait, s.srv.describe())
                    # they leave: the accounts are free for the next logins
                    for h, _ in honest:
                        h.logout()
                        everyone.remove(h)
                    # (under the names their logins gave them)
                    until(lambda: all(re.search(r"\[L\] PLAYER_LEFT \S+ 127\.0\.0\.%d\n" % host, s.srv.stdout())
                                      for host in hosts), "the healthy machines' leaving")
                    return waits

                # the busy machines enter (spectators), not asking yet
                waiting = [entered(2 + i, name(i), flags=2) for i in range(MACHINES)]
                # what the server takes for the healthy logins while they do
                # not ask
                idle = logins((2 + MACHINES, 3 + MACHINES), ("ann", "bob"),
                              "%d machines of %s connected, none asking" % (MACHINES, kind))

                # they start asking
                machines.extend(Machine(c, oid, name(i), written, period)
                                for i, ((c, oid), (written, period)) in enumerate(zip(waiting, kinds)))
                until(lambda: all("asks to log in as %s with" % name(i) in s.srv.stdout() for i in range(MACHINES))
                      and (kind != "mute" or mute.taken >= 1) and (kind != "trickle" or trickle.taken >= 1),
                      "the busy machines' logins")
                busy = logins((4 + MACHINES, 5 + MACHINES), ("joe", "jim"),
                              "%d machines asking at %s" % (MACHINES, kind))
                asking = [m.asked for m in machines]
                until(lambda: all(m.asked > n for m, n in zip(machines, asking)), "the machines' asking on")

                print("%d threads at most; the silent and the trickling authority took %d and %d connections"
                      % (most[0], mute.taken, trickle.taken))
                for wait, wait_idle in zip(busy, idle):
                    self.assertLessEqual(wait, ASKED_WITHIN, s.srv.describe())
                    self.assertLessEqual(wait, wait_idle + BEYOND, s.srv.describe())
                self.assertLessEqual(most[0], THREADS, s.srv.describe())
                s.command("QUIT")
                self.assertEqual(s.srv.wait_exit(BOUND), 0, s.srv.describe())

    def test_authorities_that_never_answer(self):
        self.crowd("mute")

    def test_authorities_that_answer_a_byte_a_second(self):
        self.crowd("trickle")

    def test_names_that_never_resolve(self):
        self.crowd("unresolved")


if __name__ == "__main__":
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
