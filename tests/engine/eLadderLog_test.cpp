// The ladder-log output step: the file in the var directory, the time stamp,
// and the same line handed to running scripts first.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "eLadderLog.h"
#include "nNetwork.h"
#include "render/periphery_support.h"
#include "rConsoleInput.h"
#include "tLocale.h"
#include "tRecorder.h"

using periphery_test::ScratchTree;

namespace
{
// Stands in for a running script: remembers what it was given.
class RecordingStream : public rStream
{
public:
    // Keeps a reference, not a copy, so the vector must outlive the stream. In the fixture below,
    // toScripts outlives it because TearDown resets the streams before the members are destroyed.
    explicit RecordingStream(std::vector<std::string> &lines) : lines_(lines) {}
    void Output(char const *line) override { lines_.push_back(line); }

private:
    std::vector<std::string> &lines_;
};

class LadderLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Starts from an empty stream stack, so the recording stream added next is the only script
        // these tests install.
        sr_ResetInputStreams();
        sr_AddInputStream(new RecordingStream(toScripts));
        se_ladderlogDecorateTS = false;
    }
    void TearDown() override
    {
        sr_ResetInputStreams();
        se_ladderlogDecorateTS = false;
    }

    ScratchTree tree;
    std::vector<std::string> toScripts;
};

TEST_F(LadderLog, LinesGoToFileAndScriptsInOrder)
{
    // The text goes in without a line end; the writer adds one newline per call, in the file as
    // well as for the scripts.
    se_SaveToLadderLog(tOutput(tString("NEW_ROUND 1")));
    se_SaveToLadderLog(tOutput(tString("GAME_END")));
    EXPECT_EQ(tree.Read("var/ladderlog.txt"), "NEW_ROUND 1\nGAME_END\n");
    EXPECT_EQ(toScripts, (std::vector<std::string>{"NEW_ROUND 1\n", "GAME_END\n"}));
}

TEST_F(LadderLog, TimeStampDecoratesFileAndScriptsAlike)
{
    se_ladderlogDecorateTS = true;
    se_SaveToLadderLog(tOutput(tString("CHAT x")));
    ASSERT_EQ(toScripts.size(), 1u);
    // "%Y/%m/%d-%H:%M:%S " in front of the line
    std::string const &line = toScripts[0];
    // In the shape a 'd' stands for any digit and every other character for itself. The message
    // "CHAT x" holds no small d, so its letters are compared literally.
    std::string const shape = "dddd/dd/dd-dd:dd:dd CHAT x\n";
    // Has to stop the test on a mismatch, because the loop indexes line with positions taken from
    // shape.
    ASSERT_EQ(line.size(), shape.size()) << line;
    for (size_t i = 0; i < shape.size(); ++i)
        EXPECT_TRUE(shape[i] == 'd' ? isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == shape[i])
            << line;
    // The time can't be predicted, so the file is compared with the copy the scripts got: both
    // must carry the same stamp.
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
    // Back to standalone before the second half, so that playback alone must hold back the next
    // line.
    sn_SetNetStateRaw(nSTANDALONE);

    tree.Write("rec.vxrec", "\nSOMETHING\nELSE\n");
    {
        tFilePlayback playback(tree.Path("rec.vxrec").c_str());
        playback.AdvanceSection();
        ASSERT_TRUE(tRecorder::IsPlayingBack());
        se_SaveToLadderLog(tOutput(tString("NEW_ROUND")));
    }
    // Nothing is cleared between the two attempts, so these checks cover the client and the
    // playback together.
    EXPECT_TRUE(toScripts.empty());
    EXPECT_FALSE(tree.Exists("var/ladderlog.txt"));
}

TEST_F(LadderLog, EncodingLineAtStartUp)
{
    se_WriteLadderLogEncoding();
    EXPECT_EQ(tree.Read("var/ladderlog.txt"), "ENCODING latin1\n");
    periphery_test::RunLines("LADDERLOG_WRITE_ENCODING 0\n");
    se_WriteLadderLogEncoding();
    // Still one line after two calls: the second call ran with the setting at 0 and wrote nothing.
    EXPECT_EQ(toScripts, std::vector<std::string>{"ENCODING latin1\n"});
}
} // namespace
