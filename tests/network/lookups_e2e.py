"""Host-name lookups that clients ask for never hold up the server's own, on
the real server: eight client machines log in at authorities whose names
never resolve (GLOBAL_ID 1, no whitelist), and each lookup, given up on by
its login, holds its place for good. The operator's repository, named by
host, then has its map played within its own time and a little more, and
another player's login at an authority named by a healthy host is answered
at once; the server's threads stay within the bound the README states. A
repository whose name has no address is told as such.

The resolver is a stand-in preloaded into the server (VX_UNANSWERED_RESOLVER,
built with the tests): every name that ends in ".slow" never resolves, the
names of the repository and of the healthy authority find 127.0.0.1, and
the name of MISSING none."""

import os
import time
import unittest

import vxchat
import vxgame
import vxhttp
import vxlogin
import vxrounds
import vxserver

ARGS = None
BOUND = 60.0
# What a busy machine may add to a span the server keeps on an idle one.
# The faults this test catches cost ten seconds and more.
SLACK = 4.0

REPOSITORY = "repository.test"
HEALTHY = "healthy.test"
MISSING = "nowhere.test"
MACHINES = 8
# the server's threads: its loop, 32 login workers (and the thread that
# starts them, until they run), 4 download workers and 36 lookups (README);
# ThreadSanitizer (scripts/tsan) starts one of its own
THREADS = 1 + 32 + 1 + 4 + 36 + (1 if "TSAN_OPTIONS" in os.environ else 0)
MAP = "T/c/healthy-1.vxmap.xml"
FIELD = ('<Wall><Point x="0" y="0"/><Point x="0" y="400"/><Point x="400" y="400"/>'
         '<Point x="400" y="0"/><Point x="0" y="0"/></Wall><Spawn x="200" y="20" xdir="0" ydir="1"/>')


def name(i):
    """A player name of letters only (the name filter changes digits)."""
    return "p" + chr(ord("a") + i)


class Lookups(unittest.TestCase):
    def test_clients_lookups_that_never_end_leave_the_operators_and_other_players_theirs(self):
        expected = [""]
        repository = vxrounds.map_repository(MAP, "healthy", FIELD)
        with repository, vxhttp.password_authority(expected) as authority:
            where = "http://%s:%d/resource/" % (REPOSITORY, repository.port)
            settings = ("GLOBAL_ID 1\nTRUST_LAN 1\nRESOURCE_REPOSITORY_SERVER %s\nRESOURCE_REPOSITORY_CLIENT %s\n"
                        % (where, where))
            resolver = vxserver.stand_in_resolver(".slow", "%s %s" % (REPOSITORY, HEALTHY), MISSING)
            with vxrounds.RoundServer(ARGS.server, ARGS.data, settings, env=resolver) as s:
                most = [0]

                def until(clients, predicate, what, timeout=BOUND):
                    def counted():
                        most[0] = max(most[0], vxserver.thread_count(s.srv.proc.pid))
                        return predicate()
                    s.until(clients, counted, what, timeout)

                # a player plays rounds on the default map
                a, _, follower = s.joined("127.0.0.20", "Alice")
                s.goal([a], follower, vxgame.PLAYING)
                s.end_rounds("Alice")

                # eight machines log in at names that never resolve
                clients = []
                for i in range(MACHINES):
                    c = s.chat_client("127.0.0.%d" % (2 + i))
                    oid = c.create_player(name(i))
                    s.printed([a] + clients + [c], "[L] PLAYER_ENTERED %s " % name(i))
                    clients.append(c)
                    c.say(oid, "/login %s@%s.slow" % (name(i), name(i)))
                everyone = [a] + clients
                for i, c in enumerate(clients):
                    told = ('The host name of the authority "%s.slow" was not found in time: the name service did '
                            'not answer.' % name(i))
                    until(everyone, lambda: c.has_chat(lambda l: told in l.plain, (vxchat.CONSOLE,)),
                          "%r to %s" % (told, c.host))
                stuck = vxserver.thread_count(s.srv.proc.pid)
                # and leave (their lookups hold their places all the same): the
                # rounds wait for no client that is not playing
                for c in clients:
                    c.logout()
                until([a], lambda: all("[L] PLAYER_LEFT %s 127." % name(i) in s.srv.stdout() for i in range(MACHINES)),
                      "the machines' leaving")
                everyone = [a]

                # the operator's repository: its map plays as soon as it came
                start = len(s.srv.stdout())
                came, played = s.play_fetched_map(until, everyone, where, MAP)

                # another player's login at a healthy authority is answered
                # at once (whitelisted now, as it lies on a loopback address)
                written = "%s:%d" % (HEALTHY, authority.port)
                s.command("AUTHORITY_WHITELIST " + written)
                until(everyone, lambda: s.srv.stdout().find("AUTHORITY_WHITELIST changed", start) >= 0,
                      "the whitelist")
                h = s.chat_client("127.0.0.21")
                joe = h.create_player("joe")
                everyone.append(h)
                s.printed(everyone, "[L] PLAYER_ENTERED joe ")
                h.say(joe, "/login joe@" + written)
                asked = time.monotonic()
                requests = lambda: [m for m in h.received if m.desc == vxlogin.PASSWORD_REQUEST]
                until(everyone, requests, "the password request")
                answered = time.monotonic() - asked
                vxlogin.answer_remote_request(h, requests()[0], "secret", s.port, expected)
                until(everyone, lambda: "with access level Remote user." in s.srv.stdout()[start:], "the login")

                print("with %d lookups that never end held by clients (%d threads): the operator's map came "
                      "after %.2f s and played after %.2f s, a healthy authority asked for the password after "
                      "%.2f s; %d threads at most" % (MACHINES, stuck, came, played, answered, most[0]))
                self.assertLessEqual(played, 2 + SLACK, s.srv.describe())
                self.assertLessEqual(answered, 2 + SLACK, s.srv.describe())
                self.assertLessEqual(most[0], THREADS, s.srv.describe())

                # a repository whose name has no address: told as such
                start = len(s.srv.stdout())
                nowhere = "http://%s/resource/" % MISSING
                s.command("RESOURCE_REPOSITORY_SERVER " + nowhere)
                s.command("RESOURCE_REPOSITORY_CLIENT " + nowhere)
                s.command("MAP_FILE T/c/nowhere-1.vxmap.xml")
                told = "Could not resolve the host name of %sT/c/nowhere-1.vxmap.xml: it has no address." % nowhere
                until(everyone, lambda: s.srv.stdout().find(told, start) >= 0, repr(told))
                self.assertNotIn("Could not connect", s.srv.stdout()[start:], s.srv.describe())
                s.command("QUIT")
                self.assertEqual(s.srv.wait_exit(BOUND), 0, s.srv.describe())


if __name__ == "__main__":
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
