// Object id allocation: the server's allocator with held-back freed ids and
// a widening range, the id-hog check, runs of ids handed to clients, and a
// client's reserve of ids received from the server.

#include "nIdAllocator.h"

#include <cstdlib>
#include <vector>

#include "nConnection.h"
#include "nDescriptor.h"
#include "nMessage.h"
#include "nNetObject.h"
#include "nNetObjectInternal.h"
#include "nNetwork.h"
#include "tConsole.h"
#include "tError.h"
#include "tLocale.h"
#include "tSysTime.h"
#include "tToDo.h"

// The id tried last; the search starts with the one after it.
unsigned short net_current_id = 1;
// Upper end of the id range. next_free_server widens it when the range is used up, and every later
// search takes one off until it is back at 16000.
unsigned short net_max_current_id = 16000;
bool sg_todoKillHog = false;

// A ring of ids received from the server: sn_reserveRequest is the next place to write,
// sn_reserveDistribute the next to read. Equal positions mean empty, so one place is kept free to
// tell a full ring from an empty one.
unsigned short net_reserved_id[sn_reservedIDs];
unsigned short sn_reserveRequest = 0;
unsigned short sn_reserveDistribute = 0;

static void req_id_handler(nMessage &message);
static void id_req_handler(nMessage &message);

static nDescriptor &sn_ReqIdDescriptor()
{
    static nDescriptor descriptor(20, &req_id_handler, "req_id");
    return descriptor;
}

static nDescriptor &sn_IdReqHandlerDescriptor()
{
    static nDescriptor descriptor(21, &id_req_handler, "id_req_handler");
    return descriptor;
}

// Builds both descriptors at start-up. Without it a type would be registered only when first sent,
// and a side that only receives it would have no handler.
static struct nIdDescriptorRegistration
{
    nIdDescriptorRegistration()
    {
        sn_ReqIdDescriptor();
        sn_IdReqHandlerDescriptor();
    }
} sn_idDescriptorRegistration;

int sn_ReserveStock()
{
    // The ring size is added before subtracting so that a wrapped write position does not give a
    // negative number: with the write position at 2 and the read position 3 before the end, the
    // stock is 5.
    return (sn_reserveRequest + sn_reservedIDs - sn_reserveDistribute) % sn_reservedIDs;
}

static bool sn_ReserveFull()
{
    return (sn_reserveRequest + 1) % sn_reservedIDs == sn_reserveDistribute;
}

// Old ids may remain in the ring, but equal positions make them unreachable. Clearing the flag
// also turns a kill_id_hog_todo that is still queued into a no-op.
void sn_ResetIdAllocator()
{
    net_current_id = 1;
    net_max_current_id = 16000;
    sg_todoKillHog = false;
    sn_reserveRequest = 0;
    sn_reserveDistribute = 0;
}

// ------------------------------------------------------------ server

unsigned short next_free_server_nokill()
{
    if (net_max_current_id > 16000)
    {
        --net_max_current_id;
        // The range has just shrunk below the current position, so the search starts again from
        // the bottom.
        if (net_max_current_id < net_current_id)
            net_current_id = 1;
    }

    // Freed ids keep their owner entry while they are held back; clearing it makes them available
    // to the search below. With a range of 16000 all beyond 1000 are released, while with 30000
    // the queue may hold 1500, as 20 * 1500 does not exceed the range.
    while (sn_freedIDs.size() > 1000 && 20 * sn_freedIDs.size() > net_max_current_id)
    {
        unsigned short freed = sn_freedIDs.front();
        sn_freedIDs.pop_front();
        sn_SetNetObjectOwner(freed, 0);
    }

    if (sn_GetNetState() == nCLIENT)
    {
        tERR_ERROR("next_free_server is not available for clients.");
        return 0;
    }

    std::map<unsigned short, nDeletedInfo> &deleted = sn_netObjectsDeleted();
    unsigned short start = net_current_id;
    // a start outside the range is never met again: one full cycle at most
    for (int tries = 0; tries <= 0xFFFF; ++tries)
    {
        // Computed wider than an id, so stepping past 65535 cannot wrap to 0. 0 is never handed
        // out: it means that no id was found.
        unsigned int candidate = net_current_id + 1u;
        if (candidate > net_max_current_id || candidate > 0xFFFF)
            candidate = 1;
        net_current_id = static_cast<unsigned short>(candidate);
        if (net_current_id == start)
            return 0;

        auto found = deleted.find(net_current_id);
        if (sn_GetNetObjectOwner(net_current_id) != 0 || sn_NetObjectAt(net_current_id))
        {
            // An object destroyed by its owning client stays in its slot, held
            // by its record. Once the record is older than 60 seconds it is let
            // go like any lingering object; otherwise its id would stay taken
            // until the table is cleared, and a client creating and destroying
            // objects could use up the whole range.
            if (found != deleted.end() && found->second.object &&
                sn_NetObjectAt(net_current_id) == found->second.object &&
                sn_GetNetObjectOwner(net_current_id) == 0 && sn_ObjectNow() - found->second.time > 60)
            {
                sn_ReleaseDeletedObject(found->second);
                // Keeps the record over the 60 second limit whatever the clock says: even at time
                // 0 its age is 120. A later pass can then take the id as soon as slot and owner
                // entry are empty.
                found->second.time = -120;
            }
            continue;
        }

        if (found == deleted.end())
            return net_current_id;

        nDeletedInfo &info = found->second;
        // A younger record holds its id back, so that late messages about the deleted object do
        // not hit a new one.
        if (sn_ObjectNow() - info.time > 60)
        {
            if (!info.object)
            {
                // The record belongs to the id's previous life. Left in place
                // it would make the creation of the id's next object wipe the
                // owner entry (ClearDeleted), and a client creating an object
                // under an id it was rightly given would count as a cheater.
                deleted.erase(found);
                return net_current_id;
            }
            // let the lingering object go; the id is free on a later pass
            sn_ReleaseDeletedObject(info);
            info.time = -120;
        }
    }
    return 0;
}

