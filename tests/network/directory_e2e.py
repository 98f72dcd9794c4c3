"""The server directory end to end: the real server answers server-list
queries from addresses without a connection, cuts off floods of them,
and announces itself to a stand-in master (the velmorix-master program
built beside the server), which then polls it."""

import os
import select
import sys
import time
import unittest

import vxclient
import vxlogin
import vxplayer
import vxserver
import vxstranger

ARGS = None

SMALL_SERVER = 50
BIG_SERVER = 51
SMALL_REQUEST = 52
BIG_REQUEST = 53
BIG_SERVER_MASTER = 54
BIG_REQUEST_MASTER = 55

# generous: the programs run under sanitizers on a shared machine
WAIT = 20.0


def master_binary():
    return os.path.join(os.path.dirname(os.path.abspath(ARGS.server)), "velmorix-master")


def Stranger(host, port):
    return vxstranger.Stranger(host, port, WAIT)


def server(port, extra="", **kw):
    config = "SERVER_PORT %d\nTALK_TO_MASTER 0\n%s" % (port, extra)
    return vxserver.VxServer(ARGS.server, ARGS.data, config_files={"autoexec.cfg": config}, **kw)


def wait_serving(srv, port):
    """Until the napping server has refreshed its listening socket (its
    first nap pass does): what arrives before that may be thrown away.
    Returns the port it listens on (a port taken meanwhile moves it on)."""
    napping = srv.wait_for("napping until somebody connects")
    port, _ = srv.bound_port(port, start=napping)
    return port


