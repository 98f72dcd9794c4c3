"""The login side of the test client: builds "login1"/"login2" requests,
reads "login_accept", "login_deny" and the other answers of the login road,
written from the wire format alone (Python 3 standard library only).

Message layouts used here (every field in the wire encoding of vxclient):
  login2 (11):       rate u16, has-info bool, [info string], version
                     (two ints), methods string, salt (8 words)
  login1 (6):        rate u16, info string, version, methods, salt
  login_accept (5):  slot u16, server version (two ints), the client's
                     address text, the salt echoed (8 words)
  login_deny (3):    reason string, redirect name string, redirect port int
  logout (7):        own peer id u16
  transfer config (60): setting name string, then the value
The salt is 16 bytes sent as 8 words: the first word holds byte 14 in its
low half and byte 15 in its high half, the next bytes 12 and 13, and so on
down to bytes 0 and 1.
"""

import os
import time

import vxclient
from vxclient import Message

ACK = vxclient.ACK
LOGIN_DENY = vxclient.LOGIN_DENY
LOGIN_IGNORE = vxclient.LOGIN_IGNORE
LOGIN_ACCEPT = vxclient.LOGIN_ACCEPT
LOGIN1 = vxclient.LOGIN1
LOGOUT = vxclient.LOGOUT
CONSOLE_OUT = vxclient.CONSOLE_OUT
CENTER_MESSAGE = vxclient.CENTER_MESSAGE
VERSION = vxclient.VERSION
LOGIN2 = vxclient.LOGIN2
TRANSFER_CONFIG = vxclient.TRANSFER_CONFIG


def enc_salt(salt):
    """16 bytes -> 8 words, bytes 14/15 first."""
    assert len(salt) == 16
    return [salt[2 * i] | (salt[2 * i + 1] << 8) for i in range(7, -1, -1)]


def dec_salt(reader):
    out = bytearray(16)
    for i in range(7, -1, -1):
        w = reader.word()
        out[2 * i] = w & 0xFF
        out[2 * i + 1] = w >> 8
    return bytes(out)


def login2_data(rate=32, info=None, version=(0, 17), methods=", md5, bmd5", salt=None):
    data = vxclient.enc_short(rate)
    data += vxclient.enc_bool(info is not None)
    if info is not None:
        data += vxclient.enc_string(info)
    data += vxclient.enc_version(*version)
    data += vxclient.enc_string(methods)
    data += enc_salt(salt if salt is not None else bytes(16))
    return data


def login1_data(rate=32, info="", version=(0, 17), methods=", md5, bmd5", salt=None):
    data = vxclient.enc_short(rate)
    data += vxclient.enc_string(info)
    data += vxclient.enc_version(*version)
    data += vxclient.enc_string(methods)
    data += enc_salt(salt if salt is not None else bytes(16))
    return data


class Accept:
    def __init__(self, message):
        r = message.reader()
        self.slot = r.word()
        self.version = r.version()
        self.address = r.string()
        self.salt = dec_salt(r)
        self.mid = message.mid


class Deny:
    def __init__(self, message):
        r = message.reader()
        self.reason = r.string()
        self.redirect = r.string() if r.remaining() else ""
        self.port = r.int() if r.remaining() >= 2 else 0


