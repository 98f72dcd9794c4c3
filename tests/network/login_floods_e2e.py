"""Floods from outside against the real server over UDP: logins of as many
machines as the server admits against an authority that never answers run
at once, on no more threads than the login workers; once clients that left
hold workers with their steps, the logins beyond them wait for a worker
(none refused), a client that leaves takes its waiting step with it, a
machine runs one step at a time, and an honest login still goes through
afterwards.
Strangers (addresses without a connection) get no answer to a malformed
datagram, a login request draws one cookie smaller than itself, and a
refused one a single denial, whole once the address has answered its
cookie and otherwise no larger than the request."""

import os
import select
import socket
import sys
import time
import unittest

import vxchat
import vxclient
import vxlogin
import vxplayer
import vxserver
import vxstranger
from vxhttp import password_authority

ARGS = None
BOUND = 60.0

AUTH_WANTED = 204

# the server's login workers: one per client it admits
WORKERS = 32
# ThreadSanitizer (scripts/tsan) starts a background thread of its own with
# a process's first thread: here, with the first login worker
SANITIZER_THREADS = 1 if "TSAN_OPTIONS" in os.environ else 0
# the thread that starts the workers (so that the loop does not wait for
# each to run), until they run
STARTER = 1


class Server(vxplayer.Watched, vxchat.ChatServer):
    def __init__(self, extra=""):
        super().__init__(ARGS.server, ARGS.data, "AUTO_TEAM 0\nTRUST_LAN 1\nGLOBAL_ID 1\n" + extra)

    def threads(self):
        return vxserver.thread_count(self.srv.proc.pid)

    def crowd(self, count):
        """count logged-in clients on hosts 127.0.0.2 on; those already in
        are kept answering while the next ones log in."""
        clients = []
        for i in range(count):
            c = self.chat_client("127.0.0.%d" % (2 + i))
            for o in clients:
                o.pump(0.01)
            clients.append(c)
        return clients

    def wish(self, client, oid, login):
        """The client's wish to log in its player (not through the chat:
        one machine asking again and again would trip the chat's spam
        protection, which a machine's logins are not about)."""
        client.send(client.message(AUTH_WANTED, [oid, 1] + vxclient.enc_string(login)))

    def speaker(self, client, name):
        oid = client.create_player(name)
        self.printed([client], "[L] PLAYER_ENTERED %s " % name.lower())
        return oid

    def heard(self, client, text, others=()):
        self.until_together([client] + list(others),
                   lambda: client.has_chat(lambda l: text in l.plain, (vxchat.CONSOLE,)),
                   "%r to the client" % text, timeout=BOUND)


