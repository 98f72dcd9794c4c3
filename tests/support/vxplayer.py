"""The player side of the test client: clients on their own loopback
addresses (127.0.0.2, 127.0.0.3, ... are separate machines to the server),
object ids reserved, players created with creation message 201 and kept in
sync, written from the wire format alone (Python 3 standard library only).

Player payload (after [object id] in a sync, after [object id][owner] in
the creation message 201 "ePlayerNetID"):
  r, g, b (u16 each), ping charity (u16), name (string), ping (float),
  flags (u16: 1 chatting, 2 spectating, 4 stealth), score (int),
  [disconnected (u16), [team wish id (u16), team id (u16),
  preferred team size (int), team named after me (bool)]]
"""

import select
import socket
import time

import vxclient
import vxlogin
import vxobjects

PLAYER = 201
PLAYER_REMOVED = 202

BOUND = 30.0  # seconds a wait may take before it counts as lost


def payload(name="Player", color=(15, 15, 15), charity=100, ping=0.0, flags=0, score=0,
            parts=3, disconnected=0, wish=0, team=0, team_size=1, named_after_me=False):
    """The words of a player's sync payload; parts 1 stops after the score,
    2 after the disconnected word, 3 writes all thirteen fields."""
    words = [c & 0xFFFF for c in color] + [charity & 0xFFFF]
    words += vxclient.enc_string(name)
    words += vxclient.enc_float(ping)
    words += [flags & 0xFFFF]
    words += vxclient.enc_int(score)
    if parts >= 2:
        words += [disconnected]
    if parts >= 3:
        words += [wish, team] + vxclient.enc_int(team_size) + vxclient.enc_bool(named_after_me)
    return words


class PlayerInfo:
    """A player as the server describes it in its creation message 201 or in
    a later sync (which carries no owner: owner is None)."""

    def __init__(self, message):
        r = message.reader()
        self.id = r.word()
        self.owner = r.word() if message.desc == PLAYER else None
        self.color = (r.word(), r.word(), r.word())
        self.charity = r.word()
        self.name = r.string()
        self.ping = r.float()
        self.flags = r.word()
        self.score = r.int()
        self.disconnected = r.word() if r.remaining() else None
        if r.remaining():
            self.wish, self.team = r.word(), r.word()
            self.team_size = r.int()
            self.named_after_me = r.bool()


class PlayerClient(vxlogin.LoginClient):
    """A client bound to its own loopback address."""

    def __init__(self, port, host="127.0.0.2", **kw):
        super().__init__(port, **kw)
        self.sock.close()
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((host, 0))
        self.host = host
        self.free_ids = []
        self.grants = set()  # message ids of the id grants taken

    def reserve_ids(self, count=5, timeout=30.0):
        """Asks for object ids and keeps them for new players."""
        vxobjects.id_request(self, count)
        # a grant whose acknowledgement came late is sent again: taken for
        # the next one, its ids (already in use) would make the next player's
        # creation a repeat, which the server drops
        m = self.wait_for(vxobjects.REQ_ID, timeout, lambda m: m.mid not in self.grants)
        assert m is not None, "no object ids from the server"
        self.grants.add(m.mid)
        self.free_ids += vxobjects.ids_of(m)

    def ready_for_objects(self):
        self.send(self.message(vxobjects.READY_TO_GET_OBJECTS, []))

    def create_player(self, name, **kw):
        """Sends a creation message 201 for a new player; returns its id."""
        if not self.free_ids:
            self.reserve_ids()
        oid = self.free_ids.pop(0)
        self.send(self.message(PLAYER, [oid, self.my_id] + payload(name, **kw)))
        return oid

    def sync_player(self, oid, name, **kw):
        self.send(self.message(vxobjects.NET_SYNC, [oid] + payload(name, **kw)))

    def player_descriptions(self):
        """Every description of a player object this client was sent, in the
        order received (resent messages may repeat older ones)."""
        owners = {}
        out = []
        for m in self.received:
            if m.desc == PLAYER or (m.desc == vxobjects.NET_SYNC and m.data and m.data[0] in owners):
                p = PlayerInfo(m)
                if p.owner is None:
                    p.owner = owners[p.id]
                owners[p.id] = p.owner
                out.append(p)
        return out

    def wait_for_player(self, predicate, timeout=30.0):
        """The first player description (as PlayerInfo) that satisfies
        predicate, already received or arriving within timeout."""
        deadline = time.monotonic() + timeout
        while True:
            for p in self.player_descriptions():
                if predicate(p):
                    return p
            if time.monotonic() >= deadline:
                return None
            self.pump(0.3)


class Watched:
    """Mixed in before a server class: waits that pump the clients until
    something holds, and a clean exit that finds no sanitizer report and no
    internal error on the server's standard error (clients that leave with
    players in flight leave nothing unsound, and every call the running
    server makes into a higher layer finds what that layer registered)."""

    def __exit__(self, *exc):
        result = super().__exit__(*exc)
        err = self.srv.stderr()
        if exc[0] is None:
            assert "Sanitizer" not in err and "runtime error" not in err, err
            assert "Internal Error" not in err, err
        return result

    def until(self, clients, predicate, what, timeout=BOUND):
        """Pumps the clients until predicate() holds (bounded)."""
        deadline = time.monotonic() + timeout
        while not predicate():
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s%s" % (what, self.srv.describe()))
            for c in clients:
                c.pump(0.1)

    def until_together(self, clients, predicate, what, timeout=BOUND):
        """As until, for many clients: each pass waits for a datagram to
        any of them (a tenth of a second at most for all, where until
        gives each client that long in turn) and pumps those it came to."""
        deadline = time.monotonic() + timeout
        while not predicate():
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s%s" % (what, self.srv.describe()))
            ready, _, _ = select.select([c.sock for c in clients], [], [], 0.1)
            for c in clients:
                if c.sock in ready:
                    c.pump(0.001)

    def printed(self, clients, text, start=0):
        """Waits, pumping the clients, for text on standard output behind
        start; returns the offset behind it."""
        self.until(clients, lambda: self.srv.stdout().find(text, start) >= 0, repr(text))
        return self.srv.stdout().find(text, start) + len(text)

    def line(self, clients, line, start=0):
        """Waits for a ladder line behind start; returns the offset behind it."""
        return self.printed(clients, "[L] " + line + "\n", start)


class PlayerServer(vxlogin.LoginServer):
    """The real server with ladder-log lines echoed on standard output."""

    def __init__(self, binary, data, extra="", **kw):
        super().__init__(binary, data, extra="CONSOLE_LADDER_LOG 1\n" + extra, **kw)

    def player_client(self, host):
        """A logged-in client on host, ready for objects."""
        return self.logged_in(PlayerClient(self.port, host=host))

    def logged_in(self, c, **kw):
        """c logged in (kw as login takes them) and ready for objects; a
        login that fails says whether it was denied, and why, or not
        answered."""
        self.clients.append(c)
        a = c.login(**kw)
        if isinstance(a, vxlogin.Deny):
            answer = "the login from %s denied: %r" % (c.host, a.reason)
        else:
            answer = "no answer to the login from %s" % c.host
        assert isinstance(a, vxlogin.Accept), answer + self.srv.describe()
        c.ready_for_objects()
        return c

    def ladder(self, line, start=0):
        """Waits for the ladder line on standard output; returns its end."""
        return self.srv.wait_for("[L] " + line + "\n", start=start)
