// Teams: construction and replication, membership with its announcements
// and ladder lines, the join rule, leader, name and colour, locks and
// invitations, the order of members, score differences and the listings.

#include "eTeam.h"

#include <climits>
#include <ostream>

#include "eLadderLog.h"
#include "eModeration.h"
#include "eNameFilter.h"
#include "eNetGameObject.h"
#include "eScore.h"
#include "ePlayerNetID.h"
#include "eShuffleSpamTester.h"
#include "nConfig.h"
#include "nNetwork.h"
#include "nServerMessages.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tSysTime.h"

// ------------------------------------------------------------ statics

tList<eTeam> eTeam::teams;
int eTeam::maxTeams = 30;
int eTeam::maxPlayers = 3;
int eTeam::maxImbalance = 2;
int eTeam::minTeams = 0;
int eTeam::minPlayers = 0;
bool eTeam::balanceWithAIs = true;
bool eTeam::enforceRulesOnQuit = false;

bool se_allowTeamNameColor = true;
bool se_allowTeamNamePlayer = true;
bool se_teamCenterIsBoss = true;
eTeamEliminationMode se_teamEliminationMode = 0;
bool se_newTeamAllowed = false;

namespace
{
int const se_colorSlots = 8;
// Plain pointers that hold no reference: a team has to give its slot back before it dies, which
// the destructor does through ReleaseColorSlot.
eTeam *se_colorSlotHolders[se_colorSlots] = {};
// Marks a team without a starting score for the round. Zero would not do, as it is an ordinary
// score.
int const se_scoreNotSet = INT_MIN;

tSettingItem<bool> se_allowTeamNameColorConf("ALLOW_TEAM_NAME_COLOR", se_allowTeamNameColor);
tSettingItem<bool> se_allowTeamNamePlayerConf("ALLOW_TEAM_NAME_PLAYER", se_allowTeamNamePlayer);
tSettingItem<bool> se_teamCenterIsBossConf("TEAM_CENTER_IS_BOSS", se_teamCenterIsBoss);
tSettingItem<int> se_teamEliminationModeConf("TEAM_ELIMINATION_MODE", se_teamEliminationMode);
nSettingItem<bool> se_newTeamAllowedConf("NEW_TEAM_ALLOWED", se_newTeamAllowed);

nNOInitialisator<eTeam> &se_TeamDescriptor()
{
    // Built on first use, so it is ready whatever the order in which static objects of other
    // sources are constructed.
    static nNOInitialisator<eTeam> descriptor(220, "eTeam");
    return descriptor;
}

struct eTeamDescriptorRegistration
{
    // Calls the function once at program start, so that the descriptor exists before a team is
    // created or received.
    eTeamDescriptorRegistration() { se_TeamDescriptor(); }
} s_teamDescriptorRegistration;

// the resolved text of a setting value or language entry
tString se_Localized(tOutput const &text)
{
    tString out;
    out << text;
    return out;
}

// a player still alive enough to be told about (not being destroyed)
bool se_Usable(ePlayerNetID const *p)
{
    return p && p->GetRefcount() >= 0;
}

tColoredString se_NameWithColor(ePlayerNetID const &p, float r, float g, float b)
{
    tColoredString name(p.GetColoredName());
    name << tColoredString::ColorString(r, g, b);
    return name;
}
} // namespace

// ------------------------------------------------------------ team colours

int eTeamColorConfig::teamCount = 0;

eTeamColorConfig::eTeamColorConfig(char const *n, unsigned short red, unsigned short green, unsigned short blue)
    : name(n), r(red), g(green), b(blue)
{
    // The number comes from the order of construction, so the order of se_teamColors fixes the
    // setting names: slot 0 answers to "TEAM_NAME_1", slot 7 to "TEAM_NAME_8". Moving an entry in
    // the table changes which setting controls it.
    int const number = ++teamCount;
    auto named = [number](char const *prefix) {
        tString s(prefix);
        s << number;
        return s;
    };
    nameItem_ = new tSettingItem<tString>(named("TEAM_NAME_"), name);
    nameItem_->SetCarriesColors();
    redItem_ = new tSettingItem<unsigned short>(named("TEAM_RED_"), r);
    greenItem_ = new tSettingItem<unsigned short>(named("TEAM_GREEN_"), g);
    blueItem_ = new tSettingItem<unsigned short>(named("TEAM_BLUE_"), b);
}

eTeamColorConfig::~eTeamColorConfig()
{
    delete nameItem_;
    delete redItem_;
    delete greenItem_;
    delete blueItem_;
}

