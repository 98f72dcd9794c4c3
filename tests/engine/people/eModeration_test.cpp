// Moderation on a server without clients: the short forms of the commands
// against their usage texts, punishments and permissions, suspensions and
// their count-down, level changes by "/op" and "/deop", "/admin" with its
// bar and level, the list of administrators, worth and slot keeping, and
// secret command arguments.

#include "engine/people/mod_support.h"

#include "eAccessLevel.h"
#include "eAuthRequestPlayer.h"
#include "eModeration.h"
#include "eUserConfig.h"
#include "tConfiguration.h"

namespace
{
using mod_test::ModTest;

// Runs a console line at a level.
void Console(std::string const &line, tAccessLevel level = 0)
{
    // Lower numbers mean more rights, and 0 is the owner. The scope ends with the function, so the
    // level holds for this call alone.
    tCurrentAccessLevel scope(level, true);
    std::istringstream s(line);
    tConfItemBase::LoadAll(s, false);
}

class Moderation : public ModTest
{
protected:
    void TearDown() override
    {
        // These tables and the default below are globals that USER_LEVEL, AUTHORITY_LEVEL and
        // SuspensionsCountDown change; left filled, they would turn up in the lists of later
        // tests.
        se_UserLevels().Clear();
        se_AuthorityLevels().Clear();
        se_suspendDefaultRounds = 5;
        ModTest::TearDown();
    }
};

TEST_F(Moderation, ShortFormsGiveTheUsage)
{
    Human("Ann");
    struct Case
    {
        char const *line;
        char const *said;
    } const cases[] = {
        {"KICK", "kick_usage"},
        {"KICK nobody_here", "kick_usage"},
        {"KICK_TO", "kickmove_usage(KICK_TO)"},
        {"MOVE_TO", "kickmove_usage(MOVE_TO)"},
        {"BAN", "ban_usage"},
        {"PLAYER_MESSAGE", "player_message_usage"},
        {"PLAYER_MESSAGE Ann", "player_message_usage"},
        // the owner of Ann is this server: no client to send to
        {"PLAYER_MESSAGE Ann \"two words\"", "player_message_usage"},
    };
    for (Case const &c : cases)
    {
        console.Clear();
        Console(c.line);
        EXPECT_TRUE(Told(c.said)) << c.line << ": " << Said();
    }

    // BAN names no usage when something follows the unknown user
    console.Clear();
    Console("BAN nobody_here 5 reason");
    EXPECT_FALSE(Told("ban_usage")) << Said();
}

TEST_F(Moderation, CommandsNeedTheirLevel)
{
    ePlayerNetID *ann = Human("Ann");
    // The rows come in pairs: the weakest level at which the command still runs, then the next
    // one, at which it does not.
    struct Case
    {
        char const *line;
        tAccessLevel level;
        bool runs;
    } const cases[] = {
        {"SILENCE Ann", 2, true},  {"SILENCE Ann", 3, false},
        {"SLAP Ann 1", 1, true},   {"SLAP Ann 1", 2, false},
        {"ALLOW_TEAM_CHANGE_PLAYER Ann", 7, true}, {"ALLOW_TEAM_CHANGE_PLAYER Ann", 8, false},
    };
    for (Case const &c : cases)
    {
        ann->silenced = false;
        ann->score = 0;
        ann->teamChangeAllowed = false;
        Console(c.line, c.level);
        // One test serves three commands because the fields were put at rest above: SILENCE sets
        // the flag, "SLAP Ann 1" moves the score away from 0, and the third command sets the
        // permission.
        bool const ran = ann->silenced || ann->score != 0 || ann->teamChangeAllowed;
        EXPECT_EQ(ran, c.runs) << c.line << " at " << c.level;
    }
}

TEST_F(Moderation, OnlyOnAServer)
{
    Human("Ann");
    sn_SetNetStateRaw(nSTANDALONE);
    console.Clear();
    Console("SILENCE Ann now");
    EXPECT_TRUE(Told("only_works_on_server(SILENCE,")) << Said();
    console.Clear();
    Console("DISALLOW_TEAM_CHANGE_PLAYER Ann");
    EXPECT_FALSE(Told("only_works_on_server")) << "works without a network too: " << Said();
    sn_SetNetStateRaw(nSERVER);
}

TEST_F(Moderation, PunishmentsAndPermissions)
{
    ePlayerNetID *ann = Human("Ann");
    objects.Give(ann);

    Console("SILENCE Ann");
    EXPECT_TRUE(ann->silenced);
    EXPECT_TRUE(Told("player_silenced(Ann"));
    console.Clear();
    Console("SILENCE Ann");
    EXPECT_EQ(Said(), "") << "already silenced";
    Console("UNSILENCE Ann");
    EXPECT_FALSE(ann->silenced);
    EXPECT_TRUE(Told("player_voiced(Ann"));

    console.Clear();
    // Without a number a slap takes one point. The number is what is taken, so -4 gives four: -1 +
    // 4 = 3.
    Console("SLAP Ann");
    EXPECT_EQ(ann->TotalScore(), -1);
    EXPECT_TRUE(Told("player_admin_slap_lose(Ann,1)")) << Said();
    Console("SLAP Ann -4");
    EXPECT_EQ(ann->TotalScore(), 3);
    EXPECT_TRUE(Told("player_admin_slap_win(Ann,4)")) << Said();
    console.Clear();
    Console("SLAP Ann 0");
    EXPECT_TRUE(Told("player_admin_slap_free(Ann")) << Said();
    EXPECT_EQ(ann->TotalScore(), 3);

    // the score stops at the bottom, and the log says what was taken
    Console("SLAP Ann 2147483647");
    EXPECT_EQ(ann->TotalScore(), 3 - 2147483647);
    console.Clear();
    // The score stands at 3 - 2147483647 = -2147483644. Five more would pass the lowest int,
    // -2147483648, so only 4 are taken and the message names 4.
    Console("SLAP Ann 5");
    EXPECT_EQ(ann->TotalScore(), -2147483647 - 1);
    EXPECT_TRUE(Told("player_admin_slap_lose(Ann,4)")) << "what could still be taken: " << Said();
    console.Clear();
    Console("SLAP Ann 2");
    EXPECT_EQ(ann->TotalScore(), -2147483647 - 1);
    EXPECT_EQ(Said(), "") << "nothing left to take";
    // The amount changes sign, and 2147483648 does not fit an int, so the gift ends at 2147483647:
    // -2147483648 + 2147483647 = -1.
    Console("SLAP Ann -2147483648");
    EXPECT_EQ(ann->TotalScore(), -1) << "the most negative slap gives the most points";

    Console("DISALLOW_RENAME_PLAYER Ann");
    EXPECT_FALSE(ann->renameAllowed);
    Console("ALLOW_RENAME_PLAYER Ann");
    EXPECT_TRUE(ann->renameAllowed);
    Console("DISALLOW_TEAM_CHANGE_PLAYER Ann");
    EXPECT_FALSE(ann->teamChangeAllowed);
    EXPECT_TRUE(Told("player_disallowed_teamchange(Ann)"));

    Console("RENAME Ann Zed Bee");
    EXPECT_EQ(std::string(ann->nameFromAdmin.c_str()), "Zed Bee");
}

TEST_F(Moderation, SuspensionsCountDown)
{
    ePlayerNetID *ann = Human("Ann");
    TeamOf({ann});
    mod_test::SteeredObject *object = objects.Give(ann);

    Console("SUSPEND Ann 2");
    EXPECT_EQ(ann->GetSuspended(), 2);
    EXPECT_TRUE(Told("player_suspended(Ann,2)")) << Said();
    EXPECT_EQ(object->kills, 1);
    EXPECT_EQ(ann->NextTeam(), nullptr) << "the team wish is cleared";

    console.Clear();
    Console("SUSPEND Ann 2");
    EXPECT_EQ(Said(), "") << "no change";

    ann->UpdateTeam();
    ePlayerNetID::UpdateSuspensions();
    EXPECT_EQ(ann->GetSuspended(), 1);
    // Each call takes off one round, 2 to 1 to 0, and reaching 0 brings the message.
    ePlayerNetID::UpdateSuspensions();
    EXPECT_EQ(ann->GetSuspended(), 0);
    EXPECT_TRUE(Told("player_no_longer_suspended(Ann")) << Said();

    Console("SUSPEND Ann");
    EXPECT_EQ(ann->GetSuspended(), 5) << "the default";
    Console("SUSPEND Ann -3");
    EXPECT_EQ(ann->GetSuspended(), 0) << "a negative count lifts it";
    se_suspendDefaultRounds = 0;
    Console("SUSPEND Ann 4");
    EXPECT_EQ(ann->GetSuspended(), 0) << "no default: no number read";
    se_suspendDefaultRounds = 5;
    Console("SUSPEND Ann 3");
    Console("UNSUSPEND Ann");
    EXPECT_EQ(ann->GetSuspended(), 0);
}

TEST_F(Moderation, WorthOfPlayers)
{
    ePlayerNetID *a = Human("A");
    ePlayerNetID *b = Human("B");
    // The criteria rank in order: being in a team, then the lower level number, then the earlier
    // join. "active first" lets A win at level 20 against 0, and "level next" lets A win with 15
    // against 20 although A joined later, 9 against 1.
    struct Case
    {
        char const *what;
        bool teamA, teamB;
        int levelA, levelB;
        double joinedA, joinedB;
        int expected;
    } const cases[] = {
        {"even", false, false, 20, 20, 5, 5, 0},
        {"active first", true, false, 20, 0, 9, 1, 1},
        {"level next", false, false, 15, 20, 9, 1, 1},
        {"earlier join last", false, false, 20, 20, 1, 9, 1},
        {"later join loses", false, false, 20, 20, 9, 1, -1},
    };
    tCurrentAccessLevel granting(0, true);
    for (Case const &c : cases)
    {
        if (c.teamA)
            TeamOf({a});
        if (c.teamB)
            TeamOf({b});
        a->SetAccessLevel(c.levelA);
        b->SetAccessLevel(c.levelB);
        a->timeJoined = c.joinedA;
        b->timeJoined = c.joinedB;
        EXPECT_EQ(se_comparePlayerWorth(a, b, 1), c.expected) << c.what;
        EXPECT_EQ(se_comparePlayerWorth(b, a, 1), -c.expected) << c.what;
        // Both players leave their teams before the teams are dropped, so the next row starts
        // without teams; one left over from "active first" would decide the rows after it.
        a->SetTeamForce(nullptr);
        a->UpdateTeamForce();
        b->SetTeamForce(nullptr);
        b->UpdateTeamForce();
        teams_.clear();
        eTeam::UnlistAll();
    }
    EXPECT_EQ(se_comparePlayerWorth(nullptr, nullptr, 1), 0);
    EXPECT_EQ(se_comparePlayerWorth(nullptr, a, 1), -1);
    // The third argument gives the direction. A player beats null, which would be 1, and -1 turns
    // that round.
    EXPECT_EQ(se_comparePlayerWorth(a, nullptr, -1), -1);
}

TEST_F(Moderation, SlotKeepingBanLength)
{
    // The function returns a reference to a value that lasts between calls, so it is zeroed here
    // and again at the end to keep this test apart from others.
    se_KickUnworthyBanLength() = 0;
    se_KickUnworthy(3);
    se_KickUnworthy(3);
    EXPECT_FLOAT_EQ(se_KickUnworthyBanLength(), 0.1f);
    se_KickUnworthy(-1);
    // The new value is seven eighths of the one before: 0.1 * 0.875 = 0.0875.
    EXPECT_FLOAT_EQ(se_KickUnworthyBanLength(), 0.0875f);
    EXPECT_GE(se_KickUnworthyRoundTime(), 0);
    se_KickUnworthyBanLength() = 0;
}

TEST_F(Moderation, OpArithmetic)
{
    tCurrentAccessLevel granting(0, true);
    ePlayerNetID *op = Human("Op");
    ePlayerNetID *guest = Human("Guest");
    ePlayerNetID *member = Human("Member");
    op->SetAccessLevel(2);
    tAccessLevel const opMax = se_accessLevelOpMax;
    struct Case
    {
        char const *what;
        // An operator at 2 can give 3 at best, one step weaker than his own level, so asking for 2
        // gives 3. With opMaxLevel 5 a request for 3 is held to 5. A request for 17 comes out as
        // 15.
        tAccessLevel opLevel, opMaxLevel, asked, result;
    } const cases[] = {
        {"one below the operator", 2, 2, 2, 3},
        {"no better than the op maximum", 2, 5, 3, 5},
        {"a weak request without L_OP configured ends at 15", 2, 2, 17, 15},
    };
    for (Case const &c : cases)
    {
        op->SetAccessLevel(c.opLevel);
        se_accessLevelOpMax = c.opMaxLevel;
        // The row before gave the guest a level; logging him out makes each row start from the
        // same state.
        se_DeAuthenticate(*guest);
        {
            // se_Op runs at the operator's own level, not at the owner level set for the test. The
            // block ends this scope before the result is checked.
            tCurrentAccessLevel running(c.opLevel, true);
            se_Op(op, guest, c.asked);
        }
        EXPECT_EQ(guest->GetAccessLevel(), c.result) << c.what;
    }
    se_accessLevelOpMax = opMax;

    // refusals
    console.Clear();
    // The loop left Op at 2, so Member at 1 outranks him and may not be changed by him.
    member->SetAccessLevel(1);
    EXPECT_FALSE(se_CanChangeAccess(op, member, "/op"));
    EXPECT_TRUE(Told("access_level_op_overpowered(/op)")) << Said();
    EXPECT_FALSE(se_CanChangeAccess(op, op, "/op"));
    EXPECT_TRUE(Told("access_level_op_self(/op)"));
    ePlayerNetID *weak = Human("Weak");
    weak->SetAccessLevel(15);
    EXPECT_FALSE(se_CanChangeAccess(weak, guest, "/deop"));
    EXPECT_TRUE(Told("access_level_op_denied(/deop)"));

    players_.emplace_back(new TestBot());
    ePlayerNetID *bot = players_.back();
    bot->SetName("Bot");
    console.Clear();
    se_OpBase(op, bot, "/op", 5);
    EXPECT_TRUE(Told("access_level_op_denied_ai(/op)")) << Said();
    EXPECT_EQ(bot->GetAccessLevel(), 20);

    // "/deop" of a guest that is not logged in changes nothing
    se_DeAuthenticate(*guest);
    console.Clear();
    std::istringstream s("Guest");
    se_DeOp(op, s, "/deop");
    EXPECT_TRUE(Told("access_level_op_same(/deop)")) << Said();
    std::istringstream empty("");
    console.Clear();
    se_DeOp(op, empty, "/deop");
    EXPECT_TRUE(Told("chatcommand_requires_player(/deop)")) << Said();
}

TEST_F(Moderation, RemoteCommandsAreBarredFromCasaclAndKeepTheLevel)
{
    tCurrentAccessLevel owner(0, true);
    ePlayerNetID *admin = Human("Admin");
    admin->SetAccessLevel(2);
    ePlayerNetID *ann = Human("Ann");
    {
        tCurrentAccessLevel speaker(2, true);
        // CASACL would raise the level to 0. That it did not is checked twice: the level is still
        // 2, and ADMINS, which needs the owner, gives no list.
        std::istringstream casacl("CASACL 0");
        se_AdminAdmin(admin, casacl);
        EXPECT_EQ(tCurrentAccessLevel::GetAccessLevel(), 2);
        std::istringstream thenAdmins("ADMINS");
        console.Clear();
        se_AdminAdmin(admin, thenAdmins);
        EXPECT_FALSE(Told("admin_list_end")) << "ADMINS needs the owner: " << Said();
        EXPECT_TRUE(Told("Remote admin command by "));

        std::istringstream silence("SILENCE Ann");
        se_AdminAdmin(admin, silence);
        EXPECT_TRUE(ann->silenced);
    }
    EXPECT_EQ(tCurrentAccessLevel::GetAccessLevel(), 0);

    // a speaker below "ACCESS_LEVEL_ADMIN" runs nothing
    admin->SetAccessLevel(se_accessLevelAdmin + 1);
    std::istringstream voice("VOICE Ann");
    se_AdminAdmin(admin, voice);
    EXPECT_TRUE(ann->silenced);
}

TEST_F(Moderation, ListOfAdministrators)
{
    tCurrentAccessLevel owner(0, true);
    Console("USER_LEVEL zed 1\nUSER_LEVEL Amy 1\nUSER_LEVEL bob 2\nUSER_LEVEL far 9\nAUTHORITY_LEVEL auth.org 2");
    console.Clear();
    Console("ADMINS");
    std::string said = Said();
    // Positions in the output are compared because the order is what counts: level 1 with Amy and
    // zed, then level 2 with auth.org before bob.
    size_t const amy = said.find("Amy"), zed = said.find("zed"), bob = said.find("bob");
    EXPECT_NE(amy, std::string::npos) << said;
    EXPECT_LT(amy, zed) << "sorted by lower-cased name";
    EXPECT_LT(zed, bob) << "best level first";
    EXPECT_EQ(said.find("far"), std::string::npos) << "weaker than ADMIN_LIST_MIN_ACCESS_LEVEL";
    EXPECT_LT(said.find("admin_list_authoritylevel(auth.org)"), bob) << "authorities first in a level";
    // The numbers are users, authorities and levels listed: Amy, zed and bob make 3, auth.org
    // makes 1, and levels 1 and 2 make 2.
    EXPECT_TRUE(Told("admin_list_end(ADMINS,3,1,2)")) << said;

    console.Clear();
    Console("ADMINS 9");
    EXPECT_TRUE(Told("far"));
    EXPECT_TRUE(Told("admin_list_end(ADMINS,1,0,1)")) << Said();
    console.Clear();
    // The bounds may come with the weaker level first: 5 to 0 takes in the same levels 1 and 2.
    Console("ADMINS 5 0");
    EXPECT_TRUE(Told("admin_list_end(ADMINS,3,1,2)")) << Said();

    // a requester who may not see everything
    ePlayerNetID *mod = Human("Mod");
    mod->SetAccessLevel(2);
    // With the limit at 1, a requester at level 2 does not see everyone, so "far" at level 9 stays
    // hidden although the owner's console could list it above.
    se_accessLevelListAdminsSeeEveryone = 1;
    console.Clear();
    std::istringstream s("9");
    se_ListAdmins(mod, s, "/admins");
    se_accessLevelListAdminsSeeEveryone = 2;
    EXPECT_FALSE(Told("far"));
}

TEST_F(Moderation, AdministratorsDifferingInCaseAreListedApart)
{
    tCurrentAccessLevel owner(0, true);
    // Each pair is equal once lower-cased, which is how the list is sorted. Keying on the
    // lower-cased name alone would merge the pairs and count one user and one authority instead of
    // two and two.
    Console("USER_LEVEL Bob 1\nUSER_LEVEL bob 1\nAUTHORITY_LEVEL Auth.org 2\nAUTHORITY_LEVEL auth.org 2");
    console.Clear();
    Console("ADMINS");
    std::string const said = Said();
    EXPECT_NE(said.find("Bob, bob"), std::string::npos) << said;
    EXPECT_NE(said.find("admin_list_authoritylevel(Auth.org)"), std::string::npos) << said;
    EXPECT_NE(said.find("admin_list_authoritylevel(auth.org)"), std::string::npos) << said;
    EXPECT_TRUE(Told("admin_list_end(ADMINS,2,2,2)")) << said;
}

TEST(SecretArguments, ShownAsTheCommandWordOnly)
{
    tConfItemBase *item = tConfItemBase::FindConfigItem(tString("PASSWORD"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->HasSecretArguments());
    // The command word is kept as typed, small letters and line break included, while leading
    // blanks and the arguments go. A known command without secrets and an unknown one pass
    // unchanged.
    struct Case
    {
        char const *line, *shown;
    } const cases[] = {
        {"PASSWORD 1 secret stuff", "PASSWORD"},
        {"  password 1 x\n", "password\n"},
        {"SILENCE Ann", "SILENCE Ann"},
        {"", ""},
        {"UNKNOWN_THING a b", "UNKNOWN_THING a b"},
    };
    for (auto const &c : cases)
        EXPECT_EQ(std::string(tConfItemBase::SecretSafeLine(tString(c.line)).c_str()), c.shown) << c.line;
}
} // namespace

namespace
{
TEST_F(Moderation, RemoteCommandsLeaveTheLevelAndTheBarAsTheyWereWhenTheyThrow)
{
    // The two commands throw different types because se_AdminAdmin treats them differently: the
    // first exception goes on to the caller, the second is handled inside.
    tConfItemFunc thrower("THROWING_REGTEST", [](std::istream &) { throw tGenericException("boom"); });
    tConfItemFunc aborter("ABORTING_REGTEST", [](std::istream &) { throw tAbortLoading("stop"); });
    tCurrentAccessLevel owner(0, true);
    ePlayerNetID *admin = Human("Admin");
    admin->SetAccessLevel(1);
    {
        tCurrentAccessLevel speaker(1, true);
        std::istringstream throwing("THROWING_REGTEST");
        // As the exception leaves se_AdminAdmin, the level and the bar have to be undone on the
        // way out; code placed after the command would be skipped.
        EXPECT_THROW(se_AdminAdmin(admin, throwing), tGenericException);
        EXPECT_EQ(tCurrentAccessLevel::GetAccessLevel(), 1);
        EXPECT_FALSE(tCasaclPreventer::InRInclude()) << "the bar ends with the command";

        console.Clear();
        std::istringstream aborting("ABORTING_REGTEST");
        // tAbortLoading ends inside the call and is reported as config_abort. Were it to escape,
        // this call without EXPECT_THROW would fail the test.
        se_AdminAdmin(admin, aborting);
        EXPECT_TRUE(Told("config_abort")) << Said();
        EXPECT_EQ(tCurrentAccessLevel::GetAccessLevel(), 1);
    }
}
} // namespace
