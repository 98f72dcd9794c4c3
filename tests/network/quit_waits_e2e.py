"""QUIT ends the real server within a second, with status 0, whatever it
waits for: logins whose authority query waits on a resolver that never
answers (one, and eight from eight machines: four on the login workers, the
others waiting for one) or on a whitelisted authority that takes the
connection and never answers (one, and eight), and the announcement to a
master that never answers (added with ADD_MASTER_SERVER, and the master
of its list at start-up). QUIT saves what it saves from a state without
such a wait: in a game the score tables and the bans, while
napping the bans and the players.

The resolver that never answers is a stand-in preloaded into the server
(VX_UNANSWERED_RESOLVER, built with the tests); the authority and the
master are sockets of the test's own on 127.0.0.1. The cases run side by
side, one server each.

The bound: the QUIT is written once the server has shown that it waits
(the lookup's thread runs, the authority holds the connections, the
master got the login), and the time runs until the process has ended. The
server reads its console at once (its frame's wait ends on console input,
and the announcement's waits give the console its turn every hundredth of
a second), a cancelled authority query ends within a tenth of a second
(its waits run in slices of that length) and a lookup that never ends is
not waited for. What is left is the exit's own work: the saves, freeing
and, in the sanitizer build, the leak check. On 8 cores it took 0.1 to
0.45 s with 24 such servers quitting side by side, and up to 0.6 s at a
load of 20 (a build beside the tests): a second holds on a machine that
busy with room to spare. The faults this catches cost 8 to 10 seconds."""

import concurrent.futures
import os
import select
import socket
import time
import unittest

import vxchat
import vxclient
import vxplayer
import vxserver
from login_floods_e2e import WORKERS, SANITIZER_THREADS, Silent, name, written

ARGS = None
BOUND = 60.0


def quit_bound():
    """One second; under ThreadSanitizer (scripts/tsan), whose server runs
    several times slower, four, and the pause ThreadSanitizer makes at the
    exit while other threads live (atexit_sleep_ms, 1 s unless its options
    say otherwise), which it takes to catch races of the exit. Either still
    fails the faults this test is about."""
    options = os.environ.get("TSAN_OPTIONS")
    if options is None:
        return 1.0
    pause = 1000
    for option in options.replace(":", " ").split():
        if option.startswith("atexit_sleep_ms="):
            pause = int(option.split("=", 1)[1])
    return 4.0 + pause / 1000.0


QUIT_BOUND = quit_bound()
UNANSWERED_HOST = "a0.slow"

# the files a QUIT writes into the var directory
SAVED_IN_A_GAME = ("bans.txt", "highscores.txt", "ladder.txt", "won_matches.txt", "won_rounds.txt")
SAVED_NAPPING = ("bans.txt", "players.txt")


