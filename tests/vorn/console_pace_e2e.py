"""End-to-end: the waits that run the console's lines as they come keep the
console's pace: the wait for players (a client online that joins no team),
a round's end waiting for an external script (WAIT_FOR_EXTERNAL_SCRIPT)
and a round waiting for its map's download. Each reads the console between
its passes, 256 lines or 64 KiB of an input a pass; it goes on to the next
pass at once while input is left, and a line on standard input ends its
pause as a datagram does.

What is measured, for each of two floods (FLOODS) in turn: three servers
in those waits and a twin, a server that naps with nobody online (its nap
shares their wait), get the same console input at the same moment, all of
them on one core, so that a busy machine stretches them alike. Each flood
has servers of its own: the QUIT behind it ends them.
- Lines typed on standard input one after another, each once the one
  before it ran, take no longer than the twin's beyond BOUND: a typed line
  ends the pause.
- The flood with a QUIT behind it: each server ends within BOUND of the
  twin, every line before the QUIT run in order, none behind it.
  - In a file: 40 pieces of 64 KiB, each a name and a long comment,
    appended in one write to an "--input" file of each. The wait watches
    no input file: each of the 40 passes with the flood's rest left goes
    on at once only because the wait does not pause while input is left.
    The twin gets the same flood in a file of its own, and beside it its
    standard input is kept readable (a line that never ends, which it
    reads and throws away, at little cost), so that its wait never
    pauses, whether it goes on at once for input left or not: the twin's
    pace does not rest on what is measured.
  - On standard input: 10,000 short lines, as a console would send them, to
    the twin too. Lines still in the pipe end a wait by themselves, so
    this flood does not show a wait that pauses while input is left (the
    file does: with such a pause the waits passed this one in 1.25 to 1.45
    s, the twin's nap 4.7 s); what it shows is the tail: a pass reads
    standard input a block ahead of the 256 lines it runs, and once the
    pipe is empty the wait finds no input there, yet what was read ahead,
    the QUIT among it, must run on the next passes. A nap that skipped it
    never read its QUIT.

Why BOUND holds: the servers and the twin read, run and echo the same
lines in as many passes; lines and exit cost them alike, and on one core a
busy machine stretches them alike: beside two busy loops on the same two
cores the servers ended 0.6 s before to 0.22 s after the twin in a file
(1.6 to 4.3 s); beside twelve, 0.64 s before to 0.06 s after it in a file
(2.2 to 3.9 s) and up to 0.27 s after it on standard input (0.7 to 1.6 s).
The faults this catches: a wait that pauses its 0.1 s between passes while
input is left, 4 s for the file's 40 passes (seen: 4.5 to 5.9 s, the twin
0.3 to 2.5 s); a wait that skips standard input's read-ahead once the pipe
is empty (the twin never ended); and a wait of these loops that a typed
line does not end, where a line typed once the one before it ran waits all
of the pause: 2 to 4.4 s for the 40 typed here (the twin's: 0.03 to 0.4
s). A wait that no typed line ends, the nap's too, is not caught here: the
twin naps a second a line."""

import contextlib
import fcntl
import os
import threading
import time
import unittest

import vxadmin
import vxgame
import vxrounds
import vxserver
from console_order_e2e import appended, playing
from downloads_e2e import DEADLINE_BOUND, TrickleRepository, map_path, small_map
from quit_behind_lines_e2e import BANNED, BEHIND, CHANGED, NAPS, quit_together

ARGS = None
BOUND = 1.0
TYPED = 40
# what the console reads of an input a pass, and the passes the flood takes
PIECE = 1 << 16
PASSES = 40
PLAYERS = "waiting for players, a spectator online"
SCRIPT = "waiting for an external script"
DOWNLOAD = "waiting for the map's download"
MUTE = "mute"
INPUT = "commands.txt"


def reading_a_file(s):
    """s (a server, or what holds one as srv), to be started with an
    "--input" file, empty at first."""
    srv = getattr(s, "srv", s)
    open(srv.path(INPUT), "w").close()
    srv.args += ["--input", srv.path(INPUT)]
    return s


# Each of these brings the server into its wait and returns the offset of
# the output there.

