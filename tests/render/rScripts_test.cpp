// External scripts: spawning, the environment, the commands, feeding lines,
// and what happens when a script stops reading or goes away.

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "render/periphery_support.h"
#include "rScripts.h"
#include "tRecorder.h"

using periphery_test::CaptureConsole;
using periphery_test::RunLines;
using periphery_test::ScratchTree;

namespace
{
tAccessLevel s_levelSeen = -1;
void RecordLevel(std::istream &)
{
    s_levelSeen = tCurrentAccessLevel::GetAccessLevel();
}
tConfItemFunc s_recordLevel("TEST_RECORD_LEVEL", &RecordLevel);
tAccessLevelSetter s_recordLevelSetter(s_recordLevel, 0);

tString s_secret("hunter2");
tSettingItem<tString> s_passwordSetting("PASSWORD_TEST_SECRET", s_secret);
tString s_notSecret("visible");
tSettingItem<tString> s_containsPassword("TEST_PASSWORD_LATER", s_notSecret);
tString s_withBlanks("Unnamed Server");
tConfItem<tString> s_savedInQuotes("TEST_SCRIPT_SERVER_NAME", s_withBlanks);

// Reads the console streams until pred holds; bounded, never by speed.
bool PollUntil(std::function<bool()> pred)
{
    for (int i = 0; i < 6000; ++i)
    {
        sr_Read_stdin();
        if (pred())
            return true;
        usleep(10000);
    }
    return false;
}

int ScriptCount()
{
    int n = 0;
    for (int i = 0; i < sr_InputStreamCount(); ++i)
        if (dynamic_cast<rScriptStream *>(sr_InputStreamAt(i)))
            ++n;
    return n;
}

class Scripts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // no standard input in these tests: only the scripts are streams
        sr_SetDaemonMode(true);
        sr_ResetInputStreams();
        sr_ScriptEnvironmentTable().clear();
    }
    void TearDown() override
    {
        for (int i = sr_InputStreamCount() - 1; i >= 0; --i)
        {
            rScriptStream *s = dynamic_cast<rScriptStream *>(sr_InputStreamAt(i));
            if (s)
                s->Stop();
        }
        // let the stopped scripts end and be collected
        PollUntil([] { return sr_InputStreamCount() == 0; });
        sr_ResetInputStreams();
    }

    // a script that runs until its input ends, reading every line
    void Sleeper(char const *name)
    {
        tree.Write(std::string("data/scripts/") + name, "#!/bin/sh\ncat > /dev/null\n", 0700);
    }

    ScratchTree tree;
    CaptureConsole console;
};

TEST_F(Scripts, RefusedSpawnsStartNothing)
{
    tree.Write("data/scripts/there.sh", "#!/bin/sh\n", 0700);
    struct Case
    {
        char const *line;
        bool preventer;
        char const *message;
    } cases[] = {
        {"SPAWN_SCRIPT", false, "Error: provide a command to spawn.\n"},
        {"SPAWN_SCRIPT    ", false, "Error: provide a command to spawn.\n"},
        {"SPAWN_SCRIPT nothere.sh arg", false, "Command 'nothere.sh' not found in <datadir>/scripts/.\n"},
        {"SPAWN_SCRIPT ../scripts/there.sh", false, "Command '../scripts/there.sh' not found in <datadir>/scripts/.\n"},
        {"SPAWN_SCRIPT there.sh", true,
         "Launching scripts from RINCLUDE or maps is not possible for security reasons. Work around it by "
         "delegating the actual script launch to a local configuration file.\n"},
    };
    for (Case const &c : cases)
    {
        console.Clear();
        {
            tCasaclPreventer preventer(c.preventer);
            RunLines(std::string(c.line) + "\n");
        }
        EXPECT_TRUE(console.Contains(c.message)) << c.line << ": " << console.Text();
        EXPECT_EQ(ScriptCount(), 0) << c.line;
    }
}