class Answers(unittest.TestCase):
    def test_small_and_big_requests_are_answered_in_their_layouts(self):
        port = vxclient.free_udp_port_block(3)
        options = "o" * 300
        url = "u" * 100
        extra = 'SERVER_NAME "Directory Test"\nSERVER_OPTIONS %s\nURL %s\n' % (options, url)
        with server(port, extra) as srv:
            port = wait_serving(srv, port)
            c = Stranger(2, port)
            try:
                # a fresh server ignores full requests: the short answer
                # to the request sent after it is the first thing back
                c.send(BIG_REQUEST)
                c.send(SMALL_REQUEST)
                small = c.next_message()
                self.assertIsNotNone(small, srv.describe())
                self.assertEqual(small.desc, SMALL_SERVER, srv.describe())
                r = small.reader()
                self.assertEqual(r.int(), port)
                self.assertEqual(r.raw_string(), b"")
                self.assertEqual(r.int(), 0)
                self.assertEqual(r.remaining(), 0)

                big = c.ask(BIG_REQUEST, BIG_SERVER)
                self.assertIsNotNone(big, srv.describe())
                self.assertEqual(big.desc, BIG_SERVER, srv.describe())
                r = big.reader()
                self.assertEqual(r.int(), port)
                self.assertEqual(r.raw_string(), b"")
                self.assertEqual(r.raw_string(), b"Directory Test")
                self.assertEqual(r.int(), 0)  # users
                r.version()
                release = r.raw_string()
                self.assertTrue(release.endswith(b" unix dedicated"), release)
                self.assertEqual(r.int(), 32)  # slots
                self.assertEqual(r.raw_string(), b"")  # user names
                self.assertEqual(r.raw_string(), b"o" * 240)
                self.assertEqual(r.raw_string(), b"u" * 75)
                self.assertEqual(r.raw_string(), b"")  # authenticated names
                flags = r.word()
                self.assertEqual(flags & 0x8000, 0)
                for _ in range(3):
                    r.int()  # minimum play times
                for _ in range(5):
                    r.float()  # cycle delay ... wall length
                self.assertEqual(r.remaining(), 0)
                srv.wait_for("Answering a full information request from 127.0.0.2:")
            finally:
                c.close()
            self.assertEqual(srv.quit(), 0, srv.describe())

    def test_a_flood_from_one_address_is_cut_off(self):
        port = vxclient.free_udp_port_block(3)
        # the checks over all senders together would take over first (turtle
        # mode drops every unproven datagram): here the one address is judged
        extra = "CONNECTION_FLOOD_SENSITIVITY 0\nPING_FLOOD_GLOBAL 0\n"
        with server(port, extra) as srv:
            port = wait_serving(srv, port)
            c = Stranger(3, port)
            try:
                for _ in range(40):
                    c.send(SMALL_REQUEST)
                srv.wait_for("Flood protection bans 127.0.0.3 after ")
                answers = 0
                while c.next_message(timeout=2.0) is not None:
                    answers += 1
                self.assertLess(answers, 40)
            finally:
                c.close()
            self.assertEqual(srv.quit(), 0, srv.describe())

    def test_fifteen_queries_thirty_milliseconds_apart_get_eleven_answers(self):
        """With the default settings the twelfth query within a second is
        the first refused. The queries come while the server naps in its
        wait for input: each must be judged at the time it came, not at
        the time the wait began (which would put the first of them most of
        a second earlier and let the twelfth through).

        The rule is judged by the times the queries were sent, not by the
        sleeps between them: on a loaded machine the sleeps stretch, and a
        run whose twelve queries came too close to a second apart to tell
        is repeated from a fresh address."""
        port = vxclient.free_udp_port_block(3)
        with server(port, "PING_FLOOD_GLOBAL 0\n") as srv:
            port = wait_serving(srv, port)
            primer, marker = Stranger(9, port), Stranger(11, port)
            try:
                for host in (10, 12, 13, 14, 15):
                    c = Stranger(host, port)
                    try:
                        # the server answers and goes back to its wait; the
                        # first query comes most of a second into that wait
                        self.assertIsNotNone(primer.ask(SMALL_REQUEST, SMALL_SERVER), srv.describe())
                        time.sleep(0.8)
                        sent = []
                        for _ in range(15):
                            c.send(SMALL_REQUEST)
                            sent.append(time.monotonic())
                            time.sleep(0.03)
                        # the marker's answer comes after every answer to the fifteen
                        self.assertIsNotNone(marker.ask(SMALL_REQUEST, SMALL_SERVER), srv.describe())
                        answers = 0
                        while c.next_message(timeout=0) is not None:
                            answers += 1
                    finally:
                        c.close()
                    # a query is refused when the eleventh before it came
                    # less than a second earlier
                    spans = [sent[k] - sent[k - 11] for k in range(11, 15)]
                    if all(span < 0.8 for span in spans):
                        self.assertEqual(answers, 11, srv.describe())
                        srv.wait_for("Flood protection bans 127.0.0.%d after 10 pings in " % host)
                        break
                    if all(span > 1.2 for span in spans):
                        self.assertEqual(answers, 15, srv.describe())
                        break
                    # too close to the limit to tell
                else:
                    self.skipTest("the machine was too busy to send twelve queries in well under a second")
            finally:
                for s in (primer, marker):
                    s.close()
            self.assertEqual(srv.quit(), 0, srv.describe())

    def test_two_queries_in_one_datagram_ban_the_sender(self):
        # behind the anti-spoofing gate (the default) only the first message
        # of a stranger's query datagram is read: nothing to ban for
        for extra, banned in (("ANTI_SPOOF 0\n", True), ("", False)):
            port = vxclient.free_udp_port_block(3)
            with server(port, extra) as srv:
                port = wait_serving(srv, port)
                c, other = Stranger(4, port), Stranger(5, port)
                try:
                    c.send(SMALL_REQUEST, SMALL_REQUEST)
                    first = c.next_message()
                    self.assertIsNotNone(first, srv.describe())
                    self.assertEqual(first.desc, SMALL_SERVER)
                    ban = "Flood protection bans 127.0.0.4 for sending multiple querty messages with one packet.\n"
                    if banned:
                        srv.wait_for(ban)
                    else:
                        # a query from another address is answered after the
                        # datagram was read whole
                        self.assertIsNotNone(other.ask(SMALL_REQUEST, SMALL_SERVER), srv.describe())
                        self.assertNotIn(ban, srv.stdout())
                finally:
                    c.close()
                    other.close()
                self.assertEqual(srv.quit(), 0, srv.describe())


class PlayerServer(vxplayer.Watched, vxplayer.PlayerServer):
    pass


