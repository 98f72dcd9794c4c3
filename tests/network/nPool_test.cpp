// Memory reuse of the network layer: the ring queue keeps its order across
// wrap-around and growth, pooled blocks are handed out again, and messages
// larger than their inline words keep every word.

#include <gtest/gtest.h>

#include <vector>

#include "nDescriptor.h"
#include "nMessage.h"
#include "nPool.h"
#include "network/nTestSupport.h"

namespace
{
void PoolHandler(nMessage &) {}
nDescriptor poolTestType(387, &PoolHandler, "pool test type", false);

TEST(PoolRingTest, FirstInFirstOutAcrossWrapAndGrowth)
{
    nRing<int> ring;
    std::vector<int> expected, got;
    int next = 0;
    // pushes outrun pops, so the ring wraps and then grows while wrapped
    for (int round = 0; round < 300; ++round)
    {
        for (int k = 0; k < 3; ++k)
        {
            ring.push_back(next);
            expected.push_back(next++);
        }
        for (int k = 0; k < 2; ++k)
        {
            got.push_back(ring.front());
            ring.pop_front();
        }
    }
    while (!ring.empty())
    {
        got.push_back(ring.front());
        ring.pop_front();
    }
    EXPECT_EQ(got, expected);
}

TEST(PoolBlockTest, ReleasedBlocksAreHandedOutAgain)
{
    typedef nFixedPool<40> Pool;
    void *a = Pool::Allocate();
    void *b = Pool::Allocate();
    int kept = Pool::Kept();
    Pool::Release(a);
    Pool::Release(b);
    EXPECT_EQ(Pool::Kept(), kept + 2);
    EXPECT_EQ(Pool::Allocate(), b); // the last one released first
    EXPECT_EQ(Pool::Allocate(), a);
    EXPECT_EQ(Pool::Kept(), kept);
    Pool::Release(a);
    Pool::Release(b);
}

TEST(PoolMessageTest, LargeMessagesKeepEveryWord)
{
    ResetNetwork();
    tJUST_CONTROLLED_PTR<nMessage> m = new nMessage(poolTestType);
    for (int i = 0; i < 1000; ++i)
        *m << static_cast<short>(i * 7);
    ASSERT_EQ(m->DataLen(), 1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(m->Data(i), static_cast<unsigned short>(i * 7)) << i;

    // and received ones, on the wire and back
    std::vector<unsigned short> wire = {htons(387), htons(0), htons(1000)};
    for (int i = 0; i < 1000; ++i)
        wire.push_back(htons(m->Data(i)));
    const unsigned short *cursor = wire.data();
    tJUST_CONTROLLED_PTR<nMessage> back = new nMessage(cursor, 1, static_cast<int>(wire.size()));
    EXPECT_EQ(back->AllData(), m->AllData());
}
} // namespace
