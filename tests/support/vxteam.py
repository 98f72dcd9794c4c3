"""Teams as a test client sees them, written from the wire format alone
(Python 3 standard library only).

Message layouts (16-bit words):
  eTeam (220):     creation: [object id][owner] then the sync fields
  net_sync (24):   [object id] then red, green, blue (u16 each), name
                   (string), max players (int), max imbalance (int),
                   score (int)
  net_control (23) to a player: [player id][command (short)] then, for
                   command 0 (join), the wished team's id (0: none);
                   command 1 asks for a new team
"""

import time

import vxclient
import vxobjects

TEAM = 220


class TeamInfo:
    """A team as the server describes it in a creation or a sync."""

    def __init__(self, message):
        r = message.reader()
        self.id = r.word()
        if message.desc == TEAM:
            r.word()  # owner
        self.color = (r.word(), r.word(), r.word())
        self.name = r.string()
        self.max_players = r.int()
        self.max_imbalance = r.int()
        self.score = r.int()

    def __repr__(self):
        return "TeamInfo(%d %r %s)" % (self.id, self.name, self.color)


def join_team(client, player_id, team_id):
    """Asks the server to put the player into the team (0: none)."""
    client.send(client.message(vxobjects.NET_CONTROL, [player_id] + vxclient.enc_short(0) + [team_id]))


def new_team(client, player_id):
    """Asks the server for a new team for the player."""
    client.send(client.message(vxobjects.NET_CONTROL, [player_id] + vxclient.enc_short(1)))


def team_descriptions(client):
    """Every description of a team this client was sent, in order."""
    teams = set()
    out = []
    for m in client.received:
        if m.desc == TEAM:
            teams.add(m.data[0])
            out.append(TeamInfo(m))
        elif m.desc == vxobjects.NET_SYNC and m.data and m.data[0] in teams:
            out.append(TeamInfo(m))
    return out


def wait_for_team(client, predicate, timeout=30.0):
    """The first team description that satisfies predicate, already
    received or arriving within timeout."""
    deadline = time.monotonic() + timeout
    while True:
        for t in team_descriptions(client):
            if predicate(t):
                return t
        if time.monotonic() >= deadline:
            return None
        client.pump(0.3)
