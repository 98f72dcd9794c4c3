// The ladder-log output step: the file in the var directory, the time stamp,
// and the same line handed to running scripts first.

#include <gtest/gtest.h>

#include <cctype>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "eLadderLog.h"
#include "nNetwork.h"
#include "render/periphery_support.h"
#include "rConsoleInput.h"
#include "tLocale.h"
#include "tConfiguration.h"
#include "tRecorder.h"

using periphery_test::ScratchTree;

namespace
{
// Stands in for a running script: remembers what it was given.
class RecordingStream : public rStream
{
public:
    explicit RecordingStream(std::vector<std::string> &lines) : lines_(lines) {}
    void Output(char const *line) override { lines_.push_back(line); }

private:
    std::vector<std::string> &lines_;
};

// gtest builds a new fixture object for each test, so the tree and the recorded lines start fresh.
// The switches and the net state are globals, which is why TearDown sets them back.
class LadderLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sr_ResetInputStreams();
        sr_AddInputStream(new RecordingStream(toScripts));
        se_ladderlogDecorateTS = false;
        sn_SetNetStateRaw(nSERVER);
    }
    void TearDown() override
    {
        // The recorder writes into toScripts, a member that is destroyed after TearDown, so the
        // stream list is reset while that vector still exists.
        sr_ResetInputStreams();
        se_ladderlogDecorateTS = false;
        se_consoleLadderLog = false;
        se_chatLog = false;
        sn_SetNetStateRaw(nSTANDALONE);
        RestoreDefaults();
    }

    // every switch back to its default
    static void RestoreDefaults()
    {
        // setAll also turns on the writers that are off by default, so the loop must come after
        // it; the other way round they would stay on.
        eLadderLogWriter::setAll(true);
        // These four are the entries marked false in EventsSwitchesAndDefaults. A further writer
        // that is off by default has to be named in both places, or later tests find it switched
        // on.
        for (char const *off : {"CHAT", "ONLINE_PLAYER", "NUM_HUMANS", "POSITIONS"})
            eLadderLogWriter::find(off)->setEnabled(false);
    }

    ScratchTree tree;
    std::vector<std::string> toScripts;
};

TEST_F(LadderLog, LinesGoToFileAndScriptsInOrder)
{
    se_SaveToLadderLog(tOutput(tString("NEW_ROUND 1")));
    se_SaveToLadderLog(tOutput(tString("GAME_END")));
    EXPECT_EQ(tree.Read("var/ladderlog.txt"), "NEW_ROUND 1\nGAME_END\n");
    EXPECT_EQ(toScripts, (std::vector<std::string>{"NEW_ROUND 1\n", "GAME_END\n"}));
}

TEST_F(LadderLog, TimeStampDecoratesFileAndScriptsAlike)
{
    se_ladderlogDecorateTS = true;
    // CHAT is off by default, yet this line is expected to come through: the switches act in the
    // writers, not in se_SaveToLadderLog.
    se_SaveToLadderLog(tOutput(tString("CHAT x")));
    ASSERT_EQ(toScripts.size(), 1u);
    // "%Y/%m/%d-%H:%M:%S " in front of the line
    std::string const &line = toScripts[0];
    // A 'd' matches one digit and other characters match themselves, so the test needs no fixed
    // clock. The event text must therefore hold no small d.
    std::string const shape = "dddd/dd/dd-dd:dd:dd CHAT x\n";
    // Equal length is asserted first because the loop indexes line by positions of shape: 19
    // characters of stamp, a blank and 7 of text make 27.
    ASSERT_EQ(line.size(), shape.size()) << line;
    for (size_t i = 0; i < shape.size(); ++i)
        EXPECT_TRUE(shape[i] == 'd' ? isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == shape[i])
            << line;
    // Comparing with the recorded line, not with a newly made stamp, shows that both outputs got
    // the very same text.
    EXPECT_EQ(tree.Read("var/ladderlog.txt"), toScripts[0]);
}

TEST_F(LadderLog, NoFileMeansNothingForScriptsEither)
{
    // a directory where the file should be: it cannot be opened
    mkdir(tree.Path("var/ladderlog.txt").c_str(), 0700);
    se_SaveToLadderLog(tOutput(tString("NEW_ROUND")));
    EXPECT_TRUE(toScripts.empty());
}

TEST_F(LadderLog, ClientsAndPlaybacksWriteNothing)
{
    sn_SetNetStateRaw(nCLIENT);
    se_SaveToLadderLog(tOutput(tString("NEW_ROUND")));
    sn_SetNetStateRaw(nSTANDALONE);

    tree.Write("rec.vxrec", "\nSOMETHING\nELSE\n");
    {
        tFilePlayback playback(tree.Path("rec.vxrec").c_str());
        playback.AdvanceSection();
        // Without a running playback the next call would prove nothing, so the premise is
        // asserted.
        ASSERT_TRUE(tRecorder::IsPlayingBack());
        se_SaveToLadderLog(tOutput(tString("NEW_ROUND")));
    }
    EXPECT_TRUE(toScripts.empty());
    EXPECT_FALSE(tree.Exists("var/ladderlog.txt"));
}

