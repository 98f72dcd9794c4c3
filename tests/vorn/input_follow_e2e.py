"""End-to-end: an "--input" file is followed by its name, as `tail -F`
follows a log. Emptied, overwritten with ">" (shorter or longer than what
was read), overwritten in place, rewritten with more behind what was read,
renamed away and made anew, gone for a while, or a new file renamed over
it: every line written after the change runs exactly once, in order, no
piece of a line ever runs, and the console says what happened; with "-d"
too, where a QUIT appended to the file ends the server. And a QUIT behind
more lines than the console can hold: the lines it held run, and the bytes
it left unread are counted on the console."""

import fcntl
import os
import unittest

import vxfollow
import vxserver
from vxfollow import EMPTIED, FILE_SIZE, FLOOD_LINE, GONE, NOT_RUN, NOT_RUN_FILE, RAN, READY, REPLACED, TRUNCATED

ARGS = None

# What the file holds when the server starts: never run (only lines written
# after the start are), and were it read again from its start, the QUIT
# would end the server. The comment makes what was read long enough for a
# line of the new content to reach past it (Followed.crossing).
AT_START = "QUIT\n# %s\n" % ("." * 200)
# An unfinished line read before the file is emptied or overwritten: no
# part of it may ever run, alone or joined to what comes next.
PIECE = "NO_SUCH_CMD_PIECE"


def server(**kw):
    return vxserver.VxServer(ARGS.server, ARGS.data, **kw)


append, overwrite, write_in_place, text_of = \
    vxfollow.append, vxfollow.overwrite, vxfollow.write_in_place, vxfollow.text_of


class Followed(vxfollow.FollowedLines):
    """A server that follows the input file "in.txt", and the lines it must
    run from it, in order."""

    def __init__(self, srv):
        super().__init__(srv, srv.path("in.txt"))
        self.old = self.path + ".old"  # where the file is renamed to
        # (message, line): the message comes before the echo of the line
        self.order = []
        # (message, message): the first comes before the second
        self.order_of_messages = []


# ---------------------------------------------------------------- events
# Each changes the followed file after the server read it to its end (and
# an unfinished line behind), says which lines must run, and returns the
# messages the console must say: {message: how many times, or the range
# (least, most)}.

def emptied(f):
    overwrite(f.path, "")
    # said once, when it is seen empty; what comes next was never read
    f.srv.wait_for(EMPTIED % f.path)
    f.order_of_messages.append((EMPTIED, TRUNCATED))
    return {EMPTIED: 1, TRUNCATED: 1}


def overwritten_shorter(f):
    first = f.lines("S")
    overwrite(f.path, text_of(first))
    # (what is appended next makes it longer than what was read again)
    f.wait_ran(first[0])
    f.order.append((TRUNCATED, first[0]))
    return {TRUNCATED: 1}


def new_content_longer(f):
    """New lines longer than what was read, one of them crossing where the
    server stopped."""
    first = f.lines("L")
    return first + [f.crossing(len(text_of(first)))] + f.lines("L")


def overwritten_longer(f):
    lines = new_content_longer(f)
    overwrite(f.path, text_of(lines))
    f.order.append((TRUNCATED, lines[0]))
    return {TRUNCATED: 1}


def overwritten_in_place_longer(f):
    # never shorter: only its bytes tell that it changed
    lines = new_content_longer(f)
    write_in_place(f.path, text_of(lines))
    f.order.append((TRUNCATED, lines[0]))
    return {TRUNCATED: 1}


def rewritten_with_more(f):
    # what was read ends in the unfinished "VXF_HALF" (see CASES): the more
    # finishes it, as an append would
    with open(f.path, encoding="latin-1") as r:
        read = r.read()
    f.expected.append("VXF_HALFWAY")
    write_in_place(f.path, read + "WAY\n" + text_of(f.lines("M", 2)))
    return {}


def renamed_away_and_made_anew(f):
    os.rename(f.path, f.old)
    # the old file grows after the rename, before the new file is made:
    # these lines still run, before the new file's
    append(f.old, text_of(f.lines("T", 2)))
    f.read = os.path.getsize(f.old)
    new = f.lines("N", 2)
    overwrite(f.path, text_of(new))
    f.order.append((REPLACED, new[0]))
    # whether the server saw the name missing depends on when it looked
    return {REPLACED: 1, GONE: (0, 1)}


def renamed_over(f):
    # the name never goes missing: a new file takes it at once, and the
    # lines the old one got just before are not read yet
    append(f.path, text_of(f.lines("T", 2)))
    f.read = os.path.getsize(f.path)
    new = f.lines("N", 2)
    overwrite(f.path + ".new", text_of(new))
    os.replace(f.path + ".new", f.path)
    f.order.append((REPLACED, new[0]))
    return {REPLACED: 1}


