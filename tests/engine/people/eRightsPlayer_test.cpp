// Rights of players in play: hiding and secret console text, the sliding
// play level, logging in and out with their announcements, the login road
// from message 204, "/login" and the login result, rename permission and
// forced names, and the timing detector of a player.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "eAccessLevel.h"
#include "eAccessLevelPlayer.h"
#include "eAuthRequest.h"
#include "eAuthRequestPlayer.h"
#include "eLadderLog.h"
#include "ePlayerNetID.h"
#include "eRename.h"
#include "eTeam.h"
#include "eUserConfig.h"
#include "eVote.h"
#include "eVoter.h"
#include "engine/people/rights_support.h"
#include "nAuthentication.h"
#include "nMachine.h"
#include "network/netobject_support.h"
#include "render/periphery_support.h"

namespace
{
// A player the server does not count as human.
class Bot : public ePlayerNetID
{
public:
    // Keeps these players out of the play level count, makes logins pass them by and exempts them
    // from the rename checks.
    bool IsHuman() const override { return false; }
};

class RightsPlayerTest : public ObjectsTest
{
protected:
    static void SetUpTestSuite() { rights_test::UseRightsLanguage(); }
    void SetUp() override
    {
        ObjectsTest::SetUp();
        Server();
        nAuthentication::Reset();
        // Finished login checks come back through this callback. Without it DeliverResults would
        // not reach se_LoginResult, and the failure message in the wish test would not appear.
        nAuthentication::SetLoginResultCallback(&se_LoginResult);
        // The login result test compares the whole ladder log with fixed lines, so nothing may be
        // put in front of them.
        se_ladderlogDecorateTS = false;
    }
    void TearDown() override
    {
        // The players are released first, while the network state of the base fixture is still up.
        players_.clear();
        nAuthentication::Reset();
        se_UserLevels().Clear();
        se_AuthorityLevels().Clear();
        se_UserAliases().Clear();
        se_BannedUsers().Clear();
        // The levels are global and several tests change them. Smaller numbers are stronger: 0 is
        // the owner, 19 the weakest logged-in level and 20 a player without a login.
        se_accessLevelAnnounceLogin = 20;
        se_accessLevelHideOf = 20;
        se_accessLevelHideTo = 5;
        se_accessLevelPlay = se_accessLevelPlaySliding = 20;
        se_accessLevelRequiredToPlay = 20;
        se_timebotActionMedium = eTimebotAction_Log;
        ObjectsTest::TearDown();
        nMachine::ClearAll();
    }

    // A player of client `client` (0: the server's own) at a level.
    ePlayerNetID *Player(int client, char const *name, int level = 20)
    {
        // The list keeps each player alive until TearDown, in the order of creation, so
        // players_[1] is the second one made. Tests that call this in a loop pile up players, and
        // the earlier ones stay in play.
        players_.emplace_back(new ePlayerNetID(-1));
        return Prepare(players_.back(), client, name, level);
    }
    // Separate from Player so that a Bot, which the caller creates and stores itself, gets the
    // same setup.
    ePlayerNetID *Prepare(ePlayerNetID *p, int client, char const *name, int level)
    {
        nNetObjectInternals::Owner(*p) = static_cast<unsigned short>(client);
        p->name = name;
        p->userName = name;
        // Three equal names mean that no rename is pending. The rename tests start from here and
        // let single names differ.
        p->nameFromClient = p->nameFromServer = p->nameFromAdmin = name;
        p->coloredName = name;
        if (level != 20)
        {
            // The level is granted with the owner's rights, which end with this block, so the test
            // body goes on at the level it had before.
            tCurrentAccessLevel granting(0, true);
            p->SetAccessLevel(level);
        }
        return p;
    }

    // connects clients 1 to n
    void Clients(int n)
    {
        for (int c = 1; c <= n; ++c)
            Connect(c);
    }

