// The chat bot that steers a chatting player's cycle: when it takes over,
// what its rays see, how it weighs the room between walls, and what it
// decides in a few small arenas.

#include "cycle_support.h"
#include "ePlayerNetID.h"
#include "gAIPlayer.h"
#include "gCycleChatBot.h"
#include "nNetwork.h"
#include "uInput.h"

namespace
{
// A cycle that writes down the commands it is given, and carries out the
// turns so that the turn delay applies as it would.
class BotCycle : public TeamCycle
{
public:
    using TeamCycle::TeamCycle;

    bool Act(uActionPlayer *action, float value) override
    {
        if (action == &eGameObject::se_turnLeft)
            acts.push_back(value > 0 ? "left" : "left off"), Turn(-1);
        else if (action == &eGameObject::se_turnRight)
            acts.push_back(value > 0 ? "right" : "right off"), Turn(1);
        else if (action == &su_StandardActions().cycleBrake)
            acts.push_back(value > 0 ? "brake" : "release");
        else
            acts.push_back("other");
        return true;
    }
    void SetDistance(float d) { distance = d; }

    std::vector<std::string> acts;
};

// a bot whose cycle has walls of a length the test chooses
class TestBot : public gCycleChatBot
{
public:
    using gCycleChatBot::gCycleChatBot;
    float MaxWallsLength() const override { return wallsLength; }
    gPlayerWall *TakeLastWall() override
    {
        if (lastWall)
            ++taken;
        return lastWall;
    }
    void PutBackLastWall(gPlayerWall *wall) override { putBack.push_back(wall); }

    float wallsLength = -1;
    gPlayerWall *lastWall = nullptr;
    int taken = 0;
    std::vector<gPlayerWall *> putBack;
};

// a sensor result made up by the test
class Probe : public gCycleChatBot::Sensor
{
public:
    Probe(const gCycleChatBot &bot, eCoord dir, gSensorWallKind kind, int side, gCycle *owner, float behind,
          eCoord point)
        : Sensor(bot, bot.cycle->Position(), dir)
    {
        wallKind = kind;
        lr = side;
        hitCycle = owner;
        distanceBehind = behind;
        before_hit = point;
    }
};

class ChatBot : public CycleTest
{
protected:
    void SetUp() override
    {
        CycleTest::SetUp();
        savedNetID_ = sn_myNetID;
        // the cycles here join a running game: without spawn protection,
        // walls endanger them (and stop their sensors) at once
        Set("CYCLE_INVULNERABLE_TIME", "-1");
    }
    void TearDown() override
    {
        sn_myNetID = savedNetID_;
        bots_.clear();
        CycleTest::TearDown();
        players_.clear();
    }

    BotCycle *Me(eCoord pos = eCoord(0, 0), eCoord dir = eCoord(1, 0), ePlayerNetID *player = nullptr)
    {
        BotCycle *c = EnterCycle(new BotCycle(grid, pos, dir, player), cycles_);
        c->SetSpeed(10);
        return c;
    }
    TestBot &Bot(BotCycle *cycle)
    {
        bots_.emplace_back(new TestBot(cycle));
        return *bots_.back();
    }
    template <class P> P *Player()
    {
        P *p = new P();
        players_.emplace_back(p);
        return p;
    }

