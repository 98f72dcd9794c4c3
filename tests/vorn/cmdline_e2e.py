"""Command line of the real server: help, version, documentation dump, the
options that end the run with status 1, and an "--input" file that cannot be
opened."""

import os
import re
import sys
import unittest

import vxclient
import vxlogin
import vxserver

ARGS = None

INPUT_HELP = (
    "-d, --daemon                 : allow the dedicated server to run as a daemon\n"
    "                               (will not poll for input, unless overridden by --input)\n"
    "--input <file>               : Poll for input from this file in addition to/instead of\n"
    "                              (if -d is also given) stdin. Can be used multiple times.\n"
    "\n")

NAME = "velmorix-dedicated"
VERSION_LINE = r"\AThis is velmorix-dedicated version 0\.2\.9\.2_alpha_z2480\.\n\Z"


def run(args, **kw):
    return vxserver.run_once(ARGS.server, ARGS.data, args, **kw)


class HelpAndVersion(unittest.TestCase):
    def test_help(self):
        for switch in ("-h", "--help"):
            with self.subTest(switch=switch):
                rc, out, err = run([switch], directories=False)
                self.assertEqual(rc, 0, out + err)
                self.assertTrue(out.startswith(
                    "\n\nUsage: %s [Arguments]\n\n"
                    "Possible arguments:\n\n"
                    "-h, --help                   : print this message\n"
                    "--doc                        : print documentation for all console commands\n"
                    "-v, --version                : print version number\n\n" % NAME), out)
                self.assertIn(INPUT_HELP, out)
                self.assertTrue(out.endswith("\n\n"), out)
                # analyzers answer in their fixed chain order
                order = [out.find(s) for s in
                         ("--record <filename>", "--datadir <Directory>",
                          "-e, --extraconfig", "-d, --daemon")]
                self.assertNotIn(-1, order, out)
                self.assertEqual(order, sorted(order), out)
                # the help ends the run: nothing of the server's start-up ran
                self.assertNotIn("Recording!", out)

    def test_version(self):
        for switch in ("-v", "--version"):
            with self.subTest(switch=switch):
                rc, out, err = run([switch], directories=False)
                self.assertEqual(rc, 0, out + err)
                self.assertRegex(out, VERSION_LINE)

    def test_switches_of_other_modules_are_accepted(self):
        # consumed by their analyzers, so the "-v" after them is reached
        for switch in ("-fullscreen", "-f", "-window", "-w", "-windowed", "-d", "--daemon"):
            with self.subTest(switch=switch):
                rc, out, err = run([switch, "-v"], directories=False)
                self.assertEqual(rc, 0, out + err)
                self.assertRegex(out, VERSION_LINE)

    def test_version_wins_over_doc(self):
        rc, out, err = run(["--doc", "--version"])
        self.assertEqual(rc, 0, out + err)
        self.assertRegex(out, VERSION_LINE)
        self.assertNotIn("Available console commands", out)


class Doc(unittest.TestCase):
    def test_doc_lists_commands_after_loading_and_ends(self):
        rc, out, err = run(["--doc"])
        self.assertEqual(rc, 0, out + err)
        head = "Available console commands/config file settings:\n\n"
        self.assertIn(head, out)
        doc = out[out.index(head) + len(head):]
        lines = [l for l in doc.split("\n") if l.strip()]
        names = [l.split(" ", 1)[0] for l in lines if re.match(r"^[A-Z0-9_]+ ", l)]
        for item in ("QUIT", "EXIT", "DEDICATED_IDLE", "TALK_TO_MASTER"):
            self.assertIn(item, names, doc)
        # the name padded to 29 characters, then the help text
        quit_line = [l for l in lines if l.startswith("QUIT ")][0]
        self.assertRegex(quit_line, r"^QUIT {25}\S")
        # sorted by name, byte order
        self.assertEqual(names, sorted(names))
        # the dump ends the run before the host loop: no napping notice
        self.assertNotIn("Timestamp:", out)
        # every item with its text, never the identifier of a missing one
        self.assertEqual([l for l in lines if re.match(r"^\S+ +\S+_help$", l)], [])
        # a range is stated as the range in force
        by_name = {l.split(" ", 1)[0]: l for l in lines}
        for name, stated in (("SIZE_FACTOR", "(-40 to 10)"), ("SP_SPEED_FACTOR", "-10 to 40"),
                             ("CYCLE_SPEED", "from 1.1754944e-38 to 1000000"), ("TEAMS_MAX", "at least 1")):
            with self.subTest(name):
                self.assertIn(stated, by_name[name])

    def test_doc_writes_no_file(self):
        # without --vardir and --userdatadir the server writes below the
        # home folder, as "--help" and "--version" do not: neither does
        # "--doc", not even with a configuration that turns the logs on and
        # prints a line
        logs_on = {"autoexec.cfg": "CONSOLE_LOG 1\nLADDERLOG_WRITE_ALL 1\nNO_SUCH_COMMAND\n"}
        for name, config in (("the bundled configuration", None), ("logs on", logs_on)):
            with self.subTest(name):
                srv = vxserver.VxServer(ARGS.server, ARGS.data, directories=False, config_files=config)
                srv.args += ["--datadir", srv.data, "--configdir", srv.config, "--doc"]
                srv.cwd = srv.path("elsewhere")
                os.makedirs(srv.cwd)
                with srv:
                    srv.close_stdin()
                    self.assertEqual(srv.wait_exit(), 0, srv.describe())
                    self.assertIn("Available console commands/config file settings:\n", srv.stdout())
                    if config:
                        self.assertIn("Unknown command NO_SUCH_COMMAND", srv.stdout())
                    self.assertEqual(os.listdir(srv.home), [])
                    self.assertEqual(os.listdir(srv.cwd), [])

    def test_doc_lists_the_settings_registered_late_in_the_start_up(self):
        vxserver.check_documented(self, ARGS.server, ARGS.data,
                                  ["CYCLE_WALLS_LENGTH", "CYCLE_WALLS_STAY_UP_DELAY", "CYCLE_EXPLOSION_RADIUS"])


