"""The napping server (nobody online) refreshes its listening socket now
and then; a datagram waiting when it does so must still be served. The
login request that lands in that moment is sent exactly once and never
resent: its answer (the anti-spoofing cookie) shows it was read, and the
cookie's echo that follows at once is not thrown away either."""

import os
import time
import unittest

import vxlogin
import vxserver
from vxclient import Message

ARGS = None


class Napping(unittest.TestCase):
    def login_once(self, c, predicate=None):
        """One "login2", never resent; the answer (the cookie, the two
        "login_accept" without data, unless predicate asks for another) or
        None."""
        c.send(Message(vxlogin.LOGIN2, 0, vxlogin.login2_data(salt=os.urandom(16))), sender_id=0)
        return c.wait_for(vxlogin.LOGIN_ACCEPT, timeout=15.0, predicate=predicate)

    def test_login_during_the_first_nap_is_served(self):
        port = vxlogin.vxclient.free_udp_port_block(3)
        with vxserver.VxServer(ARGS.server, ARGS.data,
                               config_files=vxlogin.server_config(port)) as srv:
            # the first nap pass refreshes the listener: the login arrives
            # while that pass waits
            port, _ = srv.bound_port(port)
            srv.wait_for("napping until somebody connects")
            # lands the login inside the pass's one-second wait rather than
            # before it; whatever the timing, the login must be served
            time.sleep(0.3)
            s = _Clients(port)
            try:
                c = s.client()
                cookie = self.login_once(c)
                self.assertIsNotNone(cookie, srv.describe())
                self.assertEqual(cookie.data, [])
                # answered (wait_for acknowledged it at once): the echo must
                # not be thrown away with a refreshed listener, so one more
                # request, sent once, is accepted rather than drawing
                # another cookie
                accept = self.login_once(c, lambda m: m.data)
                self.assertIsNotNone(accept, "the cookie's echo was lost" + srv.describe())
                self.assertEqual(vxlogin.Accept(accept).slot, 1)
                srv.wait_for("New connection from")
            finally:
                s.close()


class _Clients:
    def __init__(self, port):
        self.port = port
        self.clients = []

    def client(self):
        c = vxlogin.LoginClient(self.port)
        self.clients.append(c)
        return c

    def close(self):
        for c in self.clients:
            c.close()


if __name__ == "__main__":
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
