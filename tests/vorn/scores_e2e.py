"""Score tables on the real server: the tables in the var directory are
loaded when a hosted game starts (the ladder decays then), a joining player
is told where he stands, a single human's score is entered into the high
scores when a new match is called, and every table is saved when the game
ends; the player list is rewritten when the server naps. A human who
plays a round alone is entered into the high scores when the round is
decided, and the table is saved as the round ends."""

import os
import re
import time
import unittest

import vxclient
import vxgame
import vxlogin
import vxobjects
import vxplayer
import vxrounds
import vxserver

ARGS = None
BOUND = 30.0


class Server(vxplayer.Watched, vxplayer.PlayerServer):
    def __init__(self, extra="", **kw):
        vxlogin.LoginServer.__init__(self, ARGS.server, ARGS.data,
                                     extra="CONSOLE_LADDER_LOG 1\n" + extra, **kw)


def console_text(client):
    return "".join(m.reader().string() for m in vxobjects.unique(client.received, vxlogin.CONSOLE_OUT))


def without_colours(text):
    out = []
    i = 0
    while i < len(text):
        if text.startswith("0x", i) and i + 8 <= len(text):
            i += 8
            continue
        out.append(text[i])
        i += 1
    return "".join(out)


def wait_for_file(s, clients, name, predicate):
    """Waits, pumping the clients, until the var file exists and its text
    satisfies predicate; returns the text."""
    path = os.path.join(s.srv.var, name)
    found = {}

    def ready():
        if not os.path.exists(path):
            return False
        with open(path, encoding="latin-1") as f:
            found["text"] = f.read()
        return predicate(found["text"])

    s.until(clients, ready, "%s to be written" % name, BOUND)
    return found["text"]


class ScoreTables(unittest.TestCase):
    def test_tables_load_greet_enter_and_save_across_a_game(self):
        tables = {
            "highscores.txt": "5        alice\n",
            "won_rounds.txt": "3        bob\n1        erin\n",
            "ladder.txt": "10       carol\n0.1      dave\n",
        }
        with Server(var_files=tables) as s:
            c = s.player_client("127.0.0.2")
            c.create_player("Erin")
            s.line([c], "PLAYER_ENTERED erin 127.0.0.2 Erin")

            # the welcome tells where Erin stands in each table
            s.until([c], lambda: "Your standing:" in console_text(c), "the welcome", BOUND)
            s.until([c], lambda: ".\n" in console_text(c).split("Your standing:")[1], "the whole welcome", BOUND)
            welcome = without_colours(console_text(c).split("Your standing:")[1].split(".\n")[0])
            self.assertIn("place 2 of 2 in the list of rounds won", welcome)
            self.assertIn("not yet in the high score list", welcome)
            self.assertIn("not yet in the ladder", welcome)

            # a new match enters the single human's score
            s.command("START_NEW_MATCH")
            s.until([c], lambda: "erin entered the high score list with 0 points"
                    in without_colours(console_text(c)), "the entry message", BOUND)

            # the game ends with the last client: every table is saved
            c.logout()
            text = wait_for_file(s, [], "highscores.txt", lambda t: "erin" in t)
            self.assertEqual(text, "5        alice\n0        erin\n")
            # the ladder lost 0.2 at the load, and the entry that went below
            # nothing with it
            self.assertEqual(s.srv.read_var("ladder.txt"), "9.8      carol\n")
            self.assertEqual(s.srv.read_var("won_rounds.txt"), "3        bob\n1        erin\n")
            self.assertFalse(os.path.exists(os.path.join(s.srv.var, "highscores.txt.tmp")))

            # napping again, the server notes that nobody is online
            wait_for_file(s, [], "players.txt", lambda t: t == "Nobody is online.\n")


class PlayedRound(unittest.TestCase):
    def test_a_played_round_leaves_the_humans_line_in_the_high_scores(self):
        # an AI player beside Alice, so that rounds are decided
        ai = "SP_NUM_AIS 1\n"
        # (what ends the round, settings, who is declared the winner)
        cases = [
            # her cycle never turns and dies on a small arena
            ("the cycle dies", ai + "SP_SIZE_FACTOR -6\nCYCLE_SPEED 20\n", None),
            # she is declared the winner while she drives (her team scores)
            ("the round ends", ai, "Alice"),
        ]
        for what, extra, winner in cases:
            with self.subTest(what):
                # (on a busy machine the AI player may think too late and
                # crash into her wall first: she then wins a round that is
                # not the one this case is about, and it is played again)
                self.assertTrue(any(self.played_round(extra, winner) for _ in range(3)),
                                "the AI player died first in every round")

    def played_round(self, extra, winner):
        """One round of a case; False, and nothing checked, when Alice was to
        lose it and the AI player died first."""
        with vxrounds.AIRoundServer(ARGS.server, ARGS.data, extra) as s:
            # the AI player thinks at the frames the server gets to: a
            # server that waits for a core behind a dozen tests steps the
            # cycles a long way between two of them, and the AI player
            # crashed first in three rounds in a row
            vxserver.ahead_of_other_work([s.srv])
            a, _, fa = s.joined("127.0.0.2", "Alice")
            s.goal([a], fa, vxgame.PLAYING)
            # nothing is written before a round ends
            self.assertFalse(os.path.exists(os.path.join(s.srv.var, "highscores.txt")))
            s.end_rounds(winner)
            end = s.printed([a], vxrounds.ROUND_END)
            round_text = s.srv.stdout()[:end]
            if winner:
                self.assertIn("[L] ROUND_WINNER alice alice\n", round_text)
            else:
                first = re.search(r"\[L\] DEATH_\w+ (\S+)", round_text)
                if first and first.group(1) != "alice":
                    return False
                self.assertRegex(round_text, r"\[L\] DEATH_(SUICIDE|FRAG) alice")
                self.assertNotIn("[L] ROUND_WINNER alice", round_text)
            # written while she is still online; the table keeps her
            # best score, the 0 she had when the match began (her loss
            # in the round ranks below it)
            text = wait_for_file(s, [a], "highscores.txt", lambda t: "alice" in t)
            self.assertEqual(text, "0        alice\n")
            self.assertNotIn("[L] PLAYER_LEFT", s.srv.stdout())
            return True