namespace
{
eTeamColorConfig se_teamColors[se_colorSlots] = {
    {"$team_name_blue", 4, 8, 15},    {"$team_name_gold", 15, 13, 0}, {"$team_name_red", 15, 1, 1},
    {"$team_name_green", 0, 15, 4},   {"$team_name_violet", 15, 4, 15}, {"$team_name_ugly", 4, 15, 15},
    {"$team_name_white", 15, 15, 15}, {"$team_name_black", 7, 7, 7},
};
} // namespace

eTeamColorConfig &se_TeamColor(int n)
{
    // Numbers outside the table are clamped: -3 gives slot 0, 12 gives slot 7.
    return se_teamColors[n < 0 ? 0 : (n >= se_colorSlots ? se_colorSlots - 1 : n)];
}

eTeam *eTeam::ColorSlotHolder(int n)
{
    return n >= 0 && n < se_colorSlots ? se_colorSlotHolders[n] : nullptr;
}

// ------------------------------------------------------------ construction

void eTeam::Init()
{
    colorSlot_ = -1;
    listID_ = -1;
    score_ = 0;
    lastScore_ = se_scoreNotSet;
    // Starts as empty, so that the first leader found by UpdateAppearance is logged as a created
    // team and not as a renamed one.
    wasEmpty_ = true;
    numHumans_ = 0;
    numAIs_ = 0;
    maxPlayersLocal_ = maxPlayers;
    maxImbalanceLocal_ = maxImbalance;
    roundsPlayed_ = 0;
    r_ = g_ = b_ = 7;
    locked_ = false;
}

eTeam::eTeam() : nNetObject()
{
    // Init has to come first, because the two updates read the colour slot, the empty flag and the
    // old colours. With no members yet, the team normally ends up with the empty-team name.
    Init();
    UpdateProperties();
    UpdateAppearance();
}

eTeam::eTeam(nMessage &message) : nNetObject(message)
{
    // Only defaults here: the name, colour, limits and score arrive with ReadSync.
    Init();
}

eTeam::~eTeam()
{
    // a team dies only when nothing counts it any more: no listing, no
    // member's team or wish; what members are left are merely forgotten
    UpdateAppearance();
    Unlist();
    ReleaseColorSlot();
    // The team keeps no record of whom it invited, so every listed player is searched. A pointer
    // left in a player's invitations would outlive the team.
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
        if (ePlayerNetID *p = se_PlayerNetIDs(i))
            p->invitations.erase(this);
    for (ePlayerNetID *p : players_)
        p->teamListID = -1;
    players_.clear();
}

nDescriptor &eTeam::CreatorDescriptor() const
{
    return se_TeamDescriptor();
}

void eTeam::PrintName(tString &s) const
{
    s << "Team " << name_;
}

void eTeam::WriteCreate(nMessage &message)
{
    nNetObject::WriteCreate(message);
}

bool eTeam::SyncIsNew(nMessage &message)
{
    nNetObject::SyncIsNew(message);
    return true;
}

void eTeam::WriteSync(nMessage &m)
{
    nNetObject::WriteSync(m);
    // The order of the fields is the message format. ReadSync takes them in the same order, so
    // both must be changed together.
    m << r_ << g_ << b_;
    m << name_;
    m << maxPlayersLocal_ << maxImbalanceLocal_ << score_;
}

void eTeam::ReadSync(nMessage &m)
{
    nNetObject::ReadSync(m);
    m >> r_ >> g_ >> b_;
    m >> name_;
    m >> maxPlayersLocal_ >> maxImbalanceLocal_ >> score_;
    if (sn_IsClient())
        RefreshMemberNames();
}

// ------------------------------------------------------------ the list of teams

void eTeam::List()
{
    if (listID_ >= 0)
        return;
    // The list holds a reference of its own, given back in Unlist. The check above keeps a second
    // call from taking another.
    AddRef();
    teams.Add(this, listID_);
}

void eTeam::Unlist()
{
    if (listID_ < 0)
        return;
    teams.Remove(this, listID_);
    // the caller holds its own reference while it still works on the team
    if (GetRefcount() > 0)
        Release();
}

void eTeam::UnlistAll()
{
    // Unlist shortens the list, so the last entry is taken until none is left. The extra reference
    // keeps the team alive while its own method is still running.
    while (teams.Len() > 0)
    {
        eTeam *t = teams(teams.Len() - 1);
        tJUST_CONTROLLED_PTR<eTeam> keep(t);
        t->Unlist();
    }
}

bool eTeam::NewTeamAllowed()
{
    return teams.Len() < maxTeams;
}

// ------------------------------------------------------------ members

ePlayerNetID *eTeam::Player(int i) const
{
    return i >= 0 && i < NumPlayers() ? players_[i] : nullptr;
}

void eTeam::RefreshMemberNames()
{
    for (ePlayerNetID *p : players_)
        if (se_Usable(p))
            p->UpdateName();
}

