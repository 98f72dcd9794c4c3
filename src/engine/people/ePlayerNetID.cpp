// The replicated player identity: construction, wire formats, colours, the
// controlled object, machine registration and the enemy rule.

#include "ePlayerNetID.h"

#include <cmath>
#include <ostream>

#include "eLadderLog.h"
#include "eNameFilter.h"
#include "ePlayer.h"
#include "eChatSpam.h"
#include "eNetGameObject.h"
#include "ePlayerLifecycle.h"
#include "ePlayerSettings.h"
#include "eTeam.h"
#include "eVoter.h"
#include "nConnection.h"
#include "nMachine.h"
#include "nNetwork.h"
#include "nServerMessages.h"
#include "tConsole.h"
#include "tLocale.h"
#include "tSysTime.h"
#include "tVersion.h"

// Keeps each player in a shared list and moves its state between server and clients. A player is
// made either locally from a profile or from a network message, enters the list, and gets its
// name, team and voter data. WriteSync and ReadSync then carry the state in one fixed field order,
// with the server deciding name, score and team, while UpdateAll refreshes names and pings.
// RemoveFromGame undoes the links to machine, list, team and object, and the destructor calls it
// again for whatever is left.
tList<ePlayerNetID> se_PlayerNetIDs;


namespace
{
nNOInitialisator<ePlayerNetID> &se_CreationDescriptor()
{
    // A static inside the function is built at the first call, so the descriptor exists even if
    // another source file asks for it during start-up.
    static nNOInitialisator<ePlayerNetID> descriptor(201, "ePlayerNetID");
    return descriptor;
}

// Message 202 on a client: the server took the player out of the game.
void player_removed_from_game_handler(nMessage &m)
{
    unsigned short id = 0;
    m.Read(id);
    // Taking players out is the server's decision, so a server ignores this message when a client
    // sends it.
    if (sn_GetNetState() == nSERVER)
        return;
    // The id may belong to some other kind of object; the cast then gives null and nothing is
    // removed.
    ePlayerNetID *p = dynamic_cast<ePlayerNetID *>(nNetObject::ObjectDangerous(id));
    if (p)
        p->RemoveFromGame();
}

nDescriptor &se_RemovedDescriptor()
{
    static nDescriptor descriptor(202, &player_removed_from_game_handler, "player_removed_from_game");
    return descriptor;
}

// registered at start-up so that incoming messages find them
struct ePlayerDescriptorRegistration
{
    ePlayerDescriptorRegistration()
    {
        se_CreationDescriptor();
        se_RemovedDescriptor();
    }
} s_playerDescriptorRegistration;

// A ping change worth a new sync: 10 ms, and a tenth of the old value.
bool se_PingChangedMarkedly(float announced, float measured)
{
    // Both limits must be passed. From 0.2 a move to 0.215 is above 10 ms but below the tenth of
    // 0.02 and is not sent, while 0.225 is.
    float const diff = std::fabs(measured - announced);
    return diff > 0.01f && diff > 0.1f * announced;
}

// The team behind an object id in a message; none for an id of no team.
eTeam *se_ReadTeam(nMessage &m)
{
    unsigned short id = 0;
    m.Read(id);
    if (!id)
        return nullptr;
    nNetObject *o = nNetObject::ObjectDangerous(id);
    return dynamic_cast<eTeam *>(o);
}

// Writes 0 for no team, which se_ReadTeam turns back into null.
unsigned short se_TeamID(eTeam *team)
{
    return team ? team->ID() : 0;
}
} // namespace

nDescriptor &se_PlayerNetIDDescriptor()
{
    return se_CreationDescriptor();
}

// The server and a standalone game always say yes; a client asks whether the feature is supported
// by peer 0, its server.
bool se_VisibleSpectatorsSupported()
{
    static nVersionFeature visibleSpectators(13);
    return sn_GetNetState() != nCLIENT || visibleSpectators.Supported(0);
}

// ------------------------------------------------------------ construction