// Counts for each client the ids with an object (live) and those it owns without one (idle), then
// disconnects at most one client. Idle hoarding goes first: a client with 300 idle ids is chosen
// even if another has 2000 live objects. Owner 0 is counted among the live but cannot be picked,
// as the choice starts at peer 1.
void kill_id_hog()
{
    std::vector<int> live(34, 0);
    std::vector<int> idle(34, 0);
    for (int id = sn_NetObjectsLen() - 1; id >= 0; --id)
    {
        unsigned short owner = sn_GetNetObjectOwner(id);
        if (owner > 32)
            continue;
        if (sn_NetObjectAt(id))
            ++live[owner];
        else if (owner != 0)
            ++idle[owner];
    }
    // owner entries past the object table's end are idle ids too
    for (int id = sn_NetObjectsLen(); id <= 0xFFFF; ++id)
    {
        unsigned short owner = sn_GetNetObjectOwner(id);
        if (owner != 0 && owner <= 32)
            ++idle[owner];
    }

    int grabber = -1;
    int topUser = -1;
    for (int peer = 33; peer >= 1; --peer)
    {
        // Up to 101 idle ids are tolerated, since clients keep a reserve. On a tie the higher peer
        // number stays chosen, because the loop runs downwards and needs a strictly larger count.
        if (idle[peer] > 101 && (grabber < 0 || idle[peer] > idle[grabber]))
            grabber = peer;
        if (live[peer] >= 1 && (topUser < 0 || live[peer] > live[topUser]))
            topUser = peer;
    }

    if (grabber > 0)
    {
        con << "Killing top ID grabber.\n";
        sn_DisconnectUser(grabber, tOutput("$network_kill_maxidgrabber"));
    }
    else if (topUser > 0)
    {
        con << "Killing top ID user.\n";
        sn_DisconnectUser(topUser, tOutput("$network_kill_maxiduser"));
    }
}

// Several failed searches may queue this more than once; the flag makes only the first run
// disconnect somebody.
void kill_id_hog_todo()
{
    if (sg_todoKillHog)
        kill_id_hog();
    sg_todoKillHog = false;
}

// Returns a free id or does not return normally. After a failed search it queues the hog check,
// widens the range and tries once more; if that fails too, it throws nKillHim when kill is set and
// otherwise ends the process.
unsigned short next_free_server(bool kill)
{
    unsigned short id = next_free_server_nokill();
    if (id)
        return id;

    sg_todoKillHog = true;
    // Queued rather than called, because the caller may be a handler in the middle of serving the
    // very client that would be disconnected.
    st_ToDo(&kill_id_hog_todo);
    // From 16000 the range goes to 17000, and the retry below already trims it to 16999. From
    // 30000 upwards it is set straight to 32000, the most it can reach.
    if (net_max_current_id < 30000)
        net_max_current_id = static_cast<unsigned short>(net_max_current_id + 1000);
    else
        net_max_current_id = 32000;

    id = next_free_server_nokill();
    if (id)
        return id;

    if (kill)
        throw nKillHim();
    con << "Emergency exit: desperately ran out of IDs.\n";
    std::exit(-1);
}

// ------------------------------------------------------------ any state

static unsigned short sn_CheckFreeID(unsigned short id)
{
    if (id == 0)
        return 0;
    if (nNetObject *occupant = sn_NetObjectAt(id))
    {
        con << "Warning! Network id assignment error on ID " << static_cast<int>(id) << " belonging to client "
            << static_cast<int>(occupant->Owner()) << "\n";
        return 0;
    }
    return id;
}

static void sn_RequestIDs(unsigned short count)
{
    tJUST_CONTROLLED_PTR<nMessage> request(new nMessage(sn_IdReqHandlerDescriptor()));
    request->Write(count);
    request->Send(0, 0, true);
}

