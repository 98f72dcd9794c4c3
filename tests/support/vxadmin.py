"""A server with a local account that has the rights to end it by chat
("/admin QUIT"), and a client logged in to that account."""

import time

import vxchat
import vxlogin
import vxplayer
import vxserver


class AdminServer(vxplayer.Watched, vxchat.ChatServer):
    """A server with a local account of the rights to run QUIT by chat;
    its players join no team, so it waits for players."""

    def __init__(self, server, data):
        # (the password's answer names the address the client addressed:
        # the server trusts what a client on the local network says it saw)
        super().__init__(server, data, "AUTO_TEAM 0\nTRUST_LAN 1\nLOCAL_USER boss pw\nUSER_LEVEL boss@ 1\n")

    def admin(self, timeout=vxserver.TIMEOUT):
        """A client with the player boss, logged in to the account; returns
        the client and the player's id."""
        a = self.chat_client("127.0.0.2")
        boss = a.create_player("boss")
        self.printed([a], "[L] PLAYER_ENTERED boss ")
        a.say(boss, "/login")
        vxlogin.answer_password_request(a, "pw", "127.0.0.1:%d" % self.port, timeout, self.srv.describe())
        self.printed([a], "logged in as boss@ with access level Administrator")
        return a, boss

    def quit_by_chat(self, a, boss, start, timeout=vxserver.TIMEOUT):
        """Says "/admin QUIT" and waits for the exit. A chat line is one
        datagram, which this client sends once: one the server has not
        echoed (after the output's offset start) a second on is said again,
        spelt otherwise (a repeat would be dropped)."""
        spellings = ["QUIT", "quit", "Quit", "EXIT"]
        a.say(boss, "/admin " + spellings.pop(0))
        resend = time.monotonic() + 1.0

        def ended():
            nonlocal resend
            if time.monotonic() >= resend and spellings and \
                    self.srv.stdout().find("Remote admin command", start) < 0:
                a.say(boss, "/admin " + spellings.pop(0))
                resend = time.monotonic() + 1.0
            return not self.srv.running()
        self.until([a], ended, "the exit", timeout)


def banned_in_file(srv):
    """The addresses banned in the server's "bans.txt" (var directory)."""
    out = set()
    for line in srv.read_var("bans.txt").splitlines():
        words = line.split()
        if len(words) >= 2 and float(words[1]) > 0:
            out.add(words[0])
    return out
