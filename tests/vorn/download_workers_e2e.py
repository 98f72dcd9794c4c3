"""Map downloads beside the server's own work, on the real server: QUIT ends
a server at once whose download waits on a resolver that never answers,
whose client stopped answering during a map's download, whose start-up
download never comes (no map failure is told, none loaded) or whose console
include waits for its download; a download
ends while a full-screen message holds the loop; a host name that never
resolves, asked for again and again, leaves room for the lookups of others; a reload that includes a
map being fetched from a repository that never answers holds the loop one
deadline at most (on the loop's own account, vxprobe) and the
connection is closed by then; downloads nobody
waits for stop at once and free their workers; during a download at
start-up the server answers server-list queries and its console; a body in
an encoding the server does not read is refused and nothing kept; a
cached map that fails to load is replaced by a fresh copy when the
repository has one, and kept when it has none; what a server killed during
a download left unfinished is removed at its next start.

The repositories are small HTTP servers of the test's own on 127.0.0.1;
the resolver that never answers is a stand-in preloaded into the server
(VX_UNANSWERED_RESOLVER, built with the tests) that holds every lookup of
one host name. The scenarios run side by side, one server each."""

import concurrent.futures
import contextlib
import os
import shutil
import signal
import time
import unittest

import vxrounds
import vxserver
import vxstranger
from downloads_e2e import (DEADLINE, DEADLINE_BOUND, REVERTING, Round, TrickleRepository, broken_copies, map_path,
                           padded_map, small_map)

# the line of a map that failed
MAP_FAILURE = "could not be loaded"

ARGS = None
FULLSCREEN = 312
SMALL_SERVER = 50
SMALL_REQUEST = 52
# What a busy machine may add to a span the server keeps on an idle one.
# The faults these tests catch cost ten seconds and more.
SLACK = 4.0
UNANSWERED_HOST = "repository.invalid"


def server(repository_settings, extra="", **kw):
    return vxrounds.RoundServer(ARGS.server, ARGS.data, repository_settings + extra, **kw)


def quit_while_the_resolver_never_answers():
    """QUIT while the repository's host name is being looked up, and the
    lookup never ends: the server exits at once, with status 0, and nothing
    the lookup may still touch was freed under it (the sanitizers say so at
    the exit)."""
    where = "http://%s/resource/" % UNANSWERED_HOST
    settings = "RESOURCE_REPOSITORY_SERVER %s\nRESOURCE_REPOSITORY_CLIENT %s\n" % (where, where)
    with server(settings, env=unanswered_env()) as s:
        r = Round(s, "127.0.0.2")
        start = r.switch("unanswered")
        r.after("Downloading %s%s" % (where, map_path("unanswered")), start)
        # (the exit ahead of other work, as check_quit's)
        vxserver.ahead_of_other_work([s.srv])
        asked = time.monotonic()
        s.command("QUIT")
        s.until([r.a], lambda: not s.srv.running(), "the end of the server", DEADLINE_BOUND)
        took = time.monotonic() - asked
        assert s.srv.proc.returncode == 0, s.srv.describe()
        assert took <= 1 + SLACK, "QUIT took %.2f s%s" % (took, s.srv.describe())
        return "QUIT with a lookup that never ends: %.2f s" % took


