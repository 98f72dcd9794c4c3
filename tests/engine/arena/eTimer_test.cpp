// The game timer: game time on the server, its sync schedule and the extra
// offset for old clients, pause sources, time smoothing and its recording,
// and a client's clock following the server's syncs.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "eLagCompensation.h"
#include "eTimer.h"
#include "nAck.h"
#include "nNetwork.h"
#include "network/netobject_support.h"
#include "tools/test_support.h"

namespace
{
// Drives the game timer with a hand-set clock and checks the game time, speed and sync messages
// that result. Frame moves the clock, updates the timer and then syncs the net objects; Sent reads
// what has piled up for a peer, and AckAll acknowledges and empties it. Clock, accuracy source,
// smoothing choice and recorder state are global, so SetUp puts them into a known state and
// TearDown releases them. The client tests reuse this fixture but feed the timer hand-made
// creation and sync messages.
double timerNow = 1000;
double TimerClock()
{
    return timerNow;
}
// Stands for the accuracy of the system timer; while it is false, a timer that makes its own
// choice smooths the time.
bool accurate = true;
bool Accuracy()
{
    return accurate;
}

float UnpackFloat(std::vector<unsigned short> const &data, size_t at)
{
    // A float travels as two shorts, the low half first. The cast to unsigned keeps the shift by
    // 16 from running into the sign bit of an int.
    return sn_UnpackFloat(static_cast<int>(data[at] | (static_cast<unsigned>(data[at + 1]) << 16)));
}

class TimerTest : public ObjectsTest
{
protected:
    void SetUp() override
    {
        ObjectsTest::SetUp();
        st_ResetRecorderStateForTests();
        timerNow = 1000;
        accurate = true;
        // The clock must be in place before a test makes its timer, which counts from the time it
        // reads then.
        se_SetClock(&TimerClock);
        eTimer::SetAccuracySource(&Accuracy);
        eTimer::ResetSmoothing();
        eLagState::ResetAll();
        legacy_ = se_lagOffsetLegacy;
    }
    void TearDown() override
    {
        se_KillGameTimer();
        // Pause sources are kept outside the timer and outlive it, so each has to be cleared or
        // the next test would start paused.
        for (eTimerPauseSource s : {eTIMER_PAUSE_MENU, eTIMER_PAUSE_INACTIVE, eTIMER_PAUSE_GAME})
            se_PauseGameTimer(false, s);
        se_lagOffsetLegacy = legacy_;
        eTimer::SetAccuracySource(nullptr);
        eTimer::ResetSmoothing();
        se_SetClock(nullptr);
        st_ResetRecorderStateForTests();
        ObjectsTest::TearDown();
    }

    // one frame of the host loop at system time now
    void Frame(double now)
    {
        // The order matters: the timer has to see the new time before SyncAll writes that time
        // into messages.
        timerNow = now;
        se_SyncGameTimer();
        nNetObject::SyncAll();
    }

    // (game time, speed) of every timer message the peer has waiting
    std::vector<std::pair<float, float>> Sent(int peer, unsigned short type)
    {
        std::vector<std::pair<float, float>> out;
        // A sync carries only the id before the time. Time and speed take two shorts each, so a
        // creation needs at least 2 + 4 shorts and a sync 1 + 4.
        size_t header = type == 210 ? 2 : 1; // creation: id and owner
        for (SentMessage const &m : BufferedOfType(peer, type))
            if (m.data.size() >= header + 4)
                out.emplace_back(UnpackFloat(m.data, header), UnpackFloat(m.data, header + 2));
        return out;
    }

    // acknowledges what the peer has waiting and empties its buffer
    void AckAll(int peer)
    {
        for (SentMessage const &m : Buffered(peer))
            if (m.id)
                nWaitForAck::Ackt(m.id, static_cast<unsigned short>(peer));
        sn_Connections[peer].sendBuffer_.Clear();
    }

