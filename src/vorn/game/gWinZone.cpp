/*
 * Zones keep their centre, radius and spin as linear functions of the time since a reference time,
 * so reading a value means evaluating a function at the zone's last step. Timestep moves the
 * object along those functions and reports when a shrinking zone has reached nothing; InteractWith
 * tests a cycle against the same functions and passes a hit to OnEnter, where win and death zones
 * differ. Setters change the local functions without sending anything, so a change meant for
 * clients is followed by RequestSync. WriteCreate and WriteSync fix the message layout that the
 * message constructor and ReadSync take apart in the same order. The two makers at the end build
 * zones for the end of a round and for maps.
 */
#include "gWinZone.h"

#include <cmath>

#include "eFloor.h"
#include "eGrid.h"
#include "ePlayerNetID.h"
#include "eTeam.h"
#include "gCycle.h"
#include "gGameSettings.h"
#include "nConfig.h"
#include "nMessage.h"
#include "nNetObject.h"
#include "nNetwork.h"
#include "nServerMessages.h"
#include "rDisplay.h"
#include "tConfiguration.h"
#include "tLocale.h"

// ---------------------------------------------------------------- settings

namespace
{
// The values are matched to the fields of gZoneSettings by position, so a field added in the
// middle of the struct needs its value at the same place here. The first four set no deaths,
// expansion 1, initial size 5 and death zone score -1.
gZoneSettings sg_zoneSettings = {1, 1.0f, 5.0f, -1, 0.5f, 0.25f, 0.1f, 0, 0, 1, 0, 0, 0, 0, 0.5f, 1};

tSettingItem<int> sg_winZoneDeathsConf("WIN_ZONE_DEATHS", sg_zoneSettings.winZoneDeaths);
// Expansion and initial size are network settings, unlike the other zone rules, because a client
// falls back on them in ReadSync when a sync carries no movement.
nSettingItem<float> sg_winZoneExpansionConf("WIN_ZONE_EXPANSION", sg_zoneSettings.winZoneExpansion);
nSettingItem<float> sg_winZoneInitialSizeConf("WIN_ZONE_INITIAL_SIZE", sg_zoneSettings.winZoneInitialSize);
tSettingItem<int> sg_scoreDeathZoneConf("SCORE_DEATHZONE", sg_zoneSettings.scoreDeathZone);

tSettingItem<float> sg_conquestRateConf("FORTRESS_CONQUEST_RATE", sg_zoneSettings.conquestRate);
tSettingItem<float> sg_defendRateConf("FORTRESS_DEFEND_RATE", sg_zoneSettings.defendRate);
tSettingItem<float> sg_conquestDecayRateConf("FORTRESS_CONQUEST_DECAY_RATE", sg_zoneSettings.conquestDecayRate);
tSettingItem<float> sg_conquestTimeoutConf("FORTRESS_CONQUEST_TIMEOUT", sg_zoneSettings.conquestTimeout);
tSettingItem<int> sg_conqueredScoreConf("FORTRESS_CONQUERED_SCORE", sg_zoneSettings.conqueredScore);
tSettingItem<int> sg_conqueredWinConf("FORTRESS_CONQUERED_WIN", sg_zoneSettings.conqueredWin);
tSettingItem<int> sg_conqueredKillMinConf("FORTRESS_CONQUERED_KILL_MIN", sg_zoneSettings.conqueredKillMin);
tSettingItem<float> sg_conqueredKillRatioConf("FORTRESS_CONQUERED_KILL_RATIO", sg_zoneSettings.conqueredKillRatio);
tSettingItem<int> sg_heldScoreConf("FORTRESS_HELD_SCORE", sg_zoneSettings.heldScore);
tSettingItem<int> sg_maxPerTeamConf("FORTRESS_MAX_PER_TEAM", sg_zoneSettings.maxPerTeam);
tSettingItem<float> sg_collapseSpeedConf("FORTRESS_COLLAPSE_SPEED", sg_zoneSettings.collapseSpeed);
tSettingItem<int> sg_surviveWinConf("FORTRESS_SURVIVE_WIN", sg_zoneSettings.surviveWin);

// drawing: a headless server draws nothing, but configuration files set
// these and clients receive the transparency the server imposes
int sg_zoneAlphaToggle = 0;
int sg_zoneSegments = 11;
float sg_zoneSegLength = 0.5f;
float sg_zoneBottom = 0;
float sg_zoneHeight = 5.0f;
float sg_zoneAlpha = 1.0f;
float sg_zoneAlphaServer = 1.0f;
tSettingItem<int> sg_zoneAlphaToggleConf("ZONE_ALPHA_TOGGLE", sg_zoneAlphaToggle);
tSettingItem<int> sg_zoneSegmentsConf("ZONE_SEGMENTS", sg_zoneSegments);
tSettingItem<float> sg_zoneSegLengthConf("ZONE_SEG_LENGTH", sg_zoneSegLength);
tSettingItem<float> sg_zoneBottomConf("ZONE_BOTTOM", sg_zoneBottom);
tSettingItem<float> sg_zoneHeightConf("ZONE_HEIGHT", sg_zoneHeight);
tSettingItem<float> sg_zoneAlphaConf("ZONE_ALPHA", sg_zoneAlpha);
nSettingItem<float> sg_zoneAlphaServerConf("ZONE_ALPHA_SERVER", sg_zoneAlphaServer);

nNOInitialisator<gZone> sg_zoneInit(340, "zone");

// the constant spin every zone shows until told otherwise
float const sg_zoneSpin = 0.3f;

// value v at x, the slope kept
void sg_SetValueAt(tFunction &f, float x, float v)
{
    // With f = 5 + 1x, setting 10 at x = 3 gives the offset 10 - 3 = 7, and f(3) is 10.
    f.SetOffset(v - f.GetSlope() * x);
}

// slope s, the value at x kept
void sg_SetSlopeAt(tFunction &f, float x, float s)
{
    // The value has to be taken before the slope changes. With f = 5 + 1x at x = 4 it is 9; slope
    // -0.5 then needs the offset 9 + 2 = 11, and f(4) is still 9.
    float const v = f(x);
    f.SetSlope(s);
    f.SetOffset(v - s * x);
}

bool sg_Finite(float f)
{
    return std::isfinite(f);
}
bool sg_Finite(tFunction const &f)
{
    return std::isfinite(f.GetOffset()) && std::isfinite(f.GetSlope());
}
} // namespace

