// The synchronisation barrier ("sync_msg" / "sync_ack").

#include "nBarrier.h"

#include <cmath>

#include "nConnection.h"
#include "nDescriptor.h"
#include "nMessage.h"
#include "nNetObject.h"
#include "nNetwork.h"
#include "tConsole.h"
#include "tRecorder.h"
#include "tSysTime.h"

nVersionFeature sg_ServerSync(10);
bool sync_ack[34];

static void sync_msg_handler(nMessage &message);
static void sync_ack_handler(nMessage &message);

static nDescriptor &sn_SyncAckDescriptor()
{
    // the handler reads its word first
    static nDescriptor descriptor(27, &sync_ack_handler, "sync_ack", false, 1);
    return descriptor;
}

static nDescriptor &sn_SyncMsgDescriptor()
{
    static nDescriptor descriptor(28, &sync_msg_handler, "sync_msg");
    return descriptor;
}

// Constructs both descriptors during static initialisation, so they exist from the start rather
// than from the first time something is sent with them.
static struct nBarrierDescriptorRegistration
{
    nBarrierDescriptorRegistration()
    {
        sn_SyncAckDescriptor();
        sn_SyncMsgDescriptor();
    }
} sn_barrierDescriptorRegistration;

static void sn_SendSyncMsg(int peer, float timeout, bool syncObjects)
{
    tJUST_CONTROLLED_PTR<nMessage> message(new nMessage(sn_SyncMsgDescriptor()));
    *message << timeout;
    message->Write(syncObjects ? 1 : 0);
    // The peer copies this word into its answer, and sync_ack_handler counts an answer only when
    // the word is 0.
    message->Write(0);
    message->Send(peer, 0, true);
}

// One pass of a waiting loop. The frame clock is advanced too, so that the
// deadlines (and the resends, which run on the same clock) move on even when
// the caller's frame is stuck in this wait.
static void sn_BarrierPass(bool syncObjects)
{
    sn_Delay();
    tAdvanceFrame();
    sn_Receive();
    if (syncObjects)
        nNetObject::SyncAll();
    sn_SendPlanned();
}

static void sn_SyncClient(float timeout, bool syncObjects, bool otherSideSyncs)
{
    if (timeout <= 0.01f)
        return;
    double deadline = sn_ObjectNow() + timeout;
    // Product of the packet loss over the rounds so far; asking again stops once it is down to
    // 0.0001. A steady loss of 0.05 gives 0.05, 0.0025, 0.000125, 0.00000625, so a 4 second
    // timeout leads to four rounds. With nothing to ask it becomes 0, which leaves one round.
    float loss = 1;

    do
    {
        loss *= sn_Connections[0].PacketLoss();
        // Counts as answered by default, so a round that asks nothing waits only for outstanding
        // acknowledgements and queued messages.
        sync_ack[0] = true;
        if (sg_ServerSync.Supported(0) && otherSideSyncs)
        {
            sn_SendSyncMsg(0, timeout, syncObjects);
            sync_ack[0] = false;
        }
        else
            loss = 0;

        while (sn_Connections[0].socket && !tRecorder::DesyncedPlayback() && sn_ObjectNow() < deadline &&
               (!sync_ack[0] || sn_Connections[0].ackPending > 0 || sn_QueueLen(0) > 0))
        {
            sn_BarrierPass(syncObjects);
            if (tConsole::Idle(false))
            {
                deadline -= 10;
                timeout /= 2;
            }
        }

        timeout /= 2;
        deadline = sn_ObjectNow() + timeout;
    } while (loss > 0.0001f && timeout > 0.01f);
}

// All clients share one deadline, and a single unanswered or unacknowledged one holds the barrier.
// A client whose socket goes away stops counting. The first pass precedes the checks, so even a
// timeout of 0 pumps the network once.
static void sn_SyncServer(float timeout, bool syncObjects)
{
    double deadline = sn_ObjectNow() + timeout;
    for (int peer = MAXCLIENTS; peer >= 1; --peer)
    {
        sync_ack[peer] = false;
        if (sn_Connections[peer].socket)
            sn_SendSyncMsg(peer, timeout, syncObjects);
    }

    for (;;)
    {
        sn_BarrierPass(syncObjects);

        bool held = false;
        for (int peer = MAXCLIENTS; peer >= 1 && !held; --peer)
            if (sn_Connections[peer].socket &&
                (!sync_ack[peer] || sn_Connections[peer].ackPending > 0 || sn_QueueLen(peer) > 0))
                held = true;

        if (tConsole::Idle(false))
            deadline -= 10;
        if (sn_ObjectNow() > deadline || !held)
            break;
    }
}

void sn_Sync(float timeout, bool syncObjects, bool otherSideSyncs)
{
    // Only NaN differs from itself. A NaN deadline would make the expiry test in sn_SyncServer
    // false forever, and a connected but silent client could then hold the loop without limit.
    if (!(timeout == timeout))
        timeout = 0;
    switch (sn_GetNetState())
    {
    case nCLIENT:
        sn_SyncClient(timeout, syncObjects, otherSideSyncs);
        break;
    case nSERVER:
        sn_SyncServer(timeout, syncObjects);
        break;
    default:
        break;
    }
}

static void sync_msg_handler(nMessage &message)
{
    // a question that arrives while one is answered (the client's own
    // barrier pumps the network) is ignored
    static bool handling = false;
    if (handling)
        return;

    float timeLimit = 0;
    unsigned short flag = 0;
    unsigned short word = 0;
    message >> timeLimit;
    message.Read(flag);
    message.Read(word);
    // The limit comes from the other side; an infinite one would give a deadline that never
    // passes.
    if (!std::isfinite(timeLimit))
        timeLimit = 0;

    int sender = message.SenderID();
    tJUST_CONTROLLED_PTR<nMessage> answer(new nMessage(sn_SyncAckDescriptor()));
    answer->Write(word);

    if (sn_GetNetState() == nSERVER)
    {
        answer->Send(sender, 10000000, true);
        return;
    }

    // Clears the flag even when sn_Sync throws; left set, it would make later questions go
    // unanswered.
    struct Guard
    {
        Guard() { handling = true; }
        ~Guard() { handling = false; }
    } guard;
    // The client drains its own traffic before it answers and asks nothing back, so the two sides
    // do not wait for each other's answers. A limit of 2 gives one round of about 6 seconds at
    // most.
    sn_Sync(timeLimit + 4, flag != 0, false);
    answer->Send(0, 0, true);
}

static void sync_ack_handler(nMessage &message)
{
    unsigned short word = 1;
    message.Read(word);
    int sender = message.SenderID();
    if (word == 0 && sender >= 0 && sender < 34)
        sync_ack[sender] = true;
}
