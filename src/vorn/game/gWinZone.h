#ifndef VX_GWINZONE_H
#define VX_GWINZONE_H

// Zones: round replicated objects on the grid whose centre, radius and spin
// follow linear functions of game time, so that clients can draw them
// between updates without further messages. A living cycle inside a zone
// triggers its effect at every step: a win zone declares the cycle's team
// round winner and shrinks away, a death zone costs the player points and
// kills the cycle, a fortress zone belongs to a team and is conquered by
// enemies that stay inside long enough.
//
// Zones act only on a server or in standalone play; a client builds every
// zone as a plain gZone from its creation message and only draws it.

#include <vector>

#include "eNetGameObject.h"
#include "tReferencable.h"

class eTeam;
class gCycle;
class nMessage;

// offset + slope * x; a new function is 0 everywhere
class tFunction
{
public:
    tFunction() = default;
    tFunction(float offset, float slope) : offset_(offset), slope_(slope) {}

    float operator()(float x) const { return offset_ + slope_ * x; }
    float GetOffset() const { return offset_; }
    float GetSlope() const { return slope_; }
    tFunction &SetOffset(float offset)
    {
        offset_ = offset;
        return *this;
    }
    tFunction &SetSlope(float slope)
    {
        slope_ = slope;
        return *this;
    }

private:
    float offset_ = 0;
    float slope_ = 0;
};

// On the wire: a 16-bit word 1, then offset and slope as floats. The word is
// read and not checked.
nMessage &operator<<(nMessage &message, const tFunction &function);
nMessage &operator>>(nMessage &message, tFunction &function);

class gZone : public eNetGameObject
{
public:
    // a zone of radius 0 resting at the centre, on the grid's object list
    gZone(eGrid *grid, const eCoord &centre);
    // client side, from a creation message
    explicit gZone(nMessage &message);
    ~gZone() override;

    virtual void OnVanish() {}
    virtual void OnEnter(gCycle *cycle, float time) {}
    nDescriptor &CreatorDescriptor() const override;
    static bool AcceptClientSyncStatic() { return false; }

    void InteractWith(eGameObject *other, float time, int recursion) override;
    bool Timestep(float currentTime) override;
    void WriteCreate(nMessage &message) override;
    void WriteSync(nMessage &message) override;
    void ReadSync(nMessage &message) override;
    void Render(const eCamera *) override {}
    bool RendersAlpha() const override;

    // Each value is taken at the zone's last step time; setting a value
    // keeps the slope, setting a slope keeps the value there.
    eCoord GetPosition() const;
    gZone &SetPosition(const eCoord &position);
    eCoord GetVelocity() const;
    gZone &SetVelocity(const eCoord &velocity);
    float GetRadius() const; // never below 0
    float Radius() const { return GetRadius(); }
    gZone &SetRadius(float radius);
    float GetExpansionSpeed() const;
    gZone &SetExpansionSpeed(float speed);
    float GetRotationSpeed() const;
    gZone &SetRotationSpeed(float speed);
    float GetRotationAcceleration() const;
    gZone &SetRotationAcceleration(float acceleration);

    // makes the last step time the functions' reference; no value changes
    void SetReferenceTime();
    float ReferenceTime() const { return referenceTime_; }

    void GetColor(float &r, float &g, float &b) const;
    eCoord Rotation() const { return rotation_; }

protected:
    void SetColor(float r, float g, float b);
    // whether the cycle stands strictly inside the radius at the last step
    bool Contains(const eGameObject &object) const;

private:
    float Since() const { return lastTime - referenceTime_; }

    float colorR_ = 1, colorG_ = 1, colorB_ = 1;
    float createTime_ = 0;
    float referenceTime_ = 0;
    tFunction posx_, posy_, radius_, rotationSpeed_;
    eCoord rotation_{1, 0};
};

// Declares the entering cycle's team round winner and starts to shrink at
// the first contact, vanishing two seconds later.
class gWinZoneHack : public gZone
{
public:
    gWinZoneHack(eGrid *grid, const eCoord &centre);
    void OnEnter(gCycle *cycle, float time) override;
};

// Costs the entering player "SCORE_DEATHZONE" points and kills the cycle.
class gDeathZoneHack : public gZone
{
public:
    gDeathZoneHack(eGrid *grid, const eCoord &centre);
    void OnEnter(gCycle *cycle, float time) override;
};

// A zone owned by a team (chosen at round begin: the team of the nearest
// cycle). Enemy cycles inside fill the conquest meter, the owner's drain it;
// a full meter conquers the zone, which collapses and, once gone, kills
// members of the owner team.
class gBaseZoneHack : public gZone
{
public:
    gBaseZoneHack(eGrid *grid, const eCoord &centre);
    ~gBaseZoneHack() override;

    bool Timestep(float currentTime) override;
    void OnRoundBegin() override;
    void OnRoundEnd() override;
    void OnVanish() override;
    void OnEnter(gCycle *cycle, float time) override;
    virtual void OnConquest();
    virtual void CheckSurvivor();
    // the owner scores for holding the zone (round end or time-out)
    void ZoneWasHeld();

    eTeam *Team() const override;

    // the fortress zones of the team and the one farthest from its owner
    static void CountZonesOfTeam(const eGrid *grid, eTeam *team, int &count, gBaseZoneHack *&farthest);

    enum State
    {
        State_Active = 0,
        State_Conquered = 1,
        State_Collapsing = 2
    };
    int GetState() const { return currentState_; }
    float ConquestMeter() const { return conquered_; }
    bool IsSurvivor() const { return onlySurvivor_; }
    float OwnerDistance() const { return teamDistance_; }
    int EnemyTeamCount() const { return static_cast<int>(enemies_.size()); }

private:
    // drops the zone from the game, safely while lists of objects are walked
    void Remove();

    tJUST_CONTROLLED_PTR<eTeam> team_;
    float conquered_ = 0;
    int enemiesInside_ = 0;
    int ownersInside_ = 0;
    bool onlySurvivor_ = false;
    std::vector<tJUST_CONTROLLED_PTR<eTeam>> enemies_;
    float lastEnemyContact_ = 0;
    float teamDistance_ = 0;
    bool ownerGone_ = false;
    int currentState_ = State_Active;
    float lastSync_ = -10;
};

// The zone that brings a round to its end: a death zone with
// "WIN_ZONE_DEATHS" set, otherwise a win zone; announced to everyone,
// stepped to the current game time, radius "WIN_ZONE_INITIAL_SIZE" growing
// by "WIN_ZONE_EXPANSION" per second.
gZone *sg_CreateWinDeathZone(eGrid *grid, const eCoord &position);

// The zone a map's Zone element asks for (already scaled by the arena size
// factor): "win", "death" or "fortress"; none for any other effect and on a
// client.
gZone *sg_CreateMapZone(eGrid *grid, const tString &effect, const eCoord &centre, float radius, float growth);

// the settings the zones read
struct gZoneSettings
{
    int winZoneDeaths;
    float winZoneExpansion;
    float winZoneInitialSize;
    int scoreDeathZone;
    float conquestRate;
    float defendRate;
    float conquestDecayRate;
    float conquestTimeout;
    int conqueredScore;
    int conqueredWin;
    int conqueredKillMin;
    float conqueredKillRatio;
    int heldScore;
    int maxPerTeam;
    float collapseSpeed;
    int surviveWin;
};
gZoneSettings &sg_ZoneSettings();

#endif