def waiting_for_players(s):
    """A client without a player keeps the server waiting for players."""
    spectator = s.vote_client("127.0.0.3")
    vxgame.follow(spectator)
    return s.printed([spectator], "Waiting for at least one player to join a team.")


def waiting_for_a_script(s):
    """The round ends and waits for a script that never clears the
    setting."""
    c = playing(s)
    start = len(s.srv.stdout())
    s.command("DECLARE_ROUND_WINNER Alice")
    return s.printed([c], "[L] WAIT_FOR_EXTERNAL_SCRIPT\n", start)


def waiting_for_a_download(s, repository):
    """The next round's map comes from a repository that never sends it."""
    c = playing(s)
    start = len(s.srv.stdout())
    s.command("MAP_FILE " + map_path(MUTE))
    s.command("DECLARE_ROUND_WINNER Alice")
    return s.printed([c], "Downloading %s" % repository.url(MUTE), start)


def typed_one_after_another(srv, tag):
    """Types TYPED lines, each once the one before it ran; the seconds
    that took."""
    asked = time.monotonic()
    for i in range(TYPED):
        start = len(srv.stdout())
        srv.write("SERVER_NAME %s%02d\n" % (tag, i))
        srv.wait_for("to %s%02d.\n" % (tag, i), start=start)
    return time.monotonic() - asked


def flood():
    """The flood and the names it sets, in order: PASSES pieces of PIECE
    bytes, each a name and a comment of the rest (a line runs up to its
    first NUL byte: running it, and the echo of a line from a file, cost
    little beside reading it). A last name and a ban close it."""
    text, names = "", []
    for i in range(PASSES):
        names.append("p%02d" % i)
        name, comment = "SERVER_NAME p%02d\n" % i, "# p%02d\0" % i
        text += name + comment + "x" * (PIECE - len(name) - len(comment) - 1) + "\n"
    return text + "SERVER_NAME last\nBAN_IP %s 600\n" % BANNED, names + ["last"]


@contextlib.contextmanager
def kept_readable(srv):
    """Keeps the server's standard input readable while the block runs or
    until the server ends: a thread of its own keeps a pipe of a MiB full
    of a line that never ends. The server reads it, 64 KiB a pass, and
    throws it away, too long to be a line: nothing of it runs. A wait that
    watches standard input then ends at once, whether it goes on at once
    for input left or not. The line ends after the block, so that what is
    typed then runs (the QUIT that stops a server the test left)."""
    fd = srv.proc.stdin.fileno()
    fcntl.fcntl(fd, getattr(fcntl, "F_SETPIPE_SZ", 1031), 1 << 20)
    piece = b"x" * PIECE
    going = threading.Event()
    going.set()

    def write():
        try:
            while going.is_set():
                os.write(fd, piece)
        except OSError:
            pass  # the server ended

    writer = threading.Thread(target=write, daemon=True)
    writer.start()
    try:
        yield
    finally:
        going.clear()
        writer.join(DEADLINE_BOUND)
        try:
            os.write(fd, b"\n")
        except OSError:
            pass


def quit_behind_a_flood_in_files(waiting, twin):
    """Appends the flood with QUIT behind it (and a line behind that) to the
    "--input" files of the waiting servers and of the twin at the same
    moment, all of them on one core, the twin's standard input kept
    readable, and waits for their ends, status 0 each; each ran every line
    before its QUIT, in order, and none behind it. waiting: {wait: server}.
    Returns {wait: seconds}, the twin's under None."""
    everyone = list(waiting.items()) + [(None, twin)]
    starts = {srv: len(srv.stdout()) for _, srv in everyone}
    text, names_sent = flood()
    vxserver.on_one_core([srv for _, srv in everyone])
    with kept_readable(twin):
        asked = time.monotonic()
        for _, srv in everyone:
            appended(srv.path(INPUT), text + "QUIT\n" + BEHIND)
        took = vxserver.ended_after([srv for _, srv in everyone], asked, DEADLINE_BOUND)
    for wait, srv in everyone:
        names = CHANGED.findall(srv.stdout(), starts[srv])
        assert names == names_sent, "%s: the names set were %s...%s" % (wait, names[-3:], srv.describe())
        assert BANNED in vxadmin.banned_in_file(srv), "%s: the ban is not saved%s" % (wait, srv.describe())
    return {wait: took[srv] for wait, srv in everyone}