void ePlayerNetID::Init()
{
    // A negative index means not in the list. RemoveFromGame relies on this to tell whether the
    // player is still listed.
    listID = -1;
    teamListID = -1;
    silenced = false;
    suspended = 0;
    timeJoined = tSysTimeFloat();
    timeJoinedTeam = timeJoined;
    nextTeam = nullptr;
    currentTeam = nullptr;
    object = nullptr;
    score = 0;
    // The lowest 32-bit int is written as a subtraction because 2147483648 itself doesn't fit into
    // an int.
    lastScore = -2147483647 - 1;
    preferredTeamSize = 1;
    teamNamedAfterMe = false;
    greeted = true;
    disconnected = false;
    spectating = false;
    stealth = false;
    chatting = false;
    chatFlags = 0;
    teamChangeAllowed = false;
    // Starts at the level of a player who isn't logged in, the limit used by the name code.
    nameAccessLevel = 20;
    registeredMachine = nullptr;
    pID = -1;
    r = g = b = 15;
    // a player without a profile offers no charity until its owner says so
    pingCharity = 0;
    ping = 0;
    lastSync = tSysTimeFloat();
    lastActivity = lastSync;
    loginWanted = false;
    renameAllowed = true;
    chatWaitTime = 0;
    announcedPing = 0;
    checkedTaken = false;
    // The global generation starts at 1, so 0 can't pass for a finished check and the first update
    // does a real one.
    checkedGeneration = 0;
    checkedImposters = false;
    nameSettled = false;
}

// Makes a player on this machine. A negative p, or one without a profile, gives a player that has
// no name set yet.
ePlayerNetID::ePlayerNetID(int p) : nNetObject()
{
    Init();
    pID = p;

    if (p >= 0)
    {
        if (ePlayer *profile = ePlayer::PlayerConfig(p))
        {
            // The global setting itself is brought into 0 to 300 before it is copied, so the
            // narrowing to unsigned short below can't change its value.
            if (::pingCharity < 0)
                ::pingCharity = 0;
            if (::pingCharity > 300)
                ::pingCharity = 300;
            pingCharity = static_cast<unsigned short>(::pingCharity);
            SetName(profile->Name());
        }
    }

    se_PlayerNetIDs.Add(this, listID);

    RequestSync();
    InitAfterCreation();
    if (sn_GetNetState() == nSERVER)
        RequestSync();
}

// The player has no name yet here: name, colours and team links come with the sync read
// afterwards. Clearing greeted lets its first naming send the welcome text.
ePlayerNetID::ePlayerNetID(nMessage &message) : nNetObject(message)
{
    Init();
    greeted = false;
    int const sender = message.SenderID();
    // The sender is used as an index, so it is checked against the number of peers first.
    if (sender >= 0 && sender < sn_numPeers)
        ping = sn_Connections[sender].ping.GetPing();
    se_PlayerNetIDs.Add(this, listID);
}

// Breaks the links in both directions so that nobody keeps a pointer to the dead player. The leave
// message comes first, and only on a server for a player marked as disconnected.
ePlayerNetID::~ePlayerNetID()
{
    if (sn_GetNetState() == nSERVER && disconnected)
    {
        tColoredString left(coloredName);
        left << tColoredString::ColorString(1, .5, .5);
        sn_ConsoleOut(tOutput("$player_left_game", left, score));
    }

    // RemoveFromGame does this as well; a repeated call finds no machine and returns.
    UnregisterWithMachine();
    RemoveFromGame();
    ClearObject();
    eNetGameObject::ForgetPlayer(this);

    if (currentTeam)
        currentTeam->RemovePlayer(this);
    // The team pointers are counted, so they are set to null through the link functions, which
    // release the reference.
    SetCurrentTeamLink(nullptr);
    SetNextTeamLink(nullptr);
    invitations.clear();
}

nDescriptor &ePlayerNetID::CreatorDescriptor() const
{
    return se_CreationDescriptor();
}

void ePlayerNetID::InitAfterCreation()
{
    nNetObject::InitAfterCreation();
    CreateVoter();
    renameAllowed = true;
    silenced = se_silenceDefault;

    if (sn_GetNetState() == nSERVER && Owner() != 0)
    {
        RegisterWithMachine();
        if (registeredMachine)
        {
            se_GetSpam(*registeredMachine).chatSpam.ResetTime();
            // This player is already counted by the registration above. With a limit of 4, the
            // fifth player from one machine is turned away.
            if (registeredMachine->GetPlayerCount() > se_maxPlayersPerIP)
            {
                sn_DisconnectUser(Owner(), tOutput("$network_kill_too_many_players"));
                // Ends the set-up at once, so neither the voter record nor the activity time is
                // handled for a client that was just disconnected.
                throw nKillHim();
            }
        }
        se_ClearLegacySpectator(Owner());
        // a suspension or silence survives reconnecting
        if (eVoterPlayerInfo const *record = eVoter::ExistingVoter(Owner()))
        {
            suspended = record->suspended_;
            silenced = record->silenced_;
        }
    }

    chatWaitTime = 0;
    lastActivity = tSysTimeFloat();
}

