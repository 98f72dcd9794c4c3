"""End-to-end: what the usual writers of a followed "--input" file do to it,
and what the server takes at its name.

The server remembers the last whole lines it read. A file rewritten under
it, or a new file at the name, that still holds them is read on after
them: an editor's save (a new file renamed over, a line added), a "sed -i"
that changes nothing (on a file that still holds the QUIT from before the
start), a "sed -i" that deletes comment lines, a trim with "tail -n" and
"mv", a rewrite in place of what was read and more through an empty
moment, the same bytes written again: no line already run runs again, the
new ones once, and the console says which it was. A file that lost what
was read (a rotation: renamed away and made anew, or copied and emptied;
emptied and written; overwritten with ">") is read from its start: every
new line once, in order. An unfinished line read before a change never
runs, alone or joined to what comes next.

Only the operator's regular file is taken at the name: another user's file,
another user's link (in a folder anyone may write to), a file anyone may
write, a named pipe, a link to /dev/zero or /dev/urandom are said once and
never run nor held open, while the old file is read on and the name
watched; a link to /proc/self/mem, which cannot be read, is said too. The
operator's file made there afterwards is taken, and with "-d" its QUIT
ends the server. /dev/zero at the name costs no CPU.

And a QUIT typed, included or said by an admin in chat right after the
file was overwritten with ">" or rotated: the new lines run before the
server ends and the ban among them is saved; where they are more than the
held lines' bound, those that ran are where the file begins, and the bytes
left are counted exactly."""

import errno
import os
import subprocess
import time
import unittest

import vxadmin
import vxfollow
import vxserver
from vxfollow import (EMPTIED, FILE_SIZE, FLOOD_LINE, GONE, NOT_RUN, NOT_RUN_FILE, RAN, READY, REPLACED, REPLACED_ON,
                      REWRITTEN_ON, TRUNCATED)

ARGS = None


def untrusted(reason):
    return ("Input file '%%s' was replaced by a file the server does not trust (%s): still reading the old one.\n"
            % reason)


OWNED_BY_ANOTHER = untrusted("owned by another user")
LINK_OF_ANOTHER = untrusted("a link owned by another user")
WRITABLE_BY_OTHERS = untrusted("writable by other users")
NOT_REGULAR = ("Input file '%s' was replaced, but the new file cannot be read (not a regular file): "
               "still reading the old one.\n")
READ_ERROR = ("Input file '%%s' cannot be read (%s): waiting for the next file made at that name.\n"
              % os.strerror(errno.EIO))
# every message about the followed file: each case says how often each is
# said, none where it says nothing
MESSAGES = (EMPTIED, TRUNCATED, REWRITTEN_ON, REPLACED, REPLACED_ON, GONE, OWNED_BY_ANOTHER, LINK_OF_ANOTHER,
            WRITABLE_BY_OTHERS, NOT_REGULAR, READ_ERROR)

# What the file holds when the server starts: never run, and were it read
# again from its start, the QUIT would end the server. The comment makes
# what was read long enough for a line of shorter new content to reach past
# it (Followed.crossing).
AT_START = "QUIT\n# %s\n" % ("." * 200)
# An unfinished line read before the file is emptied, overwritten or left
# behind: no fragment of it may ever run, alone or joined to what comes next.
FRAGMENT = "NO_SUCH_CMD_FRAGMENT"
# An unfinished line that the writer finishes with "WAY" after the change,
# as it would by appending.
HALF = "VXF_HALF"
# Lines written where the server must never read them (another user's file,
# or what another user's link points to).
NEVER = "VXF_NEVER"
# another user, for the files and links the operator does not own
OTHER_USER = 65534


def server(**kw):
    return vxserver.VxServer(ARGS.server, ARGS.data, **kw)


append, overwrite, contents, text_of = vxfollow.append, vxfollow.overwrite, vxfollow.contents, vxfollow.text_of


def made(path, text, mode=0o644):
    """A new file of the operator's, with the mode given."""
    overwrite(path, text)
    os.chmod(path, mode)