// Hands out the live settings, so a change made through the reference counts from the next time a
// zone reads them.
gZoneSettings &sg_ZoneSettings()
{
    return sg_zoneSettings;
}

// ----------------------------------------------------------- time functions

nMessage &operator<<(nMessage &message, const tFunction &function)
{
    message.Write(static_cast<unsigned short>(1));
    message << function.GetOffset();
    message << function.GetSlope();
    return message;
}

nMessage &operator>>(nMessage &message, tFunction &function)
{
    unsigned short word = 0;
    // The word must be consumed although its value is unused, otherwise the two floats would be
    // read from the wrong place.
    message.Read(word);
    float offset = 0, slope = 0;
    message >> offset >> slope;
    function.SetOffset(offset).SetSlope(slope);
    return message;
}

// --------------------------------------------------------------------- zone

gZone::gZone(eGrid *grid, const eCoord &centre) : eNetGameObject(grid, centre, eCoord(0, 0), nullptr, true)
{
    // a zone counts its own time from 0; the creator steps it on
    lastTime = 0;
    creationTime = 0;
    posx_ = tFunction(centre.x, 0);
    posy_ = tFunction(centre.y, 0);
    if (grid)
        AddToList();
}

gZone::gZone(nMessage &message) : eNetGameObject(message)
{
    float created = 0;
    message >> created;
    // A broken creation time would spread through lastTime and referenceTime_ into every value
    // evaluated at Since(). With 0, or with a good time, both start equal and Since() is 0.
    if (!std::isfinite(created))
        created = 0;
    createTime_ = created;
    lastTime = created;
    referenceTime_ = created;
    posx_ = tFunction(pos.x, 0);
    posy_ = tFunction(pos.y, 0);
    rotationSpeed_ = tFunction(sg_zoneSpin, 0);
    if (grid)
        AddToList();
}

gZone::~gZone() = default;

// The win, death and fortress classes inherit this descriptor without overriding it, which is why
// a client builds a plain gZone for each of them.
nDescriptor &gZone::CreatorDescriptor() const
{
    return sg_zoneInit;
}

bool gZone::RendersAlpha() const
{
    // The toggle inverts the answer: with blending on, 0 gives true and 1 gives false; with
    // blending off it is the other way round.
    return sr_alphaBlend ? sg_zoneAlphaToggle == 0 : sg_zoneAlphaToggle != 0;
}

eCoord gZone::GetPosition() const
{
    return eCoord(posx_(Since()), posy_(Since()));
}

// Changes the functions alone; the base object's own position follows with Move in the next
// Timestep.
gZone &gZone::SetPosition(const eCoord &position)
{
    sg_SetValueAt(posx_, Since(), position.x);
    sg_SetValueAt(posy_, Since(), position.y);
    return *this;
}

eCoord gZone::GetVelocity() const
{
    return eCoord(posx_.GetSlope(), posy_.GetSlope());
}

gZone &gZone::SetVelocity(const eCoord &velocity)
{
    sg_SetSlopeAt(posx_, Since(), velocity.x);
    sg_SetSlopeAt(posy_, Since(), velocity.y);
    return *this;
}

