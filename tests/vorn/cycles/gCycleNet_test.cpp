// The cycle on the network: the creation and sync messages as the server
// writes them and a client reads them, the server's sync schedule on the
// system clock, late turn commands moving the cycle back, and the receiving
// side's smoothing helpers.

#include "cyclenet_support.h"
#include "gPlayerWall.h"
#include "network/netobject_support.h"
#include "tSysTime.h"

namespace
{
// The fields of a cycle sync, read as a client reads them.
struct SyncFields
{
    unsigned short id = 0;
    float time = 0, speed = 0, distance = 0;
    eCoord dir, pos, lastTurn;
    short alive = 0, braking = 0;
    unsigned short wall = 0, turns = 0, rubber = 0, malus = 0, lastCommand = 0, brake = 0;
    bool reliable = false;

    // Messages caught in a peer's send buffer start with the object id, while words taken straight
    // from WriteSync do not. Pass withID as false for the latter, or every field after it is read
    // one word off.
    explicit SyncFields(const SentMessage &m, bool withID = true)
    {
        tJUST_CONTROLLED_PTR<nMessage> in = Incoming(24, m.id, 0, m.data);
        if (withID)
            in->Read(id);
        *in >> time >> dir >> pos >> speed >> alive >> distance;
        in->Read(wall);
        in->Read(turns);
        *in >> braking >> lastTurn;
        in->Read(rubber);
        in->Read(malus);
        in->Read(lastCommand);
        in->Read(brake);
        reliable = m.id != 0;
        // The checks here have to be EXPECT, since a fatal ASSERT returns from its function and
        // cannot be used in a constructor.
        EXPECT_TRUE(in->End()) << "fourteen fields and no more";
    }
};

// The system time the sync schedule reads.
tTime &FakeNetSystemTime()
{
    // The clock callback is a plain function pointer and cannot reach the fixture, so the time
    // lives in this static. It outlasts a single test, which is why SetUp puts it back to 100 s.
    static tTime now(100, 0);
    return now;
}
void FakeNetSystemClock(tTime &t)
{
    t = FakeNetSystemTime();
}

// Runs each test as the server with peer id 0 and a system clock that moves only through Advance.
// Tests of the receiving side write their words as the server first, then switch the net state to
// client. Game time (TestClock) and system time are separate, and a test has to move whichever one
// it needs.
class CycleNetForm : public CycleTest
{
protected:
    void SetUp() override
    {
        ResetObjects();
        CycleTest::SetUp();
        sn_SetNetStateRaw(nSERVER);
        sn_myNetID = 0;
        FakeNetSystemTime() = tTime(100, 0);
        // The fake clock goes in before the frame clock is reset and advanced, so that the first
        // frame already sees 100 s and not the real time.
        st_SetSystemClock(&FakeNetSystemClock);
        st_ResetFrameClock();
        tAdvanceFrame();
    }
    void TearDown() override
    {
        // The cycles are released before the base class tears down the world they stand in, and
        // the loopback peers only after that.
        net_.clear();
        CycleTest::TearDown();
        clients_.clear();
        ResetObjects();
        sn_SetObjectClock(nullptr);
        st_SetSystemClock(nullptr);
        st_ResetFrameClock();
        sn_myNetID = 0;
        // Connect and Driven give peers old protocol versions. Left in place, they would change
        // which features the next test finds supported.
        for (int peer = 0; peer < sn_numPeers; ++peer)
            sn_Connections[peer].version = nVersion();
    }

    // a cycle that client `owner` (0: the server) owns, at base speed
    NetCycle *Net(eCoord pos = eCoord(0, 0), eCoord dir = eCoord(1, 0), int owner = 0)
    {
        return PlaceNetCycle(grid, net_, pos, dir, owner);
    }

    // the sync the cycle writes now
    static std::vector<unsigned short> Written(gCycle *cycle)
    {
        // No object id comes first here, so indexes count from the time field. A float takes two
        // words and a coordinate four: time 2, direction 4, position 4 and speed 2 put the alive
        // word at index 12, which some tests overwrite to forge a death.
        tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(sg_CycleDescriptor()));
        cycle->WriteSync(*m);
        return m->AllData();
    }

    // makes peer a connected client of the protocol version, ready for objects
    void Connect(int peer, int version = 20)
    {
        clients_.emplace_back(new LoopbackPeer(peer));
        is_ready_to_get_objects[peer] = true;
        // A generous budget, so that the bandwidth limit does not hold back a sync that a test
        // wants to count. Pass fills it up again after each send.
        sn_Connections[peer].bandwidthControl_.SetBudgets(1000, 1000);
        sn_Connections[peer].version = nVersion(0, version);
    }

