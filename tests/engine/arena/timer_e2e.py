"""The game timer on the real server: a logged-in client that is ready for
objects and plays receives the timer's creation and then its syncs at the
server's schedule, old clients get the legacy offset, and every hosted game
has a timer of its own; a recorded run plays back with the same time
smoothing. Rounds set the clock back to their countdown, so schedules are
read within one round."""

import os
import re
import shutil
import statistics
import unittest

import vxlogin
import vxplayer
import vxserver
import vxtimer

ARGS = None


class Server(vxlogin.LoginServer):
    def __init__(self, extra="", **kw):
        super().__init__(ARGS.server, ARGS.data, extra=extra, **kw)

    def client(self, version=(0, 17)):
        """A client with a human player on a loopback address of its own:
        the game's rounds, and with them the timer's syncs, run only while
        somebody plays."""
        host = "127.0.0.%d" % (len(self.clients) + 2)
        c = vxplayer.PlayerClient(self.port, host=host)
        self.clients.append(c)
        a = c.login(version=version)
        assert isinstance(a, vxlogin.Accept), self.srv.describe()
        # the player first: objects sent from now on wait for the watch
        c.create_player("Player")
        vxtimer.ready_for_objects(c)
        return c


def this_round(watch):
    """The newest timer's messages since its clock last went back (a
    round's countdown); before that the clock stood still between rounds."""
    if not watch.created:
        return []
    newest = watch.created[-1]
    msgs = [newest] + [sync for sync in watch.syncs if sync.id == newest.id]
    back = [i for i in range(1, len(msgs)) if msgs[i].time < msgs[i - 1].time]
    return msgs[back[-1]:] if back else msgs


def gaps(times):
    return [(t, b - t) for t, b in zip(times, times[1:])]


class TimerSyncs(unittest.TestCase):
    def test_creation_then_syncs_at_the_schedule(self):
        with Server() as s:
            watch = vxtimer.TimerWatch(s.client())
            self.assertTrue(watch.pump_until(lambda w: any(m.time >= 6 for m in this_round(w))),
                            "syncs up to game time 6\n" + s.srv.describe())

            self.assertEqual(len(watch.created), 1, watch.created)
            created = watch.created[0]
            self.assertNotEqual(created.mid, 0, "the creation is reliable")
            self.assertEqual(created.owner, 0, "owned by the server")
            self.assertEqual(created.speed, 1)
            self.assertGreaterEqual(created.time, 0)
            self.assertLess(created.time, 3, "the game has just begun")

            played = this_round(watch)
            times = [m.time for m in played]
            self.assertEqual(times, sorted(times), "game time only moves forward")
            self.assertTrue(all(m.speed == 1 for m in played), played)
            early, late = [], []
            for t, gap in gaps(times):
                # never sooner than the schedule (the time travels exactly)
                self.assertGreaterEqual(gap, vxtimer.sync_interval(t) - 1e-4, (t, gap, times))
                (early if t < 3 else late).append(gap - vxtimer.sync_interval(t))
            # and, frame hiccups of a busy machine aside, not much later
            self.assertTrue(early and late, times)
            self.assertLess(statistics.median(early), 0.25, times)
            self.assertLess(statistics.median(late), 0.25, times)

    def test_a_break_before_the_round_is_synced_as_often_however_long_it_is(self):
        # the interval once shrank with the break: 18 syncs a second to every
        # client before a minute's break, one at every frame before a break
        # of days. Counted per second of game time, which the syncs carry,
        # and held to the schedule's own rate, not to the other break's: a
        # busy machine sends late, never early, and a stall in one break's
        # run would make the other's rate look high.
        span = 3.0
        for extra in (60, 262140):
            with self.subTest(extra), Server(extra="EXTRA_ROUND_TIME %d\n" % extra) as s:
                watch = vxtimer.TimerWatch(s.client())

                def in_break(w):
                    return [m.time for m in this_round(w) if m.time < -4]
                self.assertTrue(watch.pump_until(lambda w: len(in_break(w)) > 1 and
                                                 in_break(w)[-1] - in_break(w)[0] >= span),
                                "%g s of the break's syncs\n%s" % (span, s.srv.describe()))
                times = in_break(watch)
                self.assertLess(times[0], -4 - extra + 10, "the break's first seconds")
                for i, (t, gap) in enumerate(gaps(times)):
                    # a float's steps are 1/32 s that far from 0
                    self.assertGreaterEqual(gap, vxtimer.sync_interval(-4) - 1e-4 - abs(t) * 2 ** -23,
                                            "sync %d of %d at %r: %r" % (i, len(times), t, times[i:i + 8]))
                # the syncs still come at that schedule, hiccups aside
                lateness = [gap - vxtimer.sync_interval(-4) for _, gap in gaps(times)]
                self.assertLess(statistics.median(lateness), 0.25, times)
                rate = (len(times) - 1) / (times[-1] - times[0])
                self.assertLessEqual(rate, 1.2 / vxtimer.sync_interval(-4) + 0.5, times)

    def test_old_clients_get_the_legacy_offset(self):
        with Server(extra="LAG_OFFSET_LEGACY 100\n") as s:
            modern = vxtimer.TimerWatch(s.client())
            old = vxtimer.TimerWatch(s.client(version=(0, 13)))
            for watch in (modern, old):
                self.assertTrue(watch.pump_until(lambda w: len(w.times()) >= 4),
                                s.srv.describe())
            self.assertTrue(all(t < 50 for t in modern.times()), modern.times())
            # a round's countdown starts 4 s before 0
            self.assertTrue(all(t >= 100 - 4.5 for t in old.times()), old.times())
            # the same clock behind both: the old client's values lie 100
            # above the span of game time this test has seen
            self.assertLess(old.times()[0] - 100, max(modern.times()) + 1)