// Prefers the machine the player was counted on, so the answer stays the same as long as the
// registration lasts.
nMachine &ePlayerNetID::DoGetMachine() const
{
    if (registeredMachine)
        return *registeredMachine;
    return nNetObject::DoGetMachine();
}

void ePlayerNetID::PrintName(tString &s) const
{
    s << "ePlayerNetID nr. " << static_cast<int>(ID()) << ", name " << name;
}

// The sync names the teams by their ids. It is held back until this client has been sent both
// teams, as it couldn't turn the ids into teams before.
bool ePlayerNetID::ClearToTransmit(int client) const
{
    for (eTeam *team : {nextTeam, currentTeam})
    {
        if (!team)
            continue;
        if (!team->HasBeenTransmitted(client))
            return false;
    }
    return true;
}

// ------------------------------------------------------------ team links

namespace
{
// replaces a counted team pointer
void se_SetTeamLink(eTeam *&slot, eTeam *team)
{
    // Giving the same team again must not touch the count.
    if (team == slot)
        return;
    // The new team is referenced before the old one is released, and the slot is changed before
    // the release too. If that release destroys the old team, the slot no longer points to it.
    if (team)
        team->AddRef();
    eTeam *old = slot;
    slot = team;
    if (old)
        old->Release();
}
} // namespace

// Handles just the pointer and its count; the team's own list of players is not changed here.
void ePlayerNetID::SetCurrentTeamLink(eTeam *team)
{
    se_SetTeamLink(currentTeam, team);
}

void ePlayerNetID::SetNextTeamLink(eTeam *team)
{
    se_SetTeamLink(nextTeam, team);
}

// ------------------------------------------------------------ wire formats

void ePlayerNetID::WriteSync(nMessage &m)
{
    lastSync = tSysTimeFloat();
    m << r << g << b;
    // A player with neither a team nor a team wish sends 1000, which the reader cuts to 300.
    m << static_cast<unsigned short>((currentTeam || nextTeam) ? pingCharity : 1000);
    // The server sends the name it granted, a client the name it wishes for; ReadSync puts each
    // into the matching field.
    if (sn_GetNetState() == nSERVER)
        m << nameFromServer;
    else
        m << nameFromClient;
    m << ping;
    // One bit each: a player who is chatting in stealth sends 1 + 4 = 5.
    unsigned short flags = (chatting ? 1 : 0) | (spectating ? 2 : 0) | (stealth ? 4 : 0);
    m << flags;
    m << score;
    m << static_cast<unsigned short>(disconnected ? 1 : 0);
    m << se_TeamID(nextTeam);
    m << se_TeamID(currentTeam);
    m << preferredTeamSize;
    m << teamNamedAfterMe;
}