class BoundedAnswers(unittest.TestCase):
    def test_an_answer_fits_one_datagram_with_a_huge_name_and_many_players(self):
        # a name as long as a setting line, a host name longer than any,
        # the longest options and URL, and more players than the answer can
        # list: one query still draws one datagram of 1,500 bytes at most
        hosts, per_host = 4, 16
        extra = ("TALK_TO_MASTER 0\nMAX_PLAYERS_SAME_IP %d\nSERVER_NAME %s\nSERVER_DNS %s\n"
                 "SERVER_OPTIONS %s\nURL %s\n" % (per_host, "N" * 65000, "h" * 300, "o" * 300, "u" * 100))
        with PlayerServer(ARGS.server, ARGS.data, extra) as s:
            clients, names = [], set()
            for h in range(hosts):
                c = s.player_client("127.0.0.%d" % (20 + h))
                clients.append(c)
                for k in range(per_host):
                    name = "Q%02dplayer%06d" % (h, k)
                    names.add(name)
                    c.create_player(name)
            s.until(clients, lambda: s.srv.stdout().count("[L] PLAYER_ENTERED ") >= hosts * per_host,
                    "every player to enter", WAIT * 3)
            c = Stranger(9, s.port)
            try:
                # a short query grants the full one
                self.assertIsNotNone(c.ask(SMALL_REQUEST, SMALL_SERVER), s.srv.describe())
                c.send(BIG_REQUEST)
                got = c.datagrams_until_answer(BIG_SERVER)
                size, msgs = got[-1]
                self.assertLessEqual(size, 1500)
                big = next(m for m in msgs if m.desc == BIG_SERVER)
                r = big.reader()
                self.assertEqual(r.int(), s.port)
                self.assertEqual(r.raw_string(), b"", "an overlong host name is left out")
                self.assertEqual(r.raw_string(), b"N" * 200)
                self.assertEqual(r.int(), hosts)  # users: the connected clients
                r.version()
                r.raw_string()  # release
                r.int()  # slots
                listed = r.raw_string().decode("latin-1")
                self.assertEqual(r.raw_string(), b"o" * 240)
                self.assertEqual(r.raw_string(), b"u" * 75)
                lines = listed.split("\n")
                self.assertEqual(lines[-1], "", "whole lines only")
                lines = lines[:-1]
                self.assertTrue(10 < len(lines) < hosts * per_host, len(lines))
                self.assertEqual(len(set(lines)), len(lines))
                self.assertTrue(set(lines) <= names, lines)
                print("largest server-information answer: %d bytes (%d of %d players listed)"
                      % (size, len(lines), hosts * per_host), file=sys.stderr)
            finally:
                c.close()


TURTLE_ON = "The server is flooded with connection attempts; turtle mode is on."
TURTLE_OFF = "The flood is over; turtle mode is off."


def is_cookie(datagram):
    size, msgs = datagram
    return size == 14 and [(m.desc, m.data) for m in msgs] == [(vxlogin.LOGIN_ACCEPT, [])] * 2


class Browser:
    """A browser polling one server for its full information as the
    program's own does: a query, another after the single-query delay when
    no answer came, at most three; every message id that arrives is
    acknowledged at once, to its sender, with the browser's id 0."""

    DELAY_SINGLE = 0.5
    QUERIES = 3

    def __init__(self, host, port):
        self.stranger = Stranger(host, port)

    def close(self):
        self.stranger.close()

    def poll(self):
        """(answer or None, queries sent, datagrams received)."""
        sock, server = self.stranger.sock, self.stranger.server
        query = vxclient.encode_datagram([vxclient.Message(BIG_REQUEST, 0, [])], 0)
        got = []
        for sent in range(1, self.QUERIES + 1):
            sock.sendto(query, server)
            # on a busy machine the first answer may take longer than the
            # delay (the next query goes out once the cookie is answered),
            # and the last query is given all the time there is
            deadline = time.monotonic() + (WAIT if sent in (1, self.QUERIES) else self.DELAY_SINGLE)
            while True:
                data = vxclient.receive_from(sock, server, deadline - time.monotonic())
                if data is None:
                    break
                msgs, _ = vxclient.decode_datagram(data)
                got.append((len(data), msgs))
                ids = [m.mid for m in msgs if m.mid]
                if ids:
                    sock.sendto(vxclient.encode_datagram([vxclient.Message(vxclient.ACK, 0, ids)], 0), server)
                answer = next((m for m in msgs if m.desc == BIG_SERVER), None)
                if answer is not None:
                    return answer, sent, got
                if ids:
                    # the cookie is answered: wait out the delay as usual
                    deadline = time.monotonic() + self.DELAY_SINGLE
        return None, self.QUERIES, got


