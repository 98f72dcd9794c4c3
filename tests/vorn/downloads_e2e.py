"""Maps downloaded from a slow repository while clients play: the round
waits for the map as before, but the server goes on serving meanwhile (a
client's acknowledgements keep coming, the console answers, QUIT ends it);
a download that outlasts its deadline is given up and the default map
played; one that nobody waits for any more is thrown away when it ends;
the same map chosen again under another spelling goes on with the same
download.

The repository is a small HTTP server of the test's own on 127.0.0.1 that
sends each body at a set rate. The servers run side by side, as the
download that is given up alone takes the deadline of 20 seconds (fixed,
not a setting).

How long a loop stood still is measured by a client's questions, each from
its departure to its answer's arrival as the kernel stamped them, less
what the loop's thread (and the kernel's carriers of loopback datagrams)
waited for a core meanwhile (vxprobe): the loop's own time, its frames'
work and its sleeps. A loop that waited for a download would sleep
through it, which nothing takes off, however long the download's worker
waited for a core; a busy machine that keeps the loop from a core is
taken off, so the bound of a second holds there as on an idle machine.
Both figures are printed."""

import concurrent.futures
import contextlib
import http.server
import os
import select
import shutil
import stat
import threading
import time
import unittest

import vxgame
import vxlogin
import vxprobe
import vxrounds
import vxserver
from maps_e2e import REVERTING, SPAWN, SQUARE

ARGS = None
# the longest the host loop may stand still on its own account (vxprobe),
# as a client sees it
LONGEST_GAP = 1.0
DEADLINE = 20
# the deadline passes after the download's start; a busy machine adds to it
DEADLINE_BOUND = DEADLINE + vxrounds.BOUND


def map_path(name):
    return "T/c/%s-1.vxmap.xml" % name


def small_map(name):
    return vxrounds.field_map(name, SQUARE + SPAWN)


def padded_map(name, size):
    """A map of size bytes: a small one with comments (skipped when read),
    each well under the reader's bound on a run between two markups."""
    text = small_map(name)
    end = text.index("</Field>")
    padding = size - len(text)
    piece = "<!-- " + "x" * 4000 + " -->\n"
    pieces = padding // len(piece)
    rest = padding - pieces * len(piece) - len("<!--  -->")
    return text[:end] + piece * pieces + "<!-- " + "x" * max(rest, 0) + " -->" + text[end:]


class TrickleRepository:
    """A repository on 127.0.0.1 serving {resource path: (text, bytes per
    second[, extra header lines])} under /resource/: each answer announces
    its whole length and sends the body at its rate, until it is complete,
    the client hangs up or the repository closes; at the rate 0 it never
    answers and holds the connection until the client hangs up. Anything
    else is 404. ended[path] lists when each answer to path ended (the body
    complete or the client gone). held: {resource path: threading.Event}:
    the answer to such a path sends the first half of its body at once and
    the rest once the event is set."""

    def __init__(self, maps, held=None):
        self.maps = {"/resource/" + entry[0]: (entry[1].encode("latin-1"), entry[2],
                                               entry[3] if len(entry) > 3 else "")
                     for entry in maps}
        self.held = {"/resource/" + path: event for path, event in (held or {}).items()}
        self.paths = []
        self.ended = {}
        self.closing = threading.Event()
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                outer.paths.append(self.path)
                if self.path not in outer.maps:
                    self.send_error(404)
                    return
                try:
                    self.answer(*outer.maps[self.path])
                finally:
                    outer.ended.setdefault(self.path, []).append(time.monotonic())

            def answer(self, body, rate, headers):
                if rate == 0:
                    # silent until the client hangs up (or sends anything)
                    while not outer.closing.is_set():
                        ready, _, _ = select.select([self.connection], [], [], 0.05)
                        if ready:
                            return
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                for line in headers.splitlines():
                    name, value = line.split(":", 1)
                    self.send_header(name, value.strip())
                self.end_headers()
                start = time.monotonic()
                sent = 0
                gate = outer.held.get(self.path)
                try:
                    if gate:
                        sent = len(body) // 2
                        self.wfile.write(body[:sent])
                        self.wfile.flush()
                        while not gate.is_set() and not outer.closing.is_set():
                            gate.wait(0.05)
                        start = time.monotonic() - sent / rate
                    while sent < len(body) and not outer.closing.is_set():
                        due = min(len(body), int((time.monotonic() - start) * rate))
                        if due > sent:
                            self.wfile.write(body[sent:due])
                            sent = due
                        # the pace of the repository, not a wait of the test
                        outer.closing.wait(0.02)
                except (BrokenPipeError, ConnectionResetError):
                    pass

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def url(self, name):
        return "http://127.0.0.1:%d/resource/%s" % (self.port, map_path(name))

    def settings(self):
        where = "http://127.0.0.1:%d/resource/" % self.port
        return "RESOURCE_REPOSITORY_SERVER %s\nRESOURCE_REPOSITORY_CLIENT %s\n" % (where, where)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.closing.set()
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()
        return False


