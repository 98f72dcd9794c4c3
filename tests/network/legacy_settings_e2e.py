"""End-to-end: a watched setting that waits for clients that understand it.
"CYCLE_WALL_TIME" is understood from protocol version 14 on; while a client
of 0 to 13 is connected, what the setting holds follows the newest behaviour
and the newest value the operator chose, at once: its own override reverts
and restores it, its group switched to ignore restores it, and its default
chosen while it waits stays when the wait ends."""

import unittest

import vxlogin
import vxserver

ARGS = None
BOUND = 30.0
NAME = "CYCLE_WALL_TIME"
OLD = (0, 13)


class Server(vxlogin.LoginServer):
    def __init__(self, extra=""):
        super().__init__(ARGS.server, ARGS.data, extra)

    def value(self):
        """The value the server reports for the setting, once the lines typed
        before have run (the console is read in order)."""
        start = len(self.srv.stdout())
        self.command(NAME)
        end = self.srv.wait_for("%s is currently set to " % NAME, start=start)
        return self.srv.stdout()[end:self.srv.wait_for(".\n", start=end) - 2]


def transfer_of(value):
    def match(m):
        if m.desc != vxlogin.TRANSFER_CONFIG:
            return False
        r = m.reader()
        return r.string() == NAME and r.float() == value
    return match


class WaitingSetting(unittest.TestCase):
    def test_behaviour_and_default_chosen_take_effect_at_once(self):
        with Server("SETTING_LEGACY_BEHAVIOR_BUMPY 0\n%s 5\n" % NAME) as s:
            old = s.client()
            self.assertIsInstance(old.login(version=OLD), vxlogin.Accept, s.srv.describe())
            # tolerated: the older client gets the changed value
            self.assertIsNotNone(old.wait_for(vxlogin.TRANSFER_CONFIG, BOUND, transfer_of(5)), s.srv.describe())

            # each behaviour line reverts the setting or restores it at once,
            # with no login or logout to follow
            override = NAME + "_OVERRIDE "
            for lines, value in (([override + "1"], 0), ([override + "3"], 5),
                                 (["SETTING_LEGACY_BEHAVIOR_BUMPY 1"], 0), (["SETTING_LEGACY_BEHAVIOR_BUMPY 0"], 5),
                                 ([override + "1"], 0), ([override + "0"], 5),
                                 ([override + "3", "SETTING_LEGACY_BEHAVIOR_BUMPY 1"], 0)):
                with self.subTest(lines):
                    for line in lines:
                        s.command(line)
                    self.assertIsNotNone(old.wait_for(vxlogin.TRANSFER_CONFIG, BOUND, transfer_of(value)),
                                         s.srv.describe())
                    self.assertEqual(s.value(), "%g" % value)

            # the default chosen while it waits is the value kept: the group
            # tolerating the older client again, or the client leaving,
            # brings back no older one
            s.command("%s 0" % NAME)
            s.command("SETTING_LEGACY_BEHAVIOR_BUMPY 0")
            self.assertEqual(s.value(), "0")
            old.logout()
            s.srv.wait_for("Peer %d logged out." % old.slot)
            self.assertEqual(s.value(), "0")
            s.command("SETTING_LEGACY_BEHAVIOR_BUMPY 2")
            self.assertEqual(s.value(), "0")
            self.assertNotIn(vxserver.INTERNAL_ERROR, s.srv.stdout())


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