TEST_F(LadderLog, EncodingLineAtStartUp)
{
    se_WriteLadderLogEncoding();
    EXPECT_EQ(tree.Read("var/ladderlog.txt"), "ENCODING latin1\n");
    periphery_test::RunLines("LADDERLOG_WRITE_ENCODING 0\n");
    se_WriteLadderLogEncoding();
    EXPECT_EQ(toScripts, std::vector<std::string>{"ENCODING latin1\n"});
}
struct WriterCase
{
    char const *what;
    std::vector<std::string> values;
    char const *line; // null: nothing written
};

// One writer filled with values of different kinds: the line written.
TEST_F(LadderLog, WriterLines)
{
    // Cleaning works per value: the colour code is cut from the end of "alice0xff0000" before the
    // blank and "b" follow. Dropping \n, \r and \t keeps a value from starting a line of its own,
    // so FORGED_EVENT stays glued to the "a". An empty value still gets its blank, hence two in a
    // row.
    WriterCase const cases[] = {
        {"bare event", {}, "PLAYER_LEFT"},
        {"one blank before each value", {"alice", "127.0.0.2"}, "PLAYER_LEFT alice 127.0.0.2"},
        {"trailing colour removed", {"alice0xff0000", "b"}, "PLAYER_LEFT alice b"},
        {"colour cut short removed", {"alice0xff00", "b"}, "PLAYER_LEFT alice b"},
        {"colour inside a value stays", {"0xff0000red text"}, "PLAYER_LEFT 0xff0000red text"},
        {"reset code at the end removed", {"x0xRESETT"}, "PLAYER_LEFT x"},
        {"no line breaks or control bytes", {"a\nFORGED_EVENT x\r\tb"}, "PLAYER_LEFT aFORGED_EVENT xb"},
        {"empty value", {"", "x"}, "PLAYER_LEFT  x"},
    };
    for (WriterCase const &c : cases)
    {
        // Writes append to the file, so it is emptied for each row and then holds just that row's
        // line.
        tree.Write("var/ladderlog.txt", "");
        for (std::string const &v : c.values)
            se_ladderPlayerLeft << tString(v.c_str());
        se_ladderPlayerLeft.write();
        EXPECT_EQ(tree.Read("var/ladderlog.txt"), std::string(c.line) + "\n") << c.what;
        // write() also resets the pending text to the bare event name; otherwise the next row
        // would begin with this row's values.
        EXPECT_EQ(std::string(se_ladderPlayerLeft.pending().c_str()), "PLAYER_LEFT") << c.what;
    }
}

TEST_F(LadderLog, NumbersAndDisabledWriters)
{
    se_ladderRoundScore << 12 << tString("alice") << -3 << 0.5f;
    se_ladderRoundScore.write();
    // a disabled writer writes nothing and keeps no values for later
    se_ladderChat << tString("alice") << tString("hello");
    EXPECT_EQ(std::string(se_ladderChat.pending().c_str()), "CHAT");
    se_ladderChat.write();
    // Enabled only now, the writer gives the bare "CHAT": the two values streamed while it was off
    // were dropped at once, not held back.
    se_ladderChat.setEnabled(true);
    se_ladderChat.write();
    EXPECT_EQ(tree.Read("var/ladderlog.txt"), "ROUND_SCORE 12 alice -3 0.5\nCHAT\n");
}

TEST_F(LadderLog, EventsSwitchesAndDefaults)
{
    struct Default
    {
        char const *event;
        bool on;
    };
    Default const defaults[] = {
        {"DEATH_FRAG", true}, {"DEATH_SUICIDE", true}, {"DEATH_TEAMKILL", true}, {"SACRIFICE", true},
        {"GAME_END", true}, {"NEW_ROUND", true}, {"NEW_MATCH", true}, {"WAIT_FOR_EXTERNAL_SCRIPT", true},
        {"ROUND_WINNER", true}, {"MATCH_WINNER", true}, {"GAME_TIME", true}, {"BASEZONE_CONQUERED", true},
        {"BASEZONE_CONQUERER", true}, {"AUTHORITY_BLURB", true}, {"COMMAND", true}, {"PLAYER_LEFT", true},
        {"CHAT", false}, {"ONLINE_PLAYER", false}, {"NUM_HUMANS", false}, {"PLAYER_ENTERED", true},
        {"PLAYER_RENAMED", true}, {"ROUND_SCORE", true}, {"ROUND_SCORE_TEAM", true}, {"TEAM_CREATED", true},
        {"TEAM_RENAMED", true}, {"TEAM_DESTROYED", true}, {"TEAM_PLAYER_ADDED", true},
        {"TEAM_PLAYER_REMOVED", true}, {"POSITIONS", false}};
    for (Default const &d : defaults)
    {
        eLadderLogWriter *w = eLadderLogWriter::find(d.event);
        ASSERT_NE(w, nullptr) << d.event;
        EXPECT_EQ(w->isEnabled(), d.on) << d.event;
        // Each writer in the table has a console switch named by this prefix plus its event, so
        // one string serves both lookups.
        tString name("LADDERLOG_WRITE_");
        name += d.event;
        tConfItemBase *item = tConfItemBase::FindConfigItem(name);
        ASSERT_NE(item, nullptr) << name;
        EXPECT_FALSE(item->Save()) << name;
    }

    // The lines act in order: ALL 1 turns on even the writers that are off by default, then CHAT 0
    // turns one off again.
    periphery_test::RunLines("LADDERLOG_WRITE_ALL 1\nLADDERLOG_WRITE_CHAT 0\n");
    for (Default const &d : defaults)
        EXPECT_EQ(eLadderLogWriter::find(d.event)->isEnabled(), std::string(d.event) != "CHAT") << d.event;

    periphery_test::RunLines("LADDERLOG_WRITE_ALL 0\n");
    for (Default const &d : defaults)
        EXPECT_FALSE(eLadderLogWriter::find(d.event)->isEnabled()) << d.event;

    // a malformed argument changes nothing
    periphery_test::RunLines("LADDERLOG_WRITE_ALL yes\nLADDERLOG_WRITE_ALL 2\n");
    // The writers are off at this point, so an argument wrongly read as true would show up here.
    EXPECT_FALSE(eLadderLogWriter::find("NEW_ROUND")->isEnabled());
}

