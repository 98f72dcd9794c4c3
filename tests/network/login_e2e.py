"""Logging in to the real server over UDP: the accepted handshake, reliable
delivery in both directions, every refusal, logout, console and centre
messages, the anti-spoofing cookie exchange and hostile datagrams."""

import re
import struct
import sys
import time
import unittest

import vxclient
import vxlogin
import vxserver
import vxstranger
from vxclient import Message

ARGS = None


class Server(vxlogin.LoginServer):
    """A server on a free port, serving once "Bound socket to" is printed."""

    def __init__(self, extra="", **kw):
        super().__init__(ARGS.server, ARGS.data, extra, **kw)


def reason_of(result):
    return result.reason if isinstance(result, vxlogin.Deny) else None


# A client sends its system information with its first login request: the
# request is then large enough for a whole refusal even from an address
# that has not answered a cookie (with "ANTI_SPOOF 0" a refusal is never
# larger than the request it answers, so that a forged sender address gains
# nothing).
SYSTEM_INFO = "Operating system: Linux x86_64, 4 processors, OpenGL 4.6; " * 4


class Login(unittest.TestCase):
    def test_accept_echoes_slot_version_address_and_salt_then_settings(self):
        with Server() as s:
            c = s.client()
            # the cookie comes first, with the trailing id 1
            self.assertIsNotNone(c.prove(), s.srv.describe())
            salt = bytes(range(16))
            a = c.login(salt=salt)
            self.assertIsInstance(a, vxlogin.Accept, s.srv.describe())
            self.assertEqual(a.slot, 1)
            self.assertEqual(a.version, (0, 17))
            self.assertEqual(a.address, c.local_address())
            self.assertEqual(a.salt, salt)
            self.assertNotEqual(a.mid, 0, "login_accept asks for acknowledgement")

            got = c.pump(2.0)
            after = c.received[c.received.index(next(m for m in c.received if m.desc == vxlogin.LOGIN_ACCEPT)):]
            kinds = [m.desc for m in after]
            self.assertIn(vxlogin.VERSION, kinds)
            version = next(m for m in after if m.desc == vxlogin.VERSION)
            self.assertEqual(version.reader().version(), (0, 17))
            # resends repeat a message with its id; count each message once
            by_id = {m.mid: vxlogin.config_name(m) for m in after if m.desc == vxlogin.TRANSFER_CONFIG}
            names = list(by_id.values())
            self.assertIn("SPAM_MAXLEN", names)
            self.assertEqual(len(names), len(set(names)), "one transfer config per setting")
            # every datagram to a logged-in client carries the server's id 0
            self.assertTrue(all(t == 0 for t in c.trailing))
            s.srv.wait_for("New connection from %s" % c.local_address())

    def test_synchronised_settings_arrive_in_name_order(self):
        # More settings than the first send pass to a new client carries.
        # The client acknowledges no first copy of a setting, so they are sent
        # again, in passes of their own or with the later ones; a repeated
        # setting is acknowledged, which makes room for the rest. In every
        # datagram the first copies and the repeated ones each come in name
        # order, and the first copies of all of them make the name order.
        voting = {"VOTING_DECAY": 60, "VOTING_SPAM_ISSUE": 1, "VOTING_SPAM_REJECT": 5,
                  "VOTING_START_DECAY": 60, "VOTING_TIMEOUT": 300, "VOTING_TIMEOUT_PER_VOTER": 0}
        last = max(voting)
        with Server() as s:
            c = s.client()
            self.assertIsNotNone(c.prove(), s.srv.describe())
            c.send_login2()
            names, values, seen, datagrams = [], {}, set(), []
            deadline = time.monotonic() + 30
            while last not in names and time.monotonic() < deadline:
                got = c.receive(deadline - time.monotonic())
                if got is None:
                    break
                msgs, _ = got
                for m in msgs:
                    if m.desc == vxlogin.LOGIN_ACCEPT:
                        c.my_id = vxlogin.Accept(m).slot
                        c.send(Message(vxclient.ACK, 0, [m.mid]))
                fresh, repeated = [], []
                for m in msgs:
                    if m.desc != vxlogin.TRANSFER_CONFIG:
                        continue
                    r = m.reader()
                    name = r.string()
                    if m.mid in seen:
                        repeated.append(name)
                        # acknowledged only once repeated, so that the
                        # settings beyond the unacknowledged window follow
                        c.send(Message(vxclient.ACK, 0, [m.mid]))
                        continue
                    seen.add(m.mid)
                    fresh.append(name)
                    if name in voting:
                        values[name] = r.float()
                names.extend(fresh)
                datagrams.append((fresh, repeated))
            self.assertIn(last, names, s.srv.describe())
            self.assertEqual(names, sorted(names))
            self.assertEqual(len(names), len(set(names)), "one transfer config per setting")
            for fresh, repeated in datagrams:
                self.assertEqual(fresh, sorted(fresh))
                self.assertEqual(repeated, sorted(repeated))
            self.assertEqual(values, voting)

    def test_a_setting_changed_while_the_login_transfer_is_sent_ends_with_its_new_value(self):
        # The login's transfer of every setting goes out at the client's
        # rate (1 KB/s here: several seconds); a setting changed meanwhile
        # must reach the client with its new value last, whatever order
        # the copies take. The client keeps what arrives last, as a client
        # does that does not compare message ids.
        name, last = "VOTING_TIMEOUT", "ZONE_ALPHA_SERVER"
        with Server() as s:
            c = s.client()
            self.assertIsNotNone(c.prove(), s.srv.describe())
            c.send_login2(rate=1)
            accept = c.wait_for(vxlogin.LOGIN_ACCEPT, predicate=lambda m: m.data)
            self.assertIsNotNone(accept, s.srv.describe())
            c.slot = c.my_id = vxlogin.Accept(accept).slot
            s.command("%s 123" % name)
            s.srv.wait_for("%s changed from 300 to 123." % name)

            values, seen = [], set()
            deadline = time.monotonic() + 60
            while last not in seen and time.monotonic() < deadline:
                for m in c.pump(0.5):
                    if m.desc != vxlogin.TRANSFER_CONFIG:
                        continue
                    r = m.reader()
                    got = r.string()
                    seen.add(got)
                    if got == name:
                        values.append(r.float())
            self.assertIn(last, seen, s.srv.describe())
            self.assertTrue(values, s.srv.describe())
            self.assertEqual(values[-1], 123, values)
            # sent after the change, every copy carries the new value
            self.assertEqual(set(values), {123}, values)

    def test_system_information_goes_to_big_brother(self):
        with Server() as s:
            c = s.client()
            self.assertIsInstance(c.login(info="test client on a test system"), vxlogin.Accept)
            text = s.srv.wait_until(lambda: __import__("os").path.exists(s.srv.var + "/big_brother")
                                    and s.srv.read_var("big_brother"), "big_brother")
            self.assertEqual(text, "test client on a test system\n")

    def test_login1_is_accepted_too(self):
        with Server() as s:
            c = s.client()
            self.assertIsNotNone(c.prove(), s.srv.describe())
            c.send(Message(vxlogin.LOGIN1, 0, vxlogin.login1_data(salt=bytes(16))), sender_id=0)
            m = c.wait_for(vxlogin.LOGIN_ACCEPT)
            self.assertIsNotNone(m, s.srv.describe())
            self.assertEqual(vxlogin.Accept(m).slot, 1)

    def test_second_client_takes_the_next_slot_and_logout_frees_it(self):
        with Server() as s:
            a, b = s.client(), s.client()
            self.assertEqual(a.login().slot, 1)
            self.assertEqual(b.login().slot, 2)
            a.logout()
            s.srv.wait_for("Peer 1 logged out.")
            c = s.client()
            self.assertEqual(c.login().slot, 1)

    def test_resent_login_from_a_connected_slot_gets_login_ignore(self):
        with Server() as s:
            c = s.client()
            self.assertEqual(c.login().slot, 1)
            c.send(Message(vxlogin.LOGIN2, 0, vxlogin.login2_data()), sender_id=1)
            self.assertIsNotNone(c.wait_for(vxlogin.LOGIN_IGNORE), s.srv.describe())


