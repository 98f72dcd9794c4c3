// The AI players: the characters of "aiplayers.cfg" and their IQ, the
// choice of free characters, how many AI players a game gets and how they
// fill teams, their colours, the AI team and the release of all of them.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/people/team_support.h"
#include "gAICharacter.h"
#include "gAIPlayer.h"
#include "tException.h"

namespace
{
using team_test::TeamTest;

// name, 13 integers from first up (each property i is first + i), description
std::string CharacterLine(char const *name, int first, char const *description = "")
{
    std::string line = name;
    for (int i = 0; i < gAICharacter::PROPERTIES; ++i)
        line += " " + std::to_string(first);
    return line + (*description ? std::string(" ") + description : "") + "\n";
}

class AIRosterTest : public TeamTest
{
protected:
    void SetUp() override
    {
        TeamTest::SetUp();
        // the bundled languages behind the team messages, as on the server
        LoadEchoLanguage("ai_roster_test.txt", "language TeamTest\n", "TeamTest", EchoFallback::Bundled);
        tDirectories::SetConfig(tString(tree.Path("config").c_str()));
        tDirectories::SetUserConfig(tString());
        gAICharacter::s_Characters.clear();
        eTeam::balanceWithAIs = true;
    }
    void TearDown() override
    {
        gAIPlayer::ClearAll();
        gAICharacter::s_Characters.clear();
        sg_SetAIThinkScale(nullptr);
        eTeam::balanceWithAIs = true;
        TeamTest::TearDown();
    }
    void Characters(std::string const &text)
    {
        tree.Write("config/aiplayers.cfg", text);
        gAICharacter::LoadAll(tString("aiplayers.cfg"));
    }
    // characters c0 .. c(n-1) of rising IQ (all properties i)
    void RisingCharacters(int n)
    {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += CharacterLine(("c" + std::to_string(i)).c_str(), i);
        Characters(text);
    }
    // a human of this server in a team of his own
    ePlayerNetID *Playing(char const *name)
    {
        ePlayerNetID *p = Human(name);
        TeamOf({p});
        return p;
    }
    // the names of the AI players in the game, sorted
    static std::string AINames()
    {
        std::vector<std::string> names;
        for (int i = 0; i < se_PlayerNetIDs.Len(); ++i)
            if (dynamic_cast<gAIPlayer *>(se_PlayerNetIDs(i)))
                names.push_back(se_PlayerNetIDs(i)->GetName().c_str());
        std::sort(names.begin(), names.end());
        std::string out;
        for (auto const &n : names)
            out += (out.empty() ? "" : " ") + n;
        return out;
    }
    static int AICount()
    {
        int n = 0;
        for (int i = 0; i < se_PlayerNetIDs.Len(); ++i)
            if (dynamic_cast<gAIPlayer *>(se_PlayerNetIDs(i)))
                ++n;
        return n;
    }
};

TEST_F(AIRosterTest, CharacterFileLinesCommentsAndBrokenLines)
{
    Characters("# a comment 1 2 3 4 5 6 7 8 9 10 11 12 13\n"
               "\n" +
               CharacterLine("Zero", 0, "all zeros here") +
               "Short 1 2 3 4 5 6 7 8 9 10 11 12\n"
               "Bare 1 2 3 4 5 6 7 8 9 10 11 12 13\n"
               "Odd 1 2 x 4 5 6 7 8 9 10 11 12 13 lost words\n" +
               CharacterLine("Ten", 10));
    auto const &c = gAICharacter::s_Characters;
    ASSERT_EQ(c.size(), 4u);
    EXPECT_STREQ(c[0].name.c_str(), "Zero");
    EXPECT_STREQ(c[0].description.c_str(), "all zeros here");
    EXPECT_NEAR(c[0].iq, 10.0 / 101, 1e-4);
    EXPECT_STREQ(c[1].name.c_str(), "Bare");
    EXPECT_STREQ(c[1].description.c_str(), "");
    EXPECT_EQ(c[1].properties[12], 13);
    EXPECT_NEAR(c[1].iq, (10 + 100 * 55) / 101.0, 1e-3);
    // a token that is no number: 0 there and after it, no description
    EXPECT_STREQ(c[2].name.c_str(), "Odd");
    EXPECT_EQ(c[2].properties[1], 2);
    EXPECT_EQ(c[2].properties[2], 0);
    EXPECT_EQ(c[2].properties[12], 0);
    EXPECT_STREQ(c[2].description.c_str(), "");
    EXPECT_NEAR(c[3].iq, 99.11, 1e-2);
}

TEST_F(AIRosterTest, ShippedCharactersAreDistinctAndSpreadOverTheIQs)
{
    tDirectories::SetConfig(tString(VX_DATA_DIR "/config"));
    gAICharacter::LoadAll(tString("aiplayers.cfg"));
    auto const &c = gAICharacter::s_Characters;
    ASSERT_GE(c.size(), 8u);
    std::set<std::string> names;
    for (auto const &character : c)
    {
        EXPECT_TRUE(names.insert(character.name.c_str()).second) << character.name;
        EXPECT_FALSE(character.description.Empty()) << character.name;
        EXPECT_GE(character.properties[10], AI_STATE_SURVIVE) << character.name;
        EXPECT_LE(character.properties[10], AI_STATE_CLOSE_COMBAT) << character.name;
    }
    EXPECT_LT(BestIQ(0)->iq, 10);
    EXPECT_GT(BestIQ(1000)->iq, 90);
}

TEST_F(AIRosterTest, MissingFileGivesNoCharactersAndNoAIPlayers)
{
    gAICharacter::LoadAll(tString("aiplayers.cfg"));
    EXPECT_TRUE(gAICharacter::s_Characters.empty());
    EXPECT_EQ(BestIQ(50), nullptr);
    Playing("Alice");
    gAIPlayer::SetNumberOfAIs(3, 0, 50);
    EXPECT_EQ(AICount(), 0);
}

TEST_F(AIRosterTest, BestIQPicksTheNearestFreeCharacterTiesToTheLaterOne)
{
    Characters(CharacterLine("low", 1) + CharacterLine("midA", 5) + CharacterLine("high", 9) +
               CharacterLine("midB", 5));
    EXPECT_STREQ(BestIQ(1000)->name.c_str(), "high");
    EXPECT_STREQ(BestIQ(0)->name.c_str(), "low");
    EXPECT_STREQ(BestIQ(BestIQ(1000)->iq - 40)->name.c_str(), "midB");

    // a character in use is not free
    tJUST_CONTROLLED_PTR<gAIPlayer> ai(new gAIPlayer());
    ai->SetCharacter(BestIQ(1000));
    EXPECT_STREQ(BestIQ(1000)->name.c_str(), "midB");
}

TEST_F(AIRosterTest, NumberOfAIPlayersSettlesOneStepOfAtMostFourPerCall)
{
    struct
    {
        int num, minPlayers, humans;
        std::vector<int> counts; // after each call
    } const cases[] = {
        {0, 4, 1, {3, 3}},
        {2, 0, 1, {2, 2}},
        {2, 0, 3, {2, 2}},
        {0, 0, 1, {0}},
        {6, 0, 1, {4, 6, 6}},      // at most tries + 1 per call
        {0, 9, 1, {4, 8, 8}},      // only eight characters exist
        {2, 6, 2, {4, 4}},         // max(num, minPlayers - humans)
    };
    for (auto const &c : cases)
    {
        RisingCharacters(8);
        for (int h = 0; h < c.humans; ++h)
            Playing(("h" + std::to_string(h)).c_str());
        for (size_t call = 0; call < c.counts.size(); ++call)
        {
            gAIPlayer::SetNumberOfAIs(c.num, c.minPlayers, 50);
            EXPECT_EQ(AICount(), c.counts[call]) << c.num << " " << c.minPlayers << " " << c.humans << " call " << call;
        }
        // no character is used twice
        std::set<std::string> used;
        for (int i = 0; i < se_PlayerNetIDs.Len(); ++i)
        {
            if (dynamic_cast<gAIPlayer *>(se_PlayerNetIDs(i)))
            {
                EXPECT_TRUE(used.insert(se_PlayerNetIDs(i)->GetName().c_str()).second);
            }
        }
        gAIPlayer::ClearAll();
        players_.clear();
        teams_.clear();
        eTeam::UnlistAll();
        gAICharacter::s_Characters.clear();
    }
}

TEST_F(AIRosterTest, ASecondHumanPushesOneAIPlayerOut)
{
    RisingCharacters(8);
    Playing("Alice");
    gAIPlayer::SetNumberOfAIs(0, 4, 50);
    EXPECT_EQ(AICount(), 3);
    Playing("Bob");
    gAIPlayer::SetNumberOfAIs(0, 4, 50);
    EXPECT_EQ(AICount(), 2);
    ASSERT_NE(sg_ExistingAITeam(), nullptr);
    EXPECT_EQ(sg_ExistingAITeam()->NumPlayers(), 2);
    EXPECT_EQ(sg_ExistingAITeam()->NumHumanPlayers(), 0);
}

TEST_F(AIRosterTest, CharactersConvergeOnTheWantedIQ)
{
    RisingCharacters(8); // c0 .. c7, IQ rising
    Playing("Alice");
    float wanted = gAICharacter::s_Characters[6].iq;
    gAIPlayer::SetNumberOfAIs(2, 0, 1000);
    EXPECT_EQ(AINames(), "c6 c7");
    // the far one is swapped for a nearer one, a few per call
    for (int call = 0; call < 3; ++call)
        gAIPlayer::SetNumberOfAIs(2, 0, static_cast<int>(wanted));
    EXPECT_EQ(AICount(), 2);
    EXPECT_NE(AINames().find("c6"), std::string::npos) << AINames();
    // settled: an equally near character is no reason to swap
    std::string settled = AINames();
    gAIPlayer::SetNumberOfAIs(2, 0, static_cast<int>(wanted));
    EXPECT_EQ(AINames(), settled);
}

TEST_F(AIRosterTest, AIPlayersFillHumanTeamsToTheLargestOne)
{
    RisingCharacters(8);
    ePlayerNetID *a = Human("A");
    ePlayerNetID *b = Human("B");
    ePlayerNetID *c = Human("C");
    eTeam *big = TeamOf({a, b, c});
    eTeam *small = TeamOf({Human("D")});
    eTeam::maxPlayers = 4;

    gAITeam::BalanceWithAIs(false);
    EXPECT_EQ(small->NumAIPlayers(), 0);

    gAITeam::BalanceWithAIs(true);
    EXPECT_EQ(big->NumAIPlayers(), 0);
    EXPECT_EQ(small->NumAIPlayers(), 2);
    // the strongest characters go first
    EXPECT_EQ(AINames(), "c6 c7");

    // when the team grows, the weakest AI leaves
    Join(Human("E"), small);
    gAITeam::BalanceWithAIs(true);
    EXPECT_EQ(small->NumAIPlayers(), 1);
    EXPECT_EQ(AINames(), "c7");
}

// Team sizes may ask for any number of AI players: the slots are filled
// while free characters last, and the call returns when they run out (it
// once went on counting the empty slots up to the size asked for).
TEST_F(AIRosterTest, TeamSizesBeyondTheCharactersTakeEveryCharacterOnce)
{
    struct Case
    {
        int minPlayers, maxPlayers;
    } const cases[] = {{1000000000, 1000000000}, {2147483647, 2147483647}, {2147483647, 10}};
    RisingCharacters(3);
    eTeam *first = TeamOf({Human("A")});
    eTeam *second = TeamOf({Human("B"), Human("C")});
    for (Case const &c : cases)
    {
        eTeam::minPlayers = c.minPlayers;
        eTeam::maxPlayers = c.maxPlayers;
        gAITeam::BalanceWithAIs(true);
        EXPECT_EQ(AICount(), 3) << c.minPlayers << " " << c.maxPlayers;
        EXPECT_EQ(first->NumAIPlayers() + second->NumAIPlayers(), 3) << c.minPlayers << " " << c.maxPlayers;
        // a second call finds no free character either
        gAITeam::BalanceWithAIs(true);
        EXPECT_EQ(AICount(), 3) << c.minPlayers << " " << c.maxPlayers;
        gAIPlayer::ClearAll();
    }
}

TEST_F(AIRosterTest, EmptyTeamsAreFilledOnlyUpToTheLeastNumberOfTeams)
{
    RisingCharacters(8);
    eTeam::maxPlayers = 4;
    eTeam::minTeams = 2;
    eTeam *humans = TeamOf({Human("A"), Human("B")});
    eTeam *first = NewTeam();
    first->List();
    eTeam *second = NewTeam();
    second->List();

    // without balancing, teams of humans stay as they are; of the empty
    // teams, walked from the last listed, one is filled to make two teams
    gAITeam::BalanceWithAIs(false);
    EXPECT_EQ(humans->NumAIPlayers(), 0);
    EXPECT_EQ(second->NumAIPlayers(), 2);
    EXPECT_EQ(first->NumAIPlayers(), 0);
}

TEST_F(AIRosterTest, AIPlayersWithoutATeamWishLeaveTheGame)
{
    RisingCharacters(4);
    Playing("Alice");
    gAIPlayer::SetNumberOfAIs(2, 0, 50);
    ASSERT_EQ(AICount(), 2);
    tJUST_CONTROLLED_PTR<gAIPlayer> strayed;
    for (int i = 0; i < se_PlayerNetIDs.Len() && !strayed; ++i)
        strayed = dynamic_cast<gAIPlayer *>(se_PlayerNetIDs(i));
    strayed->SetTeam(nullptr);
    // it goes, and a fresh one takes its place
    gAIPlayer::SetNumberOfAIs(2, 0, 50);
    EXPECT_LT(strayed->ListID(), 0);
    EXPECT_EQ(strayed->CurrentTeam(), nullptr);
    EXPECT_EQ(AICount(), 2);
    EXPECT_EQ(gAIPlayer::Count(), 2);
    EXPECT_EQ(sg_ExistingAITeam()->NumPlayers(), 2);
}

TEST_F(AIRosterTest, TheAITeamTakesNoHumansAndIsLeftOutOfBalancing)
{
    gAITeam *team = AITeam();
    EXPECT_EQ(AITeam(), team);
    ePlayerNetID *alice = Human("Alice");
    tJUST_CONTROLLED_PTR<gAIPlayer> ai(new gAIPlayer());
    EXPECT_FALSE(team->PlayerMayJoin(alice));
    EXPECT_TRUE(team->PlayerMayJoin(ai));
    EXPECT_FALSE(team->BalanceThisTeam());
    EXPECT_FALSE(team->IsHuman());
    EXPECT_EQ(team->CreatorDescriptor().ID(), 331);
}

TEST_F(AIRosterTest, ClearAllReleasesEveryAIPlayerAndTheEmptyAITeam)
{
    RisingCharacters(3);
    Playing("Alice");
    gAIPlayer::SetNumberOfAIs(3, 0, 50);
    EXPECT_EQ(AICount(), 3);
    EXPECT_EQ(gAIPlayer::Count(), 3);
    gAIPlayer::ClearAll();
    EXPECT_EQ(AICount(), 0);
    EXPECT_EQ(gAIPlayer::Count(), 0);
    EXPECT_EQ(sg_ExistingAITeam(), nullptr);
}

TEST_F(AIRosterTest, ServerOwnedNotHumanWithACharityOf300)
{
    tJUST_CONTROLLED_PTR<gAIPlayer> ai(new gAIPlayer());
    ai->SetName("Bot");
    EXPECT_FALSE(ai->IsHuman());
    EXPECT_FALSE(ai->AcceptClientSync());
    EXPECT_EQ(std::string(ai->GetUserName().c_str()), "bot");
    EXPECT_EQ(ai->pingCharity, 300);
    EXPECT_EQ(ai->preferredTeamSize, 1);
    EXPECT_EQ(ai->CreatorDescriptor().ID(), 330);
    // without a character: the default thinking start
    EXPECT_EQ(ai->State(), AI_STATE_TRACE);
    EXPECT_EQ(ai->NextTime(), 10);
    EXPECT_EQ(ai->StateLockedUntil(), 30);
}

TEST_F(AIRosterTest, AIPlayersCreatedInARowChooseUncrowdedColours)
{
    std::set<std::vector<int>> colours;
    std::vector<tJUST_CONTROLLED_PTR<gAIPlayer>> ais;
    for (int i = 0; i < 6; ++i)
    {
        ais.emplace_back(new gAIPlayer());
        gAIPlayer *ai = ais.back();
        colours.insert({ai->r, ai->g, ai->b});
        // each component is int(15 x one of the table's values)
        float r, g, b;
        ai->Color(r, g, b);
        bool inTable = false;
        for (auto const &c : rgb_ai)
            inTable |= ai->r == static_cast<int>(15 * c[0]) && ai->g == static_cast<int>(15 * c[1]) &&
                       ai->b == static_cast<int>(15 * c[2]);
        EXPECT_TRUE(inTable);
    }
    EXPECT_EQ(colours.size(), 6u);
}

float HalfScale()
{
    return .5f;
}

TEST_F(AIRosterTest, ANewCycleStartsFromTheCharacter)
{
    Characters("Quick 0 0 0 0 0 0 0 0 0 0 2 8 12\n");
    tJUST_CONTROLLED_PTR<gAIPlayer> ai(new gAIPlayer());
    ai->SetCharacter(&gAICharacter::s_Characters[0]);
    // the scale comes from the game; without it this is an internal error
    testing::internal::CaptureStderr();
    EXPECT_THROW(ai->NewObject(), tException);
    std::string const err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("An AI player got a cycle before the game registered the thinking time scale.\n"
                       "Please send a Bug report!"),
              std::string::npos)
        << err;
    sg_SetAIThinkScale(&HalfScale);
    ai->NewObject();
    EXPECT_EQ(ai->State(), AI_STATE_PATH);
    EXPECT_FLOAT_EQ(ai->NextTime(), 4);
    EXPECT_FLOAT_EQ(ai->StateLockedUntil(), 12);
}
} // namespace