def cpu_seconds(pid):
    """The CPU time the process (all its threads) has used so far."""
    with open("/proc/%d/stat" % pid) as f:
        # utime and stime, fields 14 and 15: the name (field 2) may hold
        # blanks, so they are counted from behind its closing bracket
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def descriptors_on(pid, target):
    """The process's open descriptors on the file target (a stat result)."""
    found = []
    folder = "/proc/%d/fd" % pid
    for fd in os.listdir(folder):
        try:
            status = os.stat(os.path.join(folder, fd))
        except OSError:
            continue  # closed meanwhile
        if (status.st_dev, status.st_ino) == (target.st_dev, target.st_ino):
            found.append(fd)
    return found


class Followed(vxfollow.FollowedLines):
    """A server that follows "pub/in.txt" (in a folder anyone may write to,
    as /tmp is), and the lines it must run from it, in order. A second
    input file, "tick.txt", shows the server's passes over its inputs."""

    def __init__(self, srv):
        super().__init__(srv, os.path.join(srv.path("pub"), "in.txt"))
        self.folder = srv.path("pub")
        # a second name of the followed file, kept while another file takes
        # the name: what is written there still reaches the server
        self.keep = self.path + ".old"
        self.tick = srv.path("tick.txt")
        self.ticks = 0
        # (earlier, later): texts the output holds, in this order
        self.order = []
        # messages said before the first line written after the case
        self.before_next = []
        # what finishes HALF where the change left it unfinished in the file
        self.finish = ""
        # (message, message): said as often as each other
        self.alike = []

    def said(self, message):
        return message % self.path

    def said_before(self, message, line):
        self.order.append((self.said(message), self.echo(line)))

    def pass_by(self):
        """Returns once the server has passed over its inputs after now."""
        self.ticks += 1
        line = "VXF_TICK_%d" % self.ticks
        append(self.tick, line + "\n")
        self.srv.wait_for("%s : %s\n" % (self.tick, line))

    def scratch(self):
        """A name beside the followed one, for what is then renamed to it."""
        return self.path + ".new"

    def operators_file(self, text):
        """The operator's new file renamed to the name, as an editor saves."""
        made(self.scratch(), text)
        os.replace(self.scratch(), self.path)


# ---------------------------------------------------------------- events
# Each changes the followed file after the server read it to its end (and
# an unfinished line behind), says which lines must run, and returns the
# messages the console must say: {message: how many times, or the range
# (least, most)}; a message not named must not be said.

# -- rewrites that keep what was read: nothing runs again

def editor_save(f):
    """Written to a new file that is renamed over the name, with the
    unfinished line finished and a line added."""
    f.expected.append(HALF + "WAY")
    added = f.lines("E")
    f.operators_file(contents(f.path) + "WAY\n" + text_of(added))
    f.said_before(REPLACED_ON, HALF + "WAY")
    return {REPLACED_ON: 1}


def sed_changing_nothing(f):
    """"sed -i" makes a new file, renamed over the name, with every byte
    the old one held: the QUIT from before the start too, and the
    unfinished line, which the next append finishes."""
    subprocess.run(["sed", "-i", "s/^VXF_NO_SUCH_LINE$/changed/", f.path], check=True)
    f.finish = "WAY\n"
    f.expected.append(HALF + "WAY")
    f.said_before(REPLACED_ON, HALF + "WAY")
    return {REPLACED_ON: 1}


def sed_deleting_comments(f):
    """Comments among the lines read, and lines enough behind them that
    the last 256 bytes read hold none, are deleted with "sed -i": the file
    is shorter, and what was read last still there, nearer its start."""
    text = ""
    for i in range(2):
        comment = "# vxf note %d" % i
        f.expected.append(comment)
        text += comment + "\n" + text_of(f.lines("C"))
    behind = f.lines("C", 4, width=90)
    append(f.path, text + text_of(behind))
    f.wait_ran(behind[-1])
    f.read = os.path.getsize(f.path)
    subprocess.run(["sed", "-i", "/^#/d", f.path], check=True)
    # (the runner's next line reaches past where the old file was read to)
    return {REPLACED_ON: 1}


def trimmed(f):
    """"tail -n 100" into a file beside it, renamed over the name."""
    many = f.lines("R", 150)
    append(f.path, text_of(many))
    f.wait_ran(many[-1])
    f.read = os.path.getsize(f.path)
    subprocess.run(["sh", "-c", 'tail -n 100 "$1" > "$1.t" && mv "$1.t" "$1"', "sh", f.path], check=True)
    return {REPLACED_ON: 1}


