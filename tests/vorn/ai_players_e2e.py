"""AI players on the real server over UDP: the spawn step of every round
brings the number of AI players to what the rules in force ask for
("NUM_AIS", "MIN_PLAYERS"), and the clients see them join as players of the
AI team (messages 330 and 331), and the player list of the rounds ranks
them with the humans."""

import re
import unittest

import vxobjects
import vxrounds
import vxserver

ARGS = None
AI_PLAYER = 330
AI_TEAM = 331


class Server(vxrounds.AIRoundServer):
    def __init__(self, extra=""):
        super().__init__(ARGS.server, ARGS.data, extra)


def ai_names():
    text = vxrounds.ai_characters(ARGS.data)
    return [line.split()[0] for line in text.splitlines() if line.strip() and not line.startswith("#")]


class AIPlayers(unittest.TestCase):
    def test_num_ais_brings_that_many_ai_players_into_the_round(self):
        # two humans play by the multiplayer rules
        with Server("NUM_AIS 2\n") as s:
            a, _, _ = s.joined("127.0.0.2", "Alice")
            b, _, _ = s.joined("127.0.0.3", "Bob")
            # the round that began with Alice alone played by the single-
            # player rules; the next ones count both
            s.end_rounds("Alice")
            s.until([a, b], lambda: len({m.data[0] for m in vxobjects.unique(b.received, AI_PLAYER)}) >= 2,
                    "two AI players at the client")
            self.assertEqual(len({m.data[0] for m in vxobjects.unique(b.received, AI_TEAM)}), 1, "one AI team")

            # the player list the rounds write ("players.txt") ranks them
            # with the humans
            s.rounds_after([a, b], len(s.srv.stdout()), 1)
            ranking = s.srv.read_var("players.txt")
            listed = [n for n in ai_names() if re.search(r"\b%s\b" % re.escape(n), ranking)]
            self.assertEqual(len(listed), 2, ranking)
            for name in ("Alice", "Bob"):
                self.assertIn(name, ranking)


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
