"""Votes on the real server over UDP, three clients on three loopback
addresses (three hosts): refusal while voting is off, a kick vote announced
with message 232, carried by a vote cast with 230 and carried out; forged
232 and 233 from a client change nothing; the console cancels votes."""

import os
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

    def test_a_command_vote_on_a_quoted_secret_word_shows_the_word_only(self):
        hash_words = " ".join(str(200 + i) for i in range(16))
        with Server(OPEN + "ACCESS_LEVEL_VOTE_COMMAND 20\n") as s:
            (a, b, c), (alice, _, _) = s.three()
            a.say(alice, '/vote command "Password" 1 %s bmd5 someone' % hash_words)
            vote = b.wait_vote(lambda v: "Password" in v.description, BOUND)
            self.assertIsNotNone(vote, s.srv.describe())
            for text in (vote.description, vote.details, s.srv.stdout()):
                self.assertNotIn("bmd5", text)
                self.assertNotIn("213 214 215", text)

    def test_an_include_vote_on_a_folder_is_refused_like_a_missing_file(self):
        server = Server(OPEN + "ACCESS_LEVEL_VOTE_INCLUDE 20\n")
        os.makedirs(os.path.join(server.srv.config, "vote", "rules"))
        with open(os.path.join(server.srv.config, "vote", "fair.cfg"), "w") as f:
            f.write("VOTING_BIAS_INCLUDE 0\n")
        with server as s:
            (a, b, c), (alice, _, _) = s.three()
            for name in ("rules", "missing"):
                a.say(alice, "/vote include %s" % name)
                refusal = "The configuration file vote/%s cannot be used for a vote." % name
                s.until([a, b, c], heard(a, refusal), "the refusal of %s" % name)
            # a file beside them is put to the vote, and only that
            a.say(alice, "/vote include fair.cfg")
            vote = b.wait_vote(lambda v: "fair.cfg" in v.description, BOUND)
            self.assertIsNotNone(vote, s.srv.describe())
            self.assertEqual([v.description for v in b.votes() if "rules" in v.description], [])
            self.assertNotIn("New vote: Configuration: rules", s.srv.stdout())


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
