// The input event ring: capacity, order, time stamps, and its markers in
// debug recordings and playbacks.

#include <gtest/gtest.h>

#include <string>

#include "render/periphery_support.h"
#include "tRecorder.h"
#include "uInputQueue.h"
#include "uMenu.h"

using periphery_test::ScratchTree;

namespace
{
// A time source that returns one constant. Constructing it is enough to make it the source for
// event stamps, and its destruction withdraws it, so its scope decides which events it stamps.
class FixedTimer : public su_TimerCallback
{
public:
    explicit FixedTimer(float t) : t_(t) {}
    float Time() override { return t_; }

private:
    float t_;
};

class InputQueue : public ::testing::Test
{
protected:
    // The ring and quickexit outlive a single test, so both are reset before and after each one; a
    // leftover event or quit request would otherwise change the next result.
    void SetUp() override
    {
        su_ResetInputQueue();
        uMenu::quickexit = 0;
    }
    void TearDown() override
    {
        su_ResetInputQueue();
        uMenu::quickexit = 0;
    }
    ScratchTree tree;
};

TEST_F(InputQueue, EmptyRingDeliversNothing)
{
    // Nonzero start values show that a failed read overwrites both outputs with 0.
    int event = 5;
    float time = 3;
    EXPECT_FALSE(su_GetSDLInput(event, time));
    EXPECT_EQ(event, 0);
    EXPECT_EQ(time, 0);
}

TEST_F(InputQueue, HoldsNinetyNineEventsInOrder)
{
    // Storing returns true when the event is refused: 1 to 99 fit, and 100 is turned away.
    for (int i = 1; i <= 99; ++i)
        ASSERT_FALSE(su_StoreSDLEvent(i)) << i;
    int extra = 100;
    EXPECT_TRUE(su_StoreSDLEvent(extra));

    int event;
    float time;
    ASSERT_TRUE(su_GetSDLInput(event, time));
    EXPECT_EQ(event, 1);
    // The one read above freed a single slot, so 100 now fits and the ring holds 2 to 100.
    EXPECT_FALSE(su_StoreSDLEvent(extra));

    // the ring wraps around and keeps the order
    for (int expected = 2; expected <= 100; ++expected)
    {
        ASSERT_TRUE(su_GetSDLInput(event, time));
        EXPECT_EQ(event, expected);
    }
    EXPECT_FALSE(su_GetSDLInput(event, time));
}

TEST_F(InputQueue, NewestTimerStampsEvents)
{
    int event = 1;
    float time = -1;
    {
        FixedTimer older(1.5f);
        FixedTimer newer(2.5f);
        su_StoreSDLEvent(event);
        ASSERT_TRUE(su_GetSDLInput(event, time));
        EXPECT_EQ(time, 2.5f);
        // Even with nothing to deliver, the time output is set from the current timer, here 2.5.
        EXPECT_FALSE(su_GetSDLInput(event, time));
        EXPECT_EQ(time, 2.5f);
    }
    // the current source is gone: stamps are 0 again
    su_StoreSDLEvent(event);
    su_GetSDLInput(event, time);
    EXPECT_EQ(time, 0);
}

TEST_F(InputQueue, RecordingMarksDeliveredEventsOnly)
{
    std::string file = tree.Path("input.vxrec");
    {
        tFileRecording recording(file.c_str());
        int event = 7;
        float time;
        // nothing delivered: no markers
        EXPECT_FALSE(su_GetSDLInput(event, time));
        su_EndGetSDLInput();

        su_StoreSDLEvent(event);
        {
            // Leaving the guard's scope writes the ENDINPUT marker, so the explicit call after it
            // finds nothing open and adds no second one.
            uInputProcessGuard guard;
            ASSERT_TRUE(su_GetSDLInput(event, time));
        }
        // closed once only
        su_EndGetSDLInput();
        recording.Stop();
    }
    EXPECT_EQ(tree.Read("input.vxrec"), "\nINPUT\nENDINPUT");
}

TEST_F(InputQueue, PlaybackSectionsAreHonoured)
{
    tree.Write("play.vxrec", "\nINPUT\nENDINPUT\nEND\nMORE\n");
    tFilePlayback playback(tree.Path("play.vxrec").c_str());
    // The playback has to stand on its first section before a read can match INPUT.
    playback.AdvanceSection();

    int event = 9;
    float time;
    su_StoreSDLEvent(event);
    // the recorded "INPUT" is taken; the live event waits
    EXPECT_FALSE(su_GetSDLInput(event, time));
    EXPECT_EQ(event, 0);
    EXPECT_TRUE(playback.NextSectionIs("ENDINPUT"));
    EXPECT_TRUE(tRecorder::Playback("ENDINPUT"));

    // the end of the recorded run asks the program to quit
    EXPECT_EQ(uMenu::quickexit, 0);
    // END is the next section now, so this read sets quickexit to 2 and also delivers the 9 stored
    // earlier.
    EXPECT_TRUE(su_GetSDLInput(event, time));
    EXPECT_EQ(uMenu::quickexit, 2);
    EXPECT_EQ(event, 9);
}

TEST(InputScrambler, CountsNestedScopes)
{
    EXPECT_FALSE(uInputScrambler::Scrambled());
    {
        uInputScrambler a;
        {
            // Scopes are counted rather than flagged: when b ends, a still keeps input scrambled.
            uInputScrambler b;
            EXPECT_TRUE(uInputScrambler::Scrambled());
        }
        EXPECT_TRUE(uInputScrambler::Scrambled());
    }
    EXPECT_FALSE(uInputScrambler::Scrambled());
}
} // namespace
