"""Chat on the real server over UDP, each client on its own loopback
address: the forms each kind of client receives, the console, ladder and
chat log lines, private, emote and shouted lines, the length limit, the
cheat check, intercepted commands and the console's own speech."""

import unittest

import vxchat
import vxobjects
import vxplayer
import vxserver

ARGS = None
BOUND = 30.0


class Server(vxplayer.Watched, vxchat.ChatServer):
    def __init__(self, extra=""):
        super().__init__(ARGS.server, ARGS.data, "AUTO_TEAM 0\n" + extra)

    def speaker(self, client, name, others):
        """A player of the client, known to the server by its entry line."""
        oid = client.create_player(name)
        self.printed([client] + others, "[L] PLAYER_ENTERED %s " % name.lower())
        return oid


def heard(client, text, kinds=(vxchat.CHAT, vxchat.CHAT_CLIENT, vxchat.CONSOLE)):
    return lambda: client.has_chat(lambda l: text in l.plain, kinds)


class Forms(unittest.TestCase):
    def test_each_client_gets_the_form_its_version_takes_and_the_logs_get_the_line(self):
        with Server("CHAT_LOG 1\nLADDERLOG_WRITE_CHAT 1\n") as s:
            a = s.chat_client("127.0.0.2", vxchat.HANDLER)
            b = s.chat_client("127.0.0.3", vxchat.RELAY)
            c = s.chat_client("127.0.0.4", vxchat.LEGACY)
            everyone = [a, b, c]
            oid = s.speaker(a, "Alice", [b, c])
            a.say(oid, "hello there")
            s.printed(everyone, "[L] CHAT alice hello there\n")
            s.printed(everyone, "Alice: hello there\n")

            full = a.wait_chat(lambda l: "hello there" in l.text, BOUND)
            self.assertIsNotNone(full, s.srv.describe())
            self.assertEqual((full.desc, full.speaker, full.plain),
                             (vxchat.CHAT_CLIENT, oid, "Alice: hello there"))
            relay = b.wait_chat(lambda l: "hello there" in l.text, BOUND)
            self.assertIsNotNone(relay)
            self.assertEqual((relay.desc, relay.speaker, relay.plain), (vxchat.CHAT, oid, "hello there"))
            legacy = c.wait_chat(lambda l: "hello there" in l.text, BOUND)
            self.assertIsNotNone(legacy)
            self.assertEqual((legacy.desc, legacy.plain), (vxchat.CONSOLE, "Alice: hello there\n"))

            s.until(everyone, lambda: "alice hello there" in s.srv.read_var("chatlog.txt"), "chat log")
            line = [l for l in s.srv.read_var("chatlog.txt").splitlines() if "alice hello there" in l][0]
            self.assertRegex(line, r"^\[\d{4}/\d\d/\d\d-\d\d:\d\d:\d\d\] alice hello there$")

    def test_a_line_for_another_clients_player_disconnects_the_sender(self):
        with Server() as s:
            a = s.chat_client("127.0.0.2")
            b = s.chat_client("127.0.0.3")
            oid = s.speaker(a, "Alice", [b])
            b.say(oid, "forged words")
            s.printed([a, b], "User %d tried to cheat.\n" % b.slot)
            a.pump(1.0)
            self.assertFalse(a.has_chat(lambda l: "forged" in l.text))
            self.assertNotIn("forged words", s.srv.stdout())