TEST_F(Scripts, OutputLinesRunAsCommandsAtLevelZero)
{
    tree.Write("data/scripts/talk.sh",
               "#!/bin/sh\necho \"SCRIPT_ENV FROM_SCRIPT $1\"\necho TEST_RECORD_LEVEL\n", 0700);
    s_levelSeen = -1;
    RunLines("SPAWN_SCRIPT   talk.sh value1\n");
    EXPECT_TRUE(console.Contains("Launching external command '" + tree.Path("data/scripts/talk.sh") + "'...\n"))
        << console.Text();

    // read from outside any access-level scope: the stream grants level 0
    ASSERT_TRUE(PollUntil([] { return s_levelSeen != -1; })) << console.Text();
    EXPECT_EQ(s_levelSeen, 0);
    EXPECT_EQ(std::string(sr_ScriptEnvironmentTable()[tString("FROM_SCRIPT")].c_str()), "value1");
    // each line is echoed under the script's name (leading blanks removed)
    EXPECT_TRUE(console.Contains("talk.sh value1 : SCRIPT_ENV FROM_SCRIPT value1\n")) << console.Text();

    // the finished script is dropped and collected
    ASSERT_TRUE(PollUntil([] { return ScriptCount() == 0; }));
    int status;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(Scripts, EnvironmentNamesDirectoriesSettingsAndTable)
{
    RunLines("SCRIPT_ENV ZED last\nSCRIPT_ENV FOO bar\nSCRIPT_ENV FOO baz\nSCRIPT_ENV \"WITH BLANK\" \"a b\"\n"
        "SCRIPT_ENV EMPTYVALUE\n");

    rEnvironment env;
    sr_BuildScriptEnvironment(env);
    std::vector<std::string> entries;
    for (int i = 0; i < env.Len(); ++i)
        entries.push_back(env.At(i));
    auto value = [&](std::string const &name) -> std::string {
        for (std::string const &e : entries)
            if (e.compare(0, name.size() + 1, name + "=") == 0)
                return e.substr(name.size() + 1);
        return "<missing>";
    };
    auto index = [&](std::string const &name) {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].compare(0, name.size() + 1, name + "=") == 0)
                return static_cast<int>(i);
        return -1;
    };

    EXPECT_EQ(index("PATH"), 0);
    EXPECT_EQ(value("PATH").rfind(tree.Path("data") + "/scripts:", 0), 0u) << value("PATH");
    EXPECT_EQ(value("VELMORIX_DIR_VAR"), tree.Path("var"));
    EXPECT_EQ(value("VELMORIX_DIR_RESOURCE"), tree.Path("download"));
    EXPECT_EQ(value("VELMORIX_ENCODING"), "latin1");
    EXPECT_NE(value("VELMORIX_PATH_DATA").find(tree.Path("data")), std::string::npos);
    EXPECT_EQ(value("VELMORIX_VERSION"), "0.2.9.2_alpha_z2480");

    // the table: replaced values, quoted words, name order, empty value
    EXPECT_EQ(value("FOO"), "baz");
    EXPECT_EQ(value("WITH BLANK"), "a b");
    EXPECT_EQ(value("EMPTYVALUE"), "");
    EXPECT_LT(index("FOO"), index("ZED"));

    // settings and commands; nothing whose name begins with PASSWORD
    EXPECT_EQ(value("VELMORIX_PASSWORD_TEST_SECRET"), "<missing>");
    EXPECT_EQ(value("VELMORIX_TEST_PASSWORD_LATER"), "visible");
    // a text that "user.cfg" keeps in quotes reaches scripts as plain text
    EXPECT_EQ(value("VELMORIX_TEST_SCRIPT_SERVER_NAME"), "Unnamed Server");
    EXPECT_EQ(value("VELMORIX_SPAWN_SCRIPT"), "");
    for (std::string const &e : entries)
        EXPECT_EQ(e.find("hunter2"), std::string::npos) << e;
    // items that may not be shown outside stay out ("CASACL" is one)
    EXPECT_EQ(value("VELMORIX_CASACL"), "<missing>");
}

