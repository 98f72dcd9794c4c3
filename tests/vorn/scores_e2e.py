"""Score tables on the real server: the tables in the var directory are
loaded when a hosted game starts (the ladder decays then), a joining player
is told where he stands, a single human's score is entered into the high
scores when a new match is called, and every table is saved when the game
ends; the player list is rewritten when the server naps. A human who
plays a round alone is entered into the high scores when the round is
decided, and the table is saved as the round ends."""

import os
import re
import unittest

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
            with self.subTest(what), vxrounds.AIRoundServer(ARGS.server, ARGS.data, extra) as s:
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
                    self.assertRegex(round_text, r"\[L\] DEATH_(SUICIDE|FRAG) alice")
                    self.assertNotIn("[L] ROUND_WINNER alice", round_text)
                # written while she is still online; the table keeps her
                # best score, the 0 she had when the match began (her loss
                # in the round ranks below it)
                text = wait_for_file(s, [a], "highscores.txt", lambda t: "alice" in t)
                self.assertEqual(text, "0        alice\n")
                self.assertNotIn("[L] PLAYER_LEFT", s.srv.stdout())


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