class Round:
    """One server whose client plays rounds on the default map and, at
    every wait of after() and round_after(), measures how long the server's
    loop stands still on its own account (vxprobe)."""

    def __init__(self, server, host):
        self.s = server
        self.a, self.oid, follower = server.joined(host, "Alice")
        server.goal([self.a], follower, vxgame.PLAYING)
        server.end_rounds("Alice")
        self.probe = vxprobe.Probe(self.a, server.srv.proc.pid)
        # when the last download was seen to start and to end
        self.downloading = self.downloaded = None

    def out(self):
        return self.s.srv.stdout()

    def switch(self, name):
        """Chooses the map name on the console; returns where the output
        goes on from there."""
        start = len(self.out())
        self.s.command("MAP_FILE " + map_path(name))
        return start

    def after(self, text, start, timeout=vxrounds.BOUND):
        """Waits, looking at the loop all the while, for text behind start;
        returns the offset behind it."""
        self.s.until([self.a], lambda: self.probe.look() and self.out().find(text, start) >= 0, repr(text),
                      timeout)
        if text.startswith("Downloading "):
            self.downloading, self.downloaded = time.monotonic(), None
        elif text == "OK\n" or "did not finish" in text:
            self.downloaded = time.monotonic()
        return self.out().find(text, start) + len(text)

    def under_way(self, repository, name, start):
        """Waits for the download of the map name to begin behind start and
        for its request to reach the repository (a download is said to
        begin before it connects: one left at once may never ask at all);
        returns the offset behind "Downloading"."""
        behind = self.after("Downloading %s" % repository.url(name), start)
        path = "/resource/" + map_path(name)
        self.s.until([self.a], lambda: self.probe.look() and path in repository.paths, "the request for " + path)
        return behind

    def round_after(self, start):
        self.s.until([self.a], lambda: self.probe.look() and vxrounds.ROUND_START.search(self.out(), start),
                     "a round")

    def check_served(self, longest=LONGEST_GAP, large_map=False):
        """The loop answered throughout: one that serves beside the download
        stands still for a frame's work, under longest on its own account,
        where one that waited for the download would have stood still as
        long as it took: a wait in the kernel, which counts whole (vxprobe).
        Where a large map is read (large_map), the read costs the loop its
        own time (a 3 MB map's read took 1.03 s by the wall clock on a busy
        machine): there the bound is half the download as the test saw it,
        still well short of a loop that waited all of it. Returns both
        figures in words."""
        if large_map:
            assert self.downloading is not None and self.downloaded is not None, \
                "no download was seen to start and end" + self.s.srv.describe()
            longest = max(longest, (self.downloaded - self.downloading) / 2)
        self.probe.check(longest, self.s.srv.describe())
        return self.probe.report()


def slow_map_then_quit(server, repository):
    """A small map at 40 bytes a second: the console answers while it
    comes, the round then plays it. A download running at QUIT ends with
    the server, leaving nothing behind."""
    r = Round(server, "127.0.0.2")
    start = r.switch("slow")
    downloading = r.after("Downloading %s" % repository.url("slow"), start)
    # a value asked for now is answered now, not after the download
    asked = len(r.out())
    server.command("MAP_URI")
    r.after("MAP_URI", asked)
    assert "OK\n" not in r.out()[start:], r.s.srv.describe()
    done = r.after("OK\n", downloading)
    r.round_after(done)
    assert REVERTING not in r.out()[start:], r.s.srv.describe()
    served = r.check_served()

    start = r.switch("endless")
    r.after("Downloading %s" % repository.url("endless"), start)
    server.command("QUIT")
    server.until([r.a], lambda: not server.srv.running(), "the end of the server", 2 * DEADLINE)
    assert server.srv.proc.returncode == 0, server.srv.describe()
    left = [f for _, _, files in os.walk(server.srv.tmp) for f in files if f.endswith(".download")]
    assert not left, left
    return "a slow map: " + served