class Silent:
    """An authority that takes connections and never says a word. The
    connections are taken in, so the test can count them and see which of
    them the server still holds, and how many it held at once at most."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.listener.setblocking(False)
        self.port = self.listener.getsockname()[1]
        self.taken = 0
        self.held = []
        self.most = 0

    def take(self):
        """Takes the connections that came; how many came in all."""
        while True:
            try:
                c, _ = self.listener.accept()
            except BlockingIOError:
                break
            c.setblocking(False)
            self.taken += 1
            self.held.append(c)
        # (after the accepting: a connection the server closed before it
        # opened a newer one is seen closed beside that one)
        self.held = [c for c in self.held if self.holds(c)]
        self.most = max(self.most, len(self.held))
        return self.taken

    @staticmethod
    def holds(c):
        """Whether the server still holds the connection: what it sent is
        read and dropped, up to its end when it closed its side."""
        try:
            while c.recv(4096):
                pass
        except BlockingIOError:
            return True
        except OSError:
            pass
        c.close()
        return False

    def open_ones(self):
        """How many of the connections the server still holds."""
        self.take()
        return len(self.held)

    def close(self):
        for c in self.held:
            c.close()
        self.listener.close()


def name(i):
    """A player name of letters only (the name filter changes digits), one
    for each of the first 52 machines."""
    return "pq"[i // 26] + chr(ord("a") + i % 26)


def written(port):
    # a capital X: the lower-case form would read as a colour code in chat
    return "0X7F.0.0.1:%d" % port


def unanswered(port):
    return 'The authority "%s" gave no answer in time.' % written(port)


def told(client):
    """Whether the client was told of its authority at all."""
    return client.has_chat(lambda l: 'The authority "' in l.plain, (vxchat.CONSOLE,))


class LoginThreads(unittest.TestCase):
    def test_logins_against_a_silent_authority_hold_no_more_threads_than_the_workers(self):
        silent = Silent()
        expected = [""]
        try:
            with password_authority(expected) as honest:
                whitelist = "AUTHORITY_WHITELIST 0x7f.0.0.1:%d 0x7f.0.0.1:%d\n" % (silent.port, honest.port)
                # (as many machines as the server admits joining one after
                # another would turn the checks over all senders to turtle
                # mode, which these logins are not about)
                with Server(whitelist + "CONNECTION_FLOOD_SENSITIVITY 0\n") as s:
                    # as many machines as the server admits
                    clients = s.crowd(WORKERS)
                    oids = [c.create_player(name(i)) for i, c in enumerate(clients)]
                    s.until_together(clients, lambda: all("[L] PLAYER_ENTERED %s " % name(i) in s.srv.stdout()
                                                          for i in range(WORKERS)), "every player")
                    before = s.threads()

                    # every login asks the silent authority at once
                    most = before
                    for i, (c, oid) in enumerate(zip(clients, oids)):
                        c.say(oid, "/login %s@%s" % (name(i), written(silent.port)))
                        c.pump(0.05)
                        most = max(most, s.threads())

                    # a chat line is one datagram, which this test client
                    # sends once (a real client sends it again until it is
                    # acknowledged): on a busy machine the server's socket may
                    # drop one of 32 sent at once, so a player whose login
                    # the server has not printed says it again, a second on
                    resend = time.monotonic() + 1.0

                    def asked():
                        nonlocal most, resend
                        most = max(most, s.threads())
                        if time.monotonic() >= resend:
                            resend = time.monotonic() + 1.0
                            out = s.srv.stdout()
                            for i, (c, oid) in enumerate(zip(clients, oids)):
                                if "asks to log in as %s with" % name(i) not in out:
                                    c.say(oid, "/login %s@%s" % (name(i), written(silent.port)))
                        return silent.take() == WORKERS
                    s.until_together(clients, asked, "the workers' queries")
                    self.assertEqual(silent.open_ones(), WORKERS, s.srv.describe())
                    self.assertLessEqual(most, before + WORKERS + STARTER + SANITIZER_THREADS, s.srv.describe())

                    # three clients leave, their steps running on; three other
                    # machines come and ask: their steps wait for a worker
                    left = 3
                    for c in clients[:left]:
                        c.logout()
                    gone = ["[L] PLAYER_LEFT %s 127." % name(i) for i in range(left)]
                    s.until_together(clients[left:], lambda: all(g in s.srv.stdout() for g in gone),
                                     "the first ones' leaving")
                    for c in clients[:left]:
                        c.close()
                        s.clients.remove(c)
                    clients = clients[left:]
                    newcomers = []
                    for k in range(left):
                        i = WORKERS + k
                        c = s.chat_client("127.0.0.%d" % (2 + i))
                        oid = c.create_player(name(i))
                        s.until_together(clients + newcomers + [c],
                                         lambda: "[L] PLAYER_ENTERED %s " % name(i) in s.srv.stdout(), name(i))
                        c.say(oid, "/login %s@%s" % (name(i), written(silent.port)))
                        newcomers.append(c)
                    s.until_together(clients + newcomers, lambda: all("asks to log in as %s with" % name(WORKERS + k)
                                                                      in s.srv.stdout() for k in range(left)),
                                     "the newcomers' logins")

                    # two of them leave while their steps wait: the steps go
                    # with them; the last one stays and waits
                    leaving = newcomers[:-1]
                    for c in leaving:
                        c.logout()
                    staying = clients + newcomers[-1:]
                    s.until_together(staying, lambda: all(
                        "[L] PLAYER_LEFT %s 127." % name(WORKERS + k) in s.srv.stdout() for k in range(len(leaving))),
                        "the waiting clients' leaving")

                    # an honest login goes through once the silent ones time out
                    h = s.chat_client("127.0.0.%d" % (2 + WORKERS + left))
                    joe = h.create_player("joe")
                    s.until_together(staying + [h], lambda: "[L] PLAYER_ENTERED joe " in s.srv.stdout(), "joe")
                    h.say(joe, "/login joe@" + written(honest.port))
                    m = None
                    deadline = time.monotonic() + BOUND
                    while m is None and time.monotonic() < deadline:
                        m = h.wait_for(vxlogin.PASSWORD_REQUEST, 1.0)
                        for c in staying:
                            c.pump(0.01)
                        most = max(most, s.threads())
                    self.assertIsNotNone(m, s.srv.describe())
                    vxlogin.answer_remote_request(h, m, "secret", s.port, expected)
                    s.until_together(staying + [h], lambda: "with access level Remote user." in s.srv.stdout(),
                                     "the honest login")
                    # all who stayed heard of the silence, the last one once its
                    # step had its turn: none was refused
                    for c in staying:
                        s.heard(c, unanswered(silent.port), staying + [h])
                    self.assertEqual(silent.take(), WORKERS + 1, "no step of a client that left ran")
                    self.assertLessEqual(max(most, s.threads()), before + WORKERS + STARTER + SANITIZER_THREADS)
        finally:
            silent.close()

    def test_a_machine_that_comes_back_runs_one_step_at_a_time(self):
        # one authority for the machine, one for the other machine: the
        # machine's connections are told apart from the other's
        mine, others = Silent(), Silent()
        try:
            with Server("AUTHORITY_WHITELIST 0x7f.0.0.1:%d 0x7f.0.0.1:%d\n" % (mine.port, others.port)) as s:
                # another machine stays throughout (the server does not nap
                # between the comings and goings)
                d = s.chat_client("127.0.0.3")
                other = s.speaker(d, "qa")
                # a client asks, leaves while its step runs, and comes back
                # (the same machine) to ask again
                c = s.chat_client("127.0.0.2")
                oid = c.create_player(name(0))
                s.printed([c, d], "[L] PLAYER_ENTERED %s " % name(0))
                s.wish(c, oid, "%s@%s" % (name(0), written(mine.port)))
                s.until([c, d], lambda: mine.take() == 1, "the authority asked")
                c.logout()
                s.printed([d], "[L] PLAYER_LEFT %s 127." % name(0))
                c.close()
                s.clients.remove(c)
                c = s.chat_client("127.0.0.2")
                oid = c.create_player(name(1))
                s.printed([c, d], "[L] PLAYER_ENTERED %s " % name(1))
                s.wish(c, oid, "%s@%s" % (name(1), written(mine.port)))
                s.printed([c, d], "asks to log in as %s with" % name(1))
                # the other machine, asking later, passes the machine's
                # waiting step
                s.wish(d, other, "qa@" + written(others.port))
                s.until([c, d], lambda: others.take() >= 1, "the other machine's step")
                self.assertEqual(mine.take(), 1, "the machine's waiting step ran before the other machine's")
                self.assertFalse(told(c), "the machine's second step was refused")
                # the machine's step runs once its first one has ended: the
                # server never held two of its connections at once
                s.heard(d, unanswered(others.port), [c])
                s.heard(c, unanswered(mine.port), [d])
                self.assertEqual(mine.take(), 2)
                self.assertEqual(mine.most, 1, "the machine ran two steps at once")
                self.assertEqual(others.take(), 1)
        finally:
            mine.close()
            others.close()


SMALL_SERVER = 50
SMALL_REQUEST = 52
LOGIN_DENY = 3


class Strangers(unittest.TestCase):
    def server(self):
        # the gate's checks over all senders would not let the test's few
        # datagrams matter; they stay on
        return vxlogin.LoginServer(ARGS.server, ARGS.data)

    def test_a_malformed_datagram_from_a_stranger_is_not_answered(self):
        with self.server() as s:
            c = vxstranger.Stranger(5, s.port, BOUND)
            try:
                # a length word past the end (8 bytes), then a query whose
                # answer marks the end of what the first drew
                c.send_words([99, 0, 50, 0])
                c.send_words([SMALL_REQUEST, 0, 0, 0])
                got = c.datagrams_until_answer(SMALL_SERVER)
                self.assertEqual(len(got), 1, got)
                self.assertNotIn("nKillHim", s.srv.stdout())
            finally:
                c.close()
            self.assertEqual(s.srv.quit(), 0, s.srv.describe())

    def test_a_login_from_an_unproven_address_draws_one_cookie_and_nothing_else(self):
        # the address may be forged: whatever the request, it draws a cookie
        # smaller than itself, no login and no refusal
        for version in ((0, 17), (200, 300)):
            with self.server() as s:
                c = vxstranger.Stranger(7, s.port, BOUND)
                try:
                    data = vxlogin.login2_data(version=version, methods="")
                    sent = c.send_words([vxlogin.LOGIN2, 0, len(data)] + list(data) + [0])
                    c.send_words([SMALL_REQUEST, 0, 0, 0])
                    got = c.datagrams_until_answer(SMALL_SERVER)
                    self.assertEqual(len(got), 2, got)
                    size, cookie = got[0]
                    self.assertEqual(size, 14)
                    self.assertLess(size, sent)
                    self.assertEqual([(m.desc, m.data) for m in cookie], [(vxlogin.LOGIN_ACCEPT, [])] * 2)
                    self.assertNotIn("New connection", s.srv.stdout())
                finally:
                    c.close()
                self.assertEqual(s.srv.quit(), 0, s.srv.describe())

    def test_only_the_address_and_port_that_answered_a_cookie_are_served_unasked(self):
        """A client from 127.0.0.80 logs in and leaves: a login forged from
        another port of its host draws one cookie, while the client itself
        comes back without one. In turtle mode a host whose one port
        answered a query's cookie earns nothing for its other ports."""

        def is_cookie(datagram):
            size, msgs = datagram
            return size == 14 and [(m.desc, m.data) for m in msgs] == [(vxlogin.LOGIN_ACCEPT, [])] * 2

        login = vxlogin.login2_data(methods="")
        login_words = [vxlogin.LOGIN2, 0, len(login)] + list(login) + [0]
        with self.server() as s:
            c = s.client(local="127.0.0.80")
            self.assertIsNotNone(c.prove(), s.srv.describe())
            self.assertIsInstance(c.login(), vxlogin.Accept, s.srv.describe())
            c.pump(0.5)
            c.logout()
            s.srv.wait_for("Peer 1 logged out.")

            forged = vxstranger.Stranger(80, s.port, BOUND)
            try:
                sent = forged.send_words(login_words)
                forged.send_words([SMALL_REQUEST, 0, 0, 0])
                got = forged.datagrams_until_answer(SMALL_SERVER)
                drawn = got[:-1]
                self.assertEqual(len(drawn), 1, got)
                self.assertTrue(is_cookie(drawn[0]), got)
                print("a login forged from another port of a proven host: %d bytes sent, %d bytes drawn"
                      % (sent, sum(size for size, _ in drawn)), file=sys.stderr)
            finally:
                forged.close()

            # the client itself: its request is accepted, no cookie
            c.slot = None
            c.my_id = 0
            back = c.accepted_login2(timeout=BOUND)
            self.assertIsNotNone(back, s.srv.describe())
            self.assertNotEqual(back.data, [], "a cookie for the proven client")
            s.srv.wait_for("New connection from %s" % c.local_address())

            s.command("FORCE_TURTLE_MODE 1")
            s.srv.wait_for("FORCE_TURTLE_MODE changed from 0 to 1.")
            browser = vxstranger.Stranger(81, s.port, BOUND)
            other = vxstranger.Stranger(81, s.port, BOUND)
            try:
                # in turtle mode the browser's query draws a cookie, which
                # it answers as it acknowledges any message
                browser.send(SMALL_REQUEST)
                size, cookie = browser.datagrams_until_answer(vxlogin.LOGIN_ACCEPT)[-1]
                self.assertTrue(is_cookie((size, cookie)), cookie)
                ids = [m.mid for m in cookie]
                browser.send_words([vxclient.ACK, 0, len(ids)] + ids + [0])
                self.assertIsNotNone(browser.ask(SMALL_REQUEST, SMALL_SERVER), s.srv.describe())

                other.send_words(login_words)
                other.send_words([SMALL_REQUEST, 0, 0, 0])
                got = []
                while sum(1 for d in got if is_cookie(d)) < 2:
                    got += other.datagrams_until_answer(vxlogin.LOGIN_ACCEPT)
                self.assertTrue(all(is_cookie(d) for d in got), got)
            finally:
                browser.close()
                other.close()
            self.assertEqual(s.srv.quit(), 0, s.srv.describe())

    def test_a_refused_login_request_gets_one_denial_whole_only_once_the_address_is_proven(self):
        full = "Your client's protocol version is not compatible with this server."
        for extra, proven in (("ANTI_SPOOF 0\n", False), ("", True)):
            with vxlogin.LoginServer(ARGS.server, ARGS.data, extra) as s:
                c = vxstranger.Stranger(6, s.port, BOUND)
                try:
                    # an incompatible version range: refused
                    data = vxlogin.login2_data(version=(200, 300), methods="")
                    request = [vxlogin.LOGIN2, 0, len(data)] + list(data) + [0]
                    if proven:
                        # the address answers its cookie first, as a client does
                        c.send_words(request)
                        cookie = c.datagrams_until_answer(vxlogin.LOGIN_ACCEPT)[-1][1]
                        c.send_words([vxclient.ACK, 0, 2] + [m.mid for m in cookie] + [0])
                    sent = c.send_words(request)
                    c.send_words([SMALL_REQUEST, 0, 0, 0])
                    got = c.datagrams_until_answer(SMALL_SERVER)
                    denials = [(size, m) for size, msgs in got for m in msgs if m.desc == LOGIN_DENY]
                    self.assertEqual(len(denials), 1, got)
                    reason = vxlogin.Deny(denials[0][1]).reason
                    if proven:
                        self.assertEqual(reason, full)
                    else:
                        self.assertLessEqual(denials[0][0], sent)
                        self.assertTrue(full.startswith(reason) and reason != full, reason)
                finally:
                    c.close()
                self.assertEqual(s.srv.quit(), 0, s.srv.describe())