class TimerRecording(unittest.TestCase):
    def test_the_smoothing_choice_is_recorded_and_played_back(self):
        rec_dir = vxserver.mkdtemp_without_colour_code("vxrec-")
        try:
            path = os.path.join(rec_dir, "run.vxrec")
            with Server(args=["--record", path]) as s:
                watch = vxtimer.TimerWatch(s.client())
                self.assertTrue(watch.pump_until(lambda w: len(w.times()) >= 3), s.srv.describe())
                s.command("QUIT")
                self.assertEqual(s.srv.wait_exit(), 0, s.srv.describe())
            with open(path, encoding="latin-1") as f:
                text = f.read()
            # an accurate system timer is not smoothed; the choice is made once
            self.assertEqual(re.findall(r"^SMOOTHTIME .*$", text, re.M), ["SMOOTHTIME 0"])

            played = vxserver.VxServer(ARGS.server, ARGS.data, args=["--playback", path],
                                       config_files=vxlogin.server_config(s.port))
            with played:
                self.assertEqual(played.wait_exit(), 0, played.describe())
                self.assertNotIn("no longer in sync", played.stdout() + played.stderr())
        finally:
            shutil.rmtree(rec_dir, ignore_errors=True)


class TimerPerGame(unittest.TestCase):
    def test_every_hosted_game_makes_a_new_timer(self):
        with Server() as s:
            first = s.client()
            watch = vxtimer.TimerWatch(first)
            self.assertTrue(watch.pump_until(lambda w: any(t >= 2 for t in w.times())),
                            s.srv.describe())
            first.logout()
            # the game ends with its last client; the server naps again
            s.srv.wait_until(lambda: s.srv.stdout().count("Nobody is online") >= 2, "a second nap")

            again = vxtimer.TimerWatch(s.client())
            self.assertTrue(again.pump_until(lambda w: w.created), s.srv.describe())
            self.assertLess(again.created[0].time, 1.5, "a fresh timer starts at 0")


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
