/*
 * Ties a game object on the grid to its network side and to the player who steers it. The player
 * code is reached through registered function pointers, and a list of live objects lets a
 * departing player be forgotten. Creation, sync and control messages are written and read in
 * matching field order, and Timestep smooths the player's ping into a lag. Transfer inhibitors and
 * the transmission of the player's own object decide when an object may go to a user.
 */
#include "eNetGameObject.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "eGrid.h"
#include "eLagCompensation.h"
#include "nConnection.h"
#include "nNetwork.h"
#include "tError.h"
#include "uInput.h"

// --------------------------------------------------------- player access

namespace
{
// Either all five pointers are set or none, which is why Players needs to test only netObject.
ePlayerAccess se_playerAccess = {};

float (*se_lagThresholdSource)() = nullptr;

// the registered answers; an internal error while the player code has not
// registered them (each caller then treats the player as absent)
const ePlayerAccess *Players()
{
    if (!se_playerAccess.netObject)
    {
        tERR_ERROR_INT("networked game objects asked for their player before the player code registered");
        return nullptr;
    }
    return &se_playerAccess;
}

nNetObject *se_PlayerNetObject(ePlayerNetID *player)
{
    const ePlayerAccess *access = player ? Players() : nullptr;
    return access ? access->netObject(player) : nullptr;
}

// the player's owner slot, -1 without a player or without its network data
int se_PlayerOwner(ePlayerNetID *player)
{
    nNetObject *net = se_PlayerNetObject(player);
    return net ? net->Owner() : -1;
}
} // namespace

// Takes a full set or an empty one; a mix is reported and not stored. The returned set lets a
// caller put the earlier registration back.
ePlayerAccess se_SetPlayerAccess(const ePlayerAccess &access)
{
    ePlayerAccess previous = se_playerAccess;
    bool const complete = access.netObject && access.fromNetObject && access.controlled && access.control &&
                          access.announcedPing;
    bool const empty = !access.netObject && !access.fromNetObject && !access.controlled && !access.control &&
                       !access.announcedPing;
    if (!complete && !empty)
        tERR_ERROR_INT("incomplete player access registered");
    else
        se_playerAccess = access;
    return previous;
}

void se_SetLagThresholdSource(float (*source)())
{
    se_lagThresholdSource = source;
}

// ------------------------------------------------------------ ping estimate

float se_GetPing(ePlayerNetID *player)
{
    // The setting is in milliseconds, pings are in seconds. The estimate is finally held within
    // charity of base, so with a charity of 0 the result is base itself.
    float charity = sn_pingCharityServer * 0.001f;
    nNetState state = sn_GetNetState();
    float own = 0, base = 0;

    if (player)
    {
        int owner = se_PlayerOwner(player);
        if (owner == sn_myNetID)
        {
            own = 0;
            base = 0;
        }
        else if (state == nSERVER)
        {
            // The test keeps the index within the connected peers. A ping of 0.1 gives 0.05, which
            // a charity of 30 ms cuts to 0.03 because base is 0.
            if (owner > 0 && owner < sn_numPeers)
                own = sn_Connections[owner].ping.GetPing() * 0.5f;
            base = 0;
        }
        else
        {
            float mine = sn_Connections[0].ping.GetPing();
            const ePlayerAccess *access = Players();
            // An announced ping of 0.06 and 0.1 here give 0.08; a charity of 50 ms keeps that, a
            // charity of 0 raises it to 0.1.
            own = 0.5f * ((access ? access->announcedPing(player) : 0) + mine);
            base = mine;
        }
    }
    else if (state == nCLIENT)
    {
        base = sn_Connections[0].ping.GetPing();
        own = base * 0.5f;
    }

    if (own > base + charity)
        own = base + charity;
    if (own < base - charity)
        own = base - charity;
    return own;
}

// ------------------------------------------------------------ construction

namespace
{
// every object alive, so that a player who goes away can be forgotten by
// the objects it steered or steers (a dead cycle keeps its player until the
// round ends; the player may leave before that)
std::vector<eNetGameObject *> &se_liveObjects()
{
    // The vector is never deleted, so it still exists for objects destroyed while the program
    // shuts down.
    static std::vector<eNetGameObject *> *objects = new std::vector<eNetGameObject *>;
    return *objects;
}

void se_ForgetLive(eNetGameObject *object)
{
    std::vector<eNetGameObject *> &live = se_liveObjects();
    // Searches from the newest end and fills the gap with the last entry, so the list does not
    // keep its order.
    auto found = std::find(live.rbegin(), live.rend(), object);
    if (found != live.rend())
    {
        *found = live.back();
        live.pop_back();
    }
}
} // namespace