def stale_then_large_map(server, repository):
    """A map chosen while another downloads: the round waits for the new
    one, a large map, and plays it; the other is thrown away when it ends."""
    r = Round(server, "127.0.0.3")
    start = r.switch("stale")
    r.under_way(repository, "stale", start)
    switched = r.switch("large")
    downloading = r.after("Downloading %s" % repository.url("large"), switched)
    r.after("The download for ", switched)
    assert map_path("stale") in r.out()[switched:], r.s.srv.describe()
    done = r.after("OK\n", downloading)
    r.round_after(done)
    assert REVERTING not in r.out()[start:], r.s.srv.describe()
    assert "did not finish" not in r.out()[start:], r.s.srv.describe()
    served = r.check_served(large_map=True)
    # each was asked for once
    assert sorted(repository.paths) == ["/resource/" + map_path(n) for n in ("large", "stale")], repository.paths
    return "a large map after a stale one: %s (the download took %.2f s)" % (
        served, r.downloaded - r.downloading)


def given_up_at_the_deadline(server, repository):
    """A map that would take minutes: given up at the deadline, the default
    map is played."""
    r = Round(server, "127.0.0.4")
    start = r.switch("endless")
    r.after("Downloading %s" % repository.url("endless"), start)
    gave_up = r.after("did not finish within the %d seconds a download may take; it was given up." % DEADLINE, start,
                      DEADLINE_BOUND)
    reverted = r.after(REVERTING, gave_up)
    r.round_after(reverted)
    return "a download given up at the deadline: " + r.check_served()


def two_spellings_of_one_map(server, repository):
    """The map chosen, then chosen again as "T//c/..." while it downloads:
    one download of one file goes on and the round plays it."""
    r = Round(server, "127.0.0.5")
    start = r.switch("twice")
    downloading = r.after("Downloading %s" % repository.url("twice"), start)
    again = len(r.out())
    server.command("MAP_FILE " + map_path("twice").replace("/", "//", 1))
    r.after("MAP_FILE", again)
    r.round_after(r.after("OK\n", downloading))
    out = r.out()[start:]
    assert REVERTING not in out and "Could not write" not in out and "was stopped" not in out, r.s.srv.describe()
    assert out.count("Downloading") == 1, r.s.srv.describe()
    assert repository.paths == ["/resource/" + map_path("twice")], repository.paths
    return "two spellings of one map: " + r.check_served()


def download_folder(s):
    return os.path.join(s.srv.userdata, "resource", "automatic")


def broken_copies(s, names):
    """Puts a downloaded copy of each map that fails to load ("<Resource")
    in the server's download folder; returns their folder."""
    cache = os.path.join(download_folder(s), "T", "c")
    os.makedirs(cache)
    for name in names:
        with open(os.path.join(cache, "%s-1.vxmap.xml" % name), "w") as f:
            f.write("<Resource")
    return cache


def names_that_name_a_folder():
    """A map name that ends in "/" or names no file (a folder, which the
    repository answers here) is refused before anything is made or fetched;
    the map itself then downloads and plays."""
    maps = [(map_path("tw"), small_map("tw"), 100000), ("T/c", small_map("probe"), 100000)]
    with TrickleRepository(maps) as repository, \
            vxrounds.RoundServer(ARGS.server, ARGS.data, repository.settings()) as s:
        r = Round(s, "127.0.0.6")
        for name in (map_path("tw") + "/", "T/c", "T//c//"):
            start = len(r.out())
            s.command("MAP_FILE " + name)
            refused = r.after("is no resource name: its last part names no file", start)
            r.round_after(r.after(REVERTING, refused))
        assert repository.paths == [], repository.paths
        assert not os.path.exists(os.path.join(download_folder(s), "T")), s.srv.describe()
        start = r.switch("tw")
        r.round_after(r.after("OK\n", start))
        assert REVERTING not in r.out()[start:], s.srv.describe()
        assert os.path.isfile(os.path.join(download_folder(s), map_path("tw"))), s.srv.describe()


