#include "nReceive.h"

#include <arpa/inet.h>

#include "nAntiSpoof.h"
#include "nConnection.h"
#include "nDescriptor.h"
#include "nLogin.h"
#include "nMachine.h"
#include "nMessage.h"
#include "nPool.h"
#include "nNetwork.h"
#include "nServerInfo.h"
#include "nServerMessages.h"
#include "nVersion.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tLocale.h"
#include "tRecorder.h"
#include "tSysTime.h"

float sn_connectionFloodSensitivity = 0.1f;
bool sn_forceTurtleMode = false;
bool sn_recordTurtleMode = false;
bool sn_antiSpoof = true;
int sn_connectionLimit = 5;

static tSettingItem<float> sn_connectionFloodSensitivityConf("CONNECTION_FLOOD_SENSITIVITY",
                                                             sn_connectionFloodSensitivity);
static tSettingItem<bool> sn_forceTurtleModeConf("FORCE_TURTLE_MODE", sn_forceTurtleMode);
static tSettingItem<bool> sn_recordTurtleModeConf("RECORD_TURTLE_MODE", sn_recordTurtleMode);
static tSettingItem<bool> sn_antiSpoofConf("ANTI_SPOOF", sn_antiSpoof);
static tSettingItem<int> sn_connectionLimitConf("CONNECTION_LIMIT", sn_connectionLimit);
// the server's guard, not the game: a map may not change these
static tConfItemGuard const sn_guardedReceiveConf{&sn_antiSpoofConf, &sn_connectionFloodSensitivityConf,
                                           &sn_connectionLimitConf, &sn_forceTurtleModeConf, &sn_recordTurtleModeConf};

int nSocketResetInhibitor::count_ = 0;

nSocketResetInhibitor::nSocketResetInhibitor()
{
    ++count_;
}

nSocketResetInhibitor::~nSocketResetInhibitor()
{
    --count_;
}

bool nSocketResetInhibitor::Active()
{
    return count_ > 0;
}

namespace
{
enum
{
    sn_bufferBytes = 4000,
    sn_ringSize = 1000,
    sn_ackType = 1,
    sn_loginDenyType = 3,
    sn_loginIgnoreType = 4,
    sn_loginAcceptType = 5,
    sn_login1Type = 6,
    sn_login2Type = 11,
    sn_smallRequestType = 52,
    sn_bigRequestType = 53,
    sn_bigRequestMasterType = 55
};

struct nReceiveState
{
    nRing<nMessage *> queue; // one reference each
    int nesting = 0;

    unsigned short highestAck[MAXCLIENTS + 1] = {};
    unsigned short lastAcks[MAXCLIENTS + 1][sn_ringSize] = {};
    int lastAckPos[MAXCLIENTS + 1] = {};

    float totalFatsoes = 10;
    float clientFatsoes = 10;
    float bother = 5;

