"""Round states of a hosted game on the real server over UDP, with clients
on their own loopback addresses that create human players: the states
advance to playing and past it, clients that report their states are waited
for and silent ones only up to the time-outs, and the waits keep serving the
console and the clients."""

import time
import unittest

import vxcycles
import vxgame
import vxrounds
import vxserver
import vxteam
import vxtimer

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

    def test_a_player_who_joins_as_the_last_one_leaves_plays_the_next_round(self):
        with Server() as s:
            a, _, fa = s.joined("127.0.0.2", "Alice")
            s.goal([a], fa, vxgame.PLAYING)
            s.printed([a], "Round 1 of 10 begins.")
            # Bravo's machine is online already, so that the server does not
            # empty and end the game when Alice leaves
            b = s.vote_client("127.0.0.3")
            fb = vxgame.follow(b)
            watch = vxcycles.CycleWatch(b)
            left = len(s.srv.stdout())
            # Bravo enters the moment Alice leaves, before the next look of
            # the round's rules at who plays
            a.logout()
            bravo = b.create_player("Bravo")
            s.printed([b], "[L] PLAYER_LEFT alice", left)
            entered = s.printed([b], "Bravo entered the game", left)
            # nothing lives in Alice's round: it ends, and Bravo plays the next
            s.printed([b], "[L] NEW_ROUND ", entered)
            s.until([b], lambda: watch.own_cycle(bravo) is not None, "Bravo's cycle")
            s.goal([b], fb, vxgame.PLAYING)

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
            # the server reads its console only between the waits: with
            # waits of 1000 s for the clients that are about to go, the
            # QUIT that stops it would wait as long
            shown = len(s.srv.stdout())
            s.command("GAME_TIMEOUT 2")
            s.printed([a, b], "GAME_TIMEOUT changed from 10000 to 2", shown)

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


def clock_syncs(client):
    """From now on, every sync of the game timer the client receives, as
    (wall-clock time of its receipt, game time, speed)."""
    watch = vxtimer.TimerWatch(client)
    watch._take(client.received)  # the timer's creation came with the login
    syncs = []
    inner = client.pump

    def pump(*args, **kw):
        got = inner(*args, **kw)
        before = len(watch.syncs)
        watch._take(got)
        now = time.monotonic()
        syncs.extend((now, x.time, x.speed) for x in watch.syncs[before:])
        return got
    client.pump = pump
    return syncs


class FastFinish(unittest.TestCase):
    def test_the_ai_players_finish_a_round_after_the_humans_death_fast_forward(self):
        # the teams the rules ask for beside Alice's are filled with AI
        # players, which play on after she dies; a wide arena and their
        # best play keep them alive a while
        extra = "SP_FINISH_TYPE 2\nSP_TEAMS_MIN 3\nSP_AI_IQ 100\nSP_SIZE_FACTOR 0\n"
        with vxrounds.AIRoundServer(ARGS.server, ARGS.data, extra) as s:
            a, _, _ = s.joined("127.0.0.2", "Alice")
            syncs = clock_syncs(a)
            s.until([a], lambda: any(t > 0 for _, t, _ in syncs), "the round in play")
            # from the countdown on, while a human lives, the round runs at
            # normal speed
            countdown = next(i for i, x in enumerate(syncs) if x[1] < 0)
            self.assertTrue(all(speed == 1 for _, _, speed in syncs[countdown:]), syncs)
            killed = len(s.srv.stdout())
            s.command("KILL Alice")
            s.printed([a], "Alice was killed by an administrator.", killed)

            # the clock speeds up once the humans are out...
            s.until([a], lambda: any(speed >= 1.9 for _, _, speed in syncs), "a faster clock")
            fast = next(i for i, x in enumerate(syncs) if x[2] >= 1.9)
            s.until([a], lambda: syncs[-1][0] >= syncs[fast][0] + 2, "two seconds of a faster clock")
            (w0, t0, _), (w1, t1, speed) = syncs[fast], syncs[-1]
            # ...in game time per wall-clock second, not only in what it says
            self.assertGreater((t1 - t0) / (w1 - w0), 1.2, syncs[fast:])
            self.assertGreater(speed, 1.9, syncs[fast:])

            # and the next round starts at normal speed
            begun = len(syncs)
            s.until([a], lambda: any(t < 0 for _, t, _ in syncs[begun:]), "the next round", 3 * vxrounds.BOUND)
            nxt = next(i for i in range(begun, len(syncs)) if syncs[i][1] < 0)
            s.until([a], lambda: len(syncs) > nxt + 2, "the next round's clock")
            self.assertTrue(all(speed == 1 for _, _, speed in syncs[nxt:]), syncs[nxt:])


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
