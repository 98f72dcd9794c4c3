"""Moderation test helpers: a server with players on clients of their own
loopback addresses, console texts (message 8) a client was sent, and waits
for what the server prints."""

import vxlogin
import vxplayer

BOUND = vxplayer.BOUND


def console_texts(client):
    """Every console text (message 8) the client was sent, in order."""
    return [m.reader().string() for m in client.received if m.desc == vxlogin.CONSOLE_OUT]


class ModServer(vxplayer.Watched, vxplayer.PlayerServer):
    """The real server with player clients; console commands are typed on
    its standard input. A clean exit leaves no sanitizer report."""

    def __init__(self, binary, data, extra="", **kw):
        # as the player server, with the files of VxServer passed on
        vxlogin.LoginServer.__init__(self, binary, data, extra="CONSOLE_LADDER_LOG 1\n" + extra, **kw)

    def told(self, client, text, others=()):
        """Waits until a console text sent to client contains text."""
        self.until([client] + list(others), lambda: any(text in t for t in console_texts(client)),
                   "%r to the client" % text)

    def seen(self, client, desc, first_word, others=()):
        """Waits until the client was sent a message of that type whose
        first word is first_word."""
        self.until([client] + list(others),
                   lambda: any(m.desc == desc and m.data[:1] == [first_word] for m in client.received),
                   "message %d about %d" % (desc, first_word))

    def player(self, host, name):
        """A client on host with one player of that name, entered."""
        c = self.player_client(host)
        oid = c.create_player(name)
        self.printed([c], "[L] PLAYER_ENTERED %s " % name.lower())
        return c, oid