class LoginClient(vxclient.Client):
    """A client that logs in and then speaks as its slot."""

    def __init__(self, port, **kw):
        super().__init__(port, **kw)
        self.slot = None
        self.received = []   # every message seen, in order
        self.trailing = []   # the trailing sender id of every datagram

    def local_address(self):
        host, port = self.sock.getsockname()
        return "%s:%d" % (host, port)

    def pump(self, duration=0.5, ack=True, until=None):
        """Receives for up to duration seconds (less when until(message) is
        true for a message); acknowledges what asks for it. Returns the
        messages received in this call."""
        got = []
        deadline = time.monotonic() + duration
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return got
            d = self.receive(left)
            if d is None:
                return got
            msgs, sender = d
            self.trailing.append(sender)
            ids = [m.mid for m in msgs if m.mid]
            if ack and ids:
                self.send(Message(ACK, 0, ids))
            got.extend(msgs)
            self.received.extend(msgs)
            if until and any(until(m) for m in msgs):
                return got

    def prove(self, timeout=10.0):
        """Answers the server's anti-spoofing cookie as every client does,
        by acknowledging the ids it arrives with; the server serves this
        address from then on. The request that draws the cookie asks for
        versions no server speaks, so it never logs in. Returns the cookie's
        two ids (None when none came)."""
        deadline = time.monotonic() + timeout
        request = Message(LOGIN2, 0, login2_data(version=(200, 300), salt=bytes(16)))
        while time.monotonic() < deadline:
            self.send(request, sender_id=0)
            d = self.receive(min(1.0, max(deadline - time.monotonic(), 0)))
            if d is None:
                continue
            msgs, sender = d
            if sender == 1 and len(msgs) == 2 and all(m.desc == LOGIN_ACCEPT and not m.data for m in msgs):
                ids = [m.mid for m in msgs]
                self.send(Message(ACK, 0, ids), sender_id=0)
                return ids
        return None

    def send_login2(self, salt=None, **kw):
        self.salt = salt if salt is not None else os.urandom(16)
        self.send(Message(LOGIN2, 0, login2_data(salt=self.salt, **kw)), sender_id=0)

    def login(self, timeout=30.0, **kw):
        """Sends "login2" (resent every half second) until "login_accept" or
        "login_deny" arrives. Returns Accept or Deny (or None on time-out).
        On success the client speaks as its slot from then on."""
        deadline = time.monotonic() + timeout
        self.send_login2(salt=kw.pop("salt", None), **kw)
        salt = self.salt
        while time.monotonic() < deadline:
            got = self.pump(0.5, until=lambda m: m.desc in (LOGIN_ACCEPT, LOGIN_DENY))
            for m in got:
                if m.desc == LOGIN_DENY:
                    return Deny(m)
                if m.desc == LOGIN_ACCEPT and m.data:
                    a = Accept(m)
                    self.slot = a.slot
                    self.my_id = a.slot
                    return a
            self.send(Message(LOGIN2, 0, login2_data(salt=salt, **kw)), sender_id=0)
        return None

    def accepted_login2(self, timeout=30.0, **kw):
        """Sends "login2", resent every half second as a client does (a
        napping server that refreshes its listener throws away what comes
        in meanwhile), until "login_accept" arrives (a cookie too): that
        message, or None on time-out. A "login_deny" is passed over (one
        that ended an earlier connection may still come)."""
        deadline = time.monotonic() + timeout
        self.send_login2(**kw)
        while time.monotonic() < deadline:
            got = self.pump(min(0.5, max(deadline - time.monotonic(), 0.01)),
                            until=lambda m: m.desc == LOGIN_ACCEPT)
            for m in got:
                if m.desc == LOGIN_ACCEPT:
                    return m
            self.send(Message(LOGIN2, 0, login2_data(salt=self.salt, **kw)), sender_id=0)
        return None

    def logout(self):
        self.send(Message(LOGOUT, 0, [self.my_id]))

    def wait_for(self, desc, timeout=30.0, predicate=None):
        """The first message of that type (and predicate) seen from now on."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            got = self.pump(min(0.5, max(deadline - time.monotonic(), 0.01)),
                            until=lambda m: m.desc == desc and (predicate is None or predicate(m)))
            for m in got:
                if m.desc == desc and (predicate is None or predicate(m)):
                    return m
        return None


def config_name(message):
    return message.reader().string()


# By the default rules AI players join every round (one beside a lone human,
# enough to make four players otherwise); the servers of the tests play
# without them unless a test asks for them in its extra settings.
NO_AIS = "SP_NUM_AIS 0\nSP_MIN_PLAYERS 0\nNUM_AIS 0\nMIN_PLAYERS 0\n"


def server_config(port, extra=""):
    """autoexec.cfg text for a server on port."""
    return {"autoexec.cfg": "SERVER_PORT %d\n%s%s" % (port, NO_AIS, extra)}


class LoginServer:
    """The real server on a free port, usable as a context manager: entered
    once it listens, left with every client closed and the server stopped.
    client() hands out a new, not yet logged-in client."""

    def __init__(self, binary, data, extra="", **kw):
        import vxserver
        self.port = vxclient.free_udp_port_block(3)
        self.srv = vxserver.VxServer(binary, data,
                                     config_files=server_config(self.port, extra), **kw)
        self.clients = []

    def __enter__(self):
        self.srv.start()
        try:
            # the napping server refreshes its listening socket on its first
            # nap pass (reading what waits first); tests that send a datagram
            # only once start after that, clear of the instant the socket is
            # closed. The port is the one it bound: a port taken meanwhile
            # moves it on to the next.
            self.port, _ = self.srv.wait_listening(self.port)
        except BaseException:
            self.srv.stop(check=False)
            raise
        return self

    def __exit__(self, exc_type, *exc):
        for c in self.clients:
            c.close()
        # a test that fails already keeps its own report
        self.srv.stop(check=exc_type is None)
        return False

    def client(self, **kw):
        c = LoginClient(self.port, **kw)
        self.clients.append(c)
        return c

    def command(self, line):
        """Types one console line on the server's standard input."""
        self.srv.write(line + "\n")


