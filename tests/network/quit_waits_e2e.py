"""QUIT ends the real server at once, with status 0, whatever it waits
for: logins whose authority query waits on a resolver that never answers
(one, and eight from eight machines, all on login workers and waiting for
the one lookup of the name) or on a whitelisted authority that takes the
connection and never answers (one, and eight), and the announcement to a
master that never answers (added with ADD_MASTER_SERVER, and the master of
its list at start-up) or whose name a resolver that never answers looks
up, and a local account's login whose check looks up the server's own
SERVER_DNS name at such a resolver. QUIT saves there what it saves from
the same state without the wait.

The resolver that never answers is a stand-in preloaded into the server
(VX_UNANSWERED_RESOLVER, built with the tests); the authority and the
master are sockets of the test's own on 127.0.0.1. The cases run side by
side, one server each, and beside each a twin that does the same exit
work without the wait: the logins' twin has as many clients in the game,
whose same logins failed at once (at a name the stand-in finds no address
for, an authority port that refuses, a SERVER_DNS name without an
address), so its 32 login workers run as the server's do, their steps
ended; the announcement's twin naps.

What is measured: the QUIT is written once the server has shown that it
waits (its login workers and the lookup's thread run, the authority holds
the connections, the master got the login), to the server and its twin at
once, both on one core, and the time runs until each process has ended.
The server reads its console at once (its frame's wait ends on console
input, and the announcement's waits give the console its turn every
hundredth of a second, and while it looks up a master's name every
tenth), a cancelled authority query ends within a tenth of a second (its
waits run in slices of that length) and a lookup that never ends is not
waited for: by design the wait adds a tenth of a second at most to the
exit's own work (the saves, stopping the threads, freeing and the leak
check, which stops and scans every thread), and that work is the twin's.

Why the bound holds on a busy machine: the server and its twin share one
core's queue, so load stretches the same work alike, and the second a
QUIT may take beyond its twin is kept for what differs (the wait's tenth,
the lookup's thread that lives on and is ended with the process, the
wake-ups behind a queue). Most of a loaded exit is the leak check's: it
stops and scans every thread, one wake-up behind the queue each, so a
twin with fewer threads does not do the same work: without the login
workers its exit took 0.05 s of the processor where the server's took
0.1 to 0.25 s, and on two cores kept busy that difference became more
than the second (3.17 s where the twin took 2.01 s); a QUIT typed while
the workers were still being started made the server start them all
first. With the twins alike, on two cores kept busy by four to twelve
loops the server ended within 0.1 s of its twin on average and 0.7 s at
most where both took up to 3.7 s; the faults this catches cost 8 to 10
seconds."""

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


# what a wait may add to the exit
QUIT_BOUND = 1.0


def sanitizer_pause():
    """The pause ThreadSanitizer (scripts/tsan) makes at the exit of a
    process whose other threads live on (atexit_sleep_ms, 1 s unless its
    options say otherwise), which it takes to catch races of the exit; 0
    without it."""
    options = os.environ.get("TSAN_OPTIONS")
    if options is None:
        return 0.0
    pause = 1000
    for option in options.replace(":", " ").split():
        if option.startswith("atexit_sleep_ms="):
            pause = int(option.split("=", 1)[1])
    return pause / 1000.0


SANITIZER_PAUSE = sanitizer_pause()
UNANSWERED_HOST = "a0.slow"
UNANSWERED_MASTER = "master.slow"
# a name the stand-in resolver finds no address for at once: the twins'
MISSING_HOST = "a0.missing"


def saved_files(srv):
    """The files in the var directory that a QUIT may write (the logs, which
    every line appends to, left out)."""
    return {f for f in os.listdir(srv.var) if f.endswith(".txt") and f not in ("ladderlog.txt", "scorelog.txt")}


def unanswered_env():
    return vxserver.stand_in_resolver("%s %s" % (UNANSWERED_HOST, UNANSWERED_MASTER), missing=MISSING_HOST)


def quit_at_once(srv, twin, typed_first=""):
    """Removes the files a QUIT may write from both var directories, types
    QUIT (after the lines typed_first) to the server and to its twin and
    waits for their ends: status 0, the server within QUIT_BOUND of the
    twin's exit, and the server's files written again as the twin's were.
    Returns the seconds each took and the threads each ran at the QUIT."""
    for s in (srv, twin):
        for f in saved_files(s):
            os.remove(os.path.join(s.var, f))
    threads = {s: vxserver.thread_count(s.proc.pid) for s in (srv, twin)}
    # the sanitizer's pause is made for the lookup's thread that lives on,
    # which the twin lacks (the login workers, in both, make none: twins
    # with them end within half a second under it)
    bound = QUIT_BOUND + (SANITIZER_PAUSE if threads[srv] > threads[twin] else 0.0)
    # (on one core: a busy machine stretches both alike)
    vxserver.on_one_core((srv, twin))
    asked = time.monotonic()
    twin.write("QUIT\n")
    srv.write(typed_first + "QUIT\n")
    took = vxserver.ended_after((srv, twin), asked, BOUND)
    assert took[srv] <= took[twin] + bound, "QUIT took %.2f s, the twin's %.2f s (%d threads, the twin %d)%s" % (
        took[srv], took[twin], threads[srv], threads[twin], srv.describe())
    assert saved_files(srv) == saved_files(twin), "QUIT saved %s, the twin %s%s" % (
        sorted(saved_files(srv)), sorted(saved_files(twin)), srv.describe())
    return took[srv], took[twin], threads[srv], threads[twin]