    double turtleActivation = -700;
    bool turtleSwitchedOnThisCall = false;
    bool turtleActive = false;
};

nReceiveState &sn_State()
{
    static nReceiveState state;
    return state;
}

// the program-wide record of the global flood test (never in the table)
nMachine &sn_GlobalFloodMachine()
{
    static nMachine *machine = new nMachine;
    return *machine;
}

double sn_ReceiveNow()
{
    return nMachine::Now();
}

void sn_ReportKill(int slot)
{
    con << "nKillHim signal caught: \n";
    sn_DisconnectUser(slot, tOutput("$network_kill_error"));
}

// Keeps the nesting counter raised for one dispatch pass and lowers it on
// every way out, also when a handler throws something the pass does not
// catch (a client's Cheater throws to leave the server): a counter left
// raised would keep the received-complete callbacks, and with them the
// processing of destroy notices, from ever running again.
class nDispatchNesting
{
public:
    explicit nDispatchNesting(int &counter) : counter_(counter) { ++counter_; }
    ~nDispatchNesting() { --counter_; }
    bool Outermost() const { return counter_ == 1; }

private:
    nDispatchNesting(const nDispatchNesting &) = delete;
    nDispatchNesting &operator=(const nDispatchNesting &) = delete;
    int &counter_;
};

// the dispatch pass
void sn_Dispatch(unsigned int slot)
{
    nReceiveState &state = sn_State();
    bool outermost = false;
    bool killed = false;
    {
        nDispatchNesting nesting(state.nesting);
        outermost = nesting.Outermost();
        try
        {
            while (!state.queue.empty())
            {
                nMessage *message = state.queue.front();
                state.queue.pop_front();
                tJUST_CONTROLLED_PTR<nMessage> hold(message);
                message->Release(); // the queue's reference; hold keeps it alive
                unsigned short sender = message->SenderID();
                if (sender < sn_numPeers && sn_Connections[sender].socket)
                    nDescriptor::HandleMessage(*message);
            }
        }
        catch (nKillHim &)
        {
            killed = true;
        }
    }
    if (killed)
        sn_ReportKill(static_cast<int>(slot));
    if (outermost)
        nCallbackReceivedComplete::ReceivedComplete();
}

void sn_ActivateTurtleMode()
{
    nReceiveState &state = sn_State();
    if (state.turtleSwitchedOnThisCall)
        return;
    if (!state.turtleActive)
    {
        sn_ConsoleOut(tOutput("$turtle_mode_activated"));
        if (!sn_recordTurtleMode)
            tRecorderBase::StopRecording();
    }
    state.turtleActive = true;
    state.turtleSwitchedOnThisCall = true;
    state.turtleActivation = sn_ReceiveNow();
}

void sn_GlobalFloodTest(float factor)
{
    if (sn_connectionFloodSensitivity > 0 && FloodProtection(sn_GlobalFloodMachine(), factor))
        sn_ActivateTurtleMode();
}

// Whether this program's own login as a client has completed.
bool sn_ClientLoggedIn()
{
    return sn_GetNetState() == nCLIENT && sn_LoginSucceeded();
}

// A malformed datagram disconnects its sender.
void sn_ParseFailed(unsigned short sender)
{
    // A sender without a slot has not shown that it owns its address:
    // answering its malformed datagram with a denial would make the server
    // an amplifier towards a forged address. Dropped silently.
    if (sender == 33)
        return;
    sn_ReportKill(static_cast<int>(sender));
}

int sn_strangerBytes = 0;

// Marks the datagram of a sender without a slot while it is handled.
class nStrangerDatagram
{
public:
    explicit nStrangerDatagram(int bytes) : outer_(sn_strangerBytes) { sn_strangerBytes = bytes; }
    ~nStrangerDatagram() { sn_strangerBytes = outer_; }
    nStrangerDatagram(const nStrangerDatagram &) = delete;
    nStrangerDatagram &operator=(const nStrangerDatagram &) = delete;

private:
    int outer_;
};

// Whether id is among the last ids taken from the sender. A duplicate is
// mostly a resend of something just taken: looked for newest first.
bool sn_SeenRecently(const nReceiveState &state, unsigned short sender, unsigned short id)
{
    const unsigned short *ring = state.lastAcks[sender];
    const int newest = state.lastAckPos[sender];
    for (int i = newest - 1; i >= 0; --i)
        if (ring[i] == id)
            return true;
    for (int i = sn_ringSize - 1; i >= newest; --i)
        if (ring[i] == id)
            return true;
    return false;
}

// Cuts the datagram into messages, acknowledges, de-duplicates and queues
// them. words: the datagram in network byte order, count words including
// the trailing sender id.
void sn_Parse(const unsigned short *words, int count, unsigned short sender, bool firstOnly)
{
    nReceiveState &state = sn_State();
    const unsigned short *cursor = words;
    const unsigned short *end = words + count - 1; // the trailing word

    try
    {
        while (end - cursor > 2)
        {
            int remaining = static_cast<int>(end - cursor);
            // a length past the datagram is refused here, before the
            // message would throw for it
            if (ntohs(cursor[2]) > remaining - 3)
            {
                sn_ParseFailed(sender);
                return;
            }
            tJUST_CONTROLLED_PTR<nMessage> message(new nMessage(cursor, static_cast<short>(sender), remaining));

            bool skip = false;
            if (sn_GetNetState() == nCLIENT && !sn_LoginSucceeded() &&
                !nCallbackAcceptPackedWithoutConnection::Accept(*message))
                skip = true;

            if (!skip)
            {
                unsigned short q = message->MessageID();
                unsigned short type = message->Descriptor();
                bool isNew = true;
                if (sender <= MAXCLIENTS && q != 0)
                {
                    unsigned short &highest = state.highestAck[sender];
                    if (static_cast<unsigned short>(q - highest - 1) < 9999)
                        highest = q;
                    else if (highest == 0 && (type == sn_loginAcceptType || type == sn_loginDenyType ||
                                              type == sn_login1Type))
                        highest = q;
                    else
                        isNew = !sn_SeenRecently(state, sender, q);
                }

                // acknowledge, duplicates too
                nConnectionInfo &connection = sn_Connections[sender];
                if (connection.socket)
                {
                    if (q != 0 && (type != sn_loginIgnoreType || sn_ClientLoggedIn()))
                    {
                        if (!connection.ackMess)
                        {
                            nDescriptor *ack = nDescriptor::Find(sn_ackType);
                            if (ack)
                            {
                                connection.ackMess = new nMessage(*ack);
                                connection.ackMess->ClearMessageID();
                            }
                        }
                        if (connection.ackMess)
                        {
                            connection.ackMess->Write(q);
                            if (connection.ackMess->DataLen() > 100)
                            {
                                connection.ackMess->Send(static_cast<int>(sender), 0, false);
                                connection.ackMess = nullptr;
                            }
                        }
                    }
                }
                else
                    connection.ackMess = nullptr;

                if (isNew)
                {
                    if (q != 0 && sender <= MAXCLIENTS)
                    {
                        state.lastAcks[sender][state.lastAckPos[sender]] = q;
                        state.lastAckPos[sender] = (state.lastAckPos[sender] + 1) % sn_ringSize;
                    }
                    if (sn_GetNetState() != nSTANDALONE)
                    {
                        message->AddRef();
                        state.queue.push_back(message);
                    }
                }
            }

            if (firstOnly)
                break;
        }
    }
    catch (nKillHim &)
    {
        sn_ParseFailed(sender);
    }
}

// Whether the datagram starts with a complete login request: a "login1" or
// "login2" that fits the datagram and holds the rate, the information and
// the version range (methods and salt are optional, as the login reads
// them). Such a datagram is always larger than the cookie it earns. The
// only other datagram that earns a cookie is a server-list query in turtle
// mode (see sn_IsServerQuery): at 8 bytes it draws the 14-byte cookie, so
// an unproven address gets at most twice what it sent, and one cookie per
// datagram at that.
bool sn_IsCompleteLoginRequest(const unsigned short *words, int count)
{
    const unsigned short *cursor = words;
    int remaining = count - 1; // without the trailing word
    if (remaining < 3)
        return false;
    unsigned short type = ntohs(words[0]);
    if (type != sn_login1Type && type != sn_login2Type)
        return false;
    try
    {
        tJUST_CONTROLLED_PTR<nMessage> message(new nMessage(cursor, 33, remaining));
        unsigned short rate = 0;
        *message >> rate;
        tString information;
        if (type == sn_login1Type)
            *message >> information;
        else
        {
            bool hasInformation = false;
            *message >> hasInformation;
            if (hasInformation)
                *message >> information;
        }
        nVersion version(0, 0);
        *message >> version;
    }
    catch (nKillHim &)
    {
        return false;
    }
    return true;
}

// Whether the datagram starts with a server-list query that fits it.
bool sn_IsServerQuery(const unsigned short *words, int count)
{
    if (count < 4)
        return false;
    unsigned short type = ntohs(words[0]);
    if (type != sn_smallRequestType && type != sn_bigRequestType &&
        type != sn_bigRequestMasterType)
        return false;
    return ntohs(words[2]) <= count - 4;
}

// A client acknowledges what a sender without a slot sent at once, to that
// sender: the slot's address is the next such sender's as soon as another
// datagram is read, and acknowledgements collected for several senders
// would reach only the last of them. This is how a server's cookie is
// answered.
void sn_AcknowledgeStranger()
{
    nConnectionInfo &connection = sn_Connections[33];
    if (!connection.socket || !connection.ackMess)
        return;
    tJUST_CONTROLLED_PTR<nMessage> ack = connection.ackMess;
    connection.ackMess = nullptr;
    ack->SendImmediately(33, false);
    nMessage::SendCollected(33);
}

// Answers a sender without a slot with a cookie: two "login_accept"
// messages without data whose message ids are the cookie's halves, sent at
// once with the trailing id 1.
void sn_SendCookie(unsigned int slot)
{
    const nSocket *socket = sn_Connections[slot].socket;
    if (!socket)
        return;
    nCookie cookie;
    sn_SynGenerateCookie(sn_SynTimestamp(), peers[33], cookie);
    unsigned short words[7] = {sn_loginAcceptType, cookie.first, 0, sn_loginAcceptType, cookie.second,
                               0, 1};
    for (unsigned short &w : words)
        w = htons(w);
    socket->Write(reinterpret_cast<const char *>(words), sizeof(words), peers[33]);
    sn_SentBytes += static_cast<int>(sizeof(words)) - 2 + 32;
    sn_SentPackets++;
}

// An oversized datagram: never parsed.
void sn_Oversized(unsigned int slot, const nAddress &from, int size)
{
    nReceiveState &state = sn_State();
    state.bother += state.clientFatsoes;
    if (state.bother > state.totalFatsoes)
    {
        state.bother -= state.totalFatsoes;
        state.totalFatsoes += 1;
        bool any = false;
        for (int client = MAXCLIENTS; client >= 1; --client)
            if (sn_Connections[client].socket && peers[client] == from)
            {
                sn_DisconnectUser(client, tOutput("$network_kill_error"));
                any = true;
            }
        if (any)
        {
            state.totalFatsoes *= 0.99f;
            state.clientFatsoes = (state.clientFatsoes + 1) * 0.99f;
            state.bother *= 0.99f;
            return;
        }
        state.totalFatsoes *= 0.99f;
        state.clientFatsoes *= 0.99f;
        state.bother *= 0.99f;
    }

    float weight = size * 0.5f / 300;
    sn_GlobalFloodTest(sn_connectionFloodSensitivity * weight);
    if (!state.turtleActive && sn_Connections[slot].socket)
    {
        peers[33] = from;
        const nSocket *previous = sn_Connections[33].socket;
        sn_Connections[33].socket = sn_Connections[slot].socket;
        IndividualConnectionFloodProtection(nullptr, 33, weight);
        sn_Connections[33].socket = previous;
    }
}
} // namespace

