"""Replicated objects on the real server over UDP: id requests answered in
runs, the limits and cheats that disconnect a client, sync and control
messages for unknown ids, and the synchronisation barrier's answer."""

import unittest

import vxclient
import vxlogin
import vxobjects
import vxserver
from vxclient import Message

ARGS = None


class Server(vxlogin.LoginServer):
    """A server on a free port with logged-in clients."""

    def __init__(self):
        super().__init__(ARGS.server, ARGS.data)

    def client(self):
        c = super().client()
        a = c.login()
        assert isinstance(a, vxlogin.Accept), self.srv.describe()
        c.pump(1.0)  # the settings that follow the login
        return c


def id_answers(client, duration=3.0):
    got = client.pump(duration, until=lambda m: m.desc == vxobjects.REQ_ID)
    got += client.pump(0.5)
    return vxobjects.unique(got, vxobjects.REQ_ID)


class IdRequests(unittest.TestCase):
    def test_runs_add_up_to_the_ids_asked_for(self):
        with Server() as s:
            c = s.client()
            for count in (40, 12, 200):
                vxobjects.id_request(c, count)
                answers = id_answers(c)
                self.assertEqual(len(answers), 1, s.srv.describe())
                ids = vxobjects.ids_of(answers[0])
                self.assertEqual(len(ids), count)
                self.assertEqual(len(set(ids)), count, "every id once")
                self.assertNotIn(0, ids)

    def test_old_request_without_count_gets_one_id(self):
        with Server() as s:
            c = s.client()
            vxobjects.id_request(c, None)
            answers = id_answers(c)
            self.assertEqual(len(answers), 1, s.srv.describe())
            self.assertEqual(len(answers[0].data), 1)

    def test_two_clients_never_share_an_id(self):
        with Server() as s:
            a, b = s.client(), s.client()
            vxobjects.id_request(a, 100)
            vxobjects.id_request(b, 100)
            ids_a = vxobjects.ids_of(id_answers(a)[0])
            ids_b = vxobjects.ids_of(id_answers(b)[0])
            self.assertFalse(set(ids_a) & set(ids_b))

    def test_request_above_the_limit_disconnects(self):
        with Server() as s:
            c = s.client()
            vxobjects.id_request(c, 201)
            deny = c.wait_for(vxlogin.LOGIN_DENY)
            self.assertIsNotNone(deny, s.srv.describe())
            s.srv.wait_for("Peer 1 (ping")
            self.assertEqual(vxobjects.unique(c.received, vxobjects.REQ_ID), [])

    def test_client_sending_req_id_is_disconnected_as_a_cheater(self):
        with Server() as s:
            c = s.client()
            c.send(c.message(vxobjects.REQ_ID, [100, 5]))
            deny = c.wait_for(vxlogin.LOGIN_DENY)
            self.assertIsNotNone(deny, s.srv.describe())
            s.srv.wait_for("User 1 tried to cheat.\n")
            self.assertEqual(vxlogin.Deny(deny).reason,
                             "You broke the rules of the game protocol and were disconnected.")


class UnknownObjects(unittest.TestCase):
    def test_sync_and_control_for_unknown_ids_are_ignored(self):
        with Server() as s:
            c = s.client()
            sent = []
            for desc in (vxobjects.NET_SYNC, vxobjects.NET_CONTROL):
                for oid in (1, 999, 65535):
                    m = c.message(desc, [oid, 1, 2, 3])
                    sent.append(m.mid)
                    c.send(m)
            c.pump(2.0)
            acked = set()
            for m in c.received:
                if m.desc == vxclient.ACK:
                    acked.update(m.data)
            self.assertTrue(set(sent) <= acked, "delivered and acknowledged")
            self.assertEqual([m for m in c.received if m.desc == vxlogin.LOGIN_DENY], [])
            self.assertNotIn("tried to cheat", s.srv.stdout())
            # still served
            vxobjects.id_request(c, 3)
            self.assertEqual(len(id_answers(c)), 1, s.srv.describe())


class Barrier(unittest.TestCase):
    def test_sync_msg_is_answered_by_exactly_one_sync_ack(self):
        with Server() as s:
            c = s.client()
            c.send(c.message(vxobjects.SYNC_MSG, vxobjects.sync_msg_data(1.0, False, 0)))
            got = c.pump(3.0, until=lambda m: m.desc == vxobjects.SYNC_ACK)
            got += c.pump(2.0)
            answers = vxobjects.unique(got, vxobjects.SYNC_ACK)
            self.assertEqual(len(answers), 1, s.srv.describe())
            self.assertEqual(answers[0].data, [0])
            self.assertNotEqual(answers[0].mid, 0, "the answer is reliable")


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