void eTeam::UpdateProperties()
{
    bool const client = sn_IsClient();
    if (!client)
    {
        // A client leaves both limits alone, since it has them from the server through ReadSync.
        maxPlayersLocal_ = maxPlayers;
        maxImbalanceLocal_ = maxImbalance;
    }
    // Counted afresh from the member list each time. A disconnected human counts as neither human
    // nor AI, so the two numbers can add up to less than NumPlayers: one human, one disconnected
    // human and one AI give 1 and 1.
    numHumans_ = numAIs_ = 0;
    for (ePlayerNetID *p : players_)
    {
        // On a client, a member whose wish already points elsewhere is no longer counted here.
        if (client && p->NextTeam() != this)
            continue;
        if (!p->IsHuman())
            ++numAIs_;
        else if (!p->disconnected)
            ++numHumans_;
    }
    if (sn_GetNetState() == nSERVER)
        RequestSync();
}

namespace
{
// The oldest (earliest joined, or nearest the front with "TEAM_CENTER_IS_BOSS")
// or the youngest of the players that pass the test; scanned last to first.
template <class Test>
ePlayerNetID *se_PickMember(std::vector<ePlayerNetID *> const &players, Test test, bool oldest)
{
    // Because the scan runs from the back, "TEAM_CENTER_IS_BOSS" lets each further match replace
    // the last, which ends at the front-most one. Otherwise join times decide, and of two equal
    // times the member further back stays chosen. With times 5, 3, 9 at places 0, 1, 2, the oldest
    // is place 0 with the setting and place 1 without; the youngest is place 2 either way.
    ePlayerNetID *best = nullptr;
    for (int i = static_cast<int>(players.size()) - 1; i >= 0; --i)
    {
        ePlayerNetID *p = players[i];
        if (!test(p))
            continue;
        if (!best)
            best = p;
        else if (oldest && (se_teamCenterIsBoss || p->timeJoinedTeam < best->timeJoinedTeam))
            best = p;
        else if (!oldest && p->timeJoinedTeam > best->timeJoinedTeam)
            best = p;
    }
    return best;
}

bool se_HumanMember(ePlayerNetID const *p)
{
    return p->IsHuman();
}

bool se_AIMember(ePlayerNetID const *p)
{
    return !p->IsHuman();
}
} // namespace

ePlayerNetID *eTeam::OldestHumanPlayer() const
{
    if (ePlayerNetID *p = se_PickMember(players_, se_HumanMember, true))
        return p;
    // players about to join
    std::vector<ePlayerNetID *> coming;
    // The fallback gives a team without human members a leader as soon as a human wishes to join
    // it, so UpdateAppearance does not treat it as empty.
    for (int i = 0; i < se_PlayerNetIDs.Len(); ++i)
    {
        ePlayerNetID *p = se_PlayerNetIDs(i);
        if (p && p->NextTeam() == this)
            coming.push_back(p);
    }
    return se_PickMember(coming, se_HumanMember, true);
}

ePlayerNetID *eTeam::OldestAIPlayer() const
{
    return se_PickMember(players_, se_AIMember, true);
}

ePlayerNetID *eTeam::YoungestHumanPlayer() const
{
    return se_PickMember(players_, se_HumanMember, false);
}

ePlayerNetID *eTeam::YoungestAIPlayer() const
{
    return se_PickMember(players_, se_AIMember, false);
}

bool eTeam::Alive() const
{
    for (ePlayerNetID *p : players_)
        if (p->Object() && p->Object()->Alive())
            return true;
    return false;
}

bool eTeam::Enemies(eTeam const *team, ePlayerNetID const *player)
{
    // A player without a team is nobody's enemy here, and neither is a member of the team itself.
    if (!team || !player || !player->CurrentTeam() || player->CurrentTeam() == team)
        return false;
    for (ePlayerNetID *p : team->players_)
        if (ePlayerNetID::Enemies(p, player))
            return true;
    return false;
}

bool eTeam::Enemies(eTeam const *a, eTeam const *b)
{
    if (!a || !b || a == b)
        return false;
    for (ePlayerNetID *p : b->players_)
        if (Enemies(a, p))
            return true;
    return false;
}

// ------------------------------------------------------------ joining and leaving

