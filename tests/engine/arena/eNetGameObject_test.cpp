// Networked game objects: wire layout, control commands, the lag estimate
// and the transfer rules, with a stand-in player class.

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "eGrid.h"
#include "eNetGameObject.h"
#include "eLagCompensation.h"
#include "network/netobject_support.h"
#include "nConnection.h"
#include "uInput.h"

namespace
{
// Stands in for the player: a replicated object with an announced ping and
// a controlled-object slot.
class FakePlayer : public nNetObject
{
public:
    explicit FakePlayer(int owner) : nNetObject(owner) {}
    explicit FakePlayer(nMessage &m) : nNetObject(m) {}
    nDescriptor &CreatorDescriptor() const override;

    // A plain pointer without a reference, so the game object has to clear it before it dies.
    eNetGameObject *controlled = nullptr;
    float announced = 0;
};

nNOInitialisator<FakePlayer> &FakePlayerInit()
{
    static nNOInitialisator<FakePlayer> init(396, "test_fake_player");
    return init;
}
nDescriptor &FakePlayer::CreatorDescriptor() const
{
    return FakePlayerInit();
}

// the player module's answers, for the stand-in
ePlayerNetID *AsPlayer(FakePlayer *p)
{
    // The player type serves as an opaque handle here. The pointer really refers to a FakePlayer,
    // so it must not be used as an ePlayerNetID; it travels through the game object code and comes
    // back through kFakeAccess and AsFake.
    return reinterpret_cast<ePlayerNetID *>(p);
}
FakePlayer *AsFake(ePlayerNetID *p)
{
    return reinterpret_cast<FakePlayer *>(p);
}
// The entries are positional: player to net object, net object to player, get the controlled
// object, set it, announced ping. The second one answers null for null and for net objects of
// other classes, which must not be reinterpreted as players.
const ePlayerAccess kFakeAccess = {
    [](ePlayerNetID *p) -> nNetObject * { return AsFake(p); },
    [](nNetObject *o) -> ePlayerNetID * {
        FakePlayer *f = dynamic_cast<FakePlayer *>(o);
        return f ? AsPlayer(f) : nullptr;
    },
    [](ePlayerNetID *p) { return AsFake(p)->controlled; },
    [](ePlayerNetID *p, eNetGameObject *o) { AsFake(p)->controlled = o; },
    [](ePlayerNetID *p) { return AsFake(p)->announced; },
};

struct Command
{
    float time;
    uActionPlayer *action;
    float value;
};

class TestNetObject : public eNetGameObject
{
public:
    TestNetObject(eGrid *grid, ePlayerNetID *player, bool autodelete = false)
        : eNetGameObject(grid, eCoord(1, 2), eCoord(0, 1), player, autodelete)
    {
    }
    explicit TestNetObject(nMessage &m) : eNetGameObject(m) {}
    nDescriptor &CreatorDescriptor() const override;
    void ReceiveControl(float time, uActionPlayer *action, float value) override
    {
        // Recorded before the base class handles it, so a test can tell from commands whether a
        // control message got as far as this call, and with what values.
        commands.push_back({time, action, value});
        eNetGameObject::ReceiveControl(time, action, value);
    }
    void SetLag(float l) { lag = l; }

    std::vector<Command> commands;
};

nNOInitialisator<TestNetObject> &TestNetObjectInit()
{
    static nNOInitialisator<TestNetObject> init(397, "test_net_game_object");
    return init;
}
nDescriptor &TestNetObject::CreatorDescriptor() const
{
    return TestNetObjectInit();
}

int &Charity()
{
    return sn_pingCharityServer;
}
float gameTime = 0;

class NetGameObjectTest : public ObjectsTest
{
protected:
    void SetUp() override
    {
        ObjectsTest::SetUp();
        FakePlayerInit();
        TestNetObjectInit();
        realAccess = se_SetPlayerAccess(kFakeAccess);
        Charity() = 100;
        gameTime = 0;
        se_SetGameTimeSource([] { return gameTime; });
        grid = new eGrid;
        grid->AddRef();
    }
    void TearDown() override
    {
        // The order matters: the players lose this reference while the fake access is still
        // installed, and the real access is back before the base TearDown runs.
        players.clear();
        grid->Release();
        se_SetGameTimeSource(nullptr);
        Charity() = 0;
        se_SetLagThresholdSource(nullptr);
        se_SetPlayerAccess(realAccess);
        ObjectsTest::TearDown();
    }

