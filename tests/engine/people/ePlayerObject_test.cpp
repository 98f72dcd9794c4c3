// A player and the game object it steers, through the real wiring: the
// object answers for its own life, death and team, and the networked
// objects reach their player through what the player code registers.

#include "engine/people/mod_support.h"

#include "tConfiguration.h"

namespace
{
using mod_test::ModTest;
using mod_test::SteeredObject;

class PlayerObjects : public ModTest
{
protected:
    // runs a console line with the owner's rights
    static void Console(std::string const &line)
    {
        tCurrentAccessLevel scope(0, true);
        std::istringstream s(line);
        tConfItemBase::LoadAll(s, false);
    }
    void Restart()
    {
        objects.Clear();
        players_.clear();
        teams_.clear();
        eTeam::UnlistAll();
    }
};

TEST_F(PlayerObjects, KillAndSuspensionKillTheSteeredObjectOnce)
{
    for (char const *line : {"KILL Ann", "SUSPEND Ann 2"})
    {
        ePlayerNetID *ann = Human("Ann");
        TeamOf({ann});
        SteeredObject *object = objects.Give(ann);
        Console(line);
        EXPECT_FALSE(object->Alive()) << line;
        EXPECT_EQ(object->kills, 1) << line;
        Console(line); // nothing left to kill
        EXPECT_EQ(object->kills, 1) << line;
        Restart();
    }
}

TEST_F(PlayerObjects, ATeamLivesWhileAMemberSteersALivingObject)
{
    ePlayerNetID *ann = Human("Ann");
    ePlayerNetID *bob = Human("Bob");
    eTeam *team = TeamOf({ann, bob});
    EXPECT_FALSE(team->Alive()) << "nobody steers anything";
    objects.Give(ann, false);
    EXPECT_FALSE(team->Alive()) << "a dead object";
    SteeredObject *living = objects.Give(bob);
    EXPECT_TRUE(team->Alive());
    living->Kill();
    EXPECT_FALSE(team->Alive());
}

TEST_F(PlayerObjects, SteeringKeepsThePlayerAndTheTeamListInStep)
{
    ePlayerNetID *ann = Human("Ann");
    eTeam *home = TeamOf({ann});
    eTeam *away = NewTeam();
    away->List();

    // an object of no team leaves the player where it is
    objects.Give(ann);
    EXPECT_EQ(ann->CurrentTeam(), home);
    EXPECT_EQ(Members(home), "Ann");

    // an object of another team takes the player there, out of the old list
    SteeredObject *object = objects.Give(ann, true, away);
    EXPECT_TRUE(ann->Object() == object);
    EXPECT_EQ(ann->CurrentTeam(), away);
    EXPECT_EQ(Members(away), "Ann");
    EXPECT_EQ(Members(home), "");
}

TEST_F(PlayerObjects, ThePlayerCodeHandsControlToItsObjects)
{
    ePlayerNetID *ann = Human("Ann");
    SteeredObject *object = objects.Give(ann);
    EXPECT_TRUE(ann->Object() == object);
    EXPECT_TRUE(object->Player() == ann);

    // a newer object takes over and the old one leaves the game
    SteeredObject *newer = objects.Give(ann);
    EXPECT_TRUE(ann->Object() == newer);
    EXPECT_TRUE(object->Player() == nullptr);

    // the player letting go takes the object out of the game
    ann->ClearObject();
    EXPECT_TRUE(ann->Object() == nullptr);
    EXPECT_TRUE(newer->Player() == nullptr);
}

// An object that stopped being steered (a dead cycle waiting for the round
// to end) still names its player; the player going away is forgotten by it
// instead of being left behind as a dangling pointer.
TEST_F(PlayerObjects, APlayerGoingAwayIsForgottenByItsObjects)
{
    ePlayerNetID *ann = Human("Ann");
    SteeredObject *object = objects.Give(ann);
    ann->object = nullptr; // the object left control by itself
    ASSERT_TRUE(object->Player() == ann);
    players_.clear();
    EXPECT_TRUE(object->Player() == nullptr);
}
} // namespace