def rewritten_through_an_empty_second(f):
    """Opened with ">", held empty for a second, then what was read is
    written again with its unfinished line finished and more: the server
    that saw it empty says so, and that it found what it read; one that
    did not only sees it grow."""
    read = contents(f.path)
    f.expected.append(HALF + "WAY")
    more = f.lines("M", 2)
    with open(f.path, "w", encoding="latin-1") as w:
        # (the writer's own second, as an editor or a script that computes
        # the new text takes one, not a wait for the server)
        time.sleep(1.0)
        w.write(read + "WAY\n" + text_of(more))
    f.alike.append((EMPTIED, REWRITTEN_ON))
    return {EMPTIED: (0, 1), REWRITTEN_ON: (0, 1)}


def rewritten_once_seen_empty(f):
    """As above, the file held empty until the server said so."""
    read = contents(f.path)
    f.expected.append(HALF + "WAY")
    more = f.lines("M", 2)
    with open(f.path, "w", encoding="latin-1") as w:
        f.srv.wait_for(f.said(EMPTIED))
        w.write(read + "WAY\n" + text_of(more))
    f.order.append((f.said(EMPTIED), f.said(REWRITTEN_ON)))
    f.said_before(REWRITTEN_ON, HALF + "WAY")
    return {EMPTIED: 1, REWRITTEN_ON: 1}


def same_bytes_again(f):
    """The same bytes written again with ">": nothing new, nothing runs
    (nor could a server tell a wish to run them again)."""
    overwrite(f.path, contents(f.path))
    f.finish = "WAY\n"
    f.expected.append(HALF + "WAY")
    f.alike.append((EMPTIED, REWRITTEN_ON))
    return {EMPTIED: (0, 1), REWRITTEN_ON: (0, 1)}


# -- changes that lose what was read: every new line once, in order

def rotated_anew(f):
    """Renamed away and an empty file made at the name at once, which the
    lines come to after."""
    os.rename(f.path, f.path + ".1")
    made(f.path, "")
    f.before_next.append(REPLACED)
    # whether the server saw the name missing, or the new file before its
    # lines came, depends on when it looked
    return {REPLACED: 1, GONE: (0, 1), EMPTIED: (0, 1)}


def copied_and_emptied(f):
    """Copied away, then emptied with ": >"; the lines come once the
    server has said it saw the file empty."""
    subprocess.run(["cp", f.path, f.path + ".1"], check=True)
    made(f.path, "")
    f.srv.wait_for(f.said(EMPTIED))
    f.order.append((f.said(EMPTIED), f.said(TRUNCATED)))
    f.before_next.append(TRUNCATED)
    return {EMPTIED: 1, TRUNCATED: 1}


def new_content_longer(f):
    """New lines longer than what was read, one of them crossing where the
    server stopped."""
    first = f.lines("L")
    return first + [f.crossing(len(text_of(first)))] + f.lines("L")


def emptied_then_written(f):
    """": >", then the lines appended at once, in two writes."""
    made(f.path, "")
    lines = new_content_longer(f)
    append(f.path, text_of(lines[:1]))
    append(f.path, text_of(lines[1:]))
    f.said_before(TRUNCATED, lines[0])
    return {EMPTIED: (0, 1), TRUNCATED: 1}


def overwritten(f):
    """">" with new text."""
    lines = new_content_longer(f)
    overwrite(f.path, text_of(lines))
    f.said_before(TRUNCATED, lines[0])
    return {EMPTIED: (0, 1), TRUNCATED: 1}


# -- what the server must not take at the name

def read_on_in_the_old_file(f, until=0.0):
    """Lines written to the old file (kept at its second name) in two
    passes at least, and more till the monotonic time until, each waited
    for, the last ending in an unfinished line, and a pass more: all run,
    and what the name holds is said once however often the server looks."""
    first = f.lines("T")
    append(f.keep, text_of(first))
    f.wait_ran(first[-1])
    while time.monotonic() < until:
        more = f.lines("T")
        append(f.keep, text_of(more))
        f.wait_ran(more[-1])
    second = f.lines("T")
    append(f.keep, text_of(second) + FRAGMENT)
    f.wait_ran(second[-1])
    f.pass_by()
    f.read = os.path.getsize(f.keep)


def taken_after(f):
    """The operator's file made at the name afterwards: taken."""
    new = f.lines("N", 2)
    f.operators_file(text_of(new))
    f.said_before(REPLACED, new[0])


