// Chat commands from clients: the dispatch of every command word with its
// rights and refusals (one table), upper-case words, listings, help topics,
// "/shuffle" positions, "/op" level arithmetic, "/admin" with its bar on
// "CASACL", and team management by managers.

#include "engine/people/chat_support.h"

#include "eAccessLevel.h"
#include "eChatCommands.h"
#include "eChatSpam.h"
#include "eModeration.h"
#include "eUserConfig.h"
#include "nLogin.h"

namespace
{
using chat_test::ChatTest;

// The keys listed here get values that echo the key and its arguments, the number being how many
// it takes: "player_list_end" with 2 reads "player_list_end(/players,2)". A test can then check
// which text was chosen and what was filled in, whatever the real wording.
void UseCommandTestLanguage()
{
    chat_test::UseChatTestLanguage();
    std::string text = EchoLanguageText(
        "ChatTest",
        {{"chatcommand_requires_player", 1}, {"access_level_op_denied", 1}, {"access_level_op_self", 1},
         {"access_level_op_overpowered", 1}, {"access_level_op_same", 1}, {"access_level_op_unclear", 1},
         {"access_level_admin_denied", 0}, {"player_list_end", 2}, {"player_list_search", 2},
         {"player_list_search_end", 2}, {"player_list_search_no_results", 2}, {"player_shuffle_error", 0},
         {"player_noshuffle", 0}, {"access_level_shuffle_up_denied", 2}, {"player_teamleave_disallowed", 0},
         {"invite_no_team", 1}, {"help_topic_not_found", 1}, {"help_topics_list_start", 0},
         {"login_request_redundant", 0}, {"access_level_rtfm_denied", 2}, {"own_ip_in_players", 0},
         {"vote_disabled_spectator", 0}, {"no_real_teams", 0}, {"player_silenced", 1}, {"player_voiced", 1},
         {"add_help_topic_success", 1}, {"remove_help_topic_success", 1}, {"remove_help_topic_notfound", 1},
         {"login_message_special", 4}, {"invite_team_locked", 1}, {"invite_team_unlocked", 1},
         {"invite_team_invite", 2}, {"invite_team_uninvite", 2}, {"team_shuffle", 3}, {"team_preshuffle", 2},
         {"admin_list_end", 4}, {"network_kill_unworthy_log", 2}, {"rtfm_announcement", 3}, {"player_list_disconnected", 0},
         {"chat_command_accesslevel", 3}});
    text += "help_commands_shortdesc commands_short\nhelp_commands_text commands_text\n";
    text += "help_commands_chat_shortdesc chat_short\nhelp_commands_chat_text chat_text\n";
    text += "help_commands_team_shortdesc team_short\n";
    LoadEchoLanguage("command_test.txt", text, nullptr);
}

class ChatCommands : public ChatTest
{
protected:
    // Player() puts a player on the client of the given number, so the clients come first. The
    // Chat() calls at the end throw away what the joins sent, so that a test sees just the answers
    // to its own lines.
    void SetUp() override
    {
        UseCommandTestLanguage();
        ChatTest::SetUp();
        tDirectories::SetVar(tString(tree.Path("var").c_str()));
        Client(1);
        Client(2);
        ann = Player(1, "Ann");
        bob = Player(2, "Bob");
        Chat(1);
        Chat(2);
    }
    // The "/op" test changes this global, so it goes back to 2 here.
    void TearDown() override
    {
        se_accessLevelOpMax = 2;
        ChatTest::TearDown();
    }
    // the console texts the client was sent since the last call, in one
    std::string Answer(int peer)
    {
        // Reading empties the client's queue, so a second call returns just what came after the
        // first. The "|" keeps neighbouring texts from running together into a false match.
        std::string all;
        for (std::string const &t : Texts(peer, 8))
            all += t + "|";
        return all;
    }
    ePlayerNetID *ann = nullptr;
    ePlayerNetID *bob = nullptr;
};

TEST_F(ChatCommands, DispatchRightsAndRefusals)
{
    // Smaller levels mean more rights: 20 is an ordinary player. The rows also pin the order of
    // the checks: "/lock" at 20 fails on the right before a team is looked for, while "/unlock" at
    // 7 passes the right and fails on the absent team. "BO" finds Bob because the search ignores
    // case.
    struct Case
    {
        char const *line;
        tAccessLevel level;
        char const *answer; // part of the console text Ann receives
    } const cases[] = {
        {"/foo bar", 20, "chat_command_unknown(/foo)"},
        {"/HELP", 20, "help_topics_list_start"},
        {"/help commands", 20, "commands_text"},
        {"/help nothing", 20, "help_topic_not_found(nothing)"},
        {"/Players", 20, "player_list_end(/players,2)"},
        {"/listplayers BO", 20, "player_list_search_end(/listplayers,1)"},
        {"/players zz", 20, "player_list_search_no_results(/players,zz)"},
        {"/teamleave", 20, "player_teamleave_disallowed"},
        {"/shuffle x", 20, "player_shuffle_error"},
        {"/logout", 20, "access_level_op_same(/logout)"},
        {"/op", 2, "chatcommand_requires_player(/op)"},
        {"/op Bob", 20, "access_level_op_denied(/op)"},
        {"/op Ann", 2, "access_level_op_self(/op)"},
        {"/deop Bob", 2, "access_level_op_same(/deop)"},
        {"/admin SILENCE Bob", 20, "access_level_admin_denied"},
        {"/admins", 20, "chat_command_accesslevel"},
        {"/lock", 20, "access_level_op_denied(/lock)"},
        {"/invite Bob", 20, "access_level_op_denied(/invite)"},
        {"/unlock", 7, "invite_no_team(/unlock)"},
        {"/rtfm Bob", 20, "access_level_rtfm_denied("},
        {"/teach", 2, "chatcommand_requires_player(/teach)"},
        {"/vote kick Bob", 20, "vote_disabled_spectator"},
        {"/callvote", 20, "vote_disabled_spectator"},
        {"/teams", 20, "no_real_teams"},
    };
    for (auto const &c : cases)
    {
        {
            // The owner level is confined to this block. It must be gone before Say(), or the line
            // would be spoken under it and not under the weak level the test runs at.
            tCurrentAccessLevel owner(0, true);
            ann->SetAccessLevel(c.level);
        }
        Say(ann, c.line);
        std::string const answer = Answer(1);
        EXPECT_NE(answer.find(c.answer), std::string::npos) << c.line << " at " << c.level << ": " << answer;
    }
    EXPECT_FALSE(bob->silenced);
}

TEST_F(ChatCommands, LoggedInPlayersAreRedundantlyLoggingIn)
{
    {
        tCurrentAccessLevel owner(0, true);
        ann->SetAccessLevel(15);
    }
    Say(ann, "/login whoever");
    EXPECT_NE(Answer(1).find("login_request_redundant"), std::string::npos);
}

TEST_F(ChatCommands, OpGivesOneLevelBelowTheOperatorAtBest)
{
    // The best level "/op" gives is the weaker of the operator's level plus one and
    // se_accessLevelOpMax. Ann at 2 with a maximum of 2 gives max(3, 2) = 3, even when 1 is asked
    // for; 8 is weaker and granted as asked; a maximum of 6 gives 6.
    struct Case
    {
        char const *line;
        tAccessLevel opMax, result;
    } const cases[] = {
        {"/op Bob", 2, 3},
        {"/op Bob 1", 2, 3},
        {"/op Bob 8", 2, 8},
        {"/op Bob", 6, 6},
    };
    for (auto const &c : cases)
    {
        tCurrentAccessLevel owner(0, true);
        ann->SetAccessLevel(2);
        bob->SetAccessLevel(20);
        se_accessLevelOpMax = c.opMax;
        Say(ann, c.line);
        // The streamed part is evaluated only when the check fails, so after passing rows the
        // answers stay queued and the first Answer(1) below returns them too.
        EXPECT_EQ(bob->GetAccessLevel(), c.result) << c.line << " with op max " << c.opMax << ": " << Answer(1);
    }

    // relative numbers move from the target's own level once it is in
    tCurrentAccessLevel owner(0, true);
    // Bob comes out of the table at 6, so +2 takes him to 8. From there a plain "/op" no longer
    // says what is wanted, an explicit 8 changes nothing, and "/deop" returns him to 20.
    Say(ann, "/op Bob +2");
    EXPECT_EQ(bob->GetAccessLevel(), 8);
    Say(ann, "/op Bob");
    EXPECT_NE(Answer(1).find("access_level_op_unclear(/op)"), std::string::npos);
    Say(ann, "/op Bob 8");
    EXPECT_NE(Answer(1).find("access_level_op_same(/op)"), std::string::npos);
    Say(ann, "/deop Bob");
    EXPECT_EQ(bob->GetAccessLevel(), 20);
}

TEST_F(ChatCommands, AdminRunsAtTheSpeakersLevelWithoutCasacl)
{
    {
        tCurrentAccessLevel owner(0, true);
        ann->SetAccessLevel(2);
    }
    // ADMINS is the probe for CASACL: its list is refused at Ann's level 2, so an "admin_list_end"
    // in the answer would show that the first line had raised her level.
    Say(ann, "/admin CASACL 0");
    Say(ann, "/admin ADMINS");
    std::string const answer = Answer(1);
    EXPECT_NE(answer.find("Remote admin command by"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("admin_list_end"), std::string::npos) << "still at level 2: " << answer;
    // The speaker's level holds during the command and must be undone afterwards, or Ann's 2 would
    // apply to whatever runs next.
    EXPECT_EQ(tCurrentAccessLevel::GetAccessLevel(), tAccessLevel_Nobody);

    Say(ann, "/admin SILENCE Bob");
    EXPECT_TRUE(bob->silenced);
    EXPECT_NE(Answer(1).find("RA: "), std::string::npos) << "the console lines come back to the speaker";

    // the echo shows a secret command's word only
    Say(ann, "/admin PASSWORD 1 hunter2");
    std::string const secret = Answer(1);
    EXPECT_NE(secret.find("PASSWORD"), std::string::npos) << secret;
    EXPECT_EQ(secret.find("hunter2"), std::string::npos) << secret;
    // The password has to stay out of the server's own console too, not just out of what the
    // speaker is sent.
    EXPECT_EQ(Console().find("hunter2"), std::string::npos);
}

TEST_F(ChatCommands, ShufflePositions)
{
    ePlayerNetID *cid = Player(3, "Cid");
    se_autoTeam = false;
    eTeam::maxPlayers = 4;
    eTeam *team = TeamOf({bob, ann, cid});
    // Positions count from 0 here, while the number in "/shuffle" counts from 1. The result is -1
    // for a player who is not on the team.
    auto position = [&](ePlayerNetID *p) {
        for (int i = 0; i < team->NumPlayers(); ++i)
            if (team->Player(i) == p)
                return i;
        return -1;
    };
    ASSERT_EQ(position(ann), 1);
    Say(ann, "/shuffle");
    EXPECT_EQ(position(ann), 2) << "no argument: the last position";
    // The 2 names index 1, one place ahead of Ann's index 2, so this is a move forward. The
    // refusal has to leave the order as it was.
    Say(ann, "/shuffle 2");
    EXPECT_NE(Answer(1).find("access_level_shuffle_up_denied("), std::string::npos) << "forward needs the right";
    EXPECT_EQ(position(ann), 2);
    Say(ann, "/shuffle +1");
    EXPECT_NE(Answer(1).find("player_noshuffle"), std::string::npos) << "clamped to the last";
    {
        tCurrentAccessLevel owner(0, true);
        ann->SetAccessLevel(8);
    }
    // 2 - 5 = -3 ends at index 0. Level 8 carries the right to move forward that 20 lacked.
    Say(ann, "/shuffle -5");
    EXPECT_EQ(position(ann), 0) << "clamped to the first";
    // The long word leads to the same command. 0 lies below the first position, 1, and is clamped
    // to it, where Ann already stands.
    Say(ann, "/teamshuffle 0");
    EXPECT_NE(Answer(1).find("player_noshuffle"), std::string::npos);
    eTeam::maxPlayers = 3;
}

TEST_F(ChatCommands, HugeNumbersAreClampedBeforeTheyAreAdded)
{
    se_autoTeam = false;
    eTeam::maxPlayers = 4;
    eTeam *team = TeamOf({bob, ann});
    {
        tCurrentAccessLevel owner(0, true);
        ann->SetAccessLevel(2);
    }
    // The rows build on one another, as neither the team nor Bob's level is reset between them.
    // Ann starts at index 1, where adding 2147483647 would overflow an int, and swings between 1
    // and 0. Bob is then opped to 8; from there the huge step up stops at 19, one short of an
    // ordinary player's 20, and the huge step down at 3, one below Ann's 2.
    struct Case
    {
        char const *line;
        int annsPosition;
        tAccessLevel bobsLevel;
    } const cases[] = {
        {"/shuffle +2147483647", 1, 20}, {"/shuffle -2147483648", 0, 20}, {"/shuffle 2147483647", 1, 20},
        {"/shuffle -2147483647", 0, 20}, {"/op Bob 8", 0, 8},             {"/op Bob +2147483647", 0, 19},
        {"/op Bob -2147483648", 0, 3},   {"/op Bob 300", 0, 19},
    };
    for (auto const &c : cases)
    {
        // the level a promotion is measured against
        tCurrentAccessLevel owner(0, true);
        Say(ann, c.line);
        std::string const answer = Answer(1);
        EXPECT_EQ(team->Player(c.annsPosition), ann) << c.line << ": " << answer;
        EXPECT_EQ(bob->GetAccessLevel(), c.bobsLevel) << c.line << ": " << answer;
    }
    eTeam::maxPlayers = 3;
}

TEST_F(ChatCommands, TeamManagersMayInviteAndUnlockOnly)
{
    se_autoTeam = false;
    // As its sole member Ann manages the team, while her level is still that of an ordinary
    // player. Her place in the team is thus what lets her unlock and invite.
    eTeam *team = TeamOf({ann});
    team->SetLocked(true);
    Answer(1);
    Say(ann, "/unlock");
    EXPECT_FALSE(team->IsLocked());
    Say(ann, "/lock");
    EXPECT_NE(Answer(1).find("access_level_op_denied(/lock)"), std::string::npos);
    EXPECT_FALSE(team->IsLocked());
    Say(ann, "/invite Bob");
    EXPECT_TRUE(team->IsInvited(bob));
    Say(ann, "/uninvite Bob");
    EXPECT_NE(Answer(1).find("access_level_op_denied(/uninvite)"), std::string::npos);
    EXPECT_TRUE(team->IsInvited(bob));
    {
        tCurrentAccessLevel owner(0, true);
        ann->SetAccessLevel(7);
    }
    Say(ann, "/uninvite Bob");
    EXPECT_FALSE(team->IsInvited(bob));
    Say(ann, "/lock");
    EXPECT_TRUE(team->IsLocked());
}

TEST_F(ChatCommands, HelpTopicsFromTheConsole)
{
    // Adding a topic that exists replaces both its texts. Arguments with blanks need the quotes.
    periphery_test::RunLines("ADD_HELP_TOPIC commands_chat \"new short\" \"new text\"\n"
                             "ADD_HELP_TOPIC extra_one short1 text1\n");
    EXPECT_NE(Console().find("add_help_topic_success(extra_one)"), std::string::npos);
    auto const &topics = eHelpTopic::GetHelpTopics();
    ASSERT_EQ(topics.count(tString("commands_chat")), 1u);
    EXPECT_EQ(std::string(topics.at(tString("commands_chat")).first.c_str()), "new short");
    EXPECT_EQ(std::string(topics.at(tString("commands_chat")).second.c_str()), "new text");

    tColoredString out;
    eHelpTopic::printTopic(out, tString("commands"));
    std::string const shown = tColoredString::RemoveColors(out.c_str()).c_str();
    EXPECT_NE(shown.find("commands_chat: new short"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("commands_auth_levels"), std::string::npos) << "grandchildren are not listed";

    periphery_test::RunLines("REMOVE_HELP_TOPIC extra_one\nREMOVE_HELP_TOPIC extra_one\n");
    std::string const said = Console();
    EXPECT_NE(said.find("remove_help_topic_success(extra_one)"), std::string::npos) << said;
    EXPECT_NE(said.find("remove_help_topic_notfound(extra_one)"), std::string::npos) << said;
    // The "$" names refer to language keys, so the replaced topic reads its texts from the
    // language file again.
    periphery_test::RunLines("ADD_HELP_TOPIC commands_chat $help_commands_chat_shortdesc $help_commands_chat_text\n");
}
} // namespace

namespace
{
TEST_F(ChatCommands, RemoteOutputWithoutItsLastNewlineIsForwarded)
{
    // The second line is left open on purpose: text is still waiting for its newline when the
    // command ends, and has to be sent then.
    tConfItemFunc unfinished("UNFINISHED_LINE_CHATTEST", [](std::istream &) {
        con << "first\n";
        con << "last words";
    });
    {
        tCurrentAccessLevel owner(0, true);
        ann->SetAccessLevel(0);
    }
    Say(ann, "/admin UNFINISHED_LINE_CHATTEST");
    std::string const answer = Answer(1);
    EXPECT_NE(answer.find("RA: first"), std::string::npos) << answer;
    EXPECT_NE(answer.find("RA: last words"), std::string::npos) << answer;
    EXPECT_NE(Console().find("last words"), std::string::npos) << "the line ends on the console too";
}

TEST_F(ChatCommands, RemoteOutputIsForwardedInPiecesAboveItsLimit)
{
    {
        tCurrentAccessLevel owner(0, true);
        ann->SetAccessLevel(0);
    }
    std::string lines;
    // Ten names of 28 characters and thirty of 29 make 1150 characters even without levels and
    // prefixes, enough to need more than one message.
    for (int i = 0; i < 40; ++i)
        lines += "USER_LEVEL some_rather_long_user_name_" + std::to_string(i) + " 1\n";
    periphery_test::RunLines(lines);
    Chat(1);
    Say(ann, "/admin ADMINS");
    int pieces = 0;
    std::string all;
    for (std::string const &t : Texts(1, 8))
        if (t.find("RA: ") != std::string::npos)
        {
            ++pieces;
            all += t;
        }
    EXPECT_GE(pieces, 2) << all;
    EXPECT_NE(all.find("some_rather_long_user_name_39"), std::string::npos) << "the rest goes at the end";
    EXPECT_NE(all.find("admin_list_end"), std::string::npos);
    // The user levels are kept outside the fixture, so the forty entries are removed by hand.
    se_UserLevels().Clear();
}
} // namespace

namespace
{
// Slot keeping on a full server: the least worthy other client goes.
TEST_F(ChatCommands, AFullServerFreesTheLeastWorthySlotForANewcomer)
{
    Client(3);
    ePlayerNetID *cid = Player(3, "Cid");
    // By time alone Cid with 40 would be the first to go. The slot number handed to
    // se_KickUnworthy() exempts him, so the choice falls on Bob's 30 over Ann's 10.
    ann->timeJoined = 10;
    bob->timeJoined = 30; // joined last: least worthy among equals
    cid->timeJoined = 40; // the newcomer
    int const maxClients = sn_maxClients;
    // Three clients are connected, so a limit of three makes the server full.
    sn_maxClients = 3;
    se_keepPlayerSlot = true;
    se_KickUnworthyBanLength() = 0;
    se_KickUnworthy(3);
    EXPECT_TRUE(sn_Connections[1].socket != nullptr);
    EXPECT_TRUE(sn_Connections[2].socket == nullptr) << "Bob joined later than Ann";
    EXPECT_TRUE(sn_Connections[3].socket != nullptr) << "never the newcomer";
    EXPECT_NE(Console().find("network_kill_unworthy_log"), std::string::npos);

    // not full any more: nobody goes
    se_KickUnworthy(3);
    EXPECT_TRUE(sn_Connections[1].socket != nullptr);
    se_keepPlayerSlot = false;
    sn_maxClients = maxClients;
    se_KickUnworthyBanLength() = 0;
}
} // namespace

namespace
{
TEST_F(ChatCommands, RtfmSendsTheHelpToTheTargetAsAChatLine)
{
    {
        tCurrentAccessLevel owner(0, true);
        ann->SetAccessLevel(2);
    }
    Say(ann, "/rtfm Bob commands");
    std::vector<chat_test::Received> const toBob = Chat(2);
    bool announced = false, helped = false;
    // The announcement may come in any form, but the help must not be of type 8, a console text,
    // because Bob is to get it as something Ann said.
    for (chat_test::Received const &r : toBob)
    {
        announced = announced || r.text.find("rtfm_announcement(commands,Ann,Bob)") != std::string::npos;
        helped = helped || (r.type != 8 && r.text.find("commands_text") != std::string::npos);
    }
    EXPECT_TRUE(announced);
    EXPECT_TRUE(helped) << "the help reaches Bob as a line from Ann";
    EXPECT_NE(Answer(1).find("commands_text"), std::string::npos) << "and Ann as console text";
    EXPECT_EQ(sn_spamMaxLen, 80) << "the length limit comes back";
}
} // namespace

namespace
{
TEST_F(ChatCommands, ThePlayerListEndsWithChattersWhoLeft)
{
    // The list has to pass over the newer team line and show this older public one.
    Say(ann, "hello all");
    Say(ann, "/team secret plans");
    // Just the chat history is marked as left. Ann herself is still connected, which is why the
    // list goes on to count 2 players.
    se_GetLastSaid(*ann).MarkDisconnected();
    Console();
    periphery_test::RunLines("PLAYERS\n");
    std::string const listed = Console();
    EXPECT_NE(listed.find("player_list_end(PLAYERS,2)"), std::string::npos) << listed;
    // The search for Ann's entry starts at this header, so a mention of her among the present
    // players can't satisfy it.
    size_t const header = listed.find("player_list_disconnected");
    ASSERT_NE(header, std::string::npos) << listed;
    EXPECT_NE(listed.find("IP = 127.0.0.2; ann: hello all", header), std::string::npos)
        << "the newest line that is neither team nor private: " << listed;

    // a weaker console level sees no one who left
    {
        tCurrentAccessLevel weaker(15, true);
        std::istringstream none("");
        se_ListPlayers(nullptr, none, tString("PLAYERS"));
    }
    EXPECT_EQ(Console().find("player_list_disconnected"), std::string::npos);
}
} // namespace