TEST_F(Scripts, RespawnKillAndListFollowWholeArgumentLines)
{
    Sleeper("x.sh");
    RunLines("SPAWN_SCRIPT x.sh\n");
    ASSERT_EQ(ScriptCount(), 1);

    RunLines("RESPAWN_SCRIPT x.sh\n");
    EXPECT_EQ(ScriptCount(), 1);
    // a different argument line is a different script
    RunLines("RESPAWN_SCRIPT x.sh -v\n");
    EXPECT_EQ(ScriptCount(), 2);

    console.Clear();
    RunLines("LIST_SCRIPTS\n");
    EXPECT_EQ(console.Text(), "Script: x.sh -v\nScript: x.sh\n");

    console.Clear();
    RunLines("KILL_SCRIPT x.sh\n");
    EXPECT_EQ(console.Text(), "Killing script 'x.sh'.\n");
    EXPECT_EQ(sr_FindScriptStream(tString("x.sh")), nullptr);
    // a new one starts at once, before the stopped stream is dropped
    RunLines("RESPAWN_SCRIPT x.sh\n");
    EXPECT_NE(sr_FindScriptStream(tString("x.sh")), nullptr);

    console.Clear();
    RunLines("KILL_SCRIPT nosuch.sh\nFORCE_RESPAWN_SCRIPT y.sh\n");
    EXPECT_TRUE(console.Contains("No script named 'nosuch.sh' running.\n")) << console.Text();
    EXPECT_FALSE(console.Contains("No script named 'y.sh'")) << console.Text();

    console.Clear();
    RunLines("FORCE_RESPAWN_SCRIPT x.sh -v\n");
    EXPECT_TRUE(console.Contains("Killing script 'x.sh -v'.\n")) << console.Text();
    EXPECT_TRUE(console.Contains("Launching external command")) << console.Text();

    // stopped scripts see the end of their input, end and are collected
    RunLines("KILL_SCRIPT x.sh\nKILL_SCRIPT x.sh -v\n");
    ASSERT_TRUE(PollUntil([] { return sr_InputStreamCount() == 0; }));
    console.Clear();
    RunLines("LIST_SCRIPTS\n");
    EXPECT_EQ(console.Text(), "No scripts are currently running.\n");
}

TEST_F(Scripts, LinesReachEveryScriptInOrder)
{
    tree.Write("data/scripts/copy.sh", "#!/bin/sh\ncat > \"$VELMORIX_DIR_VAR/copy_$1.txt\"\n", 0700);
    RunLines("SPAWN_SCRIPT copy.sh a\nSPAWN_SCRIPT copy.sh b\n");
    ASSERT_EQ(ScriptCount(), 2);
    sr_InputForScripts("FIRST 1\n");
    sr_InputForScripts("");
    sr_InputForScripts("SECOND 2\n");
    RunLines("KILL_SCRIPT copy.sh a\nKILL_SCRIPT copy.sh b\n");
    ASSERT_TRUE(PollUntil([] { return sr_InputStreamCount() == 0; }));
    EXPECT_EQ(tree.Read("var/copy_a.txt"), "FIRST 1\nSECOND 2\n");
    EXPECT_EQ(tree.Read("var/copy_b.txt"), "FIRST 1\nSECOND 2\n");
}

TEST_F(Scripts, AScriptThatStopsReadingNeverBlocksTheServer)
{
    // never reads its input; ends when its output pipe is closed
    tree.Write("data/scripts/deaf.sh", "#!/bin/sh\nwhile :; do sleep 0.1; echo || exit 0; done\n", 0700);
    RunLines("SPAWN_SCRIPT deaf.sh\n");
    ASSERT_EQ(ScriptCount(), 1);

    // far more than any pipe holds: every write returns at once
    std::string line(300, 'x');
    line += "\n";
    for (int i = 0; i < 2000; ++i)
        sr_InputForScripts(line.c_str());

    // a full pipe is not a failure: the script keeps running and listed
    EXPECT_NE(sr_FindScriptStream(tString("deaf.sh")), nullptr);
    sr_Read_stdin();
    EXPECT_EQ(ScriptCount(), 1);
}