class Reliability(unittest.TestCase):
    def test_reliable_messages_are_acknowledged_duplicates_too(self):
        with Server() as s:
            c = s.client()
            c.login()
            c.pump(1.0)
            # a console message from a client is ignored by the server, but
            # its delivery is acknowledged, every time it arrives
            m = Message(vxlogin.CONSOLE_OUT, 4711, vxclient.enc_string("hi"))
            for _ in range(2):
                c.send(m)
                ack = c.wait_for(vxlogin.ACK, predicate=lambda x: 4711 in x.data)
                self.assertIsNotNone(ack, s.srv.describe())

    def test_unacknowledged_messages_are_resent_with_the_same_id(self):
        with Server() as s:
            c = s.client()
            self.assertIsNotNone(c.prove(), s.srv.describe())
            c.send_login2(salt=bytes(16))
            ids = []
            deadline = time.monotonic() + 15
            while len(ids) < 2 and time.monotonic() < deadline:
                for m in c.pump(0.5, ack=False):
                    if m.desc == vxlogin.LOGIN_ACCEPT and m.data:
                        ids.append(m.mid)
            self.assertGreaterEqual(len(ids), 2, s.srv.describe())
            self.assertEqual(ids[0], ids[1])
            # once acknowledged, it stops
            c.send(Message(vxlogin.ACK, 0, [ids[0]]), sender_id=1)
            c.my_id = 1
            c.pump(1.0)
            later = [m for m in c.pump(2.0, ack=True) if m.desc == vxlogin.LOGIN_ACCEPT]
            self.assertEqual(later, [])