    // a player owned by the client slot, whose connection has that round trip
    FakePlayer *Player(int owner, float roundTrip)
    {
        // players holds a reference until TearDown, so the raw pointer returned stays valid
        // through the test. The ping belongs to the slot, not to the player: a second call for the
        // same owner changes it for the first player as well.
        FakePlayer *p = new FakePlayer(owner);
        players.emplace_back(p);
        sn_Connections[owner].ping.Reset();
        sn_Connections[owner].ping.Add(roundTrip, 1000);
        return p;
    }

    eGrid *grid = nullptr;
    std::vector<tJUST_CONTROLLED_PTR<FakePlayer>> players;
    ePlayerAccess realAccess{};
};

// ------------------------------------------------------------ the lag

TEST_F(NetGameObjectTest, PingEstimateIsHalfTheRoundTripCappedByCharity)
{
    Server();
    // The estimate is the smaller of half the round trip and the charity, which is in
    // milliseconds. 0.3 s gives 0.15, cut to 0.1 by a charity of 100 and left alone by 500; 0.1 s
    // gives 0.05, below the cap.
    struct Case
    {
        float roundTrip;
        int charity;
        float ping;
    } cases[] = {{0.3f, 100, 0.1f}, {0.3f, 500, 0.15f}, {0.3f, 0, 0}, {0.1f, 100, 0.05f}};
    FakePlayer *p = Player(1, 0);
    for (const Case &c : cases)
    {
        sn_Connections[1].ping.Reset();
        sn_Connections[1].ping.Add(c.roundTrip, 1000);
        Charity() = c.charity;
        EXPECT_NEAR(se_GetPing(AsPlayer(p)), c.ping, 1e-5) << c.roundTrip << " " << c.charity;
    }
    // no player, or a player of this machine: no lag
    EXPECT_EQ(se_GetPing(nullptr), 0);
    FakePlayer *local = Player(0, 0.3f);
    EXPECT_EQ(se_GetPing(AsPlayer(local)), 0);
}

TEST_F(NetGameObjectTest, LagSettlesOnThePingEstimate)
{
    Server();
    for (int charity : {100, 500})
    {
        Charity() = charity;
        FakePlayer *p = Player(1, 0.3f);
        tJUST_CONTROLLED_PTR<TestNetObject> o(new TestNetObject(grid, AsPlayer(p)));
        // A step of 0.1 s leaves 1 / 1.1 of the gap to the estimate, so after 300 steps the rest
        // is far below the tolerance.
        for (int i = 1; i <= 300; ++i)
            o->Timestep(i * 0.1f);
        EXPECT_NEAR(o->Lag(), charity == 100 ? 0.1f : 0.15f, 1e-3) << charity;
    }
}

TEST_F(NetGameObjectTest, LagUpdateIsATimeWeightedAverage)
{
    Server();
    Charity() = 1000;
    FakePlayer *p = Player(1, 0.4f); // ping estimate 0.2
    tJUST_CONTROLLED_PTR<TestNetObject> o(new TestNetObject(grid, AsPlayer(p)));
    // The object starts with lag 0 although it has a player. A step of dt seconds gives (lag + dt
    // * ping) / (1 + dt), here (0 + 1 * 0.2) / 2 = 0.1.
    o->SetLastTime(0);
    o->Timestep(1);
    EXPECT_NEAR(o->Lag(), 0.1f, 1e-5);
    o->Timestep(1); // no time passed
    EXPECT_NEAR(o->Lag(), 0.1f, 1e-5);
    // Taken as -0.5 s, the same formula would give (0.1 - 0.1) / 0.5 = 0 and wipe out the lag.
    o->Timestep(0.5f); // backwards counts as no time
    EXPECT_NEAR(o->Lag(), 0.1f, 1e-5);

    sn_SetNetStateRaw(nSTANDALONE);
    o->Timestep(5);
    EXPECT_EQ(o->Lag(), 0);
}

TEST_F(NetGameObjectTest, LagThresholdOnlyForClientObjectsOnTheServer)
{
    se_SetLagThresholdSource([] { return 0.25f; });
    Server();
    FakePlayer *remote = Player(1, 0.1f);
    tJUST_CONTROLLED_PTR<TestNetObject> theirs(new TestNetObject(grid, AsPlayer(remote)));
    tJUST_CONTROLLED_PTR<TestNetObject> ours(new TestNetObject(grid, nullptr));
    EXPECT_FLOAT_EQ(theirs->LagThreshold(), 0.25f);
    EXPECT_FLOAT_EQ(ours->LagThreshold(), 0);
}

TEST_F(NetGameObjectTest, SetPlayerTakesThePingOnlyWhenNoLagYet)
{
    Server();
    Charity() = 1000;
    FakePlayer *p = Player(1, 0.4f);
    tJUST_CONTROLLED_PTR<TestNetObject> o(new TestNetObject(grid, nullptr));
    o->SetPlayer(AsPlayer(p));
    EXPECT_NEAR(o->Lag(), 0.2f, 1e-5);
    EXPECT_NEAR(o->Ping(), 0.2f, 1e-5);
    // A lag other than 0 counts as known, so the second SetPlayer must not overwrite 0.05 with the
    // estimate of 0.2.
    o->SetLag(0.05f);
    o->SetPlayer(AsPlayer(p));
    EXPECT_NEAR(o->Lag(), 0.05f, 1e-6);
}

// ------------------------------------------------------------ the player

TEST_F(NetGameObjectTest, ControlOfThePlayerIsTakenAndGivenBack)
{
    Server();
    FakePlayer *p = Player(1, 0.1f);
    gameTime = 3;
    TestNetObject *o = new TestNetObject(grid, AsPlayer(p));
    tJUST_CONTROLLED_PTR<TestNetObject> hold(o);
    EXPECT_EQ(p->controlled, o);
    EXPECT_EQ(o->Owner(), 1);
    EXPECT_FLOAT_EQ(o->CreationTime(), 3);

    // a newer object takes over; the old one leaves the slot alone
    tJUST_CONTROLLED_PTR<TestNetObject> newer(new TestNetObject(grid, AsPlayer(p)));
    // Drops the last reference to the first object, so o must not be used after this. On its way
    // out the object has to check that the slot still points to itself; clearing it regardless
    // would take control away from the newer one.
    hold = nullptr;
    EXPECT_EQ(p->controlled, newer.GetPointer());

    newer->AddToList();
    newer->RemoveFromGame();
    EXPECT_EQ(p->controlled, nullptr);
}

TEST_F(NetGameObjectTest, AskingForAPlayerNobodyRegisteredIsAnInternalError)
{
    Server();
    FakePlayer *p = Player(1, 0.1f);
    // An empty table holds a null pointer for every function. The constructor has to report that
    // and leave the player's slot alone instead of calling through it.
    se_SetPlayerAccess(ePlayerAccess{});
    testing::internal::CaptureStderr();
    tJUST_CONTROLLED_PTR<TestNetObject> o(new TestNetObject(grid, AsPlayer(p)));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Internal error"), std::string::npos) << err;
    EXPECT_EQ(p->controlled, nullptr);
    se_SetPlayerAccess(kFakeAccess); // before the object goes
}

// ------------------------------------------------------------ the wire

TEST_F(NetGameObjectTest, CreationCarriesPlayerAndAutomaticDeletion)
{
    Server();
    FakePlayer *p = Player(1, 0.1f);
    // The ids have to exist before the case table copies p->ID() and before WriteCreate puts them
    // on the wire.
    p->GetID();
    tJUST_CONTROLLED_PTR<TestNetObject> o(new TestNetObject(grid, AsPlayer(p), true));
    o->GetID();
    tJUST_CONTROLLED_PTR<TestNetObject> alone(new TestNetObject(grid, nullptr, false));
    alone->GetID();

    struct Case
    {
        TestNetObject *object;
        unsigned short player, autodelete;
    } cases[] = {{o, p->ID(), 1}, {alone, 0, 0}};
    for (const Case &c : cases)
    {
        tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(TestNetObjectInit()));
        c.object->WriteCreate(*m);
        // The wire order is object id, owner, player id, automatic deletion, one 16-bit word each.
        // Player id 0 stands for no player.
        unsigned short id = 0, owner = 0, player = 0, autodelete = 0;
        m->Read(id).Read(owner).Read(player).Read(autodelete);
        EXPECT_EQ(id, c.object->ID());
        EXPECT_EQ(player, c.player);
        EXPECT_EQ(autodelete, c.autodelete);
        EXPECT_TRUE(m->End());
    }
}

