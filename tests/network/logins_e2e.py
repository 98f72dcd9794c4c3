"""Password logins on the real server over UDP, each client on its own
loopback address: local accounts made with "LOCAL_USER", a wrong password,
an authority answering on 127.0.0.1 (allowed only when whitelisted), and
what a login grants: "/admin", "/op", reserved names and hidden operators."""

import socket
import unittest

import vxchat
import vxlogin
import vxplayer
import vxserver
import vxteam
from vxhttp import password_authority

ARGS = None
BOUND = 30.0


class Server(vxplayer.Watched, vxchat.ChatServer):
    def __init__(self, extra=""):
        # the server listens on every address: it cannot tell which one a
        # client addressed, so it trusts the address clients on the
        # local network say they saw
        super().__init__(ARGS.server, ARGS.data, "AUTO_TEAM 0\nTRUST_LAN 1\n" + extra)

    def speaker(self, client, name, others=(), **kw):
        oid = client.create_player(name, **kw)
        self.printed([client] + list(others), "[L] PLAYER_ENTERED %s " % name.lower())
        return oid

    def heard(self, client, text, others=()):
        """Waits until a console text to the client contains text."""
        self.until([client] + list(others),
                   lambda: client.has_chat(lambda l: text in l.plain, (vxchat.CONSOLE,)),
                   "%r to the client" % text)

    def login(self, client, oid, line, password, others=(), address=None):
        """Says the login line, answers the password request with the
        password; returns the request."""
        client.say(oid, line)
        m = client.wait_for(vxlogin.PASSWORD_REQUEST, BOUND)
        assert m is not None, "no password request" + self.srv.describe()
        request = vxlogin.PasswordRequest(m)
        address = address or "127.0.0.1:%d" % self.port
        answer = vxlogin.password_answer(request, password, address)
        client.send(client.message(vxlogin.PASSWORD_ANSWER,
                                   vxlogin.answer_data(answer, request.user, address)))
        return request


BOSS = "LOCAL_USER boss pw\nUSER_LEVEL boss@ 1\n"


def boss_and_bob(s, **kw):
    """Clients a (player boss, kw: its creation fields) and b (player Bob)."""
    a = s.chat_client("127.0.0.2")
    b = s.chat_client("127.0.0.3")
    boss = s.speaker(a, "boss", [b], **kw)
    bob = s.speaker(b, "Bob", [a])
    return a, b, boss, bob


class LocalAccounts(unittest.TestCase):
    def test_right_and_wrong_passwords(self):
        with Server("LOCAL_USER joe secret\n") as s:
            a = s.chat_client("127.0.0.2")
            joe = s.speaker(a, "joe")

            request = s.login(a, joe, "/login", "wrong")
            self.assertEqual((request.user, request.method, request.failed_before), ("joe", "md5", False))
            s.heard(a, "The login failed: Wrong password for the local account joe.")

            # (a new line: the same one again would be dropped as a repeat)
            request = s.login(a, joe, "/login joe@", "secret")
            self.assertTrue(request.failed_before)
            s.printed([a], "joe logged in as joe@ with access level Local user.")

            # the account's password shows nowhere
            self.assertNotIn("secret", s.srv.stdout())

    def test_an_account_typed_on_the_console_keeps_its_password_secret(self):
        with Server("CONSOLE_LOG 1\n") as s:
            a = s.chat_client("127.0.0.2")
            amy = s.speaker(a, "amy")
            s.command("LOCAL_USER amy topsecret")
            s.command("LOCAL_USER")  # a syntax error, printed after the first line ran
            s.printed([a], "Usage: LOCAL_USER <name> <password>")
            s.login(a, amy, "/login", "topsecret")
            s.printed([a], "amy logged in as amy@ with access level Local user.")
            self.assertNotIn("topsecret", s.srv.stdout())
            self.assertNotIn("topsecret", s.srv.read_var("consolelog.txt"))

    def test_operator_rights_after_login(self):
        with Server(BOSS + "RESERVE_SCREEN_NAME Chief boss@\n") as s:
            a, b, boss, _ = boss_and_bob(s)

            a.say(boss, "/op Bob")
            s.heard(a, "You may not use /op.", [b])

            s.login(a, boss, "/login", "pw", [b])
            s.printed([a, b], "logged in as boss@ with access level Administrator")

            a.say(boss, "/admin CONSOLE_MESSAGE from the boss")
            s.heard(b, "from the boss", [a])
            a.say(boss, "/op Bob 7")
            s.printed([a, b], "Bob logged in as")

            # the reserved name: kept for its owner, numbered for others; a
            # name changes at the player update of a round, and rounds run
            # while somebody plays
            vxteam.new_team(a, boss)
            a.sync_player(boss, "Chief")
            s.printed([a, b], "127.0.0.2 Chief\n")
            c = s.chat_client("127.0.0.4")
            c.create_player("Chief")
            s.printed([a, b, c], "[L] PLAYER_ENTERED chief2 ")

    def test_a_hidden_operator(self):
        with Server(BOSS + "ACCESS_LEVEL_HIDE_OF 2\nACCESS_LEVEL_HIDE_TO 2\n") as s:
            a, b, oid, bob = boss_and_bob(s, flags=4)  # boss is stealthy
            s.login(a, oid, "/login", "pw", [b])
            s.heard(a, "logged in as boss@", [b])
            b.say(bob, "/players")
            s.heard(b, "/players: 2 players.", [a])
            lines = [l.plain for l in b.chat_lines((vxchat.CONSOLE,))]
            self.assertTrue(any(l.startswith("%d: boss ( )" % a.slot) for l in lines), lines)
            self.assertFalse(any("boss@" in l for l in lines), lines)


