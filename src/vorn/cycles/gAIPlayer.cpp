/*
 * Creates, colours, counts and removes the server's AI players and fills teams with them. The
 * server's own references keep the players alive, so adding or removing a single player goes
 * through a pair of helpers that change the game and the reference list together. SetNumberOfAIs()
 * first lets BalanceWithAIs() fill the other teams and then corrects the AI team step by step;
 * both ask BestIQ() for free characters. The AI team is made on first use and let go once it is
 * empty. The thinking time scale must be registered before a player with a character gets a cycle.
 */
#include "gAIPlayer.h"

#include <cmath>
#include <limits>
#include <vector>

#include "eFloor.h"
#include "nNetwork.h"
#include "eTimer.h"
#include "gAICharacter.h"
#include "gCycle.h"
#include "tError.h"
#include "tException.h"

namespace
{
nNOInitialisator<gAIPlayer> &sg_AIPlayerDescriptor()
{
    static nNOInitialisator<gAIPlayer> descriptor(330, "gAIPlayer");
    return descriptor;
}

nNOInitialisator<gAITeam> &sg_AITeamDescriptor()
{
    static nNOInitialisator<gAITeam> descriptor(331, "gAITeam");
    return descriptor;
}

// Constructs both descriptors while the program starts. They are local statics behind functions,
// so other start-up code may ask for them in any order and still gets a constructed one.
struct gAIDescriptorRegistration
{
    gAIDescriptorRegistration()
    {
        sg_AIPlayerDescriptor();
        sg_AITeamDescriptor();
    }
} s_aiDescriptorRegistration;

tJUST_CONTROLLED_PTR<gAITeam> sg_AITeam;
// one reference to every AI player the server made
std::vector<tJUST_CONTROLLED_PTR<gAIPlayer>> sg_AIReferences;
// the colour rotation
int current_ai = 0;

gAIThinkScale *sg_aiThinkScale = nullptr;

float sg_ThinkScale()
{
    if (!sg_aiThinkScale)
    {
        tERR_ERROR_INT("An AI player got a cycle before the game registered the thinking time scale.");
        throw tGenericException("no AI thinking time scale registered", "Internal Error");
    }
    return sg_aiThinkScale();
}

// drops the server's reference to the player
void sg_DropReference(gAIPlayer *ai)
{
    for (auto it = sg_AIReferences.begin(); it != sg_AIReferences.end(); ++it)
        if (*it == ai)
        {
            sg_AIReferences.erase(it);
            return;
        }
}

// the AI team goes when nobody is left in it
void sg_ReleaseEmptyAITeam()
{
    if (sg_AITeam && sg_AITeam->NumPlayers() == 0)
        sg_AITeam = nullptr;
}

// takes the player out of the game and lets the server's reference go
void sg_RemoveAI(gAIPlayer *ai)
{
    // Holds the player through both steps: the list may own the last other reference, and ai is
    // still used after RemoveFromGame().
    tJUST_CONTROLLED_PTR<gAIPlayer> keep(ai);
    ai->RemoveFromGame();
    sg_DropReference(ai);
}

// a new AI player of the character, held by the server, on its way into team
void sg_AddAI(gAICharacter *character, eTeam *team)
{
    tJUST_CONTROLLED_PTR<gAIPlayer> ai(new gAIPlayer());
    ai->SetName(character->name);
    // Has to be set before the next BestIQ(), which sees the character as taken only through
    // Character() of a listed player.
    ai->SetCharacter(character);
    sg_AIReferences.push_back(ai);
    ai->SetTeam(team);
    ai->UpdateTeam();
}

// an AI without a character counts as the weakest
float sg_IQ(gAIPlayer const *ai)
{
    return ai->Character() ? ai->Character()->iq : -std::numeric_limits<float>::infinity();
}

float sg_Distance(gAIPlayer const *ai, float iq)
{
    // an AI without a character is as far from any wish as can be
    if (!ai->Character())
        return std::numeric_limits<float>::infinity();
    return std::fabs(ai->Character()->iq - iq);
}
} // namespace

float const rgb_ai[13][3] = {
    {1, .2f, .2f},   {.2f, 1, .2f},  {.2f, .2f, 1},  {1, 1, .2f},    {1, .2f, 1},
    {.2f, 1, 1},     {1, .6f, .2f},  {1, .2f, .6f},  {.6f, .2f, 1},  {.2f, .6f, 1},
    {1, 1, 1},       {.2f, .2f, .2f}, {.5f, .5f, .5f},
};

// the arena's size factor, from the thinking time scale the game registers
float sg_AIArenaSize()
{
    return sg_ThinkScale() * gCycleMovement::SpeedMultiplier();
}

void sg_SetAIThinkScale(gAIThinkScale *scale)
{
    sg_aiThinkScale = scale;
}

// ------------------------------------------------------------- AI player