def figure(what, took):
    return "%s: %.2f s (the twin: %.2f s; %d threads, the twin %d)" % ((what,) + took)


class LoginServer(vxplayer.Watched, vxchat.ChatServer):
    def __init__(self, extra="", **kw):
        super().__init__(ARGS.server, ARGS.data, "AUTO_TEAM 0\nTRUST_LAN 1\nGLOBAL_ID 1\n" + extra, **kw)
        self.before = None

    def __enter__(self):
        super().__enter__()
        self.before = self.threads()
        return self

    def threads(self):
        return vxserver.thread_count(self.srv.proc.pid)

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

    def local_login(self):
        """A client's login to the local account joe, its password made for
        another address than the server's own; the client."""
        c = self.chat_client("127.0.0.2")
        oid = c.create_player("joe")
        self.printed([c], "[L] PLAYER_ENTERED joe ")
        c.say(oid, "/login joe@")
        # (a documentation address: neither the server's own nor a LAN one)
        vxlogin.answer_password_request(c, "secret", "198.51.100.7:%d" % self.port, BOUND, self.srv.describe())
        return [c]

    def pool_up(self, clients, lookups, what):
        """Until the login workers run, with lookups looking-up threads of
        their own beside them (their steps wait for those)."""
        threads = self.before + WORKERS + lookups + SANITIZER_THREADS
        self.until(clients, lambda: self.threads() >= threads, what)

    def failed(self, clients, count):
        """Until count logins have failed, and their steps have ended on the
        started login workers, as a twin's."""
        self.until(clients, lambda: self.srv.stdout().count("The login failed: ") == count, "the logins failed")
        threads = self.before + WORKERS + SANITIZER_THREADS
        self.until(clients, lambda: self.threads() == threads, "the workers alone")


@contextlib.contextmanager
def login_twin(count, extra, authority, env=None):
    """A server with count clients in the game whose logins at the
    authority have failed: its login workers started, their steps ended."""
    with LoginServer(extra, env=env) as twin:
        twin.failed(twin.logins(count, authority), count)
        yield twin


@contextlib.contextmanager
def refusing_port():
    """A port of 127.0.0.1 where connections are refused: bound, so that
    nobody else takes it, and never listening."""
    sock = socket.socket()
    try:
        sock.bind(("127.0.0.1", 0))
        yield sock.getsockname()[1]
    finally:
        sock.close()


def logins_at_a_name_that_never_resolves(count):
    with LoginServer(env=unanswered_env()) as s, \
            login_twin(count, "", "%s:1" % MISSING_HOST, unanswered_env()) as twin:
        clients = s.logins(count, "%s:1" % UNANSWERED_HOST)
        # the one lookup they all wait for
        s.pool_up(clients, 1, "the lookup under way")
        took = quit_at_once(s.srv, twin.srv)
    return figure("%d login(s) at a name that never resolves" % count, took)


def logins_at_an_authority_that_never_answers(count):
    silent = Silent()
    try:
        with refusing_port() as refusing, \
                LoginServer("AUTHORITY_WHITELIST 0x7f.0.0.1:%d\n" % silent.port) as s, \
                login_twin(count, "AUTHORITY_WHITELIST 0x7f.0.0.1:%d\n" % refusing, written(refusing)) as twin:
            clients = s.logins(count, written(silent.port))
            s.pool_up(clients, 0, "the login workers")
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
def napping_twin(env=None):
    with server("TALK_TO_MASTER 0\n", env) as twin:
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
    """The master's name is looked up inside the announcement, on a thread
    it starts once it has said that it connects."""
    with server("TALK_TO_MASTER 0\n", unanswered_env()) as srv, napping_twin(unanswered_env()) as twin:
        srv.wait_for("napping until somebody connects")
        srv.write("ADD_MASTER_SERVER %s\n" % UNANSWERED_MASTER)
        srv.wait_for("Connecting to master server %s" % UNANSWERED_MASTER, timeout=BOUND)
        # (said before the lookup's thread starts)
        srv.wait_until(lambda: vxserver.thread_count(srv.proc.pid) >= 2 + SANITIZER_THREADS, "the lookup under way",
                       BOUND)
        took = quit_at_once(srv, twin)
    return figure("ADD_MASTER_SERVER of a master at a name that never resolves", took)


def local_login_while_the_server_name_never_resolves():
    """A local account's client says it addressed another address than the
    server knows for itself: the server looks up its SERVER_DNS name, on a
    login worker (the rest of a local account's check runs on the loop)."""
    def local(host):
        return LoginServer("LOCAL_USER joe secret\nSERVER_DNS %s\n" % host, env=unanswered_env())
    with local(UNANSWERED_HOST) as s, local(MISSING_HOST) as twin:
        twin.failed(twin.local_login(), 1)
        s.pool_up(s.local_login(), 1, "the lookup under way")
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