// Reads every field even where its value is not wanted, as skipping one would shift all that
// follow. The role decides what is kept: a server ignores a client's ping, score and teams.
void ePlayerNetID::ReadSync(nMessage &m)
{
    bool const server = sn_GetNetState() == nSERVER;
    bool const client = sn_GetNetState() == nCLIENT;
    // the sync carried by a creation message: the object is still being built
    bool const creation = sn_Registrar && sn_Registrar->object == this;

    unsigned short rr, gg, bb;
    m >> rr >> gg >> bb;
    if (!se_bugColorOverflow)
    {
        rr = rr > 15 ? 15 : rr;
        gg = gg > 15 ? 15 : gg;
        bb = bb > 15 ? 15 : bb;
    }
    r = rr;
    g = gg;
    b = bb;

    unsigned short charity;
    m >> charity;
    pingCharity = charity > 300 ? 300 : charity;

    tColoredString newName;
    m >> newName;
    {
        tString filtered(newName);
        se_OptionalNameFilters(filtered, Owner());
        newName = filtered;
    }
    // Comes after the filters, so the limit of 16 applies to the name that is really kept.
    se_CutString(newName, 16);
    if (client)
        nameFromServer = newName;
    else
        nameFromClient = newName;
    // A server doesn't rename at once for a player it already has. The new nameFromClient differs
    // from the stored name inputs, so the next UpdateAll does it.
    if (!server)
        UpdateName();

    float newPing;
    m >> newPing;
    if (!server)
        ping = newPing;

    unsigned short flags;
    m >> flags;
    // The owner of the player knows these flags best, so an echo from the server doesn't overwrite
    // them.
    if (Owner() != sn_myNetID)
    {
        bool const newChatting = flags & 1, newSpectating = flags & 2, newStealth = flags & 4;
        // Compared before the assignment, so that only a real change counts as activity and not
        // each sync that arrives.
        if (newChatting != chatting || newSpectating != spectating || newStealth != stealth)
            lastActivity = tSysTimeFloat();
        chatting = newChatting;
        spectating = newSpectating;
        stealth = newStealth;
    }

    int newScore;
    m >> newScore;
    if (!server)
        score = newScore;

    // A message may end here or before the team part; the fields then keep their old values.
    if (!m.End())
    {
        unsigned short word;
        m >> word;
        if (Owner() != sn_myNetID && !server)
            disconnected = word != 0;
    }

    if (!m.End())
    {
        // The wish is read before the team, in the order WriteSync sends them.
        eTeam *wish = se_ReadTeam(m);
        eTeam *team = se_ReadTeam(m);
        if (client)
        {
            if (team != currentTeam)
            {
                eTeam *old = currentTeam;
                // Holds the old team while the player moves, because dropping the player's
                // reference could otherwise destroy it before UpdateProperties is called on it
                // below.
                tJUST_CONTROLLED_PTR<eTeam> keep(old);
                if (team)
                {
                    team->AddPlayerDirty(this);
                    team->UpdateProperties();
                }
                else if (old)
                    old->RemovePlayer(this);
                if (old)
                    old->UpdateProperties();
            }
            SetNextTeamLink(wish);
        }
        int size;
        bool named;
        m >> size >> named;
        preferredTeamSize = size;
        teamNamedAfterMe = named;
    }

    if (server)
    {
        if (nextTeam)
            nextTeam->UpdateProperties();
        if (currentTeam)
            currentTeam->UpdateProperties();
        if (creation)
        {
            // The first sync has brought the wished name, so the player can now be named and
            // announced, and then given a team. The sync requested afterwards carries the outcome
            // back to the clients.
            UpdateName();
            FindDefaultTeam();
            RequestSync();
        }
    }
}

// Handles the team requests of a player: 0 joins the team whose id follows, 1 makes a new team,
// and other commands are ignored.
void ePlayerNetID::ReceiveControlNet(nMessage &m)
{
    short command;
    m >> command;
    switch (command)
    {
    case 0:
    {
        eTeam *team = se_ReadTeam(m);
        if (!TeamChangeAllowed(true))
            return;
        if (team && team->ListID() >= 0)
        {
            // Kept from before the call, since SetTeam may change the wish, and only a changed
            // wish is announced.
            eTeam *oldWish = nextTeam, *oldTeam = currentTeam;
            SetTeam(team);
            if (nextTeam && nextTeam != oldWish)
            {
                se_TeamChangeMessage(*this);
                // asking again before the first wish came true
                if (oldWish != oldTeam)
                    se_GetChatSpam(*this).CheckSpam(4.0f, Owner(), tOutput("$spam_teamchage"));
            }
        }
        else if (currentTeam)
        {
            tString plain = tColoredString::RemoveColors(name.c_str());
            sn_ConsoleOut(tOutput("$player_joins_team_noex", plain), Owner());
        }
        break;
    }
    case 1:
        CreateNewTeam();
        break;
    default:
        break;
    }
}

// ------------------------------------------------------------ colour

void ePlayerNetID::Color(float &red, float &green, float &blue) const
{
    eTeam *team = currentTeam;
    if (team && team->IsHuman())
    {
        int const tr = team->R(), tg = team->G(), tb = team->B();
        int pr = r, pg = g, pb = b;
        // The limit applies once the team has a second member; a player alone in a team keeps
        // colour values above 15.
        if (team->NumPlayers() > 1)
        {
            pr = pr > 15 ? 15 : pr;
            pg = pg > 15 ? 15 : pg;
            pb = pb > 15 ? 15 : pb;
        }
        // The divisors are the weights times 15, so full values give 1: (30 + 75) / 105 and (15 +
        // 75) / 90. A player at 15 in a team at 0 gets about 0.29 in red and blue but 0.17 in
        // green.
        red = (2 * pr + 5 * tr) / 105.0f;
        green = (pg + 5 * tg) / 90.0f;
        blue = (2 * pb + 5 * tb) / 105.0f;
        return;
    }
    red = r / 15.0f;
    green = g / 15.0f;
    blue = b / 15.0f;
}

