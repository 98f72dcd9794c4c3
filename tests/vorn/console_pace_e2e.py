"""End-to-end: the waits that run the console's lines as they come keep the
console's pace: the wait for players (a client online that joins no team),
a round's end waiting for an external script (WAIT_FOR_EXTERNAL_SCRIPT)
and a round waiting for its map's download. Each reads the console between
its passes, 256 lines of an input a pass; it goes on to the next pass at
once while input is left, and a line on standard input ends its pause as a
datagram does.

The bounds: the three servers in their waits and a twin, a server that naps
with nobody online (it wakes on a line of its console and reads a flood a
pass after another), get the same console input at the same moment, all of
them on one core, so that a busy machine stretches them alike. Lines typed
one after another, each once the one before it ran, take no longer than
the twin's beyond BOUND; a flood of 10,000 lines with a QUIT behind it
ends each within BOUND of the twin, every line before the QUIT run in
order, none behind it. The faults this catches pause 0.11 s between
passes, and a line typed once the one before it ran waits all of that:
4.4 s for the 40 typed here (the twin's: 0.4 s), and 4.8 s for the flood's
40 passes (the twin's: 0.25 s)."""

import time
import unittest

import vxgame
import vxrounds
import vxserver
from console_order_e2e import playing
from downloads_e2e import TrickleRepository, map_path, small_map
from quit_behind_lines_e2e import NAPS, quit_together

ARGS = None
BOUND = 1.0
TYPED = 40
PLAYERS = "waiting for players, a spectator online"
SCRIPT = "waiting for an external script"
DOWNLOAD = "waiting for the map's download"
MUTE = "mute"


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


class ConsolePace(unittest.TestCase):
    def test_the_waits_that_run_lines_read_the_console_at_its_pace(self):
        with TrickleRepository([(map_path(MUTE), small_map(MUTE), 0)]) as repository, \
                vxrounds.RoundServer(ARGS.server, ARGS.data) as players, \
                vxrounds.RoundServer(ARGS.server, ARGS.data, "WAIT_FOR_EXTERNAL_SCRIPT 1\n"
                                     "WAIT_FOR_EXTERNAL_SCRIPT_TIMEOUT 10000\n") as script, \
                vxrounds.RoundServer(ARGS.server, ARGS.data, repository.settings()) as download, \
                vxserver.VxServer(ARGS.server, ARGS.data) as twin:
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

            took = quit_together("10000 lines", waiting, twin)
            for wait, srv in waiting.items():
                # the wait lasted until the QUIT: no round began
                self.assertIsNone(vxrounds.ROUND_START.search(srv.stdout(), began[wait]), wait + srv.describe())
            for wait in waiting:
                print("%s: %d lines typed one after another %.2f s (the twin: %.2f s), "
                      "QUIT behind 10,000 lines %.2f s (the twin: %.2f s)" % (
                          wait, TYPED, typed[wait], typed[None], took[wait], took[None]))


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
