"""Start-up and the host loop of an empty server: the "Error" reports for a
missing "settings.cfg" (start-up goes on) and an unwritable var directory
(the server ends), the napping notice, "DEDICATED_IDLE", and the exit
statuses."""

import os
import re
import select
import subprocess
import time
import unittest

import vxclient
import vxlogin
import vxserver

ARGS = None
READY = "Timestamp: "
NAPPING = "Nobody is online; napping until somebody connects.\n"

CONFIG_MISSING = ("Configuration files not found. Check your installation.\n")


def var_unwritable(folder):
    """The report of a var directory that cannot be written: one line of its
    own on standard error, which names the folder the server meant to use."""
    return ("Error: the var directory %s cannot be written or does not exist. It is created on "
            "the first start when missing, but something must have gone wrong; check the rights "
            "of the folders on the way to it, or name another with --vardir.\n" % folder)


def error_report(message):
    """The "Error" presentation of an error report: title, the function and
    place, then the message."""
    return re.compile(r"Error: Error in .+ in \S+:\d+ : \n \t" + re.escape(message) + r"\n")


class StartupErrors(unittest.TestCase):
    def test_missing_settings_cfg_is_reported_and_start_up_goes_on(self):
        with vxserver.VxServer(ARGS.server, ARGS.data, default_config=False) as srv:
            srv.wait_for(error_report(CONFIG_MISSING), stream="err")
            srv.wait_for(READY)
            self.assertEqual(srv.quit(), 0, srv.describe())
            self.assertNotIn("var directory", srv.stderr())

    def test_bundled_configuration_is_found(self):
        with vxserver.VxServer(ARGS.server, ARGS.data) as srv:
            srv.wait_for(READY)
            self.assertEqual(srv.quit(), 0, srv.describe())
            self.assertNotIn("Configuration files not found", srv.stderr())
            # the bundled files load without complaints about unknown names
            self.assertNotIn("Error", srv.stderr())

    def test_old_master_settings_load_silently(self):
        cfg = {"autoexec.cfg": "MASTER_QUERY_INTERVAL 10\nMASTER_SAVE_INTERVAL 10\n"
                               "MASTER_IDLE 5\nMASTER_PORT 4533\nNO_SUCH_WORD_MASTER\n"}
        with vxserver.VxServer(ARGS.server, ARGS.data, config_files=cfg) as srv:
            srv.wait_for(READY)
            self.assertEqual(srv.quit(), 0, srv.describe())
            out = srv.stdout()
            self.assertIn("NO_SUCH_WORD_MASTER", out)
            self.assertNotIn("MASTER_", out.replace("NO_SUCH_WORD_MASTER", ""))

    def test_an_unwritable_var_directory_ends_the_start_before_anything_is_served(self):
        # bans, scores, the ladder log and user.cfg would be lost unnoticed:
        # the server reports it and ends with status 1 by itself (standard
        # input closed), bound to no port; a plain file stands where the var
        # directory would have to be made
        cases = [
            ("--vardir below a plain file",
             lambda srv, blocker: ["--userdatadir", srv.userdata, "--vardir", os.path.join(blocker, "var")],
             lambda blocker: os.path.join(blocker, "var")),
            # without --vardir the report names the user data directory's
            ("the user data directory a plain file",
             lambda srv, blocker: ["--userdatadir", blocker],
             lambda blocker: blocker + "/var"),
        ]
        for what, args, named in cases:
            with self.subTest(what):
                srv = vxserver.VxServer(ARGS.server, ARGS.data, directories=False, stdin=False,
                                        expect_status=1)
                blocker = srv.path("blocker")
                open(blocker, "w").close()
                srv.args = ["--datadir", srv.data, "--configdir", srv.config] + args(srv, blocker)
                with srv:
                    self.assertEqual(srv.wait_exit(), 1, srv.describe())
                    # the line alone, not the pieces of a program fault's report
                    self.assertEqual(srv.stderr(), var_unwritable(named(blocker)))
                    self.assertNotIn(".velmorix in your home", srv.stderr())
                    for served in ("Bound socket", READY, NAPPING):
                        self.assertNotIn(served, srv.stdout())

    def test_a_data_directory_without_language_files_is_said_in_one_line(self):
        # an operator's slip, not the program's fault: one plain line that
        # names what is missing and the folders looked in, status 1, nothing
        # served
        cases = [
            ("no language folder", {}),
            ("a list without the English texts",
             {"language/languages.txt": "include german.txt\n",
              "language/german.txt": "language Deutsch\n"}),
        ]
        for what, files in cases:
            with self.subTest(what):
                srv = vxserver.VxServer(ARGS.server, ARGS.data, directories=False, stdin=False,
                                        expect_status=1)
                folder = srv.path("nolanguage")
                srv.write_files(folder, files)
                os.makedirs(folder, exist_ok=True)
                srv.args = ["--datadir", folder, "--configdir", srv.config, "--vardir", srv.var,
                            "--userdatadir", srv.userdata]
                with srv:
                    self.assertEqual(srv.wait_exit(), 1, srv.describe())
                    self.assertEqual(srv.stderr(),
                                     "Error: the language files are missing: no language/languages.txt "
                                     "naming the English texts in %s, %s (--datadir names the folder "
                                     "that holds language/).\n" % (folder, srv.userdata))
                    self.assertEqual(srv.stdout(), "")

    def test_with_a_var_directory_given_nothing_is_made_in_the_home(self):
        # as scripts/run starts it when VX_VARDIR is set: the bundled data and
        # configuration, a var directory, and the user data directory left
        # at its default in a home of the test's own
        srv = vxserver.VxServer(ARGS.server, ARGS.data, directories=False)
        srv.args = ["--datadir", srv.data, "--configdir", srv.config, "--vardir", srv.var]
        with srv:
            # by then the default map was found and checked
            srv.wait_for(NAPPING)
            self.assertEqual(srv.quit(), 0, srv.describe())
            self.assertNotIn("var directory", srv.stderr())
            self.assertIn("scorelog.txt", os.listdir(srv.var))
            made = [os.path.join(d, n) for d, dirs, files in os.walk(srv.home) for n in dirs + files]
            self.assertEqual(made, [], srv.describe())


