// The least form of the AI player: a server-owned, non-human player with its
// own creation descriptor.

#include <gtest/gtest.h>

#include <string>

#include "gAIPlayer.h"
#include "network/netobject_support.h"

namespace
{
class AIPlayerTest : public ObjectsTest
{
protected:
    void SetUp() override
    {
        ObjectsTest::SetUp();
        Server();
    }
};

TEST_F(AIPlayerTest, ServerOwnedAndNotHuman)
{
    tJUST_CONTROLLED_PTR<gAIPlayer> ai(new gAIPlayer());
    ai->SetName("Bot");
    EXPECT_FALSE(ai->IsHuman());
    EXPECT_FALSE(ai->AcceptClientSync());
    EXPECT_EQ(std::string(ai->GetUserName().c_str()), "bot");
    // defined values for the syncs it is sent in
    EXPECT_EQ(ai->pingCharity, 0);
    EXPECT_EQ(ai->preferredTeamSize, 1);
    EXPECT_EQ(ai->CreatorDescriptor().ID(), 330);
}
} // namespace