def unanswered_env():
    return {"LD_PRELOAD": os.environ["VX_UNANSWERED_RESOLVER"], "VX_UNANSWERED_HOST": UNANSWERED_HOST,
            # (GCC's sanitizer runtime would rather be loaded first)
            "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "detect_leaks=1") + ":verify_asan_link_order=0"}


def quit_at_once(srv, saved, typed_first=""):
    """Removes the files QUIT saves, types QUIT (after the lines
    typed_first) and waits for the end: status 0 within the bound, and
    every one of those files written again. Returns the seconds it took."""
    for f in saved:
        path = os.path.join(srv.var, f)
        if os.path.exists(path):
            os.remove(path)
    asked = time.monotonic()
    srv.write(typed_first + "QUIT\n")
    status = srv.wait_exit(BOUND)
    took = time.monotonic() - asked
    assert status == 0, "exit status %s%s" % (status, srv.describe())
    assert took <= QUIT_BOUND, "QUIT took %.2f s%s" % (took, srv.describe())
    missing = [f for f in saved if not os.path.exists(os.path.join(srv.var, f))]
    assert not missing, "QUIT did not save %s%s" % (missing, srv.describe())
    return took


class LoginServer(vxplayer.Watched, vxchat.ChatServer):
    def __init__(self, extra="", **kw):
        super().__init__(ARGS.server, ARGS.data, "AUTO_TEAM 0\nTRUST_LAN 1\nGLOBAL_ID 1\n" + extra, **kw)

    def logins(self, count, authority):
        """count clients on machines of their own, each asking to log in at
        the authority; the clients."""
        clients = []
        for i in range(count):
            c = self.chat_client("127.0.0.%d" % (2 + i))
            clients.append(c)
            oid = c.create_player(name(i))
            self.printed(clients, "[L] PLAYER_ENTERED %s " % name(i))
            c.say(oid, "/login %s@%s" % (name(i), authority))
        self.until(clients, lambda: self.srv.stdout().count("asks to log in as") == count, "every login asked for")
        return clients


def logins_at_a_name_that_never_resolves(count):
    with LoginServer(env=unanswered_env()) as s:
        before = vxserver.thread_count(s.srv.proc.pid)
        clients = s.logins(count, "%s:1" % UNANSWERED_HOST)
        # the workers that run a step and the one lookup they all wait for
        busy = before + min(count, WORKERS) + 1 + SANITIZER_THREADS
        s.until(clients, lambda: vxserver.thread_count(s.srv.proc.pid) >= busy, "the lookup under way")
        took = quit_at_once(s.srv, SAVED_IN_A_GAME)
    return "%d login(s) at a name that never resolves: %.2f s" % (count, took)


def logins_at_an_authority_that_never_answers(count):
    silent = Silent()
    try:
        with LoginServer("AUTHORITY_WHITELIST 0x7f.0.0.1:%d\n" % silent.port) as s:
            clients = s.logins(count, written(silent.port))
            s.until(clients, lambda: silent.take() >= min(count, WORKERS), "the authority asked")
            took = quit_at_once(s.srv, SAVED_IN_A_GAME)
    finally:
        silent.close()
    return "%d login(s) at an authority that never answers: %.2f s" % (count, took)


class MuteMaster:
    """A UDP socket that takes what comes and never answers."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]

    def wait_login(self, srv):
        """Until the server tries to log in to it (a datagram came)."""
        srv.wait_for("Logging in...\n", timeout=BOUND)
        assert self.reached(BOUND), "the master got no datagram%s" % srv.describe()

    def reached(self, timeout=0):
        readable, _, _ = select.select([self.sock], [], [], timeout)
        return bool(readable)

    def close(self):
        self.sock.close()


def server(extra):
    config = "SERVER_PORT %d\n%s" % (vxclient.free_udp_port_block(3), extra)
    return vxserver.VxServer(ARGS.server, ARGS.data, config_files={"autoexec.cfg": config})


def added_master_that_never_answers():
    """A second master added during the announcement is not told from
    inside it: the QUIT right behind ends the server before that."""
    master, second = MuteMaster(), MuteMaster()
    try:
        with server("TALK_TO_MASTER 0\n") as srv:
            srv.wait_for("napping until somebody connects")
            srv.write("ADD_MASTER_SERVER 127.0.0.1 %d\n" % master.port)
            master.wait_login(srv)
            took = quit_at_once(srv, SAVED_NAPPING, "ADD_MASTER_SERVER 127.0.0.1 %d\n" % second.port)
            assert not second.reached(), "the added master was told during the announcement%s" % srv.describe()
    finally:
        master.close()
        second.close()
    return "ADD_MASTER_SERVER of a master that never answers: %.2f s" % took


def listed_master_that_never_answers_at_start_up():
    master = MuteMaster()
    try:
        srv = server("TALK_TO_MASTER 1\n")
        srv.write_files(srv.config, {"master.srv": "ServerBegin\nconnection\t127.0.0.1\nport\t%d\nServerEnd\t\n\n"
                                     % master.port})
        with srv:
            master.wait_login(srv)
            # (nothing was served yet: nothing to save)
            took = quit_at_once(srv, ())
            assert "napping" not in srv.stdout(), srv.describe()
    finally:
        master.close()
    return "a listed master that never answers, at start-up: %.2f s" % took


class QuitWhileWaiting(unittest.TestCase):
    def test_quit_ends_the_server_within_a_second_whatever_it_waits_for(self):
        scenarios = [lambda: logins_at_a_name_that_never_resolves(1),
                     lambda: logins_at_a_name_that_never_resolves(8),
                     lambda: logins_at_an_authority_that_never_answers(1),
                     lambda: logins_at_an_authority_that_never_answers(8),
                     added_master_that_never_answers, listed_master_that_never_answers_at_start_up]
        with concurrent.futures.ThreadPoolExecutor(len(scenarios)) as pool:
            running = [pool.submit(scenario) for scenario in scenarios]
            for r in running:
                print(r.result())


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
