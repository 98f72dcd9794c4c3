#ifndef VX_NANTISPOOF_H
#define VX_NANTISPOOF_H

// Anti-spoofing cookies and the per-host flood check. A host without a slot
// proves that it receives datagrams at its claimed address by echoing two
// numbers derived from its address and the time; a host that has done so is
// marked trusted in its machine record for that port, and datagrams from
// that address and port pass the receive loop's gate for a while
// (sn_trustSeconds).
//
// The two numbers are a keyed hash (HMAC-MD5) of the time window and the
// address under a secret drawn once per run from the operating system's
// random source, so nobody can compute a cookie for an address whose
// datagrams he does not receive. The key is kept in a debug recording
// ("SYN_COOKIE_KEY") so that a playback computes the same cookies.

class nAddress;
class nMachine;
class nMessage;

struct nCookie
{
    unsigned short first;  // 1 .. 65534
    unsigned short second; // 1 .. 32627
    nCookie() : first(0), second(0) {}
};

// The current time stamp: a per-run random offset plus the frame clock's
// seconds / 16; it changes every 16 seconds.
int sn_SynTimestamp();

// Fills the cookie of the address for the time stamp.
void sn_SynGenerateCookie(int timestamp, const nAddress &address, nCookie &cookie);

// Whether the two words echo the cookie of the address for the current or
// the previous time stamp.
bool sn_SynCheckCookie(const nAddress &address, unsigned short first, unsigned short second);

// The check of a cookie answer (an "ack" from an address without a slot):
// exactly two words equal to a valid cookie mark the address and port
// trusted.
void sn_SynCookieAnswer(nMessage &message);

// True when the datagram is to be dropped as part of a flood from the host;
// without a machine the record of the peer is used. Turtle mode makes the
// test five times more lenient.
bool IndividualConnectionFloodProtection(nMachine *machine, int peer, float factor);

// The same for a datagram from an address and port of the host that
// answered a cookie: each proven port is judged on its own, apart from the
// host's unproven traffic and from its other ports. A port's flood ban
// lasts until the test lifts it, whether its proof lapses, is pushed out
// by newer ones or is renewed meanwhile. The console lines about one
// host's ports are counted: a line or two a second at most.
bool ProvenConnectionFloodProtection(nMachine &host, const nAddress &address, float factor);

// The same for a datagram from the address and port of a master of the
// master list that has not answered a cookie. Anyone may forge that
// address: a flood from it is dropped while it lasts, on a record apart
// from the host's other traffic, and never banned, so that the master's
// own datagrams pass again as soon as the flood is over.
bool ListedMasterFloodProtection(nMachine &host, const nAddress &address, float factor);

// Prints the counted console lines of the flood tests above whose second
// is over; each receive pass.
void sn_FlushFloodBanReports();

// Test seams: a fixed key, and a forgotten key and time offset.
void sn_SynSetKeyForTests(const unsigned char key[16], int offset);
void sn_SynResetForTests();

#endif