    std::vector<std::unique_ptr<TestBot>> bots_;
    std::vector<tJUST_CONTROLLED_PTR<ePlayerNetID>> players_;

private:
    int savedNetID_ = 0;
};

// ---------------------------------------------------------------- taking over

TEST_F(ChatBot, TakesOverOnlyAChattingHumanPlayersCycleOwnedHere)
{
    struct Case
    {
        const char *what;
        bool human, chatting, alwaysActive, ownedHere, hasPlayer;
        bool steers;
    } cases[] = {
        {"chatting", true, true, false, true, true, true},
        {"always active", true, false, true, true, true, true},
        {"not chatting", true, false, false, true, true, false},
        {"an AI player", false, true, true, true, true, false},
        {"owned elsewhere", true, true, true, false, true, false},
        {"no player", true, true, true, true, false, false},
    };
    for (const Case &c : cases)
    {
        ePlayerNetID *player = nullptr;
        if (c.hasPlayer)
            player = c.human ? Player<ePlayerNetID>() : Player<gAIPlayer>();
        if (player)
            player->chatting = c.chatting;
        Set("CHATBOT_ALWAYS_ACTIVE", c.alwaysActive ? "1" : "0");
        BotCycle *me = Me(eCoord(0, 0), eCoord(1, 0), player);
        sn_myNetID = c.ownedHere ? me->Owner() : me->Owner() + 1;

        std::unique_ptr<gCycleChatBot> bot;
        gCycleChatBot::Timestep(bot, me, 2);
        EXPECT_EQ(bool(bot), c.steers) << c.what;
        if (bot)
        {
            // the player still drives for the delay
            EXPECT_FLOAT_EQ(bot->nextThink, 2.5f) << c.what;
            EXPECT_TRUE(me->acts.empty()) << c.what;
        }
    }
}

TEST_F(ChatBot, EachChatStartsWithTheDelayAgain)
{
    Set("CHATBOT_DELAY", "0.7");
    ePlayerNetID *player = Player<ePlayerNetID>();
    player->chatting = true;
    BotCycle *me = Me(eCoord(0, 0), eCoord(1, 0), player);
    sn_myNetID = me->Owner();

    std::unique_ptr<gCycleChatBot> bot;
    gCycleChatBot::Timestep(bot, me, 1);
    ASSERT_TRUE(bot);
    gCycleChatBot *first = bot.get();
    EXPECT_FLOAT_EQ(bot->nextThink, 1.7f);
    gCycleChatBot::Timestep(bot, me, 1.5f);
    EXPECT_FLOAT_EQ(bot->nextThink, 1.7f) << "waits out the delay";

    player->chatting = false;
    gCycleChatBot::Timestep(bot, me, 1.6f);
    EXPECT_EQ(bot.get(), first) << "kept by the cycle";
    EXPECT_FALSE(bot->Active());

    player->chatting = true;
    gCycleChatBot::Timestep(bot, me, 3);
    EXPECT_FLOAT_EQ(bot->nextThink, 3.7f);
}

// ---------------------------------------------------------------- sensors

TEST_F(ChatBot, FreshWallsOfOthersAreInvisibleButTheOwnAreNot)
{
    TestClock() = 10;
    BotCycle *me = Me();
    TeamCycle *other = Cycle(eCoord(0, 40));
    TestBot &bot = Bot(me);
    bot.wallsLength = 70;

    struct Case
    {
        const char *what;
        gCycle *owner;
        float begTime, endTime, blindness;
        float hitAt;
        gCycle *hitCycle;
        float hitTime, behind;
    } cases[] = {
        // laid at 9.75 at the hit point, later than 10 - 0.3
        {"another's fresh wall", other, 9.7f, 9.8f, 0.3f, 8, other, 0.5f, 15},
        {"another's older wall", other, 9.5f, 9.6f, 0.3f, 5, other, 9.55f, 15},
        {"no blindness", other, 9.7f, 9.8f, 0, 5, other, 9.75f, 15},
        {"the own fresh wall", me, 9.7f, 9.8f, 0.3f, 5, me, 9.75f, 15},
    };
    float y = 0; // each case on a stretch of its own
    for (const Case &c : cases)
    {
        y += 20;
        Set("CHATBOT_NEW_WALL_BLINDNESS", std::to_string(c.blindness));
        PlayerWall(c.owner, eCoord(5, y - 5), eCoord(5, y + 5), c.begTime, c.endTime);
        // a wall behind it, laid long ago from driven distance -20 to -10
        // over times 0 to 1
        PlayerWall(other, eCoord(8, y - 5), eCoord(8, y + 5), 0, 1);
        gCycleChatBot::Sensor s(bot, eCoord(0, y), eCoord(1, 0));
        EXPECT_FLOAT_EQ(s.distanceBehind, 70) << c.what;
        s.detect(20);
        EXPECT_NEAR(s.HitDistance(), c.hitAt, 1e-3) << c.what;
        EXPECT_EQ(s.hitCycle, c.hitCycle) << c.what;
        EXPECT_NEAR(s.hitTime, c.hitTime, 1e-4) << c.what;
        EXPECT_NEAR(s.distanceBehind, c.behind, 1e-4) << c.what;
    }
}

TEST_F(ChatBot, AnIgnoredWallLeavesTheSensorEmptyHanded)
{
    TestClock() = 10;
    BotCycle *me = Me();
    me->SetDistance(33);
    TeamCycle *other = Cycle(eCoord(0, 40));
    TestBot &bot = Bot(me);
    PlayerWall(other, eCoord(5, -5), eCoord(5, 5), 9.9f, 10);

    gCycleChatBot::Sensor s(bot, eCoord(0, 0), eCoord(1, 0));
    s.detect(20);
    EXPECT_EQ(s.HitEdge(), nullptr);
    EXPECT_FALSE(s.Found());
    EXPECT_GT(s.HitDistance(), 1e29f);
    EXPECT_EQ(s.hitCycle, nullptr);
    EXPECT_FLOAT_EQ(s.distanceBehind, 33) << "walls without limit: the driven distance";

    // the rim is no cycle's wall and keeps the starting value
    Rim(eCoord(-3, -5), eCoord(-3, 5));
    gCycleChatBot::Sensor back(bot, eCoord(0, 0), eCoord(-1, 0));
    back.detect(20);
    EXPECT_EQ(back.wallKind, WALL_KIND_RIM);
    EXPECT_NEAR(back.HitDistance(), 3, 1e-3);
    EXPECT_FLOAT_EQ(back.distanceBehind, 33);
}

// ---------------------------------------------------------------- room

TEST_F(ChatBot, RoomBetweenTheWallsTwoSensorsHit)
{
    BotCycle *me = Me();
    me->SetDistance(40);
    TeamCycle *x = Cycle(eCoord(0, 40));
    TeamCycle *y = Cycle(eCoord(0, -40));
    TestBot &bot = Bot(me);
    bot.wallsLength = 100;

    const gSensorWallKind none = WALL_KIND_NONE, rim = WALL_KIND_RIM, enemy = WALL_KIND_ENEMY, own = WALL_KIND_OWN;
    const eCoord up(0, 5), down(0, -5);
    struct Side
    {
        gSensorWallKind kind;
        int lr;
        gCycle *cycle;
        float behind;
        eCoord point;
    };
    struct Case
    {
        const char *what;
        Side a, b; // a on the left, b on the right
        float room;
    } cases[] = {
        {"nothing either side", {none, 0, nullptr, 100, up}, {none, 0, nullptr, 100, down}, 256 * 40},
        {"one trail, one side", {enemy, 1, x, 30, up}, {enemy, 1, x, 10, down}, 20},
        {"one trail, both sides", {enemy, 1, x, 30, up}, {enemy, -1, x, 10, down}, 20 + 25},
        {"own trail, both sides", {own, -1, me, 30, up}, {own, 1, me, 10, down}, (20 + 25) * 0.25f},
        {"own and enemy", {own, 1, me, 30, up}, {enemy, 1, x, 10, down}, 40 * 16 * 0.25f},
        {"enemy and own", {enemy, 1, x, 30, up}, {own, -1, me, 10, down}, 40 * 16 * 0.25f},
        {"rim both sides", {rim, 0, nullptr, 100, up}, {rim, 0, nullptr, 100, down}, 10},
        {"two enemies", {enemy, 1, x, 30, up}, {enemy, 1, y, 10, down}, 40 * 16},
        {"an enemy and nothing", {enemy, 1, x, 30, up}, {none, 0, nullptr, 100, down}, 130 * 16 * 2},
        {"rim and enemy", {rim, 0, nullptr, 100, up}, {enemy, 1, x, 10, down}, (110 * 0.01f + 0.1f + 200) * 16},
        {"own and rim", {own, 1, me, 30, up}, {rim, 0, nullptr, 100, down}, (130 * 0.01f + 0.1f + 10) * 16 / 16},
        {"rim and own", {rim, 0, nullptr, 100, up}, {own, -1, me, 10, down}, (110 * 0.01f + 0.1f + 10) * 16 / 16},
    };
    for (const Case &c : cases)
    {
        Probe a(bot, eCoord(1, 1), c.a.kind, c.a.lr, c.a.cycle, c.a.behind, c.a.point);
        Probe b(bot, eCoord(1, -1), c.b.kind, c.b.lr, c.b.cycle, c.b.behind, c.b.point);
        EXPECT_NEAR(bot.Distance(a, b), c.room, 1e-3f * c.room) << c.what;
        EXPECT_NEAR(bot.Distance(b, a), c.room, 1e-3f * c.room) << c.what << ", handed over the other way round";
    }

    // with walls of unlimited length the driven distance stands in
    bot.wallsLength = 0;
    Probe a(bot, eCoord(1, 1), enemy, 1, x, 30, up);
    Probe b(bot, eCoord(1, -1), enemy, -1, x, 10, down);
    EXPECT_FLOAT_EQ(bot.Distance(a, b), 20 + 10);
}

// ---------------------------------------------------------------- decisions

class ChatBotDriving : public ChatBot
{
protected:
    // the bot of a cycle at the origin heading along +x at speed 10, past
    // its delay at time 1
    TestBot &Driving(BotCycle *&me, eCoord at = eCoord(0, 0))
    {
        TestClock() = 1;
        me = Me(at, eCoord(1, 0), Player<gAIPlayer>());
        TestBot &bot = Bot(me);
        bot.Activate(0.5f);
        EXPECT_FLOAT_EQ(bot.nextThink, 1);
        return bot;
    }
    // the same on a stretch of its own for each case of a table, 20 apart;
    // o receives the cycle's position
    TestBot &DrivingOnNextStretch(BotCycle *&me, eCoord &o)
    {
        o = eCoord(0, -20 + 20 * stretch_++);
        return Driving(me, o);
    }
    int stretch_ = 0;