// On a server this searches the table; on a client it takes the next id from the ring, waiting for
// the server if the ring is empty. Ids that turn out to be occupied are thrown away and the next
// is tried.
unsigned short next_free()
{
    if (sn_GetNetState() != nCLIENT)
        return sn_CheckFreeID(next_free_server(false));

    for (;;)
    {
        // Asks while up to 24 ids are left, so the answer normally arrives before the ring runs
        // dry and the wait below is not needed.
        if (sn_ReserveStock() <= 24)
            sn_RequestIDs(12);

        double start = sn_ObjectNow();
        double limit = 60;
        while (sn_reserveRequest == sn_reserveDistribute && sn_Connections[0].socket &&
               sn_ObjectNow() - start < limit)
        {
            // The reply can only arrive if the network is served here: the loop receives, syncs
            // and sends until an id comes in, the connection is lost or the time is up.
            sn_Receive();
            nNetObject::SyncAll();
            sn_SendPlanned();
            tAdvanceFrame(1000000);
            if (tConsole::Idle(false))
                limit -= 10;
        }
        if (sn_ObjectNow() - start >= limit)
            tERR_ERROR_INT("Not enough nNetObject IDs to distribute. Sorry!\n");

        unsigned short id = net_reserved_id[sn_reserveDistribute];
        sn_reserveDistribute = static_cast<unsigned short>((sn_reserveDistribute + 1) % sn_reservedIDs);
        net_current_id = static_cast<unsigned short>(id + 1);

        id = sn_CheckFreeID(id);
        if (id)
            return id;
        // Without a connection no more ids will come, so looping on would not end.
        if (!sn_Connections[0].socket)
            return 0;
    }
}

// ------------------------------------------------------------ messages

static void id_req_handler(nMessage &message)
{
    int sender = message.SenderID();
    if (sn_GetNetState() != nSERVER || sender < 1 || sender > MAXCLIENTS)
        return;

    tJUST_CONTROLLED_PTR<nMessage> reply(new nMessage(sn_ReqIdDescriptor()));
    if (!message.End())
    {
        unsigned short count = 0;
        message.Read(count);
        // Bounds what a single message can claim; nKillHim makes HandleMessage disconnect the
        // sender.
        if (count > 200)
            throw nKillHim();

        unsigned short first = 0;
        unsigned short length = 0;
        for (int i = 0; i < count; ++i)
        {
            unsigned short id = next_free_server(true);
            // Marks the id as taken before the next search, which treats an id without owner and
            // object as free.
            sn_SetNetObjectOwner(id, static_cast<unsigned short>(sender));
            if (length > 0 && static_cast<unsigned short>(first + length) == id)
                ++length;
            else
            {
                if (length > 0)
                {
                    reply->Write(first);
                    reply->Write(length);
                }
                first = id;
                length = 1;
            }
        }
        // The loop writes a run only when the next one begins, so the last run is still open here.
        // A count of 0 leaves nothing to write.
        if (length > 0)
        {
            reply->Write(first);
            reply->Write(length);
        }
    }
    else
    {
        unsigned short id = next_free_server(true);
        sn_SetNetObjectOwner(id, static_cast<unsigned short>(sender));
        reply->Write(id);
    }
    reply->Send(sender, 0, true);
}

// Unpacks the runs into the ring. Only a server hands out ids, so a server that receives this
// message treats the sender as a cheater.
static void req_id_handler(nMessage &message)
{
    if (sn_GetNetState() == nSERVER)
    {
        nNetObject::Cheater(message.SenderID());
        return;
    }

    while (!message.End())
    {
        unsigned short first = 0;
        unsigned short length = 1;
        message.Read(first);
        // A last word without a partner is a run of one, which is the form of the answer to an
        // empty request.
        if (!message.End())
            message.Read(length);

        unsigned short last = static_cast<unsigned short>(first + length - 1);
        // Goes from the top of the run down, so 5 3 is stored and later used as 7, 6, 5. Once the
        // ring is full the rest of the run is not stored; a length of 0 stores nothing.
        for (int i = static_cast<int>(length) - 1; i >= 0 && !sn_ReserveFull(); --i)
        {
            unsigned short id = static_cast<unsigned short>(first + i);
            if (nNetObject *occupant = sn_NetObjectAt(id))
            {
                con << "Warning! Network id receive error on ID " << static_cast<int>(id) << " belonging to client "
                    << static_cast<int>(occupant->Owner()) << "\n"
                    << "while recieving ID block " << static_cast<int>(first) << "-" << static_cast<int>(last)
                    << " from netmessage " << static_cast<int>(message.MessageID()) << ".\n";
                continue;
            }
            net_reserved_id[sn_reserveRequest] = id;
            sn_reserveRequest = static_cast<unsigned short>((sn_reserveRequest + 1) % sn_reservedIDs);
        }
    }
}

void first_fill_ids()
{
    if (sn_GetNetState() != nCLIENT)
        tERR_ERROR("first_fill_ids is only for clients!");
    // Ids from an earlier connection were assigned by that server and must not be used with this
    // one, so the ring is emptied before the first 40 are requested.
    sn_reserveRequest = 0;
    sn_reserveDistribute = 0;
    sn_RequestIDs(40);
}
