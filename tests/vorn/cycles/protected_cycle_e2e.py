"""End-to-end: a protected cycle held at the rim. A client alone on a small
map commands a turn at a place past the rim, so its cycle reaches the rim
before the turn and cannot advance while it is still protected. Its
protection runs out by the game's time all the same, the cycle dies at the
rim and the round ends, twice over; the admin message about a cycle lagging
behind the simulation reaches the client at most once a cycle, not every
frame."""

import unittest

import vxchat
import vxcycles
import vxgame
import vxrounds
import vxserver

ARGS = None
BOUND = vxrounds.BOUND
MAP = "T/c/rim-1.vxmap.xml"
LAG_TEXT = "had to kill a cycle because it lagged behind"

# the rim from (0,0) to (120,80), the spawn at (20,40) heading along +x
MAP_TEXT = vxrounds.field_map("rim", '<Spawn x="20" y="40" xdir="1" ydir="0"/>'
                              '<Wall><Point x="0" y="0"/><Point x="0" y="80"/><Point x="120" y="80"/>'
                              '<Point x="120" y="0"/><Point x="0" y="0"/></Wall>')

SETTINGS = ("CONSOLE_LADDER_LOG 1\nCYCLE_SPEED 20\nCYCLE_START_SPEED 20\nSIZE_FACTOR 0\n"
            "SP_SIZE_FACTOR 0\nSPEED_FACTOR 0\nSP_SPEED_FACTOR 0\n"
            "CYCLE_FIRST_SPAWN_PROTECTION 1\nCYCLE_INVULNERABLE_TIME 6\n")


class Server(vxrounds.MapRoundServer):
    """A round server on the small map."""

    def __init__(self):
        super().__init__(ARGS.server, ARGS.data, {MAP: MAP_TEXT}, MAP, SETTINGS)


def lag_messages(client):
    """The lag admin messages the client received, each reliable message
    counted once however often it was resent."""
    seen = set()
    count = 0
    for m in client.received:
        if m.desc not in (vxchat.CONSOLE, vxchat.CHAT_CLIENT):
            continue
        if m.mid:
            if (m.desc, m.mid) in seen:
                continue
            seen.add((m.desc, m.mid))
        if LAG_TEXT in vxchat.ChatLine(m).plain:
            count += 1
    return count


class ProtectedCycleAtTheRim(unittest.TestCase):
    def drive_into_the_rim(self, s, a, player, watch, lead):
        """Once the player's cycle of this round drives, one turn command
        placed lead units of distance past the rim. Returns the cycle id."""
        s.until([a], lambda: watch.own_cycle(player) is not None, "the round's cycle", BOUND)
        mine = watch.own_cycle(player)
        s.until([a], lambda: len(watch.of(mine)) >= 1, "a sync of the cycle", BOUND)
        first = watch.of(mine)[-1]
        self.assertLess(abs(first.pos[1] - 40), 1, first.pos)
        self.assertGreater(first.dir[0], 0.99, first.dir)
        x = 120 + lead
        ahead = x - first.pos[0]
        a.send(a.message(vxcycles.DESTINATION, vxcycles.destination_data(
            mine, (x, 40), (0, 1), first.distance + ahead, first.time + ahead / first.speed, first.turns + 1)))
        return mine

    def test_a_turn_commanded_past_the_rim_ends_at_the_rim_and_the_round_ends(self):
        with Server() as s:
            a, alice, follower = s.joined("127.0.0.2", "Alice")
            watch = vxcycles.CycleWatch(a)
            s.goal([a], follower, vxgame.PLAYING)
            start = len(s.srv.stdout())
            # the reported command 5 units past the rim, then one 4 units
            # past, as a client steering 0.2 s ahead places it
            for lead in (5, 4):
                with self.subTest(lead=lead):
                    begun = len(s.srv.stdout())
                    mine = self.drive_into_the_rim(s, a, alice, watch, lead)
                    # the cycle dies once its protection is over; alone, the
                    # round ends
                    s.until([a], lambda: any(x.alive == 0 for x in watch.of(mine)), "the cycle dead", BOUND)
                    dead = [x for x in watch.of(mine) if x.alive == 0][0]
                    self.assertGreater(dead.pos[0], 115, dead.pos)
                    self.assertLessEqual(dead.pos[0], 120.01, dead.pos)
                    end = s.printed([a], vxrounds.ROUND_END, begun)
                    self.assertIn("[L] DEATH_SUICIDE alice\n", s.srv.stdout()[begun:end])
                    # the next round's cycle is another
                    watch.created.clear()
                    watch.syncs.clear()
                    s.printed([a], "[L] NEW_ROUND", end)
            count = lag_messages(a)
            print("lag messages received over both rounds: %d" % count)
            self.assertLessEqual(count, 2)
            self.assertLessEqual(s.srv.stdout().count(LAG_TEXT, start), 2)


if __name__ == "__main__":
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