// Only compares and clears the objects' pointers; the player's side is left alone.
// ReleaseControlOfPlayer then does nothing for these objects.
void eNetGameObject::ForgetPlayer(const ePlayerNetID *gone)
{
    if (!gone)
        return;
    for (eNetGameObject *object : se_liveObjects())
        if (object->player == gone)
            object->player = nullptr;
}

eNetGameObject::eNetGameObject(eGrid *grid, const eCoord &pos, const eCoord &dir, ePlayerNetID *p, bool autodel)
    : eGameObject(grid, pos, dir, nullptr, autodel), nNetObject(p ? se_PlayerOwner(p) : -1), creationTime(0),
      syncTime(0), player(p), ping(0), lag(0)
{
    se_liveObjects().push_back(this);
    if (sn_GetNetState() != nCLIENT)
        RequestSync(true);
    TakeControlOfPlayer();
    creationTime = lastTime;
}

// Reads the fields in WriteCreate's order: base part, player ID, autodelete flag. ID 0 means no
// player. Control of the player is not taken here but in MyInitAfterCreation.
eNetGameObject::eNetGameObject(nMessage &message)
    : eGameObject(eGrid::CurrentGrid(), eCoord(0, 0), eCoord(0, 0), nullptr, true), nNetObject(message),
      creationTime(0), syncTime(0), player(nullptr), ping(0), lag(0)
{
    se_liveObjects().push_back(this);
    unsigned short playerID = 0;
    message.Read(playerID);
    if (playerID)
    {
        nNetObject *object = nNetObject::Object(playerID);
        const ePlayerAccess *access = object ? Players() : nullptr;
        player = access ? access->fromNetObject(object) : nullptr;
    }
    unsigned short autodel = 0;
    message.Read(autodel);
    autodelete = autodel != 0;
}

eNetGameObject::~eNetGameObject()
{
    ReleaseControlOfPlayer();
    se_ForgetLive(this);
}

void eNetGameObject::TakeControlOfPlayer()
{
    const ePlayerAccess *access = player ? Players() : nullptr;
    if (access)
        access->control(player, this);
}

// Control is cleared only while it still points here, so a player who has moved on to another
// object keeps that one.
void eNetGameObject::ReleaseControlOfPlayer()
{
    const ePlayerAccess *access = player ? Players() : nullptr;
    if (access && access->controlled(player) == this)
        access->control(player, nullptr);
}

void eNetGameObject::InitAfterCreation()
{
    nNetObject::InitAfterCreation();
    MyInitAfterCreation();
}

void eNetGameObject::MyInitAfterCreation()
{
    lag = 0;
    ping = 0;
    TakeControlOfPlayer();
    creationTime = lastTime;
}

void eNetGameObject::AddRef()
{
    nNetObject::AddRef();
}

void eNetGameObject::Release()
{
    nNetObject::Release();
}

void eNetGameObject::DoRemoveFromGame()
{
    // Giving up control and auxiliary_ may drop other references, so one is held to keep the
    // object alive until both are done. The final Release may end the object, so no member may be
    // touched after it.
    bool hold = nNetObject::GetRefcount() >= 0;
    if (hold)
        AddRef();
    ReleaseControlOfPlayer();
    auxiliary_ = nullptr;
    if (hold)
        Release();
}

void eNetGameObject::ActionOnDelete()
{
    RemoveFromGame();
}

nMachine &eNetGameObject::DoGetMachine() const
{
    nNetObject *net = se_PlayerNetObject(player);
    if (net)
        return net->GetMachine();
    return nNetObject::DoGetMachine();
}

// Changes only the pointer and neither gives up nor takes control. Seeding lag with the ping
// spares Timestep a climb from 0; a lag already built up stays.
void eNetGameObject::SetPlayer(ePlayerNetID *p)
{
    player = p;
    if (lag == 0 && sn_GetNetState() != nCLIENT)
        ping = lag = se_GetPing(player);
}

// ------------------------------------------------------------------- lag

float eNetGameObject::LagThreshold() const
{
    if (sn_GetNetState() == nSERVER && Owner() != 0)
        return se_lagThresholdSource ? se_lagThresholdSource() : eLag::Threshold();
    return 0;
}