def at_the_name(f, make):
    """What make(path) makes takes the name, renamed over it; the old file
    keeps a second name, so the test still reaches it. The name is never
    missing."""
    os.link(f.path, f.keep)
    make(f.scratch())
    os.replace(f.scratch(), f.path)


def another_users_file(f):
    """Another user's file holding a QUIT, and more written to it after."""
    def make(path):
        made(path, "QUIT\n%s_1\n" % NEVER)
        os.chown(path, OTHER_USER, OTHER_USER)
    at_the_name(f, make)
    f.srv.wait_for(f.said(OWNED_BY_ANOTHER))
    append(f.path, "%s_2\nQUIT\n" % NEVER)
    read_on_in_the_old_file(f)
    taken_after(f)
    return {OWNED_BY_ANOTHER: 1, REPLACED: 1}


def another_users_link(f):
    """Another user's link, made in the folder anyone may write to, to a
    file of the operator's that holds a QUIT."""
    target = f.srv.path("operators.cfg")
    made(target, "QUIT\n%s_1\n" % NEVER)

    def make(path):
        os.symlink(target, path)
        os.lchown(path, OTHER_USER, OTHER_USER)
    at_the_name(f, make)
    f.srv.wait_for(f.said(LINK_OF_ANOTHER))
    append(target, "%s_2\nQUIT\n" % NEVER)
    read_on_in_the_old_file(f)
    taken_after(f)
    return {LINK_OF_ANOTHER: 1, REPLACED: 1}


def writable_by_others(f):
    """The operator's file, but anyone may write to it."""
    at_the_name(f, lambda path: made(path, "QUIT\n%s_1\n" % NEVER, 0o666))
    f.srv.wait_for(f.said(WRITABLE_BY_OTHERS))
    append(f.path, "%s_2\nQUIT\n" % NEVER)
    read_on_in_the_old_file(f)
    taken_after(f)
    return {WRITABLE_BY_OTHERS: 1, REPLACED: 1}


def not_regular(make, fifo=False):
    """The event where what make(path) makes takes the name: said, never
    opened (nor held open), no CPU spent on it while the old file is read
    on, then the operator's file is taken."""
    def event(f):
        at_the_name(f, make)
        f.srv.wait_for(f.said(NOT_REGULAR))
        pid = f.srv.proc.pid
        cpu, since = cpu_seconds(pid), time.monotonic()
        # long enough to tell a server that spends no CPU on what is at the
        # name from one that keeps reading it
        read_on_in_the_old_file(f, since + 2.0)
        cpu, wall = cpu_seconds(pid) - cpu, time.monotonic() - since
        # a server that keeps reading a device burns a core; a napping one
        # spends a few hundredths of a second (counted in clock ticks). A
        # machine too busy to leave the server half a core hides the fault
        # but never fails a sound server.
        assert cpu < wall / 2 + 0.05, "%.2f s of CPU in %.2f s while %s was at the name%s" % (
            cpu, wall, os.path.realpath(f.path), f.srv.describe())
        held = descriptors_on(pid, os.stat(f.path))
        assert not held, "descriptors %s open on %s%s" % (held, os.path.realpath(f.path), f.srv.describe())
        if fifo:
            # a writer finds a reader only if the server opened the pipe
            try:
                os.close(os.open(f.path, os.O_WRONLY | os.O_NONBLOCK))
                raise AssertionError("the named pipe at the name was opened for reading" + f.srv.describe())
            except OSError as e:
                if e.errno != errno.ENXIO:
                    raise
        taken_after(f)
        return {NOT_REGULAR: 1, REPLACED: 1}
    event.__name__ = make.__name__
    return event


def named_pipe(path):
    os.mkfifo(path, 0o600)


def link_to_dev_zero(path):
    os.symlink("/dev/zero", path)


def link_to_dev_urandom(path):
    os.symlink("/dev/urandom", path)


def link_to_proc_self_mem(f):
    """The operator's link to /proc/self/mem: a regular file, whose reads
    fail. Said, the name still watched: the operator's file made there
    afterwards is taken."""
    at_the_name(f, lambda path: os.symlink("/proc/self/mem", path))
    f.srv.wait_for(f.said(READ_ERROR))
    for _ in range(2):
        f.pass_by()
    taken_after(f)
    return {READ_ERROR: 1, REPLACED: 1}


