"""The cycle side of the test client: a cycle's creation message and its
syncs as the server sends them, with the moment each arrived, and turn
commands sent as a client does, written from the wire format alone (Python
3 standard library only).

Message layouts (16-bit words):
  cycle (320):       [object id][owner][player id][auto delete]
                     red, green, blue (floats)
  net_sync (24):     [object id] then the cycle's sync:
                     time (float), direction (2 floats), position (2 floats),
                     speed (float), alive (short), distance (float),
                     wall id, turns, braking (short), last turn position
                     (2 floats), rubber, rubber malus (fractions of 65535),
                     last turn command's message id, brake reservoir
                     (fraction of 65535)
  destinaton (321):  position (2 floats), direction (2 floats), distance
                     (float), flags (1 braking, 2 chatting), cycle id,
                     game time (float), turns
"""

import time

import vxclient
import vxobjects

CYCLE = 320
DESTINATION = 321


class CycleCreation:
    def __init__(self, message):
        r = message.reader()
        self.id = r.word()
        self.owner = r.word()
        self.player = r.word()
        self.auto_delete = r.word()
        self.color = (r.float(), r.float(), r.float())


class CycleSync:
    """One sync of a cycle; arrived: the receiver's monotonic clock."""

    def __init__(self, message, arrived=None):
        r = message.reader()
        self.data = list(message.data)
        self.id = r.word()
        self.time = r.float()
        self.dir = (r.float(), r.float())
        self.pos = (r.float(), r.float())
        self.speed = r.float()
        self.alive = r.short()
        self.distance = r.float()
        self.wall = r.word()
        self.turns = r.word()
        self.braking = r.short()
        self.last_turn = (r.float(), r.float())
        self.rubber = r.word()
        self.malus = r.word()
        self.last_command = r.word()
        self.brake = r.word()
        self.arrived = arrived
        self.reliable = message.mid != 0


def destination_data(cycle_id, pos, direction, distance, game_time, turns, braking=False):
    words = vxclient.enc_float(pos[0]) + vxclient.enc_float(pos[1])
    words += vxclient.enc_float(direction[0]) + vxclient.enc_float(direction[1])
    words += vxclient.enc_float(distance)
    words += [1 if braking else 0, cycle_id & 0xFFFF]
    words += vxclient.enc_float(game_time) + [turns & 0xFFFF]
    return words


class CycleWatch:
    """Keeps, for one client, every cycle creation and every cycle sync it
    receives from now on, each sync with the moment it arrived (resends of
    a reliable message counted once)."""

    def __init__(self, client):
        self.client = client
        self.created = {}   # cycle id -> CycleCreation
        self.syncs = []     # CycleSync, in order of arrival
        self._seen = set()
        inner = client.pump

        def pump(*args, **kw):
            got = inner(*args, **kw)
            self.take(got)
            return got
        client.pump = pump

    def take(self, messages):
        now = time.monotonic()
        for m in messages:
            if m.mid:
                key = (m.desc, m.mid)
                if key in self._seen:
                    continue
                self._seen.add(key)
            if m.desc == CYCLE and len(m.data) >= 10:
                c = CycleCreation(m)
                self.created[c.id] = c
            elif m.desc == vxobjects.NET_SYNC and m.data and m.data[0] in self.created:
                try:
                    self.syncs.append(CycleSync(m, now))
                except ValueError:
                    raise AssertionError("short cycle sync: %r" % m)

    def own_cycle(self, player_id):
        """The id of the cycle of that player, or None."""
        for c in self.created.values():
            if c.player == player_id:
                return c.id
        return None

    def of(self, cycle_id, since=0.0):
        """The syncs of the cycle that arrived at or after since."""
        return [s for s in self.syncs if s.id == cycle_id and s.arrived >= since]

    def turn(self, cycle_id, side):
        """Sends a turn command for the cycle, from the newest sync's state:
        side -1 left, +1 right (driving directions turned by 90 degrees)."""
        s = self.of(cycle_id)[-1]
        dx, dy = s.dir
        # where the cycle is by now, as far as the newest sync tells
        ahead = s.speed * (time.monotonic() - s.arrived)
        norm = (dx * dx + dy * dy) ** 0.5 or 1.0
        pos = (s.pos[0] + dx / norm * ahead, s.pos[1] + dy / norm * ahead)
        new_dir = (dy, -dx) if side > 0 else (-dy, dx)
        data = destination_data(cycle_id, pos, new_dir, s.distance + ahead, s.time + ahead / (s.speed or 1.0),
                                s.turns + 1)
        self.client.send(self.client.message(DESTINATION, data))
        return new_dir