    // whether the client received a console text containing what
    bool Got(int client, std::string const &what)
    {
        for (std::string const &t : received_[client])
            if (t.find(what) != std::string::npos)
                return true;
        return false;
    }
    // collects what the connected clients received since the last call
    void Collect()
    {
        // Messages may still be waiting to be sent; without this step their texts would be missing
        // from the datagrams read below.
        sn_SendPlanned();
        for (size_t i = 0; i < clients_.size(); ++i)
        {
            int const client = static_cast<int>(i) + 1;
            for (auto &d : clients_[i]->Datagrams())
            {
                size_t pos = 0;
                while (d.size() - pos > 3)
                {
                    // A message takes three words of header, with the type first and the payload
                    // length in words third, followed by the payload. One with a length of 2 fills
                    // five words, so the next begins at pos + 5.
                    unsigned short const type = d[pos], len = d[pos + 2];
                    if (type == 8 && pos + 3 < d.size())
                    {
                        std::string s;
                        // The payload starts with the number of characters. They follow two to a
                        // word, so character 5 is the high byte of the third word after the count.
                        int const n = d[pos + 3];
                        for (int k = 0; k < n && pos + 4 + k / 2 < d.size(); ++k)
                        {
                            unsigned short const w = d[pos + 4 + k / 2];
                            unsigned char const lo = w & 0xFF;
                            // The low byte counts as signed, so one from 0x80 up has taken 1 from
                            // the high byte, and subtracting it again repairs that. For the word
                            // 0x60E4 the low byte is -28; 0x60E4 + 28 is 0x6100, and the high byte
                            // is 0x61, not 0x60.
                            unsigned char const hi =
                                static_cast<unsigned char>(static_cast<unsigned short>(w - static_cast<signed char>(lo)) >> 8);
                            s += static_cast<char>(k % 2 ? hi : lo);
                        }
                        received_[client].push_back(s);
                    }
                    pos += 3 + len;
                }
            }
        }
    }
    // Drops only what Collect has already read. Texts that are still planned or under way turn up
    // in the next Collect.
    void Forget() { received_.clear(); }

    // A log that was never written reads as empty text, so a test can check that a line is absent
    // before anything has been logged.
    std::string Ladder() { return tree_.Exists("var/ladderlog.txt") ? tree_.Read("var/ladderlog.txt") : ""; }

    periphery_test::ScratchTree tree_;
    std::vector<tJUST_CONTROLLED_PTR<ePlayerNetID>> players_;
    std::map<int, std::vector<std::string>> received_;
};
} // namespace

// ---------------------------------------------------------------- hiding

TEST_F(RightsPlayerTest, StealthPlayerHidesFromWeakerViewers)
{
    Clients(4);
    ePlayerNetID *hider = Player(1, "Hider", 2);
    hider->stealth = true;
    Player(2, "Six", 6);
    Player(3, "Five", 5);
    ePlayerNetID *admin = Player(4, "Admin", 20);

    // Viewers up to level 5 see through stealth. Six is weaker than that and is kept out, while
    // Five sits exactly on the limit and still sees the player.
    EXPECT_TRUE(se_Hide(hider, players_[1]));
    EXPECT_FALSE(se_Hide(hider, players_[2]));
    EXPECT_FALSE(se_Hide(hider, hider)) << "nobody hides from himself";

    ConsoleCapture console;
    // The admin has level 20 and would be refused by se_Hide, so he reads the text only because he
    // is passed as the admin. The hider is exempt as well, which leaves client 2 as the only one
    // without it.
    se_SecretConsoleOut(tOutput("secret\n"), hider, &se_Hide, admin, hider, &se_CanHide);
    Collect();
    EXPECT_TRUE(Got(1, "secret"));
    EXPECT_FALSE(Got(2, "secret"));
    EXPECT_TRUE(Got(3, "secret"));
    EXPECT_TRUE(Got(4, "secret")) << "the admin sees it whatever his level";
    EXPECT_TRUE(console.Contains("secret"));

    // without the right to hide, everyone reads it
    Forget();
    // The hider's level of 2 is now too weak for hiding, so se_CanHide fails and se_Hide no longer
    // counts, although the stealth flag is still set.
    se_accessLevelHideOf = 1;
    se_SecretConsoleOut(tOutput("open\n"), hider, &se_Hide, nullptr, nullptr, &se_CanHide);
    Collect();
    for (int c = 1; c <= 4; ++c)
        EXPECT_TRUE(Got(c, "open")) << c;

    // without stealth nothing is hidden
    Forget();
    // The right to hide is given back first, so that the missing flag alone explains the answer.
    se_accessLevelHideOf = 20;
    hider->stealth = false;
    EXPECT_FALSE(se_Hide(hider, players_[1]));
}

