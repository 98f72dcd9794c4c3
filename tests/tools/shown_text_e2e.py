"""Names, paths and URLs that a client, a file or the operator chooses reach
the console and the console log as they were typed, every "0x" in them shown
as "#": the console takes "0x" and the six characters after it for a colour
code wherever they stand, and would swallow them and leave a different
name. Checked on the real server: a map and a repository named with "0x"
in "is not cached" and "Downloading", an authority a client names in
the lines of its login, the values of the settings that hold a path, URL,
host or authority as their changes and reports quote them, and the name an
operator looks a player up by; a setting meant to carry colours keeps them.
Beside them, the help texts of the cycle settings that the round's rules
set."""

import unittest

import vxchat
import vxclient
import vxlogin
import vxplayer
import vxrounds
import vxserver
from vxhttp import Responder, password_authority

ARGS = None
BOUND = 30.0

MAP = "T/c/t0xff0000w-1.vxmap.xml"
SQUARE = ('<Wall><Point x="0" y="0"/><Point x="0" y="300"/><Point x="300" y="300"/>'
          '<Point x="300" y="0"/><Point x="0" y="0"/></Wall>')
SPAWN = '<Spawn x="150" y="20" xdir="0" ydir="1"/>'


def shown(text):
    """The text as the console shows it: every "0x" written "#"."""
    return text.replace("0x", "#")


def swallowed(text):
    """The text as the console would have shown it had its "0x" stayed: each
    with the six characters after it gone."""
    return vxchat.plain(text)


class Resources(unittest.TestCase):
    def test_a_map_from_a_repository_named_with_0x(self):
        # 0x7f.0.0.1 is 127.0.0.1 written as the system reads it too
        body = vxrounds.field_map("t0xff0000w", SQUARE + SPAWN)
        with Responder(lambda path: (200, body) if path == "/resource/" + MAP else (404, "")) as repo:
            repository = "http://0x7f.0.0.1:%d/resource/" % repo.port
            url = repository + MAP
            extra = "CONSOLE_LOG 1\nRESOURCE_REPOSITORY_SERVER %s\nMAP_FILE %s\n" % (repository, MAP)
            with vxlogin.LoginServer(ARGS.server, ARGS.data, extra) as s:
                not_cached = "Resource %s is not cached, fetching it.\n" % MAP
                downloading = "Downloading %s ...\n" % url
                at = s.srv.wait_for(shown(not_cached))
                at = s.srv.wait_for(shown(downloading), start=at)
                s.srv.wait_for("OK\n", start=at)
                s.command("QUIT")
                self.assertEqual(s.srv.wait_exit(), 0, s.srv.describe())
                out = s.srv.stdout()
                log = s.srv.read_var("consolelog.txt")
            # the repository was asked for the name as it is
            self.assertEqual(repo.paths, ["/resource/" + MAP])
        for where, text in (("standard output", out), ("consolelog.txt", log)):
            with self.subTest(where):
                for line in (not_cached, downloading):
                    self.assertIn(shown(line), text)
                    self.assertNotIn(swallowed(line), text)
                # the map downloaded under its own name is the map played
                self.assertNotIn("The map could not be used", text)
                self.assertNotIn("could not be loaded", text)


class Settings(unittest.TestCase):
    # each set twice from the console: the second change quotes both
    # values; a setting of one word is then asked for its value (the name
    # alone would empty a setting that takes the rest of the line)
    AS_TYPED = (
        ("MAP_FILE", "a/0xff0000b/first-1.vxmap.xml", "T/c/t0xff0000w-1.vxmap.xml", True),
        ("RESOURCE_REPOSITORY_SERVER", "http://0x7f.0.0.1:1/first/", "http://0x7f.0.0.1:2/0xabcdefres/", True),
        ("AUTHORITY_WHITELIST", "0x7f.1:1", "0x7f.1:2 0xdeadbeef.example", False),
    )
    # a setting meant to carry colours: its values keep them, the console
    # shows them without their codes
    COLOURED = ("SERVER_NAME", "0xff0000Red", "0x00ff00Green", True)

    def test_values_of_paths_urls_and_authorities_are_shown_as_typed(self):
        with vxlogin.LoginServer(ARGS.server, ARGS.data, "CONSOLE_LOG 1\n") as s:
            def typed(name, first, second, asked):
                s.command("%s %s" % (name, first))
                s.command("%s %s" % (name, second))
                lines = ["%s changed from %s to %s.\n" % (name, first, second)]
                if asked:
                    s.command(name)
                    lines.append("%s is currently set to %s.\n" % (name, second))
                return lines

            as_typed = [line for setting in self.AS_TYPED for line in typed(*setting)]
            coloured = typed(*self.COLOURED)
            # the operator looks up a player by a name with "0x" in it
            s.command("KILL t0xff0000w")
            no_match = "No player matches t0xff0000w.\n"
            # the console runs its lines in order: the last one's answer
            # comes after every other's, in either form
            s.srv.wait_for("No player matches t")
            s.command("QUIT")
            self.assertEqual(s.srv.wait_exit(), 0, s.srv.describe())
            out = s.srv.stdout()
            log = s.srv.read_var("consolelog.txt")
        for where, text in (("standard output", out), ("consolelog.txt", log)):
            with self.subTest(where):
                for line in as_typed + [no_match]:
                    self.assertIn(shown(line), text)
                    self.assertNotIn(swallowed(line), text)
                for line in coloured:
                    self.assertIn(swallowed(line), text)
                    self.assertNotIn(shown(line), text)


