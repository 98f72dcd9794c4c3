"""End-to-end: console lines run one after another, in the order they came,
whatever a line waits for. Lines that arrive while an include (RINCLUDE)
waits for its download run after it, with the console's own rights (a
script may be spawned), and none is dropped: 40 includes sent at once all
run, in order. Only QUIT acts at once, in any spelling the console takes,
inside an include's wait and inside the round start's waits for a client
that stopped answering; the lines sent before it still run before the
server ends (a ban and an unban typed before it are saved, and kept after a
restart), those behind it never; the server then ends with status 0 and
saves what it saves at any QUIT. The wait for players inside a map's load
holds the lines too. Through standard input and through "--input".
A QUIT typed on standard input first reads what reached an "--input" file
before it: those lines run too (napping, with a client online and in an
include's wait). So does a QUIT that no input sent, a chat command's
("/admin QUIT" of a local account with the rights): what every input
holds then runs before the server ends.

The includes come from a repository of the test's own on 127.0.0.1 that
sends each body slowly (downloads_e2e.TrickleRepository), so that every
include really waits and lines arrive during the wait."""

import concurrent.futures
import contextlib
import fcntl
import os
import re
import stat
import struct
import termios
import time
import unittest

import vxadmin
import vxgame
import vxrounds
import vxserver
from downloads_e2e import DEADLINE_BOUND, TrickleRepository, map_path
from maps_e2e import SPAWN, SQUARE

ARGS = None
READY = "Timestamp: "  # the host loop naps: input files are open and at their end
CHANGED = re.compile(r"SERVER_NAME changed from .* to (\S+)\.\n")
TOO_DEEP = "include each other too deeply"
REFUSED_SCRIPT = "Launching scripts from RINCLUDE or maps is not possible"
# The bound on QUIT inside a wait: QUIT is written to the server in its wait
# and to a twin at the same moment, a server started the same way and in
# the same state but for the wait (napping, or playing a round), and the
# server ends within a second of the twin. The wait reads the console every
# pass (a 10 ms slice of an include's wait, a 10 ms pass of a barrier), QUIT
# ends the wait there, and the exit that follows is the twin's (the saves,
# the leak check of the sanitizers), which a busy machine stretches alike
# (a napping twin wakes on its console's line as on a datagram). The faults this catches cost the whole wait: 20 s for an
# include, 24 s and more for the round start here.
QUIT_BOUND = 1.0
NOT_FETCHED = "RINCLUDE %s was not fetched and not run: the server is quitting."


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


def quit_beside_twin(srv, twin, send, send_twin):
    """Calls send_twin() and send() at the same moment (each writes a QUIT)
    and waits for both ends: status 0 each, the server within QUIT_BOUND of
    the twin. Returns the seconds each took."""
    # (on one core: a busy machine stretches both alike)
    vxserver.on_one_core((srv, twin))
    asked = time.monotonic()
    send_twin()
    send()
    took = vxserver.ended_after((srv, twin), asked, DEADLINE_BOUND)
    assert took[srv] <= took[twin] + QUIT_BOUND, "QUIT took %.2f s, the twin's %.2f s%s" % (
        took[srv], took[twin], srv.describe())
    return took[srv], took[twin]


def unread(srv):
    """Bytes written to the server's standard input that it has not read."""
    count = struct.unpack("i", fcntl.ioctl(srv.proc.stdin.fileno(), termios.FIONREAD, b"\0" * 4))[0]
    return count