class NatHost(unittest.TestCase):
    """Twenty players behind one NAT address (127.0.0.2, each client on a
    port of its own) start at the same moment. Each answers its cookie as
    a client does; the host must not count its proven clients' logins
    against itself and ban itself, nor draw cookies whose answers the
    server then drops."""

    CLIENTS = 20

    def test_twenty_clients_of_one_address_joining_at_once_all_get_in(self):
        extra = "MAX_CLIENTS_SAME_IP_SOFT %d\nMAX_CLIENTS_SAME_IP_HARD %d\n" % (self.CLIENTS, self.CLIENTS)
        with vxlogin.LoginServer(ARGS.server, ARGS.data, extra) as s:
            clients = [s.client(local="127.0.0.2") for _ in range(self.CLIENTS)]
            by_socket = {c.sock: c for c in clients}
            requests = {c: vxclient.Message(vxlogin.LOGIN2, 0, vxlogin.login2_data(salt=os.urandom(16)))
                        for c in clients}
            admitted = {}
            cookies = 0
            start = time.monotonic()
            for c in clients:
                c.send(requests[c], sender_id=0)
            resend = start + 0.5
            deadline = start + BOUND
            while len(admitted) < len(clients) and time.monotonic() < deadline:
                now = time.monotonic()
                if now >= resend:
                    # a client resends its request every half second until
                    # it is in
                    for c in clients:
                        if c not in admitted:
                            c.send(requests[c], sender_id=0)
                    resend = now + 0.5
                ready, _, _ = select.select(list(by_socket), [], [], max(min(resend, deadline) - now, 0))
                for sock in ready:
                    c = by_socket[sock]
                    data = vxclient.read_from(sock, c.server)
                    if data is None:
                        continue
                    msgs, sender = vxclient.decode_datagram(data)
                    if sender == 1 and [(m.desc, m.data) for m in msgs] == [(vxlogin.LOGIN_ACCEPT, [])] * 2:
                        cookies += 1
                    ids = [m.mid for m in msgs if m.mid]
                    if ids:
                        # the cookie is answered as everything is: by
                        # acknowledging the ids it came with
                        c.send(vxclient.Message(vxclient.ACK, 0, ids))
                    for m in msgs:
                        if m.desc == vxlogin.LOGIN_ACCEPT and m.data and c not in admitted:
                            c.my_id = vxlogin.Accept(m).slot
                            admitted[c] = time.monotonic() - start
            elapsed = time.monotonic() - start
            print("a NAT host's %d clients joining at once: %d in after %.2f s, %d cookies drawn"
                  % (len(clients), len(admitted), max(admitted.values(), default=elapsed), cookies),
                  file=sys.stderr)
            self.assertEqual(len(admitted), len(clients), s.srv.describe())
            self.assertFalse("Flood protection bans 127.0.0.2" in s.srv.stdout(), s.srv.describe())
            # a cookie per client and per resend before it, no more: a
            # host whose answers were dropped would draw them without end
            self.assertLessEqual(cookies, len(clients) * 4, s.srv.describe())
            for c in clients:
                c.logout()
            self.assertEqual(s.srv.quit(), 0, s.srv.describe())


