"""Rounds of a hosted game on the real server over UDP, with clients on
their own loopback addresses that create human players: the round states
advance to playing and past it, clients that report their states are
waited for and silent ones only up to the time-outs, the waits keep
serving the console and the clients, and what the player layer does
between rounds happens there: suspensions count rounds, idle players are
kicked, open votes are decided and team wishes come true."""

import re
import unittest

import vxgame
import vxplayer
import vxserver
import vxteam
import vxvote

ARGS = None
BOUND = 60.0
ROUND_END = "Deleting the round's objects..."


class Server(vxplayer.Watched, vxvote.VoteServer):
    def __init__(self, extra=""):
        super().__init__(ARGS.server, ARGS.data, "LADDERLOG_WRITE_ONLINE_PLAYER 1\n" + extra)

    def joined(self, host, name, report=True):
        """A client on host with the human player name, entered, its round
        states followed (and reported when report is set)."""
        c = self.vote_client(host)
        follower = vxgame.follow(c, report)
        oid = c.create_player(name)
        self.printed([c], "[L] PLAYER_ENTERED %s " % name.lower())
        return c, oid, follower

    def goal(self, clients, follower, goal, start=0):
        """Waits until the follower took goal after its first start goals."""
        self.until(clients, lambda: goal in follower.goals[start:], "goal %d (%r)" % (goal, follower.goals),
                   BOUND)

    def printed(self, clients, text, start=0, timeout=BOUND):
        """As Watched.printed, with a bound that lets rounds pass."""
        self.until(clients, lambda: self.srv.stdout().find(text, start) >= 0, repr(text), timeout)
        return self.srv.stdout().find(text, start) + len(text)

    def rounds_after(self, clients, start, count):
        """Waits until count rounds started behind start; returns the ladder
        text of each of them (from its "NEW_ROUND" to the next one)."""
        self.until(clients, lambda: self.srv.stdout().count("[L] NEW_ROUND ", start) > count,
                   "%d rounds" % count, BOUND * count)
        text = self.srv.stdout()[start:]
        parts = text.split("[L] NEW_ROUND ")
        return parts[1:count + 1]


def team_of(round_text, name):
    """The team a player is in in one round's ladder text (None: none)."""
    m = re.search(r"^\[L\] ONLINE_PLAYER %s \S+(?: (\S+))?$" % name, round_text, re.M)
    assert m, round_text
    return m.group(1)


class RoundStates(unittest.TestCase):
    def test_rounds_reach_playing_end_and_start_again_and_the_game_ends_with_its_last_client(self):
        with Server() as s:
            a, _, f = s.joined("127.0.0.2", "Alice")
            s.goal([a], f, vxgame.PLAYING)
            # the round ends and the next one is played
            s.goal([a], f, 60)
            s.goal([a], f, vxgame.PLAYING, f.goals.index(60))
            self.assertGreaterEqual(s.srv.stdout().count("[L] NEW_ROUND "), 2)
            s.printed([a], "Round 1 of 10 begins.")
            s.printed([a], "Round 2 of 10 begins.")
            # a client steps through every state in order
            self.assertEqual(f.reported[:8], [10, 20, 30, 35, 40, 50, 60, 70])

            start = len(s.srv.stdout())
            a.logout()
            s.srv.wait_for("[L] GAME_END ", start=start)
            s.srv.wait_for("Nobody is online", start=start)

    def test_the_wait_for_players_serves_the_console_and_the_clients(self):
        # without automatic teams nobody plays until a player founds a team
        with Server("AUTO_TEAM 0\n") as s:
            a, alice, fa = s.joined("127.0.0.2", "Alice")
            b, _, _ = s.joined("127.0.0.3", "Bob")
            s.command("START_NEW_MATCH")
            s.until([a, b], lambda: a.has_chat(lambda l: "new match starts" in l.plain), "the console")
            a.say(alice, "anybody playing?")
            s.until([a, b], lambda: b.has_chat(lambda l: "anybody playing?" in l.plain), "the chat")
            self.assertEqual(fa.goals, [7])
            vxteam.new_team(a, alice)
            s.goal([a, b], fa, vxgame.PLAYING)

    def test_the_waits_for_client_reports_end_with_the_reports_and_serve_the_clients(self):
        # acknowledgement waits of 1000 s: only reports end them
        with Server("GAME_TIMEOUT 10000\n") as s:
            a, alice, fa = s.joined("127.0.0.2", "Alice")
            # the round is announced once the game is in play
            s.printed([a], "Round 1 of 10 begins.")
            b, _, fb = s.joined("127.0.0.3", "Bob", report=False)
            # Bob, never heard of, counts as at state 0: at most 20 states
            # past the round's end states, but behind the next round's
            # first; there the game waits for him, and Alice is heard
            s.goal([a, b], fa, 60)
            s.goal([a, b], fa, 7, fa.goals.index(60))
            between = fa.goals.index(7, fa.goals.index(60))
            a.say(alice, "waiting for Bob")
            s.until([a, b], lambda: b.has_chat(lambda l: "waiting for Bob" in l.plain), "the chat")
            self.assertEqual(fa.goals[between:], [7])
            # once Bob reports, the rounds go on
            fb.report = True
            fb.take([])
            s.goal([a, b], fa, vxgame.PLAYING, between)

    def test_an_external_script_holds_the_round_end_until_it_clears_the_setting(self):
        with Server("WAIT_FOR_EXTERNAL_SCRIPT 1\nWAIT_FOR_EXTERNAL_SCRIPT_TIMEOUT 10000\n") as s:
            a, alice, _ = s.joined("127.0.0.2", "Alice")
            b, _, _ = s.joined("127.0.0.3", "Bob")
            waiting = s.printed([a, b], "[L] WAIT_FOR_EXTERNAL_SCRIPT\n")
            a.say(alice, "script, are you there?")
            s.until([a, b], lambda: b.has_chat(lambda l: "script, are you there?" in l.plain), "the chat")
            self.assertNotIn(ROUND_END, s.srv.stdout()[waiting:])
            s.command("WAIT_FOR_EXTERNAL_SCRIPT 0")
            s.printed([a, b], ROUND_END, waiting)

    def test_a_silent_client_is_waited_for_only_up_to_the_time_outs(self):
        with Server("GAME_TIMEOUT 2\n") as s:
            a, _, f = s.joined("127.0.0.2", "Alice", report=False)
            s.goal([a], f, vxgame.PLAYING)
            s.goal([a], f, 60)
            self.assertEqual(f.reported, [])


class BetweenRounds(unittest.TestCase):
    def test_a_suspended_player_sits_out_exactly_its_rounds(self):
        with Server() as s:
            a, _, fa = s.joined("127.0.0.2", "Alice")
            b, _, _ = s.joined("127.0.0.3", "Bob")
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
        with Server() as s:
            a, _, fa = s.joined("127.0.0.2", "Alice")
            b, bob, _ = s.joined("127.0.0.3", "Bob")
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