TEST_F(RightsPlayerTest, HidingPredicatesWithoutAViewerUseTheCommandLevel)
{
    ePlayerNetID *hider = Player(1, "Hider", 2);
    hider->stealth = true;
    {
        // Without a viewer the level of the running command is compared instead. Level 6 lies
        // beyond the limit of 5 and sees nothing, while level 2 in the next block does.
        tCurrentAccessLevel weak(6, true);
        EXPECT_TRUE(se_Hide(hider, nullptr));
        EXPECT_TRUE(se_cannotSeeConsole(hider, nullptr));
    }
    {
        tCurrentAccessLevel strong(2, true);
        EXPECT_FALSE(se_Hide(hider, nullptr));
        EXPECT_FALSE(se_cannotSeeConsole(hider, nullptr));
    }
    EXPECT_FALSE(se_NonHide(hider, nullptr));

    se_accessLevelAnnounceLogin = 15;
    ePlayerNetID *weak = Player(2, "Weak", 19);
    // Level 19 is weaker than the announcement limit of 15, so this login hides without any
    // stealth. The stealthy player at level 2 is within the limit and hides through the flag
    // alone, as the last check shows by clearing it.
    EXPECT_TRUE(se_CanHideLoginAnnouncement(weak));
    EXPECT_TRUE(se_HideLoginAnnouncement(weak, hider));
    EXPECT_TRUE(se_HideLoginAnnouncement(hider, weak)) << "a stealthy level-2 login hides";
    hider->stealth = false;
    EXPECT_FALSE(se_HideLoginAnnouncement(hider, weak)) << "an open level-2 login is announced";
}

TEST_F(RightsPlayerTest, ReservedScreenNameBelongsToItsLogin)
{
    {
        ConsoleCapture quiet;
        tCurrentAccessLevel owner(0, true);
        // The line holds the blank of the user name in escaped form, bob\_b, while the player
        // carries it plainly as "bob b". Both have to lead to the same login. The screen name is
        // matched without regard to case.
        std::istringstream line("RESERVE_SCREEN_NAME Bob bob\\_b@forum");
        tConfItemBase::LoadLine(line);
    }
    ePlayerNetID *owner = Player(1, "Bob", 15);
    owner->rawAuthenticatedName = "bob b@forum";
    ePlayerNetID *other = Player(2, "Bob", 15);
    other->rawAuthenticatedName = "bob@forum";
    ePlayerNetID *anonymous = Player(3, "Bob");
    anonymous->rawAuthenticatedName = "bob b@forum"; // only wished, not logged in

    EXPECT_FALSE(se_ScreenNameReservedForOther("bob", owner));
    EXPECT_TRUE(se_ScreenNameReservedForOther("bob", other));
    EXPECT_TRUE(se_ScreenNameReservedForOther("bob", anonymous));
    // With no player to compare, nobody can be the owner, so the name counts as taken.
    EXPECT_TRUE(se_ScreenNameReservedForOther("bob", nullptr));
    EXPECT_FALSE(se_ScreenNameReservedForOther("carl", other));
    // TearDown does not clear this table, so the reservation would otherwise reach later tests.
    se_ReservedScreenNames().Clear();
}

// ---------------------------------------------------------------- play level

TEST_F(RightsPlayerTest, PlayLevelCountsHumansWithATeamWish)
{
    se_accessLevelPlaySliding = 0;
    tJUST_CONTROLLED_PTR<eTeam> team(new eTeam());
    // All four are strong enough for level 0, but only the first three wish for a team. The fourth
    // is in the game and must still not be counted.
    for (int i = 0; i < 4; ++i)
    {
        ePlayerNetID *p = Player(i + 1, "P", 0);
        if (i < 3)
            p->SetNextTeamLink(team);
    }
    players_.emplace_back(new Bot);
    Prepare(players_.back(), 0, "Bot", 0);
    players_.back()->SetNextTeamLink(team);

    UpdateAccessLevelRequiredToPlay();
    EXPECT_EQ(se_AccessLevelRequiredToPlay(), 20) << "three humans and a bot are not four players";

    // This wish brings the number of humans to four, and the required level slides from 20 to 0 in
    // a single update.
    players_[3]->SetNextTeamLink(team);
    ConsoleCapture console;
    UpdateAccessLevelRequiredToPlay();
    EXPECT_EQ(se_AccessLevelRequiredToPlay(), 0);
    EXPECT_TRUE(console.Contains("access_level_play_changed(L20,L0)"));
    // The players live on until TearDown, while the team pointer is local to this test, so the
    // links are taken off before it goes.
    for (auto &p : players_)
        p->SetNextTeamLink(nullptr);
}

// ---------------------------------------------------------------- logging in and out