TEST_F(NetGameObjectTest, SyncCarriesTimeDirectionAndPosition)
{
    Server();
    tJUST_CONTROLLED_PTR<TestNetObject> o(new TestNetObject(grid, nullptr));
    o->SetLastTime(4.5f);
    tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(TestNetObjectInit()));
    o->WriteSync(*m);
    float values[5];
    for (float &v : values)
        *m >> v;
    EXPECT_TRUE(m->End());
    // The time comes first, then direction (0, 1) and position (1, 2) as the TestNetObject
    // constructor passes them to the base class.
    const float expected[5] = {4.5f, 0, 1, 1, 2};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(values[i], expected[i]) << i;

    // and reads back the same way
    sn_SetNetStateRaw(nCLIENT);
    tJUST_CONTROLLED_PTR<TestNetObject> copy(new TestNetObject(grid, nullptr));
    m->ResetRead();
    copy->ReadSync(*m);
    EXPECT_FLOAT_EQ(copy->LastTime(), 4.5f);
    EXPECT_FLOAT_EQ(copy->Position().y, 2);
    EXPECT_FLOAT_EQ(copy->Direction().y, 1);
}

TEST_F(NetGameObjectTest, ObjectBuiltFromACreationMessage)
{
    Server();
    FakePlayer *p = Player(0, 0);
    p->GetID();
    for (unsigned short playerID : {p->ID(), static_cast<unsigned short>(0)})
    {
        tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(TestNetObjectInit()));
        // Written by hand in the order WriteCreate uses. No grid travels with the message, so the
        // object built from it takes the current grid.
        m->Write(static_cast<unsigned short>(200)); // object id
        m->Write(static_cast<unsigned short>(0));   // owner
        m->Write(playerID);
        m->Write(static_cast<unsigned short>(1));
        m->ResetRead();
        nNetObjectRegistrar registrar;
        tJUST_CONTROLLED_PTR<TestNetObject> o(new TestNetObject(*m));
        EXPECT_TRUE(o->Player() == (playerID ? AsPlayer(p) : nullptr));
        EXPECT_TRUE(o->AutoDelete());
        EXPECT_EQ(o->Grid(), eGrid::CurrentGrid());
        o->InitAfterCreation();
        if (playerID)
        {
            EXPECT_EQ(p->controlled, o.GetPointer());
        }
        // Cleared by hand so that the second pass, which names no player, starts with an empty
        // slot and without a pointer to the object destroyed at the end of this pass.
        p->controlled = nullptr;
    }
}

