"""End-to-end: AI players really drive their cycles in the rounds of the
real server. On an arena shrunk to an eighth of the default square, a
test client's cycle that never turns hits a wall within seconds; the AI
cycles of the same round turn again and again and live on until the round
is over, far longer than the straight one, as their syncs tell."""

import unittest

import vxcycles
import vxgame
import vxrounds

ARGS = None
BOUND = vxrounds.BOUND
ROUNDS = 2
SPEED = 20.0
# the default square of 500 at 2^(-6/2)
SIDE = 500 / 8.0
ARENA = "SP_NUM_AIS 2\nSP_SIZE_FACTOR -6\nCYCLE_SPEED %g\n" % SPEED


class Server(vxrounds.AIRoundServer):
    def __init__(self):
        super().__init__(ARGS.server, ARGS.data, ARENA)


def lifetime(syncs):
    """The game time of the cycle's death, or of its last sync when it
    lived on to the end of the round (rounds start driving at 0)."""
    dead = [x for x in syncs if x.alive == 0]
    return dead[0].time if dead else syncs[-1].time


class AICycles(unittest.TestCase):
    def test_ai_cycles_outlive_a_cycle_that_never_turns(self):
        with Server() as s:
            a, alice, fa = s.joined("127.0.0.2", "Alice")
            watch = vxcycles.CycleWatch(a)
            s.goal([a], fa, vxgame.PLAYING)
            seen = set()
            for n in range(ROUNDS):
                with self.subTest(round=n + 1):
                    start = len(s.srv.stdout())

                    def mine():
                        return [c for c, x in watch.created.items() if c not in seen and x.player == alice]
                    s.until([a], lambda: mine() and any(x.alive == 0 for x in watch.of(mine()[0])),
                            "the death of Alice's cycle", BOUND)
                    end = s.printed([a], vxrounds.ROUND_END, start)
                    cycles = [c for c in watch.created if c not in seen]
                    straight = watch.of(mine()[0])
                    seen.update(cycles)
                    ais = [c for c in cycles if watch.created[c].player != alice]
                    self.assertEqual(len(ais), 2, s.srv.describe())

                    # the straight cycle: no turn, dead before it could
                    # have crossed the arena
                    self.assertEqual(straight[-1].turns, straight[0].turns)
                    died = lifetime(straight)
                    self.assertLess(died, SIDE / SPEED + 0.5, [x.pos for x in straight])
                    # it died first, as the ladder log tells
                    text = s.srv.stdout()[start:end]
                    deaths = [l for l in text.splitlines() if l.startswith("[L] DEATH_")]
                    self.assertTrue(deaths and deaths[0].split()[2] == "alice", text)

                    # every AI cycle turned, again and again, and lived at
                    # least twice as long
                    for c in ais:
                        syncs = watch.of(c)
                        self.assertGreaterEqual(syncs[-1].turns - syncs[0].turns, 2, c)
                        self.assertGreaterEqual(lifetime(syncs), 2 * died, (c, died, lifetime(syncs)))
                        self.assertGreater(lifetime(syncs), SIDE / SPEED + 1, c)


if __name__ == "__main__":
    import vxserver
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
