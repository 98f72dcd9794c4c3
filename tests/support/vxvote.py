"""The vote side of the test client, written from the wire format alone
(Python 3 standard library only).

  230 "vote cast":                      client to server [item id][bool]
  231 "Kick vote":                      server to older clients [target id][item id];
                                        client to server [target id]
  232 "Server controlled vote":         server to clients [description][details][item id]
  233 "Server controlled vote expired": server to clients
                                        [item id][expired][description][details]
"""

import time

import vxchat
import vxclient

VOTE_CAST = 230
KICK_VOTE = 231
SERVER_VOTE = 232
SERVER_VOTE_CHANGED = 233


class ServerVote:
    """A vote as message 232 announces it."""

    def __init__(self, message):
        r = message.reader()
        self.description = vxchat.plain(r.string())
        self.details = vxchat.plain(r.string())
        self.id = r.word()


class VoteChange:
    """What message 233 tells of a vote."""

    def __init__(self, message):
        r = message.reader()
        self.id = r.word()
        self.expired = r.word() != 0
        self.description = vxchat.plain(r.string())
        self.details = vxchat.plain(r.string())


class KickVote:
    """An older client's form of a vote against a player."""

    def __init__(self, message):
        r = message.reader()
        self.target = r.word()
        self.id = r.word() if r.remaining() else None


class VoteClient(vxchat.ChatClient):
    """A chat client that hears of votes and casts them."""

    def cast(self, item_id, in_favour=True):
        self.send(self.message(VOTE_CAST, [item_id & 0xFFFF] + vxclient.enc_bool(in_favour)))

    def propose_kick(self, target_id):
        """An older client's proposal: message 231 on the target."""
        self.send(self.message(KICK_VOTE, [target_id & 0xFFFF]))

    def send_server_vote(self, description, details, item_id):
        """Message 232 in the server's form, which a client must not send."""
        data = vxclient.enc_string(description) + vxclient.enc_string(details) + [item_id & 0xFFFF]
        self.send(self.message(SERVER_VOTE, data))

    def send_vote_change(self, item_id, expired, description, details):
        """Message 233 in the server's form, which a client must not send."""
        data = [item_id & 0xFFFF, 1 if expired else 0]
        data += vxclient.enc_string(description) + vxclient.enc_string(details)
        self.send(self.message(SERVER_VOTE_CHANGED, data))

    def votes(self):
        return [ServerVote(m) for m in self.received if m.desc == SERVER_VOTE]

    def changes(self):
        return [VoteChange(m) for m in self.received if m.desc == SERVER_VOTE_CHANGED]

    def wait_vote(self, predicate, timeout=30.0):
        """The first announced vote (ServerVote) for which predicate holds,
        received so far or within timeout; None on time-out."""
        deadline = time.monotonic() + timeout
        while True:
            for v in self.votes():
                if predicate(v):
                    return v
            if time.monotonic() >= deadline:
                return None
            self.pump(0.2)


class VoteServer(vxchat.ChatServer):
    def vote_client(self, host, version=vxchat.HANDLER):
        """A logged-in vote client on host speaking the version range."""
        return self.logged_in(VoteClient(self.port, host=host), version=version)
