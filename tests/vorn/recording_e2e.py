"""A debug recording made with "--record" plays back with "--playback" (or the
bare ".vxrec" short form) to the same console output; a recorded round
with AI players plays back with the same AI decisions and the same deaths."""

import os
import re
import unittest

import vxgame
import vxrounds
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


# a small arena where the AI players soon have to decide, and frag a
# client's cycle that never turns
AI_ROUND = "SP_NUM_AIS 2\nSP_SIZE_FACTOR -6\nCYCLE_SPEED 20\n"
# what a playback prints when it no longer follows the recording
DESYNCED = ("AI turn decision changed!", "AI timing decision changed", "Syncing difference found",
            "Recording ends abruptly")


def deaths(out):
    return [line for line in out.splitlines() if line.startswith("[L] DEATH_")]


class RecordedRound(unittest.TestCase):
    def test_a_round_with_ai_players_plays_back_with_the_same_decisions(self):
        rec_dir = vxserver.mkdtemp_without_colour_code("vxrec-")
        try:
            path = os.path.join(rec_dir, "round.vxrec")
            with vxrounds.AIRoundServer(ARGS.server, ARGS.data, AI_ROUND, args=["--record", path]) as s:
                a, _, fa = s.joined("127.0.0.2", "Alice")
                s.goal([a], fa, vxgame.PLAYING)
                # a whole round, and the next one begun
                s.rounds_after([a], 0, 1)
                config = {}
                for name in os.listdir(s.srv.config):
                    with open(os.path.join(s.srv.config, name), encoding="latin-1") as f:
                        config[name] = f.read()
                s.command("QUIT")
                self.assertEqual(s.srv.wait_exit(), 0, s.srv.describe())
                recorded = s.srv.stdout()
            self.assertIn("TEAM_PLAYER_ADDED ai_team ", recorded)
            self.assertTrue(deaths(recorded), recorded)
            # the AI players' decisions are in the recording
            with open(path, encoding="latin-1") as f:
                self.assertRegex(f.read(), re.compile(r"^AI -?\d+ ", re.M))

            srv = vxserver.VxServer(ARGS.server, ARGS.data, config_files=config, args=["--playback", path])
            with srv:
                self.assertEqual(srv.wait_exit(vxrounds.BOUND * 2), 0, srv.describe())
                played = srv.stdout()
            for text in DESYNCED:
                self.assertNotIn(text, played)
            self.assertEqual(deaths(played), deaths(recorded), played)
        finally:
            vxserver.shutil.rmtree(rec_dir, ignore_errors=True)


if __name__ == "__main__":
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
