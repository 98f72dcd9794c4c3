"""Console input of the real server: standard input, "--input" files that are
followed as they grow, daemon mode, and the console log."""

import os
import re
import unittest

import vxserver

ARGS = None
READY = "Timestamp: "  # the host loop naps: input files are open and at their end
TS = r"\[\d{4}/\d\d/\d\d-\d\d:\d\d:\d\d\] "
ID = r"(\[\d+\] )?"  # the server decorates its own console lines with its peer id


def server(**kw):
    return vxserver.VxServer(ARGS.server, ARGS.data, **kw)


def append(path, text):
    with open(path, "a", encoding="latin-1") as f:
        f.write(text)


class StandardInput(unittest.TestCase):
    def test_typed_command_takes_effect_and_quit_ends_with_0(self):
        with server() as srv:
            log = os.path.join(srv.var, "consolelog.txt")
            # two lines in one write are both run, in order; the unknown word
            # prints a report, which the console log now receives
            srv.write("CONSOLE_LOG 1\nNO_SUCH_COMMAND_XYZ\n")
            srv.wait_until(lambda: os.path.exists(log) and "NO_SUCH_COMMAND_XYZ" in srv.read_var("consolelog.txt"),
                           "the console log")
            self.assertRegex(srv.read_var("consolelog.txt"),
                             re.compile("^" + TS + ".*NO_SUCH_COMMAND_XYZ", re.M))
            # a line split over two writes runs once its newline arrives
            srv.write("QU")
            srv.write("IT\n")
            self.assertEqual(srv.wait_exit(), 0, srv.describe())

    def test_exit_is_quit_too(self):
        with server() as srv:
            srv.write("exit\n")
            self.assertEqual(srv.wait_exit(), 0, srv.describe())

    def test_unfinished_last_line_is_never_run(self):
        srv2 = server()
        open(srv2.path("in.txt"), "w").close()
        srv2.args = ["--input", srv2.path("in.txt")]
        with srv2:
            srv2.wait_for(READY)
            srv2.write("CONSOLE_LOG 1")  # no newline, then end of input
            srv2.close_stdin()
            append(srv2.path("in.txt"), "NO_SUCH_COMMAND_ABC\n")
            srv2.wait_for(srv2.path("in.txt") + " : NO_SUCH_COMMAND_ABC\n")
            append(srv2.path("in.txt"), "QUIT\n")
            self.assertEqual(srv2.wait_exit(), 0, srv2.describe())
            self.assertFalse(os.path.exists(os.path.join(srv2.var, "consolelog.txt")))


class InputFiles(unittest.TestCase):
    def test_growing_file_is_followed(self):
        srv = server()
        inp = srv.path("commands.txt")
        # lines already in the file at the start are not run
        with open(inp, "w") as f:
            f.write("QUIT\n")
        srv.args = ["--input", inp]
        with srv:
            srv.wait_for(READY)
            append(inp, "CONSOLE_LOG 1\n")
            srv.wait_for(inp + " : CONSOLE_LOG 1\n")
            append(inp, "NO_SUCH_COMMAND_DEF\n")
            srv.wait_for(inp + " : NO_SUCH_COMMAND_DEF\n")
            srv.wait_until(lambda: "NO_SUCH_COMMAND_DEF" in srv.read_var("consolelog.txt")
                           if os.path.exists(os.path.join(srv.var, "consolelog.txt")) else False,
                           "the console log")
            self.assertRegex(srv.read_var("consolelog.txt"),
                             re.compile("^" + TS + ID + re.escape(inp) + " : NO_SUCH_COMMAND_DEF$", re.M))
            # a partial line waits for its newline, even at the file's end
            append(inp, "QU")
            append(inp, "IT\n")
            self.assertEqual(srv.wait_exit(), 0, srv.describe())

    def test_two_input_files(self):
        srv = server()
        a, b = srv.path("a.txt"), srv.path("b.txt")
        for p in (a, b):
            open(p, "w").close()
        srv.args = ["--input", a, "--input", b]
        with srv:
            srv.wait_for(READY)
            append(a, "CONSOLE_ROWS 6\n")
            srv.wait_for(a + " : CONSOLE_ROWS 6\n")
            append(b, "QUIT\n")
            self.assertEqual(srv.wait_exit(), 0, srv.describe())

    def test_named_pipe_is_followed_without_holding_up_start_up(self):
        srv = server()
        fifo = srv.path("commands.fifo")
        os.mkfifo(fifo)
        srv.args = ["--input", fifo]
        with srv:
            # no writer yet: the server still comes up
            srv.wait_for(READY)
            # O_NONBLOCK: opening for writing fails at once instead of hanging
            # should the server not hold the pipe open for reading
            fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
            try:
                os.write(fd, b"CONSOLE_ROWS 6\n")
            finally:
                os.close(fd)
            srv.wait_for(fifo + " : CONSOLE_ROWS 6\n")
            # the writer went away and a new one comes
            fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
            try:
                os.write(fd, b"QUIT\n")
            finally:
                os.close(fd)
            self.assertEqual(srv.wait_exit(), 0, srv.describe())

    def test_missing_input_file_falls_back_to_stdin(self):
        srv = server()
        missing = srv.path("missing.txt")
        srv.args = ["--input", missing]
        with srv:
            srv.wait_for("Error opening input file '%s': No such file or directory. "
                         "Using stdin to poll for input.\n" % missing, stream="err")
            self.assertEqual(srv.quit(), 0, srv.describe())


class Daemon(unittest.TestCase):
    def test_daemon_ignores_stdin_but_reads_input_files(self):
        srv = server()
        inp = srv.path("in.txt")
        open(inp, "w").close()
        srv.args = ["-d", "--input", inp]
        with srv:
            srv.wait_for(READY)
            srv.write("QUIT\n")
            # each pass reads every stream; had standard input been read, the
            # QUIT above would have ended the run at the latest in the pass
            # that echoes the first line, and the second echo would never come
            append(inp, "CONSOLE_ROWS 6\n")
            srv.wait_for(inp + " : CONSOLE_ROWS 6\n")
            append(inp, "CONSOLE_ROWS 7\n")
            srv.wait_for(inp + " : CONSOLE_ROWS 7\n")
            self.assertTrue(srv.running())
            append(inp, "QUIT\n")
            self.assertEqual(srv.wait_exit(), 0, srv.describe())

    def test_daemon_without_input_reads_nothing(self):
        # the idle limit (about a second) ends the run; a QUIT read from
        # standard input would have ended it first, without the notice
        for switch in ("-d", "--daemon"):
            with self.subTest(switch=switch):
                with server(args=[switch], config_files={"autoexec.cfg": "DEDICATED_IDLE 0.0003\n"}) as srv:
                    srv.write("QUIT\n")
                    srv.wait_for("Server exiting due to DEDICATED_IDLE after ")
                    self.assertEqual(srv.wait_exit(), 0, srv.describe())


if __name__ == "__main__":
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
