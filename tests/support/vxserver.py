"""Starts the real server binary for end-to-end tests.

Python 3 standard library only. Every server gets a fresh temporary tree:

    <tmp>/data      the data directory: every entry of the bundled data
                    directory is linked in, except "config", which is copied
                    (or left out), so tests can add and change files freely
    <tmp>/config    the configuration directory ("--configdir")
    <tmp>/var       the var directory ("--vardir")
    <tmp>/userdata  the user data directory ("--userdatadir")
    <tmp>/home      HOME of the server process

Standard output and standard error are collected by reader threads; every
wait is bounded by a time-out and fails the test instead of hanging. Only
processes started here are ever signalled or killed, each by its own id.
"""

import argparse
import atexit
import concurrent.futures
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

# Generous: the tests run under sanitizers on a shared machine. A time-out
# only ends a wait that would otherwise never end; no test measures speed.
TIMEOUT = 60.0

# What the sanitizers print when they find a fault: AddressSanitizer (with
# the signal it caught), LeakSanitizer, UndefinedBehaviorSanitizer, and
# ThreadSanitizer in its own build (scripts/tsan).
SANITIZER_REPORTS = ("ERROR: AddressSanitizer", "AddressSanitizer:DEADLYSIGNAL", "ERROR: LeakSanitizer",
                     "runtime error:", "SUMMARY: UndefinedBehaviorSanitizer", "WARNING: ThreadSanitizer",
                     "ThreadSanitizer:DEADLYSIGNAL")
INTERNAL_ERROR = "Please send a Bug report!"

_BOUND = re.compile(r"Bound socket to \*\.\*\.\*\.\*:(\d+)\.\n")


def parse_args(argv=None):
    """Splits "--server BINARY --data DIR" off the command line; the rest is
    left for unittest. "--part K/N" runs only part K of N of the script's
    test methods (see select_part)."""
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--server", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--part", type=_part, default=None)
    args, rest = parser.parse_known_args(argv if argv is not None else sys.argv[1:])
    if args.part:
        select_part(*args.part)
    return args, [sys.argv[0]] + rest


def _part(text):
    m = re.fullmatch(r"([1-9]\d*)/([1-9]\d*)", text)
    if not m or int(m.group(1)) > int(m.group(2)):
        raise argparse.ArgumentTypeError("--part takes K/N with 1 <= K <= N, not %r" % text)
    return int(m.group(1)), int(m.group(2))


def select_part(k, n):
    """Makes unittest's loader take only the k-th of every n test methods, in
    the order it meets them (classes by name, methods by name), so that the n
    parts of a long script can run side by side and together run every test
    once."""
    loader = unittest.defaultTestLoader
    names_of = loader.getTestCaseNames
    met = [0]

    def part_of(case_class):
        kept = []
        for name in names_of(case_class):
            if met[0] % n == k - 1:
                kept.append(name)
            met[0] += 1
        return kept
    loader.getTestCaseNames = part_of


class ServerError(AssertionError):
    pass


def mkdtemp_without_colour_code(prefix):
    """A fresh temporary directory whose path holds no "0x": the console
    takes "0x" and the six characters after it for a colour code and leaves
    them out, so an echoed path (an input file's name, say) would otherwise
    now and then not be found in the output."""
    while True:
        path = tempfile.mkdtemp(prefix=prefix)
        if "0x" not in path:
            return path
        os.rmdir(path)


# Loaded here, not in the child: between fork and exec only code that
# takes no lock another thread might hold may run (no imports there).
try:
    import ctypes
    _libc = ctypes.CDLL(None, use_errno=True)
    _libc.prctl
except (ImportError, OSError, AttributeError):
    _libc = None
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    """Runs in the child before the server starts: when the test process
    ends without stopping it (killed by a ctest time-out, say), the server
    gets SIGKILL instead of napping on for hours. The signal follows the
    thread that started the server: start servers from the test's own
    thread, not from a helper thread that ends early."""
    if _libc is not None:
        _libc.prctl(_PR_SET_PDEATHSIG, int(signal.SIGKILL), 0, 0, 0)


# Every server whose temporary tree still exists. A test that fails between
# creating a server and stopping it (a wait that timed out while entering a
# context, say) must not leave a server running or its tree behind: what is
# left here when the test process ends is stopped and removed then.
_live = set()


