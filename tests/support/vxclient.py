"""A small client of the game protocol, written from the wire format alone.

Everything here is plain Python 3 standard library. It encodes and decodes
values, messages and datagrams the way a peer puts them on the wire, and it
wraps a UDP socket with bounded waits, so end-to-end tests can talk to the
real server without sharing any of its code.

Wire summary:
  * a datagram is one or more messages and one trailing 16-bit word, the
    sender's own peer id; every word travels big-endian;
  * a message is [descriptor id][message id (low 16 bits)][data word count]
    followed by its data words;
  * int: two words, low 16 bits first; short: one word; bool: one word;
  * float: packed into a 32-bit int (mantissa bits 0-24, sign bit 25,
    exponent bits 26-31), then written as int;
  * string: byte count (terminating zero included), then the bytes two per
    word, each pair combined from signed bytes (b0 + 256 * b1 mod 2^16).
"""

import atexit
import math
import select
import socket
import struct
import time

# Message type ids used by the tests.
ACK = 1
REQ_INFO = 2
LOGIN_DENY = 3
LOGIN_IGNORE = 4
LOGIN_ACCEPT = 5
LOGIN1 = 6
LOGOUT = 7
CONSOLE_OUT = 8
CENTER_MESSAGE = 9
VERSION = 10
LOGIN2 = 11
TRANSFER_CONFIG = 60

SLOT_NONE = 33           # peer id of an address without a slot
MAX_DATAGRAM_WORDS = 2000


def _u16(v):
    return v & 0xFFFF


def _s8(b):
    b &= 0xFF
    return b - 256 if b >= 128 else b


# ----------------------------------------------------------------- values

def enc_short(v):
    return [_u16(v)]


def enc_int(v):
    v &= 0xFFFFFFFF
    return [v & 0xFFFF, (v >> 16) & 0xFFFF]


def enc_bool(v):
    return [1 if v else 0]


def pack_float(x):
    """The 32-bit integer a float value packs to."""
    neg = x < 0
    x = abs(float(x))
    e = 0
    while x >= 64 and e <= 57:
        x /= 64.0
        e += 6
    while x >= 1 and e <= 62:
        x /= 2.0
        e += 1
    m = int(x * (1 << 25))
    if m > 0x1FFFFFF:
        m = 0x1FFFFFF
    r = m | (e << 26)
    if neg:
        r |= 1 << 25
    return r


def unpack_float(i):
    i &= 0xFFFFFFFF
    m = i & 0x1FFFFFF
    neg = (i >> 25) & 1
    e = (i >> 26) & 0x3F
    x = m / float(1 << 25)
    if neg:
        x = -x
    while e > 5:
        x *= 64.0
        e -= 6
    while e > 0:
        x *= 2.0
        e -= 1
    return x


def enc_float(x):
    return enc_int(pack_float(x))


def enc_bytes(data):
    """data: the bytes of a string INCLUDING its terminating zero."""
    words = [len(data)]
    for k in range(0, len(data) - 1, 2):
        words.append(_u16(_s8(data[k]) + 256 * _s8(data[k + 1])))
    if len(data) % 2:
        words.append(_u16(_s8(data[-1])))
    return words


def enc_string(text, zero_length_empty=True):
    """Encode a text (str or bytes). The empty text becomes a byte count of
    0 when every peer knows zero-length strings, else count 1 and a 0 word."""
    if isinstance(text, str):
        text = text.encode("latin-1")
    if not text:
        return [0] if zero_length_empty else [1, 0]
    return enc_bytes(bytes(text) + b"\0")


def enc_version(vmin, vmax):
    return enc_int(vmin) + enc_int(vmax)