class Refusals(unittest.TestCase):
    def test_incompatible_versions(self):
        full = "Your client's protocol version is not compatible with this server."
        with Server() as s:
            r = s.client().login(version=(20, 25), info=SYSTEM_INFO)
            self.assertEqual(reason_of(r), full)
            # the address has answered a cookie: a bare request is told the
            # whole reason too
            r = s.client().login(version=(20, 25))
            self.assertEqual(reason_of(r), full)
        with Server("ANTI_SPOOF 0\n") as s:
            # an unproven address: a bare request gets as much of the reason
            # as fits its size
            r = s.client().login(version=(20, 25))
            self.assertTrue(reason_of(r) and full.startswith(reason_of(r)) and reason_of(r) != full,
                            reason_of(r))

    def test_a_banned_client_is_told_the_whole_reason_on_every_try(self):
        # a client's later logins carry no system information; once its
        # address has answered a cookie the reason still arrives whole
        with Server() as s:
            s.command("BAN_IP 127.0.0.1 10 flooding the arena")
            s.srv.wait_for("The host 127.0.0.1 is banned for 10 minutes. Reason: flooding the arena")
            for _ in range(2):
                r = s.client().login()
                self.assertRegex(reason_of(r) or "", r"^You are banned from this server for (9|10) more minutes\. "
                                                     r"Reason: flooding the arena$")

    def test_a_ban_reason_too_long_for_a_datagram_is_cut(self):
        # a refusal of 4,000 bytes or more is dropped by every client as
        # oversized: the reason is cut so that it fits
        reason = "r" * 4000
        with Server() as s:
            s.command("BAN_IP 127.0.0.9 10 " + reason)
            s.srv.wait_for("The host 127.0.0.9 is banned for 10 minutes. Reason: rrr")
            c = vxstranger.Stranger(9, s.port, 30.0)
            try:
                data = vxlogin.login2_data()
                request = [vxlogin.LOGIN2, 0, len(data)] + list(data) + [0]
                # the address answers its cookie: it is told as much as fits
                c.send_words(request)
                cookie = c.datagrams_until_answer(vxlogin.LOGIN_ACCEPT)[-1][1]
                c.send_words([vxclient.ACK, 0, 2] + [m.mid for m in cookie] + [0])
                c.send_words(request)
                size, msgs = c.datagrams_until_answer(vxlogin.LOGIN_DENY)[-1]
                self.assertLess(size, 4000)
                told = vxlogin.Deny(next(m for m in msgs if m.desc == vxlogin.LOGIN_DENY)).reason
                self.assertRegex(told, r"^You are banned from this server for (9|10) more minutes\. Reason: r+$")
                self.assertGreater(len(told), 3500, "no more is cut than needed")
            finally:
                c.close()

    def test_lock_out_text_for_old_versions(self):
        with Server() as s:
            r = s.client().login(version=(0, 6), info=SYSTEM_INFO)
            self.assertEqual(reason_of(r), "0.2.8_beta and 0.2.8.0_rc versions have a dangerous security flaw "
                                           "and are obsoleted, please upgrade to 0.2.8.2.1.")

    def test_banned_address(self):
        with Server() as s:
            s.command("BAN_IP 127.0.0.1 10 flooding the arena")
            s.srv.wait_for("The host 127.0.0.1 is banned for 10 minutes. Reason: flooding the arena")
            r = s.client().login(info=SYSTEM_INFO)
            # whole minutes left: 9 once a moment has passed
            self.assertIn(reason_of(r),
                          ["You are banned from this server for %d more minutes. Reason: flooding the arena" % m
                           for m in (9, 10)])
            s.command("UNBAN_IP 127.0.0.1")
            s.srv.wait_for("The host 127.0.0.1 is no longer banned.")
            self.assertIsInstance(s.client().login(), vxlogin.Accept)

    def test_full_server(self):
        with Server("MAX_CLIENTS 1\n") as s:
            self.assertEqual(s.client().login().slot, 1)
            self.assertEqual(reason_of(s.client().login(info=SYSTEM_INFO)), "This server is full.")

    def test_too_many_clients_from_one_address(self):
        with Server("MAX_CLIENTS_SAME_IP_HARD 2\n") as s:
            self.assertEqual(s.client().login().slot, 1)
            self.assertEqual(s.client().login().slot, 2)
            self.assertEqual(reason_of(s.client().login(info=SYSTEM_INFO)), "This server is full.")


