"""The arena grid's settings on the real server: accepted on the console and
listed by "--doc"."""

import subprocess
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
        proc = subprocess.run([ARGS.server, "--doc"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=vxserver.TIMEOUT)
        out = proc.stdout.decode("latin-1")
        self.assertEqual(proc.returncode, 0)
        for name, _, _ in SETTINGS:
            self.assertRegex(out, r"(?m)^%s +\S" % name)


if __name__ == "__main__":
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
