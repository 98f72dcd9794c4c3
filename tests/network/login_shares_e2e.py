"""What client machines ask for waits in their own share, on the real
server: eleven machines (127.0.0.2 ... 127.0.0.12) keep asking logins, every
2 s or every 0.2 s, at authorities whose names never resolve, at one such
name at many ports and in mixed case, at an authority that takes the
connection and never answers and at one that answers a byte a second. While
they still ask, another machine's login at a healthy authority named by
host reaches it, and the operator's map (a download from a repository named
by host) plays, within 2 s of what the same server took for a login and a
map with the same machines connected and none asking (once they stopped);
the login completes, and the server's threads stay within the bound the
README states.

The resolver is a stand-in preloaded into the server (VX_UNANSWERED_RESOLVER,
built with the tests): every name that ends in ".slow" never resolves, the
names of the repository and of the healthy authority find 127.0.0.1."""

import os
import re
import select
import socket
import threading
import time
import unittest

import vxchat
import vxclient
import vxgame
import vxhttp
import vxlogin
import vxrounds
import vxserver

ARGS = None
BOUND = 60.0
# What the machines' asking may add to a span the server keeps while they
# are connected and do not ask.
BEYOND = 2.0

REPOSITORY = "repository.test"
HEALTHY = "healthy.test"
# an authority no machine may name
UNLISTED = "unlisted.test"
# the server's threads: its loop, 32 login workers (and the thread that
# starts them, until they run), 4 download workers and 36 lookups (README);
# ThreadSanitizer (scripts/tsan) starts one of its own
THREADS = 1 + 32 + 1 + 4 + 36 + (1 if "TSAN_OPTIONS" in os.environ else 0)
# the map played while the machines ask, and the one played after
MAP = "T/c/shares-1.vxmap.xml"
IDLE_MAP = "T/c/idle-1.vxmap.xml"
FIELD = ('<Wall><Point x="0" y="0"/><Point x="0" y="400"/><Point x="400" y="400"/>'
         '<Point x="400" y="0"/><Point x="0" y="0"/></Wall><Spawn x="200" y="20" xdir="0" ydir="1"/>')
AUTH_WANTED = 204
# the authorities a machine cycles through (each listed in the whitelist)
CYCLE = 4


def name(i):
    """A player name of letters only (the name filter changes digits), one
    for each of the first 52 machines."""
    return "pq"[i // 26] + chr(ord("a") + i % 26)


class Slow:
    """An authority that takes every connection and answers a byte a second
    of a header that never ends, or (mute) never a word."""

    def __init__(self, mute):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        self.mute = mute
        self.taken = 0
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.serve, daemon=True)

    def serve(self):
        header = b"HTTP/1.0 200 OK\r\nX-Slow: "
        connections = []
        tick = time.monotonic()
        while not self.stopped.is_set():
            # (a mute one has no byte due: it only takes connections)
            due = 0.1 if self.mute else min(0.1, max(0.0, tick - time.monotonic()))
            ready, _, _ = select.select([self.listener], [], [], due)
            if ready:
                c, _ = self.listener.accept()
                connections.append([c, 0])
                self.taken += 1
            if self.mute or time.monotonic() < tick:
                continue
            tick += 1.0
            for entry in list(connections):
                c, sent = entry
                try:
                    c.send(header[sent:sent + 1] if sent < len(header) else b"x")
                    entry[1] += 1
                except OSError:
                    c.close()
                    connections.remove(entry)
        for c, _ in connections:
            c.close()

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stopped.set()
        self.thread.join()
        self.listener.close()
        return False


class Machine:
    """A client machine that asks a login every period seconds, at the next
    authority of its cycle (asked while its last login runs, it is told so)."""

    def __init__(self, client, oid, player, authorities, period):
        self.client, self.oid, self.player = client, oid, player
        self.authorities, self.period = authorities, period
        self.asked = 0
        self.next = time.monotonic()

    def tick(self):
        now = time.monotonic()
        if now < self.next:
            return
        self.next = now + self.period
        login = "%s@%s" % (self.player, self.authorities[self.asked % len(self.authorities)])
        self.asked += 1
        # the client's wish, not the chat (whose spam protection a machine
        # asking again and again would trip)
        self.client.send(self.client.message(AUTH_WANTED, [self.oid, 1] + vxclient.enc_string(login)))


