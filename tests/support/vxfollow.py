"""A server's followed "--input" file as its writers change it: the
writers' ways (append, ">", in place), and the lines the server must run
from it, in order."""

import os
import re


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