bool eTeam::PlayerMayJoin(ePlayerNetID const *player) const
{
    if (!player)
        return false;
    // AI players pass before the suspension, lock and size checks, so none of those limits hold
    // for them.
    if (!player->IsHuman())
        return true;
    if (player->suspended > 0)
        return false;
    if (locked_ && !IsInvited(player))
        return false;

    eTeam const *current = player->CurrentTeam();
    // m becomes the size of the smallest human team to balance against; 10000 stands for no such
    // team. The player's own team starts it at one less than its size, as the player would leave
    // it. That start value is skipped for a team with at most one human while there are more teams
    // than minTeams.
    int m = 10000;
    if (current && !(current->NumHumanPlayers() <= 1 && teams.Len() > minTeams))
        m = current->NumHumanPlayers() - 1;
    for (int i = teams.Len() - 1; i >= 0; --i)
    {
        eTeam const *t = teams(i);
        if (t && !t->IsLocked() && t->BalanceThisTeam() && t->NumHumanPlayers() < m)
            m = t->NumHumanPlayers();
    }

    // Balance is checked on a server only. If the player comes from a team of 2, m is at most 1,
    // and with an imbalance of 2 this team must have fewer than 3 humans to take one more. The
    // player limit holds everywhere.
    if (numHumans_ < maxPlayersLocal_ && (sn_GetNetState() != nSERVER || numHumans_ < m + maxImbalanceLocal_))
        return true;

    // a full team still takes a player in exchange for one of its members:
    // follow the wishes of members from team to team
    if (!current)
        return false;
    // Example: a player of A wants into the full B, a member of B wishes for C and a member of C
    // wishes for A. The search goes from B to C, meets the wish for A and allows the join. A wish
    // to have no team does not count as an exchange.
    std::vector<eTeam const *> visited{this};
    for (std::size_t i = 0; i < visited.size(); ++i)
    {
        for (ePlayerNetID const *member : visited[i]->players_)
        {
            eTeam const *wish = member->NextTeam();
            if (!wish || wish == member->CurrentTeam())
                continue;
            if (wish == current)
                return true;
            bool known = false;
            for (eTeam const *v : visited)
                known = known || v == wish;
            // The list grows while the outer loop walks it by index. Each team enters once, so
            // wishes that run in a circle still come to an end.
            if (!known)
                visited.push_back(wish);
        }
    }
    return false;
}

void eTeam::AddPlayer(ePlayerNetID *player)
{
    if (!player || !PlayerMayJoin(player))
        return;
    // Both teams are held until the end: the old one may lose its last member and with it the
    // reference of the team list.
    tJUST_CONTROLLED_PTR<eTeam> keep(this);
    tJUST_CONTROLLED_PTR<eTeam> old(player->CurrentTeam());
    eTeam *const oldTeam = old;
    tString oldName;
    if (oldTeam && oldTeam != this)
    {
        // Copied before the removal, because an emptied old team takes another name in
        // UpdateAppearance. The quiet removal leaves a single announcement for the whole move,
        // made further down.
        oldName = old->Name();
        old->RemovePlayerDirty(player);
        old->UpdateProperties();
        old->UpdateAppearance();
    }

    // The stored place counts only if this list really has the player there. A player who is added
    // again keeps the place but gets a new join time.
    int const pos = player->teamListID;
    if (!(pos >= 0 && pos < NumPlayers() && players_[pos] == player))
    {
        player->teamListID = NumPlayers();
        players_.push_back(player);
    }
    player->SetCurrentTeamLink(this);
    player->timeJoinedTeam = tSysTimeFloat();

    UpdateProperties();
    // From the second member on, name and colour stay as they are until a later update, and the
    // log line and announcement below use that name.
    if (NumPlayers() < 2)
        UpdateAppearance();

    se_ladderTeamPlayerAdded << se_FilterName(name_) << player->GetUserName();
    se_ladderTeamPlayerAdded.write();

    if (!sn_IsClient())
    {
        tColoredString who = se_NameWithColor(*player, .5, 1, .5);
        bool const oldHasMembers = oldTeam && oldTeam != this && oldTeam->NumPlayers() > 0;
        // A lone player in a team without a colour slot is announced as a player and not as a
        // team: as entering the game, or as leaving a team that still has members. If the old team
        // was emptied by the move, nothing is said. AI teams are treated the same way.
        if ((NumPlayers() < 2 && colorSlot_ < 0) || !IsHuman())
        {
            if (!oldTeam)
                sn_ConsoleOut(tOutput("$player_entered_game", who));
            else if (oldHasMembers)
                sn_ConsoleOut(tOutput("$player_leaves_team", who, oldName));
        }
        else if (oldHasMembers)
            sn_ConsoleOut(tOutput("$player_changes_team", who, name_, oldName));
        else
            sn_ConsoleOut(tOutput("$player_joins_team_start", who, name_));
    }

    List();
    if (se_Usable(player))
        player->UpdateName();
}

