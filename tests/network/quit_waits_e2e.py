"""QUIT ends the real server at once, with status 0, whatever it waits
for: logins whose authority query waits on a resolver that never answers
(one, and eight from eight machines: four on the login workers, the others
waiting for one) or on a whitelisted authority that takes the connection
and never answers (one, and eight), and the announcement to a master that
never answers (added with ADD_MASTER_SERVER, and the master of its list at
start-up) or whose name a resolver that never answers looks up, and a local
account's login whose check looks up the server's own SERVER_DNS name at
such a resolver. QUIT saves there what it saves from the same state
without the wait.

The resolver that never answers is a stand-in preloaded into the server
(VX_UNANSWERED_RESOLVER, built with the tests); the authority and the
master are sockets of the test's own on 127.0.0.1. The cases run side by
side, one server each, and beside each a twin: the same server in the same
state without the wait (as many clients in the game, or napping).

The bound: the QUIT is written once the server has shown that it waits
(the lookup's thread runs, the authority holds the connections, the master
got the login), to the server and its twin at once, and the time runs
until each process has ended. The server reads its console at once (its
frame's wait ends on console input, and the announcement's waits give the
console its turn every hundredth of a second, and while it looks up a
master's name every tenth), a cancelled authority query
ends within a tenth of a second (its waits run in slices of that length)
and a lookup that never ends is not waited for: by design the wait adds a
tenth of a second at most to the exit's own work (the saves, freeing and,
in the sanitizer build, the leak check), which is what the twin's exit
takes, with whatever its own state adds (a napping server wakes on its
console's line as on a datagram). That work takes 0.1 to 0.45 s on 8 quiet cores (with 24 such
servers quitting side by side), but a machine loaded four times over
(the whole suite with the fuzzers beside it) stretches it past 1.5 s, so
the second a QUIT may take is counted beyond the twin's exit, which that
load stretches alike; the faults this catches cost 8 to 10 seconds."""

import contextlib
import os
import select
import socket
import time
import unittest

import vxchat
import vxclient
import vxlogin
import vxplayer
import vxserver
from login_floods_e2e import WORKERS, SANITIZER_THREADS, Silent, name, written

ARGS = None
BOUND = 60.0


def quit_bound():
    """What a wait may add to the exit: one second; under ThreadSanitizer
    (scripts/tsan) also the pause it makes at the exit while other threads
    live (atexit_sleep_ms, 1 s unless its options say otherwise), which it
    takes to catch races of the exit: the login workers live on, and the
    twin has none."""
    options = os.environ.get("TSAN_OPTIONS")
    if options is None:
        return 1.0
    pause = 1000
    for option in options.replace(":", " ").split():
        if option.startswith("atexit_sleep_ms="):
            pause = int(option.split("=", 1)[1])
    return 1.0 + pause / 1000.0


QUIT_BOUND = quit_bound()
UNANSWERED_HOST = "a0.slow"
UNANSWERED_MASTER = "master.slow"



def saved_files(srv):
    """The files in the var directory that a QUIT may write (the logs, which
    every line appends to, left out)."""
    return {f for f in os.listdir(srv.var) if f.endswith(".txt") and f not in ("ladderlog.txt", "scorelog.txt")}


