// Turn commands: their message, their order across the id wrap, who may
// send them, and where the server's cycle carries them out.

#include "cycle_support.h"
#include "network/netobject_support.h"

namespace
{
// Each test runs as the server, with network id 0, and changes that id only for the moment a
// client's cycle is built. Network objects are cleared before the base setup and again after the
// base teardown, so no test inherits objects or ids from the one before.
class TurnCommands : public CycleTest
{
protected:
    void SetUp() override
    {
        ResetObjects();
        CycleTest::SetUp();
        sn_SetNetStateRaw(nSERVER);
        sn_myNetID = 0;
    }
    void TearDown() override
    {
        CycleTest::TearDown();
        // The peers live in the fixture so that their connections last for the whole test body;
        // they go before the objects are reset.
        clients_.clear();
        ResetObjects();
        sn_SetObjectClock(nullptr);
        sn_myNetID = 0;
    }

    // a cycle at base speed as client 3 owns it
    TeamCycle *Remote(eCoord pos = eCoord(0, 0), eCoord dir = eCoord(1, 0))
    {
        // The new cycle takes its owner from sn_myNetID, so the id is 3 during construction and 0
        // again before anything runs as the server.
        sn_myNetID = 3;
        TeamCycle *c = Cycle(pos, dir);
        sn_myNetID = 0;
        c->SetSpeed(10);
        return c;
    }

    // a command of the cycle's own making, then changed by the test
    gDestination *Command(gCycleMovement *cycle, eCoord position, eCoord direction, bool braking, float gameTime,
                          unsigned short turns = 0)
    {
        // The constructor fills the command from the cycle's present state, and the fields below
        // then replace that. The distance assumes a straight drive from the cycle to the position,
        // so a test that needs another value sets it afterwards. Callers pass the result to
        // AddDestination and don't delete it.
        gDestination *d = new gDestination(*cycle);
        d->position = position;
        d->direction = direction;
        d->braking = braking;
        d->gameTime = gameTime;
        d->distance = cycle->GetDistance() + (position - cycle->Position()).Norm();
        d->turns = turns;
        return d;
    }

    // the direction of one turn toward side from dir
    eCoord Turned(eCoord dir, int side)
    {
        // Turn changes index in place, so the result is a direction the grid really has, not one
        // computed by rotating dir.
        int index = grid->DirectionWinding(dir);
        grid->Turn(index, side);
        return grid->GetDirection(index);
    }

    // steps the cycle to t with the game clock there
    static void StepTo(gCycleMovement *cycle, float t)
    {
        // The clock moves first, so that code reading the game time during the step sees the time
        // being stepped to.
        TestClock() = t;
        cycle->Timestep(t);
    }

