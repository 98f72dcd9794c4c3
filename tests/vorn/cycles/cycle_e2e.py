"""End-to-end: the cycles of a round on the real server. A client's player
gets a cycle when the round starts, and the cycle drives at "CYCLE_SPEED"
as the server's syncs show; "KILL" and a suspension end it, and the death
reaches the client and ends the round; the settings registered at start-up are known
to the console; "DEBUG_GNUPLOT" writes its traces in the var directory
under a name made safe."""

import os
import time
import unittest

import vxcycles
import vxgame
import vxrounds
import vxserver

ARGS = None
BOUND = vxrounds.BOUND
SPEED = 12.0


class Server(vxrounds.RoundServer):
    def __init__(self, extra=""):
        # a constant speed: no start speed to decay from, no walls to push
        super().__init__(ARGS.server, ARGS.data,
                         "CYCLE_SPEED %g\nCYCLE_START_SPEED %g\nCYCLE_ACCEL 0\n" % (SPEED, SPEED) + extra)


def lines(path):
    with open(path) as f:
        return f.read().splitlines()


class Cycles(unittest.TestCase):
    def alone(self, s, name="Alice"):
        """A client with a player, in the playing state, with its cycle."""
        a = s.vote_client("127.0.0.2")
        fa = vxgame.follow(a, True)
        player = a.create_player(name)
        s.printed([a], "[L] PLAYER_ENTERED ")
        wa = vxcycles.CycleWatch(a)
        s.goal([a], fa, vxgame.PLAYING)
        s.until([a], lambda: wa.own_cycle(player) is not None, "the cycle's creation", BOUND)
        return a, wa, wa.own_cycle(player)

    def test_the_players_cycle_drives_at_the_cycle_speed(self):
        with Server() as s:
            a, wa, mine = self.alone(s)
            s.until([a], lambda: len(wa.of(mine)) >= 2, "syncs", BOUND)
            start = wa.of(mine)[-1]
            s.until([a], lambda: wa.of(mine)[-1].time > start.time + 1.5, "1.5 s of driving", BOUND)
            end = wa.of(mine)[-1]
            self.assertEqual(start.alive, 1)
            self.assertEqual(end.alive, 1)
            self.assertEqual(end.turns, start.turns, "it drove straight on")
            dt = end.time - start.time
            dx = end.pos[0] - start.pos[0]
            dy = end.pos[1] - start.pos[1]
            moved = (dx * dx + dy * dy) ** 0.5
            self.assertAlmostEqual(moved / dt, SPEED, delta=0.05 * SPEED)
            self.assertAlmostEqual((end.distance - start.distance) / dt, SPEED, delta=0.05 * SPEED)
            # along the direction it faces
            norm = (end.dir[0] ** 2 + end.dir[1] ** 2) ** 0.5
            self.assertGreater((dx * end.dir[0] + dy * end.dir[1]) / norm, 0.99 * moved)

    def test_kill_and_suspension_end_a_cycle(self):
        for command in ("KILL Alice", "SUSPEND Alice 2"):
            with self.subTest(command=command), Server() as s:
                a, wa, mine = self.alone(s)
                s.until([a], lambda: wa.of(mine), "a first sync", BOUND)
                sent = time.monotonic()
                s.srv.write(command + "\n")
                s.until([a], lambda: any(x.alive == 0 for x in wa.of(mine, sent)), "the death in a sync", BOUND)
                dead = [x for x in wa.of(mine, sent) if x.alive == 0][0]
                # it died where it stood, and stays dead
                s.until([a], lambda: time.monotonic() > sent + 1.0, "a second", 10)
                for x in wa.of(mine, time.monotonic() - 0.5):
                    self.assertEqual(x.alive, 0)
                    self.assertEqual(x.pos, dead.pos)
                # the only player died: the round ends
                s.printed([a], vxrounds.ROUND_END)

    def test_the_late_settings_are_known_after_start_up(self):
        with Server() as s:
            a, wa, mine = self.alone(s)
            start = len(s.srv.stdout())
            for line in ("CYCLE_WALLS_LENGTH 50", "CYCLE_WALLS_STAY_UP_DELAY 3", "CYCLE_EXPLOSION_RADIUS 6"):
                s.srv.write(line + "\n")
            s.srv.write("CYCLE_WALLS_LENGTH\n")
            s.until([a], lambda: "CYCLE_EXPLOSION_RADIUS" in s.srv.stdout()[start:], "the settings' echo", BOUND)
            out = s.srv.stdout()[start:]
            self.assertNotIn("Unknown", out)
            self.assertNotIn("unknown", out)

    def test_the_traces_stay_in_the_var_directory(self):
        with Server("DEBUG_GNUPLOT 1\n") as s:
            a, wa, mine = self.alone(s, name="../Tr@ce")
            var = s.srv.var

            def traces():
                return sorted(f for f in os.listdir(var) if f.endswith(("_step", "_sync", "_turn")))
            s.until([a], lambda: len(traces()) == 3, "the three traces", BOUND)
            names = {f.rsplit("_", 1)[0] for f in traces()}
            self.assertEqual(len(names), 1, traces())
            name = names.pop()
            # the player's name keeps its letters, digits, "_" and "-" only
            self.assertTrue(name and all(c.isalnum() or c in "_-" for c in name), name)
            self.assertEqual(name.lower(), "trce")
            step = os.path.join(var, name + "_step")
            s.until([a], lambda: len(lines(step)) > 3, "steps traced", BOUND)
            for line in lines(step):
                x, y = line.split(" ")
                float(x), float(y)
            # nothing was written outside the var directory
            parent = os.path.dirname(var)
            self.assertFalse([f for f in os.listdir(parent) if f.endswith("_step")])

if __name__ == "__main__":
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
