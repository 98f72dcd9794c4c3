"""Configuration files of the real server: the fixed load order, "INCLUDE" and
"SINCLUDE", and the hang-up signal that writes "user.cfg" and reloads."""

import os
import signal
import stat
import unittest

import vxserver

ARGS = None
READY = "Timestamp: "  # printed when the host loop starts napping


def server(**kw):
    return vxserver.VxServer(ARGS.server, ARGS.data, **kw)


# Every file of the start-up order names an unregistered word; the registry
# reports each one (with the word), so the reports show the order in which
# the lines ran. Lines of "user.cfg" with unknown names are ignored silently.
ORDER_FILES = dict(
    var_files={
        "user.cfg": "CONSOLE_ROWS 3\nCONSOLE_ROWS_MAX 30\nORDER_USER_IGNORED\n",
        "autoexec.cfg": "ORDER_AUTOEXEC_VAR\n",
        "inc_a.cfg": "ORDER_INCLUDED_VAR\n",
    },
    config_files={
        "settings.cfg": "ORDER_SETTINGS_1\n"
                        "INCLUDE inc_a.cfg\n"
                        "INCLUDE inc_b.txt\n"
                        "SINCLUDE missing_s.cfg\n"
                        "INCLUDE missing_i.cfg\n"
                        "CONSOLE_ROWS 4\n"
                        "ORDER_SETTINGS_2\n",
        "inc_a.cfg": "ORDER_INCLUDED_CONFIG\n",
        "inc_b.txt": "ORDER_INCLUDED_TXT\n",
        "settings_dedicated.cfg": "ORDER_DEDICATED\n",
        "extra.cfg": "ORDER_EXTRA\n",
        "autoexec.cfg": "ORDER_AUTOEXEC_CONFIG\n",
    },
    data_files={"moviepack/settings.cfg": "ORDER_MOVIEPACK\n"},
    default_config=False,
    args=["-e", "extra.cfg"],
)

EXPECTED_ORDER = ["ORDER_SETTINGS_1", "ORDER_INCLUDED_VAR", "ORDER_INCLUDED_TXT", "missing_i.cfg",
                  "ORDER_SETTINGS_2", "ORDER_DEDICATED", "ORDER_EXTRA", "ORDER_MOVIEPACK",
                  "ORDER_AUTOEXEC_CONFIG", "ORDER_AUTOEXEC_VAR"]


def user_cfg_lines(srv):
    return srv.read_var("user.cfg").splitlines(True)


def check_user_cfg_layout(test, srv):
    path = os.path.join(srv.var, "user.cfg")
    test.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
    lines = user_cfg_lines(srv)
    test.assertTrue(lines)
    names = []
    for line in lines:
        test.assertTrue(line.endswith("\n"))
        name = line[:28].strip() if len(line) > 28 and line[28] == " " else line.split(" ")[0]
        # right-aligned to 28 characters; a longer name is written whole
        if len(name) <= 28:
            test.assertEqual(line[:28], name.rjust(28), line)
            test.assertEqual(line[28], " ", line)
        names.append(name)
    test.assertEqual(names, sorted(names, key=lambda n: n.encode()))
    return dict((l[:28].strip() if len(l) > 28 else l.split(" ")[0], l[29:-1]) for l in lines)