    std::vector<std::unique_ptr<LoopbackPeer>> clients_;
};

TEST_F(TurnCommands, OrderByMessageIdAcrossTheWrapElseByDistance)
{
    TeamCycle *me = Remote();
    struct Case
    {
        // In the first two rows distance contradicts the ids, which shows that ids win. The
        // difference is taken in 16 bits: from 65535 to 2 is 3 steps forward, so 2 is the later
        // one although it is the smaller number.
        unsigned short idA;
        float distA;
        unsigned short idB;
        float distB;
        int order; // CompareWith of A against B
    } cases[] = {
        {65535, 50, 2, 10, -1}, // 2 came after the wrap
        {2, 10, 65535, 50, 1},
        {1, 50, 7, 10, 1},      // no id on one side: by distance
        {9, 10, 9, 50, -1},     // the same id: by distance
        {1, 10, 1, 10, 0},
    };
    for (const Case &c : cases)
    {
        gDestination a(*me), b(*me);
        a.messageID = c.idA;
        a.distance = c.distA;
        b.messageID = c.idB;
        b.distance = c.distB;
        EXPECT_EQ(a.CompareWith(b), c.order) << c.idA << " " << c.idB;
    }

    // a list keeps that order, and unlinks in place
    gDestination *list = nullptr;
    gDestination first(*me), second(*me), third(*me);
    first.messageID = 65534;
    second.messageID = 65535;
    third.messageID = 3;
    // Inserted last, first and middle, so the list has to fill an empty head, replace the head and
    // link in between. The ids 65534, 65535, 3 are in rising order across the wrap.
    third.InsertIntoList(&list);
    first.InsertIntoList(&list);
    second.InsertIntoList(&list);
    EXPECT_EQ(list, &first);
    EXPECT_EQ(first.next, &second);
    EXPECT_EQ(second.next, &third);
    second.RemoveFromList();
    EXPECT_EQ(first.next, &third);
    // prevLink holds the address of the pointer that leads to this command, either the list head
    // or the next field of its neighbour. That is how RemoveFromList can work without being given
    // the list, and why removing the head updates list itself.
    EXPECT_EQ(third.prevLink, &first.next);
    first.RemoveFromList();
    third.RemoveFromList();
    EXPECT_EQ(list, nullptr);
}

TEST_F(TurnCommands, RightBeforeAndRightAfterADistance)
{
    TeamCycle *me = Remote();
    gDestination *list = nullptr;
    gDestination a(*me), b(*me), c(*me);
    a.distance = 10;
    b.distance = 20;
    c.distance = 30;
    for (gDestination *d : {&c, &a, &b})
        d->InsertIntoList(&list);
    EXPECT_EQ(gDestination::RightBefore(list, 5), nullptr);
    EXPECT_EQ(gDestination::RightBefore(list, 20), &a) << "the next one is not strictly before";
    EXPECT_EQ(gDestination::RightBefore(list, 25), &b);
    // Unlike RightBefore, this one includes an exact match: 20 finds the command at 20, while
    // RightBefore skips it and gives the one at 10. Both return null when nothing lies on their
    // side.
    EXPECT_EQ(gDestination::RightAfter(list, 20), &b);
    EXPECT_EQ(gDestination::RightAfter(list, 31), nullptr);
    for (gDestination *d : {&a, &b, &c})
        d->RemoveFromList();
}

TEST_F(TurnCommands, MessageWithFiveSixOrSevenFields)
{
    TeamCycle *me = Remote();
    gDestination out(*me);
    out.position = eCoord(3, 4);
    out.direction = eCoord(0, 1);
    out.distance = 12.5f;
    out.braking = true;
    out.chatting = true;
    out.gameTime = 7.25f;
    out.turns = 9;
    tJUST_CONTROLLED_PTR<nMessage> written(new nMessage(sg_DestinationDescriptor()));
    out.WriteCreate(*written, 77);
    // Writing also stores the message's id in the command, which gives the sender's copy the same
    // id that the receiver will read.
    EXPECT_EQ(out.messageID, written->MessageID());
    std::vector<unsigned short> words = written->AllData();
    ASSERT_EQ(words.size(), 15u);

    // The first 12 words are five floats of two words each for position, direction and distance,
    // one word for both flags and one for the cycle's id. The time adds two words and the turn
    // count one, giving 14 and 15. A missing time reads as -1000 and a missing count as 0.
    struct Case
    {
        size_t words;
        float gameTime;
        unsigned short turns;
    } cases[] = {{12, -1000, 0}, {14, 7.25f, 0}, {15, 7.25f, 9}};
    for (const Case &c : cases)
    {
        std::vector<unsigned short> part(words.begin(), words.begin() + c.words);
        tJUST_CONTROLLED_PTR<nMessage> in = Incoming(321, 4242, 3, part);
        unsigned short cycleID = 0;
        gDestination read(*in, cycleID);
        EXPECT_EQ(cycleID, 77);
        EXPECT_EQ(read.position, eCoord(3, 4));
        EXPECT_EQ(read.direction, eCoord(0, 1));
        EXPECT_FLOAT_EQ(read.distance, 12.5f);
        EXPECT_TRUE(read.braking);
        EXPECT_TRUE(read.chatting);
        EXPECT_EQ(read.messageID, 4242);
        EXPECT_FLOAT_EQ(read.gameTime, c.gameTime) << c.words;
        EXPECT_EQ(read.turns, c.turns) << c.words;
    }
    EXPECT_STREQ(sg_DestinationDescriptor().GetName(), "destinaton");
    EXPECT_EQ(sg_DestinationDescriptor().ID(), 321);
}

TEST_F(TurnCommands, WhoMaySendACommand)
{
    // The comma expression adds the peer and then yields the stored pointer. The vector may move
    // its pointers when it grows, but the peers stay where they are, so the reference remains
    // valid.
    LoopbackPeer &three = *(clients_.emplace_back(new LoopbackPeer(3)), clients_.back());
    (void)three;
    LoopbackPeer &four = *(clients_.emplace_back(new LoopbackPeer(4)), clients_.back());
    (void)four;
    TeamCycle *mine = Remote();
    mine->GetID();
    // Built while sn_myNetID is 0, so the server owns it and no client may steer it.
    TeamCycle *servers = Cycle(eCoord(0, 20));
    servers->GetID();
    tJUST_CONTROLLED_PTR<TestObject> notACycle(new TestObject(3));
    notACycle->GetID();

    // The command is always made from mine; only the sender, the cycle id written into it and the
    // length vary. Cutting to 12 words drops both the time and the turn count.
    auto send = [&](int sender, unsigned short id, bool withTime) {
        gDestination d(*mine);
        d.position = eCoord(5, 0);
        tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(sg_DestinationDescriptor()));
        d.WriteCreate(*m, id);
        std::vector<unsigned short> words = m->AllData();
        if (!withTime)
            words.resize(12);
        Deliver(321, 500, sender, words);
    };
    auto count = [](gCycleMovement *c) {
        int n = 0;
        for (gDestination *d = c->DestinationList(); d; d = d->next)
            ++n;
        return n;
    };

