"""End-to-end: cycles die on the real server as clients drive them. Two
clients on their own loopback addresses play a round; one steers its cycle
into the rim and the ladder log tells a suicide, or into the other's wall
and it tells a frag, victim first; the scores arrive in the players'
syncs."""

import time
import unittest

import vxcycles
import vxgame
import vxobjects
import vxrounds

ARGS = None
BOUND = vxrounds.BOUND


class Server(vxrounds.RoundServer):
    def __init__(self, extra=""):
        super().__init__(ARGS.server, ARGS.data, "CONSOLE_LADDER_LOG 1\n" + extra)


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1]


def turned(d, side):
    """The direction after a turn: side +1 right, -1 left."""
    return (d[1], -d[0]) if side > 0 else (-d[1], d[0])


WALL = 300


class WallCreation:
    """Message 300: [object id][owner], the owner cycle's id, start point
    (2 floats), direction (2 floats), driven distance and time at the start
    (floats), prediction (int)."""

    def __init__(self, message):
        r = message.reader()
        self.id, self.owner, self.cycle = r.word(), r.word(), r.word()
        self.beg = (r.float(), r.float())
        self.dir = (r.float(), r.float())
        self.distance, self.time = r.float(), r.float()
        self.prediction = r.int()


class WallSync:
    """A wall's sync: [object id], point (2 floats), time (float),
    finalised (word), then, unless the wall is two solid entries, the
    count and the entries, last first: solid (word), position, time."""

    def __init__(self, message):
        r = message.reader()
        self.id = r.word()
        self.point = (r.float(), r.float())
        self.time = r.float()
        self.finalised = r.word()
        self.entries = []
        if r.remaining():
            for _ in range(r.word()):
                self.entries.append((r.word(), r.float(), r.float()))


def walls(client):
    """The wall creations and wall syncs the client received."""
    created = {}
    syncs = []
    for m in client.received:
        if m.desc == WALL:
            w = WallCreation(m)
            created[w.id] = w
        elif m.desc == vxobjects.NET_SYNC and m.data and m.data[0] in created:
            syncs.append(WallSync(m))
    return created, syncs


def scores(client):
    """(player id, score) of every player description the client got."""
    return [(p.id, p.score) for p in client.player_descriptions()]


