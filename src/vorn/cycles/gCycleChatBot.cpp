/*
 * Steers a cycle while its player chats, by casting rays at the walls around it and sending the
 * same turn and brake actions a player would. Timestep runs each frame and hands an eligible cycle
 * to Activate, which does nothing until the game time stored in nextThink. A look casts one ray
 * ahead; if that hits, it casts more to the sides and back, has Distance score the gaps between
 * them, then turns, reverses or brakes. Each look ends by setting the time of the next one.
 */
#include "gCycleChatBot.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "eGrid.h"
#include "ePlayerNetID.h"
#include "gCycle.h"
#include "gWall.h"
#include "nConfig.h"
#include "nNetwork.h"
#include "tConfiguration.h"
#include "tRandom.h"
#include "uInput.h"

namespace
{
bool sg_chatBotAlwaysActive = false;
// In seconds, measured back from the wall owner's own last time; it applies to other cycles'
// walls, not to the bot's own.
float sg_chatBotNewWallBlindness = 0.3f;
float sg_chatBotMinTimestep = 0.3f;
float sg_chatBotDelay = 0.5f;
// In seconds of travel at the current speed, so the rays grow longer as the cycle speeds up.
float sg_chatBotRange = 1;
// Per second of active driving: at 0.02 the thinking interval starts to grow after 50 s.
float sg_chatBotDecay = 0.02f;
float sg_enemyChatbotTimePenalty = 30;

nSettingItem<bool> sg_chatBotAlwaysActiveConf("CHATBOT_ALWAYS_ACTIVE", sg_chatBotAlwaysActive);
nSettingItem<float> sg_chatBotNewWallBlindnessConf("CHATBOT_NEW_WALL_BLINDNESS", sg_chatBotNewWallBlindness);
nSettingItem<float> sg_chatBotMinTimestepConf("CHATBOT_MIN_TIMESTEP", sg_chatBotMinTimestep);
nSettingItem<float> sg_chatBotDelayConf("CHATBOT_DELAY", sg_chatBotDelay);
nSettingItem<float> sg_chatBotRangeConf("CHATBOT_RANGE", sg_chatBotRange);
nSettingItem<float> sg_chatBotDecayConf("CHATBOT_DECAY", sg_chatBotDecay);
tSettingItem<float> sg_enemyChatbotTimePenaltyConf("ENEMY_CHATBOT_PENALTY", sg_enemyChatbotTimePenalty);

// what a ray that found nothing, or whose find was ignored, counts as
const float kFar = 1e30f;

// The two sides must stay negatives of each other, because Activate gets the opposite side by
// changing the sign.
constexpr int kLeft = -1;
constexpr int kRight = 1;

// the rotation, as a factor for eCoord::Turn, to the given side by 45 or
// 90 degrees; left turns counter-clockwise
eCoord Diagonal(int side, bool back) { return eCoord(back ? -1 : 1, side == kLeft ? 1 : -1); }
eCoord Perpendicular(int side) { return eCoord(0, side == kLeft ? 1 : -1); }

eCoord Unit(eCoord v)
{
    // A zero vector comes back unchanged instead of being divided by its length.
    float n = v.Norm();
    return n > 0 ? v * (1 / n) : v;
}

// how far the wall a sensor hit reaches along u, seen from the origin: the
// farther of its edge's two ends
float Extent(const gCycleChatBot::Sensor &sensor, const eCoord &origin, const eCoord &u)
{
    // Without a complete edge the wall counts as endlessly long. That covers ignored hits too,
    // since PassEdge clears their edge.
    eHalfEdge *edge = sensor.HitEdge();
    if (!edge || !edge->Point() || !edge->EndPoint())
        return kFar;
    // With a unit vector u these are distances along u. The result is negative when the whole edge
    // lies behind the origin, which Activate uses to tell that a side wall has already been
    // passed.
    float a = (eCoord(*edge->Point()) - origin) * u;
    float b = (eCoord(*edge->EndPoint()) - origin) * u;
    return std::max(a, b);
}

// While the bot looks, the wall its cycle closed last is out of the cycle,
// so the rays see it as they see any other wall; it goes back afterwards.
class LastWallHidden
{
public:
    // Takes a wall that is already hidden. Putting it back in the destructor covers the early
    // returns in Activate as well as the normal way out.
    LastWallHidden(gPlayerWall *wall, std::function<void(gPlayerWall *)> putBack)
        : wall_(wall), putBack_(std::move(putBack))
    {
    }
    // the wall goes back even when it had no piece to show: the cycle
    // hid it all the same
    ~LastWallHidden() { putBack_(wall_.GetPointer()); }

private:
    tJUST_CONTROLLED_PTR<gPlayerWall> wall_;
    std::function<void(gPlayerWall *)> putBack_;
};
} // namespace