void eTeam::RemovePlayer(ePlayerNetID *player)
{
    if (!player || player->CurrentTeam() != this)
        return;
    // Removing the last member drops the list's reference, and the team is still needed for the
    // announcement and the recount.
    tJUST_CONTROLLED_PTR<eTeam> keep(this);
    RemovePlayerDirty(player);
    if (se_Usable(player))
        player->UpdateName();
    if (!sn_IsClient())
    {
        tColoredString who = se_NameWithColor(*player, 1, .5, .5);
        // Checked after the removal, so 0 means that the last member has gone.
        if (NumPlayers() == 0 && colorSlot_ < 0)
            sn_ConsoleOut(tOutput("$player_leaving_game", who));
        else
            sn_ConsoleOut(tOutput("$player_leaves_team", who, name_));
    }
    UpdateProperties();
}

void eTeam::RemovePlayerDirty(ePlayerNetID *player)
{
    // Removes the player and writes the ladder line, but makes no announcement and does not
    // recount the members. The caller has to run UpdateProperties afterwards, as RemovePlayer and
    // AddPlayer do.
    if (!player)
        return;
    tJUST_CONTROLLED_PTR<eTeam> keep(this);
    int pos = -1;
    for (int i = 0; i < NumPlayers(); ++i)
        if (players_[i] == player)
            pos = i;
    if (pos < 0)
    {
        // The player was not in the list: only a link that still points here is cleared, and no
        // ladder line is written.
        if (player->CurrentTeam() == this)
            player->SetCurrentTeamLink(nullptr);
        return;
    }
    // the members behind move up one place, in order
    players_.erase(players_.begin() + pos);
    // Keeps teamListID equal to the index in players_: if B leaves A, B, C, then C goes from 2 to
    // 1.
    for (int i = pos; i < NumPlayers(); ++i)
        players_[i]->teamListID = i;
    player->teamListID = -1;
    if (player->CurrentTeam() == this)
        player->SetCurrentTeamLink(nullptr);

    se_ladderTeamPlayerRemoved << se_FilterName(name_) << player->GetUserName();
    se_ladderTeamPlayerRemoved.write();

    if (players_.empty() && listID_ >= 0)
    {
        // UpdateAppearance runs after the member is gone, so that it can find the team without a
        // leader and log its end. The colour slot is given back last, free for another team.
        Unlist();
        UpdateAppearance();
        ReleaseColorSlot();
    }
}

void eTeam::AddPlayerDirty(ePlayerNetID *player)
{
    // Skips PlayerMayJoin, the announcement and the recount, so locks and limits do not apply and
    // the counters are old until the next update. Unlike AddPlayer, it also sets the player's wish
    // to this team.
    if (!player)
        return;
    tJUST_CONTROLLED_PTR<eTeam> keep(this);
    if (eTeam *old = player->CurrentTeam())
        if (old != this)
            old->RemovePlayerDirty(player);
    if (!(player->teamListID >= 0 && player->teamListID < NumPlayers() && players_[player->teamListID] == player))
    {
        player->teamListID = NumPlayers();
        players_.push_back(player);
    }
    player->SetNextTeamLink(this);
    player->SetCurrentTeamLink(this);
    player->timeJoinedTeam = tSysTimeFloat();
    List();
    if (se_Usable(player))
        player->UpdateName();
    se_ladderTeamPlayerAdded << se_FilterName(name_) << player->GetUserName();
    se_ladderTeamPlayerAdded.write();
}

// ------------------------------------------------------------ names and colours

void eTeam::ReleaseColorSlot()
{
    // Clears the table entry only if it still belongs to this team; the team's own number is reset
    // in either case.
    if (colorSlot_ >= 0 && se_colorSlotHolders[colorSlot_] == this)
        se_colorSlotHolders[colorSlot_] = nullptr;
    colorSlot_ = -1;
}

bool eTeam::NameTeamAfterColor(bool wish)
{
    if (!wish)
    {
        ReleaseColorSlot();
        return false;
    }
    // In elimination mode 1 a slot numbered maxTeams or higher is given back and the search starts
    // again from the lowest: with maxTeams 4, a team in slot 6 moves to slot 2 if that is the
    // first free one.
    if (colorSlot_ >= maxTeams && se_teamEliminationMode == 1)
        ReleaseColorSlot();
    // A team keeps the slot it has, so its colour does not change from one update to the next.
    if (colorSlot_ >= 0)
        return true;
    for (int i = 0; i < se_colorSlots; ++i)
    {
        if (!se_colorSlotHolders[i])
        {
            se_colorSlotHolders[i] = this;
            colorSlot_ = i;
            return true;
        }
    }
    // All 8 slots are taken. The team then goes by its leader's name, as if no colour had been
    // wished for.
    return false;
}