class Deaths(unittest.TestCase):
    def two_cycles(self, s):
        """Alice's and Bob's clients, watches and cycles, once both cycles
        have been told driving."""
        a, alice, fa = s.joined("127.0.0.2", "Alice")
        b, bob, _ = s.joined("127.0.0.3", "Bob")
        wa, wb = vxcycles.CycleWatch(a), vxcycles.CycleWatch(b)
        s.goal([a, b], fa, vxgame.PLAYING)
        s.until([a, b], lambda: wa.own_cycle(alice) is not None and wb.own_cycle(bob) is not None,
                "the cycles' creation", BOUND)
        mine, theirs = wa.own_cycle(alice), wb.own_cycle(bob)
        s.until([a, b], lambda: len(wa.of(mine)) >= 2 and len(wa.of(theirs)) >= 1, "syncs of both cycles", BOUND)
        return (a, alice, wa, mine), (b, bob, wb, theirs)

    def test_a_cycle_driven_into_the_rim_dies_by_its_own_hand(self):
        with Server() as s:
            (a, alice, wa, mine), (b, bob, wb, theirs) = self.two_cycles(s)
            start = len(s.srv.stdout())
            me, other = wa.of(mine)[-1], wa.of(theirs)[-1]
            # away from Bob, straight for the nearest rim
            away = (me.pos[0] - other.pos[0], me.pos[1] - other.pos[1])
            side = +1 if dot(turned(me.dir, +1), away) > 0 else -1
            wa.turn(mine, side)
            s.printed([a, b], "[L] DEATH_SUICIDE alice\n", start)
            out = s.srv.stdout()[start:]
            self.assertNotIn("DEATH_FRAG", out[:out.find("DEATH_SUICIDE alice")])
            # the suicide costs "SCORE_SUICIDE", told in Alice's player syncs
            # (Bob's client has them: a client keeps its own player)
            p = b.wait_for_player(lambda p: p.id == alice and p.score == -4, BOUND)
            self.assertIsNotNone(p, "Alice's score in her syncs: %r" % scores(b))
            # and the cycle's syncs tell it dead, where it stopped
            s.until([a, b], lambda: any(x.alive == 0 for x in wb.of(mine)), "Alice's cycle dead at Bob", BOUND)
            dead = [x for x in wb.of(mine) if x.alive == 0][0]
            x, y = dead.pos
            self.assertTrue(min(x, y, 500 - x, 500 - y) < 1.0, dead.pos)

    def test_a_cycle_driven_into_anothers_wall_is_fragged(self):
        with Server() as s:
            (a, alice, wa, mine), (b, bob, wb, theirs) = self.two_cycles(s)
            me, other = wa.of(mine)[-1], wa.of(theirs)[-1]
            # the arena's spawn points face each other in pairs along the rim
            self.assertLess(dot(me.dir, other.dir), -0.99, (me.dir, other.dir))
            across = (other.pos[0] - me.pos[0], other.pos[1] - me.pos[1])
            # the cycles drive past each other; once Bob's wall runs beside
            # Alice, she turns into it
            def passed():
                m, o = wa.of(mine)[-1], wa.of(theirs)[-1]
                ahead = (o.pos[0] - m.pos[0], o.pos[1] - m.pos[1])
                return dot(ahead, m.dir) < -20
            s.until([a, b], passed, "the cycles past each other", BOUND)
            start = len(s.srv.stdout())
            side = +1 if dot(turned(wa.of(mine)[-1].dir, +1), across) > 0 else -1
            wa.turn(mine, side)
            first = wa.of(mine)[0]
            s.printed([a, b], "[L] DEATH_FRAG alice bob\n", start)
            out = s.srv.stdout()[start:]
            self.assertNotIn("DEATH_SUICIDE alice", out)

            # Bob was sent Alice's first wall once she turned: it starts where
            # her cycle started, runs the way it drove and ends at the turn
            def first_wall():
                created, syncs = walls(b)
                for w in created.values():
                    if w.cycle == mine and dot(w.dir, first.dir) > 0.99:
                        done = [x for x in syncs if x.id == w.id and x.finalised]
                        if done:
                            return w, done[-1]
                return None
            s.until([a, b], first_wall, "Alice's first wall at Bob", BOUND)
            wall, final = first_wall()
            self.assertEqual(wall.prediction, 0)
            self.assertLess(abs(wall.beg[0] - first.pos[0]) + abs(wall.beg[1] - first.pos[1]), 20, wall.beg)
            along = dot((final.point[0] - wall.beg[0], final.point[1] - wall.beg[1]), first.dir)
            self.assertGreater(along, 20, (wall.beg, final.point))
            self.assertGreaterEqual(final.time, wall.time)
            # "SCORE_KILL" for Bob, "SCORE_DIE" for Alice, in the player syncs
            # the other client receives
            self.assertIsNotNone(a.wait_for_player(lambda p: p.id == bob and p.score == 3, BOUND),
                                 "Bob's frag in the syncs: %r" % scores(a))
            self.assertIsNotNone(b.wait_for_player(lambda p: p.id == alice and p.score == -2, BOUND),
                                 "Alice's loss in the syncs: %r" % scores(b))
            # Alice's cycle died on Bob's wall: beside Bob's path, not at the rim
            s.until([a, b], lambda: any(x.alive == 0 for x in wb.of(mine)), "Alice's cycle dead at Bob", BOUND)
            dead = [x for x in wb.of(mine) if x.alive == 0][0]
            x, y = dead.pos
            self.assertGreater(min(x, y, 500 - x, 500 - y), 10, dead.pos)


if __name__ == "__main__":
    import vxserver
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
