"""A debug recording made with "--record" plays back with "--playback" (or the
bare ".vxrec" short form) to the same console output."""

import os
import re
import unittest

import vxserver

ARGS = None
READY = "Timestamp: "

CONFIG = {"settings.cfg": "CONSOLE_ROWS 6\nNO_SUCH_CONFIG_WORD\n"}


def normalise(out):
    """The console output without what differs between the two runs by
    design: the recorder's own notices, the echo of replayed lines, and the
    wall-clock time stamps."""
    keep = []
    for line in out.splitlines(True):
        line = re.sub(r"^\[\d+\] ", "", line)  # the peer-id decoration
        if line.startswith(("Recording!", "Playback input : ", "Timestamp: ")):
            continue
        keep.append(line)
    return "".join(keep)


class RecordAndPlayBack(unittest.TestCase):
    def record(self, path):
        srv = vxserver.VxServer(ARGS.server, ARGS.data, config_files=CONFIG,
                                args=["--record", path])
        with srv:
            srv.wait_for(READY)
            srv.write("CONSOLE_ROWS 7\nNO_SUCH_TYPED_WORD\n")
            srv.wait_for("NO_SUCH_TYPED_WORD")
            srv.write("CONSOLE_ROWS\n")
            srv.write("QUIT\n")
            self.assertEqual(srv.wait_exit(), 0, srv.describe())
            out = srv.stdout()
        self.assertIn("Recording!\n", out)
        return out

    def play(self, args):
        # standard input stays open (and silent): replayed console lines are
        # run where the recorded run read its console input
        srv = vxserver.VxServer(ARGS.server, ARGS.data, config_files=CONFIG, args=args)
        with srv:
            self.assertEqual(srv.wait_exit(), 0, srv.describe())
            self.assertFalse(os.path.exists(os.path.join(srv.var, "user.cfg")))
            return srv.stdout(), srv.stderr()

    def test_playback_repeats_console_output(self):
        rec_dir = vxserver.mkdtemp_without_colour_code("vxrec-")
        try:
            path = os.path.join(rec_dir, "run.vxrec")
            recorded = self.record(path)
            with open(path, encoding="latin-1") as f:
                text = f.read()
            self.assertTrue(text.startswith("\n"), text[:200])
            self.assertRegex(text, re.compile(r"^VERSION L0\.2\.9\.2_alpha_z2480$", re.M))
            self.assertRegex(text, re.compile(r"^DEDICATED 1$", re.M))
            self.assertRegex(text, re.compile(r"^CONFIG LNO_SUCH_TYPED_WORD$", re.M))
            self.assertRegex(text, re.compile(r"^END$", re.M))
            for args in (["--playback", path], [path]):
                with self.subTest(args=args[:-1]):
                    out, err = self.play(args)
                    self.assertRegex(out, r"(^|\n)(\[\d+\] )?Playback input : NO_SUCH_TYPED_WORD\n")
                    self.assertNotIn("Recording ends abruptly", out)
                    self.assertEqual(normalise(out), normalise(recorded))
        finally:
            vxserver.shutil.rmtree(rec_dir, ignore_errors=True)


if __name__ == "__main__":
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
