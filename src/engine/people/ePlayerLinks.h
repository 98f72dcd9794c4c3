#ifndef VX_EPLAYERLINKS_H
#define VX_EPLAYERLINKS_H

// What the player identity asks of code that is built beside it: teams,
// controlled game objects, voters, kept spectators, the per-machine chat
// record, score differences and the login state. Each neighbour is reached
// through a small table of calls; the default tables answer as if the
// neighbour had nothing to say (no team, no object, no voter), and the code
// that owns a neighbour installs its own table at start-up.

class eTeam;
class eNetGameObject;
class ePlayerNetID;
class nNetObject;
class nMachine;
class tString;

// Calls into the team code.
class ePlayerTeamCalls
{
public:
    virtual ~ePlayerTeamCalls() = default;

    // reference counting of the team pointers a player holds
    virtual void AddRef(eTeam *) {}
    virtual void Release(eTeam *) {}
    // the replicated object of a team, and back
    virtual nNetObject *NetObject(eTeam *) { return nullptr; }
    virtual eTeam *FromNetObject(nNetObject *) { return nullptr; }
    // position in the list of teams, -1 when not listed
    virtual int ListID(eTeam *) { return -1; }
    virtual bool IsHuman(eTeam *) { return true; }
    virtual int NumPlayers(eTeam *) { return 0; }
    // the team colour, components nominally 0..15
    virtual void Color(eTeam *, int &r, int &g, int &b) { r = g = b = 15; }
    // the team's display name (coloured)
    virtual char const *Name(eTeam *) { return ""; }
    virtual void AddPlayerDirty(eTeam *, ePlayerNetID *) {}
    virtual void RemovePlayer(eTeam *, ePlayerNetID *) {}
    virtual void UpdateProperties(eTeam *) {}

    // the player's team wishes (the team-joining rules)
    virtual void SetTeamWish(ePlayerNetID &, eTeam *) {}
    virtual void SetTeam(ePlayerNetID &, eTeam *) {}
    virtual void UpdateTeam(ePlayerNetID &) {}
    virtual void FindDefaultTeam(ePlayerNetID &) {}
    virtual void CreateNewTeam(ePlayerNetID &) {}
    // whether a team change may happen now (tells the player why not)
    virtual bool TeamChangeAllowed(ePlayerNetID &, bool) { return true; }
};

// Calls into the controlled game objects.
class ePlayerObjectCalls
{
public:
    virtual ~ePlayerObjectCalls() = default;

    virtual void AddRef(eNetGameObject *) {}
    virtual void Release(eNetGameObject *) {}
    // the object's team
    virtual eTeam *Team(eNetGameObject *) { return nullptr; }
    // links the object to its player (null: no player)
    virtual void SetPlayer(eNetGameObject *, ePlayerNetID *) {}
    // takes the object out of the game
    virtual void RemoveFromGame(eNetGameObject *) {}
    // whether the object is alive
    virtual bool Alive(eNetGameObject *) { return false; }
    // kills the object (a death without a killer)
    virtual void Kill(eNetGameObject *) {}
};

// Calls into the kept spectators, chat records, scores and logins.
class ePlayerLifeCalls
{
public:
    virtual ~ePlayerLifeCalls() = default;

    // the kept spectator of the client is removed
    virtual void ClearKeptSpectator(int) {}
    // the machine's chat spam record restarts its time
    virtual void RestartChatSpamTime(nMachine &) {}
    // the machine's chat history learns that a player left
    virtual void MarkChatDisconnected(nMachine &) {}
    // charges the owner's chat spam record; true when it blocked
    virtual bool ChargeChatSpam(ePlayerNetID &, float, char const *) { return false; }
    // the score difference of the player is logged
    virtual void LogScoreDifference(ePlayerNetID &) {}
    // the name is reserved for a user other than the player's login
    virtual bool NameReservedForOther(char const *, ePlayerNetID const *) { return false; }
    // whether the player is hidden from the requester (null: the console)
    virtual bool HiddenFrom(ePlayerNetID const &, ePlayerNetID const *) { return false; }
    // greeting texts of other subsystems
    virtual void AppendGreetings(ePlayerNetID &, tString &) {}
    // the access level a player needs to play (20 until the rights say more)
    virtual int AccessLevelRequiredToPlay() { return 20; }
};

// What a host's voter remembers for its players across reconnects: the
// rounds of suspension and the silence (kept by the moderation code).
struct eVoterPlayerInfo
{
    int suspended_ = 0;
    bool silenced_ = false;
};

// Calls into the voters (each host has one, see eVoter.h).
class ePlayerVoterCalls
{
public:
    virtual ~ePlayerVoterCalls() = default;

    // the client's persistent voter learns that its player changed
    virtual void PlayerChanged(int) {}
    // the client's persistent voter learns that its player left
    virtual void PlayerRemoved(int) {}
    // the record of the client's host, null when it has none
    virtual eVoterPlayerInfo *PlayerInfo(int) { return nullptr; }
};

ePlayerTeamCalls &se_TeamCalls();
ePlayerObjectCalls &se_ObjectCalls();
ePlayerLifeCalls &se_LifeCalls();
ePlayerVoterCalls &se_VoterCalls();

// Installs a table (null: the default one); the caller keeps it alive.
void se_SetTeamCalls(ePlayerTeamCalls *calls);
void se_SetObjectCalls(ePlayerObjectCalls *calls);
void se_SetLifeCalls(ePlayerLifeCalls *calls);
void se_SetVoterCalls(ePlayerVoterCalls *calls);

#endif
