"""Round states of a hosted game on the real server over UDP, with clients
on their own loopback addresses that create human players: the states
advance to playing and past it, clients that report their states are waited
for and silent ones only up to the time-outs, and the waits keep serving the
console and the clients."""

import unittest

import vxgame
import vxrounds
import vxserver
import vxteam

ARGS = None
ROUND_END = vxrounds.ROUND_END


class Server(vxrounds.RoundServer):
    def __init__(self, extra=""):
        super().__init__(ARGS.server, ARGS.data, extra)


class RoundStates(unittest.TestCase):
    def test_rounds_reach_playing_end_and_start_again_and_the_game_ends_with_its_last_client(self):
        with Server() as s:
            a, _, f = s.joined("127.0.0.2", "Alice")
            s.end_rounds("Alice")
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
            s.end_rounds("Alice")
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
            s.end_rounds("Alice")
            waiting = s.printed([a, b], "[L] WAIT_FOR_EXTERNAL_SCRIPT\n")
            a.say(alice, "script, are you there?")
            s.until([a, b], lambda: b.has_chat(lambda l: "script, are you there?" in l.plain), "the chat")
            self.assertNotIn(ROUND_END, s.srv.stdout()[waiting:])
            s.command("WAIT_FOR_EXTERNAL_SCRIPT 0")
            s.printed([a, b], ROUND_END, waiting)

    def test_a_silent_client_is_waited_for_only_up_to_the_time_outs(self):
        with Server("GAME_TIMEOUT 2\n") as s:
            a, _, f = s.joined("127.0.0.2", "Alice", report=False)
            s.end_rounds("Alice")
            s.goal([a], f, vxgame.PLAYING)
            s.goal([a], f, 60)
            self.assertEqual(f.reported, [])



if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
