#ifndef VX_ENETGAMEOBJECT_H
#define VX_ENETGAMEOBJECT_H

// Networked game objects: game objects that are also replicated network
// objects and are controlled by one player. Cycles and zones derive from
// them. Besides the replication (creation: the player's id and the
// automatic-deletion flag; sync: last step time, direction, position) an
// object keeps a lag estimate that the stepping code subtracts from the game
// time, so that an object owned by a client is simulated as far as that
// client can have told the server about it.
//
// Main thread only.

#include "eGameObject.h"
#include "nNetObject.h"
#include "tCallback.h"

class ePlayerNetID;
class uActionPlayer;

class eNetGameObject : public eGameObject, public nNetObject
{
public:
    // (grid, position, direction, player or none, automatic deletion)
    eNetGameObject(eGrid *grid, const eCoord &pos, const eCoord &dir, ePlayerNetID *player, bool autodelete = false);
    // from a creation message, on the current grid
    explicit eNetGameObject(nMessage &message);
    ~eNetGameObject() override;

    void AddRef() override;
    void Release() override;

    void DoRemoveFromGame() override;
    bool Timestep(float currentTime) override;
    float Lag() const override { return lag; }
    float LagThreshold() const override;

    virtual void ReceiveControlNet(nMessage &message) override;
    nMachine &DoGetMachine() const override;
    bool ActionOnQuit() override { return false; }
    void ActionOnDelete() override;
    void InitAfterCreation() override;
    // what InitAfterCreation does besides the network base's step
    void MyInitAfterCreation();
    void WriteCreate(nMessage &message) override;
    void WriteSync(nMessage &message) override;
    void ReadSync(nMessage &message) override;
    bool ClearToTransmit(int user) const override;
    bool SyncIsNew(nMessage &message) override;

    // client side of a control command: (time, action, value)
    virtual void SendControl(float time, uActionPlayer *action, float value);
    // server side: the command with the server's game time; the default asks
    // for a sync, subclasses act on it
    virtual void ReceiveControl(float time, uActionPlayer *action, float value);

    ePlayerNetID *Player() const { return player; }
    // a player going away: no object keeps pointing at it
    static void ForgetPlayer(const ePlayerNetID *gone);
    void SetPlayer(ePlayerNetID *player);
    float CreationTime() const { return creationTime; }
    float SyncTime() const { return syncTime; }
    float Ping() const { return ping; }

protected:
    float creationTime;
    float syncTime;
    ePlayerNetID *player; // not counted
    float ping;           // cached ping estimate, seconds
    float lag;            // lag estimate, seconds

private:
    void TakeControlOfPlayer();
    void ReleaseControlOfPlayer();
};

// The lag estimate of an object controlled by the player (none: no player),
// in seconds: half the owner's round-trip time on the server, never further
// from the base than the server's ping charity.
float se_GetPing(ePlayerNetID *player);

nMessage &operator<<(nMessage &message, const eCoord &c);
nMessage &operator>>(nMessage &message, eCoord &c);

// A veto on sending game objects to a client; game flow registers one for
// clients whose grid is not ready.
class eTransferInhibitor : public tCallbackOr
{
public:
    explicit eTransferInhibitor(BOOLRETFUNC *function);

    // whether any registered function vetoes the client slot
    static bool no_transfer(int user);
    // the client slot being asked about while the chain runs
    static int user;

private:
    static tCallbackOr *anchor;
};

// ---- what a networked game object needs of its player. The player code
// sits above the arena and registers these answers at start-up; asking
// while none are registered is an internal error.
struct ePlayerAccess
{
    // the player as a replicated object
    nNetObject *(*netObject)(ePlayerNetID *player);
    // the player behind a replicated object, none when it is no player
    ePlayerNetID *(*fromNetObject)(nNetObject *object);
    // the player's controlled object
    eNetGameObject *(*controlled)(ePlayerNetID *player);
    // hands the player's control to the object, or takes it away (none)
    void (*control)(ePlayerNetID *player, eNetGameObject *object);
    // the ping the player announced, seconds
    float (*announcedPing)(ePlayerNetID *player);
};
// Registers the answers (every entry must be set); returns the ones
// registered before, so that a test can put them back.
ePlayerAccess se_SetPlayerAccess(const ePlayerAccess &access);

// the lag threshold of objects owned by clients (null: the lag credit's own)
void se_SetLagThresholdSource(float (*source)());

#endif
