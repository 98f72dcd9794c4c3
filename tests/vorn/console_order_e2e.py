"""End-to-end: console lines run one after another, in the order they came,
whatever a line waits for. Lines that arrive while an include (RINCLUDE)
waits for its download run after it, with the console's own rights (a
script may be spawned), and none is dropped: 40 includes sent at once all
run, in order. Only QUIT acts at once, in any spelling the console takes,
inside an include's wait and inside the round start's waits for a client
that stopped answering; the server then ends with status 0 and saves what
it saves at any QUIT. Through standard input and through "--input".

The includes come from a repository of the test's own on 127.0.0.1 that
sends each body slowly (downloads_e2e.TrickleRepository), so that every
include really waits and lines arrive during the wait."""

import os
import re
import stat
import time
import unittest

import vxgame
import vxrounds
import vxserver
from downloads_e2e import DEADLINE_BOUND, TrickleRepository

ARGS = None
READY = "Timestamp: "  # the host loop naps: input files are open and at their end
CHANGED = re.compile(r"SERVER_NAME changed from .* to (\S+)\.\n")
TOO_DEEP = "include each other too deeply"
REFUSED_SCRIPT = "Launching scripts from RINCLUDE or maps is not possible"
# The bound on QUIT inside a wait, from the moment the server showed that it
# waits to its exit. The wait reads the console every pass (a 50 ms slice of
# an include's wait, a 10 ms pass of a barrier), QUIT ends the wait there,
# and the exit that follows saves the score tables and runs the leak check
# of the sanitizers: well under a second on an idle machine. A second is
# what the server promises; a machine that runs a dozen sanitized servers
# beside this one can stretch that exit by a few seconds (the other QUIT
# tests allow the same). The faults this catches cost the whole wait:
# 20 s for an include, 24 s and more for the round start here.
QUIT_BOUND = 1.0 + 4.0


def include(name):
    return "probe/%s.cfg" % name


def served(names, rate=200):
    """The repository's entries for the includes names, each of which sets
    SERVER_NAME to its own name, sent at rate bytes a second (a line takes
    about a tenth of a second)."""
    return [(include(n), "SERVER_NAME %s\n" % n, rate) for n in names]


class Feed:
    """Writes console text to a server in one write: through standard input
    or through an input file given with "--input"."""

    def __init__(self, kind):
        self.kind = kind
        self.file = None

    def prepare(self, srv):
        if self.kind == "input":
            self.file = srv.path("commands.txt")
            open(self.file, "w").close()
            srv.args += ["--input", self.file]

    def write(self, srv, text):
        if self.file:
            with open(self.file, "a", encoding="latin-1") as f:
                f.write(text)
        else:
            srv.write(text)


FEEDS = ("stdin", "input")


def server(repository, feed, **kw):
    srv = vxserver.VxServer(ARGS.server, ARGS.data, config_files={"autoexec.cfg": repository.settings()}, **kw)
    feed.prepare(srv)
    return srv


def names_set(srv, start):
    return CHANGED.findall(srv.stdout(), start)


class IncludeOrder(unittest.TestCase):
    def check_order(self, includes, typed):
        """Sends "RINCLUDE" of every name in includes and then the typed
        SERVER_NAME in one write, through each feed: the names are set in
        that order, each once, and nothing is skipped."""
        expected = list(includes) + [typed]
        for kind in FEEDS:
            with self.subTest(feed=kind), TrickleRepository(served(includes)) as repository:
                feed = Feed(kind)
                with server(repository, feed) as srv:
                    srv.wait_for(READY)
                    start = len(srv.stdout())
                    feed.write(srv, "".join("RINCLUDE %s\n" % include(n) for n in includes) +
                               "SERVER_NAME %s\n" % typed)
                    srv.wait_until(lambda: typed in names_set(srv, start) or
                                   len(names_set(srv, start)) >= len(expected), "every name", DEADLINE_BOUND)
                    self.assertEqual(names_set(srv, start), expected, srv.describe())
                    self.assertNotIn(TOO_DEEP, srv.stdout(), srv.describe())
                    self.assertEqual(srv.quit(), 0, srv.describe())

    def test_two_includes_then_a_typed_line(self):
        self.check_order(["from_a", "from_b"], "typed_after")

    def test_forty_includes_at_once(self):
        self.check_order(["n%02d" % i for i in range(40)], "typed_after")