class TurtleMode(unittest.TestCase):
    def test_a_browser_that_answers_the_cookie_is_answered_while_a_spoofer_keeps_turtle_mode_on(self):
        port = vxclient.free_udp_port_block(3)
        with server(port) as srv:
            port = wait_serving(srv, port)
            primer, spoofer, browser = Stranger(30, port), Stranger(31, port), Browser(32, port)
            try:
                # a short query grants full ones
                self.assertIsNotNone(primer.ask(SMALL_REQUEST, SMALL_SERVER), srv.describe())
                # the spoofer's address is somebody else's: it never
                # answers (its short queries leave the quota of full answers
                # alone, as a server announced to a master has no quota)
                for _ in range(15):
                    spoofer.send(SMALL_REQUEST)
                srv.wait_for(TURTLE_ON)
                # what the spoofer drew before turtle mode is behind us
                while spoofer.next_message(timeout=0) is not None:
                    pass

                for round_ in range(2):
                    start = time.monotonic()
                    answer, queries, got = browser.poll()
                    elapsed = time.monotonic() - start
                    self.assertIsNotNone(answer, "%r%s" % (got, srv.describe()))
                    if round_ == 0:
                        # turtle mode: the first query drew a cookie, a
                        # later one the answer
                        self.assertTrue(is_cookie(got[0]), got)
                        self.assertGreater(queries, 1, got)
                    else:
                        # proven: the first query is answered
                        self.assertEqual(len(got), 1, got)
                    r = answer.reader()
                    self.assertEqual(r.int(), port)
                    print("browser answered after %d queries in %.2f s" % (queries, elapsed), file=sys.stderr)
                    # the spoofer goes on; turtle mode stays on
                    for _ in range(15):
                        spoofer.send(SMALL_REQUEST)
                    marker = Stranger(33 + round_, port)
                    try:
                        # a stranger's query in turtle mode draws a cookie
                        # (once its datagram is not among the many of one
                        # pass that get none), after the burst was read
                        self.assertIsNotNone(marker.ask(SMALL_REQUEST, vxlogin.LOGIN_ACCEPT, tries=20),
                                             srv.describe())
                    finally:
                        marker.close()

                # everything the spoofer drew in turtle mode: cookies
                drawn = []
                while True:
                    ready, _, _ = select.select([spoofer.sock], [], [], 0)
                    if not ready:
                        break
                    data = vxclient.read_from(spoofer.sock, spoofer.server)
                    if data is not None:
                        drawn.append((len(data), vxclient.decode_datagram(data)[0]))
                self.assertTrue(drawn)
                self.assertTrue(all(is_cookie(d) for d in drawn), drawn)
                self.assertNotIn(TURTLE_OFF, srv.stdout())
            finally:
                for s in (primer, spoofer, browser):
                    s.close()
            self.assertEqual(srv.quit(), 0, srv.describe())