class ProvenPorts(unittest.TestCase):
    """A host proves fresh ports one after another (each answers its
    cookie, as a client does) and floods the server with queries from them.
    A banned port stays banned when newer proofs push its own out and it
    proves itself again, and the console tells of the host's bans in a few
    lines a second, whose counts add up to the ports banned."""

    # how many proven ports of one host the server remembers at once
    TRUSTED_PORTS = 16

    def server(self):
        # the checks over all senders would take over (turtle mode): each
        # port is judged here; and a port's login request read in one pass
        # with the flood before it still draws its cookie
        return vxlogin.LoginServer(ARGS.server, ARGS.data,
                                   "CONNECTION_FLOOD_SENSITIVITY 0\nPING_FLOOD_GLOBAL 0\nCONNECTION_LIMIT 50\n")

    @staticmethod
    def query(c):
        c.send(vxclient.Message(SMALL_REQUEST, 0, []), sender_id=0)

    def proven(self, s, host):
        c = s.client(local="127.0.0.%d" % host)
        self.assertIsNotNone(c.prove(timeout=BOUND), s.srv.describe())
        return c

    @staticmethod
    def answered(c):
        """Whether an answer to a query waits (everything waiting is read)."""
        found = False
        while True:
            got = c.receive(0)
            if got is None:
                return found
            found = found or any(m.desc == SMALL_SERVER for m in got[0])

    @staticmethod
    def ban_lines(text, host):
        """The flood ban lines about the host's ports, and the ports they
        name (a whole line one, a counted one its count)."""
        lines, ports = 0, 0
        for line in text.splitlines():
            if ("Flood protection bans " not in line or ("127.0.0.%d" % host) not in line
                    or "removed" in line):
                continue
            lines += 1
            words = line.split()
            ports += int(words[words.index("more") - 1]) if " more ports of " in line else 1
        return lines, ports

    def test_a_ports_ban_outlives_its_proof_and_bans_are_told_in_a_few_lines(self):
        with self.server() as s:
            marker = vxstranger.Stranger(89, s.port, BOUND)
            try:
                # 110 queries within well under 100 s: the port is refused
                # for 100 s after the first
                banned = self.proven(s, 90)
                for _ in range(110):
                    self.query(banned)
                s.srv.wait_for("Flood protection bans %s after " % banned.local_address())
                # sixteen newer ports push its proof out; each is answered
                for _ in range(self.TRUSTED_PORTS):
                    c = self.proven(s, 90)
                    self.query(c)
                    self.assertIsNotNone(c.collect(lambda m: m.desc == SMALL_SERVER, BOUND), s.srv.describe())
                # it proves itself again (a cookie came: the proof was gone)
                # and is still refused: no answer before the marker's
                self.answered(banned)
                self.assertIsNotNone(banned.prove(timeout=BOUND), s.srv.describe())
                self.query(banned)
                self.assertIsNotNone(marker.ask(SMALL_REQUEST, SMALL_SERVER), s.srv.describe())
                self.assertFalse(self.answered(banned), s.srv.describe())

                # another host proves thirty ports one after another, each
                # flooding: a line or two a second tell of it all
                start = time.monotonic()
                count = 30
                for _ in range(count):
                    # kept open: a fresh port each (a port given again
                    # would still be proven)
                    c = self.proven(s, 92)
                    for _ in range(12):
                        self.query(c)
                elapsed = time.monotonic() - start
                s.srv.wait_for_match(lambda text: 0 if self.ban_lines(text, 92)[1] >= count else None,
                                     "ban lines naming %d ports" % count, timeout=BOUND)
                lines, ports = self.ban_lines(s.srv.stdout(), 92)
                print("a host banned on %d ports in %.2f s: %d console lines" % (ports, elapsed, lines),
                      file=sys.stderr)
                self.assertEqual(ports, count, s.srv.describe())
                self.assertLessEqual(lines, 2 * (elapsed + 2), s.srv.describe())
                self.assertNotIn("removed because machine is discarded", s.srv.stdout())
            finally:
                marker.close()
            self.assertEqual(s.srv.quit(), 0, s.srv.describe())


if __name__ == "__main__":
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