    // the system clock `seconds` later, as a new frame sees it
    static void Advance(double seconds)
    {
        tTime &t = FakeNetSystemTime();
        // Whole microseconds in 64 bits avoid drift over many small frames. The 0.5 rounds, as a
        // product just below a whole number would lose a microsecond when cut off. From 100.99 s,
        // a step of 0.02 gives 101010000 us, stored as 101 s and 10000 us.
        long long us = static_cast<long long>(t.seconds) * 1000000 + t.microseconds +
                       static_cast<long long>(seconds * 1e6 + 0.5);
        t = tTime(static_cast<int>(us / 1000000), static_cast<int>(us % 1000000));
        tAdvanceFrame();
    }

    // one send pass: the cycle syncs each peer receives (creations and
    // other objects left out), acknowledged at once
    std::vector<SyncFields> Pass(int peer, gCycle *cycle)
    {
        // A new cycle also has its creation and first sync to send, so tests call this once per
        // peer and drop the result before they count. Only this peer's buffer is emptied; what was
        // queued for another peer waits for that peer's own pass.
        nNetObject::SyncAll();
        std::vector<SyncFields> out;
        for (const SentMessage &m : Buffered(peer))
        {
            // Everything with a message id is acknowledged, creations included, so that nothing
            // stays outstanding and disturbs later passes. Id 0 marks a message that expects no
            // answer.
            if (m.id)
                nWaitForAck::Ackt(m.id, static_cast<unsigned short>(peer));
            if (m.type == 24 && !m.data.empty() && m.data[0] == cycle->ID())
                out.emplace_back(m);
        }
        sn_Connections[peer].sendBuffer_.Clear();
        sn_Connections[peer].bandwidthControl_.SetBudgets(1000, 1000);
        return out;
    }

    std::vector<tJUST_CONTROLLED_PTR<NetCycle>> net_;
    // Holds the simulated connections open until TearDown. Driven also looks at whether it is
    // empty, to connect its client only once per test.
    std::vector<std::unique_ptr<LoopbackPeer>> clients_;
};

// ------------------------------------------------------------ fractions

TEST(CycleSyncFractions, ClampedTruncatedAndReadBack)
{
    // The value is scaled by 65535 and cut off, not rounded: 0.5 gives 32767.5 and so 32767, and
    // 0.99999 gives 65534. Finite values outside the range go to the nearer end, but infinity
    // becomes 0 like NaN, not 65535.
    struct Case
    {
        float value;
        unsigned short word;
    } cases[] = {{1.5f, 65535}, {-0.2f, 0},   {0, 0},        {1, 65535},
                 {0.5f, 32767}, {0.99999f, 65534}, {NAN, 0}, {INFINITY, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(sg_CompressZeroOne(c.value), c.word) << c.value;
    EXPECT_FLOAT_EQ(sg_ExpandZeroOne(65535), 1);
    EXPECT_FLOAT_EQ(sg_ExpandZeroOne(0), 0);
    // Cutting off loses less than one step, so a round trip may be off by up to 1/65535: 0.25
    // travels as 16383 and comes back as about 0.24999.
    EXPECT_NEAR(sg_ExpandZeroOne(sg_CompressZeroOne(0.25f)), 0.25f, 1.0f / 65535);
}

// ------------------------------------------------------------ creation and sync

TEST_F(CycleNetForm, CreationCarriesTheColourAfterTheObjectFields)
{
    NetCycle *c = Net();
    tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(sg_CycleDescriptor()));
    c->WriteCreate(*m);
    std::vector<unsigned short> words = m->AllData();
    ASSERT_EQ(words.size(), 4u + 6u) << "id, owner, player, auto delete, then three floats";
    EXPECT_EQ(words[0], c->ID());
    tJUST_CONTROLLED_PTR<nMessage> in = Incoming(320, 20, 0, words);
    unsigned short skip;
    // The four object words have to be read past, as the colour follows them directly.
    for (int i = 0; i < 4; ++i)
        in->Read(skip);
    float r, g, b;
    *in >> r >> g >> b;
    EXPECT_FLOAT_EQ(r, c->Color().r);
    EXPECT_FLOAT_EQ(g, c->Color().g);
    EXPECT_FLOAT_EQ(b, c->Color().b);

    // the receiving side takes the colour, kept to fractions of full
    struct Case
    {
        float sent, taken;
    } cases[] = {{0.25f, 0.25f}, {-3, 0}, {1e30f, 1}};
    NetCycle *reader = Net(eCoord(0, 10));
    for (const Case &k : cases)
    {
        // ReadCreate takes only the cycle's own part, so this message holds three floats and no
        // object fields. Green stays at 0.5 while its neighbours are clamped, which shows that
        // each channel is limited on its own.
        tJUST_CONTROLLED_PTR<nMessage> colour(new nMessage(sg_CycleDescriptor()));
        *colour << k.sent << 0.5f << k.sent;
        tJUST_CONTROLLED_PTR<nMessage> received = Incoming(320, 21, 0, colour->AllData());
        reader->ReadCreate(*received);
        EXPECT_FLOAT_EQ(reader->Color().r, k.taken) << k.sent;
        EXPECT_FLOAT_EQ(reader->Color().g, 0.5f);
        EXPECT_FLOAT_EQ(reader->Color().b, k.taken);
    }
}

// A cycle built from a creation message takes its colour from it.
TEST_F(CycleNetForm, ACycleMadeFromItsCreationHasItsColour)
{
    NetCycle *c = Net();
    tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(sg_CycleDescriptor()));
    c->WriteCreate(*m);
    // the object fields of that creation, another object's id, a colour
    std::vector<unsigned short> const fields = m->AllData();
    tJUST_CONTROLLED_PTR<nMessage> sent(new nMessage(sg_CycleDescriptor()));
    // The first cycle is still alive under its own id, so the copy needs a different one. The loop
    // below starts at 1 because word 0, the id, is replaced here.
    sent->Write(static_cast<unsigned short>(c->ID() + 100));
    for (int i = 1; i < 4; ++i)
        sent->Write(fields[i]);
    *sent << 0.25f << 0.5f << 0.75f;
    tJUST_CONTROLLED_PTR<nMessage> in = Incoming(320, 22, 0, sent->AllData());
    tJUST_CONTROLLED_PTR<gCycle> made(new gCycle(*in));
    EXPECT_FLOAT_EQ(made->Color().r, 0.25f);
    EXPECT_FLOAT_EQ(made->Color().g, 0.5f);
    EXPECT_FLOAT_EQ(made->Color().b, 0.75f);
    // This cycle was not made through Net and TearDown does not know it, so the test takes it out
    // of the game itself before the pointer lets go.
    made->RemoveFromGame();
}

