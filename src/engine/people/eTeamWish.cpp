// The player's side of teams: wishes, the checks that refuse them, the
// default team, founding a new team, and resolving every wish of a round.

#include "eTeamWish.h"

#include <map>
#include <utility>

#include "eAccessLevelPlayer.h"
#include "ePlayerNetID.h"
#include "ePlayerSettings.h"
#include "eShuffleSpamTester.h"
#include "eTeam.h"
#include "nNetwork.h"
#include "nServerMessages.h"
#include "tAccessLevel.h"

namespace
{
// positions asked for before joining, in ascending order
std::multimap<int, tJUST_CONTROLLED_PTR<ePlayerNetID>> se_prejoinShuffles;

// "AUTO_TEAM" treated as set for one scope
class eForcedAutoTeam
{
public:
    // The old value comes back when the scope ends, by whatever path, so nested uses restore in
    // the right order.
    eForcedAutoTeam() : old_(se_autoTeam) { se_autoTeam = true; }
    ~eForcedAutoTeam() { se_autoTeam = old_; }

private:
    bool old_;
};

void se_TellOwner(ePlayerNetID const &p, tOutput const &text)
{
    sn_ConsoleOut(text, p.Owner());
}

tString se_TeamNameOrNull(eTeam const *team)
{
    return team ? team->Name() : tString("NULL");
}
} // namespace

// ------------------------------------------------------------ stating a wish

void ePlayerNetID::SetTeamWish(eTeam *team)
{
    // A client only sends its wish for its own player: 0 for a team wish, then the team's ID,
    // where ID 0 means no team. Its local membership stays untouched here.
    if (sn_IsClient() && Owner() == sn_myNetID)
    {
        tJUST_CONTROLLED_PTR<nMessage> m(NewControlMessage());
        *m << static_cast<short>(0);
        m->Write(team ? team->ID() : 0);
        m->BroadCast();
        return;
    }
    SetTeam(team);
    // A player without a team tries to join at once. One who has a team keeps playing there, and
    // the wish waits for se_ApplyAcceptedWishes.
    if (!currentTeam)
        UpdateTeam();
}

void ePlayerNetID::SetTeam(eTeam *team)
{
    // The wish is stored even when the team would refuse it now. The owner is told, and the wish
    // may still come true once the team accepts him.
    SetNextTeamLink(team);
    if (team && (!team->PlayerMayJoin(this) || spectating))
        se_TellOwner(*this, tOutput("$player_nojoin_team", name, team->Name()));
}

void ePlayerNetID::SetTeamForce(eTeam *team)
{
    // Only the wish changes, with no test and no message. Membership follows when UpdateTeam or
    // UpdateTeamForce runs.
    SetNextTeamLink(team);
}

void ePlayerNetID::UpdateTeam()
{
    if (nextTeam == currentTeam)
        return;
    // Leaving for no team is never refused here, and a client skips the join test. A refused wish
    // stays pending.
    if (sn_IsClient() || !nextTeam || nextTeam->PlayerMayJoin(this))
        UpdateTeamForce();
    else
        se_TellOwner(*this, tOutput("$player_nojoin_team", name, se_TeamNameOrNull(nextTeam)));
}

void ePlayerNetID::UpdateTeamForce()
{
    if (nextTeam == currentTeam)
        return;
    // A freshly founded team may be held by nothing but this wish, so it is kept alive while the
    // membership changes.
    tJUST_CONTROLLED_PTR<eTeam> wish(nextTeam);
    if (wish)
    {
        // Before joining, teamListID holds the position asked for; inside a team it is the
        // player's index there. The request is therefore moved to the waiting list and the field
        // reset before AddPlayer runs, and it is used only once.
        if (!currentTeam && teamListID >= 0 && !sn_IsClient())
        {
            se_prejoinShuffles.emplace(teamListID, tJUST_CONTROLLED_PTR<ePlayerNetID>(this));
            teamListID = -1;
        }
        wish->AddPlayer(this);
    }
    else if (currentTeam)
        currentTeam->RemovePlayer(this);
    if (!sn_IsClient() && GetRefcount() > 0)
        RequestSync();
}

// ------------------------------------------------------------ may the player change teams?

bool ePlayerNetID::TeamChangeAllowed(bool inform)
{
    // The general setting and the player's own permission are alternatives: either one is enough
    // to get past this test.
    if (!se_allowTeamChanges && !teamChangeAllowed)
    {
        if (inform)
            se_TellOwner(*this, tOutput("$player_teamchanges_disallowed"));
        return false;
    }
    if (suspended > 0)
    {
        if (inform)
            se_TellOwner(*this, tOutput("$player_teamchanges_suspended", suspended));
        return false;
    }
    int const required = se_AccessLevelRequiredToPlay();
    // A smaller number is a higher rank. With 10 required, level 10 passes and level 11 does not,
    // unless the player is already in a team, since the level only guards entry from outside.
    if (GetAccessLevel() <= required || currentTeam)
        return true;
    if (inform)
        se_TellOwner(*this, tOutput("$player_teamchanges_accesslevel", tCurrentAccessLevel::GetName(GetAccessLevel()),
                                    tCurrentAccessLevel::GetName(required)));
    return false;
}