class HostLoop(unittest.TestCase):
    def test_empty_server_naps_and_prints_timestamp(self):
        with vxserver.VxServer(ARGS.server, ARGS.data) as srv:
            srv.wait_for(re.compile(r"(^|\n)(\[\d+\] )?Timestamp: \d{4}/\d\d/\d\d \d\d:\d\d:\d\d\n"))
            self.assertEqual(srv.quit(), 0, srv.describe())

    def test_the_console_names_the_game_port_once_a_pass(self):
        # the first port bound is the control socket's, chosen by the
        # system: the line after the bindings names the port clients use
        port = vxclient.free_udp_port_block(3)
        with vxserver.VxServer(ARGS.server, ARGS.data, config_files=vxlogin.server_config(port)) as srv:
            bound, _ = srv.wait_listening(port)
            out = srv.stdout()
            self.assertEqual(re.findall(r"\[0\] Listening for clients \(the game port\) on UDP (.*)\.\n", out),
                             [str(bound)], srv.describe())
            first = re.search(r"Bound socket to \*\.\*\.\*\.\*:(\d+)\.\n", out)
            self.assertNotEqual(int(first.group(1)), bound, srv.describe())
            self.assertEqual(srv.quit(), 0, srv.describe())

    def test_dedicated_idle_ends_an_empty_server(self):
        cfg = {"autoexec.cfg": "DEDICATED_IDLE 0.0002\n"}
        with vxserver.VxServer(ARGS.server, ARGS.data, config_files=cfg) as srv:
            end = srv.wait_for(re.compile(r"Server exiting due to DEDICATED_IDLE after "
                                          r"(\d+(\.\d*)?(e-?\d+)?) hours\.\n"))
            self.assertEqual(srv.wait_exit(), 0, srv.describe())
            out = srv.stdout()
            hours = float(re.search(r"after (\S+) hours", out).group(1))
            self.assertGreaterEqual(hours, 0.0002)
            # the notice comes after a time stamp
            self.assertLess(out.rfind("Timestamp: "), end)

    def test_idle_zero_never_ends_by_itself_and_quit_works(self):
        cfg = {"autoexec.cfg": "DEDICATED_IDLE 0\n"}
        with vxserver.VxServer(ARGS.server, ARGS.data, config_files=cfg) as srv:
            srv.wait_for(READY)
            srv.write("NO_SUCH_WORD_IDLE\n")
            srv.wait_for("NO_SUCH_WORD_IDLE")
            self.assertTrue(srv.running())
            self.assertEqual(srv.quit(), 0, srv.describe())
            self.assertNotIn("DEDICATED_IDLE after", srv.stdout())

    def test_temporary_files_of_an_interrupted_replacement_are_removed_at_start(self):
        stale = {"bans.txt.tmp": "1.2.3.4 60 (0 0 0 0) half", "user.cfg.tmp": "CONSOLE_RO",
                 "bans.txt": "5.6.7.8 600 (0 0 0 0) complete\n"}
        with vxserver.VxServer(ARGS.server, ARGS.data, var_files=stale) as srv:
            srv.wait_for(READY)
            self.assertEqual(sorted(n for n in os.listdir(srv.var) if n.endswith(".tmp")), [])
            self.assertEqual(srv.read_var("bans.txt"), "5.6.7.8 600 (0 0 0 0) complete\n")
            self.assertEqual(srv.quit(), 0, srv.describe())

    def test_a_reader_of_standard_output_that_goes_away_loses_output_only(self):
        # as with "| tee log" whose reader ends: the server goes on serving
        srv = vxserver.VxServer(ARGS.server, ARGS.data)
        try:
            proc = subprocess.Popen(srv.command(), cwd=srv.tmp, env=srv.env, stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            try:
                seen = b""
                deadline = time.monotonic() + vxserver.TIMEOUT
                while READY.encode() not in seen:
                    left = deadline - time.monotonic()
                    self.assertGreater(left, 0, seen)
                    ready, _, _ = select.select([proc.stdout], [], [], left)
                    if ready:
                        chunk = os.read(proc.stdout.fileno(), 65536)
                        self.assertTrue(chunk, seen)
                        seen += chunk
                proc.stdout.close()
                # every one of these prints a line nobody reads any more
                proc.stdin.write(b"NO_SUCH_WORD_1\nNO_SUCH_WORD_2\nNO_SUCH_WORD_3\nQUIT\n")
                proc.stdin.flush()
                self.assertEqual(proc.wait(vxserver.TIMEOUT), 0)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait(vxserver.TIMEOUT)
                for pipe in (proc.stdin, proc.stdout):
                    pipe.close()
        finally:
            srv.stop()

    def test_quit_from_configuration_file(self):
        # a quit requested while loading ends the run before any nap
        cfg = {"autoexec.cfg": "QUIT\n"}
        with vxserver.VxServer(ARGS.server, ARGS.data, config_files=cfg) as srv:
            self.assertEqual(srv.wait_exit(), 0, srv.describe())
            self.assertNotIn(READY, srv.stdout())


class HostedGame(unittest.TestCase):
    """A client that logs in ends the nap; the server hosts it until it
    leaves or a quit is requested."""

    def server(self):
        self.port = vxclient.free_udp_port_block(3)
        return vxserver.VxServer(ARGS.server, ARGS.data, config_files=vxlogin.server_config(self.port))

    def client(self, srv):
        # the first nap pass refreshes the listening socket; what arrives
        # while it is closed is lost
        # (at the port it bound: a port taken meanwhile moves it on)
        self.port, _ = srv.wait_listening(self.port)
        client = vxlogin.LoginClient(self.port)
        self.addCleanup(client.close)
        return client

    def login(self, srv, client):
        accept = client.login(timeout=vxserver.TIMEOUT)
        self.assertIsInstance(accept, vxlogin.Accept, srv.describe())
        return srv.wait_for("The new client takes slot %d." % accept.slot)

    def wait_connected(self, srv, client, text, start):
        """Waits for text in the output while the client acknowledges what
        the server sends, so that a slow run never times the client out."""
        srv.wait_until(lambda: client.pump(0.1) is not None and text in srv.stdout()[start:], text)
        return srv.stdout().index(text, start) + len(text)

    def test_console_is_read_while_hosting_and_logout_returns_to_the_nap(self):
        with self.server() as srv:
            client = self.client(srv)
            mark = self.login(srv, client)
            srv.write("NO_SUCH_WORD_WHILE_HOSTING\n")
            mark = self.wait_connected(srv, client, "NO_SUCH_WORD_WHILE_HOSTING", mark)
            self.assertNotIn("was disconnected", srv.stdout())
            self.assertEqual(srv.stdout().count(NAPPING), 1, srv.describe())
            client.logout()
            mark = srv.wait_for("logged out", start=mark)
            srv.wait_for(NAPPING, start=mark)
            self.assertEqual(srv.quit(), 0, srv.describe())

    def test_quit_while_hosting_ends_the_run(self):
        with self.server() as srv:
            client = self.client(srv)
            mark = self.login(srv, client)
            self.assertEqual(srv.quit(), 0, srv.describe())
            out = srv.stdout()[mark:]
            self.assertIn("was disconnected", out)
            self.assertNotIn(NAPPING, out)


if __name__ == "__main__":
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