def what_is_in_the_way_blocks_its_map_alone():
    """What stands in a map's way in the download folder (a folder at its
    name, a file where a folder is needed, a FIFO at its download's name)
    is named in a line that says to remove it, and is left as it is; the
    FIFO does not hold the start-up, and other maps download and play."""
    folder = vxserver.mkdtemp_without_colour_code("vx-downloads-")
    try:
        os.makedirs(os.path.join(folder, "T", "c", "dir-1.vxmap.xml"))
        with open(os.path.join(folder, "T", "probe"), "w") as f:
            f.write("a file where a folder is needed")
        fifo = os.path.join(folder, "T", "c", ".fifo-1.vxmap.xml.download")
        os.mkfifo(fifo)
        blocked = [(map_path("dir"), os.path.join(folder, map_path("dir"))),
                   ("T/probe/m-1.vxmap.xml", os.path.join(folder, "T", "probe")),
                   (map_path("fifo"), fifo)]
        maps = [(name, small_map("x"), 100000) for name, _ in blocked] + [(map_path("fine"), small_map("fine"), 100000)]
        with TrickleRepository(maps) as repository, \
                vxrounds.RoundServer(ARGS.server, ARGS.data, repository.settings(),
                                     args=["--autoresourcedir", folder]) as s:
            assert "%s in the download folder has the name of an unfinished download but is no regular file" % fifo \
                in s.srv.stdout(), s.srv.describe()
            r = Round(s, "127.0.0.7")
            for name, obstacle in blocked:
                start = len(r.out())
                s.command("MAP_FILE " + name)
                refused = r.after("%s in the download folder is in the way of %s: " % (
                    obstacle, os.path.join(folder, name)), start)
                r.round_after(r.after(REVERTING, refused))
            assert repository.paths == [], repository.paths
            start = r.switch("fine")
            r.round_after(r.after("OK\n", start))
            assert REVERTING not in r.out()[start:], s.srv.describe()
        assert stat.S_ISFIFO(os.lstat(fifo).st_mode)
        assert os.path.isdir(os.path.join(folder, map_path("dir")))
        assert os.path.isfile(os.path.join(folder, "T", "probe"))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def a_cached_map_gives_way_only_to_a_map():
    """A cached map that fails to load, refetched from a repository that
    answers with an empty body, a 36-byte error page, another map or the
    same map without a spawn point (it loads as the map, but no round can
    play it), stays as it is, with a line; the round plays the default
    map."""
    page = "<html><body>not found</body></html>\n"
    maps = [(map_path("empty"), "", 100000), (map_path("page"), page, 100000),
            (map_path("other"), small_map("else"), 100000),
            (map_path("nospawn"), vxrounds.field_map("nospawn", SQUARE), 100000)]
    # what the check of each fresh copy says, beside its download's lines
    why = {"other": "The map %s is not stored where it belongs" % map_path("other"),
           "nospawn": "No spawnpoint available."}
    with TrickleRepository(maps) as repository, \
            vxrounds.RoundServer(ARGS.server, ARGS.data, repository.settings()) as s:
        names = ("empty", "page", "other", "nospawn")
        cache = broken_copies(s, names)
        r = Round(s, "127.0.0.8")
        for name in names:
            copy = os.path.join(cache, "%s-1.vxmap.xml" % name)
            start = r.switch(name)
            fetching = r.after("%s could not be used; a fresh copy is fetched to replace it." % copy, start)
            if name in why:
                fetching = r.after(why[name], fetching)
            kept = r.after("The fresh copy of %s could not be used either; the downloaded copy was kept." % copy,
                           fetching)
            r.round_after(r.after(REVERTING, kept))
            with open(copy) as f:
                assert f.read() == "<Resource", s.srv.describe()
            assert not [f for f in os.listdir(cache) if f.endswith(".download")], s.srv.describe()
        assert "was replaced by the fresh copy" not in r.out(), s.srv.describe()
        assert repository.paths == ["/resource/" + map_path(n) for n in names], repository.paths


def a_fresh_copy_says_its_verdict_alone():
    """The check of a fresh copy only tries the map's settings: a copy it
    refuses (no spawn point) changes and prints none of them, and there is
    nothing to undo; a copy it accepts has its settings' changes printed
    once, by the round that plays it."""
    def with_rubber(name, field, rubber):
        text = vxrounds.field_map(name, field)
        return text.replace("<Map>", '<Map><Settings><Setting name="CYCLE_RUBBER" value="%s"/></Settings>' % rubber)
    maps = [(map_path("refused"), with_rubber("refused", SQUARE, "7"), 100000),
            (map_path("played"), with_rubber("played", SQUARE + SPAWN, "4.5"), 100000)]
    with TrickleRepository(maps) as repository, \
            vxrounds.RoundServer(ARGS.server, ARGS.data, repository.settings()) as s:
        cache = broken_copies(s, ("refused", "played"))
        r = Round(s, "127.0.0.9")
        start = r.switch("refused")
        kept = r.after("The fresh copy of %s could not be used either" % os.path.join(cache, "refused-1.vxmap.xml"),
                       r.after("No spawnpoint available.", start))
        r.round_after(r.after(REVERTING, kept))
        assert "CYCLE_RUBBER" not in r.out()[start:], s.srv.describe()
        assert "settings are undone" not in r.out()[start:], s.srv.describe()

        start = r.switch("played")
        replaced = r.after("was replaced by the fresh copy", start)
        r.round_after(replaced)
        changes = r.out()[start:].count("CYCLE_RUBBER changed from")
        assert changes == 1, "%d changes printed%s" % (changes, s.srv.describe())
        assert r.out().find("CYCLE_RUBBER changed from", start) > replaced, s.srv.describe()


