"""A server's followed "--input" file as its writers change it: the
writers' ways (append, ">", in place), and the lines the server must run
from it, in order."""

import contextlib
import os
import re

import vxserver

# the host loop naps: input files are open and at their end
READY = "Timestamp: "

# what the console says of a followed file (with its path for %s)
EMPTIED = "Input file '%s' was emptied: waiting for what is written to it next.\n"
TRUNCATED = "Input file '%s' was truncated or overwritten: reading it again from its start.\n"
REWRITTEN_ON = "Input file '%s' was rewritten and still holds the lines already read: reading on after them.\n"
REPLACED = "Input file '%s' was replaced: reading the new file from its start.\n"
REPLACED_ON = ("Input file '%s' was replaced by a file that still holds the lines already read: "
               "reading on after them.\n")
GONE = "Input file '%s' is gone: reading it to its end, then the next file made at that name.\n"

# Every file the server writes stops growing here (vxserver's file_size):
# the held lines' file too, wherever it is made, so that the lines beyond
# it stay in memory, up to a piece of 64 KiB, and the rest of a flood is
# left unread. (Without the limit, the bound is 64 MiB of lines, which
# would take the server minutes to run.)
FILE_SIZE = 256 << 10
FLOOD_LINE = "VXF_Q_%05d " + "x" * 87  # 100 bytes with its newline
RAN = re.compile(r"Unknown command VXF_Q_(\d{5})\n")
NOT_RUN_FILE = "Not run: %d bytes that came in input file '%s' before QUIT (the held lines' bound was met).\n"
NOT_RUN = re.compile(r"Not run: (\d+) bytes that came (in input file '[^\n]*'|on standard input) before QUIT "
                     r"\(the held lines' bound was met\)\.\n")


def append(path, text):
    with open(path, "a", encoding="latin-1") as f:
        f.write(text)


def overwrite(path, text):
    """">": the file is emptied, then written."""
    with open(path, "w", encoding="latin-1") as f:
        f.write(text)


def write_in_place(path, text):
    """Writes text over the file from its start, without emptying it first:
    the server never sees it shorter than what it read."""
    fd = os.open(path, os.O_WRONLY)
    try:
        os.pwrite(fd, text.encode("latin-1"), 0)
    finally:
        os.close(fd)


def contents(path):
    with open(path, encoding="latin-1") as f:
        return f.read()


def text_of(lines):
    return "".join(line + "\n" for line in lines)


class FollowedLines:
    """The lines a server (srv) must run from the input file path, in
    order."""

    def __init__(self, srv, path):
        self.srv = srv
        self.path = path
        self.expected = []
        self.made = 0
        # the bytes of the followed file the server has read
        self.read = 0

    def lines(self, tag, n=1, width=0):
        """n new lines (unknown commands, each with a name of its own, of
        width bytes at least) that must run, in order, after those expected
        so far."""
        new = []
        for _ in range(n):
            self.made += 1
            name = "VXF_%s_%d" % (tag, self.made)
            new.append(name + (" " + "x" * (width - len(name) - 1) if width > len(name) else ""))
        self.expected += new
        return new

    def crossing(self, start):
        """A new line that must run, to stand at byte start of the new
        content, and whose last word "QUIT" stands at the byte where the
        server stopped reading: a server that went on reading there would
        run a piece of it, and end."""
        self.made += 1
        name = "VXF_X_%d " % self.made
        pad = self.read - start - len(name) - 1
        assert pad > 0, "what was read is too short to reach past"
        line = name + "x" * pad + " QUIT"
        self.expected.append(line)
        return line

    def echo(self, line):
        return "%s : %s\n" % (self.path, line)

    def wait_ran(self, line):
        return self.srv.wait_for(self.echo(line))

    def echoed(self):
        return re.findall(re.escape(self.path + " : ") + r"([^\n]*)\n", self.srv.stdout())

    def read_first(self, unfinished):
        """Lines the server must run, and an unfinished one behind them, in
        one write (so that the unfinished line is read with them); returns
        once they ran, what was read noted."""
        before = self.lines("B", 3)
        append(self.path, text_of(before) + unfinished)
        self.wait_ran(before[-1])
        self.read = os.path.getsize(self.path)

    def stop(self, daemon):
        """Ends the server, a daemon by a QUIT appended to the followed
        file (a line it must run); returns its exit status."""
        if not daemon:
            return self.srv.quit()
        append(self.path, "QUIT\n")
        self.expected.append("QUIT")
        return self.srv.wait_exit()

    def check_said(self, test, said, messages):
        """Each of the messages (with the path for %s) was said as often as
        said gives it: a count, or a range (least, most); 0 where it does
        not name it."""
        out = self.srv.stdout()
        for message in messages:
            times = said.get(message, 0)
            least, most = times if isinstance(times, tuple) else (times, times)
            count = out.count(message % self.path)
            test.assertTrue(least <= count <= most, "%r said %d times%s" % (message, count, self.srv.describe()))


@contextlib.contextmanager
def quit_by_file_on_failure(srv, path, daemon):
    """A daemon that a failed case leaves running reads no standard input:
    a QUIT in an input file it follows (path) ends it, where the stop would
    wait a minute and kill it."""
    try:
        yield
    except BaseException:
        if daemon and srv.running():
            append(path, "\nQUIT\n")
        raise


def fail_on_any(test, cases):
    """Runs the cases side by side, each a (name, function) that raises an
    AssertionError when the case fails, and fails the test with every case
    that failed, by name."""
    def failure(name, scenario):
        try:
            scenario()
        except AssertionError as e:
            return "%s: %s" % (name, e)
        return None
    failures = [f for f in vxserver.side_by_side([lambda c=c: failure(*c) for c in cases]) if f]
    if failures:
        test.fail("%d of %d cases failed:\n\n%s" % (len(failures), len(cases), "\n\n".join(failures)))