TEST_F(CycleNetForm, SyncWritesFourteenFields)
{
    NetCycle *c = Net(eCoord(3, 4), eCoord(0, 1));
    TestClock() = 2;
    c->SetLastTime(2);
    c->SetDistance(17.5f);
    c->SetTurns(4);
    c->SetBraking(true);
    c->SetTurnPosition(eCoord(3, 1));
    c->SetBrakeEnergy(0.25f);

    SentMessage m{24, 30, Written(c)};
    SyncFields f(m, false);
    EXPECT_FLOAT_EQ(f.time, 2);
    EXPECT_EQ(f.dir, c->Direction());
    EXPECT_EQ(f.pos, c->Position());
    EXPECT_EQ(f.alive, 1);
    EXPECT_FLOAT_EQ(f.distance, 17.5f);
    EXPECT_EQ(f.turns, 4);
    EXPECT_EQ(f.braking, 1);
    EXPECT_EQ(f.lastTurn, eCoord(3, 1));
    // 0.25 * 65535 is 16383.75, cut off to 16383.
    EXPECT_EQ(f.brake, 16383);
    EXPECT_EQ(f.lastCommand, 0) << "no command executed yet";

    // the dead cycle reports its death time
    c->Die(1.5f);
    SyncFields dead(SentMessage{24, 31, Written(c)}, false);
    EXPECT_EQ(dead.alive, 0);
    EXPECT_FLOAT_EQ(dead.time, 1.5f);
}

TEST_F(CycleNetForm, RubberAndMalusTravelAsFractionsOfTheirLimits)
{
    NetCycle *c = Net();
    // "CYCLE_RUBBER" 3: rubber is sent as a share of 3.1
    struct Case
    {
        float rubber;
        // The penalty p travels as 1 / (1 + p), so no penalty is the full word: 0 gives 65535, 1
        // gives a half (32767) and 3 a quarter (16383). The rubber word runs the other way, with
        // 1.55 / 3.1 as a half.
        float penalty;
        unsigned short rubberWord;
        unsigned short malusWord;
    } cases[] = {
        {0, 0, 0, 65535},
        {1.55f, 1, 32767, 32767},
        {1.5f * 3.1f, 3, 65535, 16383}, // a share of 1.5 is sent as 65535
        {-0.2f * 3.1f, 0, 0, 65535},    // and -0.2 as 0
        {NAN, NAN, 0, 0},               // broken numbers as 0
    };
    for (const Case &k : cases)
    {
        c->SetRubber(k.rubber);
        c->SetPenalty(k.penalty);
        SyncFields f(SentMessage{24, 30, Written(c)}, false);
        EXPECT_EQ(f.rubber, k.rubberWord) << k.rubber;
        EXPECT_EQ(f.malus, k.malusWord) << k.penalty;
    }
}