TEST_F(RightsPlayerTest, LoginGrantsTheConfiguredLevelWhateverCommandRuns)
{
    Clients(2);
    ePlayerNetID *p = Player(1, "Ann");
    Player(2, "Other");
    {
        tCurrentAccessLevel weak(20, true); // a chat command of a plain player
        ConsoleCapture console;
        // The running command has only level 20, yet the login must give 15. The check for the
        // missing "security violation" shows that the grant is not judged by the rights of whoever
        // happens to run the command.
        se_Authenticate(*p, "ann@forum", 15);
        EXPECT_EQ(p->GetAccessLevel(), 15);
        EXPECT_EQ(std::string(p->rawAuthenticatedName.c_str()), "ann@forum");
        EXPECT_FALSE(console.Contains("security violation"));
        EXPECT_TRUE(console.Contains("login_message_special(Ann,ann@forum,L15,)"));
    }
    Collect();
    EXPECT_TRUE(Got(2, "login_message_special(Ann,ann@forum,L15,)")) << "a level-15 login is announced";

    // a second login of a logged-in player changes nothing
    se_Authenticate(*p, "other@forum", 3);
    // The second login offered the stronger level 3, so a changed level would show at once that it
    // had been accepted.
    EXPECT_EQ(p->GetAccessLevel(), 15);
    EXPECT_EQ(std::string(p->rawAuthenticatedName.c_str()), "ann@forum");

    // logging out
    Forget();
    ConsoleCapture console;
    se_DeAuthenticate(*p);
    EXPECT_EQ(p->GetAccessLevel(), 20);
    EXPECT_TRUE(p->rawAuthenticatedName.Empty());
    // The message still names ann@forum although the player's login is already empty, so the text
    // has to use the name from before it was cleared.
    EXPECT_TRUE(console.Contains("logout_message(Ann,ann@forum)"));
    EXPECT_FALSE(console.Contains("security violation"));
}

TEST_F(RightsPlayerTest, LoginLevelsAliasesAndBans)
{
    Clients(1);
    // The granted level comes with the login, but an entry for the user replaces it. An alias is
    // applied before that: a@b turns into c@d, whose entry gives 4, and c@d is also the name that
    // the player keeps.
    struct Case
    {
        char const *what;
        char const *config;
        char const *login;
        int granted;
        int level;
        char const *stored;
    } const cases[] = {
        {"a weak grant becomes the weakest logged-in level", "USER_LEVEL a@b 20", "a@b", 15, 19, "a@b"},
        {"the user entry decides", "USER_LEVEL a@b 3", "a@b", 15, 3, "a@b"},
        {"an alias changes name and level look-up", "USER_ALIAS a@b c@d\nUSER_LEVEL c@d 4", "a@b", 15, 4, "c@d"},
        {"a banned login ends at 20", "BAN_USER a@b", "a@b", 15, 20, "a@b"},
        {"a banned alias ends at 20", "USER_ALIAS a@b c@d\nBAN_USER c@d", "a@b", 15, 20, "c@d"},
        {"escaped keys: blanks in the user name", "USER_LEVEL \"a b@x\" 5", "a b@x", 15, 5, "a b@x"},
    };
    for (Case const &c : cases)
    {
        // Each row needs empty tables. The alias of the third row would otherwise turn the fourth
        // row's a@b into c@d, and the ban on a@b would no longer match.
        se_UserLevels().Clear();
        se_UserAliases().Clear();
        se_BannedUsers().Clear();
        {
            ConsoleCapture quiet;
            tCurrentAccessLevel owner(0, true);
            std::istringstream lines(c.config);
            tConfItemBase::LoadAll(lines);
        }
        // A fresh player for each row, because one that is already logged in ignores a further
        // login.
        ePlayerNetID *p = Player(1, "Ann");
        ConsoleCapture console;
        se_Authenticate(*p, c.login, c.granted);
        EXPECT_EQ(p->GetAccessLevel(), c.level) << c.what;
        EXPECT_EQ(std::string(p->rawAuthenticatedName.c_str()), c.stored) << c.what;
        // Level 20 appears only in the two ban rows, so this column also tells whether a kick is
        // expected.
        EXPECT_EQ(console.Contains("network_kill_banned"), c.level == 20) << c.what;
    }

    // a bot never logs in
    players_.emplace_back(new Bot);
    Prepare(players_.back(), 0, "Bot", 20);
    // The offered level 1 is far stronger than 20, so an accepted login could not go unnoticed.
    se_Authenticate(*players_.back(), "a@b", 1);
    EXPECT_EQ(players_.back()->GetAccessLevel(), 20);
}