gAIPlayer::gAIPlayer() : ePlayerNetID(-1)
{
    // Must come first: NewObject() reads character, which is null from here on, and so starts with
    // the defaults for a player without one. The character's own start values apply from the next
    // NewObject() after SetCharacter().
    InitThinking();
    ChooseColor();
    pingCharity = 300;
    // a defined team size for the syncs it is sent in
    preferredTeamSize = 1;
    NewObject();
}

gAIPlayer::gAIPlayer(nMessage &message) : ePlayerNetID(message)
{
    InitThinking();
}

gAIPlayer::~gAIPlayer()
{
    target = nullptr;
    ClearObject();
    decisionLog.reset();
}

void gAIPlayer::InitThinking()
{
    character = nullptr;
    float now = se_GameTime();
    pathSearchedAt = now - 100;
    lastTime = now;
    nextTime = 0;
    concentration = 1;
    followSide = 1;
    followSideChangedAt = 0;
    followSideWish = 0;
    turnBias = 0;
    emergency = false;
    reactionLevel = 10;
    state = AI_STATE_TRACE;
    stateLockedUntil = 0;
}

void gAIPlayer::ChooseColor()
{
    current_ai = (current_ai + 1) % 13;

    float floor[3];
    se_FloorColor(floor[0], floor[1], floor[2]);

    int best = current_ai;
    float leastCrowding = std::numeric_limits<float>::infinity();
    for (int k = 0; k < 13; ++k)
    {
        int c = (current_ai + k) % 13;
        auto crowding = [&](float r, float g, float b) {
            float m = std::fabs(r - rgb_ai[c][0]) + std::fabs(g - rgb_ai[c][1]) + std::fabs(b - rgb_ai[c][2]);
            return std::exp(-4 * m * m);
        };
        float sum = crowding(floor[0], floor[1], floor[2]);
        for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
        {
            ePlayerNetID const *other = se_PlayerNetIDs(i);
            if (other && other != this)
                sum += crowding(other->r / 15.0f, other->g / 15.0f, other->b / 15.0f);
        }
        if (sum < leastCrowding)
        {
            leastCrowding = sum;
            best = c;
        }
    }

    // Truncates to the 0 to 15 scale that Color() divides by: .2 gives 3 and .5 gives 7.
    r = static_cast<unsigned short>(15 * rgb_ai[best][0]);
    g = static_cast<unsigned short>(15 * rgb_ai[best][1]);
    b = static_cast<unsigned short>(15 * rgb_ai[best][2]);
}

void gAIPlayer::NewObject()
{
    lastTime = 0;
    pathSearchedAt = 0;
    followSideChangedAt = 0;
    followSideWish = 0;
    path.Clear();
    if (character)
    {
        nextTime = character->properties[11] * sg_ThinkScale();
        state = static_cast<gAI_STATE>(character->properties[10]);
        stateLockedUntil = static_cast<float>(character->properties[12]);
    }
    else
    {
        nextTime = 10;
        stateLockedUntil = 30;
        state = AI_STATE_TRACE;
    }
    decisionLog.reset();
    target = nullptr;
}

nDescriptor &gAIPlayer::CreatorDescriptor() const
{
    return sg_AIPlayerDescriptor();
}

void gAIPlayer::Color(float &r, float &g, float &b) const
{
    r = this->r / 15.0f;
    g = this->g / 15.0f;
    b = this->b / 15.0f;
}

int gAIPlayer::Count()
{
    return static_cast<int>(sg_AIReferences.size());
}

void gAIPlayer::SetNumberOfAIs(int num, int minPlayers, int iq, int tries)
{
    if (sn_GetNetState() != nSERVER)
        return;

    gAITeam::BalanceWithAIs(eTeam::balanceWithAIs);

    // AI players that wish for no team have no place in the game
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
    {
        // A removal may shorten the list by more than one, so the index is checked again.
        if (i >= se_PlayerNetIDs.Len())
            continue;
        gAIPlayer *ai = dynamic_cast<gAIPlayer *>(se_PlayerNetIDs(i));
        if (ai && !ai->NextTeam())
            sg_RemoveAI(ai);
    }

    for (int pass = 0;; ++pass)
    {
        int aiCount = 0;
        gAIPlayer *worst = nullptr;
        eTeam *aiTeam = sg_AITeam;
        for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
        {
            gAIPlayer *ai = dynamic_cast<gAIPlayer *>(se_PlayerNetIDs(i));
            if (!ai || !aiTeam || ai->NextTeam() != aiTeam)
                continue;
            ++aiCount;
            if (!worst || sg_Distance(ai, iq) > sg_Distance(worst, iq))
                worst = ai;
        }

        gAICharacter *best = BestIQ(iq);

        int active = 0;
        for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
            if (se_PlayerNetIDs(i) && se_PlayerNetIDs(i)->CurrentTeam())
                ++active;

        // Negative when players are lacking. With minPlayers 4, num 2, one active human and no AI
        // it is min(1 - 4, 0 - 2) = -3; with three players in the AI team it is min(4 - 4, 3 - 2)
        // = 0, so the larger of the two demands decides.
        int surplus = std::min(active - minPlayers, aiCount - num);

        // the free character is at least ten percent nearer; one that is
        // merely as near would swap equal characters back and forth
        bool swap = false;
        if (worst && best)
        {
            float bestDistance = std::fabs(best->iq - iq);
            float worstDistance = sg_Distance(worst, iq);
            // For iq 50 a worst character of 40 is 10 away: a free one of 58 replaces it, one of
            // 59.5 does not. The second test keeps two exact matches, both at distance 0, from
            // swapping.
            swap = bestDistance <= .9f * worstDistance && bestDistance < worstDistance;
        }

        // A swap at surplus 0 removes one player here, which makes the surplus -1, so that the
        // next step adds the better character in the same pass.
        if (worst && (surplus > 0 || (surplus == 0 && swap)))
        {
            sg_RemoveAI(worst);
            sg_ReleaseEmptyAITeam();
            --surplus;
        }

        if (surplus < 0 && best)
        {
            sg_AddAI(best, AITeam());
            ++surplus;
        }

        if ((surplus == 0 && !swap) || pass >= tries)
            break;
    }
}