    send(3, 9999, true); // nothing of that id
    send(3, notACycle->ID(), true);
    EXPECT_TRUE(sn_Connections[3].socket) << "not cheating, only wrong";

    TestClock() = 42;
    send(3, mine->ID(), false);
    ASSERT_EQ(count(mine), 1);
    // The command arrived without a time, so the server supplies one from its own clock, here 42,
    // plus three times the cycle's lag.
    EXPECT_FLOAT_EQ(mine->DestinationList()->gameTime, 42 + 3 * mine->Lag()) << "no time sent";
    EXPECT_EQ(mine->DestinationList()->messageID, 500);
    EXPECT_TRUE(mine->PendingEvent());

    send(4, mine->ID(), true);
    EXPECT_EQ(count(mine), 1);
    EXPECT_FALSE(sn_Connections[4].socket) << "a command for another's cycle is cheating";

    // This has to be the last send from client 3, because it ends that client's connection.
    send(3, servers->ID(), true);
    EXPECT_EQ(count(servers), 0);
    EXPECT_FALSE(sn_Connections[3].socket);
}

TEST_F(TurnCommands, ShortOrFloodingMessagesDoNoHarm)
{
    LoopbackPeer &three = *(clients_.emplace_back(new LoopbackPeer(3)), clients_.back());
    (void)three;
    TeamCycle *mine = Remote();
    mine->GetID();
    // Each length from 0 to 11 words is below the 12 a command needs, so none of them may leave a
    // command behind.
    for (size_t n = 0; n < 12; ++n)
        Deliver(321, 600, 3, std::vector<unsigned short>(n, 0));
    EXPECT_EQ(mine->DestinationList(), nullptr);

    // Ids and distances both rise and the cycle is never stepped, so no command gets executed. The
    // bounds below ask for a list that stops growing at 256 at the latest, yet still keeps a good
    // part of what was sent.
    for (int i = 0; i < 400; ++i)
    {
        gDestination d(*mine);
        d.distance = 1000 + i; // far ahead: never reached
        tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(sg_DestinationDescriptor()));
        d.WriteCreate(*m, mine->ID());
        Deliver(321, static_cast<unsigned short>(700 + i), 3, m->AllData());
    }
    int n = 0;
    for (gDestination *d = mine->DestinationList(); d; d = d->next)
        ++n;
    EXPECT_LE(n, 256);
    EXPECT_GT(n, 100);
}

