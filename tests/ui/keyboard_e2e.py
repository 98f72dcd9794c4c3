"""Key bindings and tooltip settings of the real server travel through
"user.cfg": read at start-up, written back unchanged when it is saved."""

import os
import signal
import unittest

import vxserver

ARGS = None
READY = "Timestamp: "  # printed when the host loop starts napping

USER_CFG = (
    "KEYBOARD 32\tPLAYER_BIND\tCYCLE_BRAKE\t1\n"
    "KEYBOARD\t40\tPLAYER_BIND\tCYCLE_BRAKE\t1\n"
    "KEYBOARD\t50\tPLAYER_BIND\tNO_SUCH_ACTION\t1\n"
    "KEYBOARD\t60\tOTHER_BIND\tCHAT\t1\n"
    "CHAT_TOOLTIP 1 2 3 4 5\n"
)


class Keyboard(unittest.TestCase):
    def test_bindings_and_tooltips_are_saved_back(self):
        with vxserver.VxServer(ARGS.server, ARGS.data, var_files={"user.cfg": USER_CFG}) as srv:
            srv.wait_for(READY)
            srv.signal(signal.SIGHUP)
            # the rewritten file has the registry's layout
            keyboard = (vxserver.right_aligned("KEYBOARD", "40\tPLAYER_BIND\tCYCLE_BRAKE\t1") +
                        "KEYBOARD\t32\tPLAYER_BIND\tCYCLE_BRAKE\t1\n")
            srv.wait_until(lambda: keyboard in srv.read_var("user.cfg"), "the bindings in user.cfg")
            text = srv.read_var("user.cfg")
            self.assertIn(vxserver.right_aligned("CHAT_TOOLTIP", "1 2 3 4 5 "), text)
            self.assertIn(vxserver.right_aligned("GLANCE_BACK_TOOLTIP", "0 0 0 0 0 "), text)
            # a binding to an unknown action, or of an unknown kind, is gone
            self.assertNotIn("NO_SUCH_ACTION", text)
            self.assertNotIn("OTHER_BIND", text)
            self.assertEqual(srv.quit(), 0, srv.describe())


if __name__ == "__main__":
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