// ---------------------------------------------------------------- sensor

gCycleChatBot::Sensor::Sensor(const gCycleChatBot &bot, const eCoord &start, const eCoord &dir)
    : gSensor(bot.cycle, start, dir), distanceBehind(bot.WallsLengthOrDistance()), bot_(bot)
{
}

gCycleChatBot::Sensor::~Sensor() = default;

// Decides beforehand whether the base class would stop the ray here: the wall must be massive and,
// if the ray has an owner, dangerous to it at the moment it would arrive. Only such hits go
// through the blindness filter.
void gCycleChatBot::Sensor::PassEdge(const eWall *wall, float time, float along, int recursion)
{
    if (!wall)
        return;
    // the grid's sensor cannot take a hit back once it has ended the ray,
    // so a hit to be ignored is weeded out before it is made
    bool stops = wall->Massive() && (!owned || owned->EdgeIsDangerous(wall, owned->LastTime() + InverseSpeed() * time, along));
    if (stops && !DoExtraDetectionStuff(wall, along))
    {
        // The ray goes on as if this wall were not there, so a wall behind it can still be found.
        ehit = nullptr;
        hit = kFar;
        return;
    }
    gSensor::PassEdge(wall, time, along, recursion);
}

// Returns false for a hit to be ignored. For a kept hit on a cycle's wall it also records whose
// wall it is, when it was laid and how much trail lies between it and its owner; other walls leave
// those fields alone.
bool gCycleChatBot::Sensor::DoExtraDetectionStuff(const eWall *wall, float along)
{
    const gPlayerWall *w = dynamic_cast<const gPlayerWall *>(wall);
    if (!w || !w->Cycle())
        return true;
    float a = along < 0 ? 0 : (along > 1 ? 1 : along);
    // A NaN slips through the clamp above, as both comparisons are false for it; the middle of the
    // wall is used instead.
    if (!(a == a))
        a = 0.5f;
    gCycle *owner = w->Cycle();
    // With a blindness of 0.3 and an owner last stepped at 20.0, a piece laid at 19.8 is ignored
    // and one laid at 19.6 is seen.
    float laid = w->Time(a);
    // an ignored hit leaves the results as they were, so that the sensor
    // reads as one that found nothing
    if (owner != bot_.cycle && laid > owner->LastTime() - sg_chatBotNewWallBlindness)
        return false;
    hitCycle = owner;
    hitTime = laid;
    distanceBehind = owner->GetDistance() - w->Pos(a);
    return true;
}

// Fills in the result by hand, without casting: a hit on the owner's wall right where the owner
// is, zero trail behind it. This lets Distance measure the gap between a back ray and the start of
// the cycle's own trail.
void gCycleChatBot::Sensor::PretendOwnWall(gCycle *owner, float time, int side)
{
    wallKind = WALL_KIND_OWN;
    hitCycle = owner;
    hitTime = time;
    distanceBehind = 0;
    lr = side;
    before_hit = owner->Position();
    hit = 0;
    ehit = nullptr;
}

// ---------------------------------------------------------------- bot

gCycleChatBot::gCycleChatBot(gCycle *c) : cycle(c) {}

gCycleChatBot::~gCycleChatBot() = default;

float gCycleChatBot::MaxWallsLength() const
{
    return cycle->MaxWallsLength();
}

gPlayerWall *gCycleChatBot::TakeLastWall()
{
    return cycle->TakeLastWall();
}

// The argument is not needed, because the cycle itself remembers which wall it hid.
void gCycleChatBot::PutBackLastWall(gPlayerWall *)
{
    cycle->PutBackLastWall();
}

// A maximum length of zero or less means unlimited walls; the trail is then as long as the way
// driven so far. New sensors start with this value as their distanceBehind.
float gCycleChatBot::WallsLengthOrDistance() const
{
    float length = MaxWallsLength();
    return length > 0 ? length : cycle->GetDistance();
}

void gCycleChatBot::Act(uActionPlayer &action, float value) { cycle->Act(&action, value); }

void gCycleChatBot::Turn(int side)
{
    Act(side == kLeft ? eGameObject::se_turnLeft : eGameObject::se_turnRight, 1);
}

