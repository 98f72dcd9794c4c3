"""The round states as a test client sees and reports them, written from
the wire format alone (Python 3 standard library only).

Message layouts (16-bit words):
  game (310):              creation: [object id][owner] ... [goal state]
  net_sync (24):           [object id] ... [goal state] (the last word)
  client_gamestate (311):  [state], the state the client has reached
  sync_msg (28) / sync_ack (27): the server's barrier and its answer

A client steps through the ring of round states up to the goal the server
sends, as a real client does, reports every state it reaches and answers
the server's barriers.
"""

import vxobjects

GAME = 310
CLIENT_GAMESTATE = 311
RING = 80
AHEAD = 20

# the state that follows each one
NEXT = {0: 10, 7: 10, 10: 20, 20: 30, 30: 35, 35: 40, 40: 50, 50: 60, 60: 70, 70: 7}
PLAYING = 50


def distance(a, b):
    """How far a lies past b on the ring."""
    return (a - b) % RING


def reached(state, goal):
    return distance(state, goal) <= AHEAD


class RoundFollower:
    """Follows the goal of the game one client was sent and answers the
    server's barriers; with report set, steps towards the goal and reports
    every state reached (message 311)."""

    def __init__(self, client, report=True):
        self.client = client
        self.report = report
        self.game_id = None
        self.goal = None
        self.state = 0
        self.goals = []      # every goal taken, in order
        self.reported = []   # every state reported, in order

    def take(self, messages):
        for m in messages:
            if m.desc == vxobjects.SYNC_MSG and len(m.data) >= 4:
                self.client.send(self.client.message(vxobjects.SYNC_ACK, [m.data[3]]))
            elif m.desc == GAME and len(m.data) >= 3:
                if m.data[0] != self.game_id:
                    self.game_id = m.data[0]
                    self.goal = None
                    self.state = 0
                self._goal(m.data[-1])
            elif m.desc == vxobjects.NET_SYNC and m.data and m.data[0] == self.game_id and len(m.data) >= 2:
                self._goal(m.data[-1])
        self._step()

    def _goal(self, goal):
        # a goal at most 20 states behind the one held is an old message
        if self.goal is None or distance(self.goal, goal) > AHEAD:
            self.goal = goal
            self.goals.append(goal)

    def _step(self):
        if self.goal is None or not self.report:
            return
        while not reached(self.state, self.goal):
            self.state = NEXT.get(self.state, 7)
            self.reported.append(self.state)
            self.client.send(self.client.message(CLIENT_GAMESTATE, [self.state]))


def follow(client, report=True):
    """Makes every receive of the client feed a RoundFollower; returns it."""
    follower = RoundFollower(client, report)
    inner = client.pump

    def pump(*args, **kw):
        got = inner(*args, **kw)
        follower.take(got)
        return got
    client.pump = pump
    follower.take(client.received)
    return follower