class Reader:
    """Reads values out of a message's data words."""

    def __init__(self, words):
        self.words = list(words)
        self.pos = 0

    def remaining(self):
        return len(self.words) - self.pos

    def word(self):
        if self.pos >= len(self.words):
            raise ValueError("read past the end of the message")
        w = self.words[self.pos]
        self.pos += 1
        return w

    def short(self):
        w = self.word()
        return w - 0x10000 if w >= 0x8000 else w

    def int(self):
        lo = self.word()
        hi = self.word()
        v = lo | (hi << 16)
        return v - (1 << 32) if v >= (1 << 31) else v

    def bool(self):
        return self.word() != 0

    def float(self):
        return unpack_float(self.int() & 0xFFFFFFFF)

    def raw_string(self):
        """The bytes of a string without its terminating zero."""
        n = self.word()
        out = bytearray()
        for _ in range((n + 1) // 2):
            w = self.word()
            first = w & 0xFF
            second = (_u16(w - _s8(first)) >> 8) & 0xFF
            out.append(first)
            out.append(second)
        out = out[:n]
        if n:
            out[n - 1] = 0
        return bytes(out[:max(n - 1, 0)]).split(b"\0")[0]

    def string(self):
        return self.raw_string().decode("latin-1")

    def version(self):
        return (self.int(), self.int())


# --------------------------------------------------------------- messages

class Message:
    def __init__(self, desc, mid=0, data=None):
        self.desc = desc
        self.mid = mid
        self.data = list(data or [])

    def reader(self):
        return Reader(self.data)

    def words(self):
        return [self.desc, _u16(self.mid), len(self.data)] + [_u16(w) for w in self.data]

    def __repr__(self):
        return "Message(desc=%d, id=%d, data=%r)" % (self.desc, self.mid, self.data)


def encode_datagram(messages, sender_id):
    words = []
    for m in messages:
        words.extend(m.words())
    words.append(_u16(sender_id))
    return struct.pack(">%dH" % len(words), *words)


def decode_datagram(data):
    """Returns (messages, trailing sender id). Raises ValueError when a
    length runs past the datagram or the datagram has no trailing word."""
    if len(data) < 2 or len(data) % 2:
        raise ValueError("datagram of %d bytes" % len(data))
    words = list(struct.unpack(">%dH" % (len(data) // 2), data))
    sender = words[-1]
    body = words[:-1]
    msgs = []
    pos = 0
    while len(body) - pos > 2:
        desc, mid, n = body[pos], body[pos + 1], body[pos + 2]
        if n > len(body) - pos - 3:
            raise ValueError("message length runs past the datagram")
        msgs.append(Message(desc, mid, body[pos + 3:pos + 3 + n]))
        pos += 3 + n
    return msgs, sender


class MessageIds:
    """Outgoing message ids: start at 17, wrap from 65535 back to 17."""

    def __init__(self):
        self.current = 1

    def next(self):
        n = (self.current + 1) & 0xFFFF
        if n <= 16:
            n = 17
        self.current = n
        return n


# ----------------------------------------------------------------- client

def read_from(sock, peer):
    """One datagram waiting on sock: its bytes when it came from peer (an
    (address, port) pair; None takes any sender), else None, the datagram
    dropped. A port the kernel hands to a new socket may have been another
    test's client a moment ago, and that test's server may still be sending
    to it: its resends, and at last its denial of the vanished client."""
    data, source = sock.recvfrom(8192)
    if peer is None or source == tuple(peer):
        return data
    return None


def receive_from(sock, peer, timeout):
    """The next datagram from peer (see read_from) within timeout seconds,
    or None."""
    deadline = time.monotonic() + max(timeout, 0)
    while True:
        left = deadline - time.monotonic()
        ready, _, _ = select.select([sock], [], [], max(left, 0))
        if not ready:
            return None
        data = read_from(sock, peer)
        if data is not None:
            return data
        if left <= 0:
            return None


class Client:
    """A UDP endpoint on a loopback address (127.0.0.1 unless local names
    another, which the server sees as another machine) talking to one server
    address."""

    def __init__(self, port, host="127.0.0.1", my_id=0, local="127.0.0.1"):
        self.server = (host, port)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((local, 0))
        self.my_id = my_id
        self.ids = MessageIds()

    def close(self):
        self.sock.close()

    def message(self, desc, data=(), ack=True):
        return Message(desc, self.ids.next() if ack else 0, data)

    def send(self, messages, sender_id=None):
        if isinstance(messages, Message):
            messages = [messages]
        sid = self.my_id if sender_id is None else sender_id
        self.sock.sendto(encode_datagram(messages, sid), self.server)

    def send_raw(self, data):
        self.sock.sendto(data, self.server)

    def receive(self, timeout=2.0):
        """One datagram from the server as (messages, sender id), or None
        after timeout."""
        data = receive_from(self.sock, self.server, timeout)
        return None if data is None else decode_datagram(data)

    def collect(self, predicate, timeout=5.0, ack=True):
        """Receives until a message satisfies predicate or timeout passes.
        Acknowledges every message that asks for it. Returns the message,
        or None."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            got = self.receive(left)
            if got is None:
                return None
            msgs, _ = got
            acks = [m.mid for m in msgs if m.mid]
            if ack and acks:
                self.send(Message(ACK, 0, acks))
            for m in msgs:
                if predicate(m):
                    return m


def wait_for_udp_port(port, timeout=10.0):
    """True once something is bound to the UDP port on 127.0.0.1."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return True
        finally:
            s.close()
        time.sleep(0.05)
    return False


def _ephemeral_range():
    """The ports the kernel hands out to sockets bound to port 0 (and to
    outgoing connections): a port probed free there can be taken by any
    socket before the server binds it."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low, high = (int(v) for v in f.read().split())
        return low, high
    except (OSError, ValueError):
        return 32768, 60999  # the kernel's default


def _port_candidates(count):
    """(start, end) of the widest stretch of ports outside the ephemeral
    range, clear of the privileged ports and of the game's own defaults. A
    server whose port is taken moves on to one of the next 99: those stay
    outside the range as well."""
    low, high = _ephemeral_range()
    below = (10000, low - 100 - count)
    above = (high + 1, 65536 - 100 - count)
    best = max((below, above), key=lambda r: r[1] - r[0])
    if best[1] - best[0] < 100:
        raise RuntimeError("no ports outside the ephemeral range %d-%d" % (low, high))
    return best


# The TCP sockets that hold the blocks handed out by this process. A block
# is reserved across processes by binding the same port numbers for TCP
# (UDP and TCP ports are separate, so the server's UDP sockets never clash
# with these): another test process probing the same block finds the TCP
# port taken and moves on. The reservation ends with the process.
_reserved = []


@atexit.register
def _release_reserved():
    for s in _reserved:
        s.close()
    del _reserved[:]


def free_udp_port_block(count=4, start=None, end=None):
    """A port p such that p .. p+count-1 are free on every address right
    now and stay out of reach of other test processes and of the kernel's
    choice of ports for this process's lifetime (the block lies outside the
    ephemeral range of ip_local_port_range)."""
    import random
    if start is None or end is None:
        start, end = _port_candidates(count)
    for _ in range(500):
        p = random.randrange(start, end - count)
        probes = []
        holders = []
        try:
            for k in range(count):
                t = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                holders.append(t)
                t.bind(("0.0.0.0", p + k))
                s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                probes.append(s)
                s.bind(("0.0.0.0", p + k))
        except OSError:
            for t in holders:
                t.close()
            continue
        finally:
            for s in probes:
                s.close()
        # a long run hands out many blocks; the oldest servers are gone
        while len(_reserved) > 600:
            _reserved.pop(0).close()
        _reserved.extend(holders)
        return p
    raise RuntimeError("no free UDP port block")