# Prints a command and ends: it ran, with the rights of the console.
SPAWNED = """#!/bin/sh
echo "SERVER_NAME from_script"
"""


class IncludeRights(unittest.TestCase):
    def test_a_script_spawned_during_an_include_runs(self):
        """SPAWN_SCRIPT typed while an include waits is the console's, not
        the include's: it runs after the include, and the script does."""
        with TrickleRepository(served(["from_a"])) as repository:
            feed = Feed("stdin")
            srv = server(repository, feed, data_files={"scripts/spawned.sh": SPAWNED})
            os.chmod(os.path.join(srv.data, "scripts", "spawned.sh"), stat.S_IRWXU)
            with srv:
                srv.wait_for(READY)
                start = len(srv.stdout())
                feed.write(srv, "RINCLUDE %s\nSPAWN_SCRIPT spawned.sh\n" % include("from_a"))
                srv.wait_until(lambda: "from_script" in names_set(srv, start), "the script's line", DEADLINE_BOUND)
                self.assertEqual(names_set(srv, start), ["from_a", "from_script"], srv.describe())
                self.assertNotIn(REFUSED_SCRIPT, srv.stdout(), srv.describe())


class QuitInAnIncludesWait(unittest.TestCase):
    def test_quit_acts_at_once_and_nothing_else_does(self):
        """An include whose repository never answers, a line behind it and
        QUIT (spelt as typed by hand) sent at once: the server ends with 0
        within the bound of the moment it began to wait; the line between
        was held and never ran."""
        for kind, spelling in (("stdin", "quit"), ("input", "  Exit  ")):
            with self.subTest(feed=kind, spelling=spelling), \
                    TrickleRepository([(include("mute"), "SERVER_NAME mute\n", 0)]) as repository:
                feed = Feed(kind)
                with server(repository, feed) as srv:
                    srv.wait_for(READY)
                    start = len(srv.stdout())
                    feed.write(srv, "RINCLUDE %s\nSERVER_NAME held\n%s\n" % (include("mute"), spelling))
                    srv.wait_for("Resource %s is not cached, fetching it." % include("mute"), start=start)
                    waiting = time.monotonic()
                    self.assertEqual(srv.wait_exit(DEADLINE_BOUND), 0, srv.describe())
                    took = time.monotonic() - waiting
                    self.assertLessEqual(took, QUIT_BOUND, "QUIT took %.2f s%s" % (took, srv.describe()))
                    self.assertEqual(names_set(srv, start), [], srv.describe())
                    self.assertNotIn("to include was not found", srv.stdout(), srv.describe())
                    print("QUIT (%s) in an include's wait: %.2f s" % (kind, took))


class QuitAtARoundStart(unittest.TestCase):
    def test_a_client_that_stopped_answering_holds_no_quit(self):
        """The client of a long GAME_TIMEOUT answers until the next round
        is announced and then stops (a crashed game): QUIT typed then ends
        the server at once, although the round start waits for that client
        (24 s for its barrier alone), with status 0, the way any QUIT
        ends it; a line typed before it was held and not run."""
        with vxrounds.RoundServer(ARGS.server, ARGS.data, "GAME_TIMEOUT 60\n") as s:
            c, _, follower = s.joined("127.0.0.2", "Alice")
            s.goal([c], follower, vxgame.PLAYING)
            start = len(s.srv.stdout())
            s.command("DECLARE_ROUND_WINNER Alice")
            # pumped until the next round is announced, no more: the round
            # start's waits for it follow
            s.printed([c], "[L] NEW_ROUND ", start)
            # a line typed in the wait is held, not run inside it, and QUIT
            # overtakes it
            asked = time.monotonic()
            s.srv.write("SERVER_NAME held\nQUIT\n")
            self.assertEqual(s.srv.wait_exit(DEADLINE_BOUND), 0, s.srv.describe())
            took = time.monotonic() - asked
            self.assertLessEqual(took, QUIT_BOUND, "QUIT took %.2f s%s" % (took, s.srv.describe()))
            self.assertEqual(names_set(s.srv, start), [], s.srv.describe())
            # the end went its ordinary way: the client was told, the game's
            # end is in the ladder log
            out = s.srv.stdout()[start:]
            self.assertIn("was disconnected: The server is shutting down.", out, s.srv.describe())
            self.assertIn("GAME_END", s.srv.read_var("ladderlog.txt"), s.srv.describe())
            print("QUIT at a round start with a silent client: %.2f s" % took)


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
