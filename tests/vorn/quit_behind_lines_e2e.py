"""End-to-end: QUIT ends the server within a second of being sent in every
wait that holds the console's lines, whatever was sent before it: 300
short lines, 10,000 short lines or two lines of 600 KB, each sent with the
QUIT behind it in one write. The lines before it all run first, in order,
and those behind it never: the last of them shows on the console, and a
ban among them is in "bans.txt" after the exit. The waits: an include's
(RINCLUDE, its repository silent), a round start's whose client stopped
answering (GAME_TIMEOUT 60: 24 s for its barrier alone), and an include's
in the configuration files read at start-up.

The bound: the flood and the QUIT are written to each server, and QUIT
alone to a twin, at the same moment; each server ends within QUIT_BOUND of
the twin's end, with status 0 and no sanitizer report. The twin of the
first two waits is a server in the same wait (the flood is what differs);
the twin of the start-up include naps (a server held by that include sees
no QUIT at all until the include gives up, 20 s). A server reads the
console every pass of its wait (an include's 50 ms, a barrier's 10 ms), up
to a MiB a pass while the lines are held, so the flood is read in a few
passes; after QUIT the lines run at once: 10,000 of them cost a fifth of a
second under the sanitizers when they do as little as these (comments,
every hundredth a SERVER_NAME). The faults this catches cost the whole
wait: 7 to 20 seconds."""

import contextlib
import re
import threading
import time
import unittest

import vxrounds
import vxserver
from console_order_e2e import at_a_silent_round_start, banned_in_file
from downloads_e2e import DEADLINE_BOUND, TrickleRepository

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
    return "".join("# %d %s\n" % (i, "x" * 600000) for i in range(2)), []


FLOODS = ("300 lines", "10000 lines", "two 600 KB lines")


def sent_before_quit(kind):
    text, names = flood(kind)
    return text + "SERVER_NAME last\nBAN_IP %s 600\n" % BANNED, names + ["last"]


def write_in_background(srv, text):
    """Writes text to the server's standard input from a thread of its own:
    it may hold more than the pipe takes before the server reads."""
    def write():
        try:
            srv.write(text)
        except OSError:
            pass  # the server ended without reading it all: the checks say so
    writer = threading.Thread(target=write, daemon=True)
    writer.start()
    return writer


def quit_together(flooded, twin):
    """Writes each server's flood with QUIT behind it (and a line behind
    that) and QUIT alone to the twin, at the same moment; waits for their
    ends. Each server ends within QUIT_BOUND of the twin, with status 0,
    having run every line before its QUIT, in order, and none behind it.
    flooded: [(kind, server)]. Returns {kind: (seconds, twin's seconds)}."""
    starts = {srv: len(srv.stdout()) for _, srv in flooded}
    texts = {srv: sent_before_quit(kind) for kind, srv in flooded}
    asked = time.monotonic()
    twin.write("QUIT\n")
    writers = [write_in_background(srv, texts[srv][0] + "QUIT\n" + BEHIND) for _, srv in flooded]
    took = vxserver.ended_after([srv for _, srv in flooded] + [twin], asked, DEADLINE_BOUND)
    for w in writers:
        w.join(DEADLINE_BOUND)
    figures = {}
    for kind, srv in flooded:
        assert took[srv] <= took[twin] + QUIT_BOUND, "QUIT behind %s took %.2f s, the twin's %.2f s%s" % (
            kind, took[srv], took[twin], srv.describe())
        names = CHANGED.findall(srv.stdout(), starts[srv])
        assert names == texts[srv][1], "%s: the names set were %s...%s" % (kind, names[-3:], srv.describe())
        assert BANNED in banned_in_file(srv), "%s: the ban is not saved%s" % (kind, srv.describe())
        figures[kind] = (took[srv], took[twin])
    return figures


def report(wait, figures):
    return "\n".join("QUIT behind %s, %s: %.2f s (the twin: %.2f s)" % (kind, wait, *figures[kind])
                     for kind in FLOODS)


def in_an_includes_wait():
    """Napping servers that each run an include of a silent repository."""
    with TrickleRepository([(MUTE, "SERVER_NAME mute\n", 0)]) as repository, contextlib.ExitStack() as stack:
        servers = [stack.enter_context(vxserver.VxServer(ARGS.server, ARGS.data,
                                                         config_files={"autoexec.cfg": repository.settings()}))
                   for _ in range(len(FLOODS) + 1)]
        for srv in servers:
            srv.wait_for(READY)
            start = len(srv.stdout())
            srv.write("RINCLUDE %s\n" % MUTE)
            srv.wait_for(FETCHING, start=start)
        figures = quit_together(list(zip(FLOODS, servers)), servers[-1])
        for srv in servers:
            assert NOT_FETCHED in srv.stdout(), srv.describe()
    return report("in an include's wait", figures)


def at_a_round_start():
    with contextlib.ExitStack() as stack:
        servers = [stack.enter_context(vxrounds.RoundServer(ARGS.server, ARGS.data, "GAME_TIMEOUT 60\n"))
                   for _ in range(len(FLOODS) + 1)]
        vxserver.side_by_side([lambda s=s: at_a_silent_round_start(s) for s in servers])
        figures = quit_together(list(zip(FLOODS, [s.srv for s in servers])), servers[-1].srv)
    return report("at a round start with a silent client", figures)


def in_an_include_at_start_up():
    with TrickleRepository([(MUTE, "SERVER_NAME mute\n", 0)]) as repository, contextlib.ExitStack() as stack:
        config = repository.settings() + "RINCLUDE %s\n" % MUTE
        servers = [stack.enter_context(vxserver.VxServer(ARGS.server, ARGS.data,
                                                         config_files={"autoexec.cfg": config}))
                   for _ in FLOODS]
        twin = stack.enter_context(vxserver.VxServer(ARGS.server, ARGS.data))
        for srv in servers:
            srv.wait_for(FETCHING)
        twin.wait_for(READY)
        figures = quit_together(list(zip(FLOODS, servers)), twin)
        for srv in servers:
            out = srv.stdout()
            assert NOT_FETCHED in out, srv.describe()
            # it never served a round: nothing but the lines ran
            assert READY not in out, srv.describe()
    return report("in an include at start-up", figures)


class QuitBehindLines(unittest.TestCase):
    def test_quit_ends_every_wait_within_a_second_whatever_came_before_it(self):
        for result in vxserver.side_by_side([in_an_includes_wait, at_a_round_start, in_an_include_at_start_up]):
            print(result)


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
