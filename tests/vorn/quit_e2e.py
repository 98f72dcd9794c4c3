"""End-to-end: "QUIT" disconnects every client and kicks none. A dozen
clients, each on its own loopback address, play while some of them leave
and log in again, one of them the target of an open kick vote; the kick
record of every host in "bans.txt" is the same after the exit as it was
just before "QUIT", and the shutdown charges no host with a kick."""

import re
import unittest

import vxrounds
import vxserver

ARGS = None
NAMES = ["Alma", "Bert", "Cleo", "Dora", "Emil", "Finn", "Gina", "Hugo", "Ida", "Jonas", "Kira", "Lutz"]
# the clients that leave and log in again
RETURNING = (3, 7, 11)
QUIT_BOUND = 30.0
# voting open to everyone at once
VOTING = "ALLOW_VOTING 1\nALLOW_VOTING_SPECTATOR 1\nMIN_VOTERS 2\nVOTING_MATURITY 0\n"
# a line of "bans.txt": address, seconds of ban left, the kicks-per-hour
# averager (weight, sum, sum of squares, sum of squared weights), reason
BAN_LINE = re.compile(r"^(\S+) (\S+) \((\S+) (\S+) (\S+) (\S+)\) ?(.*)$")


def kick_records(text):
    """{address: (sum, sum of squares)} of each host: what a kick adds to.
    The passing time only shrinks them (a host's record ages), and a host
    never kicked keeps both at 0."""
    records = {}
    for line in text.splitlines():
        m = BAN_LINE.match(line)
        if m and m.group(1).startswith("127."):
            records[m.group(1)] = (float(m.group(4)), float(m.group(5)))
    return records


class Quit(unittest.TestCase):
    def test_quit_leaves_every_kick_record_as_it_was(self):
        with vxrounds.RoundServer(ARGS.server, ARGS.data, VOTING) as s:
            hosts = ["127.0.0.%d" % (i + 2) for i in range(len(NAMES))]
            joined = [s.joined(host, name, report=False) for host, name in zip(hosts, NAMES)]
            clients = [c for c, _, _ in joined]
            s.end_rounds(NAMES[0])
            # a kick vote against a client that leaves, still open at the end:
            # one voter of a dozen carries nothing
            target = NAMES[RETURNING[0]]
            clients[0].say(joined[0][1], "/vote kick %s" % target)
            vote = clients[1].wait_vote(lambda v: "Kick %s" % target in v.description, vxrounds.BOUND)
            self.assertIsNotNone(vote, s.srv.describe())
            # they leave and come back before a round and after it
            for turn in range(2):
                if turn:
                    s.rounds_after(clients, len(s.srv.stdout()), 1)
                for k in RETURNING:
                    start = len(s.srv.stdout())
                    clients[k].logout()
                    others = [c for i, c in enumerate(clients) if i != k]
                    s.printed(others, "[L] PLAYER_LEFT %s" % NAMES[k].lower(), start)
                    clients[k] = s.joined(hosts[k], NAMES[k], report=False)[0]

            # a ban of another host writes the records as they are now
            s.command("BAN_IP 10.9.9.9 5 the records before QUIT")
            s.printed(clients, "The host 10.9.9.9 is banned")
            before = kick_records(s.srv.read_var("bans.txt"))
            self.assertEqual(sorted(before), sorted(hosts), s.srv.read_var("bans.txt"))

            start = len(s.srv.stdout())
            s.command("QUIT")
            self.assertEqual(s.srv.wait_exit(QUIT_BOUND), 0, s.srv.describe())
            out = s.srv.stdout()[start:]
            # every client was disconnected by the shutdown
            self.assertEqual(out.count("The server is shutting down."), len(NAMES), out)
            after = kick_records(s.srv.read_var("bans.txt"))
            self.assertEqual(after, before, s.srv.read_var("bans.txt"))
            # nor is any host charged while the clients go, which the list,
            # written as serving ends, could not show
            self.assertNotIn("times per hour", out)
            self.assertNotIn("Vote accepted", out)
            self.assertNotIn(vxserver.INTERNAL_ERROR, s.srv.stdout())


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