float gZone::GetRadius() const
{
    float const r = radius_(Since());
    // A shrinking function runs below 0 once its time is up. Without the clamp, Contains would
    // square a negative radius and find cycles inside a zone that is gone.
    return r > 0 ? r : 0;
}

gZone &gZone::SetRadius(float radius)
{
    sg_SetValueAt(radius_, Since(), radius);
    return *this;
}

float gZone::GetExpansionSpeed() const
{
    return radius_.GetSlope();
}

gZone &gZone::SetExpansionSpeed(float speed)
{
    sg_SetSlopeAt(radius_, Since(), speed);
    return *this;
}

float gZone::GetRotationSpeed() const
{
    return rotationSpeed_(Since());
}

gZone &gZone::SetRotationSpeed(float speed)
{
    sg_SetValueAt(rotationSpeed_, Since(), speed);
    return *this;
}

float gZone::GetRotationAcceleration() const
{
    return rotationSpeed_.GetSlope();
}

gZone &gZone::SetRotationAcceleration(float acceleration)
{
    sg_SetSlopeAt(rotationSpeed_, Since(), acceleration);
    return *this;
}

void gZone::SetReferenceTime()
{
    // The offsets must be rebased while Since() still refers to the old reference. A radius of 5 +
    // 1x at x = 4 gets the offset 9; once the reference moves, Since() is 0 and the radius still
    // reads 9.
    float const x = Since();
    for (tFunction *f : {&posx_, &posy_, &radius_, &rotationSpeed_})
        f->SetOffset((*f)(x));
    referenceTime_ = lastTime;
}

void gZone::GetColor(float &r, float &g, float &b) const
{
    r = colorR_;
    g = colorG_;
    b = colorB_;
}

void gZone::SetColor(float r, float g, float b)
{
    colorR_ = r;
    colorG_ = g;
    colorB_ = b;
}

bool gZone::Contains(const eGameObject &object) const
{
    float const r = GetRadius();
    // Squared distances spare the root, and the strict comparison means a zone of radius 0
    // contains nothing.
    return (object.Position() - GetPosition()).NormSquared() < r * r;
}

bool gZone::Timestep(float time)
{
    // The spin is taken at the previous step time, so lastTime may only advance after the turn and
    // the move. At speed 0.3, a step of 0.1 seconds turns the zone by 0.03 radians.
    float const last = lastTime;

    // spin
    double const angle = static_cast<double>(GetRotationSpeed()) * (time - last);
    double const c = std::cos(angle), s = std::sin(angle);
    eCoord const turned(static_cast<float>(rotation_.x * c - rotation_.y * s),
                        static_cast<float>(rotation_.x * s + rotation_.y * c));
    // A turn that comes out non-finite is dropped, since it would spoil all later turns built on
    // it.
    if (std::isfinite(turned.x) && std::isfinite(turned.y))
        rotation_ = turned;

    // move the centre along
    float const at = time - referenceTime_;
    Move(eCoord(posx_(at), posy_(at)), last, time);
    lastTime = time;

    // shrunk away
    float const r = radius_(at);
    // The unclamped radius is tested together with the slope, so a new zone of radius 0 that rests
    // or grows is kept. Writing !(r > 0) also catches a radius that is not a number.
    if (radius_.GetSlope() < 0 && !(r > 0))
    {
        OnVanish();
        return true;
    }
    return false;
}

void gZone::InteractWith(eGameObject *other, float time, int)
{
    if (sn_GetNetState() == nCLIENT)
        return;
    // Other objects, cycles without a player and dead cycles are passed over, so OnEnter may use
    // cycle->Player() unchecked.
    gCycle *cycle = dynamic_cast<gCycle *>(other);
    if (cycle && cycle->Player() && cycle->Alive() && Contains(*cycle))
        OnEnter(cycle, time);
}

void gZone::WriteCreate(nMessage &message)
{
    eNetGameObject::WriteCreate(message);
    message << createTime_;
}

void gZone::WriteSync(nMessage &message)
{
    eNetGameObject::WriteSync(message);
    // ReadSync goes by position and detects omitted parts by the end of the message, so a new
    // field belongs after the spin.
    message << colorR_ << colorG_ << colorB_;
    message << referenceTime_;
    message << posx_ << posy_ << radius_ << rotationSpeed_;
}