@atexit.register
def _stop_leftovers():
    bad = False
    for srv in list(_live):
        try:
            srv.stop()
        except ServerError as e:
            sys.stderr.write("%s\n" % e)
            bad = True
    if bad:
        # a server that ended badly fails the test, even one the test did
        # not stop itself
        sys.stderr.flush()
        os._exit(1)


class _Reader(threading.Thread):
    """Collects one pipe of the server into a text buffer."""

    def __init__(self, pipe, cond):
        super().__init__(daemon=True)
        self.pipe = pipe
        self.cond = cond
        self.chunks = []
        self.closed = False
        # the chunks decoded so far: the waits ask for the whole text at
        # every poll, and decoding all of a long run's output each time
        # made a test's own process cost as much as the server it watched
        self._text = ""
        self._decoded = 0

    def run(self):
        try:
            while True:
                data = os.read(self.pipe.fileno(), 65536)
                if not data:
                    break
                with self.cond:
                    self.chunks.append(data)
                    self.cond.notify_all()
        except OSError:
            pass
        finally:
            with self.cond:
                self.closed = True
                self.cond.notify_all()

    def text(self):
        """Everything read so far (call with cond held: the reader appends)."""
        if self._decoded < len(self.chunks):
            # latin-1 maps each byte on its own: chunks decode apart
            self._text += b"".join(self.chunks[self._decoded:]).decode("latin-1")
            self._decoded = len(self.chunks)
        return self._text