class BanList(unittest.TestCase):
    def test_bans_txt_is_loaded_when_serving_starts_and_rewritten_on_change(self):
        stored = "127.0.0.1 600 (0 0 0 0) old grudge\n9.9.9.9 0 (0.1666 0 0 0.0277556) \n"
        with Server(var_files={"bans.txt": stored}) as s:
            r = s.client().login(info=SYSTEM_INFO)
            self.assertIsInstance(r, vxlogin.Deny, s.srv.describe())
            self.assertIn("Reason: old grudge", r.reason)

            s.command("BAN_IP 10.1.2.3 5 too fast")
            s.srv.wait_for("The host 10.1.2.3 is banned for 5 minutes. Reason: too fast")
            lines = s.srv.wait_until(lambda: [l for l in s.srv.read_var("bans.txt").splitlines()
                                              if l.startswith("10.1.2.3 ")], "the new ban in bans.txt")
            self.assertRegex(lines[0], r"^10\.1\.2\.3 (299|300)(\.\d+)? \(0\.1666 0 0 0\.0277556\) too fast$")
            self.assertIn("127.0.0.1 ", s.srv.read_var("bans.txt"), "the loaded ban is kept")

            mark = len(s.srv.stdout())
            s.command("BAN_LIST")
            # what is left of the five minutes: no time may have passed yet
            # when the list is printed in the same pass as the ban
            s.srv.wait_for(re.compile(r"The host 10\.1\.2\.3 is banned for (4\.\d+|5) minutes\."), start=mark)
            s.command("UNBAN_IP 127.0.0.1")
            s.srv.wait_for("The host 127.0.0.1 is no longer banned.")
            self.assertIsInstance(s.client().login(), vxlogin.Accept)
            self.assertEqual(s.srv.quit(), 0)
            text = s.srv.read_var("bans.txt")
            self.assertRegex(text, r"(?m)^127\.0\.0\.1 0 \(")
            self.assertFalse(any(name.endswith(".tmp") for name in __import__("os").listdir(s.srv.var)))

    def test_ban_ip_refuses_what_is_no_address(self):
        with Server() as s:
            s.command("BAN_IP localhost 5 x")
            s.srv.wait_for("Usage: BAN_IP <ip> <time in minutes (defaults to 60)> <reason>")
            s.command("UNBAN_IP 1.2.3")
            s.srv.wait_for("Usage: UNBAN_IP <ip>, no or too short ip given.")
            self.assertIsInstance(s.client().login(), vxlogin.Accept)


