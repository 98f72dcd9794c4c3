"""End-to-end: the waits that run the console's lines as they come keep the
console's pace: the wait for players (a client online that joins no team),
a round's end waiting for an external script (WAIT_FOR_EXTERNAL_SCRIPT)
and a round waiting for its map's download. Each reads the console between
its passes, 256 lines or 64 KiB of an input a pass; it goes on to the next
pass at once while input is left, and a line on standard input ends its
pause as a datagram does.

What is measured: the three servers in their waits and a twin, a server
that naps with nobody online (its nap shares their wait), get the same
console input at the same moment, all of them on one core, so that a busy
machine stretches them alike.
- Lines typed on standard input one after another, each once the one
  before it ran, take no longer than the twin's beyond BOUND: a typed line
  ends the pause.
- A flood of 40 pieces of 64 KiB, each a name and a long comment, with a
  QUIT behind it, appended in one write to an "--input" file of each: each
  ends within BOUND of the twin, every line before the QUIT run in order,
  none behind it. The wait watches no input file: each of the 40 passes
  with the flood's rest left goes on at once only because the wait does
  not pause while input is left. (A flood on standard input hides a wait
  that pauses all the same: the lines still in the pipe wake it, and only
  the tail, lines read ahead with the pipe empty, waits.)

Why BOUND holds: the twin gets the same flood in a file of its own, so
that it reads, runs and echoes the same lines in as many passes; beside
it, its standard input is kept readable (a line that never ends, which it
reads and throws away, at little cost), so that its wait never pauses,
whether it goes on at once for input left or not: the twin's pace does not
rest on what is measured. Lines and exit cost them alike, and on one core
a busy machine stretches them alike: beside two busy loops on the same two
cores the servers ended 0.6 s before to 0.22 s after the twin (1.6 to 4.3
s). The faults this catches: a wait that pauses its 0.1 s between passes
while input is left, 4 s for the flood's 40 passes (seen: 4.8 to 5.9 s,
the twin 0.6 to 2.5 s); and one that a typed line does not end, where a
line typed once the one before it ran waits all of the pause: 4.4 s for
the 40 typed here (the twin's: 0.4 s)."""

import contextlib
import fcntl
import os
import threading
import time
import unittest

import vxgame
import vxrounds
import vxserver
from console_order_e2e import appended, banned_in_file, playing
from downloads_e2e import DEADLINE_BOUND, TrickleRepository, map_path, small_map
from quit_behind_lines_e2e import BANNED, BEHIND, CHANGED, NAPS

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
        assert BANNED in banned_in_file(srv), "%s: the ban is not saved%s" % (wait, srv.describe())
    return {wait: took[srv] for wait, srv in everyone}


class ConsolePace(unittest.TestCase):
    def test_the_waits_that_run_lines_read_the_console_at_its_pace(self):
        with TrickleRepository([(map_path(MUTE), small_map(MUTE), 0)]) as repository, \
                reading_a_file(vxrounds.RoundServer(ARGS.server, ARGS.data)) as players, \
                reading_a_file(vxrounds.RoundServer(ARGS.server, ARGS.data, "WAIT_FOR_EXTERNAL_SCRIPT 1\n"
                                                    "WAIT_FOR_EXTERNAL_SCRIPT_TIMEOUT 10000\n")) as script, \
                reading_a_file(vxrounds.RoundServer(ARGS.server, ARGS.data, repository.settings())) as download, \
                reading_a_file(vxserver.VxServer(ARGS.server, ARGS.data)) as twin:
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

            took = quit_behind_a_flood_in_files(waiting, twin)
            for wait in waiting:
                print("%s: %d lines typed one after another %.2f s (the twin: %.2f s), "
                      "QUIT behind %d pieces in a file %.2f s (the twin: %.2f s)" % (
                          wait, TYPED, typed[wait], typed[None], PASSES, took[wait], took[None]))
            for wait, srv in waiting.items():
                self.assertLessEqual(took[wait], took[None] + BOUND, "QUIT behind %d pieces in a file %s took %.2f s, "
                                     "the twin's %.2f s%s" % (PASSES, wait, took[wait], took[None], srv.describe()))
                # the wait lasted until the QUIT: no round began
                self.assertIsNone(vxrounds.ROUND_START.search(srv.stdout(), began[wait]), wait + srv.describe())


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
