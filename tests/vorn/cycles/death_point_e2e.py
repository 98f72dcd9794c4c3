"""End-to-end: where the clients are told a cycle died when it runs into
walls that cross or nearly coincide, at game scale and near the arena's
reach. Six clients on their own loopback addresses play two rounds on a
map of lanes; each cycle drives straight along its lane into a cluster of
walls (one wall laid twice, another crossing it a hair aslant, two walls a
hair apart, one nearly along the lane), and every sync that tells it dead
must put it on the wall it hit, not where the grid's faces round the
crossing led it."""

import unittest

import vxcycles
import vxrounds
import vxserver

ARGS = None
BOUND = vxrounds.BOUND
MAP = "T/c/lanes-1.vxmap.xml"
ROUNDS = 2


def cluster(o, tiny):
    """The walls of one cluster around o: a wall laid twice along x = o.x,
    one crossing it at o + (0, -45), tiny aslant, two walls tiny apart
    further up, and one that runs nearly along the lane at y = o.y + 80,
    crossing it at o + (-20, 80)."""
    x, y = o
    return [((x, y - 53), (x, y - 37)),
            ((x, y - 53), (x, y - 37)),
            ((x - tiny, y - 53), (x + tiny, y - 37)),
            ((x, y + 10), (x, y + 30)),
            ((x + tiny, y + 10), (x + tiny, y + 30)),
            ((x - 40, y + 80 + tiny), (x, y + 80 - tiny))]


# the game-scale cluster round the origin; the other near the reach, where
# a float step is 1/256 and the walls lie two steps apart
NEAR = (0.0, 0.0)
FAR = (60000.0, 60000.0)
WALLS = cluster(NEAR, 1e-4) + cluster(FAR, 2 / 256.0)
RIM = [(-300.0, -300.0), (60300.0, -300.0), (60300.0, 60300.0), (-300.0, 60300.0), (-300.0, -300.0)]
# each lane starts 80 units west of its cluster, heading east: into the
# slanted wall a hair short of the doubled one, into the pair, and into the
# wall nearly along the lane
LANES = [(o[0] - 80, o[1] + dy) for o in (NEAR, FAR) for dy in (-48.1754, 20.3, 80)]


def wall_xml(points):
    return "<Wall>%s</Wall>" % "".join('<Point x="%r" y="%r"/>' % p for p in points)


MAP_TEXT = vxrounds.field_map(
    "lanes", "".join('<Spawn x="%r" y="%r" xdir="1" ydir="0"/>' % lane for lane in LANES) +
    wall_xml(RIM) + "".join(wall_xml(w) for w in WALLS))

SETTINGS = ("CONSOLE_LADDER_LOG 1\nCYCLE_SPEED 20\nCYCLE_START_SPEED 20\nSIZE_FACTOR 0\n"
            "SP_SIZE_FACTOR 0\nSPEED_FACTOR 0\nSP_SPEED_FACTOR 0\nFINISH_TYPE 0\nSP_FINISH_TYPE 0\n")


def distance_to_segment(p, seg):
    (ax, ay), (bx, by) = seg
    vx, vy = bx - ax, by - ay
    t = ((p[0] - ax) * vx + (p[1] - ay) * vy) / (vx * vx + vy * vy)
    t = min(1.0, max(0.0, t))
    dx, dy = p[0] - (ax + t * vx), p[1] - (ay + t * vy)
    return (dx * dx + dy * dy) ** 0.5


def first_wall_east_of(start):
    """The first wall that the line east from start crosses, and where."""
    best = None
    for seg in WALLS:
        (ax, ay), (bx, by) = seg
        if (ay - start[1]) * (by - start[1]) > 0 or ay == by:
            continue
        x = ax + (bx - ax) * (start[1] - ay) / (by - ay)
        if x > start[0] and (best is None or x < best[1]):
            best = (seg, x)
    return best


class Server(vxrounds.MapRoundServer):
    def __init__(self):
        super().__init__(ARGS.server, ARGS.data, {MAP: MAP_TEXT}, MAP, SETTINGS)


class DeathPoints(unittest.TestCase):
    def test_every_cycle_is_told_dead_on_the_wall_it_hit(self):
        with Server() as s:
            # one player for each lane: the spawn points are taken in turn
            everyone = [s.joined("127.0.0.%d" % (i + 2), name)[0]
                        for i, name in enumerate(["Ann", "Bob", "Cid", "Dee", "Eve", "Fay"][:len(LANES)])]
            watch = vxcycles.CycleWatch(everyone[0])

            def dead():
                """{cycle id: (its first sync, the syncs that tell it dead)}"""
                found = {}
                for cid in watch.created:
                    syncs = watch.of(cid)
                    deaths = [x for x in syncs if x.alive == 0]
                    if deaths:
                        found[cid] = (syncs[0], deaths)
                return found
            s.until(everyone, lambda: len(dead()) >= ROUNDS * len(LANES), "%d rounds' deaths" % ROUNDS,
                    BOUND * ROUNDS)

            checked = 0
            for cid, (first, deaths) in sorted(dead().items()):
                lane = min(LANES, key=lambda l: abs(l[1] - first.pos[1]) + abs(l[0] - first.pos[0]))
                self.assertLess(abs(lane[1] - first.pos[1]), 1, (lane, first.pos))
                wall, x = first_wall_east_of(lane)
                for death in deaths:
                    self.assertLessEqual(distance_to_segment(death.pos, wall), 0.01,
                                         "cycle %d of the lane from %r told dead at %r; the wall it hit runs "
                                         "%r-%r (crossed at x %r)" % (cid, lane, death.pos, wall[0], wall[1], x))
                checked += 1
            self.assertGreaterEqual(checked, ROUNDS * len(LANES))


if __name__ == "__main__":
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