class Announcement(unittest.TestCase):
    @staticmethod
    def master(port):
        return vxserver.VxServer(master_binary(), ARGS.data, args=["--port", str(port)])

    def check_master_learns(self, master, server_port):
        master.wait_for("Received new server: 127.0.0.1:%d\n" % server_port)
        # the master polls the new server and it answers
        master.wait_for('Acknowledged server: 127.0.0.1:%d, name: "Announced"\n' % server_port)

    def check_browser_gets_list(self, master, mport, server_port):
        """A browser logs in to the master, asks, gets the list and is let go."""
        b = vxlogin.LoginClient(mport)
        try:
            accept = b.login(timeout=WAIT)
            self.assertIsInstance(accept, vxlogin.Accept, master.describe())
            b.send(b.message(SMALL_REQUEST))
            listed = b.wait_for(SMALL_SERVER, timeout=WAIT)
            self.assertIsNotNone(listed, master.describe())
            r = listed.reader()
            self.assertEqual(r.int(), server_port)
            self.assertEqual(r.raw_string(), b"127.0.0.1")
            self.assertGreater(r.int(), 0)  # the master's transaction number
            master.wait_for("Giving server info to user %d\n" % accept.slot)
            # with the whole list sent, the master lets the browser go
            denied = b.wait_for(vxlogin.LOGIN_DENY, timeout=WAIT)
            self.assertIsNotNone(denied, master.describe())
            self.assertIn("The server list is complete.", vxlogin.Deny(denied).reason)
        finally:
            b.close()

    def test_the_server_announces_itself_to_the_masters_of_its_list(self):
        mport = vxclient.free_udp_port_block(3)
        sport = vxclient.free_udp_port_block(3)
        with self.master(mport) as m:
            mport, _ = m.bound_port(mport)
            m.wait_for("Master server listening on port ")
            master_list = ("ServerBegin\nconnection\t127.0.0.1\nport\t%d\nname\tStand-in\nServerEnd\t\n\n"
                           % mport)
            extra = 'TALK_TO_MASTER 1\nSERVER_NAME "Announced"\n'
            srv = server(sport, extra)
            srv.write_files(srv.config, {"master.srv": master_list})
            with srv:
                sport, _ = srv.bound_port(sport)
                srv.wait_for("Connecting to master server 127.0.0.1...")
                srv.wait_for("Sending server information to the master server...")
                self.check_master_learns(m, sport)
                self.check_browser_gets_list(m, mport, sport)
                self.assertEqual(srv.quit(), 0, srv.describe())
            self.assertEqual(m.quit(), 0, m.describe())
            with open(os.path.join(m.var, "serverlist.srv"), encoding="latin-1") as f:
                self.assertIn("port\t%d\n" % sport, f.read())

    def test_add_master_server_announces_at_once(self):
        mport = vxclient.free_udp_port_block(3)
        sport = vxclient.free_udp_port_block(3)
        with self.master(mport) as m:
            mport, _ = m.bound_port(mport)
            m.wait_for("Master server listening on port ")
            with server(sport, 'SERVER_NAME "Announced"\n') as srv:
                sport = wait_serving(srv, sport)
                srv.write("ADD_MASTER_SERVER 127.0.0.1 %d\n" % mport)
                self.check_master_learns(m, sport)
                # still serving: queries are answered afterwards
                c = Stranger(5, sport)
                try:
                    got = c.ask(SMALL_REQUEST, SMALL_SERVER)
                    self.assertIsNotNone(got, srv.describe())
                    self.assertEqual(got.desc, SMALL_SERVER)
                finally:
                    c.close()
                self.assertEqual(srv.quit(), 0, srv.describe())
            self.assertEqual(m.quit(), 0, m.describe())


class Masters(unittest.TestCase):
    """Two stand-in masters that know each other, with anti-spoofing on: a
    server announces itself to the first; the first polls it and tells the
    second, which polls it too, although the server never logged in to it.
    A query for a server named by a host name makes a master look up
    nothing."""

    @staticmethod
    def master(port, other_port):
        m = vxserver.VxServer(master_binary(), ARGS.data, args=["--port", str(port)])
        m.write_files(m.config, {"master.srv": "ServerBegin\nconnection\t127.0.0.1\nport\t%d\nServerEnd\t\n\n"
                                 % other_port})
        return m

    def test_a_relayed_server_is_polled_and_a_named_query_is_not_looked_up(self):
        first_port = vxclient.free_udp_port_block(3)
        second_port = vxclient.free_udp_port_block(3)
        sport = vxclient.free_udp_port_block(3)
        with self.master(second_port, first_port) as second:
            second_port, _ = second.bound_port(second_port)
            second.wait_for("Master server listening on port ")
            with self.master(first_port, second_port) as first:
                planned = first_port
                first_port, _ = first.bound_port(first_port)
                first.wait_for("Master server listening on port ")
                # the second master's list names the port the first was given
                self.assertEqual(first_port, planned, "the port was taken meanwhile")
                with server(sport, 'SERVER_NAME "Relayed"\n') as srv:
                    sport = wait_serving(srv, sport)
                    srv.write("ADD_MASTER_SERVER 127.0.0.1 %d\n" % first_port)
                    first.wait_for('Acknowledged server: 127.0.0.1:%d, name: "Relayed"\n' % sport)
                    # relayed by a master it knows, polled although the
                    # server never logged in to it
                    second.wait_for("Received new server: 127.0.0.1:%d\n" % sport)
                    second.wait_for('Acknowledged server: 127.0.0.1:%d, name: "Relayed"\n' % sport)

                    c = Stranger(40, first_port)
                    try:
                        # "localhost" would find the server once looked up;
                        # the numeric query after it is answered first
                        for name in ("localhost", "127.0.0.1"):
                            data = vxclient.enc_int(sport) + vxclient.enc_string(name)
                            c.send_words([BIG_REQUEST_MASTER, 0, len(data)] + list(data) + [0])
                        got = c.datagrams_until_answer(BIG_SERVER_MASTER)
                        self.assertEqual(len(got), 1, got)
                        r = got[0][1][0].reader()
                        self.assertEqual(r.int(), sport)
                        self.assertEqual(r.raw_string(), b"127.0.0.1")
                        self.assertEqual(r.raw_string(), b"Relayed")
                    finally:
                        c.close()
                    self.assertEqual(srv.quit(), 0, srv.describe())
                self.assertEqual(first.quit(), 0, first.describe())
            self.assertEqual(second.quit(), 0, second.describe())