TEST_F(TurnCommands, ACommandBehindAnExecutedOneIsStale)
{
    TeamCycle *me = Remote();
    gDestination *done = Command(me, eCoord(5, 0), eCoord(1, 0), true, 0.5f);
    done->distance = 5;
    me->AddDestination(done);
    // Marked by hand, as if the cycle had already carried out the command at distance 5. The one
    // at distance 3 then lies behind it and is refused; the test doesn't touch late after handing
    // it over.
    done->hasBeenUsed = true;
    gDestination *late = Command(me, eCoord(3, 0), eCoord(1, 0), false, 0.3f);
    late->distance = 3;
    me->AddDestination(late);
    EXPECT_EQ(me->DestinationList(), done) << "the late command was dropped";
    EXPECT_EQ(done->next, nullptr);
}

TEST_F(TurnCommands, ABrakeCommandActsWhereItWasGiven)
{
    TeamCycle *me = Remote();
    me->AddDestination(Command(me, eCoord(10, 0), eCoord(1, 0), true, 1));
    ASSERT_TRUE(me->GetCurrentDestination());
    StepTo(me, 0.5f);
    StepTo(me, 0.99f);
    EXPECT_FALSE(me->GetBraking()) << "9.9 of the 10 units driven";
    EXPECT_TRUE(me->PendingEvent());
    // This step runs from 0.99 to 1.2 and passes the command at 1.0, so it has to be split there.
    // The expected distance is 10 + 2 - 0.6 = 11.4. Braking only after the step would give 12, and
    // braking from its start about 11.34, both outside the tolerance.
    StepTo(me, 1.2f);
    EXPECT_TRUE(me->GetBraking());
    EXPECT_EQ(me->GetCurrentDestination(), nullptr);
    // A command that has been carried out stays in the list, marked as used; it just no longer
    // counts as the current one.
    EXPECT_TRUE(me->GetLastDestination()->hasBeenUsed);
    // 10 units at 10, then 0.2 s of braking from 10 by 30
    EXPECT_NEAR(me->GetDistance(), 10 + 10 * 0.2f - 0.5f * 30 * 0.2f * 0.2f, 0.05f);
}

TEST_F(TurnCommands, ATurnCommandTurnsAtItsPlace)
{
    TeamCycle *me = Remote();
    eCoord turned = Turned(eCoord(1, 0), 1);
    me->AddDestination(Command(me, eCoord(10, 0), turned, false, 1));
    StepTo(me, 0.99f);
    EXPECT_EQ(me->Direction(), eCoord(1, 0));
    StepTo(me, 1.2f);
    EXPECT_EQ(me->Direction(), turned);
    // The step ends well past x = 10, so this shows that the turn was made at the command's place
    // and not at the end of the step.
    EXPECT_NEAR(me->GetTurnPosition().x, 10, 1e-3);
    EXPECT_NEAR(me->GetTurnPosition().y, 0, 1e-3);
    // The count is 1 for a cycle that has not turned yet, so one turn makes 2.
    EXPECT_EQ(me->GetTurns(), 2);
}

TEST_F(TurnCommands, ACommandWaitsForTheTurnDelayAndThenTurnsWithoutIt)
{
    TeamCycle *me = Remote();
    ASSERT_TRUE(me->Turn(1));
    eCoord d1 = me->Direction();
    eCoord d2 = Turned(d1, 1);
    // the client turned again 0.05 s later, sooner than the delay allows
    me->AddDestination(Command(me, d1 * 0.475f, d2, false, 0.05f));
    // The cycle passes the command's place at about 0.05, while the delay from the first turn
    // still runs. The turn must be held back until 0.095, not dropped, and must not be left in the
    // queue either.
    StepTo(me, 0.3f);
    EXPECT_EQ(me->Direction(), d2);
    EXPECT_EQ(me->QueuedTurns(), 0);
    EXPECT_EQ(me->GetTurns(), 3);
    EXPECT_NEAR(me->GetTurnTime(1), 0.095f, 1e-4) << "as soon as the delay allowed";
    // The delay is a global, so a changed value left behind would affect other cycles too.
    EXPECT_FLOAT_EQ(sg_delayCycle, 0.1f) << "the turn delay is back";
}

