"""Between the rounds of a hosted game on the real server over UDP, with
clients on their own loopback addresses that create human players: what
the player layer does there happens there: suspensions count rounds, idle
players are kicked, open votes are decided and team wishes come true."""

import unittest

import vxgame
import vxrounds
import vxserver
import vxteam

ARGS = None
BOUND = vxrounds.BOUND
ROUND_END = vxrounds.ROUND_END
team_of = vxrounds.team_of


class Server(vxrounds.RoundServer):
    def __init__(self, extra=""):
        super().__init__(ARGS.server, ARGS.data, extra)


class BetweenRounds(unittest.TestCase):
    def test_a_suspended_player_sits_out_exactly_its_rounds(self):
        with Server() as s:
            a, _, fa = s.joined("127.0.0.2", "Alice")
            b, _, _ = s.joined("127.0.0.3", "Bob")
            s.end_rounds("Bob")  # Alice sits out
            s.goal([a, b], fa, vxgame.PLAYING)
            start = len(s.srv.stdout())
            s.command("SUSPEND Alice 2")
            s.printed([a, b], "is suspended for 2 rounds.", start)
            rounds = s.rounds_after([a, b], start, 3)
            self.assertEqual([team_of(r, "alice") is None for r in rounds], [True, True, False], rounds)
            self.assertTrue(all(team_of(r, "bob") for r in rounds), rounds)

    def test_an_idle_player_is_kicked_after_the_idle_kick_time(self):
        with Server("IDLE_KICK_TIME 3\n") as s:
            a, _, f = s.joined("127.0.0.2", "Alice")
            s.end_rounds("Alice")
            start = len(s.srv.stdout())
            # the check runs once per round start and excuses the time
            # since the previous check: the third round start finds her idle
            s.printed([a], "[L] PLAYER_LEFT alice 127.0.0.2", start, 3 * BOUND)
            self.assertIn("idle too long", s.srv.stdout()[start:])

    def test_a_kick_vote_left_open_is_decided_at_the_end_of_the_round(self):
        # one voter in favour of three carries the vote once the electorate
        # has decayed, but only an evaluation finds that out
        votes = ("ALLOW_VOTING 1\nMIN_VOTERS 2\nVOTING_MATURITY 0\nVOTING_BIAS 0\nVOTING_BIAS_KICK 0\n"
                 "VOTING_START_DECAY 0\nVOTING_DECAY 1\n")
        with Server(votes) as s:
            a, alice, fa = s.joined("127.0.0.2", "Alice")
            b, _, _ = s.joined("127.0.0.3", "Bob")
            c, _, _ = s.joined("127.0.0.4", "Cid")
            everyone = [a, b, c]
            s.end_rounds("Alice")
            s.goal(everyone, fa, vxgame.PLAYING)
            start = len(s.srv.stdout())
            a.say(alice, "/vote kick Cid")
            proposed = s.printed(everyone, "New vote: Kick Cid", start)
            accepted = s.printed(everyone, "Vote accepted: Kick Cid", proposed)
            round_end = s.srv.stdout().find(ROUND_END, proposed)
            self.assertGreaterEqual(round_end, 0)
            self.assertLess(round_end, accepted)
            s.printed([a, b], "[L] PLAYER_LEFT cid 127.0.0.4", accepted)

    def test_a_team_wish_made_during_a_round_comes_true_at_the_next(self):
        # Bob's leaving empties his team: the rules must allow one team, and
        # a team of two against none
        with Server("TEAMS_MIN 1\nTEAM_MAX_IMBALANCE 2\n") as s:
            a, _, fa = s.joined("127.0.0.2", "Alice")
            b, bob, _ = s.joined("127.0.0.3", "Bob")
            s.end_rounds("Alice")
            s.goal([a, b], fa, vxgame.PLAYING)
            alices = vxteam.wait_for_team(b, lambda t: "Alice" in t.name, BOUND)
            self.assertIsNotNone(alices, s.srv.describe())
            start = len(s.srv.stdout())
            vxteam.join_team(b, bob, alices.id)
            wished = s.printed([a, b], "Bob wants to join team", start)
            switched = s.printed([a, b], "[L] TEAM_PLAYER_ADDED alice bob", wished)
            round_end = s.srv.stdout().find(ROUND_END, wished)
            self.assertGreaterEqual(round_end, 0)
            self.assertLess(round_end, switched)
            nxt = s.rounds_after([a, b], round_end, 1)[0]
            self.assertEqual(team_of(nxt, "bob"), team_of(nxt, "alice"), nxt)


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