TEST_F(Scripts, LinesWaitForAScriptThatReadsLateAndArriveWholeAndInOrder)
{
    // reads nothing until told to, then copies its input
    tree.Write("data/scripts/late.sh",
               "#!/bin/sh\nwhile [ ! -e \"$VELMORIX_DIR_VAR/go\" ]; do sleep 0.05; done\n"
               "cat > \"$VELMORIX_DIR_VAR/late.txt\"\n",
               0700);
    RunLines("SPAWN_SCRIPT late.sh\n");
    rScriptStream *s = sr_FindScriptStream(tString("late.sh"));
    ASSERT_NE(s, nullptr);
    tJUST_CONTROLLED_PTR<rStream> keep(s);

    // more than the pipe holds, less than the queue may keep
    std::string expected;
    for (int i = 0; expected.size() < 3 * (1u << 16); ++i)
    {
        std::string line = "LINE " + std::to_string(i) + " " + std::string(250, 'y') + "\n";
        expected += line;
        sr_InputForScripts(line.c_str());
    }
    ASSERT_LT(expected.size(), rScriptStream::maxQueuedBytes);
    EXPECT_GT(s->QueuedBytes(), 0u);

    tree.Write("var/go", "");
    std::string const path = tree.Path("var/late.txt");
    ASSERT_TRUE(PollUntil([&] {
        struct stat st;
        return stat(path.c_str(), &st) == 0 && static_cast<size_t>(st.st_size) >= expected.size();
    }));
    EXPECT_EQ(s->QueuedBytes(), 0u);
    EXPECT_EQ(tree.Read("var/late.txt"), expected);
}