TEST_F(RightsPlayerTest, BanKeysAreComparedInTheCallersForm)
{
    Clients(1);
    struct Case
    {
        char const *ban;     // the "BAN_USER" line's argument
        bool kickedAtWish;   // "/login" looks the plain name up
        bool kickedAtLogin;  // logging in looks the escaped name up
    } const cases[] = {
        {"\"bad guy@x\"", true, false},
        {"bad\\_guy@x", false, true},
    };
    for (Case const &c : cases)
    {
        se_BannedUsers().Clear();
        // A login begun in the row before would still be in process and would spoil the check
        // further down, so the state is reset and the callback registered again.
        nAuthentication::Reset();
        nAuthentication::SetLoginResultCallback(&se_LoginResult);
        {
            ConsoleCapture quiet;
            tCurrentAccessLevel owner(0, true);
            std::istringstream line(std::string("BAN_USER ") + c.ban);
            tConfItemBase::LoadLine(line);
        }
        ePlayerNetID *p = Player(1, "guy");
        {
            ConsoleCapture console;
            se_LoginFromChat(*p, "bad guy@x");
            EXPECT_EQ(console.Contains("network_kill_banned"), c.kickedAtWish) << c.ban;
            EXPECT_EQ(nAuthentication::LoginInProcess(p), !c.kickedAtWish) << c.ban;
        }
        ConsoleCapture console;
        // The login is completed directly, whatever became of the wish. In the first row the ban
        // key holds a plain blank, the escaped look-up passes it by, and the player ends at 15. In
        // the second row the key matches and he stays at 20.
        se_Authenticate(*p, "bad guy@x", 15);
        EXPECT_EQ(console.Contains("network_kill_banned"), c.kickedAtLogin) << c.ban;
        EXPECT_EQ(p->GetAccessLevel(), c.kickedAtLogin ? 20 : 15) << c.ban;
    }
}

TEST_F(RightsPlayerTest, WeakLoginIsAnnouncedOnlyToItselfAndTheConsole)
{
    Clients(2);
    se_accessLevelAnnounceLogin = 15;
    ePlayerNetID *p = Player(1, "Ann");
    // The other player has the strongest level there is. That he reads nothing shows that a hidden
    // announcement does not depend on the reader's rank.
    Player(2, "Other", 0);
    {
        ConsoleCapture quiet;
        tCurrentAccessLevel owner(0, true);
        std::istringstream line("USER_LEVEL ann@ 19");
        tConfItemBase::LoadLine(line);
    }
    ConsoleCapture console;
    se_Authenticate(*p, "ann@", 15);
    // The user entry turns the granted 15 into 19, which is weaker than the announcement limit of
    // 15. The login itself works, only its announcement stays private.
    EXPECT_EQ(p->GetAccessLevel(), 19);
    Collect();
    EXPECT_TRUE(Got(1, "login_message_special(Ann,ann@,L19,)"));
    EXPECT_FALSE(Got(2, "login_message_special"));
    EXPECT_TRUE(console.Contains("login_message_special(Ann,ann@,L19,)"));
}

TEST_F(RightsPlayerTest, OperatorLoginAndLogoutNameTheOperator)
{
    Clients(2);
    ePlayerNetID *p = Player(1, "Ann");
    ePlayerNetID *op = Player(2, "Op", 1);
    // Set apart from the screen name "Op", so the expected texts can tell which of the two names
    // an operator is announced by.
    op->userName = "op@forum";
    ConsoleCapture console;
    se_Authenticate(*p, "ann@", 7, op);
    EXPECT_EQ(p->GetAccessLevel(), 7);
    EXPECT_TRUE(console.Contains("login_message_special(Ann,ann@,L7,login_message_byorder(op@forum)"));
    se_DeAuthenticate(*p, op);
    EXPECT_TRUE(console.Contains("logout_message_deop(Ann,ann@,op@forum)"));
    EXPECT_EQ(p->GetAccessLevel(), 20);
}

// ---------------------------------------------------------------- the login road

