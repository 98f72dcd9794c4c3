"""Votes on the real server over UDP, three clients on three loopback
addresses (three hosts): refusal while voting is off, a kick vote announced
with message 232, carried by a vote cast with 230 and carried out; forged
232 and 233 from a client change nothing; the console cancels votes."""

import unittest

import vxchat
import vxplayer
import vxserver
import vxvote

ARGS = None
BOUND = 30.0

# spectators may vote, so no team is needed; proposers need no seniority
OPEN = "ALLOW_VOTING 1\nALLOW_VOTING_SPECTATOR 1\nMIN_VOTERS 2\nVOTING_MATURITY 0\n"


class Server(vxplayer.Watched, vxvote.VoteServer):
    def __init__(self, extra=""):
        super().__init__(ARGS.server, ARGS.data, "AUTO_TEAM 0\n" + extra)

    def three(self):
        """Alice on 127.0.0.2, Bob on .3, Cid on .4; their clients and ids."""
        a = self.vote_client("127.0.0.2")
        b = self.vote_client("127.0.0.3")
        c = self.vote_client("127.0.0.4")
        everyone = [a, b, c]
        ids = []
        for client, name in ((a, "Alice"), (b, "Bob"), (c, "Cid")):
            ids.append(client.create_player(name))
            self.printed(everyone, "[L] PLAYER_ENTERED %s " % name.lower())
        return everyone, ids


def heard(client, text):
    return lambda: client.has_chat(lambda l: text in l.plain)


class Votes(unittest.TestCase):
    def test_voting_is_off_by_default(self):
        with Server("ALLOW_VOTING_SPECTATOR 1\n") as s:
            (a, b, c), (alice, _, _) = s.three()
            a.say(alice, "/vote kick Cid")
            s.until([a, b, c], heard(a, "Voting is not allowed on this server."), "the refusal")
            self.assertEqual(b.votes() + c.votes(), [])
            self.assertNotIn("New vote", s.srv.stdout())

    def test_a_kick_vote_is_announced_carried_and_kicks_whatever_clients_forge(self):
        with Server(OPEN) as s:
            (a, b, c), (alice, bob, cid) = s.three()
            a.say(alice, "/vote kick Cid")
            vote_b = b.wait_vote(lambda v: "Kick Cid" in v.description, BOUND)
            self.assertIsNotNone(vote_b, s.srv.describe())
            vote_c = c.wait_vote(lambda v: "Kick Cid" in v.description, BOUND)
            self.assertIsNotNone(vote_c, s.srv.describe())
            self.assertEqual(vote_b.id, vote_c.id)
            s.printed([a, b, c], "New vote: Kick Cid")
            self.assertEqual(a.votes(), []) # the proposer is not asked

            # the target's client forges a vote of its own and declares the
            # open one over: the server makes nothing of either
            c.send_server_vote("Kick Alice", "forged", 999)
            c.send_vote_change(vote_b.id, True, "over", "over")
            c.cast(vote_b.id, False)
            # with the default privacy only the voter hears of its vote
            s.until([a, b, c], heard(c, "Cid votes against: Kick Cid"), "the vote against")
            self.assertFalse(heard(b, "votes against")())
            self.assertNotIn("Kick Alice", s.srv.stdout())

            # Bob's vote carries it: 2 of 3 voters in favour
            b.cast(vote_b.id, True)
            s.printed([a, b, c], "Vote accepted: Kick Cid")
            s.printed([a, b], "You were kicked by a vote.")
            s.printed([a, b], "[L] PLAYER_LEFT cid 127.0.0.4\n")
            ended = lambda: any(ch.id == vote_b.id and ch.expired for ch in b.changes())
            s.until([a, b], ended, "the end of the vote (233)")

    def test_the_console_cancels_and_suspends_votes(self):
        with Server(OPEN + "MIN_VOTERS 1\n") as s:
            (a, b, c), (alice, bob, cid) = s.three()
            a.say(alice, "/vote silence Cid")
            vote = b.wait_vote(lambda v: "Silence Cid" in v.description, BOUND)
            self.assertIsNotNone(vote, s.srv.describe())
            s.srv.write("VOTES_CANCEL\n")
            s.until([a, b, c], heard(b, "All votes are cancelled."), "the cancel notice")
            ended = lambda: any(ch.id == vote.id and ch.expired for ch in b.changes())
            s.until([a, b, c], ended, "the end of the vote (233)")

            s.srv.write("VOTES_SUSPEND 5\n")
            s.until([a, b, c], heard(b, "Voting is suspended for 5 minutes."), "the suspension")
            b.say(bob, "/vote voice Cid")
            s.until([a, b, c], heard(b, "Voting is suspended for now."), "the refusal")
            s.srv.write("VOTES_UNSUSPEND\n")
            s.until([a, b, c], heard(b, "Voting is possible again."), "the end of the suspension")
            b.say(bob, "/vote voice Cid")
            again = c.wait_vote(lambda v: "Voice Cid" in v.description, BOUND)
            self.assertIsNotNone(again, s.srv.describe())


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