void eTeam::UpdateAppearance()
{
    // The constructor and destructor call this too, when the count may not be above zero. A
    // reference taken and released then could delete the team a second time or too early.
    tJUST_CONTROLLED_PTR<eTeam> keep(GetRefcount() > 0 ? this : nullptr);
    bool const server = sn_GetNetState() == nSERVER;
    // The old name and colour are kept to find out at the end what has changed.
    tString const oldName = name_;
    unsigned short const oldR = r_, oldG = g_, oldB = b_;

    ePlayerNetID *leader = OldestHumanPlayer();
    if (!leader)
        leader = OldestAIPlayer();

    int namedAfterOthers = 0;
    for (ePlayerNetID *p : players_)
        if (p != leader && p->IsHuman() && p->teamNamedAfterMe)
            ++namedAfterOthers;
    // The leader's own wish is not counted. In a team of 4, one other member who wants a player
    // name gives 2 < 4 and the colour wins; two give 4 < 4, which is false, and the team is named
    // after its leader.
    bool preferColor = NumPlayers() > 1 && (2 * namedAfterOthers < NumPlayers() || !leader);
    if (!IsHuman())
        preferColor = false;
    // Where player names are not allowed, a colour slot is asked for whatever the members wish.
    NameTeamAfterColor(!se_allowTeamNamePlayer || (preferColor && se_allowTeamNameColor));

    if (leader)
    {
        if (colorSlot_ >= 0)
        {
            eTeamColorConfig const &c = se_TeamColor(colorSlot_);
            name_ = se_Localized(tOutput(c.name.c_str()));
            r_ = c.r;
            g_ = c.g;
            b_ = c.b;
        }
        else
        {
            // The team name is built from the leader's name, so that one has to be up to date
            // first.
            if (!server && se_Usable(leader))
                leader->UpdateName();
            if (!IsHuman())
                name_ = se_Localized(tOutput("$team_ai"));
            else if (NumPlayers() < 2)
                name_ = leader->GetName();
            else
                name_ = se_Localized(tOutput("$team_owned_by", leader->GetName()));
            r_ = leader->r;
            g_ = leader->g;
            b_ = leader->b;
        }
        if (!server)
            RefreshMemberNames();
    }
    else
    {
        name_ = se_Localized(tOutput("$team_empty"));
        r_ = g_ = b_ = 7;
    }

    // The log holds filtered names, so a change that the filter removes is no change there.
    tString const oldFiltered = se_FilterName(oldName), newFiltered = se_FilterName(name_);
    if (oldFiltered != newFiltered)
    {
        if (leader)
        {
            // A leader where there was none means created, a leader before and after means
            // renamed, and a lost leader means destroyed.
            if (wasEmpty_)
            {
                se_ladderTeamCreated << newFiltered;
                se_ladderTeamCreated.write();
            }
            else
            {
                se_ladderTeamRenamed << oldFiltered << newFiltered;
                se_ladderTeamRenamed.write();
            }
        }
        else if (!wasEmpty_)
        {
            // The score line goes out before the team's end is logged, and under the old name,
            // because name_ already holds the text for an empty team.
            LogScoreDifference(oldName);
            se_ladderTeamDestroyed << oldFiltered;
            se_ladderTeamDestroyed.write();
        }
    }

    // Set only after the log lines, which still need the earlier state.
    wasEmpty_ = !leader;
    // A negative count means that the team is being destroyed, and no sync is requested for it
    // then.
    if (server && GetRefcount() >= 0)
        RequestSync();
    if (r_ != oldR || g_ != oldG || b_ != oldB)
        RefreshMemberNames();
}

void eTeam::Update()
{
    UpdateProperties();
    UpdateAppearance();
}

tColoredString eTeam::GetColoredName() const
{
    // Colour parts are stored from 0 to 15 and handed over as 0 to 1, so the grey value 7 becomes
    // about 0.47.
    tColoredString s;
    s << tColoredString::ColorString(r_ / 15.f, g_ / 15.f, b_ / 15.f);
    s << name_;
    s << tColoredString::ColorString(-1, -1, -1);
    return s;
}

std::ostream &operator<<(std::ostream &s, eTeam const *team)
{
    if (team)
        return s << team->GetColoredName();
    return s << tOutput("$player_spectator_message");
}

tString &operator<<(tString &s, eTeam const *team)
{
    if (team)
        s << team->GetColoredName();
    else
        s << tOutput("$player_spectator_message");
    return s;
}

// ------------------------------------------------------------ locks and invitations

void eTeam::SetLocked(bool locked)
{
    // Only a change is announced, so unlocking all teams is silent for those that were open.
    if (locked && !locked_)
        sn_ConsoleOut(tOutput("$invite_team_locked", name_));
    else if (!locked && locked_)
        sn_ConsoleOut(tOutput("$invite_team_unlocked", name_));
    locked_ = locked;
}

bool eTeam::IsInvited(ePlayerNetID const *player) const
{
    // Invitations are kept with the player and the team is merely the key; the cast serves the
    // key's type and changes nothing in the team.
    return player && player->invitations.count(const_cast<eTeam *>(this)) > 0;
}