# (event, the unfinished line written behind what is read before it, the
# event needs root)
CASES = [
    (editor_save, HALF, False),
    (sed_changing_nothing, HALF, False),
    (sed_deleting_comments, "", False),
    (trimmed, "", False),
    (rewritten_through_an_empty_second, HALF, False),
    (rewritten_once_seen_empty, HALF, False),
    (same_bytes_again, HALF, False),
    (rotated_anew, FRAGMENT, False),
    (copied_and_emptied, FRAGMENT, False),
    (emptied_then_written, FRAGMENT, False),
    (overwritten, FRAGMENT, False),
    (another_users_file, "", True),
    (another_users_link, "", True),
    (writable_by_others, "", False),
    (not_regular(named_pipe, fifo=True), "", False),
    (not_regular(link_to_dev_zero), "", False),
    (not_regular(link_to_dev_urandom), "", False),
    (link_to_proc_self_mem, FRAGMENT, False),
]


class WritersOfTheFollowedFile(unittest.TestCase):
    def follow(self, event, unfinished, daemon):
        srv = server()
        f = Followed(srv)
        os.mkdir(f.folder)
        os.chmod(f.folder, 0o1777)
        made(f.path, AT_START)
        made(f.tick, "")
        srv.args = (["-d"] if daemon else []) + ["--input", f.path, "--input", f.tick]
        with srv, vxfollow.quit_by_file_on_failure(srv, f.tick, daemon):
            srv.wait_for(READY)
            f.read_first(unfinished)
            said = event(f)
            # what follows reaches past what was read, where the file is
            # shorter now
            start = os.path.getsize(f.path) + len(f.finish)
            after = ([f.crossing(start)] if f.read - start > 40 else []) + f.lines("A", 2)
            for message in f.before_next:
                f.said_before(message, after[0])
            append(f.path, f.finish + text_of(after))
            last = f.lines("A")
            append(f.path, text_of(last))
            f.wait_ran(last[-1])
            self.assertEqual(f.stop(daemon), 0, srv.describe())
            out = srv.stdout()
            self.assertEqual(f.echoed(), f.expected, srv.describe())
            self.assertNotIn(FRAGMENT, out, srv.describe())
            self.assertNotIn(NEVER, out, srv.describe())
            f.check_said(self, said, MESSAGES)
            for one, other in f.alike:
                self.assertEqual(out.count(f.said(one)), out.count(f.said(other)),
                                 "%r and %r said apart%s" % (one, other, srv.describe()))
            for earlier, later in f.order:
                self.assertIn(earlier, out, srv.describe())
                self.assertLess(out.find(earlier), out.find(later), "%r not before %r%s" % (
                    earlier, later, srv.describe()))

    def test_every_new_line_runs_once_and_only_the_operators_file_is_taken(self):
        # side by side: each case waits for a few of its server's passes
        root = os.geteuid() == 0
        cases = [(event, unfinished, daemon) for event, unfinished, needs_root in CASES
                 if root or not needs_root for daemon in (False, True)]
        for event, _, needs_root in CASES:
            if needs_root and not root:
                with self.subTest(case=event.__name__):
                    self.skipTest("only root can give a file or link to another user (%d)" % OTHER_USER)
        vxfollow.fail_on_any(self, [("%s (daemon: %s)" % (event.__name__, daemon),
                                     lambda e=event, u=unfinished, d=daemon: self.follow(e, u, d))
                                    for event, unfinished, daemon in cases])


# ------------------------------------------------- QUIT right after a change

# a ban among the new lines: saved when they ran before the exit
BAN = "10.1.1.%d"
INCLUDED = "quit.cfg"


def changed(path, how, text):
    """The file at path changed with the text as its new content: ">" over
    it, or rotated (renamed away, a new file made with the text)."""
    if how == "rotated":
        os.rename(path, path + ".1")
    overwrite(path, text)


# the flood: more than the held lines take where the server's files may
# not grow beyond FILE_SIZE
FLOOD_LINES = 30000