TEST_F(RightsPlayerTest, LoginFromChatComposesTheName)
{
    Clients(1);
    // A text with an @ is a complete login and replaces an earlier wish. Otherwise an existing
    // wish is kept, even against "forum". With no wish, the text is the authority behind the
    // player's own name and loses its blanks at the end, so "forum  " gives ann@forum and an empty
    // text gives ann@.
    struct Case
    {
        char const *wished; // rawAuthenticatedName before
        char const *text;
        char const *login;
        char const *request; // user and authority of the login
    } const cases[] = {
        {"", "", "ann@", "login_message_requested(1,ann,)"},
        {"", "forum  ", "ann@forum", "login_message_requested(1,ann,forum)"},
        {"", "bob@forum", "bob@forum", "login_message_requested(1,bob,forum)"},
        {"kept@auth", "forum", "kept@auth", "login_message_requested(1,kept,auth)"},
        {"kept@auth", "new@other", "new@other", "login_message_requested(1,new,other)"},
    };
    for (Case const &c : cases)
    {
        // Drops the login that the row before started, so LoginInProcess speaks for this row
        // alone.
        nAuthentication::Reset();
        Forget();
        ePlayerNetID *p = Player(1, "ann");
        p->rawAuthenticatedName = c.wished;
        ConsoleCapture console;
        se_LoginFromChat(*p, c.text);
        EXPECT_EQ(std::string(p->rawAuthenticatedName.c_str()), c.login) << c.text;
        EXPECT_TRUE(nAuthentication::LoginInProcess(p)) << c.text;
        EXPECT_FALSE(p->loginWanted) << "a started login clears the wish";
        EXPECT_TRUE(console.Contains(c.request)) << c.text;
    }

    // a logged-in player is told so
    Forget();
    // A level of 15 is enough to count as logged in here, although no login name was stored.
    ePlayerNetID *in = Player(1, "in", 15);
    se_LoginFromChat(*in, "x");
    Collect();
    EXPECT_TRUE(Got(1, "login_request_redundant"));
    EXPECT_FALSE(nAuthentication::LoginInProcess(in));

    // a banned name is kicked instead
    {
        ConsoleCapture quiet;
        tCurrentAccessLevel owner(0, true);
        std::istringstream line("BAN_USER bad@x");
        tConfItemBase::LoadLine(line);
    }
    ePlayerNetID *bad = Player(1, "bad");
    ConsoleCapture console;
    se_LoginFromChat(*bad, "bad@x");
    EXPECT_TRUE(console.Contains("network_kill_banned"));
    EXPECT_FALSE(nAuthentication::LoginInProcess(bad));
}

TEST_F(RightsPlayerTest, LoginWishMessageFromTheOwnerOnly)
{
    Clients(2);
    ePlayerNetID *p = Player(1, "ann");
    // Called for its effect only: the player needs a network ID before a wish message can name it
    // through ID().
    p->GetID();
    ePlayerNetID *in = Player(1, "in", 15);
    in->GetID();

    // Builds the payload in the same way a client would and returns only its words, so each
    // delivery below can choose its sender freely.
    auto wish = [](unsigned short id, bool wanted, char const *login) {
        tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(se_LoginWantedDescriptor()));
        eLoginWish w;
        w.playerID = id;
        w.wanted = wanted;
        w.loginName = login;
        se_WriteLoginWish(*m, w);
        return m->AllData();
    };

    // The sender is client 2 while the player belongs to client 1. The same wish is accepted
    // further down when client 1 sends it, so the sender alone makes the difference.
    Deliver(204, 500, 2, wish(p->ID(), true, "ann@forum"));
    EXPECT_FALSE(nAuthentication::LoginInProcess(p)) << "another client's wish is ignored";
    EXPECT_TRUE(p->rawAuthenticatedName.Empty());

    Deliver(204, 501, 1, wish(in->ID(), true, "x@y"));
    EXPECT_FALSE(nAuthentication::LoginInProcess(in)) << "a logged-in player is left alone";

    // The ID 0 belongs to no player. Such a wish must be passed over, and the valid one right
    // after it must still take effect.
    Deliver(204, 502, 1, wish(0, true, "x@y"));
    Deliver(204, 503, 1, wish(p->ID(), true, "ann@forum"));
    EXPECT_TRUE(nAuthentication::LoginInProcess(p));
    EXPECT_EQ(std::string(p->rawAuthenticatedName.c_str()), "ann@forum");

    // without remote logins the request comes back as a failed login
    ConsoleCapture console;
    // Results wait until they are delivered, so the login is still in process before this call and
    // the failure is reported in it.
    nAuthentication::DeliverResults();
    EXPECT_TRUE(console.Contains("login_failed_message(")) << console.Text();
    Collect();
    EXPECT_TRUE(Got(1, "login_failed_message("));
    EXPECT_EQ(p->GetAccessLevel(), 20);
}