TEST_F(CycleNetForm, ClientReadsTheSyncBackAndToleratesShortOnes)
{
    NetCycle *server = Net(eCoord(5, 0));
    TestClock() = 1;
    server->SetLastTime(1);
    server->SetDistance(5);
    server->SetTurns(3);
    server->SetRubber(1.55f);
    server->SetPenalty(1);
    server->SetBrakeEnergy(0.5f);
    // Written while the net state is still server; only then does the test change sides and build
    // the receiving cycle.
    std::vector<unsigned short> full = Written(server);

    sn_SetNetStateRaw(nCLIENT);
    sn_myNetID = 2;
    NetCycle *client = Net(eCoord(0, 0));
    client->SetTurns(7);
    client->SetRubber(0.5f);
    client->SetBrakeEnergy(0.75f);

    struct Case
    {
        // Time, direction, position, speed, alive, distance and wall take 2 + 4 + 4 + 2 + 1 + 2 +
        // 1 = 16 words. Turns, braking and the last turn add 1 + 1 + 4, which makes 22. A cut must
        // fall between fields, as it does here.
        size_t words; // what the message keeps
        unsigned short turns;
        float rubber;
        float brake;
    } cases[] = {
        {full.size(), 3, 1.55f, 0.5f},
        {16, 7, 0.5f, 0.75f}, // ends after field 7: turns are the receiver's
        {22, 3, 0.5f, 0.75f}, // ends after field 10: rubber and reservoir kept
    };
    float time = 1;
    for (const Case &k : cases)
    {
        std::vector<unsigned short> words(full.begin(), full.begin() + static_cast<long>(k.words));
        // each sync newer than the last accepted one
        tJUST_CONTROLLED_PTR<nMessage> in = Incoming(24, 40, 0, words);
        // All three cases carry game time 1, so the sync accepted in the previous round has to be
        // forgotten. The receiver's own turns, rubber and reservoir are set again as well, because
        // they are what a short message falls back on.
        client->SetNewestSync(gCycle::NoSync());
        client->SetTurns(7);
        client->SetRubber(0.5f);
        client->SetBrakeEnergy(0.75f);
        client->SetLastTime(time);
        client->ReadSync(*in);
        const gCycleMovement::SyncData &s = client->NewestSync();
        EXPECT_FLOAT_EQ(s.time, 1) << k.words;
        EXPECT_EQ(s.pos, eCoord(5, 0)) << k.words;
        EXPECT_FLOAT_EQ(s.distance, 5) << k.words;
        EXPECT_EQ(s.turns, k.turns) << k.words;
        EXPECT_NEAR(s.rubber, k.rubber, 0.001f) << k.words;
        EXPECT_NEAR(s.brakeEnergy, k.brake, 0.001f) << k.words;
        if (k.words == full.size())
        {
            EXPECT_NEAR(s.rubberMalus, 1, 0.001f) << "1 / q - 1";
        }
    }
}

TEST_F(CycleNetForm, StaleSyncsAreDroppedUnlessTheyBringTurnsOrADeath)
{
    sn_SetNetStateRaw(nCLIENT);
    sn_myNetID = 2;
    NetCycle *client = Net(eCoord(0, 0));
    // The held sync is from time 5 and those sent below are from time 4, so age alone would reject
    // them all. One more turn than the 3 held, or a death, gets an old sync accepted; the time of
    // the newest sync shows which one won.
    gCycleMovement::SyncData held = gCycle::NoSync();
    held.time = 5;
    held.turns = 3;
    held.pos = eCoord(50, 0);
    client->SetNewestSync(held);

    sn_SetNetStateRaw(nSERVER);
    NetCycle *server = Net(eCoord(1, 0));
    sn_SetNetStateRaw(nCLIENT);
    struct Case
    {
        unsigned short turns;
        bool dead;
        bool taken;
    } cases[] = {{3, false, false}, {4, false, true}, {3, true, true}};
    for (const Case &k : cases)
    {
        client->SetNewestSync(held);
        server->SetLastTime(4);
        server->SetTurns(k.turns);
        std::vector<unsigned short> words = Written(server);
        if (k.dead)
            words[12] = 0; // the alive word
        client->ReadSync(*Incoming(24, 50, 0, words));
        EXPECT_EQ(client->NewestSync().time == 4, k.taken) << k.turns << " " << k.dead;
    }
}