    float legacy_ = 0;
};

// --------------------------------------------------------- game time

TEST_F(TimerTest, WithoutATimerEverythingHasItsDefault)
{
    EXPECT_EQ(se_mainGameTimer, nullptr);
    EXPECT_EQ(se_GameTime(), 0);
    EXPECT_EQ(se_GameTimeNoSync(), 0);
    // Without a timer a frame counts as 5 s; the rate is its inverse, 0.2, and the prediction is
    // half of it, 2.5.
    EXPECT_FLOAT_EQ(se_AverageFrameTime(), 5);
    EXPECT_FLOAT_EQ(se_AverageFPS(), 0.2f);
    EXPECT_FLOAT_EQ(se_PredictTime(), 2.5f);
    // These calls must cope with a missing timer: neither the reset nor the pause may change the
    // game time.
    se_SyncGameTimer();
    se_ResetGameTimer(-3);
    se_PauseGameTimer(true, eTIMER_PAUSE_GAME);
    EXPECT_EQ(se_GameTime(), 0);
}

TEST_F(TimerTest, ServerGameTimeIsSystemTimeSinceTheResetAndNothingElse)
{
    Server();
    se_MakeGameTimer();
    ASSERT_NE(se_mainGameTimer, nullptr);
    EXPECT_EQ(se_GameTime(), 0);

    // Reset to -3 at system time 1000, the game time is now - 1003 from here on; the first frame,
    // at 1000.013, gives -2.987.
    se_ResetGameTimer(-3);
    EXPECT_FLOAT_EQ(se_GameTime(), -3) << "at once";
    // an uneven frame rate changes nothing: no measurements, no offset
    double steps[] = {0.013, 0.2, 0.0125, 0.5, 0.001, 1.7, 0.04};
    double now = timerNow;
    for (double step : steps)
    {
        now += step;
        Frame(now);
        EXPECT_NEAR(se_GameTime(), now - 1003, 1e-4);
        EXPECT_EQ(se_mainGameTimer->SmoothedOffset(), 0);
    }

    // the lag-credit offset of this machine counts in
    float client = se_lagOffsetClient;
    se_lagOffsetClient = 0.5f;
    EXPECT_NEAR(se_GameTime(), now - 1003 + 0.5, 1e-4);
    se_lagOffsetClient = client;

    // between frames the time is extrapolated
    timerNow = now + 0.25;
    // The clock moved without a frame, so the extra 0.25 s can only come from reading the clock in
    // this call.
    EXPECT_NEAR(se_GameTimeNoSync(), now + 0.25 - 1003, 1e-4);
}

TEST_F(TimerTest, FrameTimeAverageFollowsTheFrames)
{
    se_MakeGameTimer();
    EXPECT_NEAR(se_AverageFrameTime(), 1.0f / 60, 1e-6) << "starts at 60 frames a second";
    // 200 frames are enough for the average to leave its starting value of 1/60 and settle near
    // 0.1; the prediction is again half of that.
    for (int i = 1; i <= 200; ++i)
        Frame(1000 + 0.1 * i);
    EXPECT_NEAR(se_AverageFrameTime(), 0.1f, 0.005f);
    EXPECT_NEAR(se_AverageFPS(), 10, 0.5f);
    EXPECT_NEAR(se_PredictTime(), 0.05f, 0.003f);
}

TEST_F(TimerTest, PauseSourcesStopTheClockUntilAllAreCleared)
{
    Server();
    se_MakeGameTimer();
    Frame(1001);
    EXPECT_FLOAT_EQ(se_GameTime(), 1);

    se_PauseGameTimer(true, eTIMER_PAUSE_GAME);
    se_PauseGameTimer(true, eTIMER_PAUSE_MENU);
    Frame(1002);
    EXPECT_EQ(se_mainGameTimer->Speed(), 0);
    // One of two sources is cleared, so the timer stays at 1 through the frame at 1003. Once the
    // other is cleared too, only the second up to 1004 is added, giving 2.
    se_PauseGameTimer(false, eTIMER_PAUSE_GAME);
    Frame(1003);
    EXPECT_FLOAT_EQ(se_GameTime(), 1) << "source 2 still holds it";
    se_PauseGameTimer(false, eTIMER_PAUSE_MENU);
    Frame(1004);
    EXPECT_FLOAT_EQ(se_GameTime(), 2) << "runs again from where it stood";
    EXPECT_EQ(se_PauseSources(), 0);

    // a client only notes the sources; the server's syncs decide
    sn_SetNetStateRaw(nCLIENT);
    se_PauseGameTimer(true, eTIMER_PAUSE_INACTIVE);
    EXPECT_EQ(se_PauseSources(), eTIMER_PAUSE_INACTIVE);
    EXPECT_EQ(se_mainGameTimer->Speed(), 1);
}

TEST_F(TimerTest, ANewTimerReplacesTheOldOneAndKillingDeletesIt)
{
    Server();
    Connect(1);
    se_MakeGameTimer();
    // After the next se_MakeGameTimer this pointer may only be compared, never followed; whether
    // the old object is gone is checked through its id, taken beforehand.
    eTimer *first = se_mainGameTimer;
    unsigned short firstID = first->ID();
    ASSERT_NE(firstID, 0);

    se_MakeGameTimer();
    EXPECT_NE(se_mainGameTimer, first);
    EXPECT_EQ(sn_NetObjectAt(firstID), nullptr) << "the old timer is gone";
    // The holder and the plain pointer must name the same timer.
    EXPECT_EQ(se_mainGameTimerHolder.GetPointer(), se_mainGameTimer);

    unsigned short secondID = se_mainGameTimer->ID();
    se_KillGameTimer();
    EXPECT_EQ(se_mainGameTimer, nullptr);
    EXPECT_EQ(sn_NetObjectAt(secondID), nullptr);
}

// ------------------------------------------------------------- syncs

TEST_F(TimerTest, TheServerSyncsFasterTheEarlierTheGameTimeUpToTheCountdownsStart)
{
    Server();
    Connect(1);
    se_MakeGameTimer();
    nNetObject::SyncAll();
    auto created = Sent(1, 210);
    ASSERT_EQ(created.size(), 1u) << "the creation carries the time";
    EXPECT_EQ(created[0].first, 0);
    EXPECT_EQ(created[0].second, 1);
    AckAll(1);

    struct Case
    {
        float gameTime;
        // Seconds until the next sync. The values follow 1 / (2 - t / 3) with t held between -4
        // and 3: at 0 that is 1/2, at 2 it is 1 / (4/3) = 0.75, and from 3 on it stays 1.
        double interval;
    };
    // a break before the countdown, however long, is synced as often as the
    // countdown's start at -4
    Case const cases[] = {{-262144, 0.3}, {-64, 0.3}, {-12, 0.3}, {-4, 0.3}, {-3, 1.0 / 3},
                          {0, 0.5},       {2, 0.75},  {3, 1},     {50, 1}};
    double now = 1000;
    for (Case const &c : cases)
    {
        SCOPED_TRACE(c.gameTime);
        // Ten seconds between cases exceed the longest interval, so no case runs into the schedule
        // of the one before.
        now += 10;
        timerNow = now;
        se_ResetGameTimer(c.gameTime);
        // The buffer is not emptied between cases, so syncs are counted relative to this number.
        size_t before = Sent(1, 24).size();
        Frame(now);
        auto syncs = Sent(1, 24);
        ASSERT_EQ(syncs.size(), before + 1) << "a reset is synced at once";
        EXPECT_NEAR(syncs.back().first, c.gameTime, 1e-5);
        EXPECT_NEAR(se_mainGameTimer->NextSyncTime() - now, c.interval, 1e-6);

        Frame(now + c.interval - 0.001);
        EXPECT_EQ(Sent(1, 24).size(), before + 1) << "not yet due";
        // A microsecond past the due time keeps rounding from deciding the result.
        Frame(now + c.interval + 1e-6);
        EXPECT_EQ(Sent(1, 24).size(), before + 2) << "due";
    }
}

TEST_F(TimerTest, OldClientsGetTheLegacyOffset)
{
    se_lagOffsetLegacy = 5;
    Server();
    Connect(1);
    Connect(2);
    // The versions are set before the first frame because the creation message must already
    // differ: peer 1 gets 1, peer 2 gets 1 + 5 = 6.
    sn_Connections[1].version = nVersion(0, 17);
    sn_Connections[2].version = nVersion(0, 13);
    se_MakeGameTimer();
    Frame(1001);

    auto modern = Sent(1, 210), old = Sent(2, 210);
    ASSERT_EQ(modern.size(), 1u);
    ASSERT_EQ(old.size(), 1u);
    EXPECT_NEAR(modern[0].first, 1, 1e-5);
    EXPECT_NEAR(old[0].first, 6, 1e-5);
    AckAll(1);
    AckAll(2);

    // Later syncs must keep the same distance, 3 against 8, or an old client's clock would jump
    // after its creation.
    Frame(1003);
    auto modernSyncs = Sent(1, 24), oldSyncs = Sent(2, 24);
    ASSERT_FALSE(modernSyncs.empty());
    ASSERT_FALSE(oldSyncs.empty());
    EXPECT_NEAR(modernSyncs.back().first, 3, 1e-5);
    EXPECT_NEAR(oldSyncs.back().first, 8, 1e-5);
}

TEST_F(TimerTest, PausingAndResumingIsSyncedReliably)
{
    Server();
    Connect(1);
    se_MakeGameTimer();
    Frame(1000.1);
    AckAll(1);
    size_t before = Sent(1, 24).size();
    se_PauseGameTimer(true, eTIMER_PAUSE_GAME);
    // Syncs without moving the clock, so the additional message comes from the pause and not from
    // the passing of time.
    nNetObject::SyncAll();
    auto syncs = Sent(1, 24);
    ASSERT_EQ(syncs.size(), before + 1);
    EXPECT_EQ(syncs.back().second, 0);
    EXPECT_NE(BufferedOfType(1, 24).back().id, 0) << "sent with a message id";
}

// Fast-forward: game time runs at the speed set, the change reaches the
// clients at once, and a pause is never lifted by it.
TEST_F(TimerTest, AFasterClockRunsFasterButAPauseHoldsIt)
{
    Server();
    Connect(1);
    se_MakeGameTimer();
    Frame(1001);
    AckAll(1);
    // Game time is 1 here; one second at speed 4 takes it to 5 at the next frame.
    se_SetGameTimerSpeed(4);
    nNetObject::SyncAll();
    ASSERT_FALSE(Sent(1, 24).empty());
    EXPECT_EQ(Sent(1, 24).back().second, 4);
    EXPECT_NE(BufferedOfType(1, 24).back().id, 0) << "sent with a message id";
    Frame(1002);
    EXPECT_FLOAT_EQ(se_GameTime(), 5);

    se_PauseGameTimer(true, eTIMER_PAUSE_GAME);
    // A speed set during a pause is kept for later: the clock stays at 5 until the source is
    // cleared, then gains 1 in the next second.
    se_SetGameTimerSpeed(1);
    Frame(1003);
    EXPECT_FLOAT_EQ(se_GameTime(), 5) << "still paused";
    se_PauseGameTimer(false, eTIMER_PAUSE_GAME);
    Frame(1004);
    EXPECT_FLOAT_EQ(se_GameTime(), 6) << "resumed at normal speed";

    // a client takes its speed from the server's syncs only
    sn_SetNetStateRaw(nCLIENT);
    // On a client the call must leave the speed at 1.
    se_SetGameTimerSpeed(8);
    EXPECT_EQ(se_GameTimerSpeed(), 1);
}

// --------------------------------------------------------- smoothing

TEST_F(TimerTest, ACoarseSystemTimerIsSmoothed)
{
    accurate = false;
    se_MakeGameTimer();
    Frame(1006);
    // Each frame closes a sixth of the gap to the system time: 1000 + 6/6 = 1001, then 5 s remain
    // and the next frame adds 5/6.
    EXPECT_NEAR(se_mainGameTimer->SmoothedSystemTime(), 1001, 1e-9) << "a sixth of the way";
    Frame(1006);
    EXPECT_NEAR(se_mainGameTimer->SmoothedSystemTime(), 1001 + 5.0 / 6, 1e-9);

    // without a recording the choice follows the timer at every frame
    accurate = true;
    Frame(1006);
    // With an accurate timer the smoothed time jumps straight to the system time instead of
    // creeping on.
    EXPECT_EQ(se_mainGameTimer->SmoothedSystemTime(), 1006);
}

TEST_F(TimerTest, TheSmoothingChoiceIsRecordedOnceAndPlayedBack)
{
    std::string text;
    {
        MemoryRecording recording;
        accurate = false;
        se_MakeGameTimer();
        Frame(1006);
        accurate = true; // a recorded run keeps its first choice
        Frame(1012);
        // Still smoothing, the time goes from 1001 by 11/6 to about 1002.8, far short of 1012.
        EXPECT_LT(se_mainGameTimer->SmoothedSystemTime(), 1012);
        se_KillGameTimer();
        text = recording.Text();
    }
    EXPECT_NE(text.find("SMOOTHTIME"), std::string::npos);
    // First and last occurrence coincide only if the text holds exactly one.
    EXPECT_EQ(text.find("SMOOTHTIME"), text.rfind("SMOOTHTIME")) << "written once:\n" << text;

    st_ResetRecorderStateForTests();
    // The choice is forgotten so that the playback has to supply it. The accuracy flag is true by
    // now, so a timer choosing for itself would show 1006 below instead of 1001.
    eTimer::ResetSmoothing();
    {
        // (a playback that reaches its end stops)
        MemoryPlayback playback(text + "\nMORE 1\n");
        timerNow = 1000;
        se_MakeGameTimer();
        Frame(1006);
        EXPECT_NEAR(se_mainGameTimer->SmoothedSystemTime(), 1001, 1e-9) << "the recorded choice, not this timer's";
        EXPECT_FALSE(tRecorder::DesyncedPlayback());
        se_KillGameTimer();
    }

    st_ResetRecorderStateForTests();
    eTimer::ResetSmoothing();
    {
        MemoryPlayback playback("\nOTHER 1\n");
        se_MakeGameTimer();
        Frame(1006);
        // The timer asks for a choice that this playback does not hold, and that has to be flagged
        // as a desync.
        EXPECT_TRUE(tRecorder::DesyncedPlayback()) << "a playback without the choice";
        se_KillGameTimer();
    }
}

// ------------------------------------------------------------ client

class ClientTimerTest : public TimerTest
{
protected:
    void SetUp() override
    {
        TimerTest::SetUp();
        // The role changes only after the base fixture is set up; from here on this process is
        // client 1 and the server is peer 0.
        sn_SetNetStateRaw(nCLIENT);
        sn_myNetID = 1;
        // a ping of 0.05 s
        sn_Connections[0].ping.Reset();
        // With this single measurement half the ping is 0.025 s, the delay the tests below give
        // their syncs.
        sn_Connections[0].ping.Add(0.05f, 1000);
    }