class Directories(unittest.TestCase):
    def test_a_server_started_anywhere_writes_nothing_into_that_folder(self):
        # started from the build tree without data or var options, as an
        # operator tries it first: the data is the source tree's, and what it
        # writes goes to the user data directory in the home folder
        port = vxclient.free_udp_port_block(3)
        srv = vxserver.VxServer(ARGS.server, ARGS.data, directories=False,
                                config_files=vxlogin.server_config(port))
        srv.args += ["--configdir", srv.config]
        srv.cwd = srv.path("elsewhere")
        os.makedirs(srv.cwd)
        with srv:
            srv.wait_for("napping until somebody connects")
            self.assertEqual(srv.quit(), 0, srv.describe())
            self.assertEqual(os.listdir(srv.cwd), [])
            written = os.path.join(srv.home, ".velmorix-wip-dedicated")
            self.assertTrue(os.path.isdir(os.path.join(written, "var")), srv.describe())


class Errors(unittest.TestCase):
    def test_unknown_option(self):
        cases = [
            (["--bogus"], "--bogus"),
            # "-h" after an unknown option is never reached
            (["--no-such-thing", "-h"], "--no-such-thing"),
            (["plain.txt"], "plain.txt"),
        ]
        for args, bad in cases:
            with self.subTest(args=args):
                rc, out, err = run(args, directories=False)
                self.assertEqual(rc, 1, out + err)
                self.assertEqual(out, "\n\nUnknown command line option %s. Type %s -h to get "
                                      "a list of possible options.\n\n" % (bad, NAME))

    def test_missing_value(self):
        for option in ("--vardir", "--input", "--record", "-e"):
            with self.subTest(option=option):
                rc, out, err = run([option], directories=False)
                self.assertEqual(rc, 1, out + err)
                self.assertEqual(out, "  %s needs another argument.\n" % option)

    def test_value_that_looks_like_an_option_is_a_value(self):
        # "--vardir --doc" takes "--doc" as the directory; with "-v" after it
        # the version is printed and nothing else happens.
        rc, out, err = run(["--vardir", "--doc", "-v"], directories=False)
        self.assertEqual(rc, 0, out + err)
        self.assertRegex(out, VERSION_LINE)


UNOPENED = "Error opening input file '%s': %s. "
USING_STDIN = "Using stdin to poll for input.\n"
NOT_POLLING = "Not polling stdin for input (daemon mode).\n"
NO_INPUT_LEFT = ("Error: no console input is left: -d turns standard input off and no --input file could be "
                 "opened, so only a signal would end this server, without saving its bans and scores. "
                 "Correct the --input path or leave out -d.\n")


def unopenable(srv, kind):
    """An "--input" path in the server's tree that cannot be opened as an
    input, and the reason the error gives."""
    if kind == "missing":
        return srv.path("missing.txt"), "No such file or directory"
    folder = srv.path("folder")
    os.mkdir(folder)
    return folder, "Is a directory"


