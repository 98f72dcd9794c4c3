"""Chat commands on the real server over UDP, each client on its own
loopback address: the player list from chat and from the console, help,
unknown words in any case, refusals for players without rights, and the
team listing."""

import unittest

import vxchat
import vxplayer
import vxserver

ARGS = None


class Server(vxplayer.Watched, vxchat.ChatServer):
    def __init__(self, extra=""):
        super().__init__(ARGS.server, ARGS.data, "AUTO_TEAM 0\n" + extra)

    def speaker(self, client, name, others=()):
        oid = client.create_player(name)
        self.printed([client] + list(others), "[L] PLAYER_ENTERED %s " % name.lower())
        return oid

    def answer(self, client, text, others=()):
        """Waits until a console text to the client contains text."""
        self.until([client] + list(others),
                   lambda: client.has_chat(lambda l: text in l.plain, (vxchat.CONSOLE,)),
                   "%r to the client" % text)


class Commands(unittest.TestCase):
    def test_lists_help_and_refusals(self):
        with Server() as s:
            a = s.chat_client("127.0.0.2")
            b = s.chat_client("127.0.0.3")
            ann = s.speaker(a, "Ann", [b])
            s.speaker(b, "Bob", [a])

            a.say(ann, "/PLAYERS")
            s.answer(a, "/players: 2 players.", [b])
            lines = [l.plain for l in a.chat_lines((vxchat.CONSOLE,))]
            self.assertTrue(any(l.startswith("%d: Ann ( ), IP = your own" % a.slot) for l in lines), lines)
            # a guest sees no other address
            self.assertFalse(any("127.0.0.3" in l for l in lines), lines)

            a.say(ann, "/players bo")
            s.answer(a, "/players: 1 players found.", [b])

            a.say(ann, "/help")
            s.answer(a, "Help topics:", [b])
            a.say(ann, "/help commands_team")
            s.answer(a, "/teamleave", [b])

            a.say(ann, "/Frobnicate now")
            s.answer(a, "/frobnicate", [b])

            a.say(ann, "/admin CASACL 0")
            s.answer(a, "You may not use /admin.", [b])
            a.say(ann, "/op Bob")
            s.answer(a, "You may not use /op.", [b])

            # the console's own list names every address
            s.command("PLAYERS")
            s.printed([a, b], "IP = 127.0.0.3")
            s.printed([a, b], "PLAYERS: 2 players.")

    def test_numbers_beyond_the_int_range_are_clamped(self):
        with Server("ACCESS_LEVEL_SHUFFLE_UP 20\n") as s:
            a = s.chat_client("127.0.0.2")
            ann = s.speaker(a, "Ann")
            # without a team, Ann stands at the last position
            a.say(ann, "/shuffle +2147483647")
            s.answer(a, "You are already at that position.")
            a.say(ann, "/shuffle 99999999999999999999")
            s.answer(a, "Usage: /shuffle")
            a.say(ann, "/players")
            s.answer(a, "/players: 1 players.")

    def test_console_help_topics(self):
        with Server('ADD_HELP_TOPIC house_rules "House rules" "Be kind."\n') as s:
            a = s.chat_client("127.0.0.2")
            ann = s.speaker(a, "Ann")
            a.say(ann, "/help house_rules")
            s.answer(a, "Be kind.")
            s.command("REMOVE_HELP_TOPIC house_rules")
            s.printed([a], "Help topic house_rules removed.")
            a.say(ann, "/help house_rules")
            s.answer(a, "There is no help on house_rules.")


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
