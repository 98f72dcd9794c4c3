"""The chat side of the test client, written from the wire format alone
(Python 3 standard library only).

  200 "Chat":        client to server [player id][line]
                     server to client (relay form) [speaker id][bare text]
  203 "Chat Client": server to client [speaker id][complete display line]
  8   console text:  the legacy form, [display line + "\\n"]

Which form a client receives depends on the newest protocol version it
speaks: 6 and later 203, 3 to 5 the relay form, older the console text.
"""

import re
import time

import vxclient
import vxplayer

CHAT = 200
CHAT_CLIENT = 203
CONSOLE = 8

# protocol version ranges of the three kinds of client
HANDLER = (0, 17)
RELAY = (0, 4)
LEGACY = (0, 2)

COLOR = re.compile(r"0x(RESETT|[0-9a-fA-F]{6})")


def plain(text):
    """The text without colour codes."""
    return COLOR.sub("", text)


class ChatLine:
    """One chat message a client received, in whatever form."""

    def __init__(self, message):
        self.desc = message.desc
        r = message.reader()
        if message.desc == CONSOLE:
            self.speaker = None
            self.text = r.string()
        else:
            self.speaker = r.word()
            self.text = r.string()

    @property
    def plain(self):
        return plain(self.text)

    def __repr__(self):
        return "ChatLine(%d, %r, %r)" % (self.desc, self.speaker, self.text)


class ChatClient(vxplayer.PlayerClient):
    """A player client that speaks and collects chat lines."""

    def say(self, oid, line):
        self.send(self.message(CHAT, [oid] + vxclient.enc_string(line)))

    def chat_lines(self, kinds=(CHAT, CHAT_CLIENT, CONSOLE)):
        return [ChatLine(m) for m in self.received if m.desc in kinds]

    def wait_chat(self, predicate, timeout=30.0, kinds=(CHAT, CHAT_CLIENT, CONSOLE)):
        """The first chat line (ChatLine) received so far or within timeout
        for which predicate holds; None on time-out."""
        deadline = time.monotonic() + timeout
        while True:
            for line in self.chat_lines(kinds):
                if predicate(line):
                    return line
            if time.monotonic() >= deadline:
                return None
            self.pump(0.2)

    def has_chat(self, predicate, kinds=(CHAT, CHAT_CLIENT, CONSOLE)):
        return any(predicate(line) for line in self.chat_lines(kinds))


class ChatServer(vxplayer.PlayerServer):
    def chat_client(self, host, version=HANDLER):
        """A logged-in chat client on host speaking the version range."""
        return self.logged_in(ChatClient(self.port, host=host), version=version)
