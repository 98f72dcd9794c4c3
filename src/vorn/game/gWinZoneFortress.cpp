// Fortress zones: owned by a team, conquered by its enemies.

#include <algorithm>
#include <cmath>
#include <limits>

#include "eGrid.h"
#include "eLadderLog.h"
#include "ePlayerNetID.h"
#include "eTeam.h"
#include "gCycle.h"
#include "gGameSettings.h"
#include "gWinZone.h"
#include "nNetwork.h"
#include "nServerMessages.h"
#include "tLocale.h"

namespace
{
// how fast the spin shows a full meter: 2 pi * 10 / 11
float const sg_meterSpin = 5.7119865f;

// kills the object; a death thrown out of it ends that object, not the
// zone's step
void sg_KillSafely(eGameObject *object)
{
    try
    {
        object->Kill();
    }
    catch (eDeath &)
    {
    }
}

// the fortress zones of the grid, last listed first; the visit may not
// change the list
template <class Visit>
void sg_ForEachFortress(const eGrid *grid, Visit visit)
{
    // Without a grid there are no zones to visit, so callers need no null check of their own.
    if (!grid)
        return;
    const tList<eGameObject> &objects = const_cast<eGrid *>(grid)->GameObjects();
    // The visit returns false to end the walk early, as CheckSurvivor does once it has met two
    // owners.
    for (int i = objects.Len() - 1; i >= 0; --i)
        if (gBaseZoneHack *zone = dynamic_cast<gBaseZoneHack *>(objects(i)))
            if (!visit(zone))
                return;
}
} // namespace

gBaseZoneHack::gBaseZoneHack(eGrid *grid, const eCoord &centre) : gZone(grid, centre)
{
    // Black until OnRoundBegin finds an owner and takes over its colour.
    SetColor(0, 0, 0);
    // The conquest timeout runs from here until a first enemy enters, so a new zone cannot time
    // out at once.
    lastEnemyContact_ = se_GameObjectTime();
}

gBaseZoneHack::~gBaseZoneHack() = default;

eTeam *gBaseZoneHack::Team() const
{
    return team_;
}

void gBaseZoneHack::Remove()
{
    // the last reference may be the grid's; this object must outlive the call
    tJUST_CONTROLLED_PTR<gBaseZoneHack> hold(this);
    RemoveFromGame();
}

void gBaseZoneHack::CountZonesOfTeam(const eGrid *grid, eTeam *team, int &count, gBaseZoneHack *&farthest)
{
    // Both results are set before the team is checked, so a null team or a null grid yields 0 and
    // no zone.
    count = 0;
    farthest = nullptr;
    if (!team)
        return;
    sg_ForEachFortress(grid, [&](gBaseZoneHack *zone) {
        if (zone->team_ == team)
        {
            ++count;
            // teamDistance_ holds a squared distance, which orders zones just as the plain one
            // would. On a tie the zone met first stays the farthest.
            if (!farthest || zone->teamDistance_ > farthest->teamDistance_)
                farthest = zone;
        }
        return true;
    });
}

void gBaseZoneHack::OnRoundBegin()
{
    if (team_)
        return;
    teamDistance_ = 0;
    // 0 lets any cycle claim the zone, a positive value caps the zones of a team, and a negative
    // one lets no cycle claim it, so an unowned zone ends in Remove below.
    int const limit = sg_ZoneSettings().maxPerTeam;

    gCycle *closest = nullptr;
    float closestDistance = 0;
    const tList<eGameObject> &objects = grid->GameObjects();
    for (int i = objects.Len() - 1; i >= 0; --i)
    {
        gCycle *cycle = dynamic_cast<gCycle *>(objects(i));
        if (!cycle)
            continue;
        float const d = (cycle->Position() - GetPosition()).NormSquared();
        // Only a cycle strictly nearer than the best one so far goes on to the zone count; on a
        // tie the one met first stays.
        if (closest && !(d < closestDistance))
            continue;
        bool take = limit == 0;
        if (limit > 0)
        {
            eTeam *team = cycle->Player() ? cycle->Player()->CurrentTeam() : nullptr;
            int count = 0;
            gBaseZoneHack *farthest = nullptr;
            CountZonesOfTeam(grid, team, count, farthest);
            // A team at its limit may still claim a nearer zone in exchange for its farthest. With
            // a limit of 1 and a zone held at squared distance 400, this zone is taken at 100 but
            // not at 500.
            take = count < limit || (count == limit && farthest && farthest->teamDistance_ > d);
        }
        if (take)
        {
            closest = cycle;
            closestDistance = d;
        }
    }

    if (closest && closest->Player() && closest->Player()->CurrentTeam())
    {
        team_ = closest->Player()->CurrentTeam();
        // Team colour components are divided by 15, so 15 becomes full intensity, 1.0.
        SetColor(team_->R() / 15.0f, team_->G() / 15.0f, team_->B() / 15.0f);
        teamDistance_ = closestDistance;
        RequestSync();
    }

    // The claim above may have put the team one over its limit. This zone is now part of the
    // count, so its teamDistance_ has to be set before this point.
    if (team_ && limit > 0)
    {
        int count = 0;
        gBaseZoneHack *farthest = nullptr;
        CountZonesOfTeam(grid, team_, count, farthest);
        if (count > limit && farthest)
        {
            // Losing its owner takes the zone out of later counts. If the farthest zone is this
            // one, its removal is left to the check at the end, so that Remove runs once.
            farthest->team_ = nullptr;
            if (farthest != this)
                farthest->Remove();
        }
    }

    if (!team_)
        Remove();
}

