"""End-to-end: a cycle that drives out of a map whose walls leave one side
open. Alone on the server with rounds that end only when every cycle is
dead, the player's cycle heads for the open side; once it is lost outside
the arena it dies there, and the round ends."""

import unittest

import vxcycles
import vxgame
import vxrounds
import vxserver

ARGS = None
BOUND = vxrounds.BOUND
MAP = "T/c/open-1.vxmap.xml"

# walls on three sides of (0,0)-(100,100), the top left open; the spawn in
# the middle, heading for the open side
MAP_TEXT = vxrounds.field_map("open", '<Spawn x="50" y="50" xdir="0" ydir="1"/>'
                              '<Wall><Point x="0" y="100"/><Point x="0" y="0"/>'
                              '<Point x="100" y="0"/><Point x="100" y="100"/></Wall>')

SETTINGS = ("CONSOLE_LADDER_LOG 1\nCYCLE_SPEED 20\nCYCLE_START_SPEED 20\nSIZE_FACTOR 0\n"
            "SP_SIZE_FACTOR 0\nSPEED_FACTOR 0\nSP_SPEED_FACTOR 0\nFINISH_TYPE 0\nSP_FINISH_TYPE 0\n")


class Server(vxrounds.MapRoundServer):
    """A round server on the open map."""

    def __init__(self):
        super().__init__(ARGS.server, ARGS.data, {MAP: MAP_TEXT}, MAP, SETTINGS)


class OpenMap(unittest.TestCase):
    def test_a_cycle_that_leaves_the_arena_dies_and_its_round_ends(self):
        with Server() as s:
            a, alice, follower = s.joined("127.0.0.2", "Alice")
            watch = vxcycles.CycleWatch(a)
            s.goal([a], follower, vxgame.PLAYING)
            begun = len(s.srv.stdout())
            s.until([a], lambda: watch.own_cycle(alice) is not None, "the round's cycle", BOUND)
            mine = watch.own_cycle(alice)
            s.until([a], lambda: len(watch.of(mine)) >= 1, "a sync of the cycle", BOUND)
            first = watch.of(mine)[0]
            self.assertLess(abs(first.pos[0] - 50), 1, first.pos)
            self.assertGreater(first.dir[1], 0.99, first.dir)

            # it drives straight out through the open side and dies beyond
            # it: the walls' box ends at y = 100
            s.until([a], lambda: any(x.alive == 0 for x in watch.of(mine)), "the cycle dead", BOUND)
            dead = [x for x in watch.of(mine) if x.alive == 0][0]
            self.assertGreater(dead.pos[1], 100, dead.pos)
            # (its moves end 30 units past the box)
            self.assertLessEqual(dead.pos[1], 130.01, dead.pos)
            self.assertLess(abs(dead.pos[0] - 50), 1, dead.pos)
            alive = [x for x in watch.of(mine) if x.alive != 0]
            self.assertTrue(all(x.pos[1] < dead.pos[1] + 1e-3 for x in alive), [x.pos for x in alive])
            print("the cycle died at %s, %.2f s after its first sync" % (dead.pos, dead.time - first.time))

            # alone and dead, the round is over
            s.printed([a], vxrounds.ROUND_END, begun)


if __name__ == "__main__":
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