TEST_F(TurnCommands, MissingTurnsAreCaughtUp)
{
    TeamCycle *me = Remote();
    // The sideways offset is 0.3 of the way a cycle at speed 10 drives in one turn delay, so it
    // scales with the delay.
    float across = 0.3f * me->GetTurnDelay() * 10;
    // the client is three turns on and drives the same way again, a little
    // to the side: a turn there and back went missing
    me->AddDestination(Command(me, eCoord(5, across), eCoord(1, 0), false, 1, 3));
    StepTo(me, 0.3f);
    EXPECT_EQ(me->GetTurns(), 1);
    // The command lies about 5 units ahead, so it comes due near 0.5, inside this step. The count
    // was 1 against the command's 3: one missing turn is only added to the count, and the other is
    // really driven, toward positive y.
    StepTo(me, 0.55f);
    EXPECT_EQ(me->GetTurns(), 3) << "one counted, one made";
    EXPECT_GT(me->Direction() * eCoord(0, 1), 0.5f) << "toward the side the command lies on";
    EXPECT_TRUE(me->GetCurrentDestination()) << "the command stays";
    // and then turns back as the command says, once the delay allows
    StepTo(me, 0.7f);
    // The turn back into the command's own direction is counted as well, which takes the cycle to
    // 4, one more than the command named. Only then is the command finished.
    EXPECT_EQ(me->GetTurns(), 4);
    EXPECT_EQ(me->Direction(), eCoord(1, 0));
    EXPECT_GT(me->Position().y, 0);
    EXPECT_FALSE(me->GetCurrentDestination());
}
} // namespace

namespace
{
TEST_F(TurnCommands, ASyncIsMatchedToTheCommandBeforeIt)
{
    TeamCycle *me = Remote();
    // Declared before kept, so the list head outlives the commands whose prevLink may point to it.
    gDestination *list = nullptr;
    std::vector<std::unique_ptr<gDestination>> kept;
    // Inside this test the name hides the fixture's Command helper.
    struct Command
    {
        float distance;
        eCoord direction;
        unsigned short id;
    } commands[] = {{5, eCoord(1, 0), 40}, {10, eCoord(1, 0), 41}, {11, eCoord(-1, 0), 42}, {15, eCoord(1, 0), 43}};
    for (const Command &c : commands)
    {
        kept.emplace_back(new gDestination(*me));
        kept.back()->distance = c.distance;
        kept.back()->direction = c.direction;
        kept.back()->messageID = c.id;
        kept.back()->InsertIntoList(&list);
    }
    gCycleMovement::SyncData sync;
    sync.dir = eCoord(1, 0);
    sync.pos = eCoord(12, 0);
    sync.lastTurn = eCoord(10, 0);
    sync.distance = 12;

    sync.messageID = 43;
    // The named command lies at 15, beyond the sync's distance of 12, so a matching id counts for
    // more than the distance.
    EXPECT_EQ(gCycleMovement::GetDestinationBefore(sync, list), kept[3].get()) << "by the id it names";
    sync.messageID = 99;
    // An id that is not in the list gives null; there is no falling back to the distance.
    EXPECT_EQ(gCycleMovement::GetDestinationBefore(sync, list), nullptr);
    // without an id: the command where the synced stretch began, driving the
    // same way (the one at 11 runs the other way)
    sync.messageID = 1;
    // The last turn at x = 10 is 2 units behind the synced position, so the stretch began at
    // distance 12 - 2 = 10, where the second command lies.
    EXPECT_EQ(gCycleMovement::GetDestinationBefore(sync, list), kept[1].get());
    sync.braking = true;
    EXPECT_EQ(gCycleMovement::GetDestinationBefore(sync, list), nullptr) << "none brakes";
}
} // namespace