class LoadOrder(unittest.TestCase):
    def test_files_load_in_fixed_order_with_includes(self):
        with server(**ORDER_FILES) as srv:
            srv.wait_for(READY)
            out = srv.stdout()
            positions = [out.find(word) for word in EXPECTED_ORDER]
            self.assertNotIn(-1, positions, out)
            self.assertEqual(positions, sorted(positions), out)
            for absent in ("ORDER_USER_IGNORED", "ORDER_INCLUDED_CONFIG", "missing_s.cfg"):
                self.assertNotIn(absent, out)
            self.assertEqual(srv.quit(), 0, srv.describe())

    def test_no_configuration_at_all_is_quiet(self):
        with server(default_config=False) as srv:
            srv.wait_for(READY)
            self.assertEqual(srv.quit(), 0, srv.describe())
            # the missing settings.cfg is reported on standard error only
            self.assertIn("Configuration files not found. Check your installation.", srv.stderr())


    def test_bundled_configuration_loads_without_a_refusal(self):
        # every line of the shipped files reads as what it sets, at the start
        # as at a reload: none is refused, unreadable or unknown
        refusals = ("is not accepted", "Cannot read a value", "Unknown command", "cannot be changed")
        shown = "DEDICATED_IDLE is currently set to 24."
        # "autoexec.cfg" runs last: it shows that the shipped files ran
        with server(var_files={"autoexec.cfg": "DEDICATED_IDLE\n"}) as srv:
            srv.wait_for(READY)
            srv.wait_for(shown)
            srv.signal(signal.SIGHUP)
            srv.wait_until(lambda: srv.stdout().count(shown) >= 2, "the reload")
            self.assertEqual(srv.quit(), 0, srv.describe())
            out = srv.stdout()
            for refusal in refusals:
                self.assertNotIn(refusal, out)


class Values(unittest.TestCase):
    def test_every_refused_value_is_reported_in_one_wording_as_typed(self):
        # (setting, value it holds, typed value, the value as the line shows
        # it): beyond the range, characters glued on, beyond the type, no
        # number at all; a "0x" is shown as "#", never taken for a colour code
        cases = [("TEAM_RED_1", "4", "65536", "65536"), ("TEAM_RED_1", "4", "1e3", "1e3"),
                 ("TEAM_RED_1", "4", "15abc", "15abc"), ("LIMIT_ROUNDS", "10", "1e20", "1e20"),
                 ("LIMIT_ROUNDS", "10", "99999999999", "99999999999"), ("CYCLE_SPEED", "10", "1.5abc", "1.5abc"),
                 ("CYCLE_SPEED", "10", "nan", "nan"), ("CYCLE_SPEED", "10", "inf", "inf"),
                 ("LIMIT_ROUNDS", "10", "ten rounds", "ten"), ("TEAM_RED_1", "4", "0x10", "#10"),
                 ("TEAM_RED_1", "4", "0x10abcdef and more", "#10abcdef")]
        with server() as srv:
            srv.wait_for(READY)
            for name, held, typed, shown in cases:
                with self.subTest(typed):
                    mark = len(srv.stdout())
                    srv.write("%s %s\n%s\n" % (name, typed, name))
                    end = srv.wait_for("%s is currently set to %s." % (name, held), start=mark)
                    self.assertIn("\n[0] %s stays %s: the value %s is not accepted.\n[0] %s is currently"
                                  % (name, held, shown, name), srv.stdout()[mark - 1:end])
            # blanks after a number, and words after them, are no part of it
            mark = len(srv.stdout())
            srv.write("TEAM_RED_1 15 \t and more\n")
            srv.wait_for("TEAM_RED_1 changed from 4 to 15.", start=mark)
            self.assertEqual(srv.quit(), 0, srv.describe())
            self.assertNotIn("Cannot read a value", srv.stdout())


