"""Players on the real server over UDP, each client on its own loopback
address: creation with message 201, the entry and rename lines of the
ladder log, names cut and numbered, what the server takes from a client's
sync, cheats and the per-host player limit."""

import os
import signal
import unittest

import vxgame
import vxlogin
import vxobjects
import vxplayer
import vxserver
import vxteam

ARGS = None
BOUND = 30.0


class Server(vxplayer.Watched, vxplayer.PlayerServer):
    def __init__(self, extra=""):
        super().__init__(ARGS.server, ARGS.data, extra)


def deny_reason(client):
    m = client.wait_for(vxlogin.LOGIN_DENY, BOUND)
    return vxlogin.Deny(m).reason if m else None


class Entering(unittest.TestCase):
    def test_entry_and_rename_reach_the_ladder_log_and_the_other_clients(self):
        # without automatic teams the player stays teamless
        with Server("AUTO_TEAM 0\n") as s:
            a = s.player_client("127.0.0.2")
            b = s.player_client("127.0.0.3")
            oid = a.create_player("Alice", color=(1, 2, 3), ping=0.5, score=77, charity=50)
            end = s.line([a, b], "PLAYER_ENTERED alice 127.0.0.2 Alice")

            # the other client is told of the player, with the server's
            # score and without the client's own ping claims
            p = b.wait_for_player(lambda p: p.id == oid, BOUND)
            self.assertIsNotNone(p, s.srv.describe())
            self.assertEqual(p.owner, a.slot)
            self.assertEqual(p.name, "Alice")
            self.assertEqual(p.color, (1, 2, 3))
            self.assertEqual(p.score, 0)
            self.assertNotAlmostEqual(p.ping, 0.5, places=3)
            self.assertEqual(p.charity, 1000, "no team, no charity on offer")
            self.assertEqual(p.disconnected, 0)
            self.assertEqual(p.team_size, 1)

            # a client's new name is taken at the next round's player update:
            # Bob plays, so rounds run
            vxgame.follow(b)
            bob = b.create_player("Bob")
            s.line([a, b], "PLAYER_ENTERED bob 127.0.0.3 Bob", start=end)
            vxteam.new_team(b, bob)
            a.sync_player(oid, "Mr  Smith. ", score=5)
            s.line([a, b], "PLAYER_RENAMED alice mr_smith 127.0.0.2 Mr Smith", start=end)
            renamed = b.wait_for_player(lambda p: p.id == oid and p.name == "Mr Smith", BOUND)
            self.assertIsNotNone(renamed, s.srv.describe())
            self.assertEqual(renamed.score, 0)

            # the owner alone is welcomed, once
            def welcomes(c):
                return [m for m in vxobjects.unique(c.received, vxlogin.CONSOLE_OUT)
                        if "Welcome, Alice!" in m.reader().string()]
            self.assertEqual(len(welcomes(a)), 1, [m.reader().string() for m in a.received
                                                   if m.desc == vxlogin.CONSOLE_OUT])
            self.assertEqual(welcomes(b), [])

            ladder = s.srv.read_var("ladderlog.txt")
            self.assertIn("PLAYER_ENTERED alice 127.0.0.2 Alice\n", ladder)
            self.assertIn("PLAYER_RENAMED alice mr_smith 127.0.0.2 Mr Smith\n", ladder)
            self.assertNotIn("tried to cheat", s.srv.stdout())

    def test_reserved_screen_names_are_numbered_for_anonymous_clients(self):
        # the second reservation's name holds a character that log names escape
        with Server("RESERVE_SCREEN_NAME Bob bob@forum\nRESERVE_SCREEN_NAME a:b ab@forum\n") as s:
            a = s.player_client("127.0.0.2")
            a.create_player("Bob")
            end = s.line([a], "PLAYER_ENTERED bob2 127.0.0.2 Bob2")
            a.create_player("a:b")
            s.line([a], "PLAYER_ENTERED a\\:b2 127.0.0.2 a:b2", start=end)

    def test_names_are_cut_numbered_and_replaced(self):
        with Server() as s:
            a = s.player_client("127.0.0.2")
            b = s.player_client("127.0.0.3")
            a.create_player("Alice")
            s.line([a, b], "PLAYER_ENTERED alice 127.0.0.2 Alice")
            b.create_player("ALICE")
            s.line([a, b], "PLAYER_ENTERED alice2 127.0.0.3 ALICE2")
            a.create_player("Twenty characters!!!")
            s.line([a, b], "PLAYER_ENTERED twenty_characte 127.0.0.2 Twenty characte")
            b.create_player("   ")
            s.line([a, b], "PLAYER_ENTERED player_%d 127.0.0.3 Player %d" % (b.slot, b.slot))

    def test_a_forged_line_break_stays_inside_its_line(self):
        with Server() as s:
            a = s.player_client("127.0.0.2")
            a.create_player("Eve\nGAME_END x")
            s.line([a], "PLAYER_ENTERED eve_game_end_x 127.0.0.2 Eve GAME_END x")
            self.assertNotIn("\nGAME_END", s.srv.read_var("ladderlog.txt"))