void eTeam::Invite(ePlayerNetID *player)
{
    if (!player)
        return;
    // The insertion itself tells whether the invitation is new, so inviting somebody twice gives
    // one message.
    bool const fresh = player->invitations.insert(this).second;
    if (!fresh)
        return;
    tColoredString who = se_NameWithColor(*player, 1, 1, 1);
    sn_ConsoleOut(tOutput(locked_ ? "$invite_team_can_join" : "$invite_team_invite", who, name_));
}

void eTeam::UnInvite(ePlayerNetID *player)
{
    if (!player)
        return;
    // The invitation goes first, so that the lock keeps the player out after the removal. A member
    // of a locked team is put out even if there was no invitation to take back.
    bool const removed = player->invitations.erase(this) > 0;
    tColoredString who = se_NameWithColor(*player, 1, 1, 1);
    if (player->CurrentTeam() == this && locked_)
    {
        sn_ConsoleOut(tOutput("$invite_team_kick", who, name_));
        player->SetTeamForce(nullptr);
    }
    else if (removed)
        sn_ConsoleOut(tOutput("$invite_team_uninvite", who, name_));
}

namespace
{
void se_UnlockAllTeams(std::istream &s)
{
    if (!se_NeedsServer("UNLOCK_ALL_TEAMS", s))
        return;
    for (int i = eTeam::teams.Len() - 1; i >= 0; --i)
        if (eTeam *t = eTeam::teams(i))
            t->SetLocked(false);
}

tConfItemFunc se_unlockAllTeamsConf("UNLOCK_ALL_TEAMS", &se_UnlockAllTeams);
tAccessLevelSetter se_unlockAllTeamsLevel(se_unlockAllTeamsConf, 2);
} // namespace

// ------------------------------------------------------------ order

void eTeam::SwapPlayers(ePlayerNetID *a, ePlayerNetID *b)
{
    if (!a || !b || a == b)
        return;
    // Taken before any link changes: they remember who belonged where and keep the teams alive
    // during the exchange.
    tJUST_CONTROLLED_PTR<eTeam> aTeam(a->CurrentTeam()), aWish(a->NextTeam());
    tJUST_CONTROLLED_PTR<eTeam> bTeam(b->CurrentTeam()), bWish(b->NextTeam());
    // After this, each player carries the other's old place, and the lists are filled from that.
    // With a at place 0 of A and b at place 2 of B, b is written to A's place 0 and a to B's place
    // 2. A player without a team has no list to update. Join times are not exchanged.
    std::swap(a->teamListID, b->teamListID);
    a->SetCurrentTeamLink(bTeam);
    b->SetCurrentTeamLink(aTeam);
    a->SetNextTeamLink(bWish);
    b->SetNextTeamLink(aWish);
    // the member lists follow the positions
    if (aTeam && b->teamListID >= 0 && b->teamListID < aTeam->NumPlayers())
        aTeam->players_[b->teamListID] = b;
    if (bTeam && a->teamListID >= 0 && a->teamListID < bTeam->NumPlayers())
        bTeam->players_[a->teamListID] = a;
}

void eTeam::Shuffle(int from, int to)
{
    if (from < 0 || from >= NumPlayers() || to < 0 || to >= NumPlayers() || from == to)
        return;
    ePlayerNetID *mover = players_[from];
    eShuffleSpamTester &tester = se_GetShuffleSpam(*mover);
    // Asked before the move is counted, and the places are given from 1 upwards.
    if (tester.ShouldAnnounce())
        sn_ConsoleOut(tester.ShuffleMessage(*mover, from + 1, to + 1));
    int const step = to > from ? 1 : -1;
    // Swapping neighbour by neighbour keeps the order of the others: A, B, C, D with 0 moved to 2
    // becomes B, C, A, D, where a direct exchange would give C, B, A, D.
    for (int i = from; i != to; i += step)
    {
        std::swap(players_[i], players_[i + step]);
        players_[i]->teamListID = i;
        players_[i + step]->teamListID = i + step;
    }
    // Counted even if nothing was announced, so the count can go beyond the limit.
    tester.Shuffle();
}

// ------------------------------------------------------------ ladder log

void eTeam::WritePlayers(eLadderLogWriter &writer, eTeam const *team)
{
    if (!team)
        return;
    // Adds the names to the current line, from the last member to the first; ending the line with
    // write() is left to the caller.
    for (int i = team->NumPlayers() - 1; i >= 0; --i)
        writer << team->players_[i]->GetUserName();
}

