"""End-to-end: QUIT ends the server within a second of being sent in every
wait that holds the console's lines, whatever was sent before it: 300
short lines, 10,000 short lines, two lines of 600 KB or 20 MB of lines,
each sent with the QUIT behind it in one write. The lines before it all run first, in order,
and those behind it never: the names they set show on the console, and a
ban among them is in "bans.txt" after the exit. The waits: an include's
(RINCLUDE, its repository silent, typed while a round is played), a round
start's whose client stopped answering (GAME_TIMEOUT 60: 24 s for its
barrier alone), and an include's in the configuration files read at
start-up, also where the temporary folder it is given (TMPDIR) cannot take
the held lines' file (it does not exist, or it is a file): the file goes
to the var directory then, and without it the lines beyond a piece of 64
KiB stayed unread, the QUIT behind them too, for the include's whole wait.
And the nap of a server nobody is on, which reads a pass of 256 lines a
time (it once waited a second between passes: 40 s for 10,000 lines).

The bound: for each flood in turn, the four servers in their waits (begun
just before it) and a twin, a server whose client plays a round (it runs
console lines as they come, a pass of 256 after another), get the flood
with the QUIT behind it at the same moment; each server ends within
QUIT_BOUND of the twin, with status 0 and no sanitizer report, and the
twin runs the same lines. The lines and the exit cost them all alike
(0.18 to 0.2 s of CPU for 10,000 lines under the sanitizers when they do
as little as these: comments, every hundredth a SERVER_NAME), and the five
share one core from the moment the flood is sent, so a busy machine
stretches them all alike: on cores of their own, one could wait behind
more work than the twin and trail it by more than a second (seen beside a
build: 3.68 s against 2.41 s). From then on they, and the test's threads
that write the flood, also run ahead of the machine's other work (a
higher priority, where the test may): an include's
wait ends 20 s on by the wall clock, and the flood must be read before,
which on two cores shared by a dozen tests the share left to them did not
always allow for the 20 MB. A server reads the console every
pass of its wait (10 ms for an include and for a barrier), up to a MiB a
pass while the lines are held, so the flood is read in a few passes (20
for 20 MB; at 64 KiB a pass, 320, which leaves the server 3 s behind
its twin). The faults this catches cost the whole wait: 20 to 70
seconds."""

import contextlib
import fcntl
import re
import threading
import time
import unittest

import vxadmin
import vxrounds
import vxserver
from console_order_e2e import at_a_silent_round_start, playing
from downloads_e2e import DEADLINE, DEADLINE_BOUND, TrickleRepository

ARGS = None
QUIT_BOUND = 1.0
MUTE = "probe/mute.cfg"
FETCHING = "Resource %s is not cached, fetching it." % MUTE
NOT_FETCHED = "RINCLUDE %s was not fetched and not run: the server is quitting." % MUTE
READY = "Timestamp: "
CHANGED = re.compile(r"SERVER_NAME changed from .* to (\S+)\.\n")
BANNED = "1.2.3.4"
# after the QUIT: never run
BEHIND = "SERVER_NAME behind_quit\n"


def flood(kind):
    """The lines of a flood and the names they set, in order."""
    if kind == "300 lines":
        names = ["f%05d" % i for i in range(300)]
        return "".join("SERVER_NAME %s\n" % n for n in names), names
    if kind == "10000 lines":
        names = ["f%05d" % i for i in range(0, 10000, 100)]
        lines = ["SERVER_NAME f%05d\n" % i if i % 100 == 0 else "# f%05d\n" % i for i in range(10000)]
        return "".join(lines), names
    if kind == "20 MB":
        # a hundredth of them a name; the others are held whole, but the
        # console reads a line up to its first NUL byte, so that running
        # them costs little beside reading them, whose pace is what counts
        names = ["m%05d" % i for i in range(0, 2000, 100)]
        lines = ["SERVER_NAME m%05d\n" % i if i % 100 == 0 else "# m%05d\0%s\n" % (i, "x" * 10000)
                 for i in range(2000)]
        return "".join(lines), names
    return "".join("# %d %s\n" % (i, "x" * 600000) for i in range(2)), []


FLOODS = ("300 lines", "10000 lines", "two 600 KB lines", "20 MB")


def sent_before_quit(kind):
    text, names = flood(kind)
    return text + "SERVER_NAME last\nBAN_IP %s 600\n" % BANNED, names + ["last"]


def write_in_background(srv, text):
    """Writes text to the server's standard input from a thread of its own:
    it may hold more than the pipe takes before the server reads."""
    def write():
        # (the servers read as fast as this feeds them)
        vxserver.this_thread_ahead_of_other_work()
        try:
            srv.write(text)
        except OSError:
            pass  # the server ended without reading it all: the checks say so
    writer = threading.Thread(target=write, daemon=True)
    writer.start()
    return writer


