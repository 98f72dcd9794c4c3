"""The camera restrictions and the local profiles' settings on the real
server: the synchronised camera settings reach a client at login and again
when an administrator changes one, and "user.cfg" keeps the viewport
settings but none of the camera settings."""

import os
import signal
import unittest

import vxlogin
import vxserver

ARGS = None

SYNCED_BOOLS = {
    "CAMERA_FORBID_IN": False, "CAMERA_FORBID_CUSTOM": False, "CAMERA_FORBID_FREE": False,
    "CAMERA_FORBID_FOLLOW": False, "CAMERA_FORBID_SMART": False,
    "CAMERA_FORBID_SERVER_CUSTOM": True, "CAMERA_OVERRIDE_CUSTOM_GLANCE": False,
    "CAMERA_OVERRIDE_CUSTOM_GLANCE_SERVER_CUSTOM": False, "CAMERA_FORBID_CUSTOM_GLANCE": False,
}
SYNCED_FLOATS = {
    "CAMERA_SERVER_CUSTOM_BACK": 30, "CAMERA_SERVER_CUSTOM_RISE": 20,
    "CAMERA_SERVER_CUSTOM_BACK_FROMSPEED": 0, "CAMERA_SERVER_CUSTOM_RISE_FROMSPEED": 0,
    "CAMERA_SERVER_CUSTOM_PITCH": -0.7, "CAMERA_SERVER_CUSTOM_TURN_SPEED": -1,
    "CAMERA_SERVER_CUSTOM_TURN_SPEED_180": 2, "CAMERA_SERVER_GLANCE_BACK": 30,
    "CAMERA_SERVER_GLANCE_RISE": 20, "CAMERA_SERVER_GLANCE_BACK_FROMSPEED": 0,
    "CAMERA_SERVER_GLANCE_RISE_FROMSPEED": 0, "CAMERA_SERVER_GLANCE_PITCH": -0.7,
}


def settings_of(messages):
    """name -> message of every "transfer config" seen (resends count once)."""
    found = {}
    for m in messages:
        if m.desc == vxlogin.TRANSFER_CONFIG:
            found.setdefault(vxlogin.config_name(m), m)
    return found


def value_of(message, kind):
    r = message.reader()
    r.string()
    return r.bool() if kind is bool else r.float()


class CameraSettings(unittest.TestCase):
    def test_synchronised_camera_settings_reach_the_client(self):
        with vxlogin.LoginServer(ARGS.server, ARGS.data, "CAMERA_SERVER_CUSTOM_BACK 12\n") as s:
            c = s.client()
            self.assertIsInstance(c.login(), vxlogin.Accept, s.srv.describe())
            wanted = set(SYNCED_BOOLS) | set(SYNCED_FLOATS)
            c.pump(10.0, until=lambda m: wanted <= set(settings_of(c.received)))
            got = settings_of(c.received)
            self.assertTrue(wanted <= set(got), sorted(wanted - set(got)))
            # the client-side camera settings stay on the server
            self.assertNotIn("CAMERA_CUSTOM_BACK", got)
            self.assertNotIn("CAMERA_SMART_HEIGHT", got)
            for name, default in SYNCED_BOOLS.items():
                self.assertEqual(value_of(got[name], bool), default, name)
            expected = dict(SYNCED_FLOATS, CAMERA_SERVER_CUSTOM_BACK=12)
            for name, default in expected.items():
                self.assertAlmostEqual(value_of(got[name], float), default, places=3, msg=name)

            # a change on the server goes out at once
            seen = len(c.received)
            s.command("CAMERA_FORBID_SERVER_CUSTOM 0")
            # (a resend of the login's value may arrive first)
            m = c.wait_for(vxlogin.TRANSFER_CONFIG,
                           predicate=lambda m: vxlogin.config_name(m) == "CAMERA_FORBID_SERVER_CUSTOM"
                           and not value_of(m, bool))
            self.assertIsNotNone(m, s.srv.describe())
            self.assertGreater(len(c.received), seen)

    def test_user_cfg_keeps_viewports_and_no_camera_setting(self):
        with vxlogin.LoginServer(ARGS.server, ARGS.data,
                                 "VIEWPORT_TO_PLAYER_2 3\nCAMERA_CUSTOM_BACK 5\n"
                                 "CAMERA_FORBID_FREE 1\n") as s:
            s.command("NO_SUCH_MARKER_CAMERA")
            s.srv.wait_for("NO_SUCH_MARKER_CAMERA")
            path = os.path.join(s.srv.var, "user.cfg")
            before = os.path.getmtime(path) if os.path.exists(path) else None
            s.srv.signal(signal.SIGHUP)
            s.srv.wait_until(lambda: os.path.exists(path) and os.path.getmtime(path) != before
                             and "VIEWPORT_TO_PLAYER_4" in s.srv.read_var("user.cfg"), "user.cfg")
            text = s.srv.read_var("user.cfg")
            lines = text.splitlines(True)
            for k, value in ((1, 0), (2, 3), (3, 2), (4, 3)):
                self.assertIn(vxserver.right_aligned("VIEWPORT_TO_PLAYER_%d" % k, value), lines)
            self.assertNotIn("CAMERA_", text)
            self.assertNotIn("INSTANT_CHAT_", text)


if __name__ == "__main__":
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
