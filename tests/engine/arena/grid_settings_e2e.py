"""The arena grid's settings on the real server: accepted on the console and
listed by "--doc"."""

import unittest

import vxserver

ARGS = None
SETTINGS = [("BUG_RIP", "0", "1"), ("DRAWLINE_TIMEOUT", "10000", "55"),
            ("RIM_WALL_WRAP_Y", "1", "0"), ("HIGH_RIM", "1", "0")]


class GridSettings(unittest.TestCase):
    def test_console_changes_each_setting(self):
        with vxserver.VxServer(ARGS.server, ARGS.data) as srv:
            srv.write("".join("%s %s\n" % (name, new) for name, _, new in SETTINGS))
            for name, old, new in SETTINGS:
                srv.wait_for("%s changed from %s to %s." % (name, old, new))
            srv.write("QUIT\n")
            self.assertEqual(srv.wait_exit(), 0, srv.describe())

    def test_doc_lists_each_setting(self):
        # (in a home of its own: the start-up writes its ladder-log line)
        rc, out, err = vxserver.run_once(ARGS.server, ARGS.data, ["--doc"], directories=False)
        self.assertEqual(rc, 0, err)
        for name, _, _ in SETTINGS:
            self.assertRegex(out, r"(?m)^%s +\S" % name)


if __name__ == "__main__":
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