def quit_together(kind, waiting, twin):
    """As quit_flood_together: returns {wait: seconds}, the twin's under
    None."""
    return quit_flood_together(kind, waiting, twin)[0]


def quit_flood_together(kind, waiting, twin):
    """Writes the flood of this kind with QUIT behind it (and a line behind
    that) to the waiting servers and the twin at the same moment, all of
    them on one core, and waits for their ends. Each server ends within
    QUIT_BOUND of the twin, with status 0; each, the twin too, ran every
    line before its QUIT, in order, and none behind it. waiting: {wait:
    server}. Returns {wait: seconds}, the twin's under None, and the
    monotonic time they count from."""
    everyone = list(waiting.items()) + [(None, twin)]
    starts = {srv: len(srv.stdout()) for _, srv in everyone}
    if kind == "20 MB":
        # a pipe of a MiB, which the writer keeps full, so that a pass may
        # read all it reads at most: in the usual 64 KiB a wait would read
        # what the writer put there meanwhile, whatever its bound
        for _, srv in everyone:
            fcntl.fcntl(srv.proc.stdin.fileno(), getattr(fcntl, "F_SETPIPE_SZ", 1031), 1 << 20)
    text, names_sent = sent_before_quit(kind)
    # (ahead of other work as well: the flood must be read before an
    # include's 20 s are over, and on two cores shared by a dozen tests, a
    # core's share left to the five was an eighth, and the 20 MB took
    # longer than that)
    vxserver.on_one_core([srv for _, srv in everyone])
    asked = time.monotonic()
    writers = [write_in_background(srv, text + "QUIT\n" + BEHIND) for _, srv in everyone]
    took = vxserver.ended_after([srv for _, srv in everyone], asked, DEADLINE_BOUND)
    for w in writers:
        w.join(DEADLINE_BOUND)
    figures = {}
    for wait, srv in everyone:
        assert took[srv] <= took[twin] + QUIT_BOUND, "QUIT behind %s %s took %.2f s, the twin's %.2f s%s" % (
            kind, wait, took[srv], took[twin], srv.describe())
        names = CHANGED.findall(srv.stdout(), starts[srv])
        assert names == names_sent, "%s %s: the names set were %s...%s" % (kind, wait, names[-3:], srv.describe())
        assert BANNED in vxadmin.banned_in_file(srv), "%s %s: the ban is not saved%s" % (kind, wait, srv.describe())
        figures[wait] = took[srv]
    return figures, asked


INCLUDE, ROUND_START, START_UP = "in an include's wait", "at a round start with a silent client", \
    "in an include at start-up"
# the held lines' file cannot be made in the temporary folder the server is
# given: it goes to the var directory instead
NO_TMPDIR, TMPDIR_A_FILE = "in an include at start-up, TMPDIR missing", \
    "in an include at start-up, TMPDIR a file"
STARTING = (START_UP, NO_TMPDIR, TMPDIR_A_FILE)
MOVED = "Console lines held during a wait go to a file in %s ("
NAPPING = "napping, nobody online"
NAPS = "Nobody is online; napping until somebody connects."


def includes_wait(s):
    """The server's client plays; the include typed then waits. Returns
    when it was typed: its download's time cannot begin before."""
    start = len(s.srv.stdout())
    typed = time.monotonic()
    s.srv.write("RINCLUDE %s\n" % MUTE)
    s.srv.wait_for(FETCHING, start=start)
    return typed


def quit_came_first(kind, wait, began, twin_ended):
    """Whether the QUIT must have ended the include's wait: its download
    gives up DEADLINE seconds after it began (not before the moment
    began), and the server, which ends within QUIT_BOUND of the twin, had
    read its QUIT by then if the twin ended that much earlier. Where the
    twin, reading the same flood on the same core, was not done by then,
    the machine was too slow for the wait to last: it ended first, and
    the server is held to the twin alone (it says so)."""
    if twin_ended + QUIT_BOUND < began + DEADLINE:
        return True
    print("QUIT behind %s, %s: the twin ended %.2f s after the include began, so the include's %d s "
          "may have been over first" % (kind, wait, twin_ended - began, DEADLINE))
    return False




# The waits each flood is sent in. 20 MB is sent to one server in an
# include's wait alone, beside the twin (its server plays a round, as the
# twin does, so that the two differ in the wait alone): a wait that read
# the flood at the pace of the passes that do not hold lines (64 KiB a
# pass, 3.2 s at its 100 passes a second) falls behind the twin by what
# the twin computes meanwhile, which other servers on their core would cut.
EVERY_WAIT = (INCLUDE, ROUND_START, NAPPING) + STARTING
WAITS = {"300 lines": EVERY_WAIT, "10000 lines": EVERY_WAIT, "two 600 KB lines": EVERY_WAIT,
         "20 MB": (INCLUDE,)}


