"""End-to-end: a protected cycle held at the rim. A client alone on a small
map commands a turn at a place past the rim, so its cycle reaches the rim
long before the turn and cannot advance while it is still protected. Its
protection runs out by the game's time all the same, the cycle dies at the
rim, the round ends, and the admin message about a cycle lagging behind the
simulation reaches the client at most once, not every frame."""

import shutil
import tempfile
import unittest

import vxchat
import vxcycles
import vxgame
import vxrounds

ARGS = None
BOUND = vxrounds.BOUND
MAP = "T/c/rim-1.vxmap.xml"
LAG_TEXT = "had to kill a cycle because it lagged behind"

# the rim from (0,0) to (120,80), the spawn at (20,40) heading along +x
MAP_TEXT = ('<?xml version="1.0"?>\n'
            '<!DOCTYPE Resource SYSTEM "vxmap-0.2.8.dtd">\n'
            '<Resource type="vxmap" name="rim" version="1" author="T" category="c">'
            '<Map><World><Field>'
            '<Spawn x="20" y="40" xdir="1" ydir="0"/>'
            '<Wall><Point x="0" y="0"/><Point x="0" y="80"/><Point x="120" y="80"/>'
            '<Point x="120" y="0"/><Point x="0" y="0"/></Wall>'
            '</Field></World></Map></Resource>\n')

SETTINGS = ("CYCLE_SPEED 20\nCYCLE_START_SPEED 20\nSIZE_FACTOR 0\nSP_SIZE_FACTOR 0\n"
            "SPEED_FACTOR 0\nSP_SPEED_FACTOR 0\n"
            "CYCLE_FIRST_SPAWN_PROTECTION 1\nCYCLE_INVULNERABLE_TIME 6\n"
            "RESOURCE_REPOSITORY_SERVER http://127.0.0.1:9/resource/\n"
            "RESOURCE_REPOSITORY_CLIENT http://127.0.0.1:9/resource/\n"
            "MAP_FILE %s\n" % MAP)


class Server(vxrounds.RoundServer):
    """A round server on the small map, kept in a resource folder of the
    test's own."""

    def __init__(self, extra=""):
        self.resources = tempfile.mkdtemp(prefix="vxrim-")
        try:
            Server.write_map(self.resources)
            super().__init__(ARGS.server, ARGS.data, "CONSOLE_LADDER_LOG 1\n" + SETTINGS + extra,
                             args=["--resourcedir", self.resources])
        except BaseException:
            shutil.rmtree(self.resources, ignore_errors=True)
            raise

    @staticmethod
    def write_map(folder):
        import vxserver
        vxserver.VxServer.write_files(folder, {MAP: MAP_TEXT})

    def __exit__(self, *exc):
        try:
            return super().__exit__(*exc)
        finally:
            shutil.rmtree(self.resources, ignore_errors=True)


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
    def drive_into_the_rim(self, s, lead):
        """Alice alone; once her cycle drives, one turn command placed lead
        units of distance past the rim. Returns the client, the cycle id,
        the watch and the stdout offset before the command."""
        a, alice, follower = s.joined("127.0.0.2", "Alice")
        watch = vxcycles.CycleWatch(a)
        s.goal([a], follower, vxgame.PLAYING)
        s.until([a], lambda: watch.own_cycle(alice) is not None, "Alice's cycle", BOUND)
        mine = watch.own_cycle(alice)
        s.until([a], lambda: len(watch.of(mine)) >= 1, "a sync of Alice's cycle", BOUND)
        first = watch.of(mine)[-1]
        self.assertLess(abs(first.pos[1] - 40), 1, first.pos)
        self.assertGreater(first.dir[0], 0.99, first.dir)
        start = len(s.srv.stdout())
        x = 120 + lead
        ahead = x - first.pos[0]
        a.send(a.message(vxcycles.DESTINATION, vxcycles.destination_data(
            mine, (x, 40), (0, 1), first.distance + ahead, first.time + ahead / first.speed, first.turns + 1)))
        return a, mine, watch, start

    def test_a_turn_commanded_past_the_rim_ends_at_the_rim_and_the_round_ends(self):
        with Server() as s:
            a, mine, watch, start = self.drive_into_the_rim(s, 5)
            # the cycle dies once its protection is over; alone, the round ends
            s.until([a], lambda: any(x.alive == 0 for x in watch.of(mine)), "Alice's cycle dead", BOUND)
            s.printed([a], vxrounds.ROUND_END, start)
            dead = [x for x in watch.of(mine) if x.alive == 0][0]
            self.assertGreater(dead.pos[0], 115, dead.pos)
            self.assertLessEqual(dead.pos[0], 120.01, dead.pos)
            self.assertIn("[L] DEATH_SUICIDE alice\n", s.srv.stdout()[start:])
            # a little while longer, for any late flood of messages
            s.printed([a], "[L] NEW_ROUND", start)
            count = lag_messages(a)
            print("lag messages received: %d" % count)
            self.assertLessEqual(count, 1)
            self.assertLessEqual(s.srv.stdout().count(LAG_TEXT, start), 1)


if __name__ == "__main__":
    import vxserver
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
