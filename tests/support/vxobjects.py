"""The replicated-object side of the test client: id requests and their
answers, sync and control messages and the synchronisation barrier, written
from the wire format alone (Python 3 standard library only).

Message layouts (16-bit words):
  req_id (20):          runs of ids, each [first id][number of ids];
                        a message of one word is one id
  id_req_handler (21):  [number of ids wanted] (at most 200); empty = one id
  net_destroy (22):     ids of destroyed objects, one word each
  net_control (23):     [object id] then the class's control data
  net_sync (24):        [object id] then the class's sync data
  ready to get objects (25): nothing
  net_clear (26):       nothing
  sync_ack (27):        one word, the third word of the question
  sync_msg (28):        time limit (float), sync-objects flag (word), 0
"""

import vxclient
from vxclient import Message

try:  # the login side, when present
    import vxlogin  # noqa: F401
except ImportError:  # pragma: no cover
    vxlogin = None

REQ_ID = 20
ID_REQ_HANDLER = 21
NET_DESTROY = 22
NET_CONTROL = 23
NET_SYNC = 24
READY_TO_GET_OBJECTS = 25
NET_CLEAR = 26
SYNC_ACK = 27
SYNC_MSG = 28


def id_request(client, count=None):
    """Sends "id_req_handler" (reliable); count None asks in the old form."""
    data = [] if count is None else [count]
    m = client.message(ID_REQ_HANDLER, data)
    client.send(m)
    return m


def runs_of(message):
    """The (first id, length) runs of a "req_id" message."""
    d = message.data
    if len(d) == 1:
        return [(d[0], 1)]
    return [(d[i], d[i + 1]) for i in range(0, len(d) - 1, 2)]


def ids_of(message):
    out = []
    for first, length in runs_of(message):
        out.extend((first + k) & 0xFFFF for k in range(length))
    return out


def sync_msg_data(timeout=1.0, sync_objects=False, word=0):
    return vxclient.enc_float(timeout) + [1 if sync_objects else 0, word]


def unique(messages, desc):
    """Messages of that type, each message id once (resends repeat an id;
    unreliable messages, id 0, all count)."""
    seen = set()
    out = []
    for m in messages:
        if m.desc != desc:
            continue
        if m.mid and m.mid in seen:
            continue
        seen.add(m.mid)
        out.append(m)
    return out
