"""The game object of a hosted game on the real server over UDP: a client
that creates a human player is sent the game (message 310) with its goal
state, the game's commands and settings are known, and the ladder log gets
"GAME_END" once the last client has left."""

import unittest

import vxlogin
import vxplayer
import vxserver

ARGS = None
BOUND = 30.0
GAME = 310


class Server(vxplayer.Watched, vxplayer.PlayerServer):
    def __init__(self, extra=""):
        super().__init__(ARGS.server, ARGS.data, extra)


def game_message(server, client):
    """The game's creation message the client was sent (already received
    or arriving within the bound)."""
    found = []

    def seen():
        found[:] = [m for m in client.received if m.desc == GAME]
        return bool(found)
    server.until([client], seen, "the game's creation message")
    return found[0]


def alice_in_a_game(server):
    """A client with the human player Alice, once it was sent the game;
    returns the client and the game's creation message."""
    a = server.player_client("127.0.0.2")
    a.create_player("Alice")
    return a, game_message(server, a)


class HostedGame(unittest.TestCase):
    def test_client_gets_the_game_and_its_end_reaches_the_ladder_log(self):
        with Server() as s:
            a, m = alice_in_a_game(s)
            # the game's creation: id, owner (the server), then the goal
            # state of a game just made, between rounds (7)
            self.assertEqual(m.data[1], 0)
            self.assertEqual(m.data[-1], 7)

            start = len(s.srv.stdout())
            a.logout()
            end = s.srv.wait_for("[L] GAME_END ", start=start)
            self.assertIsNotNone(end, s.srv.describe())
            tail = s.srv.stdout()[end - len("[L] GAME_END "):]
            self.assertRegex(tail.splitlines()[0],
                             r"^\[L\] GAME_END \d{4}-\d\d-\d\d \d\d:\d\d:\d\d \S+$")
            # and the server naps again
            s.srv.wait_for("Nobody is online", start=end)

    def test_quit_during_a_game_ends_it_with_game_end(self):
        with Server() as s:
            alice_in_a_game(s)
            s.command("QUIT")
            s.srv.wait_for("[L] GAME_END ")

    def test_start_new_match_is_announced_to_the_clients(self):
        with Server() as s:
            a, _ = alice_in_a_game(s)
            s.command("START_NEW_MATCH")
            m = a.wait_for(vxlogin.CONSOLE_OUT, BOUND,
                           lambda m: "new match starts" in m.reader().string())
            self.assertIsNotNone(m, s.srv.describe())

    def test_settings_and_commands_of_the_game_are_documented(self):
        names = ["GAME_TIMEOUT", "MAP_FILE", "MAP_URI", "WAIT_FOR_EXTERNAL_SCRIPT",
                 "WAIT_FOR_EXTERNAL_SCRIPT_TIMEOUT", "EXTRA_ROUND_TIME", "ROUND_CENTER_MESSAGE",
                 "ROUND_CONSOLE_MESSAGE", "SPAWN_POINT_GROUP_SIZE", "START_NEW_MATCH"]
        vxserver.check_documented(self, ARGS.server, ARGS.data, names)


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