def in_an_includes_wait(srv, feed, name="mute"):
    """Starts the include of name (which the repository never sends) and
    returns once it waits, with the offset of the output there."""
    srv.wait_for(READY)
    start = len(srv.stdout())
    feed.write(srv, "RINCLUDE %s\n" % include(name))
    srv.wait_for("Resource %s is not cached, fetching it." % include(name), start=start)
    return start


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
    def test_quit_acts_at_once_and_the_lines_before_it_run(self):
        """An include whose repository never answers, a line behind it,
        QUIT (spelt as typed by hand) and a line behind that, sent at once:
        the server ends with 0 within the bound of a napping twin told to
        quit at the same moment; the line between ran (after QUIT ended
        the wait), the one behind QUIT never, and the include says it was
        not fetched."""
        for kind, spelling in (("stdin", "quit"), ("input", "  Exit  ")):
            with self.subTest(feed=kind, spelling=spelling), \
                    TrickleRepository([(include("mute"), "SERVER_NAME mute\n", 0)]) as repository:
                feed, twin_feed = Feed(kind), Feed(kind)
                with server(repository, feed) as srv, server(repository, twin_feed) as twin:
                    twin.wait_for(READY)
                    srv.wait_for(READY)
                    start = len(srv.stdout())
                    feed.write(srv, "RINCLUDE %s\n" % include("mute"))
                    srv.wait_for("Resource %s is not cached, fetching it." % include("mute"), start=start)
                    took = quit_beside_twin(
                        srv, twin, lambda: feed.write(srv, "SERVER_NAME held\n%s\nSERVER_NAME behind\n" % spelling),
                        lambda: twin_feed.write(twin, spelling + "\n"))
                    self.assertEqual(names_set(srv, start), ["held"], srv.describe())
                    self.assertIn(NOT_FETCHED % include("mute"), srv.stdout(), srv.describe())
                    self.assertNotIn("to include was not found", srv.stdout(), srv.describe())
                    print("QUIT (%s) in an include's wait: %.2f s (the twin: %.2f s)" % (kind, *took))


# a ban the var directory holds from an earlier run
SAVED_BAN = "5.6.7.8 36000 (0 0 0 0) saved\n"
NEW_BAN = "1.2.3.4"
OLD_BAN = "5.6.7.8"
SECOND_BAN = "1.2.3.5"


class LinesBeforeQuit(unittest.TestCase):
    def ban_and_unban_then_quit(self, kind, apart):
        """A ban and the unban of a saved ban typed during an include's wait,
        then QUIT: in one write, or once the server read the first lines (a
        pass of its own). Both are in "bans.txt" after the exit and in the
        ban list of the next run. Returns that list's text."""
        with TrickleRepository([(include("mute"), "SERVER_NAME mute\n", 0)]) as repository:
            feed = Feed(kind)
            srv = server(repository, feed)
            srv.write_files(srv.var, {"bans.txt": SAVED_BAN})
            with srv:
                in_an_includes_wait(srv, feed)
                lines = "BAN_IP %s 600\nUNBAN_IP %s\n" % (NEW_BAN, OLD_BAN)
                if apart:
                    feed.write(srv, lines)
                    srv.wait_until(lambda: unread(srv) == 0, "the lines read")
                    feed.write(srv, "QUIT\n")
                else:
                    feed.write(srv, lines + "QUIT\n")
                self.assertEqual(srv.wait_exit(DEADLINE_BOUND), 0, srv.describe())
                saved = srv.read_var("bans.txt")
                self.assertEqual(vxadmin.banned_in_file(srv), {NEW_BAN}, saved + srv.describe())
                self.assertIn(NOT_FETCHED % include("mute"), srv.stdout(), srv.describe())
        again = vxserver.VxServer(ARGS.server, ARGS.data, var_files={"bans.txt": saved})
        with again:
            again.wait_for(READY)
            start = len(again.stdout())
            again.write("BAN_LIST\nSERVER_NAME listed\n")
            end = again.wait_for("to listed.", start=start)
            listed = again.stdout()[start:end]
        self.assertIn("The host %s is banned" % NEW_BAN, listed, listed)
        self.assertNotIn(OLD_BAN, listed, listed)

    def test_a_ban_and_an_unban_typed_before_quit_are_kept(self):
        cases = [("stdin", False), ("stdin", True), ("input", False)]
        vxserver.side_by_side([lambda kind=kind, apart=apart: self.ban_and_unban_then_quit(kind, apart)
                               for kind, apart in cases])


def playing(s):
    c, _, follower = s.joined("127.0.0.2", "Alice")
    s.goal([c], follower, vxgame.PLAYING)
    return c


def appended(path, text):
    """Appends text to the file in one write, as a tool that adds a command
    to an input file does."""
    fd = os.open(path, os.O_WRONLY | os.O_APPEND)
    try:
        assert os.write(fd, text.encode("latin-1")) == len(text)
    finally:
        os.close(fd)


NAPPING, ONLINE, INCLUDING = "napping", "with a client online", "in an include's wait"