// The bot is made the first time it is needed and is kept, merely deactivated, once the player
// stops chatting. Only human players' cycles owned by this network node qualify.
void gCycleChatBot::Timestep(std::unique_ptr<gCycleChatBot> &bot, gCycle *cycle, float currentTime)
{
    ePlayerNetID *player = cycle->Player();
    if (player && player->IsHuman() && cycle->Owner() == sn_myNetID && (sg_chatBotAlwaysActive || player->chatting))
    {
        if (!bot)
            bot.reset(new gCycleChatBot(cycle));
        bot->Activate(currentTime);
    }
    else if (bot)
        bot->Deactivate();
}

// Scores the room between two rays; more is better. The value mixes trail lengths, straight
// distances and weights, so it is good for comparing gaps but is not a real distance.
float gCycleChatBot::Distance(const Sensor &first, const Sensor &second) const
{
    const Sensor *a = &first, *b = &second;
    // Puts the rays into a fixed turning order, so that the side tests below mean the same
    // whichever way round the caller passed them.
    if ((b->Direction() ^ a->Direction()) < 0)
        std::swap(a, b);

    gSensorWallKind ta = a->wallKind, tb = b->wallKind;
    float f = 1;
    bool ownInvolved = false, rimInvolved = false;
    if (ta == WALL_KIND_OWN)
    {
        // room along the own wall is worth less: it is the wall the cycle
        // will keep laying
        f = a->HitSide() < 1 ? 0.5f : (tb == WALL_KIND_RIM ? 0.0625f : 0.25f);
        ownInvolved = true;
        rimInvolved = tb == WALL_KIND_RIM;
    }
    else
    {
        rimInvolved = ta == WALL_KIND_RIM || tb == WALL_KIND_RIM;
        ownInvolved = tb == WALL_KIND_OWN;
    }
    // The factors multiply: if both rays hit the own wall, the first on side 1 and the second on
    // side -1, f is 0.25 * 0.5 * 0.5 = 0.0625.
    if (tb == WALL_KIND_OWN)
    {
        f *= 0.5f;
        if (b->HitSide() < 0)
            f *= 0.5f;
        if (ta == WALL_KIND_RIM)
            f *= 0.25f;
    }

    float length = WallsLengthOrDistance();
    float between = (a->BeforeHit() - b->BeforeHit()).Norm();

    // Also true when neither ray hit a cycle's wall, as both pointers are then null.
    if (a->hitCycle == b->hitCycle)
    {
        if (rimInvolved)
            return between * f;
        if (!a->Found() && !b->Found())
            return 256 * cycle->GetDistance();
        // The stretch of trail between the two hits. Hits 30 and 80 behind give 50; on opposite
        // sides of a trail 200 long, a quarter of the length is added, giving 100, before f.
        float d = std::fabs(a->distanceBehind - b->distanceBehind);
        // hits on both sides of one trail: the way round its end counts too
        return a->HitSide() == b->HitSide() ? d * f : (d + 0.25f * length) * f;
    }

    // Two different trails, or a trail and something else, may have a way out between them, hence
    // the large weight: 50 and 100 behind give 150 * 16 = 2400, before f.
    float d = a->distanceBehind + b->distanceBehind;
    if (rimInvolved)
    {
        // With the rim involved trail length hardly counts. For d = 150 and length = 200 this
        // leaves 1.7, and the straight gap or 400 is then added.
        d = d * 0.01f + length * 0.001f;
        d += ownInvolved ? between : 2 * length;
    }
    d *= 16;
    if (!a->Found() || !b->Found())
        d *= 2;
    return d * f;
}