def lag_acks(client, delay):
    """Makes the client acknowledge what it receives delay seconds late (at
    its next receive after that), as a client far away would: the server
    measures that much more ping."""
    inner = client.pump
    pending = []

    def pump(duration=0.5, ack=True, until=None):
        got = inner(duration, ack=False, until=until)
        now = time.monotonic()
        ids = [m.mid for m in got if m.mid]
        if ack and ids:
            pending.append((now + delay, ids))
        while pending and pending[0][0] <= now:
            client.send(vxclient.Message(vxclient.ACK, 0, pending.pop(0)[1]))
        return got
    client.pump = pump


def own_player(client, oid):
    """Every sync of the client's own player the server sent it."""
    return [vxplayer.PlayerInfo(m) for m in client.received
            if m.desc == vxobjects.NET_SYNC and m.data and m.data[0] == oid]


def ladder_scores(text):
    return {line.split()[1]: float(line.split()[0]) for line in text.splitlines() if line.strip()}


class LadderLatencyBonus(unittest.TestCase):
    def test_the_winner_gains_the_bonus_of_the_ping_the_server_measured(self):
        with vxrounds.RoundServer(ARGS.server, ARGS.data) as s:
            a = s.vote_client("127.0.0.2")
            lag_acks(a, 0.5)
            vxgame.follow(a)
            alice = a.create_player("Alice", charity=0)
            s.printed([a], "[L] PLAYER_ENTERED alice ")
            # the server syncs the ping it measured; above 0.3 s the bonus is
            # a full point
            s.until([a], lambda: any(p.ping > 0.3 for p in own_player(a, alice)), "Alice's ping", 2 * vxrounds.BOUND)
            before = len(s.srv.stdout())
            b, _, _ = s.joined("127.0.0.3", "Bob")
            # the rules of a round are chosen at its start: the first round
            # that starts with Bob in a team is a round of two, and there
            # Alice wins while her cycle lives
            bob_added = re.compile(r"^\[L\] TEAM_PLAYER_ADDED \S+ bob$", re.M)
            s.until([a, b], lambda: bob_added.search(s.srv.stdout(), before), "Bob in a team")
            added = bob_added.search(s.srv.stdout(), before).end()
            both = s.printed([a, b], "[L] NEW_ROUND ", added)
            s.until([a, b], lambda: vxrounds.ROUND_START.search(s.srv.stdout(), both), "its start")
            s.command("DECLARE_ROUND_WINNER Alice")
            s.printed([a, b], vxrounds.ROUND_END, both)
            scores = ladder_scores(s.srv.read_var("ladder.txt"))
            # both new: bets of 1 each, a pot of 2 less 1% tax; the winner
            # takes 1.98 and twice the bonus for a cycle alive
            self.assertAlmostEqual(scores["alice"], -1 + 1.98 + 2, delta=0.01, msg=scores)
            self.assertAlmostEqual(scores["bob"], -1, delta=0.01, msg=scores)


class ScoreLog(unittest.TestCase):
    def test_every_entry_of_the_score_log_stands_on_a_line_of_its_own(self):
        with vxrounds.RoundServer(ARGS.server, ARGS.data) as s:
            a, _, fa = s.joined("127.0.0.2", "Alice")
            s.goal([a], fa, vxgame.PLAYING)
            s.end_rounds("Alice")
            s.printed([a], vxrounds.ROUND_END)
            text = wait_for_file(s, [a], "scorelog.txt", lambda t: "Round winner: " in t)
            self.assertTrue(text.endswith("\n"), repr(text))
            lines = text.splitlines()
            # the match and its rounds begin, each on its line; then the
            # declared winner and what the win earned her
            entries = [r"New match\.", r"New round\.", r"Round winner: Alice",
                       r"Alice was declared winner by the administrator and awarded \d+ points\."]
            for line in lines:
                self.assertTrue(any(re.fullmatch(e, line) for e in entries), repr(text))
            self.assertEqual(lines[:2], ["New match.", "New round."], repr(text))
            self.assertEqual([e for e in entries if not any(re.fullmatch(e, l) for l in lines)], [], repr(text))


class ForgedAIObjects(unittest.TestCase):
    def test_client_creating_an_ai_player_or_the_ai_team_is_a_cheater(self):
        for desc in (330, 331):
            with self.subTest(desc=desc), Server() as s:
                c = s.player_client("127.0.0.2")
                c.reserve_ids()
                oid = c.free_ids.pop(0)
                c.send(c.message(desc, [oid, c.my_id] + vxplayer.payload("Forged")))
                deny = c.wait_for(vxlogin.LOGIN_DENY, BOUND)
                self.assertIsNotNone(deny, s.srv.describe())
                s.srv.wait_for("User 1 tried to cheat.\n")
                self.assertNotIn("Forged", s.srv.stdout())


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