class VxServer:
    """One server process on its own temporary directories.

    server, data: the binary and the bundled data directory.
    args: extra command-line arguments (after the directory options).
    config_files / var_files / data_files: {relative name: text} written into
        the configuration, var and data directories before the start.
    default_config: copy the bundled data/config into the temporary data
        directory (False leaves it without any configuration file).
    directories: pass the directory options at all (False for tests of the
        command line itself).
    expect_status: the exit status the server must end with (stop() checks
        it); None when the test checks the status itself.
    closed: descriptors among 0, 1 and 2 the server starts with closed.
    file_size: the largest file the server may write (RLIMIT_FSIZE), or None
        for no limit of the test's own; a write beyond it fails with EFBIG,
        as on a full file system, instead of ending the server (SIGXFSZ is
        ignored, which the exec keeps).
    A test that sets ahead before the start has the server run ahead of
    the machine's other work from its first instruction on, where the test
    may (see ahead_of_other_work).
    """

    def __init__(self, server, data, args=(), config_files=None, var_files=None,
                 data_files=None, default_config=True, directories=True,
                 env=None, stdin=True, expect_status=0, closed=(), file_size=None):
        self.server = os.path.abspath(server)
        self.bundled = os.path.abspath(data)
        self.tmp = mkdtemp_without_colour_code("vxserver-")
        self.proc = None
        self.stopped = False
        self.expect_status = expect_status
        _live.add(self)
        self.data = os.path.join(self.tmp, "data")
        self.config = os.path.join(self.tmp, "config")
        self.var = os.path.join(self.tmp, "var")
        self.userdata = os.path.join(self.tmp, "userdata")
        self.home = os.path.join(self.tmp, "home")
        for d in (self.data, self.config, self.var, self.userdata, self.home):
            os.makedirs(d)
        for entry in sorted(os.listdir(self.bundled)):
            src = os.path.join(self.bundled, entry)
            if entry == "config":
                if default_config:
                    shutil.copytree(src, os.path.join(self.data, "config"))
            else:
                os.symlink(src, os.path.join(self.data, entry))
        self.write_files(self.config, config_files)
        self.write_files(self.var, var_files)
        self.write_files(self.data, data_files)
        self.args = list(args)
        self.directories = directories
        self.env = dict(os.environ)
        self.env["HOME"] = self.home
        self.env.setdefault("ASAN_OPTIONS", "detect_leaks=1:malloc_context_size=10")
        if env:
            self.env.update(env)
        self.use_stdin = stdin
        self.closed_descriptors = tuple(closed)
        self.file_size = file_size
        self.ahead = False
        # the folder the server is started in (a test may point it elsewhere
        # inside the tree before the start)
        self.cwd = self.tmp
        self.proc = None
        self.cond = threading.Condition()
        self.out = None
        self.err = None

    # -------------------------------------------------------------- files

    @staticmethod
    def write_files(base, files):
        for name, text in (files or {}).items():
            path = os.path.join(base, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="latin-1") as f:
                f.write(text)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def read_var(self, name):
        with open(os.path.join(self.var, name), encoding="latin-1") as f:
            return f.read()

    # ------------------------------------------------------------ process

    def command(self):
        cmd = [self.server]
        if self.directories:
            cmd += ["--datadir", self.data, "--configdir", self.config,
                    "--vardir", self.var, "--userdatadir", self.userdata]
        return cmd + self.args

    def start(self):
        # a second start would lose the first process, which then runs on
        # with nobody to stop it
        if self.proc is not None:
            raise ServerError("server already started")
        try:
            self.proc = subprocess.Popen(
                self.command(), cwd=self.cwd, env=self.env,
                stdin=subprocess.PIPE if self.use_stdin else subprocess.DEVNULL,
                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                preexec_fn=self._prepare_child)
        except BaseException:
            self.stop(check=False)
            raise
        self.out = _Reader(self.proc.stdout, self.cond)
        self.err = _Reader(self.proc.stderr, self.cond)
        self.out.start()
        self.err.start()
        return self

    def _prepare_child(self):
        """Runs in the child before the server starts (after its standard
        descriptors were set up)."""
        _die_with_parent()
        for fd in self.closed_descriptors:
            os.close(fd)
        if self.file_size is not None:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (self.file_size, self.file_size))
        if self.ahead:
            # (every thread the server starts inherits it)
            try:
                os.setpriority(os.PRIO_PROCESS, 0, AHEAD)
            except PermissionError:
                pass

    def __enter__(self):
        return self.start()

    def __exit__(self, exc_type, *exc):
        # a test that fails already keeps its own report
        self.stop(check=exc_type is None)
        return False

    def write(self, text):
        """Sends text to the server's standard input, as typed."""
        self.proc.stdin.write(text.encode("latin-1"))
        self.proc.stdin.flush()

    def close_stdin(self):
        if self.proc.stdin and not self.proc.stdin.closed:
            self.proc.stdin.close()

    def signal(self, sig):
        self.proc.send_signal(sig)

    def stdout(self):
        with self.cond:
            return self.out.text()

    def stderr(self):
        with self.cond:
            return self.err.text()

    def describe(self):
        return "\n--- stdout ---\n%s\n--- stderr ---\n%s" % (self.stdout(), self.stderr())

    def wait_for(self, what, timeout=TIMEOUT, stream="out", start=0):
        """Waits until the output (from offset start on) holds the text or
        matches the compiled pattern; returns the end offset of the match."""
        def match(text):
            if isinstance(what, str):
                pos = text.find(what)
                return pos + len(what) if pos >= 0 else None
            m = what.search(text)
            return m.end() if m else None
        return self.wait_for_match(match, repr(what), timeout, stream, start)

    def wait_for_match(self, match, what, timeout=TIMEOUT, stream="out", start=0):
        """Waits until match(output from offset start on) gives an offset into
        that text; returns start plus that offset. what: the thing awaited,
        for the report of a time-out."""
        reader = self.out if stream == "out" else self.err
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                end = match(reader.text()[start:])
                if end is not None:
                    return start + end
                if reader.closed:
                    raise ServerError("output ended without %s%s" % (what, self.describe()))
                left = deadline - time.monotonic()
                if left <= 0:
                    raise ServerError("timed out waiting for %s%s" % (what, self.describe()))
                self.cond.wait(min(left, 0.5))

    def bound_port(self, desired, start=0, timeout=TIMEOUT):
        """The game port the server bound after offset start of its output:
        the desired one ("SERVER_PORT") or, when that is taken, one of the
        next 99 it moves on to. Returns (port, end offset of the line).
        (The server's other sockets take ports the system chooses, outside
        that block.)"""
        found = []

        def game_port(text):
            for m in _BOUND.finditer(text):
                if desired <= int(m.group(1)) < desired + 100:
                    found.append(int(m.group(1)))
                    return m.end()
            return None

        end = self.wait_for_match(game_port, "a socket bound to port %d or one of the next" % desired,
                                  timeout, start=start)
        return found[0], end

    def wait_listening(self, desired, start=0, timeout=TIMEOUT):
        """Until the napping server has refreshed its listening socket (its
        first nap pass closes and reopens it, throwing away what waits
        there); returns (port, end offset) as bound_port does. Datagrams
        sent after this are read."""
        port, end = self.bound_port(desired, start, timeout)
        end = self.wait_for("Closing socket bound to *.*.*.*:%d\n" % port, timeout, start=end)
        return self.bound_port(desired, end, timeout)

    def wait_until(self, predicate, what, timeout=TIMEOUT):
        """Polls predicate() until it is true (bounded)."""
        deadline = time.monotonic() + timeout
        while True:
            result = predicate()
            if result:
                return result
            if time.monotonic() > deadline:
                raise ServerError("timed out waiting for %s%s" % (what, self.describe()))
            time.sleep(0.05)

    def wait_exit(self, timeout=TIMEOUT):
        try:
            rc = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise ServerError("server did not exit%s" % self.describe())
        self.out.join(timeout)
        self.err.join(timeout)
        return rc

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def stop(self, check=True):
        """Ends the server if it still runs (our own process only): types
        QUIT and waits for it to end, killing it only when it has not ended
        within TIMEOUT. Then removes the temporary tree and checks how the
        server ended (see end_problems()): with check, a problem raises
        ServerError; without (a test that fails already), problems are only
        printed. A second call does nothing."""
        if self.stopped:
            return
        self.stopped = True
        problems = []
        try:
            if self.proc is not None:
                problems = self._end()
        finally:
            shutil.rmtree(self.tmp, ignore_errors=True)
            _live.discard(self)
        if not problems:
            return
        text = "the server ended badly: %s%s" % ("; ".join(problems), self.describe())
        if check:
            raise ServerError(text)
        sys.stderr.write(text + "\n")

    def _end(self):
        killed = False
        if self.proc.poll() is None:
            # a server that reads no standard input (a daemon, or a test
            # that closed it) has been told to end some other way
            if self.use_stdin and self.proc.stdin and not self.proc.stdin.closed:
                try:
                    self.write("QUIT\n")
                except OSError:
                    pass
            try:
                self.proc.wait(TIMEOUT)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                killed = True
        try:
            self.close_stdin()
        except OSError:
            pass
        for r in (self.out, self.err):
            if r is not None:
                r.join(TIMEOUT)
        for p in (self.proc.stdout, self.proc.stderr):
            if p:
                p.close()
        problems = []
        if killed:
            problems.append("it did not end within %g s and was killed" % TIMEOUT)
        return problems + self.end_problems()

    def end_problems(self):
        """What is wrong with how the ended server ended: an exit status
        other than expect_status (None: the test checks the status itself),
        a sanitizer's report on standard error, an internal error."""
        problems = []
        rc = self.proc.returncode
        if self.expect_status is not None and rc != self.expect_status:
            problems.append("exit status %s, not %s" % (rc, self.expect_status))
        err = self.stderr() if self.err is not None else ""
        for report in SANITIZER_REPORTS:
            if report in err:
                problems.append("a sanitizer reported %r" % report)
                break
        if self.out is not None and INTERNAL_ERROR in self.stdout() + err:
            problems.append("an internal error")
        return problems

    def check_no_internal_error(self):
        """Fails when the server reported an internal error: in a test run
        that always means a fault."""
        if self.out is not None and INTERNAL_ERROR in self.stdout() + self.stderr():
            raise ServerError("the server reported an internal error%s" % self.describe())

    def quit(self):
        """Types QUIT and waits for the exit status."""
        self.write("QUIT\n")
        return self.wait_exit()