TEST_F(Scripts, PastTheQueueBoundLinesAreDroppedAndThatIsSaidOnce)
{
    tree.Write("data/scripts/deaf.sh", "#!/bin/sh\nwhile :; do sleep 0.1; echo || exit 0; done\n", 0700);
    RunLines("SPAWN_SCRIPT deaf.sh\n");
    rScriptStream *s = sr_FindScriptStream(tString("deaf.sh"));
    ASSERT_NE(s, nullptr);
    tJUST_CONTROLLED_PTR<rStream> keep(s);

    std::string line(300, 'z');
    line += "\n";
    testing::internal::CaptureStderr();
    for (size_t sent = 0; sent < 2 * rScriptStream::maxQueuedBytes; sent += line.size())
        sr_InputForScripts(line.c_str());
    sr_Read_stdin();
    sr_InputForScripts(line.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Input of script 'deaf.sh' is full: ladder-log lines for it are dropped until it reads again.\n");
    EXPECT_LE(s->QueuedBytes(), rScriptStream::maxQueuedBytes);
    EXPECT_GT(s->QueuedBytes(), rScriptStream::maxQueuedBytes - line.size());
    EXPECT_NE(sr_FindScriptStream(tString("deaf.sh")), nullptr);
}

TEST_F(Scripts, AScriptThatClosedItsInputIsStopped)
{
    tree.Write("data/scripts/closer.sh",
               "#!/bin/sh\nexec 0<&-\necho SCRIPT_ENV CLOSED yes\nwhile :; do sleep 0.1; echo || exit 0; done\n",
               0700);
    RunLines("SPAWN_SCRIPT closer.sh\n");
    ASSERT_TRUE(PollUntil([] { return sr_ScriptEnvironmentTable().count(tString("CLOSED")) > 0; }));

    // SIGPIPE is ignored: the write fails instead of ending this process
    testing::internal::CaptureStderr();
    sr_InputForScripts("NEW_ROUND\n");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Error writing to input stream of script 'closer.sh' : Broken pipe. Killing script.\n");
    EXPECT_EQ(sr_FindScriptStream(tString("closer.sh")), nullptr);

    // later lines are not written again
    testing::internal::CaptureStderr();
    sr_InputForScripts("NEW_ROUND\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(PollUntil([] { return sr_InputStreamCount() == 0; }));
}

// Whether the process has ended (a zombie not yet collected counts).
bool Ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    return close == std::string::npos || text.compare(close, 3, ") Z") == 0;
}

TEST_F(Scripts, WhatAnEndedScriptPrintedStillRunsAfterAFailedWrite)
{
    // prints its commands and ends without reading its input
    tree.Write("data/scripts/brief.sh", "#!/bin/sh\necho SCRIPT_ENV BRIEF done\necho LIST_SCRIPTS\n", 0700);
    RunLines("SPAWN_SCRIPT brief.sh\n");
    rScriptStream *s = sr_FindScriptStream(tString("brief.sh"));
    ASSERT_NE(s, nullptr);
    pid_t pid = s->Pid();
    for (int i = 0; i < 6000 && !Ended(pid); ++i)
        usleep(10000);
    ASSERT_TRUE(Ended(pid));

    // a ladder-log line reaches the ended script before its output was read
    testing::internal::CaptureStderr();
    sr_InputForScripts("ROUND_STARTED\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error writing to input stream of script 'brief.sh' : Broken pipe. Killing script.\n");
    EXPECT_EQ(sr_FindScriptStream(tString("brief.sh")), nullptr);

    // its lines run all the same, under its name, and then it is dropped
    ASSERT_TRUE(PollUntil([] { return sr_InputStreamCount() == 0; }));
    EXPECT_EQ(sr_ScriptEnvironmentTable().count(tString("BRIEF")), 1u);
    EXPECT_TRUE(console.Contains("brief.sh : SCRIPT_ENV BRIEF done\n")) << console.Text();
    EXPECT_TRUE(console.Contains("Script: brief.sh\n")) << console.Text();
}

TEST_F(Scripts, ChildGetsNoOtherDescriptors)
{
    // a descriptor of the server that would be inherited by a plain fork
    int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    tree.Write("data/scripts/fds.sh",
               "#!/bin/sh\nif [ -e /proc/$$/fd/" + std::to_string(leaked) +
                   " ]; then echo SCRIPT_ENV LEAK yes; else echo SCRIPT_ENV LEAK no; fi\n",
               0700);
    RunLines("SPAWN_SCRIPT fds.sh\n");
    ASSERT_TRUE(PollUntil([] { return sr_ScriptEnvironmentTable().count(tString("LEAK")) > 0; }));
    EXPECT_EQ(std::string(sr_ScriptEnvironmentTable()[tString("LEAK")].c_str()), "no");
    close(leaked);
}

TEST_F(Scripts, WorksWhenTheServerHasNoStandardInput)
{
    // with descriptor 0 free, the script's input pipe itself becomes 0
    tree.Write("data/scripts/echo.sh", "#!/bin/sh\nread -r line\necho \"SCRIPT_ENV ECHOED x$line\"\n", 0700);
    int saved = dup(0);
    ASSERT_GE(saved, 0);
    close(0);
    RunLines("SPAWN_SCRIPT echo.sh\n");
    dup2(saved, 0);
    close(saved);

    sr_InputForScripts("hello\n");
    ASSERT_TRUE(PollUntil([] { return sr_ScriptEnvironmentTable().count(tString("ECHOED")) > 0; }));
    EXPECT_EQ(std::string(sr_ScriptEnvironmentTable()[tString("ECHOED")].c_str()), "xhello");
}

TEST_F(Scripts, ProgramThatCannotRunIsDropped)
{
    // present but not executable
    tree.Write("data/scripts/plain.txt", "not a program\n", 0600);
    testing::internal::CaptureStderr();
    RunLines("SPAWN_SCRIPT plain.txt\n");
    ASSERT_TRUE(PollUntil([] { return ScriptCount() == 0; }));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("execve: Permission denied"), std::string::npos) << err;
}

TEST(ScriptsPlayback, PlaybackStartsNoProcess)
{
    ScratchTree tree;
    tree.Write("data/scripts/x.sh", "#!/bin/sh\n", 0700);
    tree.Write("rec.vxrec", "\nSOMETHING\nELSE\n");
    CaptureConsole console;
    {
        tFilePlayback playback(tree.Path("rec.vxrec").c_str());
        playback.AdvanceSection();
        ASSERT_TRUE(tRecorder::IsPlayingBack());
        RunLines("SPAWN_SCRIPT x.sh now\n");
    }
    EXPECT_TRUE(console.Contains("Launching external command 'x.sh now'...\n")) << console.Text();
    EXPECT_EQ(ScriptCount(), 0);
}
} // namespace