// ------------------------------------------------------------ controlled object

void ePlayerNetID::ControlObject(eNetGameObject *obj)
{
    if (object && obj != object)
        ClearObject();
    if (!obj)
        return;
    object = obj;
    // the player joins the team the object plays for; an object of no team
    // leaves the player where it is, listed by its team as before
    eTeam *team = obj->Team();
    if (team && team != currentTeam)
        team->AddPlayerDirty(this);
    obj->SetPlayer(this);
    NewObject();
}

void ePlayerNetID::ClearObject()
{
    eNetGameObject *old = object;
    if (!old)
        return;
    // removing the object may drop its last other reference
    tJUST_CONTROLLED_PTR<eNetGameObject> keep(old);
    // Cleared before the removal, so that a call coming back here from RemoveFromGame finds no
    // object and returns.
    object = nullptr;
    old->RemoveFromGame();
    old->SetPlayer(nullptr);
}

// ------------------------------------------------------------ activity, machine

void ePlayerNetID::Activity()
{
    if (sn_GetNetState() == nCLIENT && Owner() != sn_myNetID)
        return;
    // Asked before the flags are cleared, so a sync goes out only if one of them really changes.
    if (chatting || disconnected)
        RequestSync();
    chatting = false;
    disconnected = false;
    lastActivity = tSysTimeFloat();
}

float ePlayerNetID::LastActivity() const
{
    return static_cast<float>(tSysTimeFloat() - lastActivity);
}

void ePlayerNetID::RegisterWithMachine()
{
    // One player counts once on its machine, however often this is called. The stored pointer
    // makes the later removal hit the same machine.
    if (registeredMachine)
        return;
    registeredMachine = &nNetObject::DoGetMachine();
    registeredMachine->AddPlayer();
}

void ePlayerNetID::UnregisterWithMachine()
{
    if (!registeredMachine)
        return;
    // Needs the machine, so it comes before the pointer is dropped.
    se_GetSpam(*registeredMachine).lastSaid.MarkDisconnected();
    registeredMachine->RemovePlayer();
    registeredMachine = nullptr;
}

void ePlayerNetID::CreateVoter()
{
    if (sn_GetNetState() == nCLIENT)
        return;
    int const owner = Owner();
    if (owner != 0 && owner < sn_numPeers && sn_Connections[owner].version.Max() > 2)
        eVoter::PlayerOfClientChanged(owner);
}

bool ePlayerNetID::Enemies(ePlayerNetID const *a, ePlayerNetID const *b)
{
    // A client has no say in this rule and treats everyone as an enemy.
    if (sn_GetNetState() == nCLIENT)
        return true;
    if (!a || !b)
        return false;

    // The machine test comes first, so allowing enemies on the same client doesn't lift it. The
    // whitelist does, through the address or through the name of either player, which counts only
    // when logged in.
    if (!se_allowEnemiesSameIP && a->Owner() != 0 && a->GetMachine() == b->GetMachine())
    {
        std::set<tString> const &users = se_enemiesWhitelist.usernames;
        bool const listed = se_enemiesWhitelist.ips.count(a->GetMachine().GetIP()) > 0 ||
                            (a->GetAccessLevel() < 20 && users.count(a->GetUserName()) > 0) ||
                            (b->GetAccessLevel() < 20 && users.count(b->GetUserName()) > 0);
        if (!listed)
            return false;
    }

    if (se_allowEnemiesSameClient)
        return true;
    // Owner 0 is the server itself, so its players may be enemies of each other.
    if (a->Owner() != 0 && a->Owner() == b->Owner())
        return false;
    return true;
}

// ------------------------------------------------------------ lifecycle

void ePlayerNetID::Greet()
{
    if (greeted)
        return;
    tString greetings;
    GreetHighscores(greetings);
    tOutput text("$player_welcome", name, VX_VERSION);
    text << "\n" << greetings << "\n";
    sn_ConsoleOut(text, Owner());
    greeted = true;
}

