"""End-to-end: the cycle physics settings of the real server are listed by
"--doc", each with its help text, and so are the switches of the ones that
clients too old to know them make the server watch."""

import re
import unittest

import vxserver

ARGS = None

SETTINGS = """
CYCLE_BRAKE CYCLE_BRAKE_REFILL CYCLE_BRAKE_DEPLETE CYCLE_WIDTH CYCLE_WIDTH_SIDE
CYCLE_WIDTH_RUBBER_MIN CYCLE_WIDTH_RUBBER_MAX CYCLE_SPEED CYCLE_SPEED_MIN
CYCLE_SPEED_MAX CYCLE_SPEED_DECAY_BELOW CYCLE_SPEED_DECAY_ABOVE CYCLE_START_SPEED
CYCLE_DELAY CYCLE_DELAY_DOUBLEBIND_BONUS CYCLE_TURN_MEMORY CYCLE_DELAY_TIMEBASED
CYCLE_DELAY_BONUS CYCLE_TURN_SPEED_FACTOR CYCLE_ACCEL CYCLE_ACCEL_SELF
CYCLE_ACCEL_TEAM CYCLE_ACCEL_ENEMY CYCLE_ACCEL_RIM CYCLE_ACCEL_SLINGSHOT
CYCLE_ACCEL_TUNNEL CYCLE_ACCEL_OFFSET CYCLE_WALL_NEAR CYCLE_BOOST_SELF
CYCLE_BOOST_TEAM CYCLE_BOOST_ENEMY CYCLE_BOOST_RIM CYCLE_BOOSTFACTOR_SELF
CYCLE_BOOSTFACTOR_TEAM CYCLE_BOOSTFACTOR_ENEMY CYCLE_BOOSTFACTOR_RIM
CYCLE_PACKETLOSS_TOLERANCE CYCLE_PACKETMISS_TOLERANCE CYCLE_RUBBER
CYCLE_RUBBER_TIMEBASED CYCLE_RUBBER_LEGACY CYCLE_PING_RUBBER CYCLE_RUBBER_TIME
CYCLE_RUBBER_SPEED CYCLE_RUBBER_MINDISTANCE CYCLE_RUBBER_MINDISTANCE_RATIO
CYCLE_RUBBER_MINDISTANCE_RESERVOIR CYCLE_RUBBER_MINDISTANCE_UNPREPARED
CYCLE_RUBBER_MINDISTANCE_PREPARATION CYCLE_RUBBER_MINDISTANCE_LEGACY
CYCLE_RUBBER_MINADJUST CYCLE_RUBBER_DELAY CYCLE_RUBBER_DELAY_BONUS
CYCLE_RUBBER_MALUS_TURN CYCLE_RUBBER_MALUS_TIME CYCLE_TIME_TOLERANCE
CYCLE_MAX_REFCOUNT ENEMY_TEAMMATE_PENALTY ENEMY_DEAD_PENALTY ENEMY_SUICIDE_TIMEOUT
ENEMY_CURRENTTIME_INFLUENCE REAL_CYCLE_SPEED_FACTOR CYCLE_RUBBER_MINDISTANCE_GAP
CYCLE_RUBBER_MINDISTANCE_GAP_BACKDOOR CYCLE_RUBBER_MINDISTANCE_GAP_SIDE
CYCLE_FAIR_ANTILAG
""".split()

# watched for clients below some protocol version
WATCHED = """
CYCLE_BRAKE_REFILL CYCLE_BRAKE_DEPLETE CYCLE_WIDTH CYCLE_SPEED_MIN
CYCLE_SPEED_DECAY_BELOW CYCLE_RUBBER_SPEED CYCLE_RUBBER_MINDISTANCE_GAP_BACKDOOR
CYCLE_TIME_TOLERANCE
""".split()
# never sent to clients, or sent to all alike: nothing to watch
UNWATCHED = "CYCLE_TURN_MEMORY CYCLE_START_SPEED CYCLE_SPEED CYCLE_DELAY ENEMY_DEAD_PENALTY".split()


class CycleSettings(unittest.TestCase):
    def test_doc_lists_every_cycle_setting_with_its_help(self):
        rc, out, err = vxserver.run_once(ARGS.server, ARGS.data, ["--doc"])
        self.assertEqual(rc, 0, out + err)
        lines = {}
        for line in out.split("\n"):
            m = re.match(r"^([A-Z0-9_]+) +(.*)$", line)
            if m:
                lines[m.group(1)] = m.group(2)
        self.assertEqual(len(SETTINGS), 66)
        for name in SETTINGS:
            with self.subTest(name=name):
                self.assertIn(name, lines)
                self.assertNotEqual(lines[name], name.lower() + "_help", "no help text")
        for name in WATCHED:
            with self.subTest(watched=name):
                self.assertIn(name + "_OVERRIDE", lines)
                self.assertNotIn("_override_help", lines[name + "_OVERRIDE"])
        for name in UNWATCHED:
            with self.subTest(unwatched=name):
                self.assertNotIn(name + "_OVERRIDE", lines)


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