void gCycleChatBot::Activate(float currentTime)
{
    if (currentTime < nextThink)
        return;
    // A value of about zero marks a bot that has not started yet, so this call only sets the first
    // deadline.
    if (nextThink <= 1e-7f)
    {
        // the player gets a moment to react before the bot takes over
        nextThink = currentTime + sg_chatBotDelay;
        return;
    }
    // Adds just the time by which this look is late; the planned wait was added when it was set.
    // Together they make up the whole time driven.
    activeTime += currentTime - nextThink;

    float s = cycle->Speed();
    eCoord dir = cycle->Direction();
    eCoord pos = cycle->Position();
    eCoord reach = dir * (sg_chatBotRange * s);
    float r = tReproducibleRandomizer::GetInstance().Get();
    // After 100 s of driving at a decay of 0.02 a minimum of 0.3 doubles to 0.6, though not in a
    // standalone game.
    float minStep = sg_chatBotMinTimestep;
    // a bot that drives for long grows lazy, so that a chat cannot stand
    // in for playing
    if (sn_GetNetState() != nSTANDALONE && activeTime * sg_chatBotDecay > 1)
        minStep *= activeTime * sg_chatBotDecay;

    Sensor front(*this, pos, reach);
    // Looks half as far as the side rays, and runs before the last wall is hidden.
    front.detect(0.5f);
    cycle->EnemyInfluence().AddSensor(front, sg_enemyChatbotTimePenalty, cycle);

    float maxRubber = 0, effectiveness = 0;
    sg_RubberValues(cycle->Player(), s, maxRubber, effectiveness);
    float rubberUsed = cycle->GetRubber();
    // The share of rubber used up, from 0 for fresh to 1 for none left; a cycle without any rubber
    // counts as 1.
    float q = maxRubber > 0 ? rubberUsed / maxRubber : 1;
    // The seconds the remaining rubber lasts against a wall: 3 left at effectiveness 1 and speed
    // 30 give 0.1.
    float rubberTime = (maxRubber - rubberUsed) * effectiveness / s;

    float planned = 0;
    if (front.Found())
    {
        turnedNow = false;
        LastWallHidden hidden(TakeLastWall(), [this](gPlayerWall *w) { PutBackLastWall(w); });

        Sensor leftFront(*this, pos, reach.Turn(Diagonal(kLeft, false)));
        Sensor leftBack(*this, pos, reach.Turn(Diagonal(kLeft, true)));
        Sensor rightFront(*this, pos, reach.Turn(Diagonal(kRight, false)));
        Sensor rightBack(*this, pos, reach.Turn(Diagonal(kRight, true)));
        for (Sensor *sensor : {&leftFront, &leftBack, &rightFront, &rightBack})
            sensor->detect(1);

        float frontRoom = Distance(leftFront, rightFront);
        float leftRoom = Distance(leftFront, leftBack);
        float rightRoom = Distance(rightFront, rightBack);
        float backRoom = Distance(leftBack, rightBack);

        // Never cast, only filled in: once for each side, with the room read before the next
        // filling overwrites it.
        Sensor self(*this, pos, -reach);
        self.PretendOwnWall(cycle, currentTime, -1);
        float leftBackRoom = Distance(leftBack, self);
        self.PretendOwnWall(cycle, currentTime, 1);
        float rightBackRoom = Distance(self, rightBack);

        float turnDelay = cycle->GetTurnDelay();

        // caught between the own trail on one side and the rim on the
        // other: turn round
        auto onOwn = [](const Sensor &x, int side) { return x.wallKind == WALL_KIND_OWN && x.HitSide() == side; };
        auto onRim = [](const Sensor &x) { return x.wallKind == WALL_KIND_RIM; };
        // The way driven during one turn delay, less 80% of what rubber can absorb: a delay of
        // 0.1, rubber for 0.05 and speed 30 give 1.8. The reversal goes towards the own trail if
        // there is more room than that, otherwise towards the rim.
        float reverseBound = (turnDelay - 0.8f * rubberTime) * s;
        if (onOwn(rightFront, -1) && onOwn(rightBack, -1) && onRim(leftFront) && onRim(leftBack))
        {
            int side = rightRoom > reverseBound ? kRight : kLeft;
            Turn(side), Turn(side);
            turnedNow = true;
        }
        else if (onOwn(leftFront, 1) && onOwn(leftBack, 1) && onRim(rightFront) && onRim(rightBack))
        {
            int side = leftRoom > reverseBound ? kLeft : kRight;
            Turn(side), Turn(side);
            turnedNow = true;
        }

        int side = leftRoom > rightRoom ? kLeft : kRight;
        float sideRoom = side == kLeft ? leftRoom : rightRoom;
        const Sensor &nearFront = side == kLeft ? leftFront : rightFront;
        const Sensor &nearBack = side == kLeft ? leftBack : rightBack;
        Sensor beside(*this, pos, reach.Turn(Perpendicular(side)));
        beside.detect(1);
        float sideFront = Distance(beside, nearFront);
        float sideBack = Distance(beside, nearBack);

        eCoord d = Unit(dir);
        eCoord uN = Unit(nearFront.Direction());
        float xN = Extent(nearFront, pos, uN);
        float eFront = std::min(Extent(front, pos, d), Extent(nearFront, pos, d));
        float eSide = Extent(nearBack, pos, d);
        float xSide = Extent(nearBack, pos, uN);
        float ePerp = Extent(beside, pos, d);
        // If the wall straight beside ends before the front one, belongs to the same trail as the
        // back hit and has the wider gap in front of it, it marks the opening better than the back
        // hit does.
        if (eFront > ePerp && sideFront > sideBack && nearBack.hitCycle && nearBack.hitCycle == beside.hitCycle)
        {
            eSide = ePerp;
            xSide = Extent(beside, pos, uN);
        }
        // How far to drive on before acting. With eSide 4 and eFront 10, fresh rubber gives the
        // midpoint 7, and used-up rubber gives 4, just the end of the side wall.
        planned = ((1 + q) * eSide + (1 - q) * eFront) / 2;

        uActionPlayer &brake = su_StandardActions().cycleBrake;
        // Turns only if the side beats the front, and either the side wall reaches as far along
        // the diagonal as the one ahead, or it already ended behind the cycle and the planned
        // point would be passed within one thinking interval.
        if (sideRoom > frontRoom && (xSide >= xN || (eSide < 0 && planned < minStep * s)))
        {
            if (!cycle->CanMakeTurn(side))
            {
                // try again in the very next frame
                nextThink = currentTime;
                return;
            }
            Turn(side);
            turnedNow = true;
            Act(brake, -1);
        }
        else
        {
            // Reversing needs far more room behind than elsewhere while rubber is fresh, 11 times
            // as much, falling to an equal amount once it is used up.
            float threshold = (10 * (1 - q) + 1) * std::max(frontRoom, sideRoom);
            if (backRoom > threshold && (leftBackRoom > threshold || rightBackRoom > threshold))
            {
                turnedNow = true;
                int towards = leftBackRoom > rightBackRoom ? kLeft : kRight;
                int away = -towards;
                const Sensor &towardsFront = towards == kLeft ? leftFront : rightFront;
                const Sensor &towardsBack = towards == kLeft ? leftBack : rightBack;
                const Sensor &awayFront = towards == kLeft ? rightFront : leftFront;
                const Sensor &awayBack = towards == kLeft ? rightBack : leftBack;
                float nearS = std::min(towardsFront.HitDistance(), towardsBack.HitDistance());
                float nearO = std::min(awayFront.HitDistance(), awayBack.HitDistance());
                if (!cycle->CanMakeTurn(towards))
                {
                    nextThink = currentTime;
                    return;
                }
                // Hit distances are in ray lengths, so multiplying by the range gives seconds.
                // Both turns go straight towards the roomier side if its nearest wall leaves time
                // for them.
                if (nearS * sg_chatBotRange >= turnDelay + rubberTime)
                    Turn(towards), Turn(towards);
                else if (towardsFront.HitDistance() * 2 <= nearO || sg_chatBotRange * eSide <= 2 * turnDelay)
                {
                    if (!cycle->CanMakeTurn(away))
                    {
                        nextThink = currentTime;
                        return;
                    }
                    // Swings away first to gain space. If one turn delay still fits before the
                    // front wall, two turns back follow, a net single turn towards the chosen
                    // side; otherwise a second turn away completes the reversal on that side.
                    Turn(away);
                    if (turnDelay * s <= eFront)
                        Turn(towards), Turn(towards);
                    else
                        Turn(away);
                }
                Act(brake, -1);
            }
            else
            {
                float reservoir = cycle->GetBrakeEnergy();
                float gain = eFront - eSide;
                // Brakes to reach the opening more slowly when the reservoir is large enough for
                // the stretch and the opening is tight. With gain 6, delay 0.1 and speed 40, a
                // reservoir of 0.5 passes the last test (3 < 4) and 0.8 fails it.
                bool braking = sg_brakeCycle > 0 && reservoir > sg_chatBotRange * eSide * sg_cycleBrakeDeplete &&
                               2 * s * reservoir > eSide * sg_brakeCycle * sg_chatBotRange && gain > 0 &&
                               gain * reservoir < turnDelay * s;
                // Sent either way, so a brake pressed by an earlier look is released once it no
                // longer fits.
                Act(brake, braking ? 1 : -1);
            }
        }
    }

    float wait = turnedNow ? cycle->GetTurnDelay() : planned / s;
    // Written as a negation so that a NaN wait is replaced too.
    if (!(wait >= minStep))
        wait = minStep;
    // Caps long waits so that new walls are noticed in time. With r = 0.5 and the default interval
    // lazy is 1.26, and waits above 0.45 + 1.26 = 1.71 are cut to 1.26.
    float lazy = (1 + 0.1f * r) * 4 * sg_chatBotMinTimestep;
    if (wait > 1.5f * minStep + lazy)
        wait = lazy;
    nextThink = currentTime + wait;
    activeTime += wait;
}
