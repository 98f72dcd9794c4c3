"""The real server opens its UDP port when it starts serving: it prints the
"Bound socket to" line, answers on the port, and moves on to the next port
when the configured one is taken. Also checks the client encoder of
vxclient.py against the protocol's own numbers, and that the client hears
its server alone."""

import socket
import sys
import unittest

import vxclient
import vxserver

ARGS = None


def server_with_port(port, **kw):
    return vxserver.VxServer(ARGS.server, ARGS.data,
                             config_files={"autoexec.cfg": "SERVER_PORT %d\n" % port}, **kw)


class ServerPort(unittest.TestCase):
    def test_binds_the_configured_port(self):
        port = vxclient.free_udp_port_block(3)
        with server_with_port(port) as srv:
            srv.wait_for("Bound socket to *.*.*.*:%d.\n" % port)
            self.assertTrue(vxclient.wait_for_udp_port(port), srv.describe())
            # something arriving there does not disturb the server
            c = vxclient.Client(port)
            try:
                c.send_raw(b"\x00")
                c.send(vxclient.Message(vxclient.ACK, 0, [17]), sender_id=1)
            finally:
                c.close()
            self.assertEqual(srv.quit(), 0, srv.describe())

    def test_taken_port_moves_on_to_the_next(self):
        port = vxclient.free_udp_port_block(3)
        blocker = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            blocker.bind(("0.0.0.0", port))
            with server_with_port(port) as srv:
                end = srv.wait_for("sn_SetNetState: Unable to open accept socket on desired port %d, "
                                   "Trying next ports...\n" % port)
                srv.wait_for("Bound socket to *.*.*.*:%d.\n" % (port + 1), start=end)
                self.assertTrue(vxclient.wait_for_udp_port(port + 1), srv.describe())
                self.assertEqual(srv.quit(), 0, srv.describe())
        finally:
            blocker.close()


class ClientEncoding(unittest.TestCase):
    """The test client's own encoder, against the protocol's examples."""

    def test_values(self):
        self.assertEqual(vxclient.enc_int(-2), [0xFFFE, 0xFFFF])
        self.assertEqual(vxclient.pack_float(1.0), 0x1000000 | (1 << 26))
        self.assertEqual(vxclient.pack_float(0.5), 0x1000000)
        self.assertEqual(vxclient.pack_float(100.0) >> 26, 7)
        self.assertEqual(vxclient.enc_string(b"\xe9"), [2, 0xFFE9])
        self.assertEqual(vxclient.enc_string(""), [0])
        self.assertEqual(vxclient.enc_string("", zero_length_empty=False), [1, 0])
        r = vxclient.Reader([2, 0xFFE9, 3, 0x40E9, 0])
        self.assertEqual(r.raw_string(), b"\xe9")
        self.assertEqual(r.raw_string(), b"\xe9A")
        self.assertEqual(vxclient.unpack_float(vxclient.pack_float(-2500.75)), -2500.75)

    def test_ids_and_datagrams(self):
        ids = vxclient.MessageIds()
        self.assertEqual(ids.next(), 17)
        ids.current = 65535
        self.assertEqual(ids.next(), 17)
        data = vxclient.encode_datagram([vxclient.Message(60, 18, [1, 2])], 5)
        self.assertEqual(data, bytes([0, 60, 0, 18, 0, 2, 0, 1, 0, 2, 0, 5]))
        msgs, sender = vxclient.decode_datagram(data)
        self.assertEqual(sender, 5)
        self.assertEqual((msgs[0].desc, msgs[0].mid, msgs[0].data), (60, 18, [1, 2]))
        with self.assertRaises(ValueError):
            vxclient.decode_datagram(bytes([0, 60, 0, 18, 0, 9, 0, 1, 0, 5]))


class ClientPeer(unittest.TestCase):
    def test_a_client_hears_its_server_alone(self):
        # another server still sending to the port the client was given
        # (another test's client had it a moment ago) is not heard
        server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        stale = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        c = None
        try:
            server.bind(("127.0.0.1", 0))
            stale.bind(("127.0.0.1", 0))
            c = vxclient.Client(server.getsockname()[1])
            deny = vxclient.encode_datagram([vxclient.Message(vxclient.LOGIN_DENY, 0, [])], 0)
            stale.sendto(deny, c.sock.getsockname())
            stale.sendto(deny, c.sock.getsockname())
            ack = vxclient.encode_datagram([vxclient.Message(vxclient.ACK, 0, [17])], 0)
            server.sendto(ack, c.sock.getsockname())
            msgs, _ = c.receive(10.0)
            self.assertEqual([m.desc for m in msgs], [vxclient.ACK])
            stale.sendto(deny, c.sock.getsockname())
            self.assertIsNone(c.receive(0.2))
        finally:
            for s in (server, stale):
                s.close()
            if c is not None:
                c.close()


if __name__ == "__main__":
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