void gBaseZoneHack::OnRoundEnd()
{
    if (currentState_ == State_Active)
        ZoneWasHeld();
}

// Counts a cycle for the current step. Timestep reads the two counters and then sets them to 0, so
// a cycle has to be reported again in each step to keep counting.
void gBaseZoneHack::OnEnter(gCycle *cycle, float time)
{
    ePlayerNetID *player = cycle->Player();
    eTeam *team = player ? player->CurrentTeam() : nullptr;
    if (!team || currentState_ != State_Active)
        return;
    if (team == team_)
    {
        ++ownersInside_;
        return;
    }
    if (!team_)
        return;
    // The first enemy of a step starts a new list. Steps without enemies leave it alone, so it
    // still names the last teams inside when the meter fills later.
    if (enemiesInside_ == 0)
        enemies_.clear();
    ++enemiesInside_;
    // The counter counts cycles, the list counts teams: two cycles of one team raise
    // enemiesInside_ by 2 but give a single entry, so the team gets one share of the score.
    if (std::find(enemies_.begin(), enemies_.end(), team) == enemies_.end())
        enemies_.emplace_back(team);
    lastEnemyContact_ = time;
}

bool gBaseZoneHack::Timestep(float time)
{
    if (!team_)
        return true;
    gZoneSettings const &s = sg_ZoneSettings();
    // Read before the base class steps, so that the meter below covers the time from the previous
    // step to this one.
    float const last = lastTime;

    // Starts the collapse in the step after the conquest. Moving on to State_Collapsing keeps this
    // block from running again.
    if (currentState_ == State_Conquered)
    {
        SetReferenceTime();
        if (s.collapseSpeed < 0.4f)
            SetColor(1, 1, 1);
        float const r = GetRadius();
        // The speed is proportional to the radius: radius 40 at a collapse speed of 0.5 gives -20,
        // which uses up the radius in 2 seconds. A negative radius counts as 0.
        SetExpansionSpeed(-(r > 0 ? r : 0) * s.collapseSpeed);
        // Slows the spin against its own direction: a spin of 5 gets an acceleration of -2 and
        // reaches zero after 2.5 seconds, which leads to the block below.
        SetRotationAcceleration(-0.4f * GetRotationSpeed());
        RequestSync();
        currentState_ = State_Collapsing;
    }
    // The spin has run past zero, so it is stopped for good. With the speed at 0 the condition no
    // longer holds and the sync is not repeated.
    if (currentState_ == State_Collapsing && GetRotationSpeed() < 0)
    {
        SetReferenceTime();
        SetColor(0.5f, 0.5f, 0.5f);
        SetRotationSpeed(0);
        SetRotationAcceleration(0);
        RequestSync();
    }

    // the conquest meter
    float rate = enemiesInside_ * s.conquestRate - ownersInside_ * s.defendRate - s.conquestDecayRate;
    // Two enemies at a conquest rate of 0.5, one owner at a defend rate of 0.25 and a decay of 0.1
    // give 1 - 0.25 - 0.1 = 0.65 per second, or 0.065 for a step of 0.1 seconds.
    conquered_ += (time - last) * rate;
    if (ownerGone_ && enemiesInside_ > 0)
        conquered_ = 1.01f;
    else if (conquered_ < 0)
    {
        // The rate is cleared along with the clamped meter, because it also feeds the spin's
        // acceleration below.
        conquered_ = 0;
        rate = 0;
    }
    else if (conquered_ > 1.01f)
    {
        // Infinite values are caught by the two comparisons as well; what is left for the last
        // branch is NaN, which fails both.
        conquered_ = 1.01f;
        rate = 0;
    }
    else if (!std::isfinite(conquered_))
    {
        // settings that make no number leave the meter where it can work
        conquered_ = 0;
        rate = 0;
    }

    if (currentState_ == State_Active)
    {
        // the spin shows the meter
        float const wantedAcceleration = rate * 2 * conquered_ * sg_meterSpin;
        // An empty meter spins at 0.3, a half full one at about 1.73 and a full one at about 6.01.
        // The acceleration above is the time derivative of the squared term.
        float const wantedSpin = conquered_ * conquered_ * sg_meterSpin + 0.3f;
        // The error is weighted by the time since the last sync, so a small deviation waits
        // longer. A total of 1 is sent after half a second on a server, but after 0.005 seconds in
        // a standalone game.
        float factor = last - lastSync_;
        if (sn_GetNetState() != nSERVER)
            factor *= 100;
        float const error = (std::fabs(wantedAcceleration - GetRotationAcceleration()) +
                             std::fabs(wantedSpin - GetRotationSpeed())) *
                            factor;
        if (error > 0.5f && sn_GetNetState() != nCLIENT)
        {
            SetRotationSpeed(wantedSpin);
            SetRotationAcceleration(wantedAcceleration);
            SetReferenceTime();
            RequestSync();
            lastSync_ = last;
        }

        // A timeout of 0 or less switches this off. With the last contact at 20 and a timeout of
        // 15 it takes effect after 35.
        if (s.conquestTimeout > 0 && time > lastEnemyContact_ + s.conquestTimeout)
        {
            enemies_.clear();
            // With a negative decay rate the meter rises in an empty zone, and the timeout then
            // collapses the fortress by itself. With other rates it just forgets the enemies.
            if (s.conquestDecayRate < 0)
            {
                if (team_)
                {
                    if (s.heldScore != 0)
                        ZoneWasHeld();
                    else
                        sn_ConsoleOut(tOutput("$zone_collapse_harmless", team_->GetColoredName()));
                }
                conquered_ = 1;
                // Set here too because ZoneWasHeld leaves the state active when the owner is no
                // longer alive. The enemy list is empty by now, so OnConquest awards no points.
                currentState_ = State_Conquered;
                OnConquest();
            }
        }
        else if (conquered_ >= 1)
        {
            // The state has to change before OnConquest, whose CheckSurvivor would otherwise count
            // this zone among the active ones.
            currentState_ = State_Conquered;
            OnConquest();
        }
    }

    // Cleared after the conquest is handled, since OnConquest still reads enemiesInside_.
    enemiesInside_ = 0;
    ownersInside_ = 0;

    bool const removed = gZone::Timestep(time);
    // The mark may have been set by another zone's CheckSurvivor; the win is declared here, in the
    // survivor's own step.
    if (!removed && team_ && onlySurvivor_)
        sg_DeclareWinner(team_, eTeam::teams.Len() > 2 || s.conqueredScore != 0 ? "$player_win_held_fortress"
                                                                                 : "$player_win_conquest");
    return removed;
}