class UnopenedInput(unittest.TestCase):
    def says_what_is_read_instead(self, daemon, kind):
        """An "--input" path that does not exist or is a folder, a file that
        can be read and a daemon switch before them, after them or none: the
        error line says what the server reads instead, standard input or,
        with "-d" wherever it stands, not. The server ends by a QUIT on what
        it reads."""
        srv = vxserver.VxServer(ARGS.server, ARGS.data)
        (bad, reason), present = unopenable(srv, kind), srv.path("present.txt")
        open(present, "w").close()
        inputs = ["--input", bad, "--input", present]
        srv.args += {"before": ["-d"] + inputs, "after": inputs + ["-d"], None: inputs}[daemon]
        with srv:
            said = UNOPENED % (bad, reason) + (NOT_POLLING if daemon else USING_STDIN)
            srv.wait_for(said, stream="err")
            srv.wait_for("Timestamp: ")
            if daemon:
                with open(present, "a") as f:
                    f.write("QUIT\n")
                self.assertEqual(srv.wait_exit(), 0, srv.describe())
            else:
                self.assertEqual(srv.quit(), 0, srv.describe())
            self.assertEqual(srv.stderr().count(UNOPENED % (bad, reason)), 1, srv.describe())
            self.assertNotIn(USING_STDIN if daemon else NOT_POLLING, srv.stderr(), srv.describe())
            self.assertNotIn(NO_INPUT_LEFT, srv.stderr(), srv.describe())

    def test_the_error_says_whether_standard_input_is_read_instead(self):
        vxserver.side_by_side([lambda daemon=daemon, kind=kind: self.says_what_is_read_instead(daemon, kind)
                               for daemon in (None, "before", "after") for kind in ("missing", "folder")])

    def ends_before_serving(self, kinds, daemon_first):
        srv = vxserver.VxServer(ARGS.server, ARGS.data, expect_status=1)
        bad = [unopenable(srv, kind) for kind in kinds]
        inputs = [arg for path, _ in bad for arg in ("--input", path)]
        srv.args += ["-d"] + inputs if daemon_first else inputs + ["-d"]
        with srv:
            srv.close_stdin()
            self.assertEqual(srv.wait_exit(), 1, srv.describe())
            err = srv.stderr()
            self.assertEqual(("\n" + err).count("\n" + NO_INPUT_LEFT), 1, srv.describe())
            for path, reason in bad:
                self.assertIn(UNOPENED % (path, reason) + NOT_POLLING, err)
            self.assertNotIn("Bound socket", srv.stdout())

    def test_daemon_mode_with_no_input_that_opens_ends_before_serving(self):
        """"-d" and every "--input" failed: nothing could ever tell the
        server to end with its bans and scores saved, so it does not start.
        (Side by side: a server that starts anyway runs until it is killed.)"""
        vxserver.side_by_side([lambda kinds=kinds, first=first: self.ends_before_serving(kinds, first)
                               for kinds, first in ((["missing"], True), (["folder"], False),
                                                    (["missing", "folder"], True))])


class ExtraConfig(unittest.TestCase):
    def test_the_file_is_a_relative_name_and_one_not_found_is_said(self):
        extra = {"sub/extra.cfg": 'SERVER_NAME "from extra"\n'}
        cases = [
            ("sub/extra.cfg", None),
            ("missing.cfg", "The extra configuration file missing.cfg (-e) was not found in "
                            "{data}/config, {config}, {userdata}/config; it is skipped.\n"),
            # the path check says why; nothing is looked for
            ("/etc/hostname", 'Refused to use the absolute path "/etc/hostname": files are named '
                              "relative to the search directories.\n"),
        ]
        for name, said in cases:
            with self.subTest(name):
                with vxserver.VxServer(ARGS.server, ARGS.data, args=["-e", name],
                                       config_files=extra) as srv:
                    srv.wait_for("Timestamp: ")
                    srv.write("SERVER_NAME\n")
                    srv.wait_for("SERVER_NAME is currently set to ")
                    self.assertEqual(srv.quit(), 0, srv.describe())
                    out = srv.stdout()
                    if said is None:
                        self.assertIn("SERVER_NAME is currently set to from extra.\n", out)
                        self.assertNotIn("(-e)", out)
                    else:
                        line = "[0] " + said.format(data=srv.data, config=srv.config, userdata=srv.userdata)
                        self.assertEqual(out.count(line), 1, srv.describe())
                        self.assertNotIn("from extra", out)
                        self.assertNotIn("was not found", out.replace(line, ""))


if __name__ == "__main__":
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