class Routing(unittest.TestCase):
    def test_private_emote_and_shouted_lines(self):
        with Server("ACCESS_LEVEL_SPY_MSG 20\nDEFAULT_SHOUT_SPECTATOR 0\n") as s:
            a = s.chat_client("127.0.0.2")
            b = s.chat_client("127.0.0.3")
            c = s.chat_client("127.0.0.4", vxchat.LEGACY)
            everyone = [a, b, c]
            alice = s.speaker(a, "Alice", [b, c])
            s.speaker(b, "Bob", [a, c])
            s.speaker(c, "Carol", [a, b])

            # every spy level reads private lines: Carol too, in the legacy form
            a.say(alice, "/msg Bob meet me")
            s.until(everyone, heard(b, "Alice --> Bob: meet me", [vxchat.CHAT_CLIENT]), "private line")
            s.until(everyone, heard(a, "Alice --> Bob: meet me", [vxchat.CONSOLE]), "own copy")
            s.until(everyone, heard(c, "Alice: ( --> Bob ) meet me", [vxchat.CONSOLE]), "spy copy")

            a.say(alice, "/me waves")
            s.until(everyone, heard(b, "* Alice waves *"), "emote")
            s.until(everyone, heard(c, "* Alice waves *"), "legacy emote")

            # spectators talk among themselves by default here; /shout is public
            a.say(alice, "among us")
            s.until(everyone, heard(b, "Alice --> Spectator: among us"), "spectator chat")
            a.say(alice, "/shout to all")
            s.until(everyone, heard(b, "Alice: to all"), "shouted line")

    def test_shout_rights_and_the_length_limit(self):
        with Server("ACCESS_LEVEL_SHOUT 19\nSPAM_MAXLEN 30\n") as s:
            a = s.chat_client("127.0.0.2")
            b = s.chat_client("127.0.0.3")
            alice = s.speaker(a, "Alice", [b])
            s.speaker(b, "Bob", [a])
            # under mode 1 without the shout level, plain lines go to the spectators
            a.say(alice, "quietly")
            s.until([a, b], heard(b, "Alice --> "), "team form")
            a.say(alice, "/shout loudly")
            s.until([a, b], heard(a, "You are not allowed to speak publicly"), "refusal")
            s.command("ACCESS_LEVEL_SHOUT 20")
            s.printed([a, b], "ACCESS_LEVEL_SHOUT")
            a.say(alice, "x" * 31)
            s.until([a, b], heard(b, "Alice: " + "x" * 31), "longest line")
            a.say(alice, "y" * 32)
            a.say(alice, "/shout after")
            s.until([a, b], heard(b, "Alice: after"), "next line")
            self.assertFalse(b.has_chat(lambda l: "y" * 32 in l.text))
            self.assertFalse(a.has_chat(lambda l: "yyy" in l.text))


class Commands(unittest.TestCase):
    def test_intercepted_commands_reach_the_scripts_and_nobody_else(self):
        with Server("INTERCEPT_COMMANDS /vote /msg\n") as s:
            a = s.chat_client("127.0.0.2")
            b = s.chat_client("127.0.0.3")
            alice = s.speaker(a, "Alice", [b])
            a.say(alice, "/Vote kick bob")
            s.printed([a, b], "[L] COMMAND /vote alice kick bob\n")
            s.printed([a, b], "[cmd] alice: /Vote kick bob\n")
            a.say(alice, "/m bob hi")
            s.printed([a, b], "[L] COMMAND /m alice bob hi\n")
            a.pump(1.0)
            b.pump(0.5)
            for c in (a, b):
                self.assertFalse(c.has_chat(lambda l: "kick bob" in l.text or "bob hi" in l.text))

    def test_the_console_says_lines_as_admin(self):
        with Server() as s:
            a = s.chat_client("127.0.0.2")
            b = s.chat_client("127.0.0.3", vxchat.LEGACY)
            s.command("SAY the server restarts soon")
            for c in (a, b):
                s.until([a, b], heard(c, "Admin: the server restarts soon", [vxchat.CONSOLE]), "admin line")
            s.printed([a, b], "Admin: the server restarts soon")


class Leaving(unittest.TestCase):
    def test_a_deleted_only_player_stays_a_spectator_and_every_removal_is_sent(self):
        with Server() as s:
            a = s.chat_client("127.0.0.2")
            b = s.chat_client("127.0.0.3")
            old = s.speaker(a, "Alice", [b])
            self.assertIsNotNone(b.wait_for_player(lambda p: p.id == old, BOUND), s.srv.describe())

            def removed(oid):
                return lambda: any(m.desc == vxplayer.PLAYER_REMOVED and m.data[:1] == [oid] for m in b.received)

            # the client deletes its only player: the server keeps it as a
            # spectator that everybody still sees
            a.send(a.message(vxobjects.NET_DESTROY, [old]))
            kept = b.wait_for_player(lambda p: p.id == old and p.flags & 2, BOUND)
            self.assertIsNotNone(kept, s.srv.describe())
            self.assertFalse(removed(old)())

            # a new player of the client ends the kept one
            new = s.speaker(a, "Alice2", [b])
            s.until([a, b], removed(old), "removal of the kept spectator")

            # leaving: the ladder hears of it and so do the other clients
            a.logout()
            s.printed([b], "[L] PLAYER_LEFT alice2 127.0.0.2\n")
            s.until([b], removed(new), "removal of the leaving player")


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