TEST_F(CycleNetForm, ADeathSyncEndsTheClientsCycleThereWithAnExplosion)
{
    NetCycle *server = Net(eCoord(7, 0));
    TestClock() = 0.7f;
    server->SetLastTime(0.7f);
    server->SetDistance(7);
    server->Die(0.7f);
    std::vector<unsigned short> words = Written(server);

    sn_SetNetStateRaw(nCLIENT);
    sn_myNetID = 2;
    TestClock() = 0;
    NetCycle *client = Net(eCoord(0, 0));
    TestClock() = 1;
    // The client runs on to time 1, about x = 10, and so past the place of death. The sync has to
    // pull it back to x = 7 and to the distance and time of the death, not end it where it stands.
    client->Timestep(1);
    int explosions = gExplosion::Explosions().Len();
    client->ReadSync(*Incoming(24, 60, 0, words));
    EXPECT_FALSE(client->Alive());
    EXPECT_NEAR(client->Position().x, 7, 0.01f);
    EXPECT_FLOAT_EQ(client->GetDistance(), 7);
    EXPECT_FLOAT_EQ(client->DeathTime(), 0.7f);
    EXPECT_EQ(gExplosion::Explosions().Len(), explosions + 1);
}

TEST_F(CycleNetForm, AForeignCycleTakesATurnItMissedAtTheCrossingOfBothPaths)
{
    sn_SetNetStateRaw(nCLIENT);
    sn_myNetID = 2;
    TestClock() = 0;
    NetCycle *other = Net(eCoord(0, 0), eCoord(1, 0), 5);
    TestClock() = 1;
    // Stepping to time 1 carries the cycle straight on to about x = 10, so its wall overshoots the
    // turn at x = 5 that it has not heard of.
    other->Timestep(1);
    ASSERT_TRUE(other->ActiveWall()) << "the wall laid since the start";

    // the server says: it turned left at x = 5 and is now 5 up that way
    gCycleMovement::SyncData s = gCycle::NoSync();
    s.time = 1;
    s.pos = eCoord(5, 5);
    s.lastTurn = eCoord(5, 0);
    s.dir = eCoord(0, 1);
    // 5 units to the turn and 5 after it, the same length as the straight run the client assumed.
    s.distance = 10;
    s.speed = 10;
    s.turns = 2;
    s.brakeEnergy = 1;
    // The newest sync has to be set first: SyncEnemy is handed only the turning point and takes
    // the rest from there.
    other->SetNewestSync(s);
    other->SyncEnemy(s.lastTurn);

    EXPECT_NEAR(other->Position().x, 5, 0.01f);
    EXPECT_NEAR(other->Position().y, 5, 0.01f);
    EXPECT_EQ(other->Direction(), eCoord(0, 1));
    EXPECT_FLOAT_EQ(other->GetDistance(), 10);
    ASSERT_TRUE(other->ClosedWall());
    EXPECT_NEAR(other->ClosedWall()->End().x, 5, 0.01f) << "the old wall ends where the paths cross";
    EXPECT_NEAR(other->ClosedWall()->End().y, 0, 0.01f);
    ASSERT_TRUE(other->ActiveWall());
    EXPECT_NEAR(other->ActiveWall()->Beg().x, 5, 0.01f) << "and the new one starts there";
    EXPECT_NEAR(other->ActiveWall()->Beg().y, 0, 0.01f);
}

TEST_F(CycleNetForm, TheSyncOfADeadCycleIsAlwaysNew)
{
    NetCycle *server = Net();
    std::vector<unsigned short> alive = Written(server), dead = alive;
    // The alive word is cleared before the id is put in front, which moves it from index 12 to 13.
    // SyncIsNew gets the whole message with the id, unlike ReadSync.
    dead[12] = 0;
    std::vector<unsigned short> withID = alive;
    withID.insert(withID.begin(), server->ID());
    std::vector<unsigned short> deadWithID = dead;
    deadWithID.insert(deadWithID.begin(), server->ID());

    sn_SetNetStateRaw(nCLIENT);
    NetCycle *client = Net();
    EXPECT_TRUE(client->SyncIsNew(*Incoming(24, 100, 0, withID)));
    EXPECT_FALSE(client->SyncIsNew(*Incoming(24, 90, 0, withID))) << "an older message id";
    EXPECT_TRUE(client->SyncIsNew(*Incoming(24, 80, 0, deadWithID))) << "a death is news";
}

// ------------------------------------------------------------ schedule