void gZone::ReadSync(nMessage &message)
{
    eNetGameObject::ReadSync(message);

    if (!message.End())
    {
        // Colour is read into locals first, so one non-finite component leaves the old colour
        // whole.
        float r = 1, g = 1, b = 1;
        message >> r >> g >> b;
        if (sg_Finite(r) && sg_Finite(g) && sg_Finite(b))
        {
            se_MakeColorValid(r, g, b, 1);
            SetColor(r, g, b);
        }
    }

    if (message.End())
    {
        // an older server says nothing of the movement: the zone grows as
        // round-ending zones did
        radius_ = tFunction(sg_zoneSettings.winZoneInitialSize, sg_zoneSettings.winZoneExpansion);
        // Growth counts from the creation time: with size 5 and expansion 1 the radius is 8 three
        // seconds after creation.
        referenceTime_ = createTime_;
        posx_ = tFunction(pos.x, 0);
        posy_ = tFunction(pos.y, 0);
        rotationSpeed_ = tFunction(sg_zoneSpin, 0);
        return;
    }

    float reference = 0;
    tFunction x, y, radius, spin(sg_zoneSpin, 0);
    message >> reference >> x >> y >> radius;
    // The spin may be missing on its own; the default prepared above then stands.
    if (!message.End())
        message >> spin;
    // a broken number keeps what the zone had
    if (!sg_Finite(reference) || !sg_Finite(x) || !sg_Finite(y) || !sg_Finite(radius) || !sg_Finite(spin))
        return;
    referenceTime_ = reference;
    posx_ = x;
    posy_ = y;
    radius_ = radius;
    rotationSpeed_ = spin;
}

// ----------------------------------------------------------------- win zone

gWinZoneHack::gWinZoneHack(eGrid *grid, const eCoord &centre) : gZone(grid, centre)
{
    SetColor(0, 1, 0);
}

void gWinZoneHack::OnEnter(gCycle *cycle, float)
{
    sg_DeclareWinner(cycle->Player()->CurrentTeam(), "$player_win_instant");
    // Later contacts declare the winner again but find a negative speed, so the shrinking is not
    // restarted. A radius of 10 gets the speed -5 and reaches 0 after two seconds.
    if (GetExpansionSpeed() >= 0)
    {
        SetReferenceTime();
        SetExpansionSpeed(-0.5f * GetRadius());
        RequestSync();
    }
}

// --------------------------------------------------------------- death zone

gDeathZoneHack::gDeathZoneHack(eGrid *grid, const eCoord &centre) : gZone(grid, centre)
{
    SetColor(1, 0, 0);
}

void gDeathZoneHack::OnEnter(gCycle *cycle, float)
{
    // The score is booked before the try block, so an eDeath thrown by Kill cannot skip it.
    cycle->Player()->AddScore(sg_zoneSettings.scoreDeathZone, tOutput(), tOutput("$player_lose_suicide"));
    try
    {
        cycle->Kill();
    }
    catch (eDeath &)
    {
        // the cycle's death ends the cycle, not the zone's step
    }
}

// ------------------------------------------------------------- zone makers

gZone *sg_CreateWinDeathZone(eGrid *grid, const eCoord &position)
{
    gZone *zone = nullptr;
    tOutput message;
    if (sg_zoneSettings.winZoneDeaths)
    {
        zone = new gDeathZoneHack(grid, position);
        message << "$instant_death_activated";
    }
    else
    {
        zone = new gWinZoneHack(grid, position);
        message << (sg_currentSettings->gameType != gFREESTYLE ? "$instant_win_activated"
                                                                : "$instant_round_end_activated");
    }
    sn_ConsoleOut(message);

    // A new zone stands at time 0, so it is stepped to the present before it gets size and spin.
    // Sized first, at game time 30 with size 5 and expansion 1, it would already measure 35.
    zone->Timestep(se_GameObjectTime());
    zone->SetReferenceTime();
    zone->SetRadius(sg_zoneSettings.winZoneInitialSize);
    zone->SetExpansionSpeed(sg_zoneSettings.winZoneExpansion);
    zone->SetRotationSpeed(sg_zoneSpin);
    return zone;
}

// Returns null on a client, without a grid or for an unknown effect, so callers must check. The
// zone is left at time 0 and its growth counts from there: radius 40 with growth 2 is 50 once it
// is stepped to time 5.
gZone *sg_CreateMapZone(eGrid *grid, const tString &effect, const eCoord &centre, float radius, float growth)
{
    if (sn_GetNetState() == nCLIENT || !grid)
        return nullptr;
    gZone *zone = nullptr;
    if (effect == "win")
        zone = new gWinZoneHack(grid, centre);
    else if (effect == "death")
        zone = new gDeathZoneHack(grid, centre);
    else if (effect == "fortress")
        zone = new gBaseZoneHack(grid, centre);
    else
        return nullptr;
    zone->SetRadius(radius);
    zone->SetExpansionSpeed(growth);
    zone->SetRotationSpeed(sg_zoneSpin);
    // Requested last, after size, growth and spin are set.
    zone->RequestSync();
    return zone;
}