class QuitRightAfterAChange(unittest.TestCase):
    def quit_after(self, number, by, how, daemon):
        """Lines read, the file changed (how) to hold a SAY and a ban, and
        at once QUIT: typed, included, or said by an admin in chat. The new
        lines ran, once each, in order, after the change was said, and the
        ban is saved."""
        case = "QUIT %s right after the file was %s (daemon: %s)" % (by, how, daemon)
        s = vxadmin.AdminServer(ARGS.server, ARGS.data) if by == "by chat" else None
        srv = s.srv if s else server(config_files={INCLUDED: "QUIT\n"})
        path = srv.path("in.txt")
        made(path, AT_START)
        srv.args += (["-d"] if daemon else []) + ["--input", path]
        new = ["SAY vxf_r_%d" % number, "BAN_IP %s" % (BAN % number)]
        with s or srv, vxfollow.quit_by_file_on_failure(srv, path, daemon):
            if s:
                a, boss = s.admin()
            else:
                srv.wait_for(READY)
            start = len(srv.stdout())
            # read to its end first: a line written after the start ran
            append(path, "VXF_B_%d\n" % number)
            srv.wait_for("%s : VXF_B_%d\n" % (path, number), start=start)
            changed(path, how, text_of(new))
            if by == "typed":
                srv.write("QUIT\n")
            elif by == "included":
                srv.write("INCLUDE %s\n" % INCLUDED)
            else:
                s.quit_by_chat(a, boss, start)
            self.assertEqual(srv.wait_exit(), 0, case + srv.describe())
            out = srv.stdout()
            echoes = ["%s : %s\n" % (path, line) for line in new]
            for echo in echoes:
                self.assertEqual(out.count(echo), 1, case + srv.describe())
            self.assertLess(out.find(echoes[0]), out.find(echoes[1]), case + srv.describe())
            change = TRUNCATED if how == "overwritten" else REPLACED
            self.assertEqual(out.count(change % path), 1, case + srv.describe())
            self.assertLess(out.find(change % path), out.find(echoes[0]), case + srv.describe())
            self.assertIn(BAN % number, vxadmin.banned_in_file(srv), case + srv.describe())
            if by == "by chat":
                self.assertIn("Remote admin command by boss", out[start:], case + srv.describe())
            # (the QUIT from before the start never ran)
            self.assertNotIn("%s : QUIT\n" % path, out, case + srv.describe())

    def flood_then_quit(self, how):
        """The file changed (how) to hold 30,000 lines, and at once QUIT
        typed: the lines that ran are where the new file begins, and the
        bytes of those left are counted."""
        srv = server(file_size=FILE_SIZE)
        os.mkdir(srv.path("tmp"))
        srv.env["TMPDIR"] = srv.path("tmp")
        path = srv.path("in.txt")
        made(path, AT_START)
        srv.args = ["--input", path]
        flood = [FLOOD_LINE % i + "\n" for i in range(FLOOD_LINES)]
        case = "QUIT typed right after %d lines came by the file %s" % (FLOOD_LINES, how)
        with srv:
            srv.wait_for(READY)
            append(path, "VXF_B\n")
            srv.wait_for("%s : VXF_B\n" % path)
            changed(path, how, "".join(flood))
            srv.write("QUIT\n")
            self.assertEqual(srv.wait_exit(), 0, case + srv.describe())
            out = srv.stdout()
            ran = [int(n) for n in RAN.findall(out)]
            self.assertEqual(ran, list(range(len(ran))), case + srv.describe())
            left = sum(len(line) for line in flood[len(ran):])
            self.assertGreater(left, 0, "%s: the whole flood ran, the bound was never met%s" % (
                case, srv.describe()))
            self.assertIn(NOT_RUN_FILE % (left, path), out, "%s: %d of %d lines ran%s" % (
                case, len(ran), FLOOD_LINES, srv.describe()))
            self.assertEqual(len(NOT_RUN.findall(out)), 1, case + srv.describe())

    def test_the_new_lines_run_before_the_server_ends(self):
        cases = [(by, how, False) for by in ("typed", "included", "by chat") for how in ("overwritten", "rotated")]
        cases += [("by chat", how, True) for how in ("overwritten", "rotated")]
        scenarios = [("QUIT %s after %s (daemon: %s)" % case, lambda n=n, case=case: self.quit_after(n, *case))
                     for n, case in enumerate(cases, 1)]
        scenarios += [("a flood %s" % how, lambda how=how: self.flood_then_quit(how))
                      for how in ("overwritten", "rotated")]
        vxfollow.fail_on_any(self, scenarios)


if __name__ == "__main__":
    ARGS, argv = vxserver.parse_args()
    # the files the test makes are the operator's: only they may write them
    os.umask(0o022)
    unittest.main(argv=argv)