class Authorities(unittest.TestCase):
    def authority(self, expected_hash):
        return password_authority(expected_hash)

    def test_a_whitelisted_loopback_authority(self):
        expected = [""]
        with self.authority(expected) as auth:
            # written with a capital X: the lower-case form would read as a
            # colour code in chat
            written = "0X7F.0.0.1:%d" % auth.port
            name = "0x7f.0.0.1:%d" % auth.port
            with Server("GLOBAL_ID 1\nAUTHORITY_WHITELIST %s\n" % name) as s:
                a = s.chat_client("127.0.0.2")
                joe = s.speaker(a, "joe")
                a.say(joe, "/login joe@" + written)
                m = a.wait_for(vxlogin.PASSWORD_REQUEST, BOUND)
                self.assertIsNotNone(m, s.srv.describe())
                vxlogin.answer_remote_request(a, m, "secret", s.port, expected)
                s.printed([a], "with access level Remote user.")
            self.assertEqual([p.split("?")[1].split("&")[0] for p in auth.paths],
                             ["query=methods", "query=params", "query=check"])

    def test_an_internal_authority_that_is_not_whitelisted(self):
        with self.authority([""]) as auth:
            with Server("GLOBAL_ID 1\n") as s:
                a = s.chat_client("127.0.0.2")
                joe = s.speaker(a, "joe")
                a.say(joe, "/login joe@0X7F.0.0.1:%d" % auth.port)
                s.heard(a, "lies on an internal address")
            self.assertEqual(auth.paths, [])

    def test_the_server_quits_cleanly_while_an_authority_is_silent(self):
        with socket.socket() as listener:
            listener.bind(("127.0.0.1", 0))
            listener.listen(4)
            listener.settimeout(BOUND)
            port = listener.getsockname()[1]
            with Server("GLOBAL_ID 1\nAUTHORITY_WHITELIST 0x7f.0.0.1:%d\n" % port) as s:
                a = s.chat_client("127.0.0.2")
                joe = s.speaker(a, "joe")
                a.say(joe, "/login joe@0X7F.0.0.1:%d" % port)
                connection, _ = listener.accept()  # the query waits for an answer
                with connection:
                    self.assertEqual(s.srv.quit(), 0, s.srv.describe())
                    err = s.srv.stderr()
                    self.assertNotIn("Sanitizer", err)
                    self.assertNotIn("runtime error", err)

    def test_remote_logins_are_off_by_default(self):
        with Server() as s:
            a = s.chat_client("127.0.0.2")
            joe = s.speaker(a, "joe")
            a.say(joe, "/login joe@forum.example.org")
            s.heard(a, "This server does not accept logins with other authorities.")


if __name__ == "__main__":
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
