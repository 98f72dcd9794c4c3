"""End-to-end: team sizes of any value leave the host loop free. With
"TEAM_MIN_PLAYERS" and "TEAM_MAX_PLAYERS" at the largest int, the team
balancing fills the teams with AI players while free characters last and
no longer; the console is answered while rounds are played, rounds go on,
and QUIT ends the server at once."""

import unittest

import vxgame
import vxrounds
import vxserver

ARGS = None
BOUND = vxrounds.BOUND
# what the server must do after QUIT: finish the frame it is in and shut
# down; a loop that counts to the team sizes takes minutes
QUIT_BOUND = 30.0
HUGE = 2147483647


class Server(vxrounds.AIRoundServer):
    def __init__(self, extra=""):
        super().__init__(ARGS.server, ARGS.data, extra)


class TeamSizes(unittest.TestCase):
    def test_team_sizes_of_the_largest_int_leave_the_loop_free(self):
        sizes = "".join("%sTEAM_%s_PLAYERS %d\n" % (prefix, which, HUGE)
                        for prefix in ("", "SP_") for which in ("MIN", "MAX"))
        with Server("NUM_AIS 2\nSP_NUM_AIS 2\n" + sizes) as s:
            # one idle human
            a, _, fa = s.joined("127.0.0.2", "Alice")
            s.goal([a], fa, vxgame.PLAYING)
            # the console answers during the round
            for n in range(3):
                start = len(s.srv.stdout())
                s.command("CONSOLE_MESSAGE probe %d" % n)
                s.printed([a], "probe %d" % n, start)
            # and the rounds go on
            s.end_rounds("Alice")
            s.rounds_after([a], len(s.srv.stdout()), 2)
            self.assertNotIn(vxserver.INTERNAL_ERROR, s.srv.stdout())

            s.command("QUIT")
            self.assertEqual(s.srv.wait_exit(QUIT_BOUND), 0)


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