def unanswered_env():
    return {"LD_PRELOAD": os.environ["VX_UNANSWERED_RESOLVER"],
            "VX_UNANSWERED_HOST": "%s %s" % (UNANSWERED_HOST, UNANSWERED_MASTER),
            # (GCC's sanitizer runtime would rather be loaded first)
            "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "detect_leaks=1") + ":verify_asan_link_order=0"}


def quit_at_once(srv, twin, typed_first=""):
    """Removes the files a QUIT may write from both var directories, types
    QUIT (after the lines typed_first) to the server and to its twin and
    waits for their ends: status 0, the server within QUIT_BOUND of the
    twin's exit, and the server's files written again as the twin's were.
    Returns the seconds each took."""
    for s in (srv, twin):
        for f in saved_files(s):
            os.remove(os.path.join(s.var, f))
    # (on one core: a busy machine stretches both alike)
    vxserver.on_one_core((srv, twin))
    asked = time.monotonic()
    twin.write("QUIT\n")
    srv.write(typed_first + "QUIT\n")
    took = vxserver.ended_after((srv, twin), asked, BOUND)
    assert took[srv] <= took[twin] + QUIT_BOUND, "QUIT took %.2f s, the twin's %.2f s%s" % (
        took[srv], took[twin], srv.describe())
    assert saved_files(srv) == saved_files(twin), "QUIT saved %s, the twin %s%s" % (
        sorted(saved_files(srv)), sorted(saved_files(twin)), srv.describe())
    return took[srv], took[twin]


def figure(what, took):
    return "%s: %.2f s (the twin: %.2f s)" % (what, took[0], took[1])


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


@contextlib.contextmanager
def game_twin(count):
    """A server with count clients in the game and no login."""
    with LoginServer() as twin:
        for i in range(count):
            twin.chat_client("127.0.0.%d" % (2 + i))
        yield twin


def logins_at_a_name_that_never_resolves(count):
    with LoginServer(env=unanswered_env()) as s, game_twin(count) as twin:
        before = vxserver.thread_count(s.srv.proc.pid)
        clients = s.logins(count, "%s:1" % UNANSWERED_HOST)
        # the workers that run a step and the one lookup they all wait for
        busy = before + min(count, WORKERS) + 1 + SANITIZER_THREADS
        s.until(clients, lambda: vxserver.thread_count(s.srv.proc.pid) >= busy, "the lookup under way")
        took = quit_at_once(s.srv, twin.srv)
    return figure("%d login(s) at a name that never resolves" % count, took)


def logins_at_an_authority_that_never_answers(count):
    silent = Silent()
    try:
        with LoginServer("AUTHORITY_WHITELIST 0x7f.0.0.1:%d\n" % silent.port) as s, game_twin(count) as twin:
            clients = s.logins(count, written(silent.port))
            s.until(clients, lambda: silent.take() >= min(count, WORKERS), "the authority asked")
            took = quit_at_once(s.srv, twin.srv)
    finally:
        silent.close()
    return figure("%d login(s) at an authority that never answers" % count, took)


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


def server(extra, env=None):
    config = "SERVER_PORT %d\n%s" % (vxclient.free_udp_port_block(3), extra)
    return vxserver.VxServer(ARGS.server, ARGS.data, config_files={"autoexec.cfg": config}, env=env)


@contextlib.contextmanager
def napping_twin():
    with server("TALK_TO_MASTER 0\n") as twin:
        twin.wait_for("napping until somebody connects")
        yield twin


def added_master_that_never_answers():
    """A second master added during the announcement is not told from
    inside it: the QUIT right behind ends the server before that."""
    master, second = MuteMaster(), MuteMaster()
    try:
        with server("TALK_TO_MASTER 0\n") as srv, napping_twin() as twin:
            srv.wait_for("napping until somebody connects")
            srv.write("ADD_MASTER_SERVER 127.0.0.1 %d\n" % master.port)
            master.wait_login(srv)
            took = quit_at_once(srv, twin, "ADD_MASTER_SERVER 127.0.0.1 %d\n" % second.port)
            assert not second.reached(), "the added master was told during the announcement%s" % srv.describe()
    finally:
        master.close()
        second.close()
    return figure("ADD_MASTER_SERVER of a master that never answers", took)


def added_master_at_a_name_that_never_resolves():
    """The master's name is looked up inside the announcement, which has
    begun once it says it connects."""
    with server("TALK_TO_MASTER 0\n", unanswered_env()) as srv, napping_twin() as twin:
        srv.wait_for("napping until somebody connects")
        srv.write("ADD_MASTER_SERVER %s\n" % UNANSWERED_MASTER)
        srv.wait_for("Connecting to master server %s" % UNANSWERED_MASTER, timeout=BOUND)
        took = quit_at_once(srv, twin)
    return figure("ADD_MASTER_SERVER of a master at a name that never resolves", took)


def local_login_while_the_server_name_never_resolves():
    """A local account's client says it addressed another address than the
    server knows for itself: the server looks up its SERVER_DNS name, on a
    login worker (the rest of a local account's check runs on the loop)."""
    with LoginServer("LOCAL_USER joe secret\nSERVER_DNS %s\n" % UNANSWERED_HOST, env=unanswered_env()) as s, \
            game_twin(1) as twin:
        before = vxserver.thread_count(s.srv.proc.pid)
        c = s.chat_client("127.0.0.2")
        oid = c.create_player("joe")
        s.printed([c], "[L] PLAYER_ENTERED joe ")
        c.say(oid, "/login joe@")
        m = c.wait_for(vxlogin.PASSWORD_REQUEST, BOUND)
        assert m is not None, "no password request" + s.srv.describe()
        request = vxlogin.PasswordRequest(m)
        # (a documentation address: neither the server's own nor a LAN one)
        address = "198.51.100.7:%d" % s.port
        answer = vxlogin.password_answer(request, "secret", address)
        c.send(c.message(vxlogin.PASSWORD_ANSWER, vxlogin.answer_data(answer, request.user, address)))
        s.until([c], lambda: vxserver.thread_count(s.srv.proc.pid) >= before + 1 + SANITIZER_THREADS,
                "the lookup under way")
        took = quit_at_once(s.srv, twin.srv)
    return figure("a local login while the server's own name never resolves", took)


def listed_master_that_never_answers_at_start_up():
    master = MuteMaster()
    try:
        srv = server("TALK_TO_MASTER 1\n")
        srv.write_files(srv.config, {"master.srv": "ServerBegin\nconnection\t127.0.0.1\nport\t%d\nServerEnd\t\n\n"
                                     % master.port})
        with srv, napping_twin() as twin:
            master.wait_login(srv)
            took = quit_at_once(srv, twin)
    finally:
        master.close()
    return figure("a listed master that never answers, at start-up", took)


class QuitWhileWaiting(unittest.TestCase):
    def test_quit_ends_the_server_within_a_second_whatever_it_waits_for(self):
        scenarios = [lambda: logins_at_a_name_that_never_resolves(1),
                     lambda: logins_at_a_name_that_never_resolves(8),
                     lambda: logins_at_an_authority_that_never_answers(1),
                     lambda: logins_at_an_authority_that_never_answers(8),
                     local_login_while_the_server_name_never_resolves,
                     added_master_that_never_answers, added_master_at_a_name_that_never_resolves,
                     listed_master_that_never_answers_at_start_up]
        for result in vxserver.side_by_side(scenarios):
            print(result)


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
