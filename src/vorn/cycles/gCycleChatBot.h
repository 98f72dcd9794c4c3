#ifndef VX_GCYCLECHATBOT_H
#define VX_GCYCLECHATBOT_H

// The chat bot: steers a human player's cycle while the player types a chat
// line, so that chatting does not mean crashing at once. It gives only the
// commands a player could give (turn left, turn right, brake, release) and
// gives them through the cycle's Act, so the turn queue's rules apply to it
// as to the player.
//
// Main thread only, inside the cycle's step.

#include <memory>

#include "gSensor.h"

class gCycle;
class gPlayerWall;
class uActionPlayer;

class gCycleChatBot
{
public:
    // A ray that also tells whose wall it hit, how old that piece of wall
    // is and how far back along its owner's trail it lies. Fresh walls of
    // other cycles are invisible to it: a chatting player's reaction to
    // them would come from a bot that sees what the player could not.
    class Sensor : public gSensor
    {
    public:
        // distanceBehind starts as the room a wall of the bot's cycle can
        // hold at most
        Sensor(const gCycleChatBot &bot, const eCoord &start, const eCoord &dir);
        ~Sensor() override;

        void PassEdge(const eWall *wall, float time, float along, int recursion) override;

        // fills the extra results for the wall about to stop the ray at
        // wall coordinate along; false when the hit is to be ignored
        bool DoExtraDetectionStuff(const eWall *wall, float along);

        // a stand-in for a hit on the cycle's own wall at its position now,
        // on the given side; nothing is cast
        void PretendOwnWall(gCycle *cycle, float time, int side);

        // whether the ray found anything (a stand-in counts)
        bool Found() const { return ehit || wallKind != WALL_KIND_NONE; }

        gCycle *hitCycle = nullptr;
        float hitTime = 0;
        float distanceBehind = 0;

    private:
        const gCycleChatBot &bot_;
    };

    explicit gCycleChatBot(gCycle *cycle);
    virtual ~gCycleChatBot();

    // one decision step at the given game time
    void Activate(float currentTime);
    // hands control back; the next chat starts with the delay again
    void Deactivate() { nextThink = 0; }
    bool Active() const { return nextThink > 1e-7f; }

    // the free room between the walls two sensors hit; larger is more room
    float Distance(const Sensor &a, const Sensor &b) const;

    // How the cycle step hands the cycle to the bot: with a player who is
    // human, owned here and chatting (or "CHATBOT_ALWAYS_ACTIVE" set), the
    // bot (created on first need) decides; otherwise an existing bot is
    // switched off. The caller has checked that no turn command is pending.
    static void Timestep(std::unique_ptr<gCycleChatBot> &bot, gCycle *cycle, float currentTime);

    float nextThink = 0;   // game time of the next decision; 0: switched off
    float activeTime = 0;  // time in control since creation
    bool turnedNow = false; // the current activation turned
    gCycle *cycle;

protected:
    // What the bot asks of its cycle: the longest its walls get (<= 0:
    // unlimited), and hiding the wall it closed last so that the bot's rays
    // see it like any other. Tests override them.
    virtual float MaxWallsLength() const;
    virtual gPlayerWall *TakeLastWall();
    virtual void PutBackLastWall(gPlayerWall *wall);

private:
    // hands one command to the cycle, as its player's input would
    void Act(uActionPlayer &action, float value);
    void Turn(int side);
    float WallsLengthOrDistance() const;
};

#endif
