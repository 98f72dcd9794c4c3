"""The zone that brings a long round to its end, on the real server over
UDP: once the round has run "WIN_ZONE_MIN_ROUND_TIME" seconds with nobody
dying for "WIN_ZONE_MIN_LAST_DEATH", the rules create a death zone (or,
with "WIN_ZONE_DEATHS 0", a win zone), announce it, and the client that
plays receives its creation (message 340)."""

import unittest

import vxclient
import vxrounds
import vxserver

ARGS = None
BOUND = vxrounds.BOUND
ZONE = 340
# a lone human plays by the single-player rules
SOON = "SP_WIN_ZONE_MIN_ROUND_TIME 2\nSP_WIN_ZONE_MIN_LAST_DEATH 0\n"


class Server(vxrounds.RoundServer):
    def __init__(self, extra=""):
        super().__init__(ARGS.server, ARGS.data, extra)


def console_texts(client):
    return [m.reader().string() for m in client.received if m.desc == vxclient.CONSOLE_OUT]


class RoundEndingZone(unittest.TestCase):
    def test_a_round_that_runs_long_enough_gets_its_zone(self):
        cases = [("", "Death zone activated. Avoid it!"),
                 ("WIN_ZONE_DEATHS 0\n", "Win zone activated. Enter it to win the round.")]
        for extra, announced in cases:
            with self.subTest(extra=extra), Server(SOON + extra) as s:
                a, _, _ = s.joined("127.0.0.2", "Alice")
                begun = s.printed([a], "Round 1 of 10 begins.")
                s.until([a], lambda: any(m.desc == ZONE for m in a.received), "the zone's creation")
                creation = next(m for m in a.received if m.desc == ZONE)
                r = creation.reader()
                r.word()  # the zone's id
                self.assertEqual(r.word(), 0, "owned by the server")
                self.assertEqual(r.word(), 0, "no player controls it")
                self.assertEqual(r.word(), 1, "removed when it dies")
                self.assertEqual(r.float(), 0, "a server's zone counts from creation time 0")
                # announced to everybody, once
                at = s.printed([a], announced + "\n", begun)
                self.assertEqual(s.srv.stdout().count(announced, begun), 1)
                s.until([a], lambda: any(announced in t for t in console_texts(a)), "the announcement")
                self.assertEqual(len({m.data[0] for m in a.received if m.desc == ZONE}), 1)
                self.assertNotIn(vxrounds.ROUND_END, s.srv.stdout()[begun:at])


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