    // a long old wall across the way, and the rim close by on the closed
    // side; side +1 leaves the left open
    void TurnsAwayFromTheWallAhead(float side, const char *turn)
    {
        BotCycle *me = nullptr;
        TestBot &bot = Driving(me);
        ePlayerNetID *owner = Player<gAIPlayer>();
        TeamCycle *other = Cycle(eCoord(-50, 50), eCoord(1, 0), owner);
        PlayerWall(other, eCoord(4, 10 * side), eCoord(4, -2 * side), 0, 0.5f);
        Rim(eCoord(-10, -2 * side), eCoord(4, -2 * side));
        sn_SetNetStateRaw(nSERVER); // frag credit is the server's
        bot.Activate(1);
        sn_SetNetStateRaw(nSTANDALONE);
        ASSERT_FALSE(me->acts.empty());
        EXPECT_EQ(me->acts.front(), turn);
        EXPECT_EQ(me->acts.back(), "release");
        EXPECT_TRUE(bot.turnedNow);
        EXPECT_NEAR(bot.nextThink, 1 + std::max(0.3f, me->GetTurnDelay()), 1e-5);
        // the wall ahead threatened the cycle
        EXPECT_EQ(me->EnemyInfluence().GetEnemy(), owner);
    }
};

TEST_F(ChatBotDriving, NothingAheadGivesNoCommand)
{
    BotCycle *me = nullptr;
    TestBot &bot = Driving(me);
    bot.Activate(1);
    EXPECT_TRUE(me->acts.empty());
    EXPECT_FLOAT_EQ(bot.nextThink, 1.3f) << "looks again after the minimal step";
    EXPECT_NEAR(bot.activeTime, 0.3f, 1e-6);

    // after a turn it waits for the turn delay when that is longer
    Set("CHATBOT_MIN_TIMESTEP", "0.05");
    ASSERT_GT(me->GetTurnDelay(), 0.05f);
    bot.turnedNow = true;
    bot.Activate(1.3f);
    EXPECT_TRUE(me->acts.empty());
    EXPECT_NEAR(bot.nextThink, 1.3f + me->GetTurnDelay(), 1e-5);

    // a wait far beyond the minimal step gives way to a short random one
    Set("CHATBOT_MIN_TIMESTEP", "0.01");
    bot.Activate(bot.nextThink);
    float t = bot.nextThink;
    bot.turnedNow = true;
    bot.Activate(t);
    EXPECT_GE(bot.nextThink - t, 0.04f - 1e-6f);
    EXPECT_LE(bot.nextThink - t, 0.044f + 1e-6f);
}

TEST_F(ChatBotDriving, ALongDriveSlowsTheBotDownOnlyWhenNetworked)
{
    struct Case
    {
        const char *what;
        nNetState state;
        float activeBefore;
        float step;
    } cases[] = {
        {"standalone", nSTANDALONE, 100, 0.3f},
        {"networked, short", nSERVER, 40, 0.3f},
        {"networked, long", nSERVER, 100, 0.3f * 100 * 0.02f},
    };
    for (const Case &c : cases)
    {
        BotCycle *me = nullptr;
        TestBot &bot = Driving(me);
        sn_SetNetStateRaw(c.state);
        bot.activeTime = c.activeBefore;
        bot.Activate(1);
        sn_SetNetStateRaw(nSTANDALONE);
        EXPECT_NEAR(bot.nextThink, 1 + c.step, 1e-5) << c.what;
    }
}

TEST_F(ChatBotDriving, TurnsLeftAwayFromAWallAheadWhenTheLeftIsOpen) { TurnsAwayFromTheWallAhead(1, "left"); }

TEST_F(ChatBotDriving, TurnsRightAwayFromAWallAheadWhenTheRightIsOpen) { TurnsAwayFromTheWallAhead(-1, "right"); }

TEST_F(ChatBotDriving, ATurnThatIsNotAllowedYetIsTriedAgainNextFrame)
{
    BotCycle *me = nullptr;
    TestBot &bot = Driving(me);
    ASSERT_TRUE(me->Turn(1)); // now heading along -y, and the turn delay runs
    ASSERT_FALSE(me->CanMakeTurn(1));
    TeamCycle *other = Cycle(eCoord(-50, 50));
    // the same arena as above, turned with the cycle: open to its left (+x)
    PlayerWall(other, eCoord(10, -4), eCoord(-2, -4), 0, 0.5f);
    Rim(eCoord(-2, 10), eCoord(-2, -4));
    bot.Activate(1);
    EXPECT_TRUE(me->acts.empty());
    EXPECT_FLOAT_EQ(bot.nextThink, 1);
}
TEST_F(ChatBotDriving, CaughtBetweenTheOwnTrailAndTheRimItTurnsRound)
{
    struct Case
    {
        const char *what;
        const char *rubber; // more rubber leaves more time for a turn towards the trail
        float side;         // +1: the own trail on the right
        const char *turn;
    } cases[] = {
        {"trail right, time to spare", "10", 1, "right"},
        {"trail right, no rubber", "0", 1, "left"},
        {"trail left, time to spare", "10", -1, "left"},
        {"trail left, no rubber", "0", -1, "right"},
    };
    TeamCycle *other = Cycle(eCoord(-50, 50));
    other->SetLastTime(1);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        eCoord o;
        BotCycle *me = nullptr;
        TestBot &bot = DrivingOnNextStretch(me, o);
        Set("CYCLE_RUBBER", c.rubber);
        // the own trail runs the way the cycle drives: the rays meet it from
        // its right side when it lies to the right of the cycle
        PlayerWall(me, o + eCoord(-20, -2 * c.side), o + eCoord(20, -2 * c.side));
        Rim(o + eCoord(-20, 3 * c.side), o + eCoord(20, 3 * c.side));
        PlayerWall(other, o + eCoord(4, -2 * c.side), o + eCoord(4, 3 * c.side), 0, 0.5f);
        bot.Activate(1);
        ASSERT_GE(me->acts.size(), 2u);
        EXPECT_EQ(me->acts[0], c.turn);
        EXPECT_EQ(me->acts[1], c.turn);
        EXPECT_TRUE(bot.turnedNow);
    }
}