def on_standard_input(waiting, twin):
    """Writes 10,000 short lines with QUIT behind it (and a line behind
    that) to the standard input of the waiting servers and of the twin at
    the same moment, all of them on one core, and waits for their ends,
    status 0 each; each ran every line before its QUIT, in order, and none
    behind it. waiting: {wait: server}. Returns {wait: seconds}, the twin's
    under None."""
    return quit_together("10000 lines", waiting, twin)


def reading_standard_input(s):
    """s, to be started with standard input its only console input."""
    return s


# How each flood comes: how its servers are to be started, how the flood
# with the QUIT behind it is sent, and what the figures call it. Each flood
# has servers of its own, in the same waits, and a twin: its QUIT ends them.
FLOODS = {
    "in a file": (reading_a_file, quit_behind_a_flood_in_files, "%d pieces in a file" % PASSES),
    "on standard input": (reading_standard_input, on_standard_input, "10,000 lines on standard input"),
}


class ConsolePace(unittest.TestCase):
    def test_the_waits_that_run_lines_read_the_console_at_its_pace(self):
        with TrickleRepository([(map_path(MUTE), small_map(MUTE), 0)]) as repository:
            # one flood after another: each one's servers share a core
            # with nobody else's
            for kind, (started, quit_behind_a_flood, what) in FLOODS.items():
                with self.subTest(flood=kind):
                    self.waits_read_at_the_consoles_pace(repository, started, quit_behind_a_flood, what)

    def waits_read_at_the_consoles_pace(self, repository, started, quit_behind_a_flood, what):
        with started(vxrounds.RoundServer(ARGS.server, ARGS.data)) as players, \
                started(vxrounds.RoundServer(ARGS.server, ARGS.data, "WAIT_FOR_EXTERNAL_SCRIPT 1\n"
                                             "WAIT_FOR_EXTERNAL_SCRIPT_TIMEOUT 10000\n")) as script, \
                started(vxrounds.RoundServer(ARGS.server, ARGS.data, repository.settings())) as download, \
                started(vxserver.VxServer(ARGS.server, ARGS.data)) as twin:
            # (the download gives up after 20 s: its wait begins last)
            began = dict(zip((PLAYERS, SCRIPT, None), vxserver.side_by_side([
                lambda: waiting_for_players(players), lambda: waiting_for_a_script(script),
                lambda: twin.wait_for(NAPS)])))
            began[DOWNLOAD] = waiting_for_a_download(download, repository)
            waiting = {PLAYERS: players.srv, SCRIPT: script.srv, DOWNLOAD: download.srv}
            everyone = list(waiting.items()) + [(None, twin)]

            vxserver.on_one_core([srv for _, srv in everyone])
            typed = dict(zip([wait for wait, _ in everyone], vxserver.side_by_side(
                [lambda srv=srv, n=n: typed_one_after_another(srv, "t%d_" % n)
                 for n, (_, srv) in enumerate(everyone)])))
            for wait, srv in waiting.items():
                self.assertLessEqual(typed[wait], typed[None] + BOUND, "%d lines typed %s took %.2f s, "
                                     "the twin's %.2f s%s" % (TYPED, wait, typed[wait], typed[None], srv.describe()))

            took = quit_behind_a_flood(waiting, twin)
            for wait in waiting:
                print("%s: %d lines typed one after another %.2f s (the twin: %.2f s), "
                      "QUIT behind %s %.2f s (the twin: %.2f s)" % (
                          wait, TYPED, typed[wait], typed[None], what, took[wait], took[None]))
            for wait, srv in waiting.items():
                self.assertLessEqual(took[wait], took[None] + BOUND, "QUIT behind %s %s took %.2f s, "
                                     "the twin's %.2f s%s" % (what, wait, took[wait], took[None], srv.describe()))
                # the wait lasted until the QUIT: no round began
                self.assertIsNone(vxrounds.ROUND_START.search(srv.stdout(), began[wait]), wait + srv.describe())

if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