// ------------------------------------------------------------ default team

void ePlayerNetID::FindDefaultTeam()
{
    static bool running = false;
    // The running flag breaks a loop: this method can reach CreateNewTeam, which falls back to
    // this method when it cannot found a team. The flag is shared by all players.
    if (sn_IsClient() || !se_autoTeam || spectating || running || !TeamChangeAllowed(false))
        return;
    struct Guard
    {
        bool &flag;
        explicit Guard(bool &f) : flag(f) { flag = true; }
        ~Guard() { flag = false; }
    } guard(running);

    // An AI player gets no default team; only its wish is cleared.
    if (!IsHuman())
    {
        SetTeam(nullptr);
        return;
    }

    eTeam *candidate = nullptr;
    for (int i = eTeam::teams.Len() - 1; i >= 0; --i)
    {
        eTeam *t = eTeam::teams(i);
        if (!t || !t->IsHuman() || t->IsLocked())
            continue;
        if (!candidate || t->NumHumanPlayers() < candidate->NumHumanPlayers())
            candidate = t;
    }

    // While new teams are allowed, the least filled team is joined only if it has a human and is
    // below the preferred size. With a preferred size of 3, a team of 2 is joined, but 0 or 3
    // leads to a new team. If no new team is allowed, size does not matter. When neither way is
    // open, the player stays without a team.
    if (candidate && eTeam::teams.Len() >= eTeam::minTeams && candidate->PlayerMayJoin(this) &&
        (!eTeam::NewTeamAllowed() ||
         (candidate->NumHumanPlayers() > 0 && candidate->NumHumanPlayers() < preferredTeamSize)))
        SetTeamWish(candidate);
    else if (eTeam::NewTeamAllowed())
        CreateNewTeamWish();
}

// ------------------------------------------------------------ a new team

void ePlayerNetID::CreateNewTeam()
{
    if (!TeamChangeAllowed(true))
        return;
    // A human who is the only one in his team would gain nothing from another team of his own.
    bool const alone = currentTeam && currentTeam->NumHumanPlayers() <= 1 && IsHuman();
    if (eTeam::NewTeamAllowed() && !alone && !spectating)
    {
        tJUST_CONTROLLED_PTR<eTeam> team(new eTeam());
        // The wish gives the unlisted team a reference that lasts after the local pointer is gone.
        SetTeamForce(team);
        team->AddScore(score);
        // Someone already in a team only gets the wish and an announcement here, and moves when
        // the wishes are resolved. The name and colour are brought up to date first, before the
        // change is announced. A teamless player joins at once.
        if (currentTeam)
        {
            team->UpdateAppearance();
            se_TeamChangeMessage(*this);
        }
        else
            UpdateTeam();
        return;
    }
    se_TellOwner(*this, tOutput("$player_nocreate_team", name));
    if (!currentTeam)
    {
        // A teamless player whose founding failed is still placed if possible, even with
        // "AUTO_TEAM" off.
        eForcedAutoTeam force;
        FindDefaultTeam();
    }
}

void ePlayerNetID::CreateNewTeamWish()
{
    if (sn_IsClient() && Owner() == sn_myNetID)
    {
        tJUST_CONTROLLED_PTR<nMessage> m(NewControlMessage());
        *m << static_cast<short>(1);
        m->BroadCast();
        return;
    }
    CreateNewTeam();
}

// ------------------------------------------------------------ positions before joining

void ePlayerNetID::SetShuffleWish(int position)
{
    eShuffleSpamTester &tester = se_GetShuffleSpam(*this);
    // The tester limits only the announcements; the position is stored either way. Positions count
    // from 0 but are shown from 1, so 2 is announced as 3.
    if (tester.ShouldAnnounce())
        sn_ConsoleOut(tester.ShuffleMessage(*this, position + 1));
    teamListID = position;
}