int sn_StrangerDatagramBytes()
{
    return sn_strangerBytes;
}

bool sn_TurtleModeActive()
{
    return sn_State().turtleActive;
}

void sn_ResetReceivedIDs(int slot)
{
    if (slot < 0 || slot > MAXCLIENTS)
        return;
    nReceiveState &state = sn_State();
    state.highestAck[slot] = 0;
    for (unsigned short &id : state.lastAcks[slot])
        id = 0;
    state.lastAckPos[slot] = 0;
}

void sn_ResetReceiveState()
{
    nReceiveState &state = sn_State();
    while (!state.queue.empty())
    {
        state.queue.front()->Release();
        state.queue.pop_front();
    }
    for (int slot = 0; slot <= MAXCLIENTS; ++slot)
        sn_ResetReceivedIDs(slot);
    state.nesting = 0;
    state.totalFatsoes = 10;
    state.clientFatsoes = 10;
    state.bother = 5;
    state.turtleActivation = -700;
    state.turtleSwitchedOnThisCall = false;
    state.turtleActive = false;
}

void sn_HandleDatagram(unsigned int slot, unsigned short *buffer, int n, const nAddress &from, int &datagrams)
{
    nReceiveState &state = sn_State();
    if (n < 2)
    {
        sn_Dispatch(slot);
        return;
    }

    if (n >= sn_bufferBytes)
    {
        sn_Oversized(slot, from, n);
        sn_Dispatch(slot);
        return;
    }

    sn_ReceivedBytes += n + 32;
    sn_ReceivedPackets++;

    int count = n / 2;
    unsigned short claimed = ntohs(buffer[count - 1]);
    if (claimed > 33)
    {
        sn_Dispatch(slot);
        return;
    }
    ++datagrams;

    // A datagram is from a slot when it comes from that slot's address.
    // Slot 33 is never matched this way: its address is only the last
    // sender without a slot, which must pass the gate for every datagram.
    if (claimed < 33 && sn_Connections[claimed].socket && from == peers[claimed])
    {
        sn_Parse(buffer, count, claimed, false);
        sn_Dispatch(slot);
        return;
    }

    if ((claimed != 0 && from == lastPeers[claimed]) || (sn_GetNetState() == nCLIENT && sn_myNetID != 0))
    {
        sn_Dispatch(slot);
        return;
    }

    peers[33] = from;
    sn_Connections[33].socket = sn_Connections[slot].socket;
    nStrangerDatagram stranger(n);

    if (state.turtleActive && datagrams > 5 * sn_connectionLimit)
    {
        sn_Dispatch(slot);
        return;
    }

    if (sn_GetNetState() != nSERVER)
    {
        sn_Parse(buffer, count, 33, false);
        sn_AcknowledgeStranger();
        sn_Dispatch(slot);
        return;
    }

    // the admission test of a sender without a slot
    nMachine *machine = nMachine::Find(from);
    if (sn_connectionFloodSensitivity > 0)
        sn_GlobalFloodTest(sn_connectionFloodSensitivity);

    bool firstOnly = false;
    bool admitted = true;
    bool cookieAnswer = false;
    // An address and port that answered a cookie is judged apart from the
    // rest of its host: the players behind one NAT address are many
    // proven ports, and together they would flood their host and lock
    // each other out.
    bool const proven = machine && machine->IsTrusted(static_cast<unsigned int>(from.GetPort()));
    if (state.turtleActive || sn_antiSpoof)
    {
        unsigned short first = ntohs(buffer[0]);
        if (count > 1 && first == sn_ackType)
        {
            firstOnly = true;
            // A cookie answer is never flood-tested: checking it costs no
            // more than the cookie did, and a host whose answers were
            // dropped would be sent cookie after cookie, each in vain. A
            // host without a record is not given one for it either (forged
            // answers from ever new addresses would fill memory with
            // records); a right answer creates the record itself.
            cookieAnswer = true;
        }
        else if (!state.turtleActive && sn_IsServerQuery(buffer, count))
            firstOnly = true;
        else if (proven)
        {
        }
        else if (nServerInfo::ExpectsAnswer(first, from))
            // a master takes the answer to a query it sent itself, or a
            // server relayed by a master it knows, one message a datagram
            firstOnly = true;
        else
        {
            // A "login_accept" gets no exemption here: on a server it
            // would let a forged login skip the cookie check. A login
            // request earns a cookie, and so does a server-list query (only
            // in turtle mode it gets here): browsers and masters answer it
            // and are answered for a while, while forged queries keep
            // costing the server no more than a cookie each. Anything else
            // is dropped unanswered.
            if (datagrams <= sn_connectionLimit &&
                (sn_IsCompleteLoginRequest(buffer, count) || sn_IsServerQuery(buffer, count)))
                sn_SendCookie(slot);
            admitted = false;
        }
    }

    // Anyone may forge the address of a master of the master list: its
    // unproven traffic is judged apart and never banned, or a forged flood
    // would lock the master itself out for as long as the ban lasts.
    bool flood = false;
    if (admitted && !cookieAnswer)
    {
        if (proven)
            flood = ProvenConnectionFloodProtection(*machine, from, 1);
        else if (nServerInfo::IsListedMaster(from))
            flood = ListedMasterFloodProtection(sn_LookupMachine(from), from, 1);
        else
            flood = IndividualConnectionFloodProtection(machine, static_cast<int>(slot), 1);
    }
    if (admitted && !flood)
        sn_Parse(buffer, count, 33, firstOnly);
    sn_Dispatch(slot);
}