// ------------------------------------------------------------ control

TEST_F(NetGameObjectTest, ControlUsesTheServersTimeAndKnownActionsOnly)
{
    Server();
    tJUST_CONTROLLED_PTR<TestNetObject> o(new TestNetObject(grid, nullptr));
    gameTime = 42;
    uActionPlayer &right = eGameObject::se_turnRight;
    struct Case
    {
        unsigned short action;
        bool taken;
    } cases[] = {{static_cast<unsigned short>(right.ID()), true}, {60000, false}};
    for (const Case &c : cases)
    {
        o->commands.clear();
        // A control message holds time, action id and value. The claimed time of 7 gives way to
        // the game time of 42, so a client can't date its own commands, and an unknown action id
        // ends before ReceiveControl.
        tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(TestNetObjectInit()));
        *m << 7.0f; // what the client claims
        m->Write(c.action);
        *m << 0.5f;
        m->ResetRead();
        o->ReceiveControlNet(*m);
        ASSERT_EQ(o->commands.size(), c.taken ? 1u : 0u) << c.action;
        if (c.taken)
        {
            EXPECT_FLOAT_EQ(o->commands[0].time, 42);
            EXPECT_EQ(o->commands[0].action, &right);
            EXPECT_FLOAT_EQ(o->commands[0].value, 0.5f);
        }
    }
}

// ------------------------------------------------------------ transfer

bool VetoClientThree()
{
    return eTransferInhibitor::user == 3;
}

TEST_F(NetGameObjectTest, NotSentBeforeThePlayerNorToClientsThatAreNotReady)
{
    Server();
    eTransferInhibitor inhibitor(&VetoClientThree);
    FakePlayer *p = Player(2, 0.1f);
    tJUST_CONTROLLED_PTR<TestNetObject> o(new TestNetObject(grid, AsPlayer(p)));
    tJUST_CONTROLLED_PTR<TestNetObject> alone(new TestNetObject(grid, nullptr));

    EXPECT_FALSE(o->ClearToTransmit(2)); // the player is not there yet
    // An object with a player waits until that player is known to the client. Client 3 is marked
    // as well, so the refusal for it below can come from the veto alone. The object without a
    // player has nothing to wait for and may go to client 2 at once.
    nNetObjectInternals::State(*p, 2) |= nKNOWN;
    nNetObjectInternals::State(*p, 3) |= nKNOWN;
    EXPECT_TRUE(o->ClearToTransmit(2));
    EXPECT_FALSE(o->ClearToTransmit(3)); // vetoed
    EXPECT_TRUE(alone->ClearToTransmit(2));
    EXPECT_FALSE(alone->ClearToTransmit(3));
}
} // namespace