// Captures standard output while it lives.
class StdoutCapture
{
public:
    // out_ is declared before old_ and so is built first; this initializer needs its buffer.
    // Changing the order of the members would use a stream that does not exist yet.
    StdoutCapture() : old_(std::cout.rdbuf(out_.rdbuf())) {}
    ~StdoutCapture() { std::cout.rdbuf(old_); }
    std::string Text() const { return out_.str(); }

private:
    std::ostringstream out_;
    std::streambuf *old_;
};

TEST_F(LadderLog, ConsoleEchoAlsoOnClients)
{
    se_consoleLadderLog = true;
    StdoutCapture capture;
    se_SaveToLadderLog(tOutput(tString("NEW_ROUND 1")));
    sn_SetNetStateRaw(nCLIENT);
    se_SaveToLadderLog(tOutput(tString("NEW_ROUND 2")));
    EXPECT_EQ(capture.Text(), "[L] NEW_ROUND 1\n[L] NEW_ROUND 2\n");
    EXPECT_EQ(tree.Read("var/ladderlog.txt"), "NEW_ROUND 1\n");
}

TEST_F(LadderLog, ScoreLogKeepsTheTextWithoutColoursOneEntryToALine)
{
    // Unlike in a writer's value, colours go wherever they stand: the codes before and after the
    // name both vanish.
    se_SaveToScoreFile(tOutput(tString("0xff0000alice0xffffff scored.\n")));
    // a text without a line break still ends its line; an empty one is no entry
    se_SaveToScoreFile(tOutput(tString("no line break")));
    se_SaveToScoreFile(tOutput(tString("")));
    se_SaveToScoreFile(tOutput(tString("next")));
    // a text that ends with a blank line keeps it
    se_SaveToScoreFile(tOutput(tString("final\n\n")));
    sn_SetNetStateRaw(nSTANDALONE);
    se_SaveToScoreFile(tOutput(tString("not on a standalone machine\n")));
    // A line break is added only where a non-empty text does not end in one, so "final\n\n" keeps
    // its two and the empty text leaves no blank line before "next".
    EXPECT_EQ(tree.Read("var/scorelog.txt"), "alice scored.\nno line break\nnext\nfinal\n\n");
}

TEST_F(LadderLog, ChatLogAndChatEvent)
{
    // both off by default: nothing at all
    se_SaveToChatLog(tOutput(tString("alice hello")));
    EXPECT_FALSE(tree.Exists("var/chatlog.txt"));
    EXPECT_TRUE(toScripts.empty());

    se_chatLog = true;
    se_ladderChat.setEnabled(true);
    // a client keeps no logs
    sn_SetNetStateRaw(nCLIENT);
    se_SaveToChatLog(tOutput(tString("alice hello")));
    sn_SetNetStateRaw(nSERVER);
    EXPECT_FALSE(tree.Exists("var/chatlog.txt"));
    EXPECT_TRUE(toScripts.empty());

    // One call feeds two outputs, the chat log file and the CHAT event for scripts. Each has its
    // own switch, set above.
    se_SaveToChatLog(tOutput(tString("alice /me waves")));
    EXPECT_EQ(toScripts, std::vector<std::string>{"CHAT alice /me waves\n"});
    std::string const line = tree.Read("var/chatlog.txt");
    // The chat log carries its bracketed stamp although se_ladderlogDecorateTS is off; that switch
    // concerns the ladder line, which came without a stamp.
    std::string const shape = "[dddd/dd/dd-dd:dd:dd] alice /me waves\n";
    ASSERT_EQ(line.size(), shape.size()) << line;
    for (size_t i = 0; i < shape.size(); ++i)
        EXPECT_TRUE(shape[i] == 'd' ? isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == shape[i])
            << line;
}
} // namespace