class LinesOnAnotherInputBeforeQuit(unittest.TestCase):
    def appended_then_quit(self, repository, where, lines, gap):
        """The lines (the last a ban, the others SERVER_NAME) appended to the
        server's "--input" file in one write, then, gap seconds later, QUIT
        typed on standard input: every line ran, in order, and the ban is
        in "bans.txt" after the exit."""
        feed = Feed("input")
        with contextlib.ExitStack() as stack:
            if where == ONLINE:
                s = vxrounds.RoundServer(ARGS.server, ARGS.data)
                feed.prepare(s.srv)
                stack.enter_context(s)
                playing(s)
                srv = s.srv
            else:
                srv = server(repository, feed)
                stack.enter_context(srv)
                srv.wait_for(READY)
                if where == INCLUDING:
                    in_an_includes_wait(srv, Feed("stdin"))
            start = len(srv.stdout())
            names = ["c%04d" % i for i in range(lines - 1)]
            appended(feed.file, "".join("SERVER_NAME %s\n" % n for n in names) + "BAN_IP %s 600\n" % NEW_BAN)
            # (the scenario's own gap, an operator's pause between the two
            # inputs, not a wait for the server)
            time.sleep(gap)
            asked = time.monotonic()
            srv.write("QUIT\n")
            self.assertEqual(srv.wait_exit(DEADLINE_BOUND), 0, srv.describe())
            took = time.monotonic() - asked
            case = "%d lines %.1f s before QUIT, %s" % (lines, gap, where)
            self.assertEqual(names_set(srv, start), names, case + srv.describe())
            self.assertIn(NEW_BAN, vxadmin.banned_in_file(srv), case + srv.describe())
            return case, took

    def test_what_reached_an_input_file_before_a_quit_typed_on_standard_input_runs(self):
        """The QUIT first reads the file to its end: napping (the nap wakes
        on standard input alone and reads the file once a second), with a
        client online, and in an include's wait (which holds the lines).
        A ban 0.2 s and 0.5 s ahead of the QUIT, and 2,000 lines at once."""
        cases = [(where, lines, gap) for where in (NAPPING, ONLINE, INCLUDING)
                 for lines, gap in ((1, 0.2), (1, 0.5), (2000, 0.0))]
        with TrickleRepository([(include("mute"), "SERVER_NAME mute\n", 0)]) as repository:
            ended = vxserver.side_by_side([lambda c=c: self.appended_then_quit(repository, *c) for c in cases])
        for case, took in ended:
            print("%s: every line ran, ended %.2f s after QUIT" % (case, took))


class LinesBeforeAChatQuit(unittest.TestCase):
    def lines_then_chat_quit(self, gap):
        """2,000 lines, the last a ban, appended to the "--input" file, and
        2,000 more, the last another ban, on standard input, each in one
        write; gap seconds later "/admin QUIT": every line of each input
        ran, in its order, and both bans are in "bans.txt" after the
        exit."""
        feed = Feed("input")
        s = vxadmin.AdminServer(ARGS.server, ARGS.data)
        feed.prepare(s.srv)
        with s:
            a, boss = s.admin(DEADLINE_BOUND)
            start = len(s.srv.stdout())
            inputs = {"f": (feed.file, NEW_BAN), "s": (None, SECOND_BAN)}
            for prefix, (path, ban) in inputs.items():
                text = "".join("SERVER_NAME %s%04d\n" % (prefix, i) for i in range(1999)) + "BAN_IP %s 600\n" % ban
                if path:
                    appended(path, text)
                else:
                    s.srv.write(text)
            # (the scenario's own gap, not a wait for the server)
            time.sleep(gap)
            s.quit_by_chat(a, boss, start, DEADLINE_BOUND)
            self.assertEqual(s.srv.wait_exit(DEADLINE_BOUND), 0, s.srv.describe())
            case = "gap %.2f s" % gap
            # the chat command ended it
            self.assertIn("Remote admin command by boss", s.srv.stdout()[start:], case + s.srv.describe())
            names = names_set(s.srv, start)
            for prefix in inputs:
                self.assertEqual([n for n in names if n.startswith(prefix)],
                                 ["%s%04d" % (prefix, i) for i in range(1999)], case + s.srv.describe())
            self.assertEqual(vxadmin.banned_in_file(s.srv), {NEW_BAN, SECOND_BAN}, case + s.srv.describe())

    def test_what_every_input_holds_runs_before_a_chat_quit(self):
        vxserver.side_by_side([lambda gap=gap: self.lines_then_chat_quit(gap) for gap in (0.0, 0.05)])