class Cheats(unittest.TestCase):
    def test_sync_or_control_for_another_clients_player_disconnects_the_sender(self):
        with Server() as s:
            a = s.player_client("127.0.0.2")
            b = s.player_client("127.0.0.3")
            c = s.player_client("127.0.0.4")
            oid = a.create_player("Alice")
            s.line([a, b, c], "PLAYER_ENTERED alice 127.0.0.2 Alice")
            b.sync_player(oid, "Hijacked")
            c.send(c.message(vxobjects.NET_CONTROL, [oid, 1]))
            for thief in (b, c):
                self.assertEqual(deny_reason(thief),
                                 "You broke the rules of the game protocol and were disconnected.")
                s.srv.wait_for("User %d tried to cheat.\n" % thief.slot)
            # the owner keeps its player and its name
            a.sync_player(oid, "Alice")
            a.pump(1.0)
            self.assertNotIn("Hijacked", s.srv.stdout())
            self.assertNotIn("PLAYER_RENAMED", s.srv.stdout())

    def test_creation_under_an_id_the_sender_was_not_given(self):
        with Server() as s:
            a = s.player_client("127.0.0.2")
            b = s.player_client("127.0.0.3")
            a.reserve_ids(3)
            stolen = a.free_ids[0]
            b.send(b.message(vxplayer.PLAYER, [stolen, b.slot] + vxplayer.payload("Thief")))
            self.assertIsNotNone(deny_reason(b), s.srv.describe())
            s.srv.wait_for("User %d tried to cheat.\n" % b.slot)
            self.assertNotIn("PLAYER_ENTERED thief", s.srv.stdout())


class PerHostLimit(unittest.TestCase):
    def test_more_players_than_allowed_from_one_host_are_refused(self):
        with Server("MAX_PLAYERS_SAME_IP 2\n") as s:
            a = s.player_client("127.0.0.4")
            b = s.player_client("127.0.0.4")   # the same machine
            c = s.player_client("127.0.0.5")   # another machine
            a.create_player("First")
            s.line([a, b, c], "PLAYER_ENTERED first 127.0.0.4 First")
            b.create_player("Second")
            s.line([a, b, c], "PLAYER_ENTERED second 127.0.0.4 Second")
            b.create_player("Third")
            self.assertEqual(deny_reason(b), "There are too many players from your address on this server.")
            # the other host is not affected, and the first client stays
            c.create_player("Other")
            c.create_player("Another")
            s.line([a, c], "PLAYER_ENTERED another 127.0.0.5 Another")
            self.assertNotIn("PLAYER_ENTERED third", s.srv.stdout())
            self.assertEqual([m for m in a.received if m.desc == vxlogin.LOGIN_DENY], [])

            # a client that leaves with its player, then a clean shutdown
            # with the other host's players still in the game
            a.logout()
            s.line([c], "PLAYER_LEFT first 127.0.0.4")
            self.assertEqual(s.srv.quit(), 0, s.srv.describe())


class SavedAndSentSettings(unittest.TestCase):
    def test_play_times_are_saved_and_minimum_play_times_reach_clients(self):
        with Server("PLAY_TIME_TOTAL 12\nMIN_PLAY_TIME_TEAM 3\n") as s:
            c = s.player_client("127.0.0.2")
            names = set()
            s.until([c], lambda: {"MIN_PLAY_TIME_TOTAL", "MIN_PLAY_TIME_ONLINE", "MIN_PLAY_TIME_TEAM",
                                  "PING_CHARITY_SERVER"} <= names.union(
                vxlogin.config_name(m) for m in c.received if m.desc == vxlogin.TRANSFER_CONFIG),
                "the synchronised player settings")
            s.srv.signal(signal.SIGHUP)
            path = os.path.join(s.srv.var, "user.cfg")
            s.until([c], lambda: os.path.exists(path) and "PLAY_TIME_TEAM" in s.srv.read_var("user.cfg"),
                    "user.cfg")
            saved = s.srv.read_var("user.cfg")
            self.assertIn(vxserver.right_aligned("PLAY_TIME_TOTAL", "12"), saved)
            self.assertIn("PLAY_TIME_ONLINE", saved)
            for unsaved in ("MIN_PLAY_TIME_TEAM", "MAX_PLAYERS_SAME_IP", "LADDERLOG_WRITE_CHAT",
                            "ALLOW_IMPOSTORS"):
                self.assertNotIn(unsaved, saved)


class Documentation(unittest.TestCase):
    def test_doc_lists_the_player_settings_with_their_help(self):
        names = ["AUTO_TEAM", "AUTO_TEAM_SPEC_SPAM", "ALLOW_TEAM_CHANGE", "MAX_PLAYERS_SAME_IP",
                 "BUG_COLOR_OVERFLOW", "ALLOW_ENEMIES_SAME_IP", "ALLOW_ENEMIES_SAME_CLIENT",
                 "PLAYER_RANDOM_COLOR", "PLAY_TIME_TOTAL", "PLAY_TIME_ONLINE", "PLAY_TIME_TEAM",
                 "MIN_PLAY_TIME_TOTAL", "MIN_PLAY_TIME_ONLINE", "MIN_PLAY_TIME_TEAM",
                 "PING_CHARITY_SERVER", "PING_CHARITY_MAX", "PING_CHARITY_MIN", "CHATTER_REMOVE_TIME",
                 "IDLE_REMOVE_TIME", "IDLE_KICK_TIME", "SILENCE_DEFAULT", "URL", "SERVER_OPTIONS",
                 "CONSOLE_LADDER_LOG", "LADDERLOG_DECORATE_TIMESTAMP", "CHAT_LOG", "LADDERLOG_WRITE_ALL",
                 "LADDERLOG_WRITE_PLAYER_ENTERED", "LADDERLOG_WRITE_POSITIONS", "ALLOW_IMPOSTERS",
                 "ALLOW_IMPOSTORS", "FILTER_COLOR_NAMES", "FILTER_DARK_COLOR_NAMES", "FILTER_NAME_ENDS",
                 "FILTER_NAME_MIDDLE", "LEGACY_LOG_NAMES", "WHITELIST_ENEMIES_USERNAME",
                 "WHITELIST_ENEMIES_IP"]
        vxserver.check_documented(self, ARGS.server, ARGS.data, names)


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