bool eNetGameObject::Timestep(float currentTime)
{
    nNetState state = sn_GetNetState();
    if (state == nSTANDALONE)
    {
        lag = 0;
        return false;
    }

    float dt = currentTime - lastTime;
    if (dt < 0)
        dt = 0;

    // A server, or the owner, refreshes the ping on each step; for another's object a client
    // estimates it only until it is positive.
    if (state == nSERVER || Owner() == sn_myNetID)
        ping = se_GetPing(player);
    else if (player && ping <= 0)
        ping = se_GetPing(player);

    // Must come after dt is taken. With ping 0.1, lag 0 and dt 0.25 the new lag is 0.025 / 1.25 =
    // 0.02; the weights add up to 1, so a long step cannot overshoot.
    lastTime = currentTime;
    // a time-weighted average that follows the ping within about a second
    lag = (ping * dt + lag) / (dt + 1);
    return false;
}

// --------------------------------------------------------------- control

void eNetGameObject::SendControl(float time, uActionPlayer *action, float value)
{
    if (sn_GetNetState() != nCLIENT || Owner() != sn_myNetID || !action)
        return;
    tJUST_CONTROLLED_PTR<nMessage> message(NewControlMessage());
    *message << time;
    message->Write(static_cast<unsigned short>(action->ID()));
    *message << value;
    message->BroadCast(true);
}

void eNetGameObject::ReceiveControlNet(nMessage &message)
{
    float time = 0, value = 0;
    unsigned short actionID = 0;
    // The sent time is replaced below but must still be read, since the action ID and the value
    // follow it.
    message >> time;
    message.Read(actionID);
    message >> value;

    // only the action and its value are the client's; the time is ours
    time = se_GameObjectTime();
    uActionPlayer *action = uActionPlayer::Find(actionID);
    if (!action)
        return;
    ReceiveControl(time, action, value);
}

void eNetGameObject::ReceiveControl(float, uActionPlayer *, float)
{
    RequestSync(true);
}

// ----------------------------------------------------------- replication

nMessage &operator<<(nMessage &message, const eCoord &c)
{
    message << c.x;
    message << c.y;
    return message;
}

nMessage &operator>>(nMessage &message, eCoord &c)
{
    message >> c.x;
    message >> c.y;
    return message;
}

void eNetGameObject::WriteCreate(nMessage &message)
{
    nNetObject::WriteCreate(message);
    nNetObject *net = se_PlayerNetObject(player);
    message.Write(net ? net->ID() : static_cast<unsigned short>(0));
    message.Write(static_cast<unsigned short>(autodelete ? 1 : 0));
}

void eNetGameObject::WriteSync(nMessage &message)
{
    nNetObject::WriteSync(message);
    // The time has to come first after the base part, because SyncIsNew reads it from there.
    message << lastTime;
    message << dir;
    message << pos;
}

void eNetGameObject::ReadSync(nMessage &message)
{
    nNetObject::ReadSync(message);
    float time = 0;
    eCoord d, p;
    // Everything is read into locals first, so time, direction and position change together or not
    // at all.
    message >> time >> d >> p;
    // a sync with a broken number keeps what the object had
    if (!std::isfinite(time) || !std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(p.x) ||
        !std::isfinite(p.y))
        return;
    lastTime = time;
    dir = d;
    pos = p;
}

bool eNetGameObject::SyncIsNew(nMessage &message)
{
    bool isNew = nNetObject::SyncIsNew(message);
    if (isNew)
    {
        float time = 0;
        message >> time;
        syncTime = time;
    }
    return isNew;
}

bool eNetGameObject::ClearToTransmit(int user) const
{
    if (!nNetObject::ClearToTransmit(user))
        return false;
    if (eTransferInhibitor::no_transfer(user))
        return false;
    if (player)
    {
        // The creation message names the player only by ID. A user without the player's object
        // could not resolve it and would build this object without a player, so it waits.
        nNetObject *net = se_PlayerNetObject(player);
        return net ? net->HasBeenTransmitted(user) : false;
    }
    return true;
}

// ------------------------------------------------------ transfer inhibitors

tCallbackOr *eTransferInhibitor::anchor = nullptr;
int eTransferInhibitor::user = 0;

eTransferInhibitor::eTransferInhibitor(BOOLRETFUNC *function) : tCallbackOr(anchor, function)
{
}

bool eTransferInhibitor::no_transfer(int u)
{
    // Exec is given no user, so the callbacks can learn whom they are asked about only from this
    // static; it must be set first.
    user = u;
    return tCallbackOr::Exec(anchor);
}