def gone_a_while(f):
    os.rename(f.path, f.old)
    f.srv.wait_for(GONE % f.path)
    # the renamed file is read on while the name is missing, pass after
    # pass, and that is said once
    for _ in range(2):
        tail = f.lines("T")
        append(f.old, text_of(tail))
        f.wait_ran(tail[0])
    f.read = os.path.getsize(f.old)
    new = f.lines("N", 2)
    overwrite(f.path, text_of(new))
    f.order.append((REPLACED, new[0]))
    return {GONE: 1, REPLACED: 1}


# (event, the unfinished line written behind what is read before it)
CASES = [
    (emptied, PIECE),
    (overwritten_shorter, PIECE),
    (overwritten_longer, PIECE),
    (overwritten_in_place_longer, PIECE),
    (rewritten_with_more, "VXF_HALF"),
    (renamed_away_and_made_anew, ""),
    (renamed_over, ""),
    (gone_a_while, ""),
]


class FollowedByName(unittest.TestCase):
    def follow(self, event, unfinished, daemon):
        srv = server()
        f = Followed(srv)
        with open(f.path, "w", encoding="latin-1") as start:
            start.write(AT_START)
        srv.args = (["-d"] if daemon else []) + ["--input", f.path]
        with srv, vxfollow.quit_by_file_on_failure(srv, f.path, daemon):
            srv.wait_for(READY)
            f.read_first(unfinished)
            said = event(f)
            # what follows reaches past what was read of the followed file,
            # where the new content is shorter
            size = os.path.getsize(f.path)
            after = ([f.crossing(size)] if f.read - size > 40 else []) + f.lines("A", 2)
            append(f.path, text_of(after))
            last = f.lines("A")
            append(f.path, text_of(last))
            f.wait_ran(last[-1])
            self.assertEqual(f.stop(daemon), 0, srv.describe())
            out = srv.stdout()
            self.assertEqual(f.echoed(), f.expected, srv.describe())
            self.assertNotIn(PIECE, out)
            # (and those a case names besides)
            f.check_said(self, said, sorted(set((TRUNCATED, REPLACED, GONE)) | set(said)))
            for message, line in f.order:
                self.assertLess(out.find(message % f.path), out.find("%s : %s\n" % (f.path, line)),
                                srv.describe())
            for earlier, later in f.order_of_messages:
                self.assertLess(out.find(earlier % f.path), out.find(later % f.path), srv.describe())

    def test_every_line_after_a_change_runs_once_in_order(self):
        # side by side: a server that nobody is on reads its input files
        # once a second, and each case waits for a few such passes
        vxfollow.fail_on_any(self, [("%s (daemon: %s)" % (event.__name__, daemon),
                                     lambda e=event, u=unfinished, d=daemon: self.follow(e, u, d))
                                    for event, unfinished in CASES for daemon in (False, True)])


# ------------------------------------------------------- QUIT behind a flood

# a pipe of a MiB (the most the system allows by default) holds the whole
# flood sent on standard input before the QUIT comes
PIPE_SIZE = 1 << 20
NOT_RUN_STDIN = "Not run: %d bytes that came on standard input before QUIT (the held lines' bound was met).\n"


class QuitBehindAFlood(unittest.TestCase):
    def flood_then_quit(self, on_stdin):
        srv = server(file_size=FILE_SIZE)
        os.mkdir(srv.path("tmp"))
        srv.env["TMPDIR"] = srv.path("tmp")
        inp = srv.path("in.txt")
        open(inp, "w").close()
        srv.args = ["--input", inp]
        # 30,000 lines in the file; on standard input what the pipe holds
        count = (PIPE_SIZE - 1000) // 100 if on_stdin else 30000
        flood = [FLOOD_LINE % i + "\n" for i in range(count)]
        with srv:
            srv.wait_for(READY)
            if on_stdin:
                fcntl.fcntl(srv.proc.stdin.fileno(), fcntl.F_SETPIPE_SZ, PIPE_SIZE)
                srv.write("".join(flood))
                append(inp, "QUIT\n")
            else:
                append(inp, "".join(flood))
                srv.write("QUIT\n")
            self.assertEqual(srv.wait_exit(), 0, srv.describe())
            out = srv.stdout()
            ran = [int(n) for n in RAN.findall(out)]
            # what ran is where the flood begins, in order
            self.assertEqual(ran, list(range(len(ran))), srv.describe())
            left = sum(len(line) for line in flood[len(ran):])
            self.assertGreater(left, 0, "the whole flood ran: the bound was never met%s" % srv.describe())
            said = NOT_RUN_STDIN % left if on_stdin else NOT_RUN_FILE % (left, inp)
            self.assertIn(said, out, "%d of %d lines ran%s" % (len(ran), count, srv.describe()))
            # and about no other input
            self.assertEqual(len(NOT_RUN.findall(out)), 1, srv.describe())

    def test_the_bytes_left_unread_are_counted(self):
        for on_stdin in (False, True):
            with self.subTest(on_stdin=on_stdin):
                self.flood_then_quit(on_stdin)


if __name__ == "__main__":
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