TEST_F(CycleNetForm, SyncsToAllOnceASecondAndToTheOwnerTenTimes)
{
    Connect(1);
    Connect(2);
    NetCycle *c = Net(eCoord(0, 0), eCoord(1, 0), 1);
    Pass(1, c);
    Pass(2, c);

    int toOwner = 0, toOther = 0;
    float t = TestClock();
    // three seconds in frames of 20 ms, game time and system time alike
    for (int frame = 0; frame < 150; ++frame)
    {
        // Both clocks move by 0.02 s a frame, so 150 frames make 3 s in each. The ranges below
        // leave room for a sync that falls on either edge of that time.
        Advance(0.02);
        t += 0.02f;
        TestClock() = t;
        c->Timestep(t);
        toOwner += static_cast<int>(Pass(1, c).size());
        toOther += static_cast<int>(Pass(2, c).size());
    }
    EXPECT_GE(toOther, 3);
    EXPECT_LE(toOther, 4) << "about once a second";
    EXPECT_GE(toOwner, 25);
    EXPECT_LE(toOwner, 31) << "about ten times a second";
}

TEST_F(CycleNetForm, TheScheduleRunsOnTheSystemClockNotTheGameClock)
{
    Connect(2);
    NetCycle *c = Net(eCoord(0, 0), eCoord(1, 0), 1);
    Pass(2, c);
    // ten seconds of game time within one frame of the system clock: one sync
    int synced = 0;
    // Advance is not called in this loop, so the schedule sees no time go by, however far the
    // cycle drives.
    for (int step = 1; step <= 100; ++step)
    {
        TestClock() = step * 0.1f;
        c->Timestep(TestClock());
        synced += static_cast<int>(Pass(2, c).size());
    }
    EXPECT_EQ(synced, 1) << "the first step's";
    // and a second of system time with the game clock standing brings one
    Advance(1.01);
    // A step to the cycle's own last time moves nothing, but it still runs the schedule.
    c->TimestepCore(c->LastTime(), true);
    EXPECT_EQ(Pass(2, c).size(), 1u);
}

TEST_F(CycleNetForm, AnOldOwnerGetsNoSyncRightInFrontOfAWall)
{
    Connect(1, 3); // no sg_NoLocalTunnelOnSync
    Connect(2);
    NetCycle *c = Net(eCoord(0, 0), eCoord(1, 0), 1);
    Wall(eCoord(3, -10), eCoord(3, 10)); // 3 ahead, speed 10: less than 5
    Pass(1, c);
    Pass(2, c);
    // More than the one second interval, so a periodic sync is due and its absence must come from
    // the wall. The old owner holds it back for peer 2 too.
    Advance(1.5);
    c->SyncSchedule();
    EXPECT_TRUE(Pass(2, c).empty()) << "the periodic sync is held back";
    EXPECT_NEAR(c->NextFullSyncTime(), tSysTimeFloat() + 1, 1e-6);
    EXPECT_NEAR(c->NextOwnerSyncTime(), tSysTimeFloat() + 10, 1e-6) << "the owner's every 10 intervals";

    // without the protection the sync goes out
    Set("CYCLE_AVOID_OLDCLIENT_BAD_SYNC", "0");
    // A sync held back still moves its next time on by a second, so the clock has to pass that
    // before the next one is due.
    Advance(1.5);
    c->SyncSchedule();
    EXPECT_EQ(Pass(2, c).size(), 1u);
}

TEST_F(CycleNetForm, OnDemandSyncsRunAtMostTwoIntervalsAhead)
{
    Connect(1);
    Connect(2);
    NetCycle *c = Net(eCoord(0, 0), eCoord(1, 0), 1);
    Pass(1, c);
    Pass(2, c);
    double now = tSysTimeFloat();
    // The clock stands still in this test. The first request moves the full sync time from 1 s to
    // 2 s ahead, which is the limit, so the other four bring nothing.
    c->SetNextSyncTimes(now + 1, now + 0.1); // right after a periodic sync

    int toAll = 0;
    for (int i = 0; i < 5; ++i)
    {
        c->RequestSyncAll();
        toAll += static_cast<int>(Pass(2, c).size());
    }
    EXPECT_EQ(toAll, 1) << "one extra sync to all within the interval";
    EXPECT_NEAR(c->NextFullSyncTime(), now + 2, 1e-6);
    Pass(1, c);

    // The owner's time starts 0.05 s overdue. Adding 0.1 for each sync leads it over 0.05 and 0.15
    // to 0.25 s ahead, past the limit of 0.2, so three of five requests pass. The full sync time
    // stays at its limit so that nothing goes to everyone.
    c->SetNextSyncTimes(now + 2, now - 0.05);

    int toOwner = 0, toOther = 0;
    for (int i = 0; i < 5; ++i)
    {
        c->RequestSyncOwner();
        toOwner += static_cast<int>(Pass(1, c).size());
        toOther += static_cast<int>(Pass(2, c).size());
    }
    EXPECT_EQ(toOther, 0) << "owner syncs go to the owner alone";
    EXPECT_EQ(toOwner, 3) << "up to two intervals ahead";

    // a dead cycle or one of the server asks for nothing
    NetCycle *ai = Net(eCoord(0, 20));
    Pass(2, ai);
    ai->RequestSyncAll();
    EXPECT_TRUE(Pass(2, ai).empty());
}