# ---------------------------------------------------------------------------
# password logins
#
#   password_request (40, server to client): salt (8 words), user name,
#       message, failed before (bool), method, prefix, suffix
#   password_answer (41, client to server): answer (8 words), user name,
#       aborted (bool), automatic (bool), the server address as the client
#       addressed it
#
# The answer for password P, user U, method M, salt S and server address A:
# h = method hash of P; S' = S for "bmd5", else MD5(S + MD5(utf8(A)));
# answer = MD5(h + S'). Texts are Latin-1; "md5" hashes the UTF-8 form of
# prefix + P + suffix ("%u" in them becomes U), "bmd5" the bytes of P and a
# zero byte.

import hashlib

PASSWORD_REQUEST = 40
PASSWORD_ANSWER = 41


class PasswordRequest:
    def __init__(self, message):
        r = message.reader()
        self.salt = dec_salt(r)
        self.user = r.raw_string().decode("latin-1")
        self.message = r.string()
        self.failed_before = r.bool()
        self.method = r.string()
        self.prefix = r.raw_string().decode("latin-1")
        self.suffix = r.raw_string().decode("latin-1")


def _utf8(text):
    return text.encode("latin-1").decode("latin-1").encode("utf-8")


def _rewrite(text, user):
    out, i = "", 0
    while i < len(text):
        if text[i] != "%":
            out += text[i]
        elif i + 1 == len(text):
            out += "%\xff"
        elif text[i + 1] == "u":
            out += user
            i += 1
        else:
            out += text[i:i + 2]
            i += 1
        i += 1
    return out


def method_hash(method, prefix, suffix, user, password):
    if method == "bmd5":
        return hashlib.md5(password.encode("latin-1") + b"\0").digest()
    text = _rewrite(prefix, user) + password + _rewrite(suffix, user)
    return hashlib.md5(_utf8(text)).digest()


def password_answer(request, password, server_address):
    """The 16 bytes a client answers the request with."""
    h = method_hash(request.method, request.prefix, request.suffix, request.user, password)
    salt = request.salt
    if request.method != "bmd5":
        salt = hashlib.md5(salt + hashlib.md5(_utf8(server_address)).digest()).digest()
    return hashlib.md5(h + salt).digest()


def answer_data(answer, user, server_address, aborted=False, automatic=False):
    return (enc_salt(answer) + vxclient.enc_string(user) + vxclient.enc_bool(aborted)
            + vxclient.enc_bool(automatic) + vxclient.enc_string(server_address))


def answer_password_request(client, password, server_address, timeout, describe=""):
    """Waits up to timeout for the server's "password_request" to client
    and answers it with password, made for server_address; returns the
    request. describe: what a failure adds to its message."""
    m = client.wait_for(PASSWORD_REQUEST, timeout)
    assert m is not None, "no password request" + describe
    request = PasswordRequest(m)
    answer = password_answer(request, password, server_address)
    client.send(client.message(PASSWORD_ANSWER, answer_data(answer, request.user, server_address)))
    return request


def answer_remote_request(client, message, password, server_port, expected, user="joe"):
    """Answers a "password_request" for a remote authority on 127.0.0.1:
    the hash goes into expected[0] (where password_authority of vxhttp
    looks for it) before the answer is sent."""
    request = PasswordRequest(message)
    address = "127.0.0.1:%d" % server_port
    answer = password_answer(request, password, address)
    expected[0] = answer.hex()
    client.send(client.message(PASSWORD_ANSWER, answer_data(answer, user, address)))