class Messages(unittest.TestCase):
    def test_console_and_center_messages_reach_the_client(self):
        with Server() as s:
            c = s.client()
            c.login()
            c.pump(1.0)
            s.command("CONSOLE_MESSAGE hello arena")
            m = c.wait_for(vxlogin.CONSOLE_OUT)
            self.assertIsNotNone(m, s.srv.describe())
            self.assertEqual(m.reader().string(), "hello arena\n0xffffff")
            s.command("CENTER_MESSAGE look up")
            m = c.wait_for(vxlogin.CENTER_MESSAGE)
            self.assertIsNotNone(m, s.srv.describe())
            self.assertEqual(m.reader().string(), "look up")
            # the server's own console shows the line, decorated with "[0] "
            s.srv.wait_for("[0] hello arena")


def ask(client, send, tries=5):
    """Sends (send()) until a datagram comes back; the listening socket may
    be refreshed in between."""
    for _ in range(tries):
        send()
        d = client.receive(2)
        if d is not None:
            return d
    return None


class AntiSpoof(unittest.TestCase):
    def test_cookie_exchange(self):
        with Server("ANTI_SPOOF 1\n") as s:
            c = s.client()
            d = ask(c, lambda: c.send_login2(salt=bytes(16)))
            self.assertIsNotNone(d, s.srv.describe())
            msgs, trailing = d
            self.assertEqual(trailing, 1)
            self.assertEqual([(m.desc, m.data) for m in msgs], [(vxlogin.LOGIN_ACCEPT, [])] * 2)
            first, second = msgs[0].mid, msgs[1].mid
            self.assertTrue(1 <= first <= 65534 and 1 <= second <= 32627)

            # a wrong echo does not open the door
            c.send(Message(vxlogin.ACK, 0, [first ^ 1, second]), sender_id=0)
            d = ask(c, lambda: c.send_login2(salt=bytes(16)))
            self.assertIsNotNone(d)
            self.assertEqual([m.data for m in d[0]], [[], []], "still answered with a cookie")

            # the right echo does; the next login is handled
            c.send(Message(vxlogin.ACK, 0, [first, second]), sender_id=0)
            a = c.login(salt=bytes(16))
            self.assertIsInstance(a, vxlogin.Accept, s.srv.describe())
            self.assertEqual(a.slot, 1)

    def test_forged_login_accept_gets_no_exemption(self):
        with Server("ANTI_SPOOF 1\n") as s:
            c = s.client()
            # a datagram that starts with "login_accept" and carries a login:
            # neither served nor answered (only a login request earns a cookie)
            for _ in range(3):
                c.send([Message(vxlogin.LOGIN_ACCEPT, 0, []),
                        Message(vxlogin.LOGIN2, 0, vxlogin.login2_data())], sender_id=0)
            # a proper request sent after them is answered: the server has
            # read the forged ones by then
            other = s.client()
            d = ask(other, lambda: other.send_login2(salt=bytes(16)))
            self.assertIsNotNone(d, s.srv.describe())
            self.assertEqual([m.data for m in d[0]], [[], []], "a cookie")
            self.assertIsNone(c.receive(0.5), "the forged datagrams draw nothing")
            self.assertNotIn("New connection", s.srv.stdout())