TEST_F(RightsPlayerTest, LoginResults)
{
    Clients(2);
    ePlayerNetID *first = Player(1, "First", 15);
    first->rawAuthenticatedName = "ann@forum";
    ePlayerNetID *second = Player(2, "Second");

    // User and authority come apart and are joined to ann@forum. The first player holds that very
    // login, so the result for the second is a duplicate although the check succeeded.
    nKrawall::nCheckResult result;
    result.username = "ann";
    result.authority = "forum";
    result.success = true;
    result.accessLevel = 15;
    result.user = second;
    // The first word of each entry becomes the key and the rest its text. Blanks before either of
    // them are dropped, so this one is logged as CLAN, the login and "red team".
    result.blurb = {"  CLAN  red team", "BADGE gold"};

    se_LoginResult(result);
    Collect();
    EXPECT_TRUE(Got(2, "login_request_failed_dup"));
    EXPECT_EQ(second->GetAccessLevel(), 20) << "the first keeps the login";
    // A refused duplicate must not write any blurb, otherwise the log would connect the lines with
    // a login that did not happen.
    EXPECT_EQ(Ladder().find("AUTHORITY_BLURB"), std::string::npos);

    se_DeAuthenticate(*first);
    se_LoginResult(result);
    EXPECT_EQ(second->GetAccessLevel(), 15);
    // The comparison covers the whole file, so it also proves that the refused attempt before
    // added nothing, and that the entries keep their order.
    EXPECT_EQ(Ladder(), "AUTHORITY_BLURB CLAN ann@forum red team\nAUTHORITY_BLURB BADGE ann@forum gold\n");

    // a result for a player that left does nothing
    nKrawall::nCheckResult gone;
    // The result counts as a success but has no player set, so this checks that the missing player
    // is noticed before a login is attempted.
    gone.success = true;
    se_LoginResult(gone);

    // a failed automatic answer asks again at once, for the name asked for
    ePlayerNetID *third = Player(1, "Third");
    third->rawAuthenticatedName = "third@x";
    nKrawall::nCheckResult failed;
    // The answer names another user and authority than the player asked for. The new request must
    // carry third and x from the player's own wish, not these two.
    failed.username = "claimed";
    failed.authority = "x/sub";
    failed.user = third;
    failed.automatic = true;
    failed.error.AddLiteral("wrong password");
    ConsoleCapture console;
    se_LoginResult(failed);
    EXPECT_TRUE(console.Contains("login_failed_message(wrong password)"));
    EXPECT_TRUE(nAuthentication::LoginInProcess(third));
    EXPECT_TRUE(console.Contains("login_message_requested(1,third,x)")) << console.Text();
}

// ---------------------------------------------------------------- renaming