void gBaseZoneHack::OnConquest()
{
    gZoneSettings const &s = sg_ZoneSettings();
    eCoord const centre = GetPosition();
    if (team_)
    {
        se_ladderBasezoneConquered << ePlayerNetID::FilterName(team_->Name()) << centre.x << centre.y;
        se_ladderBasezoneConquered.write();
    }

    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
    {
        ePlayerNetID *player = se_PlayerNetIDs(i);
        gCycle *cycle = player ? dynamic_cast<gCycle *>(player->Object()) : nullptr;
        if (cycle && cycle->Alive() && Contains(*cycle))
        {
            se_ladderBasezoneConquerer << player->GetUserName();
            se_ladderBasezoneConquerer.write();
        }
    }

    int score = s.conqueredScore;
    // The meter can fill with nobody inside, for instance through a negative decay rate. The teams
    // listed last then share half the score, rounded towards zero: 5 becomes 2.
    if (enemiesInside_ == 0)
        score /= 2;

    // Dead teams go before the score is divided, so the shares are worked out among living teams.
    enemies_.erase(std::remove_if(enemies_.begin(), enemies_.end(),
                                  [](tJUST_CONTROLLED_PTR<eTeam> const &team) { return !team->Alive(); }),
                   enemies_.end());

    if (score != 0 && !enemies_.empty())
    {
        tOutput win;
        if (team_)
        {
            win.SetTemplateParameter(3, team_->GetColoredName().c_str());
            win << "$player_win_conquest_specific";
        }
        else
            win << "$player_win_conquest";
        // The remainder is dropped: 10 points for three teams give 3 each. The empty list was
        // ruled out above, so the divisor is not 0.
        int const share = score / static_cast<int>(enemies_.size());
        // the list may change while teams are scored
        std::vector<tJUST_CONTROLLED_PTR<eTeam>> const scored = enemies_;
        for (eTeam *team : scored)
            team->AddScore(share, win, tOutput());
    }
    // With several conquerors the win goes to the front of the list, the living team that OnEnter
    // recorded first.
    if (s.conqueredWin && !enemies_.empty())
        sg_DeclareWinner(enemies_.front(), "$player_win_conquest");

    CheckSurvivor();
}

