"""Fullscreen messages on the real server over UDP: "FULLSCREEN_MESSAGE"
reaches a client of protocol 14 or later as message 312 and an older
client as console text, a bad time-out prints the usage line, and the
message of the day greets each client that logs in."""

import unittest

import vxclient
import vxgame
import vxlogin
import vxplayer
import vxrounds
import vxserver
import vxtimer

ARGS = None
BOUND = 30.0
FULLSCREEN = 312
TITLE = "Message from the server"


class Server(vxlogin.LoginServer):
    def __init__(self, extra=""):
        super().__init__(ARGS.server, ARGS.data, extra)

    def logged_in(self, version):
        c = self.client()
        a = c.login(version=version)
        assert isinstance(a, vxlogin.Accept), self.srv.describe()
        return c

    def playing(self):
        """A logged-in client of protocol 17 with a human player, ready for
        objects: rounds, and with them the game timer, run only while
        somebody plays."""
        c = vxplayer.PlayerClient(self.port)
        self.clients.append(c)
        a = c.login(version=(0, 17))
        assert isinstance(a, vxlogin.Accept), self.srv.describe()
        c.create_player("Player")
        vxtimer.ready_for_objects(c)
        return c


def strip_colours(text):
    while "0x" in text:
        at = text.index("0x")
        text = text[:at] + text[at + 8:]
    return text


def fullscreen(message):
    r = message.reader()
    title = r.string()
    text = r.string()
    timeout = r.float()
    return title, text, timeout


def console_text(client, predicate):
    m = client.wait_for(vxclient.CONSOLE_OUT, timeout=BOUND,
                        predicate=lambda m: predicate(strip_colours(m.reader().string())))
    return strip_colours(m.reader().string()) if m else None


class FullscreenMessage(unittest.TestCase):
    def test_new_clients_get_the_message_old_ones_the_console_text(self):
        with Server() as s:
            old = s.logged_in((0, 13))
            new = s.logged_in((0, 17))
            s.command("FULLSCREEN_MESSAGE 10 word")

            m = new.wait_for(FULLSCREEN, timeout=BOUND)
            self.assertIsNotNone(m, s.srv.describe())
            title, text, timeout = fullscreen(m)
            self.assertEqual(title, TITLE)
            self.assertEqual(text, "word\n")
            self.assertAlmostEqual(timeout, 10, places=3)

            line = console_text(old, lambda t: "word" in t)
            self.assertEqual(line, TITLE + "\nword\n\n", s.srv.describe())
            self.assertFalse(any(r.desc == FULLSCREEN for r in old.received))

            # shown on the server's console as well
            at = s.srv.wait_for("] " + TITLE + ":\n")
            s.srv.wait_for("] word\n", start=at)

    def test_a_time_out_that_is_no_number_prints_the_usage(self):
        with Server() as s:
            c = s.logged_in((0, 17))
            s.command("FULLSCREEN_MESSAGE later word")
            s.srv.wait_for("Usage: FULLSCREEN_MESSAGE <timeout> <message>\n")
            # a client's own fullscreen message is not taken from it
            c.send(c.message(FULLSCREEN, vxclient.enc_string("t") + vxclient.enc_string("m")
                             + vxclient.enc_float(1.0)))
            # the server goes on serving; nothing was sent
            s.command("CONSOLE_MESSAGE marker")
            self.assertIsNotNone(console_text(c, lambda t: "marker" in t), s.srv.describe())
            self.assertFalse(any(r.desc == FULLSCREEN for r in c.received))


class TimerDuringTheMessage(unittest.TestCase):
    def test_the_game_timer_stands_while_the_message_is_shown(self):
        with Server() as s:
            c = s.playing()
            watch = vxtimer.TimerWatch(c)
            self.assertTrue(watch.pump_until(lambda w: any(t >= 1 for t in w.times()), timeout=BOUND),
                            s.srv.describe())
            # from the round's countdown on the timer runs
            countdown = next(i for i, x in enumerate(watch.syncs) if x.time < 0)
            self.assertTrue(all(x.speed == 1 for x in watch.syncs[countdown:]), watch.syncs)
            before = len(watch.syncs)

            s.command("FULLSCREEN_MESSAGE 20 pause")
            # the timer stops as soon as the message is shown
            self.assertTrue(watch.pump_until(lambda w: any(x.speed == 0 for x in w.syncs[before:]),
                                             timeout=BOUND), s.srv.describe())
            stopped = next(x for x in watch.syncs[before:] if x.speed == 0)
            # and game time stands with it
            watch.pump_until(lambda w: False, timeout=1.0)
            for x in watch.syncs[before:]:
                if x.speed == 0:
                    self.assertAlmostEqual(x.time, stopped.time, delta=0.05)


class MessageWhileWaitingForPlayers(unittest.TestCase):
    def test_the_first_round_starts_once(self):
        # a client without a player keeps the server waiting for players;
        # the message's wait runs inside that wait, and the player who
        # comes meanwhile must start round 1 once, not twice
        with vxrounds.RoundServer(ARGS.server, ARGS.data) as s:
            c = s.vote_client("127.0.0.2")
            vxgame.follow(c)
            waiting = s.printed([c], "Waiting for at least one player to join a team.")
            s.command("FULLSCREEN_MESSAGE 20 hello")
            self.assertIsNotNone(c.wait_for(FULLSCREEN, timeout=BOUND), s.srv.describe())
            c.create_player("Alice")
            s.end_rounds("Alice")
            second = s.printed([c], "Round 2 of 10 begins.", waiting)
            text = s.srv.stdout()[waiting:second]
            self.assertEqual(text.count("Round 1 of 10 begins."), 1, text)
            self.assertEqual(text.count("[L] NEW_ROUND "), 2, text)


class MessageOfTheDay(unittest.TestCase):
    def test_each_login_is_greeted_and_an_empty_title_becomes_server_message(self):
        with Server(extra="MESSAGE_OF_DAY Welcome aboard\nMESSAGE_OF_DAY_TIMEOUT 5\n") as s:
            new = s.logged_in((0, 17))
            m = new.wait_for(FULLSCREEN, timeout=BOUND)
            self.assertIsNotNone(m, s.srv.describe())
            title, text, timeout = fullscreen(m)
            self.assertEqual(title, "Server message")
            self.assertEqual(text, "Welcome aboard")
            self.assertAlmostEqual(timeout, 5, places=3)

            old = s.logged_in((0, 13))
            line = console_text(old, lambda t: "Welcome" in t)
            self.assertEqual(line, "Server message\nWelcome aboard\n", s.srv.describe())
            # only the newcomer is greeted, once: a message sent again
            # because its acknowledgement came late (a busy machine) keeps
            # its id, as a client that shows it once sees
            self.assertNotEqual(m.mid, 0, "the greeting is not sent until acknowledged")
            new.pump(0.5)
            self.assertEqual(len({r.mid for r in new.received if r.desc == FULLSCREEN}), 1)

    def test_a_title_of_the_day_is_kept(self):
        with Server(extra="MESSAGE_OF_DAY Hi\nTITLE_OF_DAY News\n") as s:
            c = s.logged_in((0, 17))
            m = c.wait_for(FULLSCREEN, timeout=BOUND)
            self.assertIsNotNone(m, s.srv.describe())
            self.assertEqual(fullscreen(m)[:2], ("News", "Hi"))


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