// May run more than once, for instance on quitting and again from the destructor. The leave
// message, the list removal and the ladder line depend on the player still being listed.
void ePlayerNetID::RemoveFromGame()
{
    UnregisterWithMachine();
    int const owner = Owner();
    if (owner != 0)
        eVoter::PlayerOfClientRemoved(owner);
    LogScoreDifference();

    // Noted now, because the removal from the list further down is expected to clear the index.
    bool const wasListed = listID >= 0;
    if (sn_GetNetState() != nCLIENT)
    {
        // Drops a wish that was not granted yet, so the leaving player isn't renamed any more.
        nameFromClient = nameFromServer;
        if (ID() != 0 && sn_GetNetState() == nSERVER)
        {
            tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(se_RemovedDescriptor()));
            m->Write(ID());
            m->BroadCast();
        }
    }
    // Uses the same settings as the entry message. The team is tested here because the calls below
    // take the player out of it.
    if (wasListed && sn_GetNetState() != nCLIENT && !currentTeam)
    {
        bool const aside = spectating || suspended;
        if ((aside && (se_autoTeam || se_autoTeamSpecSpam)) || (!aside && !se_autoTeam && se_autoTeamSpecSpam))
        {
            tColoredString left(coloredName);
            left << tColoredString::ColorString(1, .5, .5);
            sn_ConsoleOut(tOutput("$player_left_spectator", left));
        }
    }
    if (wasListed)
    {
        se_PlayerNetIDs.Remove(this, listID);
        // its name is free now
        se_NameChecksChanged();
    }

    // The wish goes before the team, so the player isn't left waiting for a team after leaving.
    SetTeamWish(nullptr);
    SetTeam(nullptr);
    UpdateTeam();
    ControlObject(nullptr);

    // An empty user name means the player was never named, so no entry was logged and no leave
    // line is due.
    if (wasListed && sn_GetNetState() == nSERVER && IsHuman() && owner != 0 && owner < sn_numPeers &&
        sn_Connections[owner].socket && !userName.Empty())
    {
        se_ladderPlayerLeft << userName << GetMachine().GetIP();
        se_ladderPlayerLeft.write();
    }
}

bool ePlayerNetID::ActionOnQuit()
{
    // Holds a reference until the method ends, since the removal may drop the last other one.
    tJUST_CONTROLLED_PTR<ePlayerNetID> keep(this);
    se_ClearLegacySpectator(Owner());
    RemoveFromGame();
    return true;
}

void ePlayerNetID::UpdateAll()
{
    bool const server = sn_GetNetState() == nSERVER;
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
    {
        // an update may take players out of the list
        if (i >= se_PlayerNetIDs.Len())
            continue;
        ePlayerNetID *p = se_PlayerNetIDs(i);
        if (!p)
            continue;
        // most frames change no name: a player is rebuilt only when
        // something its name is made of changed since its last update
        if (!p->nameSettled || p->NameInputsDiffer(p->lastNameInputs, true))
            p->UpdateName();
        int const owner = p->Owner();
        // The owner is used as an index, so it must lie between 1 and MAXCLIENTS, and the
        // connection must still have a socket.
        if (server && owner > 0 && owner <= MAXCLIENTS && sn_Connections[owner].socket)
        {
            p->ping = sn_Connections[owner].ping.GetPing();
            if (se_PingChangedMarkedly(p->announcedPing, p->ping))
            {
                // Changed only when a sync is asked for, so slow drift adds up: from 0.1, a ping
                // of 0.106 is not sent, but 0.112 is compared with 0.1 and goes out.
                p->announcedPing = p->ping;
                p->RequestSync(false);
            }
        }
    }
}

// ------------------------------------------------------------ output

std::ostream &operator<<(std::ostream &s, ePlayerNetID const &p)
{
    return s << p.GetColoredName();
}

tColoredString &operator<<(tColoredString &s, ePlayerNetID const &p)
{
    s += p.GetColoredName();
    // A colour code left at the end would affect whatever is appended next.
    se_RemoveTrailingColorCode(s);
    return s;
}

tOutput &operator<<(tOutput &o, ePlayerNetID const &p)
{
    tColoredString name(p.GetColoredName());
    se_RemoveTrailingColorCode(name);
    // The name is added as a literal, so it isn't taken for one of the message keys that start
    // with a dollar sign.
    o.AddLiteral(name.c_str());
    return o;
}