class QuitBehindLines(unittest.TestCase):
    def test_quit_ends_every_wait_within_a_second_whatever_came_before_it(self):
        with TrickleRepository([(MUTE, "SERVER_NAME mute\n", 0)]) as repository, contextlib.ExitStack() as stack:
            def round_server(extra=""):
                return stack.enter_context(vxrounds.RoundServer(ARGS.server, ARGS.data, "GAME_TIMEOUT 60\n" + extra))

            def unstarted(srv):
                stack.push(srv)
                return srv

            def starting_server(temporary=None):
                srv = unstarted(vxserver.VxServer(ARGS.server, ARGS.data, config_files={
                    "autoexec.cfg": repository.settings() + "RINCLUDE %s\n" % MUTE}))
                if temporary:
                    srv.env["TMPDIR"] = temporary(srv)
                # its include's 20 s begin at its start: a start-up that
                # waited behind a dozen tests for a core took 17 s of them
                # before the flood came
                srv.ahead = True
                return srv

            def a_file(srv):
                path = srv.path("a file")
                open(path, "w").close()
                return path

            # each wait: the server, and how it comes to wait
            def fetching(srv):
                srv.wait_for(FETCHING)

            def napping(srv):
                srv.wait_for(NAPS)

            made = {
                INCLUDE: (lambda: round_server(repository.settings()), includes_wait),
                ROUND_START: (round_server, at_a_silent_round_start),
                NAPPING: (lambda: unstarted(vxserver.VxServer(ARGS.server, ARGS.data)), napping),
                START_UP: (starting_server, fetching),
                NO_TMPDIR: (lambda: starting_server(lambda srv: srv.path("missing")), fetching),
                TMPDIR_A_FILE: (lambda: starting_server(a_file), fetching),
            }
            servers = {kind: {wait: made[wait][0]() for wait in WAITS[kind]} for kind in FLOODS}
            twins = {kind: round_server() for kind in FLOODS}
            # one flood after another: the servers of one that end at once
            # share the cores less than all of them would. Each flood's
            # clients begin to play and then its servers begin their waits
            # (an include gives up after 20 s, a round start after 24 s) just
            # before it, so that neither the floods before it nor a round
            # start of the twin's (seconds on a busy machine) take anything
            # of those waits. The includes begin last: a round start takes
            # its client a round's end and a new round's announcement to
            # reach (8 s, idle), which was taken of the includes' 20 s when
            # they all began together.
            figures, began, twin_ended = {}, {}, {}

            def begin(kind, waits):
                """Has the servers of the flood kind begin these waits, side
                by side; notes when each include's download may begin."""
                waiting = servers[kind]
                # (started here: a server ends with the thread that started
                # it; an include read at start-up begins its download then)
                for wait in waits:
                    if isinstance(waiting[wait], vxserver.VxServer):
                        began[kind][wait] = time.monotonic()
                        waiting[wait].start()
                typed = vxserver.side_by_side([lambda wait=wait: made[wait][1](waiting[wait]) for wait in waits])
                began[kind].update({wait: t for wait, t in zip(waits, typed) if wait == INCLUDE})

            for kind in FLOODS:
                waiting, twin = servers[kind], twins[kind]
                vxserver.side_by_side([lambda: playing(twin)] + [lambda wait=wait: playing(waiting[wait])
                                                                  for wait in WAITS[kind] if wait == INCLUDE])
                began[kind] = {}
                for waits in ([w for w in WAITS[kind] if w not in (INCLUDE,) + STARTING],
                              [w for w in WAITS[kind] if w in (INCLUDE,) + STARTING]):
                    if waits:
                        begin(kind, waits)
                figures[kind], asked = quit_flood_together(kind, {wait: getattr(srv, "srv", srv)
                                                                  for wait, srv in waiting.items()}, twin.srv)
                twin_ended[kind] = asked + figures[kind][None]
            for kind, waiting in servers.items():
                for wait in set(WAITS[kind]) & set((INCLUDE,) + STARTING):
                    if not quit_came_first(kind, wait, began[kind][wait], twin_ended[kind]):
                        continue
                    srv = getattr(waiting[wait], "srv", waiting[wait])
                    assert NOT_FETCHED in srv.stdout(), srv.describe()
                    if wait in STARTING:
                        # the ones at start-up never served a round: only the lines ran
                        assert READY not in srv.stdout(), srv.describe()
                    if wait in (NO_TMPDIR, TMPDIR_A_FILE):
                        # beyond what memory holds, the lines went to the var directory
                        moved = MOVED % srv.var in srv.stdout()
                        assert moved == (kind != "300 lines"), srv.describe()
            for kind in FLOODS:
                for wait in WAITS[kind]:
                    print("QUIT behind %s, %s: %.2f s (the twin: %.2f s)" % (
                        kind, wait, figures[kind][wait], figures[kind][None]))


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