def unanswered_env():
    return {"LD_PRELOAD": os.environ["VX_UNANSWERED_RESOLVER"], "VX_UNANSWERED_HOST": UNANSWERED_HOST,
            # (GCC's sanitizer runtime would rather be loaded first)
            "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "detect_leaks=1") + ":verify_asan_link_order=0"}


def a_name_that_never_resolves_leaves_room_for_others():
    """Ten maps asked for one after another from a repository whose host
    name never resolves: their lookups are one lookup, which leaves room
    for the lookups of other names. A repository named "localhost" set
    then has its map played within its own download time and a little
    more, and the server's threads stay within its bound."""
    where = "http://%s/resource/" % UNANSWERED_HOST
    settings = "RESOURCE_REPOSITORY_SERVER %s\nRESOURCE_REPOSITORY_CLIENT %s\n" % (where, where)
    maps = [(map_path("healthy"), small_map("healthy"), 300)]
    with TrickleRepository(maps) as repository, server(settings, env=unanswered_env()) as s:
        r = Round(s, "127.0.0.9")
        most = 0
        for i in range(10):
            start = r.switch("unanswered%d" % i)
            r.after("Downloading %s%s" % (where, map_path("unanswered%d" % i)), start)
            most = max(most, vxserver.thread_count(s.srv.proc.pid))
        healthy = "http://localhost:%d/resource/" % repository.port
        s.command("RESOURCE_REPOSITORY_SERVER %s" % healthy)
        s.command("RESOURCE_REPOSITORY_CLIENT %s" % healthy)
        start = r.switch("healthy")
        chosen = time.monotonic()
        downloading = r.after("Downloading %s%s" % (healthy, map_path("healthy")), start)
        r.round_after(r.after("OK\n", downloading))
        took = time.monotonic() - chosen
        most = max(most, vxserver.thread_count(s.srv.proc.pid))
        own = len(maps[0][1]) / maps[0][2]
        assert took <= own + 2 + SLACK, "the map of a healthy repository played after %.2f s%s" % (
            took, s.srv.describe())
        assert REVERTING not in r.out()[start:], s.srv.describe()
        # the loop, 4 download workers and 8 lookups at the most; here one
        # lookup never ends and the healthy one has ended
        assert most <= 1 + 4 + 8, "%d threads%s" % (most, s.srv.describe())
        return "a name that never resolves, asked for ten times: a healthy repository's map played after " \
               "%.2f s (%.2f s to download), %d threads at most" % (took, own, most)


def download_during_a_fullscreen_message():
    """A map downloads while a full-screen message that the player reads
    holds the loop for 20 s: the download ends within its own time, not at
    the message's end; the round plays the map once the message ended."""
    maps = [(map_path("message"), small_map("message"), 300)]
    with TrickleRepository(maps) as repository, server(repository.settings()) as s:
        r = Round(s, "127.0.0.3")
        # the player reads the message as long as it is shown
        r.a.sync_player(r.oid, "Alice", flags=1)
        start = r.switch("message")
        downloading = r.after("Downloading %s" % repository.url("message"), start)
        s.command("FULLSCREEN_MESSAGE 20 reading")
        shown = time.monotonic()
        s.until([r.a], lambda: any(m.desc == FULLSCREEN for m in r.a.received), "the message")
        done = r.after("OK\n", downloading)
        ended = time.monotonic() - shown
        r.round_after(done)
        held = time.monotonic() - shown
        # the message did hold the loop (else this test would show nothing)
        assert held >= 19, "the message held the round %.2f s only%s" % (held, s.srv.describe())
        own = len(maps[0][1]) / maps[0][2]
        assert ended <= own + SLACK, "the download ended %.2f s into the message%s" % (ended, s.srv.describe())
        assert REVERTING not in r.out()[start:], s.srv.describe()
        return "download during a 20 s message: ended after %.2f s (%.2f s at its rate)" % (ended, own)


def reload_includes_a_map_that_never_comes():
    """A SIGHUP reload whose configuration includes a map that a worker
    fetches from a repository that never answers: the loop stands still one
    deadline at most (it sleeps through the include's wait, which counts
    whole on its own account, vxprobe), and the connection is closed by
    the deadline."""
    maps = [(map_path("mute"), small_map("mute"), 0)]
    with TrickleRepository(maps) as repository, server(repository.settings()) as s:
        r = Round(s, "127.0.0.4")
        start = r.switch("mute")
        r.after("Downloading %s" % repository.url("mute"), start)
        asked = time.monotonic()
        with open(os.path.join(s.srv.var, "autoexec.cfg"), "w") as f:
            f.write("RINCLUDE %s\n" % map_path("mute"))
        reloaded = len(r.out())
        s.srv.signal(signal.SIGHUP)
        r.after("Resource %s to include was not found." % map_path("mute"), reloaded, DEADLINE_BOUND)
        path = "/resource/" + map_path("mute")
        s.until([r.a], lambda: r.probe.look() and path in repository.ended, "the connection's end", DEADLINE_BOUND)
        closed = repository.ended[path][0] - asked
        r.check_served(DEADLINE + SLACK)
        assert closed <= DEADLINE + SLACK, "the connection stayed open %.2f s%s" % (closed, s.srv.describe())
        # the frame clock stood still for the include's wait: no clock jumped
        r.round_after(len(r.out()))
        assert "The system clock jumped" not in r.out(), s.srv.describe()
        return "reload including a map that never comes: %s; connection closed after %.2f s" % (
            r.probe.report(), closed)


def seven_switches():
    """MAP_FILE switched seven times while maps trickle: each download left
    behind stops at once and frees its worker, and the map chosen last plays
    within its own download time and a little more."""
    stale = ["stale%d" % i for i in range(6)]
    # each would take 50 s at its rate
    maps = [(map_path(n), padded_map(n, 2000), 40) for n in stale] + [(map_path("last"), small_map("last"), 300)]
    with TrickleRepository(maps) as repository, server(repository.settings()) as s:
        r = Round(s, "127.0.0.5")
        left = {}
        previous = None
        for name in stale + ["last"]:
            start = r.switch(name)
            if previous:
                left[previous] = time.monotonic()
            downloading = r.under_way(repository, name, start)
            previous = name
        chosen = time.monotonic()
        r.round_after(r.after("OK\n", downloading))
        took = time.monotonic() - chosen
        own = len(maps[-1][1]) / maps[-1][2]
        assert took <= own + 2 + SLACK, "the last map played after %.2f s%s" % (took, s.srv.describe())
        assert REVERTING not in r.out(), s.srv.describe()
        stopped = []
        for name in stale:
            path = "/resource/" + map_path(name)
            s.until([r.a], lambda: path in repository.ended, "the end of " + path)
            stopped.append(repository.ended[path][0] - left[name])
            s.until([r.a], lambda: "%s was stopped" % map_path(name) in r.out(), "the stop of " + name)
        assert max(stopped) <= 0.5 + SLACK, "stale downloads stopped after %s s%s" % (stopped, s.srv.describe())
        return "seven switches: the last map played after %.2f s (%.2f s to download); stale downloads stopped " \
               "after %.2f s at most" % (took, own, max(stopped))


def answers_during_a_download_at_start_up():
    """The configured map downloads at start-up (15 s at its rate): the
    server answers a server-list query, a console command and a login
    meanwhile."""
    maps = [(map_path("boot"), padded_map("boot", 3000), 200)]
    with TrickleRepository(maps) as repository, contextlib.ExitStack() as stack:
        s = server(repository.settings(), "MAP_FILE %s\n" % map_path("boot"))
        # started by hand: entered, the server would be waited for until it
        # naps, after the download
        s.srv.start()
        stack.push(s)
        s.port, _ = s.srv.bound_port(s.port)
        downloading = s.srv.wait_for("Downloading %s" % repository.url("boot"))
        stranger = vxstranger.Stranger(6, s.port, 20.0)
        try:
            answer = stranger.ask(SMALL_REQUEST, SMALL_SERVER)
        finally:
            stranger.close()
        assert answer is not None, s.srv.describe()
        asked = len(s.srv.stdout())
        s.command("MAP_URI")
        s.srv.wait_for("MAP_URI is currently set to", start=asked)
        s.vote_client("127.0.0.7")
        # all that while the map was still on its way
        assert "OK\n" not in s.srv.stdout()[downloading:], s.srv.describe()
        s.srv.wait_for("OK\n", start=downloading, timeout=DEADLINE_BOUND)
        s.srv.wait_for("napping until somebody connects", start=downloading)


def unreadable_bodies_are_not_kept():
    """A map sent gzip-encoded is refused and nothing of it kept; a cached
    map that fails to load is replaced by a fresh copy from the repository
    and played; one the repository no longer has is kept as it is."""
    packed = small_map("packed")
    maps = [(map_path("packed"), packed, 100000, "Content-Encoding: gzip"),
            (map_path("broken"), small_map("broken"), 100000)]
    with TrickleRepository(maps) as repository, server(repository.settings()) as s:
        cache = broken_copies(s, ("broken", "dropped"))
        r = Round(s, "127.0.0.6")

        start = r.switch("packed")
        refused = r.after("came in an encoding this server does not read (gzip); it was not kept.", start)
        r.round_after(r.after(REVERTING, refused))
        assert not os.path.exists(os.path.join(cache, "packed-1.vxmap.xml")), s.srv.describe()
        assert not os.path.exists(os.path.join(cache, ".packed-1.vxmap.xml.download")), s.srv.describe()
        assert "Failed to parse" not in r.out()[start:], s.srv.describe()

        start = r.switch("broken")
        failed = r.after("Failed to parse %s" % map_path("broken"), start)
        fetching = r.after("could not be used; a fresh copy is fetched to replace it.", failed)
        r.round_after(r.after("was replaced by the fresh copy.", r.after("OK\n", fetching)))
        assert REVERTING not in r.out()[start:], s.srv.describe()
        assert "Failed to parse" not in r.out()[fetching:], s.srv.describe()

        # the repository does not have it (any more): the copy stays
        start = r.switch("dropped")
        failed = r.after("Failed to parse %s" % map_path("dropped"), start)
        r.round_after(r.after(REVERTING, r.after("could be fetched; the downloaded copy was kept.", failed)))
        with open(os.path.join(cache, "dropped-1.vxmap.xml")) as f:
            assert f.read() == "<Resource", s.srv.describe()


def check_quit(s, what, figures):
    """Types QUIT: the server ends at once, with status 0 (its clients are
    not pumped meanwhile: they answer nothing). The server's exit runs
    ahead of the machine's other work, where the test may: behind a dozen
    tests on two cores at the same priority it took 5.1 s."""
    vxserver.ahead_of_other_work([s.srv])
    asked = time.monotonic()
    s.command("QUIT")
    assert s.srv.wait_exit(DEADLINE_BOUND) == 0, s.srv.describe()
    took = time.monotonic() - asked
    assert took <= 1 + SLACK, "QUIT took %.2f s%s" % (took, s.srv.describe())
    figures.append("%s %.2f s" % (what, took))


def quit_while_a_client_no_longer_answers_or_an_include_waits():
    """QUIT ends the server at once with status 0 while the round waits for
    a map and its client no longer answers (the round start's waits for its
    clients, made long here, are not waited through), and while a console
    include waits for its download (nothing is reported missing)."""
    maps = [(map_path("held"), padded_map("held", 100000), 40), (map_path("mute"), small_map("mute"), 0)]
    figures = []
    with TrickleRepository(maps) as repository:
        with server(repository.settings(), "GAME_TIMEOUT 60\n") as s:
            r = Round(s, "127.0.0.8")
            start = r.switch("held")
            r.after("Downloading %s" % repository.url("held"), start)
            check_quit(s, "a client that stopped answering", figures)
            assert REVERTING not in r.out()[start:], s.srv.describe()

        with server(repository.settings()) as s:
            start = len(s.srv.stdout())
            s.command("RINCLUDE %s" % map_path("mute"))
            s.srv.wait_for("Downloading %s" % repository.url("mute"), start=start)
            check_quit(s, "an include", figures)
            assert "to include was not found" not in s.srv.stdout(), s.srv.describe()
    return "QUIT: " + ", ".join(figures)


def killed_during_a_download_then_quit_during_one():
    """A server killed (SIGKILL) while it downloads its map at start-up
    leaves its unfinished download behind; the next start removes it before
    anything is fetched. A QUIT while that one's map downloads at start-up
    ends it at once: no map failure is told, none loaded."""
    maps = [(map_path("killed"), padded_map("killed", 3000), 100), (map_path("mute"), small_map("mute"), 0)]
    folder = vxserver.mkdtemp_without_colour_code("vx-downloads-")
    figures = []
    try:
        args = ["--autoresourcedir", folder]
        unfinished = os.path.join(folder, "T", "c", ".killed-1.vxmap.xml.download")
        with TrickleRepository(maps) as repository:
            for name, expect_status in (("killed", None), ("mute", 0)):
                s = server(repository.settings(), "MAP_FILE %s\n" % map_path(name), args=args,
                           expect_status=expect_status)
                with contextlib.ExitStack() as stack:
                    # started by hand: entered, it would be waited for until
                    # it naps, after the download
                    s.srv.start()
                    stack.push(s)
                    s.srv.wait_for("Downloading %s" % repository.url(name))
                    if name == "killed":
                        s.srv.wait_until(lambda: os.path.exists(unfinished), "the unfinished download")
                        s.srv.proc.kill()
                        assert s.srv.wait_exit() == -signal.SIGKILL, s.srv.describe()
                        continue
                    out = s.srv.stdout()
                    assert "Removed 1 unfinished download(s) of an earlier run from %s." % folder in out, \
                        s.srv.describe()
                    assert not os.path.exists(unfinished), s.srv.describe()
                    check_quit(s, "a download at start-up", figures)
                    out = s.srv.stdout()
                    assert REVERTING not in out and MAP_FAILURE not in out, s.srv.describe()
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return "QUIT: " + ", ".join(figures)


class DownloadWorkers(unittest.TestCase):
    def test_downloads_beside_the_servers_own_work(self):
        scenarios = [quit_while_the_resolver_never_answers, download_during_a_fullscreen_message,
                     reload_includes_a_map_that_never_comes, seven_switches, answers_during_a_download_at_start_up,
                     unreadable_bodies_are_not_kept, quit_while_a_client_no_longer_answers_or_an_include_waits,
                     killed_during_a_download_then_quit_during_one,
                     a_name_that_never_resolves_leaves_room_for_others]
        with concurrent.futures.ThreadPoolExecutor(len(scenarios)) as pool:
            running = [pool.submit(scenario) for scenario in scenarios]
            for r in running:
                figure = r.result()
                if figure:
                    print(figure)


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