def stand_in_resolver(unanswered, loopback="", missing=""):
    """The environment that preloads the tests' stand-in resolver
    (VX_UNANSWERED_RESOLVER, support/unanswered_resolver.c) into a server:
    the lookups of the names in unanswered never return, those in loopback
    find 127.0.0.1, those in missing no address (names separated by
    blanks; one that starts with a dot stands for every name ending so)."""
    return {"LD_PRELOAD": os.environ["VX_UNANSWERED_RESOLVER"], "VX_UNANSWERED_HOST": unanswered,
            "VX_LOOPBACK_HOST": loopback, "VX_MISSING_HOST": missing,
            # (GCC's sanitizer runtime would rather be loaded first)
            "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "detect_leaks=1") + ":verify_asan_link_order=0"}


def thread_count(pid):
    """How many threads the process pid runs now."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("Threads:"):
                return int(line.split()[1])
    raise AssertionError("no thread count for %d" % pid)


def for_every_thread(servers, change):
    """Calls change(tid) for every thread of the running servers; a thread
    (or server) that ended meanwhile, or a change the test may not make
    (PermissionError), is passed over: the caller's checks say how it
    ended."""
    for s in servers:
        try:
            tasks = os.listdir("/proc/%d/task" % s.proc.pid)
        except FileNotFoundError:
            continue
        for tid in tasks:
            try:
                change(int(tid))
            except (PermissionError, ProcessLookupError, FileNotFoundError):
                pass


def on_one_core(servers):
    """Keeps every thread of the running servers (and those they start) on
    one core, the same for all, ahead of the machine's other work where the
    test may (ahead_of_other_work). Compared with one another, they then
    share the same queue for that core, however busy the machine is, where
    on cores of their own one may wait behind more work than another. And
    the queue is short: a bound of a second over a twin holds for what the
    server does more than the twin only while a second of the server's is
    not stretched into several by the tests beside it (a QUIT whose exit
    cost a fifth of a second more than its twin's came 1.2 s after it on a
    core shared by a dozen tests: 8.0 s against 6.8 s)."""
    core = min(os.sched_getaffinity(0))
    for_every_thread(servers, lambda tid: os.sched_setaffinity(tid, {core}))
    ahead_of_other_work(servers)


# the niceness of what a test runs ahead of the machine's other work
AHEAD = -10


def this_thread_ahead_of_other_work():
    """Runs the calling thread at the niceness AHEAD, where the test may (a
    thread that feeds servers that run ahead, which would otherwise wait
    for it)."""
    try:
        os.setpriority(os.PRIO_PROCESS, threading.get_native_id(), AHEAD)
    except PermissionError:
        pass


def ahead_of_other_work(servers, nice=AHEAD):
    """Runs every thread of the running servers (and those they start) at
    the given niceness, where the test may (as root): a race of theirs with
    a deadline of the wall clock (an include's 20 s) is then not lost to
    the rest of a busy machine. Compared with one another they stay alike."""
    for_every_thread(servers, lambda tid: os.setpriority(os.PRIO_PROCESS, tid, nice))


def ended_after(servers, since, timeout=TIMEOUT):
    """Watches the servers until each has ended (asked to end at the
    monotonic time since): {server: seconds from since to its end}. Each
    must have ended within timeout, with status 0."""
    took = {}
    while len(took) < len(servers) and time.monotonic() < since + timeout:
        for s in servers:
            if s not in took and not s.running():
                took[s] = time.monotonic() - since
        time.sleep(0.005)
    for s in servers:
        status = s.wait_exit(timeout)
        assert status == 0, "exit status %s%s" % (status, s.describe())
    return took


def side_by_side(scenarios):
    """Runs the callables at the same time, each on a thread of its own,
    and returns their results in order (the first failure is raised)."""
    with concurrent.futures.ThreadPoolExecutor(len(scenarios)) as pool:
        running = [pool.submit(scenario) for scenario in scenarios]
        return [r.result() for r in running]


def run_once(server, data, args, timeout=TIMEOUT, **kw):
    """Starts a server with standard input closed at once and waits for it to
    end by itself; returns (status, stdout, stderr). The caller checks the
    status; a sanitizer's report or an internal error fails here."""
    kw.setdefault("expect_status", None)
    srv = VxServer(server, data, args=args, **kw)
    ok = False
    try:
        srv.start()
        srv.close_stdin()
        rc = srv.wait_exit(timeout)
        ok = True
    finally:
        srv.stop(check=ok)
    return rc, srv.stdout(), srv.stderr()


def check_documented(test, server, data, names):
    """Asserts (on the unittest case) that "--doc" lists each name with a help
    text, not the bare identifier of a missing one."""
    rc, out, err = run_once(server, data, ["--doc"])
    test.assertEqual(rc, 0, err)
    lines = {l.split()[0]: l for l in out.splitlines() if l.strip()}
    for name in names:
        test.assertIn(name, lines, out)
        test.assertNotIn(name.lower() + "_help", lines[name])


def right_aligned(name, value):
    """A line of "user.cfg": the name right-aligned to 28 characters."""
    return "%28s %s\n" % (name, value)


TIMESTAMP_LINE = re.compile(r"^\[\d{4}/\d\d/\d\d-\d\d:\d\d:\d\d\] ", re.M)
