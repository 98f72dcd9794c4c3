"""A UDP socket on a loopback host of its own (127.0.0.<host>): a machine
without a connection, as far as the server can tell. For end-to-end tests
of what the server answers strangers (Python 3 standard library only)."""

import socket
import time

import vxclient


class Stranger:
    def __init__(self, host, port, wait=20.0):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.%d" % host, 0))
        self.server = ("127.0.0.1", port)
        self.wait = wait

    def close(self):
        self.sock.close()

    def send(self, *types):
        msgs = [vxclient.Message(t, 0, []) for t in types]
        self.sock.sendto(vxclient.encode_datagram(msgs, vxclient.SLOT_NONE), self.server)

    def send_words(self, words):
        """Sends the words as they are (any datagram, well formed or not);
        returns its size in bytes."""
        data = b"".join((w & 0xFFFF).to_bytes(2, "big") for w in words)
        self.sock.sendto(data, self.server)
        return len(data)

    def ask(self, request, answer, tries=4):
        """Sends the request until its answer comes (a datagram can be lost
        while the server refreshes its listening socket); the answer or
        None."""
        for _ in range(tries):
            self.send(request)
            got = self.next_message(timeout=self.wait / tries)
            while got is not None and got.desc != answer:
                got = self.next_message(timeout=self.wait / tries)
            if got is not None:
                return got
        return None

    def peer(self):
        """Whom datagrams are taken from: the server, or anyone while the
        stranger has no server (one that waits to be found)."""
        return self.server if self.server[1] else None

    def next_message(self, timeout=None):
        """The first message of the next datagram, or None after timeout."""
        data = vxclient.receive_from(self.sock, self.peer(), self.wait if timeout is None else timeout)
        if data is None:
            return None
        msgs, _ = vxclient.decode_datagram(data)
        return msgs[0]

    def datagrams_until_answer(self, answer_type, timeout=None):
        """Every datagram up to and including the first that holds
        answer_type, as (size, messages)."""
        got = []
        deadline = time.monotonic() + (self.wait if timeout is None else timeout)
        while time.monotonic() < deadline:
            data = vxclient.receive_from(self.sock, self.peer(), deadline - time.monotonic())
            if data is None:
                break
            msgs, _ = vxclient.decode_datagram(data)
            got.append((len(data), msgs))
            if any(m.desc == answer_type for m in msgs):
                return got
        raise AssertionError("no answer of type %d; got %r" % (answer_type, got))
