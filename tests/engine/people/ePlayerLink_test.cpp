// The profiles' link to the player list: a profile's network player is the
// player of this process carrying its number.

#include <gtest/gtest.h>

#include "ePlayer.h"
#include "ePlayerNetID.h"
#include "network/netobject_support.h"

namespace
{
class ProfileLinkTest : public ObjectsTest
{
protected:
    void SetUp() override
    {
        ObjectsTest::SetUp();
        ePlayer::SetLink(nullptr);
    }
    void TearDown() override
    {
        players_.clear();
        ObjectsTest::TearDown();
    }
    ePlayerNetID *Player(int profile)
    {
        players_.emplace_back(new ePlayerNetID(profile));
        return players_.back();
    }
    std::vector<tJUST_CONTROLLED_PTR<ePlayerNetID>> players_;
};
} // namespace

TEST_F(ProfileLinkTest, NetworkPlayersAreFoundByProfileNumber)
{
    ePlayer *profile = ePlayer::PlayerConfig(1);
    ASSERT_NE(profile, nullptr);
    ePlayerLink &link = ePlayer::Link();

    // players of other profiles, remote and AI players (-1) do not count
    Player(-1);
    Player(2);
    EXPECT_FALSE(link.HasNetPlayer(1));
    profile->instantChatTexts[0] = "hello";
    EXPECT_FALSE(profile->Act(se_InstantChatAction(1), 1));

    ePlayerNetID *mine = Player(1);
    EXPECT_TRUE(link.HasNetPlayer(1));
    EXPECT_FALSE(link.HasControlledObject(1));
    // steering nothing: the turn hints stay off
    EXPECT_TRUE(ePlayer::VetoActiveTooltip(2));

    // an instant chat is now used; an ordinary action marks the player active
    EXPECT_TRUE(profile->Act(se_InstantChatAction(1), 1));
    mine->lastActivity = -1000;
    EXPECT_FALSE(profile->Act(&su_StandardActions().cycleBrake, 1));
    EXPECT_GT(mine->lastActivity, -1000);
    profile->instantChatTexts[0] = "";
}