TEST_F(ChatBotDriving, TheWallBeingLaidIsOutOfTheCycleOnlyWhileTheBotLooks)
{
    BotCycle *me = nullptr;
    TestBot &bot = Driving(me);
    bot.lastWall = PlayerWall(me, eCoord(-20, -1), eCoord(0, -1));
    bot.Activate(1);
    EXPECT_EQ(bot.taken, 0) << "nothing ahead: no look around";
    EXPECT_TRUE(bot.putBack.empty());

    TeamCycle *other = Cycle(eCoord(-50, 50));
    PlayerWall(other, eCoord(4, -10), eCoord(4, 10), 0, 0.5f);
    bot.Activate(bot.nextThink);
    EXPECT_EQ(bot.taken, 1);
    ASSERT_EQ(bot.putBack.size(), 1u);
    EXPECT_EQ(bot.putBack[0], bot.lastWall);
}

TEST_F(ChatBotDriving, AFreshWallAheadIsNoReasonToAct)
{
    BotCycle *me = nullptr;
    TestBot &bot = Driving(me);
    TeamCycle *other = Cycle(eCoord(-50, 50));
    other->SetLastTime(1);
    PlayerWall(other, eCoord(4, -10), eCoord(4, 10), 0.9f, 1);
    bot.Activate(1);
    EXPECT_TRUE(me->acts.empty());
    EXPECT_FLOAT_EQ(bot.nextThink, 1.3f);
}
TEST_F(ChatBotDriving, InATightCorridorItBrakesOnlyWithLittleLeftInTheReservoir)
{
    struct Case
    {
        const char *what;
        float reservoir;
        const char *brake; // "CYCLE_BRAKE"
        const char *act;
    } cases[] = {
        {"a little left", 0.1f, "30", "brake"},
        {"too much left", 0.5f, "30", "release"},
        {"no brake", 0.1f, "0", "release"},
    };
    TeamCycle *above = Cycle(eCoord(-50, 80)), *below = Cycle(eCoord(-50, 90)), *ahead = Cycle(eCoord(-50, 100));
    for (TeamCycle *c : {above, below, ahead})
        c->SetLastTime(1);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        eCoord o;
        BotCycle *me = nullptr;
        TestBot &bot = DrivingOnNextStretch(me, o);
        Set("CYCLE_BRAKE", c.brake);
        me->SetBrakeEnergy(c.reservoir);
        // walls close on both sides and one across the way; the wall below
        // is laid in two pieces, the one behind ending level with the cycle
        PlayerWall(above, o + eCoord(-20, 2), o + eCoord(20, 2), 0, 0.5f);
        PlayerWall(below, o + eCoord(-20, -2), o + eCoord(-1, -2), 0, 0.5f);
        PlayerWall(below, o + eCoord(-1, -2), o + eCoord(20, -2), 0, 0.5f);
        PlayerWall(ahead, o + eCoord(4, -2), o + eCoord(4, 2), 0, 0.5f);
        bot.Activate(1);
        ASSERT_EQ(me->acts.size(), 1u);
        EXPECT_EQ(me->acts[0], c.act);
        EXPECT_FALSE(bot.turnedNow);
    }
}

TEST_F(ChatBotDriving, AStandingCycleIsLookedAfterCalmly)
{
    BotCycle *me = nullptr;
    TestBot &bot = Driving(me);
    me->SetSpeed(0);
    TeamCycle *other = Cycle(eCoord(-50, 50));
    PlayerWall(other, eCoord(0.5f, -10), eCoord(0.5f, 10), 0, 0.5f);
    bot.Activate(1);
    EXPECT_TRUE(std::isfinite(bot.nextThink));
    EXPECT_GE(bot.nextThink, 1.3f - 1e-6f);
}
} // namespace