class LoginServer(vxplayer.Watched, vxchat.ChatServer):
    def __init__(self, extra=""):
        super().__init__(ARGS.server, ARGS.data, "AUTO_TEAM 0\nTRUST_LAN 1\nGLOBAL_ID 1\n" + extra)

    def speaker(self, client, name):
        oid = client.create_player(name)
        self.printed([client], "[L] PLAYER_ENTERED %s " % name.lower())
        return oid


def login_wanted(client, oid, login):
    """The client's wish to log in as login ("user@authority"), as a client
    sends it from its login menu: player id, wanted, the name."""
    return client.message(204, [oid, 1] + vxclient.enc_string(login))


class Authorities(unittest.TestCase):
    def test_an_authority_named_with_0x(self):
        # a whitelisted authority, asked for the password's method: the
        # request line and the password request name it; one that is not
        # whitelisted fails with a line that names it
        expected = [""]
        with password_authority(expected) as auth:
            authority = "0x7f.1:%d" % auth.port
            with LoginServer("AUTHORITY_WHITELIST %s\n" % authority) as s:
                a = s.chat_client("127.0.0.2")
                joe = s.speaker(a, "joe")
                a.send(login_wanted(a, joe, "joe@" + authority))
                m = a.wait_for(vxlogin.PASSWORD_REQUEST, BOUND)
                self.assertIsNotNone(m, s.srv.describe())
                request = vxlogin.PasswordRequest(m)
                # the client reads it in the same form
                self.assertIn("Log in with the authority %s." % shown(authority), request.message)
                asked = 'asks to log in as joe with the authority "%s".\n' % authority
                responded = "(method md5): Log in with the authority %s.\n" % authority
                for line in (asked, responded):
                    s.printed([a], shown(line))
                    self.assertNotIn(swallowed(line), s.srv.stdout())
            self.assertEqual([p.split("?")[1].split("&")[0] for p in auth.paths],
                             ["query=methods", "query=params"])

            with LoginServer() as s:
                a = s.chat_client("127.0.0.2")
                joe = s.speaker(a, "joe")
                a.send(login_wanted(a, joe, "joe@" + authority))
                failed = ('The login failed: The authority "%s" lies on an internal address and is not '
                          "on this server's whitelist.\n" % authority)
                s.printed([a], shown(failed))
                self.assertNotIn(swallowed(failed), s.srv.stdout())
                # the client is told in the same words
                s.until([a], lambda: a.has_chat(lambda l: shown(failed) in l.text, (vxchat.CONSOLE,)),
                        "the failure to the client")


class HelpTexts(unittest.TestCase):
    def test_the_cycle_settings_the_rules_set_say_so(self):
        # a value given one of them lasts only until the round's rule sets
        # it again (at start-up already, without a line): the help says which
        rc, out, err = vxserver.run_once(ARGS.server, ARGS.data, ["--doc"])
        self.assertEqual(rc, 0, err)
        lines = {l.split(" ", 1)[0]: l for l in out.splitlines() if l.strip()}
        for name, rule in (("CYCLE_WALLS_LENGTH", "WALLS_LENGTH"),
                           ("CYCLE_WALLS_STAY_UP_DELAY", "WALLS_STAY_UP_DELAY"),
                           ("CYCLE_EXPLOSION_RADIUS", "EXPLOSION_RADIUS")):
            with self.subTest(name):
                help_text = lines[name]
                self.assertIn("The round's %s (SP_%s " % (rule, rule), help_text)
                self.assertIn("at every round start", help_text)


if __name__ == "__main__":
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