void gAIPlayer::ClearAll()
{
    while (!sg_AIReferences.empty())
        sg_AIReferences.pop_back();
    sg_ReleaseEmptyAITeam();
}

// ---------------------------------------------------------------- AI team

gAITeam::gAITeam() {}

gAITeam::gAITeam(nMessage &message) : eTeam(message) {}

nDescriptor &gAITeam::CreatorDescriptor() const
{
    return sg_AITeamDescriptor();
}

bool gAITeam::PlayerMayJoin(ePlayerNetID const *player) const
{
    return player && !player->IsHuman();
}

gAITeam *AITeam()
{
    if (!sg_AITeam)
        sg_AITeam = new gAITeam();
    return sg_AITeam;
}

gAITeam *sg_ExistingAITeam()
{
    return sg_AITeam;
}

// Works out how many AI players each team wants, removes the weakest beyond that and adds the best
// free characters up to it. With minPlayers 1 and teams of 3 and 1 humans the size aimed at is 3,
// so with balance the second team gets 2 AI players. The AI team itself is left alone through
// BalanceThisTeam().
void gAITeam::BalanceWithAIs(bool balance)
{
    eTeam::EnforceConstraints();
    for (int i = eTeam::teams.Len() - 1; i >= 0; --i)
        eTeam::teams(i)->UpdateProperties();

    int target = eTeam::minPlayers;
    int humanTeams = 0;
    // removals may unlist teams: walk a counted copy of the list
    std::vector<tJUST_CONTROLLED_PTR<eTeam>> teams;
    for (int i = 0; i < eTeam::teams.Len(); ++i)
    {
        eTeam *team = eTeam::teams(i);
        teams.emplace_back(team);
        if (team->NumHumanPlayers() > target)
            target = team->NumHumanPlayers();
        if (team->NumHumanPlayers() > 0)
            ++humanTeams;
    }

    for (int t = static_cast<int>(teams.size()) - 1; t >= 0; --t)
    {
        eTeam *team = teams[t];
        if (!team->BalanceThisTeam())
            continue;
        int humans = team->NumHumanPlayers();
        int want = 0;
        // Teams without humans are filled only while fewer than minTeams teams are counted, and
        // each one filled counts from then on. A team with humans and no balance keeps want at 0
        // and loses its AI players.
        if ((balance || humans == 0) && (humans > 0 || humanTeams < eTeam::minTeams))
        {
            want = target - humans;
            if (humans == 0 && want > 0)
                ++humanTeams;
        }

        while (team->NumAIPlayers() > want)
        {
            gAIPlayer *weakest = nullptr;
            for (int i = 0; i < team->NumPlayers(); ++i)
            {
                gAIPlayer *ai = dynamic_cast<gAIPlayer *>(team->Player(i));
                if (ai && !ai->IsHuman() && (!weakest || sg_IQ(ai) < sg_IQ(weakest)))
                    weakest = ai;
            }
            // other kinds of AI member are not ours to remove
            if (!weakest)
                break;
            sg_RemoveAI(weakest);
        }

        // the slots are filled while free characters last: the team sizes
        // may ask for any number, and the rest of the slots stay empty
        for (int have = team->NumAIPlayers(); have < want; ++have)
        {
            // IQs lie far below 1000 for properties from 0 to 10, so the nearest to it is the
            // highest free one.
            gAICharacter *best = BestIQ(1000);
            if (!best)
                break;
            sg_AddAI(best, team);
        }
    }

    nNetObject::ClearAllDeleted();
}