TEST_F(RightsPlayerTest, RenamePermission)
{
    Clients(3);
    // The first three rows set every obstacle and are still allowed, so equal names, an empty
    // server name and bots are settled before any ban is looked at. A waiting forced name is
    // refused without a word. Only the forbidden rename is also reported to the moderator.
    struct Case
    {
        char const *what;
        char const *server, *client, *admin;
        bool human, renameAllowed, silenced, voteHolds;
        bool allowed;
        char const *owner;  // what the owner reads
        char const *mod;    // what a moderator (client 2) reads
        char const *plain;  // what a plain player (client 3) reads
    } const cases[] = {
        {"unchanged names", "A", "A", "A", true, false, true, true, true, "", "", ""},
        {"first name", "", "B", "", true, false, true, true, true, "", "", ""},
        {"a bot", "A", "B", "A", false, false, true, true, true, "", "", ""},
        {"forced name waiting", "A", "B", "F", true, true, false, false, false, "", "", ""},
        {"renaming forbidden", "A", "B", "A", true, false, false, false, false,
         "player_rename_rejected_admin(A,B)", "player_rename_rejected_admin(A,B)", ""},
        {"silenced", "A", "B", "A", true, true, true, false, false, "player_rename_silenced", "", ""},
        {"kick vote holds the name", "A", "B", "A", true, true, false, true, false,
         "player_rename_rejected_votekick(A,B)", "", ""},
        {"free to rename", "A", "B", "A", true, true, false, false, true, "", "", ""},
    };
    ePlayerNetID *mod = Player(2, "Mod", 1);
    Player(3, "Plain");
    // the owner's host votes, team or not; a kick vote holds the names of
    // its players for a while
    bool const spectatorsVote = se_allowVotingSpectator;
    se_allowVotingSpectator = true;
    for (Case const &c : cases)
    {
        ePlayerNetID *p;
        if (c.human)
            p = Player(1, "x");
        else
        {
            players_.emplace_back(new Bot);
            // The bot belongs to client 1 like the humans in the table, so a voter exists for it
            // and the vote lock applies to its row as well.
            p = Prepare(players_.back(), 1, "x", 20);
        }
        p->nameFromServer = c.server;
        p->nameFromClient = c.client;
        p->nameFromAdmin = c.admin;
        p->renameAllowed = c.renameAllowed;
        p->silenced = c.silenced;
        eVoter *voter = eVoter::GetPersistentVoter(p->Owner());
        ASSERT_NE(voter, nullptr) << c.what;
        // The voter belongs to the client and outlives the row, so the lock is written both ways.
        // The far past stands for a lock that has long run out.
        voter->nameLockTime_ = c.voteHolds ? se_VoteNow() : -1e30;
        Forget();
        ConsoleCapture console;
        EXPECT_EQ(se_IsAllowedToRename(*p), c.allowed) << c.what;
        // The second call repeats the messages of the first. That does no harm, since the checks
        // below ask only whether a text arrived, not how often.
        EXPECT_EQ(p->IsAllowedToRename(), c.allowed) << c.what << " (through the player)";
        Collect();
        for (auto const &check : {std::make_pair(1, c.owner), std::make_pair(2, c.mod), std::make_pair(3, c.plain)})
        {
            // An empty expectation is a check of its own: the client may not have received any
            // rename text at all.
            if (*check.second)
                EXPECT_TRUE(Got(check.first, check.second)) << c.what << " client " << check.first;
            else
                EXPECT_FALSE(Got(check.first, "player_rename")) << c.what << " client " << check.first;
        }
    }
    // The setting is global and TearDown does not touch it, so it is put back here.
    se_allowVotingSpectator = spectatorsVote;
    (void)mod;
}

TEST_F(RightsPlayerTest, ForcedNameIsCutAnnouncedAndLocksRenaming)
{
    ePlayerNetID *p = Player(1, "Old");
    p->r = 15;
    p->g = 0;
    p->b = 0;
    ConsoleCapture console;
    se_ForceName(*p, "A very long forced name");
    // The name is cut to 15 characters, which ends it in the middle of "forced". The cut form is
    // stored and also announced.
    EXPECT_EQ(std::string(p->nameFromAdmin.c_str()), "A very long for");
    EXPECT_FALSE(p->renameAllowed);
    std::string const text = console.Text();
    EXPECT_NE(text.find("player_will_be_renamed("), std::string::npos) << text;
    EXPECT_NE(text.find("A very long for"), std::string::npos) << text;
    EXPECT_NE(text.find(",Old"), std::string::npos) << text;
    // Two reasons refuse the rename now: the name from the admin differs from the server's "Old",
    // and renaming was switched off together with it.
    EXPECT_FALSE(se_IsAllowedToRename(*p)) << "the forced name waits for the next name update";

    sn_SetNetStateRaw(nCLIENT);
    ePlayerNetID *q = Player(1, "Keep");
    se_ForceName(*q, "New");
    EXPECT_EQ(std::string(q->nameFromAdmin.c_str()), "Keep") << "nothing on a client";
    // The rest of the fixture works as a server, so the state returns before the cleanup.
    sn_SetNetStateRaw(nSERVER);
}

// ---------------------------------------------------------------- timing

TEST_F(RightsPlayerTest, TimingSamplesReachThePlayersDetector)
{
    Clients(1);
    se_timebotActionMedium = eTimebotAction_Kick;
    ePlayerNetID *p = Player(1, "Tim");
    ConsoleCapture console;
    // No fixed number of samples is assumed. Equal steps of 0.01 are fed in until the detector's
    // level leaves 0, and the kick has to come from that last call.
    while (p->uncannyTimingDetector.GetLevel() == 0)
        p->AnalyzeTiming(0.01f);
    // The 1 is the client that owns the player, so the kick hits the right connection and gives
    // the detector's finding as its reason.
    EXPECT_TRUE(console.Contains("network_kill_log(1,timebot_action_medium(Tim)"));
}