void se_DoPrejoinShuffles()
{
    // taken out first: a shuffle may not come back here
    std::multimap<int, tJUST_CONTROLLED_PTR<ePlayerNetID>> pending(std::move(se_prejoinShuffles));
    // A moved-from map is only guaranteed to be in some valid state, so it is emptied explicitly.
    se_prejoinShuffles.clear();
    for (auto &entry : pending)
    {
        ePlayerNetID *p = entry.second;
        eTeam *team = p ? p->CurrentTeam() : nullptr;
        if (!team || p->disconnected)
            continue;
        int to = entry.first;
        // The position is fitted to the team's size only now, when the player has joined: position
        // 5 in a team of 3 becomes 2. An empty team would give -1, which the next test raises to
        // 0.
        if (to > team->NumPlayers() - 1)
            to = team->NumPlayers() - 1;
        if (to < 0)
            to = 0;
        team->Shuffle(p->teamListID, to);
    }
}

void se_ClearPrejoinShuffles()
{
    // This also lets go of the players the waiting entries held.
    se_prejoinShuffles.clear();
}

// ------------------------------------------------------------ resolving every wish

namespace
{
// First pass: every wish that the wished team accepts comes true; true when
// any did.
bool se_ApplyAcceptedWishes()
{
    bool any = false;
    for (int i = 0; i < se_PlayerNetIDs.Len(); ++i)
    {
        ePlayerNetID *p = se_PlayerNetIDs(i);
        if (!p || p->NextTeam() == p->CurrentTeam() || !p->TeamChangeAllowed(false))
            continue;
        eTeam *wish = p->NextTeam();
        // A wish for no team is always carried out here, while other wishes need the team's
        // consent at this moment. Earlier moves in the same pass can change that consent, which is
        // why the caller repeats the pass.
        if (!wish || wish->PlayerMayJoin(p))
        {
            tJUST_CONTROLLED_PTR<ePlayerNetID> keep(p);
            p->UpdateTeam();
            // Only a wish that really came true counts, so a join that fails does not keep the
            // caller's loop going.
            any = any || p->NextTeam() == p->CurrentTeam();
        }
    }
    return any;
}

// Second pass: a teamless player whose wish is pending gets a default team
// and keeps its wish; true as soon as one got a team.
bool se_GiveDefaultTeams()
{
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
    {
        ePlayerNetID *p = se_PlayerNetIDs(i);
        if (!p || !p->NextTeam() || p->CurrentTeam() || !p->TeamChangeAllowed(false))
            continue;
        tJUST_CONTROLLED_PTR<ePlayerNetID> keep(p);
        // FindDefaultTeam overwrites the wish, so it is saved and held here, then put back below.
        // The player then sits in the default team with his old wish still pending.
        tJUST_CONTROLLED_PTR<eTeam> wish(p->NextTeam());
        {
            eForcedAutoTeam force;
            p->FindDefaultTeam();
        }
        p->SetTeamForce(wish);
        // One placement ends the pass, because it may change which of the pending wishes can come
        // true, and those are tried again first.
        if (p->CurrentTeam())
            return true;
    }
    return false;
}
} // namespace

// The number of rounds is bounded by the number of players plus one, so wishes that keep reopening
// each other cannot loop forever.
void se_ApplyAcceptedTeamWishes()
{
    if (sn_IsClient())
        return;
    // each round puts one more player where it wishes to be
    for (int rounds = 0; rounds <= se_PlayerNetIDs.Len() && se_ApplyAcceptedWishes(); ++rounds)
    {
    }
}

void se_ApplyTeamWishes()
{
    if (sn_IsClient())
        return;
    // every default team given puts one more teamless player into a team
    for (int rounds = 0; rounds <= se_PlayerNetIDs.Len(); ++rounds)
    {
        // Accepted wishes go first, so a default team is given only to players whose wish is still
        // refused.
        se_ApplyAcceptedTeamWishes();
        if (!se_GiveDefaultTeams())
            return;
    }
}

void se_CloseTeamWishes()
{
    if (sn_IsClient())
        return;
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
    {
        ePlayerNetID *p = se_PlayerNetIDs(i);
        eTeam *wish = p ? p->NextTeam() : nullptr;
        if (!wish || wish == p->CurrentTeam())
            continue;
        // A wish for a team with members is announced and stays pending, so it can come true
        // later. Wishes for an empty team, or by a player who may not change, fall back to the
        // current team.
        if (p->TeamChangeAllowed(false) && wish->NumPlayers() > 0)
        {
            sn_ConsoleOut(tOutput("$player_joins_team_wish", p->GetName(), wish->Name()));
            // With teams of one player, a team that has a member has no second place to wait for,
            // so the wish is dropped after the announcement.
            if (eTeam::maxPlayers < 2)
                p->SetTeam(p->CurrentTeam());
        }
        else
            p->SetTeam(p->CurrentTeam());
    }
}

void se_ResolveTeamWishes()
{
    // The order matters: closing first would announce or cancel wishes that could still have been
    // fulfilled.
    se_ApplyTeamWishes();
    se_CloseTeamWishes();
}