void gBaseZoneHack::OnVanish()
{
    if (!team_)
        return;
    CheckSurvivor();

    gZoneSettings const &s = sg_ZoneSettings();
    // Nobody dies for a zone that vanishes while active, nor for one without recorded enemies,
    // unless a negative defend rate lets owners fill their own meter.
    if (currentState_ == State_Active || (enemies_.empty() && !(s.defendRate < 0)))
        return;

    // the team stays held while its members die
    tJUST_CONTROLLED_PTR<eTeam> owner = team_;
    int const players = owner->NumPlayers();
    // Five players at a ratio of 0.5 give 2.5, cut to 2 kills; a minimum of 9 is capped at 5.
    // Comparing before the conversion keeps huge values and NaN out of the cast.
    float const share = players * s.conqueredKillRatio;
    int byRatio = 0;
    if (share >= players)
        byRatio = players;
    else if (share > 0)
        byRatio = static_cast<int>(share);
    // no more deaths than members: each one kills a living member
    int const kills = std::min(std::max(s.conqueredKillMin, byRatio), players);

    eCoord const centre = GetPosition();
    // The nearest living member is looked up afresh for each kill, since the previous kill changes
    // who is alive.
    for (int k = 0; k < kills; ++k)
    {
        ePlayerNetID *closest = nullptr;
        float closestDistance = 0;
        for (int i = owner->NumPlayers() - 1; i >= 0; --i)
        {
            ePlayerNetID *player = owner->Player(i);
            eNetGameObject *object = player ? player->Object() : nullptr;
            if (!object || !object->Alive())
                continue;
            float const d = (object->Position() - centre).NormSquared();
            if (!closest || d < closestDistance)
            {
                closest = player;
                closestDistance = d;
            }
        }
        if (!closest)
            break;
        tColoredString name;
        name << closest->GetColoredName() << "0xRESETT";
        sn_ConsoleOut(tOutput("$player_kill_collapse", name.c_str()));
        sg_KillSafely(closest->Object());
        if (closest->Object() && closest->Object()->Alive())
            break; // it cannot die; the next pick would be the same
    }
}

void gBaseZoneHack::CheckSurvivor()
{
    if (!sg_ZoneSettings().surviveWin)
        return;
    gBaseZoneHack *survivor = nullptr;
    eTeam *owner = nullptr;
    bool shared = false;
    sg_ForEachFortress(grid, [&](gBaseZoneHack *zone) {
        // Zones that are unowned, conquered or collapsing do not count as survivors.
        if (zone->currentState_ != State_Active || !zone->team_)
            return true;
        if (owner && zone->team_ != owner)
        {
            shared = true;
            return false;
        }
        owner = zone->team_;
        survivor = zone;
        return true;
    });
    // When one team owns several active zones, the last one visited carries the mark. If no zone
    // is active, none is marked.
    if (!shared && survivor)
        survivor->onlySurvivor_ = true;
}

void gBaseZoneHack::ZoneWasHeld()
{
    gZoneSettings const &s = sg_ZoneSettings();
    if (currentState_ != State_Active || s.heldScore == 0)
        return;
    if (team_ && team_->ListID() >= 0 && team_->Alive())
    {
        team_->AddScore(s.heldScore, tOutput("$player_win_held_fortress"), tOutput("$player_lose_held_fortress"));
        // Leaving the active state starts the collapse in the next Timestep and keeps the held
        // score from being paid twice.
        currentState_ = State_Conquered;
        enemies_.clear();
    }
    else
        ownerGone_ = true;
}
