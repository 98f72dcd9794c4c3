#ifndef VX_NIDALLOCATOR_H
#define VX_NIDALLOCATOR_H

// Object id allocation. The server hands out every id: for its own objects
// directly, and to clients in runs that they keep in a small reserve. Freed
// ids are held back before reuse; the range widens when ids run out.

class nMessage;

// the id handed out last (client: the id taken from the reserve last, + 1)
extern unsigned short net_current_id;
// the top of the allocation range (16000, widened to at most 32000)
extern unsigned short net_max_current_id;
// a pending request to run the id-hog check
extern bool sg_todoKillHog;

// an id for a new object of this machine; 0 only when peer 0 has no socket
unsigned short next_free();
// the server's allocator: 0 when nothing is free
unsigned short next_free_server_nokill();
// widens the range when needed; with kill, running out throws nKillHim,
// else the process ends with status -1
unsigned short next_free_server(bool kill);

// disconnects the client that grabs or uses the most ids
void kill_id_hog();
void kill_id_hog_todo();

// refills a client's reserve from scratch
void first_fill_ids();

// The client's reserve ring (50 entries).
enum
{
    sn_reservedIDs = 50
};
extern unsigned short net_reserved_id[sn_reservedIDs];
extern unsigned short sn_reserveRequest;    // write index ("request")
extern unsigned short sn_reserveDistribute; // read index ("distribute")
// ids in the reserve
int sn_ReserveStock();

// Puts the allocator back to its start state (tests and ClearAll users).
void sn_ResetIdAllocator();

#endif