def a_refused_fresh_copy_leaves_a_waiting_setting_as_it_was():
    """CYCLE_WALL_TIME, understood from protocol version 14 on, is set to 5
    but holds its default, 0, while a client of 0 to 13 is connected: it
    waits for clients that understand it. Typed now, its default would be
    the operator's choice for good; named by a fresh copy that is refused
    (no spawn point), it is only tried, and the setting waits on: when the
    older client leaves, it is 5 again."""
    name = "CYCLE_WALL_TIME"
    text = vxrounds.field_map("waits", SQUARE).replace(
        "<Map>", '<Map><Settings><Setting name="%s" value="0"/></Settings>' % name)
    maps = [(map_path("waits"), text, 100000)]
    waits = "SETTING_LEGACY_BEHAVIOR_BUMPY 1\n%s 5\n" % name
    with TrickleRepository(maps) as repository, \
            vxrounds.RoundServer(ARGS.server, ARGS.data, repository.settings() + waits) as s:
        cache = broken_copies(s, ("waits",))
        r = Round(s, "127.0.0.10")
        old = s.client()
        assert isinstance(old.login(version=(0, 13)), vxlogin.Accept), s.srv.describe()
        clients = [r.a, old]

        def after(text, start):
            """Waits, both clients answering, for text behind start;
            returns the offset behind it."""
            s.until(clients, lambda: r.out().find(text, start) >= 0, repr(text))
            return r.out().find(text, start) + len(text)

        def value():
            """The value the server reports, once the lines typed before
            have run (the console is read in order)."""
            start = len(r.out())
            s.command(name)
            shown = after("%s is currently set to " % name, start)
            return r.out()[shown:after(".\n", shown) - 2]

        assert value() == "0", s.srv.describe()
        start = r.switch("waits")
        refused = after("No spawnpoint available.", start)
        kept = after("The fresh copy of %s could not be used either" % os.path.join(cache, "waits-1.vxmap.xml"),
                     refused)
        reverted = after(REVERTING, kept)
        s.until(clients, lambda: vxrounds.ROUND_START.search(r.out(), reverted), "a round")
        assert "%s changed from" % name not in r.out()[start:], s.srv.describe()
        assert value() == "0", s.srv.describe()

        left = len(r.out())
        old.logout()
        after("Peer %d logged out." % old.slot, left)
        assert value() == "5", "the operator's value did not come back" + s.srv.describe()


class Downloads(unittest.TestCase):
    def test_the_server_serves_while_a_slow_repository_sends_a_map(self):
        maps = [(map_path("slow"), small_map("slow"), 40),
                (map_path("stale"), padded_map("stale", 600), 200),
                # 15 MB would take 17 s at this rate; reading a map that
                # large costs the loop its own time, which a busy machine
                # stretches: the download takes long beside it (about 6 s)
                (map_path("large"), padded_map("large", 3 * 10 ** 6), 500 * 1000),
                (map_path("endless"), padded_map("endless", 100000), 40),
                (map_path("twice"), padded_map("twice", 800), 200)]
        scenarios = [slow_map_then_quit, stale_then_large_map, given_up_at_the_deadline, two_spellings_of_one_map]
        with TrickleRepository(maps) as repository, contextlib.ExitStack() as stack:
            # each server its own repository's record of requests
            repositories = [repository] + [stack.enter_context(TrickleRepository(maps)) for _ in scenarios[1:]]
            servers = [stack.enter_context(vxrounds.RoundServer(ARGS.server, ARGS.data, rep.settings()))
                       for rep in repositories]
            with concurrent.futures.ThreadPoolExecutor(len(scenarios)) as pool:
                running = [pool.submit(scenario, server, rep)
                           for scenario, server, rep in zip(scenarios, servers, repositories)]
                for r in running:
                    print(r.result())

    def test_the_download_folder_stays_usable_whatever_is_asked_or_sent(self):
        scenarios = [names_that_name_a_folder, what_is_in_the_way_blocks_its_map_alone,
                     a_cached_map_gives_way_only_to_a_map, a_fresh_copy_says_its_verdict_alone,
                     a_refused_fresh_copy_leaves_a_waiting_setting_as_it_was]
        with concurrent.futures.ThreadPoolExecutor(len(scenarios)) as pool:
            for r in [pool.submit(scenario) for scenario in scenarios]:
                r.result()


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