void rec_peer(unsigned int slot)
{
    if (slot >= static_cast<unsigned int>(sn_numPeers))
        return;
    nReceiveState &state = sn_State();

    state.turtleSwitchedOnThisCall = false;
    if (sn_ReceiveNow() - state.turtleActivation > 60)
    {
        bool wasActive = state.turtleActive;
        state.turtleActive = sn_forceTurtleMode;
        if (wasActive && !state.turtleActive)
            sn_ConsoleOut(tOutput("$turtle_mode_deactivated"));
    }

    nMachine::Expire();
    sn_FlushShortMessageReports();
    sn_FlushFloodBanReports();
    nSocket::BeginReadPass();

    static unsigned short buffer[sn_bufferBytes / 2];
    int datagrams = 0;

    // a refused stranger is disconnected as slot 33, which drops that slot's
    // socket; the listening socket itself stays readable for the others
    const nSocket *listening = slot == 33 && sn_GetNetState() == nSERVER ? sn_Connections[33].socket : nullptr;

    for (;;)
    {
        if (listening && sn_GetNetState() == nSERVER)
            sn_Connections[33].socket = listening;
        if (!sn_Connections[slot].socket)
            break;

        nAddress from;
        int n = sn_Connections[slot].socket->Read(reinterpret_cast<char *>(buffer), sn_bufferBytes, from);
        if (n < 0)
        {
            sn_Dispatch(slot);
            break;
        }
        sn_HandleDatagram(slot, buffer, n, from, datagrams);
    }

    // On a server a sender without a slot is reachable only while its
    // datagrams are read: what was planned for slot 33 (full "ack" messages)
    // can never go out and would pile up from pass to pass.
    if (listening)
        sn_ClearPlannedSends(33);
}