TEST_F(CycleNetForm, TheSyncWrittenForTheOwnerIsRemembered)
{
    Connect(1);
    Connect(2);
    NetCycle *c = Net(eCoord(0, 0), eCoord(1, 0), 1);
    Pass(1, c);
    Pass(2, c);
    // the first step's periodic sync goes to everyone, the owner included
    TestClock() = 0.5f;
    c->Timestep(0.5f);
    Pass(1, c);
    Pass(2, c);
    EXPECT_FLOAT_EQ(c->LastSyncWrittenAt(), 0.5f);

    TestClock() = 0.7f;
    c->Timestep(0.7f);
    c->RequestSync(2, false);
    Pass(2, c);
    // Only a sync to the owner moves this mark, since it bounds how far a late command may take
    // the cycle back for an old client.
    EXPECT_FLOAT_EQ(c->LastSyncWrittenAt(), 0.5f) << "a sync to another client";
    c->RequestSync(1, false);
    Pass(1, c);
    EXPECT_FLOAT_EQ(c->LastSyncWrittenAt(), 0.7f);
}

// ------------------------------------------------------------ late commands

class LateCommands : public CycleNetForm
{
protected:
    void SetUp() override
    {
        CycleNetForm::SetUp();
        // every late command gets exactly 0.2 s
        Set("LAG_THRESHOLD", "0.2");
        Set("LAG_CREDIT_SINGLE", "0");
    }

    // client 3's cycle (of the protocol version) driven for two seconds
    NetCycle *Driven(int version, float y = 0)
    {
        if (clients_.empty())
            Connect(3, version);
        // Set on every call, because the peer is connected only on the first one and a later cycle
        // may ask for another version.
        sn_Connections[3].version = nVersion(0, version);
        // Each cycle starts at game time 0 again, although an earlier one in the same test has
        // already reached 2 s. Callers that drive several give each its own y, so that they do not
        // meet.
        TestClock() = 0;
        NetCycle *c = Net(eCoord(0, y), eCoord(1, 0), 3);
        for (int i = 1; i <= 20; ++i)
        {
            TestClock() = i * 0.1f;
            c->Timestep(TestClock());
        }
        EXPECT_TRUE(c->Alive());
        EXPECT_TRUE(c->CurrentWall()) << "the wall laid since the start";
        EXPECT_NEAR(c->GetDistance(), 20, 0.5f);
        return c;
    }

    // a turn command given at game time 1.5, where the cycle then was
    static void LateTurn(NetCycle *c, float y = 0)
    {
        c->AddDestination(TurnCommand(c, eCoord(15, y), eCoord(0, 1), 15, 1.5f));
    }
};

TEST_F(LateCommands, MoveTheCycleBackByTheLagCredit)
{
    NetCycle *c = Driven(20);
    c->SetLastSyncWrittenAt(1.95f); // a new client is not confused by that
    LateTurn(c);
    // The command is 0.5 s late but the credit covers only 0.2 s, so the cycle goes from 2 s back
    // to 1.8 s and not to 1.5 s, where the turn was given.
    EXPECT_NEAR(c->LastTime(), 1.8f, 0.001f);
    EXPECT_NEAR(c->GetDistance(), 18, 0.1f);
}

TEST_F(LateCommands, NeverBehindTheLastSyncSentToAnOldClient)
{
    struct Case
    {
        float written; // game time of the last sync sent to the owner
        // The later of 1.8 s, which the credit allows, and the last sync sent. A sync at 1.9 s
        // stops the move there, one at 2 s allows none, and one at 1.5 s leaves the credit as the
        // limit.
        float back;    // the time the cycle is moved back to
    } cases[] = {{1.9f, 1.9f}, {2, 2}, {1.5f, 1.8f}};
    float y = 0;
    for (const Case &k : cases)
    {
        NetCycle *c = Driven(15, y);
        c->SetLastSyncWrittenAt(k.written);
        LateTurn(c, y);
        EXPECT_NEAR(c->LastTime(), k.back, 0.001f) << k.written;
        y += 10;
    }
}