class SavedList(unittest.TestCase):
    """A stand-in master started with a saved list of twenty servers and a
    master list naming a peer master (a socket of the test). The peer
    relays servers named by host name; a master looks no name up: the
    relayed name is kept as a name and never queried, while a numeric one
    is polled at once, its answer (naming the server by a host name) is
    taken from the address it came from, and a browser gets the whole
    saved list. At QUIT the list is saved back whole."""

    SAVED = 20

    @staticmethod
    def small_server(port, name, transaction=1):
        data = vxclient.enc_int(port) + vxclient.enc_string(name) + vxclient.enc_int(transaction)
        return [SMALL_SERVER, 0, len(data)] + list(data) + [0]

    @staticmethod
    def entry(port):
        return ("ServerBegin\nconnection\t127.0.0.1\nport\t%d\ntransaction\t%d\nname\tSaved %d\n"
                "tna\t0\nServerEnd\t\n\n" % (port, port, port))

    def test_names_from_datagrams_are_never_looked_up_and_the_saved_list_survives(self):
        peer, relayed, polled, last = (Stranger(1, 0) for _ in range(4))
        try:
            peer_port, relayed_port, polled_port, last_port = (
                s.sock.getsockname()[1] for s in (peer, relayed, polled, last))
            # ports nothing listens on: a saved server is not polled at start
            saved = [1000 + i for i in range(self.SAVED)]
            mport = vxclient.free_udp_port_block(3)
            m = vxserver.VxServer(master_binary(), ARGS.data, args=["--port", str(mport)],
                                  config_files={"master.srv": "ServerBegin\nconnection\t127.0.0.1\nport\t%d\n"
                                                              "ServerEnd\t\n\n" % peer_port},
                                  var_files={"serverlist.srv": "".join(self.entry(p) for p in saved)})
            with m:
                mport, _ = m.bound_port(mport)
                m.wait_for("Master server listening on port ")
                # the stand-in servers hear the master alone from now on
                peer.server = relayed.server = polled.server = ("127.0.0.1", mport)

                # "localhost" would reach the relayed socket once looked up;
                # the numeric server after it makes the master query the
                # one before at once, and the third does so for the second
                start = time.monotonic()
                for port, name in ((relayed_port, "localhost"), (polled_port, "127.0.0.1"), (last_port, "127.0.0.1")):
                    peer.send_words(self.small_server(port, name))
                    m.wait_for("Received new server: %s:%d\n" % (name, port))
                query = polled.next_message()
                self.assertIsNotNone(query, m.describe())
                self.assertEqual(query.desc, BIG_REQUEST)
                print("relayed servers taken and the numeric one polled in %.2f s" % (time.monotonic() - start),
                      file=sys.stderr)
                self.assertIsNone(relayed.next_message(timeout=0), "the relayed host name was looked up and queried")

                # the polled server names itself by a host name
                data = vxclient.enc_int(polled_port) + vxclient.enc_string("localhost") + \
                    vxclient.enc_string("Polled") + vxclient.enc_int(0)
                polled.sock.sendto(vxclient.encode_datagram([vxclient.Message(BIG_SERVER, 0, data)], 0),
                                   ("127.0.0.1", mport))
                m.wait_for('Acknowledged server: 127.0.0.1:%d, name: "Polled"\n' % polled_port)

                # a browser gets the saved list whole
                b = vxlogin.LoginClient(mport)
                try:
                    start = time.monotonic()
                    accept = b.login(timeout=WAIT)
                    self.assertIsInstance(accept, vxlogin.Accept, m.describe())
                    b.send(b.message(SMALL_REQUEST))
                    listed = []
                    denied = None
                    deadline = time.monotonic() + WAIT
                    while denied is None and time.monotonic() < deadline:
                        for msg in b.pump(0.5, until=lambda msg: msg.desc == vxlogin.LOGIN_DENY):
                            if msg.desc == SMALL_SERVER:
                                listed.append(msg.reader().int())
                            elif msg.desc == vxlogin.LOGIN_DENY:
                                denied = msg
                    self.assertIsNotNone(denied, m.describe())
                    print("the browser got %d servers in %.2f s" % (len(set(listed)), time.monotonic() - start),
                          file=sys.stderr)
                    self.assertTrue(set(saved) <= set(listed), (saved, listed))
                    self.assertIn(polled_port, listed)
                    self.assertNotIn(relayed_port, listed, "a server never polled is not listed")
                finally:
                    b.close()
                self.assertEqual(m.quit(), 0, m.describe())
                back = m.read_var("serverlist.srv")
                for p in saved + [relayed_port, polled_port]:
                    self.assertIn("port\t%d\n" % p, back)
                self.assertIn("connection\tlocalhost\n", back)
        finally:
            for s in (peer, relayed, polled, last):
                s.close()