void sn_ReceivePass()
{
    netTime = tSysTimeFloat();
    sn_Connections[33].ping.Reset();

    nNetState state = sn_GetNetState();
    if (state == nSERVER)
    {
        peers[0] = nAddress();
        const nSocketListener &listener = sn_BasicNetworkSystem.GetListener();
        for (nSocketListener::iterator it = listener.begin(); it != listener.end(); ++it)
        {
            peers[33] = nAddress();
            // An open socket is not asked whether input waits: its first
            // read answers that, and fails the same way the question would.
            // A closed one is, so that its failure resets it.
            if (it->IsOpen() || it->CheckNewConnection())
                sn_Connections[33].socket = &*it;
            rec_peer(33);
            sn_Connections[33].socket = nullptr;
        }
        sn_BasicNetworkSystem.NoteReceivePass();
    }
    else if (state == nCLIENT)
        rec_peer(0);
}

void sn_ReceiveFromControlSocket()
{
    rec_peer(0);
}

void sn_DiscardFromControlSocket()
{
    if (!sn_Connections[0].socket)
        return;
    // the loop reads here after every wait: a socket the wait found empty
    // is not asked again
    if (sn_Connections[0].socket == &sn_BasicNetworkSystem.GetControlSocket() &&
        !sn_BasicNetworkSystem.TakeControlInput())
        return;
    char buffer[sn_bufferBytes];
    nAddress from;
    sn_Connections[0].socket->Read(buffer, sizeof(buffer), from);
}