void eTeam::WriteLaunchPositions()
{
    for (int i = teams.Len() - 1; i >= 0; --i)
    {
        eTeam *t = teams(i);
        if (!t || !t->IsHuman())
            continue;
        se_ladderPositions << se_FilterName(t->name_);
        for (ePlayerNetID *p : t->players_)
            se_ladderPositions << p->GetUserName();
        se_ladderPositions.write();
    }
}

// ------------------------------------------------------------ scores

int eTeam::AddScore(int points)
{
    // The result is what was really added: 5 points below the top of the int range, a call with 10
    // adds 5 and returns 5.
    int const added = se_SaturatedSum(score_, points) - score_;
    score_ += added;
    if (sn_GetNetState() == nSERVER)
        RequestSync();
    return added;
}

void eTeam::ResetScore()
{
    score_ = 0;
    if (sn_GetNetState() == nSERVER)
        RequestSync();
}

void eTeam::ResetScoreDifferences()
{
    for (int i = teams.Len() - 1; i >= 0; --i)
        if (eTeam *t = teams(i))
            if (t->IsHuman())
                t->lastScore_ = t->score_;
}

void eTeam::LogScoreDifferences()
{
    for (int i = teams.Len() - 1; i >= 0; --i)
        if (eTeam *t = teams(i))
            t->LogScoreDifference();
}

void eTeam::LogScoreDifference()
{
    LogScoreDifference(name_);
}

void eTeam::LogScoreDifference(tString const &name)
{
    // Each starting score is used once. A team that ended during the round was logged at that
    // point, and a second call finds nothing to log.
    if (lastScore_ == se_scoreNotSet || !IsHuman())
        return;
    // Reckoned in long long and then held to int: a score of 2000000000 after -2000000000 is a
    // gain of 4000000000, which is logged as 2147483647.
    int const gain = se_SaturatedSum(score_, -static_cast<long long>(lastScore_));
    lastScore_ = se_scoreNotSet;
    se_ladderRoundScoreTeam << gain << se_FilterName(name);
    se_ladderRoundScoreTeam.write();
}

// ------------------------------------------------------------ listings

namespace
{
// console text to the requester's client, or the console
void se_SendTo(tColoredString const &text, ePlayerNetID *requester)
{
    if (requester)
        sn_ConsoleOut(tOutput(tString(text)), requester->Owner());
    else
        con << text;
}
} // namespace

void se_SendTeamMember(ePlayerNetID const *player, int indent, tColoredString &out, int position, int width)
{
    tString number;
    number << position + 1;
    out << "#";
    // Pads on the left, so that 7 and 12 end in the same column when the width is 2.
    for (int i = number.Len() - 1; i < width; ++i)
        out << " ";
    out << number;
    for (int i = 0; i <= indent; ++i)
        out << " ";
    out << player->GetColoredName() << "\n";
}

void se_ListTeam(ePlayerNetID *requester, eTeam *team)
{
    if (!team)
        return;
    tColoredString out;
    out << team->GetColoredName();
    if (team->IsLocked())
        out << " " << tOutput("$invite_team_locked_list");
    out << ":\n";
    int const n = team->NumPlayers();
    // Two columns are needed as soon as a number can reach 10.
    int const width = n < 10 ? 1 : 2;
    int odd = 0, indent = 0;
    // The team is drawn as a wedge with the first member at the tip: one flank from the back to
    // the front, then the other from the front to the back. For 5 members the lines are 4, 2, 1,
    // 3, 5 with indents 0, 2, 4, 2, 0. This loop starts at the highest odd index and does nothing
    // for a single member.
    for (int i = (n % 2 == 0) ? n - 1 : n - 2; i >= 1; i -= 2, ++odd, indent += 2)
        se_SendTeamMember(team->Player(i), indent, out, i, width);
    // odd now holds the number of lines above, so 2 * odd is the indent of the tip, and each
    // further line moves back by 2.
    for (int i = 0; i < n; i += 2)
        se_SendTeamMember(team->Player(i), 2 * odd - i, out, i, width);
    out << "\n";
    se_SendTo(out, requester);
}

void se_ListTeams(ePlayerNetID *requester)
{
    bool any = false;
    for (int i = eTeam::teams.Len() - 1; i >= 0; --i)
    {
        eTeam *t = eTeam::teams(i);
        // An open team of one is passed over; if no other team is left, the requester gets a
        // message saying so.
        if (t && (t->NumPlayers() > 1 || t->IsLocked()))
        {
            se_ListTeam(requester, t);
            any = true;
        }
    }
    if (!any)
        se_SendTo(tColoredString(tString(tOutput("$no_real_teams"))), requester);
}

namespace
{
void se_TeamsConf(std::istream &)
{
    // Without a requester, the listing goes to the console.
    se_ListTeams(nullptr);
}

tConfItemFunc se_teamsConf("TEAMS", &se_TeamsConf);
} // namespace
