// Team balancing: keeps the number of teams and their human counts within
// the configured limits, one change per pass, at most ten passes per call.

#include "eLadderLog.h"
#include "ePlayerNetID.h"
#include "eTeam.h"
#include "nNetwork.h"

namespace
{
// What one survey of the teams found.
struct eTeamSurvey
{
    // Fewest-human searches need a start value above real counts. When no team qualifies, smallest
    // stays null and minH stays 100000, so the imbalance test in Enforce cannot succeed on it.
    int count = 0;
    eTeam *largest = nullptr;
    eTeam *smallest = nullptr;
    eTeam *humanless = nullptr;
    eTeam *colorTeam = nullptr;
    eTeam *newest = nullptr;
    int maxH = 0;
    int minH = 100000;

    eTeamSurvey()
    {
        // Starting at minPlayers means largest is only set by a team with more humans than that.
        // With minPlayers 3 and teams of 3 and 1, largest stays null although maxH reads 3, so
        // users must test the pointer.
        maxH = eTeam::minPlayers;
        int bestSlot = 0;
        // The walk runs from the end of the list with strict comparisons, so of two equal teams
        // the later listed one wins. humanless is overwritten on each hit and ends as the earliest
        // listed one.
        for (int i = eTeam::teams.Len() - 1; i >= 0; --i)
        {
            eTeam *t = eTeam::teams(i);
            if (!t || !t->BalanceThisTeam())
                continue;
            ++count;
            int const h = t->NumHumanPlayers();
            // A team holding only AI players has no humans but is not empty. This keeps it from
            // being taken as smallest or as the colour team.
            bool const humansOrEmpty = h > 0 || t->NumPlayers() == 0;
            if (h > maxH)
            {
                largest = t;
                maxH = h;
            }
            if (humansOrEmpty && !t->IsLocked() && h < minH)
            {
                smallest = t;
                minH = h;
            }
            if (h == 0)
                humanless = t;
            if (humansOrEmpty && t->ColorSlot() > bestSlot)
            {
                colorTeam = t;
                bestSlot = t->ColorSlot();
            }
            if (!newest)
                newest = t;
        }
    }
};

// The player's forced move; null: out of every team.
void se_Move(ePlayerNetID *player, eTeam *target)
{
    // The wish must be set first, because UpdateTeamForce acts on the stored wish. This pair skips
    // the test that UpdateTeam makes before it acts.
    player->SetTeamForce(target);
    player->UpdateTeamForce();
}

// Spreads the humans of the team over the other teams; false when there
// were none to move.
bool se_Dissolve(eTeam *team)
{
    // Taking out the last member can drop the last other reference to the team, and the loop still
    // reads it afterwards.
    tJUST_CONTROLLED_PTR<eTeam> keep(team);
    bool moved = false;
    for (int i = team->NumPlayers() - 1; i >= 0; --i)
    {
        // A move can shrink the team by more than one member, so the index is checked again before
        // use.
        if (i >= team->NumPlayers())
            continue;
        ePlayerNetID *p = team->Player(i);
        if (!p || !p->IsHuman())
            continue;
        tJUST_CONTROLLED_PTR<ePlayerNetID> keepPlayer(p);
        eTeam *target = nullptr;
        for (int j = eTeam::teams.Len() - 1; j >= 0; --j)
        {
            eTeam *t = eTeam::teams(j);
            if (!t || t == team || !t->BalanceThisTeam() || t->NumHumanPlayers() >= eTeam::maxPlayers)
                continue;
            if (!target || t->NumHumanPlayers() < target->NumHumanPlayers())
                target = t;
        }
        // The player leaves first, so without a target he ends up in no team.
        se_Move(p, nullptr);
        if (target)
        {
            tJUST_CONTROLLED_PTR<eTeam> keepTarget(target);
            int const imbalance = target->MaxImbalanceLocal();
            // The target's own imbalance limit is lifted for this one move so that it cannot stop
            // the join, then put back.
            target->SetMaxImbalanceLocal(99999);
            se_Move(p, target);
            target->SetMaxImbalanceLocal(imbalance);
        }
        moved = true;
    }
    return moved;
}

// A new team, listed at once through its first member or on its own.
eTeam *se_NewTeam()
{
    return new eTeam();
}
} // namespace