class HostileInput(unittest.TestCase):
    def test_bad_datagrams_never_wedge_the_server(self):
        # A burst of a dozen datagrams from an address without a slot may
        # rightly ban that address and switch the connection-flood defence
        # on, which would ask the honest login below for a cookie this
        # client does not answer; those defences have tests of their own,
        # this one is about bad bytes: the honest client is another machine
        # and the global defence is off.
        with Server("CONNECTION_FLOOD_SENSITIVITY 0\n") as s:
            bad = s.client()
            good_words = Message(vxlogin.LOGIN2, 0, vxlogin.login2_data()).words()
            datagrams = [
                b"",                                       # empty
                b"\x01",                                   # one byte
                b"\x00" * 5000,                            # too long
                vxclient.encode_datagram([Message(vxlogin.LOGIN2, 0, vxlogin.login2_data())], 77),  # id > 33
                struct.pack(">4H", 1, 0, 200, 0),          # length past the end
                struct.pack(">4H", vxlogin.LOGIN2, 0, 1, 0),  # a login cut short
                # a string whose byte count runs past the message
                vxclient.encode_datagram([Message(vxlogin.LOGIN2, 0, [32, 1, 200, 0x4141])], 0),
                # a sender without a slot claiming slot 5, and slot 33
                vxclient.encode_datagram([Message(vxlogin.LOGOUT, 9, [5])], 5),
                vxclient.encode_datagram([Message(vxlogin.LOGIN2, 0, vxlogin.login2_data())], 33),
                struct.pack(">%dH" % (len(good_words) + 1), *(good_words + [0]))[:-3],  # truncated tail
                bytes(range(256)) * 3,
            ]
            for d in datagrams:
                bad.send_raw(d)
            bad.pump(1.0)
            s.command("CONSOLE_MESSAGE still here")
            s.srv.wait_for("still here")
            self.assertTrue(s.srv.running())
            a = s.client(local="127.0.0.2").login()
            self.assertIsInstance(a, vxlogin.Accept, s.srv.describe())

    def test_wrong_trailing_id_from_a_logged_in_client_is_dropped(self):
        with Server() as s:
            c = s.client()
            self.assertEqual(c.login().slot, 1)
            c.pump(1.0)
            # claims slot 2, which it does not hold: dropped, not acknowledged
            c.send(Message(vxlogin.CONSOLE_OUT, 999, vxclient.enc_string("x")), sender_id=2)
            self.assertIsNone(c.wait_for(vxlogin.ACK, timeout=2, predicate=lambda m: 999 in m.data))
            # its own id works
            c.send(Message(vxlogin.CONSOLE_OUT, 1000, vxclient.enc_string("x")))
            self.assertIsNotNone(c.wait_for(vxlogin.ACK, predicate=lambda m: 1000 in m.data))

    def test_length_past_the_end_from_a_client_disconnects_it(self):
        with Server() as s:
            c = s.client()
            self.assertEqual(c.login().slot, 1)
            c.pump(1.0)
            c.send_raw(struct.pack(">4H", vxlogin.CONSOLE_OUT, 0, 50, 1))
            deny = c.wait_for(vxlogin.LOGIN_DENY)
            self.assertIsNotNone(deny, s.srv.describe())
            self.assertEqual(vxlogin.Deny(deny).reason, "There was a network error; your connection was terminated.")
            s.srv.wait_for("nKillHim signal caught")


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
