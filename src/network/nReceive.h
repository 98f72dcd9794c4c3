#ifndef VX_NRECEIVE_H
#define VX_NRECEIVE_H

// The receive loop: drains the UDP sockets, checks who sent each datagram,
// guards the server against floods of datagrams from addresses without a
// slot (turtle mode, anti-spoofing cookies, per-host flood test) and against
// oversized datagrams, cuts datagrams into messages, acknowledges and
// de-duplicates them and dispatches the queued messages to their handlers.

// Reads and processes every datagram waiting on that slot's socket.
void rec_peer(unsigned int slot);

class nAddress;

// Handles one datagram of n bytes read from the slot's socket into buffer
// (at least 4000 bytes, big-endian words): sender check, gate, parse, and
// the dispatch pass that follows every read (a read of fewer than 2 bytes
// runs only that). datagrams counts the datagrams of the caller's reading
// pass for the gate's per-pass limits.
void sn_HandleDatagram(unsigned int slot, unsigned short *buffer, int n, const nAddress &from, int &datagrams);

// One receive pass over the listening sockets (server) or the server
// connection (client); sn_Receive runs it.
void sn_ReceivePass();

void sn_ReceiveFromControlSocket();
void sn_DiscardFromControlSocket();

// The size in bytes of the datagram from a sender without a slot that is
// being handled now, 0 outside one. An answer to such a sender has not been
// asked for by a proven address: it must not be larger.
int sn_StrangerDatagramBytes();

// Whether turtle mode (the connection-flood defence) is active now.
bool sn_TurtleModeActive();

// Clears a slot's duplicate-detection state (at login and disconnect).
void sn_ResetReceivedIDs(int slot);

// While one exists, switching the network state leaves the sockets open.
class nSocketResetInhibitor
{
public:
    nSocketResetInhibitor();
    ~nSocketResetInhibitor();
    static bool Active();

private:
    nSocketResetInhibitor(const nSocketResetInhibitor &) = delete;
    nSocketResetInhibitor &operator=(const nSocketResetInhibitor &) = delete;
    static int count_;
};

// Settings of the gate.
extern float sn_connectionFloodSensitivity; // "CONNECTION_FLOOD_SENSITIVITY", 0.1
extern bool sn_forceTurtleMode;             // "FORCE_TURTLE_MODE", false
extern bool sn_recordTurtleMode;            // "RECORD_TURTLE_MODE", false
extern bool sn_antiSpoof;                   // "ANTI_SPOOF", true
extern int sn_connectionLimit;              // "CONNECTION_LIMIT", 5

// Puts the receive loop's state back to its start (tests).
void sn_ResetReceiveState();

#endif