TEST_F(LateCommands, NoMoveBackWhileRubberIsInUse)
{
    NetCycle *c = Driven(20);
    c->SetFreeMoveShare(0.5f);
    LateTurn(c);
    EXPECT_FLOAT_EQ(c->LastTime(), 2);
}

// ------------------------------------------------------------ smoothing helpers

TEST(CycleCorrectionSmoothing, DecaySmoothStepsTowardZero)
{
    struct Case
    {
        // The step is the larger of |value| * factor and minSpeed, and it ends at zero: 0.1 is
        // raised to 0.3 and leaves 0.7, while 0.2 with the same minimum becomes 0. A threshold
        // above 0 multiplies the factor by 1 + |value| / threshold; 0 switches that off.
        float value, factor, minSpeed, threshold, result;
    } cases[] = {
        {1, 0.5f, 0, 0, 0.5f},       // a share of the offset
        {-1, 0.5f, 0, 0, -0.5f},
        {1, 0.1f, 0.3f, 0, 0.7f},    // at least the minimal speed
        {-1, 0.1f, 0.3f, 0, -0.7f},
        {0.2f, 0.1f, 0.3f, 0, 0},    // never past zero
        {0, 0.5f, 1, 0, 0},          // zero stays zero
        {2, 0.1f, 0, 2, 1.6f},       // a large offset goes faster: 0.1 * (1 + 1)
    };
    for (const Case &c : cases)
    {
        float v = c.value;
        DecaySmooth(v, c.factor, c.minSpeed, c.threshold);
        EXPECT_NEAR(v, c.result, 1e-6f) << c.value << " " << c.factor << " " << c.minSpeed;
    }
}

TEST(CycleCorrectionSmoothing, ClampForwardKeepsAPointFromFallingBehindTheStart)
{
    struct Case
    {
        eCoord pos, result;
    } cases[] = {{eCoord(-2, 1), eCoord(0, 1)}, {eCoord(2, 1), eCoord(2, 1)}, {eCoord(0, -3), eCoord(0, -3)}};
    for (const Case &c : cases)
    {
        eCoord p = c.pos;
        // The direction has length 2 on purpose, so its square must be divided out: (-2, 1) lies
        // -4 / 4 = -1 directions behind the start, and adding one gives (0, 1). The sideways part
        // stays as it is.
        ClampForward(p, eCoord(0, 0), eCoord(2, 0));
        EXPECT_EQ(p, c.result);
    }
}

TEST_F(CycleNetForm, CorrectionsStopShortOfWalls)
{
    NetCycle *c = Net(eCoord(0, 0), eCoord(1, 0));
    Wall(eCoord(2, -10), eCoord(2, 10));
    eCoord offset(4, 0);
    ClampDisplacement(c, offset, offset, c->Position());
    EXPECT_NEAR(offset.x, 2, 0.01f) << "scaled to where the ray hit";

    eCoord free(0, 3);
    ClampDisplacement(c, free, free, c->Position());
    EXPECT_EQ(free, eCoord(0, 3));

    // sanified offsets slide along the wall instead
    eCoord slide(4, 4);
    se_SanifyDisplacement(c, slide);
    // Only the part into the wall is cut. ClampDisplacement would shorten the whole offset and
    // take the sideways part with it.
    EXPECT_LT(slide.x, 2);
    EXPECT_GT(slide.y, 0);
}

TEST_F(CycleNetForm, SmoothingWorksTheCorrectionOffAndCountsItIntoTheDistance)
{
    NetCycle *c = Net(eCoord(0, 0), eCoord(1, 0));
    c->Correction() = eCoord(1, 0.5f);
    c->SetSmoothedUntil(0);
    float distance = c->GetDistance();
    c->SmoothCorrection(0.1f);
    // The cycle drives along x, so of the correction (1, 0.5) only the 1 counts as distance
    // driven; the sideways 0.5 just fades.
    EXPECT_FLOAT_EQ(c->CorrectionDistance(), 1) << "the part along the driving direction";
    EXPECT_FLOAT_EQ(c->GetDistance(), distance + 1);
    EXPECT_LT(c->Correction().x, 1);
    EXPECT_LT(c->Correction().y, 0.5f);
    EXPECT_GT(c->Correction().y, 0);

    // broken numbers never reach the distance
    c->CorrectionDistance() = NAN;
    // With the correction cleared, the NaN is the only thing left that could change the distance.
    c->Correction() = eCoord(0, 0);
    distance = c->GetDistance();
    c->SmoothCorrection(0.2f);
    EXPECT_FLOAT_EQ(c->GetDistance(), distance);
}
} // namespace