def at_a_silent_round_start(s):
    """The client plays until the next round is announced and then stops
    answering: the round start waits for it. Returns the output's offset
    before the round's end."""
    c = playing(s)
    start = len(s.srv.stdout())
    s.command("DECLARE_ROUND_WINNER Alice")
    # pumped until the next round is announced, no more: the round start's
    # waits for it follow
    s.printed([c], "[L] NEW_ROUND ", start)
    return start


class QuitAtARoundStart(unittest.TestCase):
    def test_a_client_that_stopped_answering_holds_no_quit(self):
        """The client of a long GAME_TIMEOUT answers until the next round
        is announced and then stops (a crashed game): QUIT typed then ends
        the server at once, although the round start waits for that client
        (24 s for its barrier alone), within the bound of a twin whose
        client plays, with status 0, the way any QUIT ends it; a line typed
        before it was held and runs before the end, one behind it never."""
        with vxrounds.RoundServer(ARGS.server, ARGS.data, "GAME_TIMEOUT 60\n") as s, \
                vxrounds.RoundServer(ARGS.server, ARGS.data, "GAME_TIMEOUT 60\n") as twin:
            with concurrent.futures.ThreadPoolExecutor(2) as pool:
                waiting = pool.submit(at_a_silent_round_start, s)
                pool.submit(playing, twin).result()
                start = waiting.result()
            took = quit_beside_twin(s.srv, twin.srv, lambda: s.srv.write("SERVER_NAME held\nQUIT\nSERVER_NAME behind\n"),
                                    lambda: twin.srv.write("QUIT\n"))
            self.assertEqual(names_set(s.srv, start), ["held"], s.srv.describe())
            # the end went its ordinary way: the client was told, the game's
            # end is in the ladder log
            out = s.srv.stdout()[start:]
            self.assertIn("was disconnected: The server is shutting down.", out, s.srv.describe())
            self.assertIn("GAME_END", s.srv.read_var("ladderlog.txt"), s.srv.describe())
            print("QUIT at a round start with a silent client: %.2f s (the twin: %.2f s)" % took)


def settings_map(name):
    """A map with a Settings element: reading it waits for players."""
    return vxrounds.field_map(name, SQUARE + SPAWN).replace(
        "<Map>", '<Map><Settings><Setting name="CYCLE_RUBBER" value="4"/></Settings>')


class HeldInAMapsWaitForPlayers(unittest.TestCase):
    def test_a_line_typed_while_a_map_waits_for_players_runs_after_the_load(self):
        """The only player leaves while its next map downloads, and a client
        without a player stays: the map's settings wait for a player in the
        middle of the load. A line typed then is read and held; a player
        joining ends the wait, and the line runs once the load and the
        round's start are over, not inside them."""
        maps = [(map_path("settled"), settings_map("settled"), 100)]
        with TrickleRepository(maps) as repository, \
                vxrounds.RoundServer(ARGS.server, ARGS.data, repository.settings()) as s:
            a = playing(s)
            b = s.vote_client("127.0.0.3")
            vxgame.follow(b)
            start = len(s.srv.stdout())
            s.command("MAP_FILE " + map_path("settled"))
            s.command("DECLARE_ROUND_WINNER Alice")
            downloading = s.printed([a, b], "Downloading %s" % repository.url("settled"), start)
            a.logout()
            waiting = s.printed([b], "Waiting for at least one player to join a team.", downloading)
            s.srv.write("SERVER_NAME held\n")
            s.until([b], lambda: unread(s.srv) == 0, "the line read")
            b.create_player("Bob")
            grid = s.printed([b], "Creating the grid...", waiting)
            held = s.printed([b], "to held.", waiting)
            self.assertLess(grid, held, s.srv.describe())
            self.assertLess(s.srv.stdout().find("[L] PLAYER_ENTERED bob", waiting), held, s.srv.describe())


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
