"""Moderation console commands on the real server with clients on their own
loopback addresses: kicks with their reasons and the other clients told,
bans that refuse new logins and survive a restart, silence, suspension,
renaming, messages to one client, slaps, and the list of administrators."""

import unittest

import vxgame
import vxlogin
import vxmod
import vxplayer
import vxserver
import vxteam

ARGS = None
BOUND = vxmod.BOUND


class Server(vxmod.ModServer):
    def __init__(self, extra="", **kw):
        super().__init__(ARGS.server, ARGS.data, extra, **kw)


def deny_reason(client):
    m = client.wait_for(vxlogin.LOGIN_DENY, BOUND)
    return vxlogin.Deny(m).reason if m else None


class Kicking(unittest.TestCase):
    def test_kick_tells_the_reason_and_the_others_see_the_player_go(self):
        with Server("AUTO_TEAM 0\n") as s:
            a, oid = s.player("127.0.0.2", "Alice")
            b, _ = s.player("127.0.0.3", "Bob")
            self.assertIsNotNone(b.wait_for_player(lambda p: p.id == oid, BOUND))

            # the short form prints the usage and kicks nobody
            s.command("KICK")
            s.printed([a, b], "Usage: KICK")

            s.command("KICK Alice go away now")
            self.assertEqual(deny_reason(a), "go away now")
            s.printed([b], "[L] PLAYER_LEFT alice 127.0.0.2")
            s.seen(b, vxplayer.PLAYER_REMOVED, oid)

    def test_kick_by_client_number_without_reason_uses_the_default(self):
        with Server("AUTO_TEAM 0\nDEFAULT_KICK_REASON be nice\n") as s:
            a, _ = s.player("127.0.0.2", "Alice")
            s.command("KICK %d" % a.slot)
            self.assertEqual(deny_reason(a), "be nice")


class Moving(unittest.TestCase):
    def test_move_to_sends_the_client_to_another_server(self):
        cases = [
            ("MOVE_TO %d elsewhere.example:4600 see you there", "elsewhere.example", 4600, "see you there"),
            ("KICK_TO %d", "default.example", 4711, "off you go"),
            ("MOVE_TO %d other.example:99999", "other.example", 4711, "off you go"),
        ]
        extra = ("AUTO_TEAM 0\nDEFAULT_KICK_TO_SERVER default.example\nDEFAULT_KICK_TO_PORT 4711\n"
                 "DEFAULT_KICK_TO_REASON off you go\n")
        with Server(extra) as s:
            # a player who stays keeps the game going between the moves
            s.player("127.0.0.9", "Stay")
            for i, (line, server, port, reason) in enumerate(cases):
                a, _ = s.player("127.0.0.%d" % (2 + i), "Mover" + "ABC"[i])
                s.command(line % a.slot)
                m = a.wait_for(vxlogin.LOGIN_DENY, BOUND)
                self.assertIsNotNone(m, s.srv.describe())
                deny = vxlogin.Deny(m)
                self.assertEqual((deny.reason, deny.redirect, deny.port), (reason, server, port), line)
            s.command("MOVE_TO")
            s.printed([], "Usage: MOVE_TO")


class Banning(unittest.TestCase):
    def test_ban_refuses_new_logins_and_survives_a_restart(self):
        with Server("AUTO_TEAM 0\n") as s:
            a, _ = s.player("127.0.0.2", "Alice")
            s.command("BAN")
            s.printed([a], "Usage: BAN")
            s.command("BAN Alice 30 cheating")
            self.assertEqual(deny_reason(a), "cheating")
            again = vxplayer.PlayerClient(s.port, host="127.0.0.2")
            s.clients.append(again)
            answer = again.login()
            self.assertIsInstance(answer, vxlogin.Deny, s.srv.describe())
            # another address is still welcome
            other = vxplayer.PlayerClient(s.port, host="127.0.0.4")
            s.clients.append(other)
            self.assertIsInstance(other.login(), vxlogin.Accept, s.srv.describe())
            bans = s.srv.read_var("bans.txt")
        self.assertIn("127.0.0.2", bans)

        with Server("AUTO_TEAM 0\n", var_files={"bans.txt": bans}) as s:
            again = vxplayer.PlayerClient(s.port, host="127.0.0.2")
            s.clients.append(again)
            self.assertIsInstance(again.login(), vxlogin.Deny, s.srv.describe())


class Punishing(unittest.TestCase):
    def test_silence_suspend_rename_slap_and_messages(self):
        with Server("AUTO_TEAM 0\n") as s:
            a, oid = s.player("127.0.0.2", "Alice")
            b, bob = s.player("127.0.0.3", "Bob")
            # Bob plays, so rounds run: a forced name is taken at the next
            # round's player update
            vxgame.follow(b)
            vxteam.new_team(b, bob)

            s.command("SILENCE Alice")
            s.told(b, "Alice", [a])
            s.printed([a, b], "was silenced")
            s.command("VOICE Alice")
            s.printed([a, b], "may chat again")

            s.command("SUSPEND Alice 3")
            s.printed([a, b], "is suspended for 3 rounds")
            s.command("SUSPEND Alice -1")
            s.printed([a, b], "is no longer suspended")

            s.command("SLAP Alice 2")
            s.printed([a, b], "was slapped and lost 2 points")
            slapped = b.wait_for_player(lambda p: p.id == oid and p.score == -2, BOUND)
            self.assertIsNotNone(slapped, s.srv.describe())

            # an unquoted message of two words is not a message
            s.command("PLAYER_MESSAGE Alice hello there")
            s.printed([a, b], "Usage: PLAYER_MESSAGE")
            s.command('PLAYER_MESSAGE Alice "hello there"')
            s.told(a, "hello there", [b])
            self.assertFalse(any("hello there" in t for t in vxmod.console_texts(b)))

            s.command("RENAME Alice Zora")
            # the round ends as an operator would end it
            s.command("DECLARE_ROUND_WINNER Bob")
            s.printed([a, b], "[L] PLAYER_RENAMED ")
            renamed = b.wait_for_player(lambda p: p.id == oid and p.name == "Zora", BOUND)
            self.assertIsNotNone(renamed, s.srv.describe())


class Listing(unittest.TestCase):
    def test_admins_lists_configured_users_best_level_first(self):
        extra = "USER_LEVEL zed 1\nUSER_LEVEL amy 2\nUSER_LEVEL far 10\n"
        with Server(extra) as s:
            s.command("ADMINS")
            s.printed([], "ADMINS: 2 users and 0 authorities in 2 levels.")
            out = s.srv.stdout()
            self.assertLess(out.find("zed"), out.find("amy"))
            self.assertEqual(out.find("far"), -1)


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