class ForgedMaster(unittest.TestCase):
    """A stand-in master whose master list names a peer master (a socket of
    the test). Datagrams forged from the peer's address flood the master:
    they are dropped while the flood lasts, the address is not banned, and
    the peer's own relay is taken as soon as the flood is over."""

    def test_a_flood_from_a_listed_masters_address_is_dropped_not_banned(self):
        peer, sink, real = (Stranger(1, 0) for _ in range(3))
        try:
            peer_port, sink_port, real_port = (s.sock.getsockname()[1] for s in (peer, sink, real))
            mport = vxclient.free_udp_port_block(3)
            m = vxserver.VxServer(master_binary(), ARGS.data, args=["--port", str(mport)],
                                  config_files={"master.srv": "ServerBegin\nconnection\t127.0.0.1\nport\t%d\n"
                                                              "ServerEnd\t\n\n" % peer_port})
            with m:
                mport, _ = m.bound_port(mport)
                m.wait_for("Master server listening on port ")
                # the check over all senders (turtle mode) stays out of it:
                # the address itself is judged
                m.write("CONNECTION_FLOOD_SENSITIVITY 0\n")
                m.wait_for("CONNECTION_FLOOD_SENSITIVITY changed from ")
                peer.server = ("127.0.0.1", mport)

                # sixty forged relays at once, all naming one server
                for _ in range(60):
                    peer.send_words(SavedList.small_server(sink_port, "127.0.0.1"))
                m.wait_for("Received new server: 127.0.0.1:%d\n" % sink_port)
                # the peer relays another server, again and again as a
                # forger would go on: taken as soon as the flood's rate allows
                relayed = "Received new server: 127.0.0.1:%d\n" % real_port
                start = time.monotonic()
                while relayed not in m.stdout():
                    self.assertLess(time.monotonic() - start, WAIT, "the relay was never taken" + m.describe())
                    peer.send_words(SavedList.small_server(real_port, "127.0.0.1"))
                    try:
                        m.wait_for(relayed, timeout=0.2)
                    except vxserver.ServerError:
                        pass
                print("a listed master's relay taken %.2f s after a forged flood from its address"
                      % (time.monotonic() - start), file=sys.stderr)
                self.assertNotIn("Flood protection bans 127.0.0.1", m.stdout())
                self.assertEqual(m.quit(), 0, m.describe())
        finally:
            for s in (peer, sink, real):
                s.close()


if __name__ == "__main__":
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
