"""The game timer as a test client sees it, written from the wire format
alone (Python 3 standard library only).

Message layouts (16-bit words):
  eTimer (210):    creation: [object id][owner] then game time (float) and
                   speed (float)
  net_sync (24):   [object id] then game time (float) and speed (float)
  ready to get objects (25): nothing; the server sends replicated objects
                   only to clients that said so
"""

import vxobjects

TIMER = 210


class TimerMessage:
    """One creation or sync of the timer: object id, game time, speed, and
    the message id (0 for an unreliable sync)."""

    def __init__(self, message):
        r = message.reader()
        self.created = message.desc == TIMER
        self.id = r.word()
        self.owner = r.word() if self.created else None
        self.time = r.float()
        self.speed = r.float()
        self.mid = message.mid

    def __repr__(self):
        return "TimerMessage(%s id=%d time=%.4f speed=%g)" % (
            "create" if self.created else "sync", self.id, self.time, self.speed)


def ready_for_objects(client):
    """Tells the server that objects may come (reliable)."""
    client.send(client.message(vxobjects.READY_TO_GET_OBJECTS, []))


def sync_interval(sent_time):
    """How long the server waits after sending a game time before it sends
    the next sync: faster before the round, once a second from 3 on; a break
    before the countdown's start at -4, however long, as often as that
    start."""
    return 3.0 / (6.0 - max(sent_time, -4.0)) if sent_time < 3 else 1.0


class TimerWatch:
    """Collects the timer messages one client receives, each message once."""

    def __init__(self, client):
        self.client = client
        self.created = []
        self.syncs = []
        self._seen = set()
        self._timer_ids = set()

    def _take(self, messages):
        for m in messages:
            if m.desc not in (TIMER, vxobjects.NET_SYNC) or len(m.data) < 5:
                continue
            if m.mid and (m.desc, m.mid) in self._seen:
                continue  # a resend
            self._seen.add((m.desc, m.mid))
            t = TimerMessage(m)
            if t.created:
                self.created.append(t)
                self._timer_ids.add(t.id)
            elif t.id in self._timer_ids:
                self.syncs.append(t)

    def pump_until(self, predicate, timeout=60.0):
        """Receives until predicate(self) holds; True when it did."""
        import time
        deadline = time.monotonic() + timeout
        while not predicate(self):
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            self._take(self.client.pump(min(0.5, left)))
        return True

    def times(self):
        """Every game time received for the newest timer, in order."""
        if not self.created:
            return []
        newest = self.created[-1]
        return [newest.time] + [s.time for s in self.syncs if s.id == newest.id]
