"""End-to-end: the cycles of a round on the real server as clients see
them. Each client receives the creation of its cycle with the colour, then
syncs of it up to ten times a second, while another client hears of the
same cycle about once a second; a turn command the owner sends shows in
the next syncs as a new direction and one more turn."""

import time
import unittest

import vxclient
import vxcycles
import vxgame
import vxobjects
import vxrounds
import vxserver

ARGS = None
BOUND = vxrounds.BOUND


class Server(vxrounds.RoundServer):
    def __init__(self, extra=""):
        super().__init__(ARGS.server, ARGS.data, extra)


def playing(s, clients, follower):
    s.goal(clients, follower, vxgame.PLAYING)


class CycleSync(unittest.TestCase):
    def two_players(self, s):
        a, alice, fa = s.joined("127.0.0.2", "Alice")
        b, bob, _ = s.joined("127.0.0.3", "Bob")
        wa, wb = vxcycles.CycleWatch(a), vxcycles.CycleWatch(b)
        playing(s, [a, b], fa)
        s.until([a, b], lambda: wa.own_cycle(alice) is not None and wb.own_cycle(bob) is not None,
                "the cycles' creation", BOUND)
        return (a, wa, wa.own_cycle(alice)), (b, wb, wb.own_cycle(bob))

    def test_the_owner_hears_of_its_cycle_ten_times_a_second_the_others_once(self):
        with Server() as s:
            (a, wa, mine), (b, wb, _) = self.two_players(s)
            created = wa.created[mine]
            self.assertEqual(len(created.color), 3)
            for c in created.color:
                self.assertTrue(0 <= c <= 1, created.color)
            # Bob knows Alice's cycle too
            s.until([a, b], lambda: mine in wb.created, "Alice's cycle at Bob", BOUND)

            # a window of three seconds while the cycle drives, by the
            # server's own clock (the time each sync carries): how late the
            # clients read them does not matter
            s.until([a, b], lambda: wa.of(mine), "a first sync", BOUND)
            start = wa.of(mine)[-1].time + 0.5

            def window(watch):
                return [x for x in watch.of(mine) if start <= x.time < start + 3.0]
            s.until([a, b], lambda: any(x.time >= start + 3.0 for x in wa.of(mine)) and
                    any(x.time >= start + 3.0 for x in wb.of(mine)), "the window", BOUND)
            alive = window(wa)
            self.assertTrue(alive and all(x.alive == 1 for x in alive), "the cycle lived through the window")
            at_owner = len(alive)
            at_other = len(window(wb))
            # owner: ten a second (sanitizers may lose a few frames)
            self.assertGreaterEqual(at_owner, 18, at_owner)
            self.assertLessEqual(at_owner, 36, at_owner)
            # everybody else: once a second, and a few on demand
            self.assertGreaterEqual(at_other, 2, at_other)
            self.assertLessEqual(at_other, 7, at_other)

            # what a sync says is sound: time goes on, the cycle moves on
            s1, s2 = alive[0], alive[-1]
            self.assertGreater(s2.time, s1.time)
            self.assertGreater(s2.distance, s1.distance)
            self.assertEqual(s2.turns, s1.turns)

    def test_a_turn_command_shows_in_the_next_syncs_and_a_death_is_told_reliably(self):
        with Server() as s:
            (a, wa, mine), (b, wb, theirs) = self.two_players(s)
            s.until([a, b], lambda: len(wa.of(mine)) >= 3, "syncs", BOUND)
            before = wa.of(mine)[-1]
            sent = time.monotonic()
            new_dir = wa.turn(mine, +1)

            def turned():
                return [x for x in wa.of(mine, sent) if x.turns > before.turns]
            s.until([a, b], lambda: turned(), "a sync after the turn", BOUND)
            after = turned()[0]
            self.assertEqual(after.turns, before.turns + 1)
            # the new direction is the one asked for, up to its length
            cross = after.dir[0] * new_dir[1] - after.dir[1] * new_dir[0]
            dot = after.dir[0] * new_dir[0] + after.dir[1] * new_dir[1]
            self.assertAlmostEqual(cross, 0, places=3)
            self.assertGreater(dot, 0)
            # the turn itself is told reliably, to everyone
            self.assertTrue(any(x.reliable for x in turned()))
            s.until([a, b], lambda: any(x.turns > before.turns for x in wb.of(mine, sent)), "Bob hears of it", BOUND)

            killed = time.monotonic()
            s.command("KILL Bob")
            s.until([a, b], lambda: any(x.alive == 0 and x.reliable for x in wa.of(theirs, killed)),
                    "Bob's death at Alice", BOUND)

    def test_the_server_takes_no_cycle_sync_or_creation_from_a_client(self):
        with Server() as s:
            (a, wa, mine), (b, wb, theirs) = self.two_players(s)
            s.until([a, b], lambda: wa.of(mine), "a first sync", BOUND)
            # a sync of its own cycle that puts it somewhere else
            data = list(wa.of(mine)[-1].data)
            data[7:11] = vxclient.enc_float(0) + vxclient.enc_float(0)
            start = len(s.srv.stdout())
            a.send(a.message(vxobjects.NET_SYNC, data))
            s.printed([a, b], "User %d tried to cheat." % a.slot, start)
            # and a cycle of its own making
            start = len(s.srv.stdout())
            b.send(b.message(vxcycles.CYCLE, [theirs + 7, b.slot, 0, 0] + vxclient.enc_float(1) * 3))
            s.printed([b], "User %d tried to cheat." % b.slot, start)


if __name__ == "__main__":
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