    // the server's timer created here: id 7, owned by the server
    void Create(float time, float speed = 1)
    {
        // This message only packs the payload; its type does not matter, since Deliver sends the
        // data as type 210. The order is id, owner, time, speed, the layout Sent expects of a
        // creation.
        tJUST_CONTROLLED_PTR<nMessage> data(new nMessage(*nDescriptor::Find(24)));
        data->Write(7);
        data->Write(0);
        *data << time << speed;
        Deliver(210, ++messageId_, 0, data->AllData());
    }
    void Sync(float time, float speed = 1)
    {
        // The same payload without the owner, as a sync names only the id.
        tJUST_CONTROLLED_PTR<nMessage> data(new nMessage(*nDescriptor::Find(24)));
        data->Write(7);
        *data << time << speed;
        Deliver(24, ++messageId_, 0, data->AllData());
    }

    // Raised before each delivery so that no two messages share an id.
    unsigned short messageId_ = 100;
};

TEST_F(ClientTimerTest, TheClockConvergesOnTheServersWithoutRunningBackwards)
{
    // the server's clock is 20 s ahead of this one's reset
    auto serverTime = [](double now) { return static_cast<float>(now - 1000 + 20); };
    Create(serverTime(1000));
    ASSERT_NE(se_mainGameTimer, nullptr);
    EXPECT_EQ(sn_NetObjectAt(7), se_mainGameTimer);

    float last = se_GameTime();
    bool synced = false;
    // 300 frames of 0.02 s make 6 s, with a sync every tenth frame, which is every 0.2 s.
    for (int frame = 1; frame <= 300; ++frame)
    {
        double now = 1000 + 0.02 * frame;
        if (frame % 10 == 0)
            Sync(serverTime(now - 0.025)); // on its way for half the ping
        Frame(now);
        float t = se_GameTime();
        // Steps back of up to 0.01 s are tolerated, half a frame, while the clock is being
        // corrected.
        EXPECT_GE(t, last - 0.01f) << "frame " << frame;
        last = t;
        synced = synced || se_mainGameTimer->IsSynced();
    }
    EXPECT_TRUE(synced);
    EXPECT_NEAR(se_GameTime(), serverTime(timerNow), 0.1);
}

// The server's ping charity ("PING_CHARITY_SERVER") lets the clock take
// less than the whole ping as the time a sync spent on its way: with a
// charity of a second, a ping of 0.05 s counts only half.
TEST_F(ClientTimerTest, ThePingCharityShortensTheSyncsWay)
{
    auto serverTime = [](double now) { return static_cast<float>(now - 1000 + 20); };
    float ahead[2] = {0, 0};
    int const charities[2] = {0, 1000};
    for (int run = 0; run < 2; ++run)
    {
        // The charity is given in milliseconds, so 1000 is the one second meant above.
        sn_pingCharityServer = charities[run];
        // The second run starts at 1100, after the first has ended at 1006, so the clock does not
        // go back between them.
        double const start = 1000 + 100 * run;
        // Moves the clock to the start before the timer is created; no timer exists yet at this
        // point.
        Frame(start);
        Create(serverTime(start));
        ASSERT_NE(se_mainGameTimer, nullptr);
        for (int frame = 1; frame <= 300; ++frame)
        {
            double now = start + 0.02 * frame;
            if (frame % 10 == 0)
                Sync(serverTime(now - 0.025));
            Frame(now);
        }
        ahead[run] = se_GameTime() - serverTime(timerNow);
        se_KillGameTimer();
    }
    // The fixture does not restore this global, so it is put back here, before the check.
    sn_pingCharityServer = 0;
    // Comparing the two runs cancels whatever error both share and leaves the difference in travel
    // time, 0.05 - 0.025 = 0.025 s.
    EXPECT_NEAR(ahead[0] - ahead[1], 0.025f, 0.01f) << ahead[0] << " " << ahead[1];
}

TEST_F(ClientTimerTest, TheServersSpeedIsTaken)
{
    Create(5);
    Frame(1000.1);
    Sync(5.1f, 0);
    // A frame follows each sync before the speed is looked at.
    Frame(1000.2);
    EXPECT_EQ(se_mainGameTimer->Speed(), 0) << "paused by the server";
    Sync(5.2f, 1);
    Frame(1000.3);
    EXPECT_EQ(se_mainGameTimer->Speed(), 1) << "and resumed";
}

TEST_F(ClientTimerTest, SyncsFromAnyoneButTheServerAreIgnored)
{
    Create(5);
    tJUST_CONTROLLED_PTR<nMessage> data(new nMessage(*nDescriptor::Find(24)));
    data->Write(7);
    *data << 100.0f << 0.0f;
    // The message claims to come from peer 3, not from the server, 0. Taken at its word it would
    // set the time to 100 and stop the clock.
    auto m = Incoming(24, 500, 3, data->AllData());
    m->ResetRead();
    unsigned short id;
    // The id is read off first because ReadSync expects the reader to stand behind it.
    m->Read(id);
    se_mainGameTimer->ReadSync(*m);
    Frame(1000.1);
    EXPECT_EQ(se_mainGameTimer->Speed(), 1);
    // The timer started at 5, so 50 clearly separates its own time from the 100 in the message.
    EXPECT_LT(se_GameTime(), 50);
}

TEST_F(ClientTimerTest, TheSyncedMomentIsRecordedAndPlayedBack)
{
    std::string text;
    {
        MemoryRecording recording;
        Create(0);
        EXPECT_FALSE(se_mainGameTimer->IsSynced());
        bool synced = false;
        // The loop ends at the first frame that reports synced, which keeps the measured moment
        // well before waiting alone would count.
        for (int frame = 1; frame <= 300 && !synced; ++frame)
        {
            double now = 1000 + 0.02 * frame;
            if (frame % 5 == 0)
                Sync(static_cast<float>(now - 1000 - 0.025));
            Frame(now);
            synced = se_mainGameTimer->IsSynced();
        }
        ASSERT_TRUE(synced);
        EXPECT_LT(se_mainGameTimer->SmoothedSystemTime() - 1000, 10) << "synced by measurement, not by waiting";
        EXPECT_TRUE(se_mainGameTimer->IsSynced()) << "stays synced";
        se_KillGameTimer();
        text = recording.Text();
    }
    EXPECT_EQ(text.find("TIMER_SYNCED"), text.rfind("TIMER_SYNCED")) << "recorded once";
    ASSERT_NE(text.find("TIMER_SYNCED"), std::string::npos);

    // played back, the recording decides: synced exactly where it says
    st_ResetRecorderStateForTests();
    {
        MemoryPlayback playback("\nOTHER 1\n");
        Create(0);
        // The playback does not hold the mark, so the timer must not call itself synced.
        EXPECT_FALSE(se_mainGameTimer->IsSynced());
        se_KillGameTimer();
    }
    st_ResetRecorderStateForTests();
    {
        MemoryPlayback playback("\nTIMER_SYNCED\nMORE 1\n");
        Create(0);
        // The mark is next in the playback, so the timer is synced at once although no sync has
        // arrived.
        EXPECT_TRUE(se_mainGameTimer->IsSynced());
        EXPECT_TRUE(se_mainGameTimer->IsSynced()) << "and stays synced";
        se_KillGameTimer();
    }
}

TEST_F(ClientTimerTest, WaitingLongEnoughCountsAsSynced)
{
    Create(0);
    EXPECT_FALSE(se_mainGameTimer->IsSynced());
    // One frame, 10.5 s after the creation and with no sync in between, is enough.
    Frame(1010.5);
    EXPECT_TRUE(se_mainGameTimer->IsSynced());
}
} // namespace