class Shares(unittest.TestCase):
    def test_a_healthy_login_and_the_operators_map_pass_eleven_busy_machines(self):
        expected = [""]
        maps = {"/resource/" + MAP: vxrounds.field_map("shares", FIELD),
                "/resource/" + IDLE_MAP: vxrounds.field_map("idle", FIELD)}
        repository = vxhttp.Responder(lambda path: (200, maps[path]) if path in maps else (404, "unknown"))
        # the healthy authority notes when each query first came since the
        # login asked
        came = {}
        authority = vxhttp.password_authority(expected)
        honest = authority.handler

        def answer(path):
            came.setdefault(path.split("&")[0], time.monotonic())
            return honest(path)
        authority.handler = answer
        with repository, authority, Slow(True) as mute, Slow(False) as trickle:
            healthy = "%s:%d" % (HEALTHY, authority.port)
            # a capital X: the lower-case form would read as a colour code
            mutes = ["0X7F.0.0.1:%d" % mute.port]
            trickles = ["0X7F.0.0.1:%d" % trickle.port]

            def names(i):
                return ["m%sn%d.slow" % (name(i), k) for k in range(CYCLE)]
            ports = ["%s:%d" % ("One.SLOW" if k % 2 else "oNE.slow", 1000 + k) for k in range(CYCLE)]
            # what each machine asks for, and how often; the first lookup of
            # each holds the machine's lookup place for good (the fifth's
            # that of the name at many ports, which the sixth joins after a
            # name of its own): the eleven machines hold eleven of the places
            kinds = [(names(0), 2.0), (names(1), 0.2), (names(2), 2.0), (names(3), 0.2), (ports, 0.2),
                     (names(5)[:1] + ports, 2.0), (names(6)[:1] + mutes, 0.2), (names(7)[:1] + mutes, 2.0),
                     (names(8)[:1] + trickles, 0.2), (names(9)[:1] + trickles, 2.0), (names(10), 0.2)]
            listed = {a.lower() for authorities, _ in kinds for a in authorities}
            where = "http://%s:%d/resource/" % (REPOSITORY, repository.port)
            # (eleven test clients on a busy machine may lag in taking a
            # round's objects, which the round start waits for, up to a share
            # of GAME_TIMEOUT: no doing of the download's, so the wait is
            # short)
            whitelist = " ".join(sorted(listed) + [healthy])
            settings = ("GLOBAL_ID 1\nTRUST_LAN 1\nRESOURCE_REPOSITORY_SERVER %s\nRESOURCE_REPOSITORY_CLIENT %s\n"
                        "AUTHORITY_WHITELIST %s\nGAME_TIMEOUT 4\n" % (where, where, whitelist))
            resolver = vxserver.stand_in_resolver(".slow", "%s %s" % (REPOSITORY, HEALTHY))
            with vxrounds.RoundServer(ARGS.server, ARGS.data, settings, env=resolver) as s:
                most = [0]
                machines = []

                class Ticking:
                    """A client pumped for a moment, the busy machines asking
                    between the pumps, each in its time."""

                    def __init__(self, client):
                        self.client = client

                    def pump(self, _):
                        for m in machines:
                            m.tick()
                        self.client.pump(0.02)

                def until(clients, predicate, what, timeout=BOUND):
                    def counted():
                        most[0] = max(most[0], vxserver.thread_count(s.srv.proc.pid))
                        return predicate()
                    s.until([Ticking(c) for c in clients], counted, what, timeout)

                # a player plays rounds on the default map
                a, _, follower = s.joined("127.0.0.20", "Alice")
                s.goal([a], follower, vxgame.PLAYING)
                s.end_rounds("Alice")

                # the busy machines enter and start asking
                everyone = [a]
                for i, (authorities, period) in enumerate(kinds):
                    c = s.chat_client("127.0.0.%d" % (2 + i))
                    # a spectator: the rounds wait for no busy machine
                    oid = c.create_player(name(i), flags=2)
                    everyone.append(c)
                    until(everyone, lambda: "[L] PLAYER_ENTERED %s " % name(i) in s.srv.stdout(),
                          "%s's entering" % name(i))
                    machines.append(Machine(c, oid, name(i), authorities, period))

                def honest_login(host, player):
                    """A login at the healthy authority from a machine of its
                    own, which then leaves: the seconds until the authority
                    was asked, and until it was asked for the check after the
                    client's answer."""
                    start = len(s.srv.stdout())
                    h = s.chat_client(host)
                    oid = h.create_player(player)
                    everyone.append(h)
                    until(everyone, lambda: "[L] PLAYER_ENTERED %s " % player in s.srv.stdout(),
                          "%s's entering" % player)
                    came.clear()
                    asked = time.monotonic()
                    h.say(oid, "/login joe@" + healthy)
                    requests = lambda: [m for m in h.received if m.desc == vxlogin.PASSWORD_REQUEST]
                    until(everyone, requests, "the password request")
                    reached = came["/velmauth/0.1/?query=methods"] - asked
                    answered = time.monotonic()
                    vxlogin.answer_remote_request(h, requests()[0], "secret", s.port, expected)
                    until(everyone, lambda: "with access level Remote user." in s.srv.stdout()[start:], "the login")
                    # it leaves: the account is free for the next login
                    h.logout()
                    everyone.remove(h)
                    # (under the name the login gave it)
                    until(everyone, lambda: re.search(r"\[L\] PLAYER_LEFT \S+ %s\n" % re.escape(host),
                                                      s.srv.stdout()), "%s's leaving" % player)
                    return reached, came["/velmauth/0.1/?query=check"] - answered

                # each machine's login under way, the slow authorities asked
                until(everyone, lambda: all("asks to log in as %s with" % name(i) in s.srv.stdout()
                                            for i in range(len(kinds))) and mute.taken >= 1 and trickle.taken >= 1,
                      "the busy machines' logins")
                # and asking on: the first of their logins have failed
                first = '"%s"' % names(0)[0]
                until(everyone, lambda: machines[0].client.has_chat(lambda l: first in l.plain, (vxchat.CONSOLE,)),
                      "the first login's end")

                # the operator's repository: its map plays as soon as it came
                arrived, played = s.play_fetched_map(until, everyone, where, MAP)

                # another machine's login at the healthy authority
                reached, checked = honest_login("127.0.0.21", "joe")
                asking = [m.asked for m in machines]
                until(everyone, lambda: all(m.asked > n for m, n in zip(machines, asking)), "the machines' asking on")

                # the machines stop: each asks at an authority the server does
                # not accept until it is told so, and then no more (its last
                # login has ended, its steps with it). A machine whose login
                # became a local account's (the server asked for its password)
                # waits for an answer this client never gives, until the
                # login's time-out: it runs no step meanwhile, which is as
                # good as ended
                for m in machines:
                    m.authorities = [UNLISTED]
                    m.period = 0.2
                refused = 'The authority "%s" is not on' % UNLISTED

                def stopped(m):
                    return m.client.has_chat(lambda l: refused in l.plain, (vxchat.CONSOLE,)) or re.search(
                        r"is asked for the password of %s \([^)]*\): Log in with a local account" % m.player,
                        s.srv.stdout())
                until(everyone, lambda: all(stopped(m) for m in machines), "the machines' last logins")
                del machines[:]

                # what the same server takes with the machines connected and
                # none asking: the operator's map, and a login
                _, played_idle = s.play_fetched_map(until, everyone, where, IDLE_MAP)
                reached_idle, checked_idle = honest_login("127.0.0.22", "ann")

                print("with %d busy machines: the operator's map came after %.2f s and played after %.2f s "
                      "(%.2f s with none asking); the healthy authority was asked after %.2f s (%.2f s), and for "
                      "the check %.2f s (%.2f s) after the answer; %d threads at most; the silent and the "
                      "trickling authority took %d and %d connections"
                      % (len(kinds), arrived, played, played_idle, reached, reached_idle, checked, checked_idle,
                         most[0], mute.taken, trickle.taken))
                self.assertLessEqual(reached, reached_idle + BEYOND, s.srv.describe())
                self.assertLessEqual(checked, checked_idle + BEYOND, s.srv.describe())
                self.assertLessEqual(played, played_idle + BEYOND, s.srv.describe())
                self.assertLessEqual(most[0], THREADS, s.srv.describe())
                s.command("QUIT")
                self.assertEqual(s.srv.wait_exit(BOUND), 0, s.srv.describe())


if __name__ == "__main__":
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