void eTeam::EnforceConstraints()
{
    // These corrections are written back to the shared settings, while Enforce corrects its own
    // copies of the arguments.
    if (maxImbalance <= 0)
        maxImbalance = 1;
    if (minTeams > maxTeams)
        minTeams = maxTeams;
    Enforce(minTeams, maxTeams, maxImbalance);
}

void eTeam::Enforce(int minT, int maxT, int maxImb)
{
    if (sn_GetNetState() == nCLIENT)
        return;
    if (maxT < 1)
        maxT = 1;
    if (maxImb < 1)
        maxImb = 1;
    if (minT > maxT)
        minT = maxT;
    if (minPlayers > maxPlayers)
        minPlayers = maxPlayers;

    // Each pass surveys afresh because one move changes the counts. The limit of ten ends the call
    // even if the limits pull against each other.
    for (int pass = 0; pass < 10; ++pass)
    {
        eTeamSurvey const s;

        // too many teams
        eTeam *named = nullptr;
        if (se_teamEliminationMode > 2)
            se_teamEliminationMode = 0;
        switch (se_teamEliminationMode)
        {
        case 0:
            named = s.smallest;
            break;
        case 1:
            named = s.colorTeam;
            break;
        case 2:
            named = s.newest;
            break;
        default:
            break;
        }
        eTeam *dissolve = nullptr;
        // A negative mode names no team and closes this branch, yet the next one can still pick a
        // team without humans while there are more than minT.
        if (s.count > maxT && se_teamEliminationMode >= 0 && (s.humanless || named))
            dissolve = s.humanless ? s.humanless : named;
        else if (s.count > minT && s.humanless)
            dissolve = s.humanless;
        if (dissolve)
        {
            // If no human was moved, another pass would choose the same team again, so the call
            // ends.
            if (!se_Dissolve(dissolve))
                return;
            continue;
        }

        // too few teams
        if (s.count < minT)
        {
            tJUST_CONTROLLED_PTR<eTeam> team(se_NewTeam());
            // Listing gives the empty team a reference that outlives the local pointer, and lets
            // the next survey count it.
            team->List();
            team->UpdateProperties();
            continue;
        }

        eTeam *from = nullptr, *to = nullptr;
        tJUST_CONTROLLED_PTR<eTeam> created;
        // With maxImb 1, teams of 4 and 2 humans give 4 - 1 > 2 and one player moves, leaving 3
        // and 3. Teams of 3 and 2 give 2 > 2, which is false, and stay.
        if (s.maxH - maxImb > s.minH || s.maxH > maxPlayers)
        {
            if (s.minH < maxPlayers || (s.minH == 0 && s.maxH > 1))
            {
                from = s.largest;
                to = s.smallest;
            }
            else if (s.maxH <= maxPlayers)
                return;
            else
            {
                from = s.largest;
                // No team has room here, for example 5 and 4 humans with maxPlayers 4. The pointer
                // keeps the new team alive until its first member lists it.
                if (from)
                    to = created = se_NewTeam();
            }
        }
        else if (s.minH == 0 && s.maxH > 1)
        {
            // An empty team is filled even within the allowed imbalance: with maxImb 3, teams of 2
            // and 0 become 1 and 1.
            from = s.largest;
            to = s.smallest;
        }
        else
            return;

        ePlayerNetID *youngest = from ? from->YoungestHumanPlayer() : nullptr;
        if (!youngest || !to)
            return;
        tJUST_CONTROLLED_PTR<ePlayerNetID> keep(youngest);
        se_Move(youngest, to);
    }
}