class WallSettings(unittest.TestCase):
    def test_wall_and_explosion_settings_are_known_from_the_first_line(self):
        # each start-up file sets one, the last one shows them all; the
        # console's first line, typed before the server is up, sets one more
        files = dict(config_files={"settings.cfg": "CYCLE_WALLS_LENGTH 123\n",
                                   "extra.cfg": "CYCLE_WALLS_STAY_UP_DELAY 7\n",
                                   "autoexec.cfg": "CYCLE_EXPLOSION_RADIUS 9\nSP_WALLS_LENGTH 300\n"},
                     var_files={"autoexec.cfg": "CYCLE_WALLS_LENGTH\nCYCLE_WALLS_STAY_UP_DELAY\n"
                                                "CYCLE_EXPLOSION_RADIUS\n"},
                     default_config=False, args=["-e", "extra.cfg"])
        with server(**files) as srv:
            srv.write("CYCLE_EXPLOSION_RADIUS 5\nCYCLE_WALLS_LENGTH\n")
            srv.wait_for(READY)
            srv.wait_for("CYCLE_EXPLOSION_RADIUS changed from 4 to 5.")
            # the rules' wall length is the one in force once the server
            # runs: the rules set it at start-up and at every round (with
            # nobody online, the single-player ones)
            srv.wait_for("CYCLE_WALLS_LENGTH is currently set to 300.")
            self.assertEqual(srv.quit(), 0, srv.describe())
            out = srv.stdout()
            for shown in ("CYCLE_WALLS_LENGTH is currently set to 123.",
                          "CYCLE_WALLS_STAY_UP_DELAY is currently set to 7.",
                          "CYCLE_EXPLOSION_RADIUS is currently set to 9."):
                self.assertIn(shown, out)
            self.assertNotIn("Unknown command", out)


class HangUp(unittest.TestCase):
    def test_sighup_saves_user_cfg_and_reloads(self):
        with server(**ORDER_FILES) as srv:
            os.chmod(os.path.join(srv.var, "user.cfg"), 0o644)
            srv.wait_for(READY)
            # run-time changes: CONSOLE_ROWS is set again by settings.cfg at the
            # reload, CONSOLE_ROWS_MAX only by user.cfg
            srv.write("CONSOLE_ROWS 9\nCONSOLE_ROWS_MAX 25\n")
            srv.write("NO_SUCH_MARKER_1\n")
            mark = srv.wait_for("NO_SUCH_MARKER_1")
            srv.signal(signal.SIGHUP)
            # the reload runs every file again
            srv.wait_for("ORDER_AUTOEXEC_VAR", start=mark)
            values = check_user_cfg_layout(self, srv)
            self.assertEqual(values.get("CONSOLE_ROWS"), "9")
            self.assertEqual(values.get("CONSOLE_ROWS_MAX"), "25")
            self.assertNotIn("ORDER_USER_IGNORED", values)
            self.assertIn(vxserver.right_aligned("CONSOLE_ROWS_MAX", "25"), user_cfg_lines(srv))

            srv.write("NO_SUCH_MARKER_2\n")
            mark = srv.wait_for("NO_SUCH_MARKER_2")
            srv.signal(signal.SIGHUP)
            srv.wait_for("ORDER_AUTOEXEC_VAR", start=mark)
            values = check_user_cfg_layout(self, srv)
            self.assertEqual(values.get("CONSOLE_ROWS"), "4")
            self.assertEqual(values.get("CONSOLE_ROWS_MAX"), "25")
            self.assertEqual(srv.quit(), 0, srv.describe())

    def test_first_save_creates_owner_only_file(self):
        with server() as srv:
            srv.wait_for(READY)
            srv.signal(signal.SIGHUP)
            path = os.path.join(srv.var, "user.cfg")
            srv.wait_until(lambda: os.path.exists(path) and "FIRST_USE" in srv.read_var("user.cfg")
                           and srv.read_var("user.cfg").endswith("\n"), "user.cfg")
            srv.write("NO_SUCH_MARKER_3\n")
            srv.wait_for("NO_SUCH_MARKER_3")
            values = check_user_cfg_layout(self, srv)
            for saved in ("CONSOLE_LOG", "CONSOLE_ROWS", "SAVED_IN_VERSION"):
                self.assertIn(saved, values)
            self.assertEqual(values["SAVED_IN_VERSION"], "0.2.9.2_alpha_z2480")
            # settings that are never written back
            for unsaved in ("DEDICATED_IDLE", "QUIT", "TALK_TO_MASTER"):
                self.assertNotIn(unsaved, values)
            self.assertEqual(srv.quit(), 0, srv.describe())


if __name__ == "__main__":
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
