// Configuration files: the fixed load order, "INCLUDE" and "SINCLUDE", the
// layout and mode of "user.cfg", the reload on SIGHUP, playback, the extra
// configuration option and the version migrations.

#include "tools/registry_support.h"

#include <csignal>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include "tCommandLine.h"
#include "tConfigFiles.h"
#include "tRecorder.h"
#include "tToDo.h"

using namespace registry_test;

namespace
{
// Filled by REG_MARK in the order the commands run, so it shows both which files were read and
// their order.
std::vector<std::string> s_marks;
// Reads a single word, which is why the marks in the files are written without blanks, as in
// "autoexec_config".
void Mark(std::istream &s)
{
    tString word;
    s >> word;
    s_marks.push_back(S(word));
}

// The access level seen by the last REG_PROBE. The tests use levels 0, 5 and 20, so -1 means that
// the command has not run. A later probe overwrites an earlier one, which several tests rely on.
int s_includeProbedLevel = -1;
void ProbeIncludeLevel(std::istream &)
{
    s_includeProbedLevel = tCurrentAccessLevel::GetAccessLevel();
}

// Gives each test an empty directory tree and two commands, one that leaves a mark and one that
// notes the current access level. Both may be used from level 20, so they also run after a file
// has lowered its own level that far.
class ConfigFiles : public RegistryTest
{
protected:
    ConfigFiles()
        : mark_("REG_MARK", &Mark), markLevel_(mark_, 20), probe_("REG_PROBE", &ProbeIncludeLevel),
          probeLevel_(probe_, 20)
    {
        // These are globals that outlive the fixture, so what an earlier test left in them is
        // dropped here.
        s_marks.clear();
        s_includeProbedLevel = -1;
        UseDirectories();
        st_ExtraConfigFile() = "NONE";
    }
    // The name of the extra file is global too; a test that set one must not make later loads look
    // for it.
    ~ConfigFiles() override { st_ExtraConfigFile() = "NONE"; }

    // data = <tmp>/data, configuration = data/config, var = data/var
    void UseDirectories()
    {
        // Only the data directory is given. The others are emptied, which drops any earlier
        // override and lets them follow from the data directory.
        tDirectories::SetData(tString((dir_ / "data").c_str()));
        tDirectories::SetUserData(tString());
        tDirectories::SetConfig(tString());
        tDirectories::SetUserConfig(tString());
        tDirectories::SetVar(tString());
    }
    void WriteConfig(std::string const &name, std::string const &text) { dir_.Write("data/config/" + name, text); }
    void WriteVar(std::string const &name, std::string const &text) { dir_.Write("data/var/" + name, text); }
    std::string UserCfg() const { return dir_.Read("data/var/user.cfg"); }

    // Members are built in this order and destroyed in reverse: each level setter needs its
    // command to exist already, and the directory outlives the commands.
    TempDir dir_;
    tConfItemFunc mark_;
    tAccessLevelSetter markLevel_;
    tConfItemFunc probe_;
    tAccessLevelSetter probeLevel_;
};

// --------------------------------------------------------------------------
// loading

TEST_F(ConfigFiles, FilesLoadInTheirFixedOrder)
{
    // Each file contains one mark naming itself, so the recorded list is the load order.
    // "autoexec.cfg" exists in two directories and both copies run, the one from the configuration
    // directory first.
    WriteVar("user.cfg", "REG_MARK user\n");
    WriteConfig("settings.cfg", "REG_MARK settings\n");
    WriteConfig("settings_dedicated.cfg", "REG_MARK dedicated\n");
    WriteConfig("extra.cfg", "REG_MARK extra\n");
    dir_.Write("data/moviepack/settings.cfg", "REG_MARK moviepack\n");
    WriteConfig("autoexec.cfg", "REG_MARK autoexec_config\n");
    WriteVar("autoexec.cfg", "REG_MARK autoexec_var\n");
    st_ExtraConfigFile() = "extra.cfg";

    st_LoadConfig();
    EXPECT_EQ(s_marks, (std::vector<std::string>{"user", "settings", "dedicated", "extra", "moviepack",
                                                 "autoexec_config", "autoexec_var"}));
}

TEST_F(ConfigFiles, WithoutFilesNothingIsLoadedOrPrinted)
{
    st_LoadConfig();
    EXPECT_TRUE(s_marks.empty());
    EXPECT_EQ(Out(), "");
    // Loading may switch these two flags off for a while, so they have to be on again afterwards,
    // even when no file was found.
    EXPECT_TRUE(tConfItemBase::printErrors);
    EXPECT_TRUE(tConfItemBase::printChange);
}

TEST_F(ConfigFiles, LaterFilesWinQuietlyAndOnlyUserCfgHidesUnknownNames)
{
    int value = 1;
    tConfItem<int> item("REGF_ORDER", value);
    // The item goes from 1 to 5 and then to 6, because "settings.cfg" is read after "user.cfg".
    // Each file also has an unknown name, and just the one in "settings.cfg" may be reported.
    WriteVar("user.cfg", "REGF_ORDER 5\nREGF_UNKNOWN_IN_USER 1\n");
    WriteConfig("settings.cfg", "REGF_ORDER 6\nREGF_UNKNOWN_IN_SETTINGS 1\n");

    st_LoadConfig();
    EXPECT_EQ(value, 6);
    EXPECT_EQ(Out().find("config_value_changed"), std::string::npos) << Out();
    EXPECT_EQ(Out().find("REGF_UNKNOWN_IN_USER"), std::string::npos) << Out();
    EXPECT_NE(Out().find("config_command_unknown(REGF_UNKNOWN_IN_SETTINGS)"), std::string::npos) << Out();
    EXPECT_TRUE(tConfItemBase::printChange);
}

TEST_F(ConfigFiles, FilesRunAtTheOwnerLevelAndEachCasaclEndsWithItsFile)
{
    // The probe in "user.cfg" runs after CASACL has set level 20. The one in "settings.cfg" then
    // overwrites the noted level, so the 0 expected below shows that the change ended together
    // with "user.cfg".
    WriteVar("user.cfg", "CASACL 0 20\nREG_PROBE\n");
    WriteConfig("settings.cfg", "REG_PROBE\nREG_MARK settings\n");
    // The caller is at level 20 and not at the owner level, so a file that merely inherited the
    // caller's level would be noticed. The same level has to be back after the load.
    tCurrentAccessLevel caller(20, true);

    st_LoadConfig();
    EXPECT_EQ(s_includeProbedLevel, 0);
    EXPECT_EQ(s_marks, std::vector<std::string>{"settings"});
    EXPECT_EQ(tCurrentAccessLevel::GetAccessLevel(), 20);
}

// --------------------------------------------------------------------------
// includes

TEST_F(ConfigFiles, IncludeFindsFilesWhereTheyShouldBe)
{
    WriteVar("both.cfg", "REG_MARK var\n");
    WriteConfig("both.cfg", "REG_MARK config\n");
    WriteVar("plain.txt", "REG_MARK var\n");
    WriteConfig("plain.txt", "REG_MARK config\n");
    WriteVar("onlyvar.cfg", "REG_MARK var\n");
    dir_.Write("data/outside.cfg", "REG_MARK outside\n");

    struct Case
    {
        char const *line;
        char const *mark; // "" for none
        char const *output;
    };
    // With a copy in both places, a ".cfg" name is taken from the var directory, while "plain.txt"
    // comes from the configuration directory although var has one too. A missing file is reported
    // by INCLUDE and passed over silently by SINCLUDE.
    Case const cases[] = {
        {"INCLUDE both.cfg", "var", ""},
        {"INCLUDE plain.txt", "config", ""},
        {"SINCLUDE onlyvar.cfg", "var", ""},
        {"INCLUDE missing.cfg", "", "config_include_not_found(missing.cfg)\n"},
        {"SINCLUDE missing.cfg", "", ""},
    };
    for (Case const &c : cases)
    {
        s_marks.clear();
        ClearOut();
        Lines(std::string(c.line) + "\n");
        // The conditional keeps an empty list from being indexed.
        EXPECT_EQ(s_marks.empty() ? std::string() : s_marks[0], c.mark) << c.line;
        // Just one copy may run, even if both directories have the file.
        EXPECT_EQ(s_marks.size(), s_marks.empty() ? 0u : 1u) << c.line;
        EXPECT_EQ(Out(), c.output) << c.line;
    }

    // a name that leaves the search directories is refused by the path check
    s_marks.clear();
    ClearOut();
    // Seen from data/config this name leads to data/outside.cfg, which exists. The command is
    // therefore refused because of its path and not because the file is missing, and the single
    // line printed is the one from the path check.
    Lines("INCLUDE ../outside.cfg\n");
    EXPECT_TRUE(s_marks.empty());
    EXPECT_EQ(Out().find("config_include_not_found"), std::string::npos) << Out();
    EXPECT_EQ(Out(), "directory_path_relative(../outside.cfg)\n");
}

TEST_F(ConfigFiles, IncludedFileMayUseCasaclAndItEndsWithThatFile)
{
    WriteConfig("drop.cfg", "CASACL 0 5\nREG_PROBE\n");
    // While this object lives, a CASACL given directly is refused; the included file below is
    // exempt.
    tCasaclPreventer prevented(true);

    Lines("INCLUDE drop.cfg\n");
    EXPECT_EQ(s_includeProbedLevel, 5);
    EXPECT_EQ(Out(), "");

    s_includeProbedLevel = -1;
    // Inside the file the probe notes 5, then the probe on the outer line overwrites it. The 0
    // expected next thus shows that the level was restored when the file ended.
    Lines("INCLUDE drop.cfg\nREG_PROBE\n");
    EXPECT_EQ(s_includeProbedLevel, 0);
    // The include must not lift the preventer for the lines that come after it.
    EXPECT_TRUE(tCasaclPreventer::InRInclude());

    // directly, the preventer still holds
    Lines("CASACL 0 5\n");
    EXPECT_NE(Out().find("casacl_not_allowed"), std::string::npos);
}

TEST_F(ConfigFiles, AbortInAnIncludedFileStopsOnlyThatFile)
{
    // CASACL without its arguments aborts the file that contains it, so "after" is not reached.
    // The outer lines go on, which gives "before" and then "outer".
    WriteConfig("abort.cfg", "REG_MARK before\nCASACL\nREG_MARK after\n");
    Lines("INCLUDE abort.cfg\nREG_MARK outer\n");
    EXPECT_EQ(s_marks, (std::vector<std::string>{"before", "outer"}));
}

TEST_F(ConfigFiles, SelfIncludingFileEnds)
{
    WriteConfig("loop.cfg", "REG_MARK loop\nINCLUDE loop.cfg\n");
    Lines("INCLUDE loop.cfg\n");
    // The file has to include itself at least once, and the nesting limit has to stop it well
    // before 100 rounds.
    EXPECT_GT(s_marks.size(), 1u);
    EXPECT_LT(s_marks.size(), 100u);
    std::string out = Out();
    size_t first = out.find("config_include_too_deep");
    ASSERT_NE(first, std::string::npos) << out;
    // The second search starts one character behind the first hit, so finding nothing means that
    // the message was printed once and not again by each level on the way out.
    EXPECT_EQ(out.find("config_include_too_deep", first + 1), std::string::npos);

    // afterwards files nest normally again
    s_marks.clear();
    // A nesting count that did not fall back to its start would refuse this plain include.
    WriteConfig("one.cfg", "REG_MARK one\n");
    Lines("INCLUDE one.cfg\n");
    EXPECT_EQ(s_marks, std::vector<std::string>{"one"});
}

TEST_F(ConfigFiles, OpenFileLooksWhereItIsToldAndReadFileRunsTheLines)
{
    WriteConfig("vote.cfg", "REG_MARK config\n");
    WriteVar("varvote.cfg", "REG_MARK var\n");
    WriteVar("varvote.txt", "REG_MARK var\n");

    struct Case
    {
        char const *name;
        tConfItemBase::SearchPath path;
        bool opens;
        char const *mark;
    };
    // Config and Var each look in their own directory alone, and All looks in both. Even All does
    // not find "varvote.txt", since from the var directory just the ".cfg" name is accepted.
    Case const cases[] = {
        {"vote.cfg", tConfItemBase::Config, true, "config"},
        {"vote.cfg", tConfItemBase::All, true, "config"},
        {"varvote.cfg", tConfItemBase::Config, false, ""},
        {"varvote.cfg", tConfItemBase::Var, true, "var"},
        {"varvote.cfg", tConfItemBase::All, true, "var"},
        {"varvote.txt", tConfItemBase::All, false, ""},
    };
    for (Case const &c : cases)
    {
        s_marks.clear();
        // A new stream for each case, so no open file or error state carries over from the one
        // before.
        std::ifstream s;
        bool opened = tConfItemBase::OpenFile(s, tString(c.name), c.path);
        EXPECT_EQ(opened, c.opens) << c.name << " " << c.path;
        if (opened)
            tConfItemBase::ReadFile(s);
        EXPECT_EQ(s_marks.empty() ? std::string() : s_marks[0], c.mark) << c.name << " " << c.path;
    }
}

// --------------------------------------------------------------------------
// user.cfg

TEST_F(ConfigFiles, UserCfgLayoutAndOwnerOnlyMode)
{
    int alpha = 5;
    tString line("two words\\");
    bool flag = true;
    tConfItem<int> a("REGF_ALPHA", alpha);
    tConfItemLine l("REGF_LINE", line);
    tConfItem<bool> b("REGF_9FLAG", flag);
    // Shares its variable with REGF_ALPHA but is a tSettingItem, which is not saved. Its name must
    // therefore not turn up among the saved lines below.
    tSettingItem<int> hidden("REGF_HIDDEN", alpha);
    // text settings that are not one plain word are saved in quotes
    tString words("say \"hi\" there"), empty;
    tConfItem<tString> t("REGF_TEXT", words);
    tConfItem<tString> e("REGF_EMPTY", empty);

    // An older file with wider permissions is put in place first. Saving has to replace its
    // contents and also tighten its mode, not just create a new file correctly.
    WriteVar("user.cfg", "old contents\n");
    chmod((dir_ / "data/var/user.cfg").c_str(), 0644);
    // Under this mask a plainly created file would get mode 0644, so 0600 has to come from the
    // save itself. The mask belongs to the whole process and is put back before the first check
    // that could leave the test.
    mode_t previous = umask(022);
    st_SaveConfig();
    umask(previous);

    struct stat info;
    ASSERT_EQ(stat((dir_ / "data/var/user.cfg").c_str(), &info), 0);
    // The mask 0777 keeps the permission bits and drops the file type that st_mode also holds.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // No temporary file may be left beside the finished one.
    EXPECT_FALSE(dir_.Exists("data/var/user.cfg.new"));

    std::string text = UserCfg();
    std::string mine;
    std::istringstream lines(text);
    std::string entry;
    // The file also holds the settings of the rest of the program. Keeping just the lines with the
    // test prefix preserves their order and makes an exact comparison possible.
    while (std::getline(lines, entry))
        if (entry.find("REGF_") != std::string::npos)
            mine += entry + "\n";
    // Names are right-aligned in 28 columns: "REGF_ALPHA" has 10 characters and gets 18 blanks in
    // front. The subtraction is unsigned, so a name must not be longer than 28.
    auto field = [](std::string const &name) { return std::string(28 - name.size(), ' ') + name; };
    // digits sort before capitals, the underscore after them
    EXPECT_EQ(mine, field("REGF_9FLAG") + " 1\n" + field("REGF_ALPHA") + " 5\n" + field("REGF_EMPTY") +
                        " \"\"\n" + field("REGF_LINE") + " two words\\\\\n" + field("REGF_TEXT") +
                        " \"say \\\"hi\\\" there\"\n");
    EXPECT_EQ(text.find("old contents"), std::string::npos);
    EXPECT_NE(text.find(field("FIRST_USE") + " "), std::string::npos);

    // and it reads back to the same values
    alpha = 0;
    // Each variable is given a value different from the saved one, so the checks below pass only
    // if the file really restores it. That includes the empty text, which must replace "other".
    line = "";
    flag = false;
    words = "other";
    empty = "other";
    st_LoadConfig();
    EXPECT_EQ(alpha, 5);
    EXPECT_EQ(S(line), "two words\\");
    EXPECT_TRUE(flag);
    EXPECT_EQ(S(words), "say \"hi\" there");
    EXPECT_EQ(S(empty), "");
}

TEST_F(ConfigFiles, UnwritableVarDirectoryIsReported)
{
    dir_.Write("blocker", "a file where a directory should be\n");
    // "blocker" is an ordinary file, so no directory can be made below it. Unlike removed
    // permissions, this also fails for a privileged user.
    tDirectories::SetVar(tString((dir_ / "blocker/var").c_str()));

    // The failure is expected twice, on the console and on standard error, so both are examined.
    testing::internal::CaptureStderr();
    st_SaveConfig();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(Out().find("config_file_write_error\n"), std::string::npos) << Out();
    EXPECT_NE(err.find("config_file_write_error\n"), std::string::npos) << err;
}

// --------------------------------------------------------------------------
// SIGHUP

TEST_F(ConfigFiles, HangUpSavesThenReloads)
{
    int kept = 1, reset = 1;
    tConfItem<int> keptItem("REGF_KEPT", kept);
    tConfItem<int> resetItem("REGF_RESET", reset);
    WriteConfig("settings.cfg", "REGF_RESET 2\n");
    st_LoadConfig();
    ASSERT_EQ(reset, 2);

    // changed at run time; only the one no later file sets survives
    kept = 7;
    // The save writes 7 for both items. On the reload "user.cfg" sets both to 7 again, and then
    // "settings.cfg" puts REGF_RESET back to 2.
    reset = 7;
    // raise returns only after the handler has run, so the missing file below shows that the
    // handler itself does not save. The work waits for st_DoToDo.
    std::raise(SIGHUP);
    EXPECT_FALSE(dir_.Exists("data/var/user.cfg")); // the handler only schedules
    st_DoToDo();

    EXPECT_NE(Out().find("config_sighup\n"), std::string::npos) << Out();
    EXPECT_NE(UserCfg().find("REGF_KEPT 7\n"), std::string::npos);
    EXPECT_EQ(kept, 7);
    EXPECT_EQ(reset, 2);
}

// --------------------------------------------------------------------------
// playback

TEST_F(ConfigFiles, PlaybackNeverWritesUserCfg)
{
    int value = 0;
    tConfItem<int> item("REGF_PLAYED", value);
    WriteConfig("settings.cfg", "REGF_PLAYED 3\n");
    std::string file = dir_ / "run.vxrec";
    {
        // Swallows whatever the constructor prints; the capture ends before loading starts.
        testing::internal::CaptureStdout();
        tFileRecording recording(file.c_str());
        testing::internal::GetCapturedStdout();
        st_LoadConfig();
        // A marker directly behind the load, used during playback to check that both runs stay in
        // step.
        tRecorder::Record("REGTEST_AFTER_LOADING");
        tRecorder::Record("END");
    }
    // Read after the block, once the recording object is destroyed and its file complete. Without
    // this line the playback below would prove nothing, hence the assertion.
    ASSERT_NE(dir_.Read("run.vxrec").find("CONFIG LREGF_PLAYED 3"), std::string::npos) << dir_.Read("run.vxrec");

    // The file now says 9 and the variable starts again from 0, so a 3 can come from the recording
    // alone.
    WriteConfig("settings.cfg", "REGF_PLAYED 9\n");
    value = 0;
    {
        tFilePlayback playback(file.c_str());
        playback.AdvanceSection();
        st_LoadConfig();
        EXPECT_EQ(value, 3); // from the recording, not from the changed file
        EXPECT_TRUE(tRecorderBase::IsPlayingBack());
        st_SaveConfig();
        EXPECT_FALSE(dir_.Exists("data/var/user.cfg"));
        // Succeeds only if the load used up its own part of the recording and stopped right in
        // front of the marker.
        EXPECT_TRUE(tRecorder::Playback("REGTEST_AFTER_LOADING"));
        tRecorder::Playback("END");
    }
    // Ends the playback state, which is global. After this the load reads the real file and gets
    // 9, and saving writes "user.cfg" again.
    st_ResetRecorderStateForTests();

    st_LoadConfig();
    EXPECT_EQ(value, 9);
    st_SaveConfig();
    EXPECT_TRUE(dir_.Exists("data/var/user.cfg"));
}

TEST_F(ConfigFiles, IncludesAndVotedFilesReplayFromTheRecording)
{
    int included = 0, voted = 0;
    tConfItem<int> includedItem("REGF_INCLUDED", included);
    tConfItem<int> votedItem("REGF_VOTED", voted);
    WriteConfig("inc.cfg", "REGF_INCLUDED 4\n");
    WriteConfig("vote.cfg", "REGF_VOTED 5\n");
    std::string file = dir_ / "include.vxrec";
    {
        testing::internal::CaptureStdout();
        tFileRecording recording(file.c_str());
        testing::internal::GetCapturedStdout();
        // The command itself goes into the recording as well as the lines of the included file,
        // since the playback later starts from the recorded INCLUDE.
        Lines("INCLUDE inc.cfg\n", true);
        std::ifstream s;
        // The second way to read a file, opening it first and running it later, is recorded
        // separately from INCLUDE.
        ASSERT_TRUE(tConfItemBase::OpenFile(s, tString("vote.cfg"), tConfItemBase::Config));
        tConfItemBase::ReadFile(s);
        tRecorder::Record("REGTEST_AFTER_INCLUDES");
        tRecorder::Record("END");
    }
    std::string recorded = dir_.Read("include.vxrec");
    EXPECT_NE(recorded.find("INCLUDE_END"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("INCLUDE_VOTE 1"), std::string::npos) << recorded;

    // the files are gone; the recording still has them
    std::remove((dir_ / "data/config/inc.cfg").c_str());
    std::remove((dir_ / "data/config/vote.cfg").c_str());
    // Both variables go back to 0, so the 4 and 5 expected below have to be set again during
    // playback.
    included = voted = 0;
    {
        tFilePlayback playback(file.c_str());
        playback.AdvanceSection();
        // Playback has to ask for the same things in the same order as the recording: first the
        // include, then the opened file, then the marker.
        EXPECT_TRUE(tConfItemBase::LoadPlayback(false)); // runs "INCLUDE inc.cfg" from the recording
        EXPECT_EQ(included, 4);
        std::ifstream s;
        // Reports success although the file has been removed, because the recorded result is used.
        // ReadFile then takes its lines from the recording and not from the stream.
        EXPECT_TRUE(tConfItemBase::OpenFile(s, tString("vote.cfg"), tConfItemBase::Config));
        tConfItemBase::ReadFile(s);
        EXPECT_EQ(voted, 5);
        EXPECT_FALSE(tRecorder::DesyncedPlayback());
        EXPECT_TRUE(tRecorder::Playback("REGTEST_AFTER_INCLUDES"));
        tRecorder::Playback("END");
    }
    st_ResetRecorderStateForTests();
}

// --------------------------------------------------------------------------
// command line, legacy commands, FIRST_USE

TEST_F(ConfigFiles, ExtraConfigOption)
{
    char const *argv[] = {"velmorix-dedicated", "-e", "mine.cfg"};
    tCommandLineData data(tString("1.0"));
    ASSERT_TRUE(data.Analyse(3, argv));
    // Analysing the command line also looks for an installation and may change the directories, so
    // they are pointed at the temporary tree again before loading.
    UseDirectories();
    EXPECT_EQ(S(st_ExtraConfigFile()), "mine.cfg");

    std::ostringstream help;
    data.Help(help);
    EXPECT_NE(help.str().find("-e, --extraconfig            : open an extra configuration file after\n"
                              "                               settings_dedicated.cfg; its name is relative to the\n"
                              "                               configuration directories (no .. or hidden parts),\n"
                              "                               and a name found in none of them is reported\n"),
              std::string::npos)
        << help.str();

    WriteConfig("mine.cfg", "REG_MARK mine\n");
    ClearOut(); // what the analysis found about the installation
    // "mine.cfg" is a relative name and is found in the configuration directory; with no other
    // file present, its mark is the only one.
    st_LoadConfig();
    EXPECT_EQ(s_marks, std::vector<std::string>{"mine"});
    EXPECT_EQ(Out(), "");
}

TEST_F(ConfigFiles, ExtraConfigFileNotFoundIsSaidInOneLine)
{
    WriteConfig("sub/mine.cfg", "REG_MARK sub\n");
    // The report names the directory that was searched, so the expected text has to be built from
    // the temporary path.
    std::string const configDirectory = dir_ / "data/config";
    struct Case
    {
        char const *name;
        char const *mark;   // what loaded, or nothing
        std::string report; // the console's lines
    };
    // A subdirectory is allowed in the name. An absolute path is refused before any search, so it
    // gets the line from the path check and no "not found" line as well.
    Case const cases[] = {
        {"sub/mine.cfg", "sub", ""},
        {"missing.cfg", nullptr, "config_extra_not_found(missing.cfg," + configDirectory + ")\n"},
        // the path check has its own line; nothing is looked for
        {"/etc/passwd", nullptr, "directory_path_absolute(/etc/passwd)\n"},
    };
    for (Case const &c : cases)
    {
        s_marks.clear();
        ClearOut();
        st_ExtraConfigFile() = c.name;
        st_LoadConfig();
        // A null mark stands for an empty list, meaning that no file was run.
        EXPECT_EQ(s_marks, c.mark ? std::vector<std::string>{c.mark} : std::vector<std::string>{}) << c.name;
        EXPECT_EQ(Out(), c.report) << c.name;
    }
}

TEST_F(ConfigFiles, LegacyCommandsAreAcceptedAndIgnored)
{
    char const *const names[] = {"MOVIEPACK_HACK",
                                 "ARENA_WALL_SHADOW_NEAR",
                                 "ARENA_WALL_SHADOW_DIST",
                                 "ARENA_WALL_SHADOW_SIDEDIST",
                                 "ARENA_WALL_SHADOW_SIZE",
                                 "BUG_TRANSPARENCY_DEMAND",
                                 "BUG_TRANSPARENCY",
                                 "SHOW_OWN_NAME",
                                 "FADEOUT_NAME_DELAY",
                                 "FLOOR_MIRROR_INT",
                                 "SIMULATE_RECEIVE_PACKET_LOSS",
                                 "SIMULATE_SEND_PACKET_LOSS"};
    for (char const *name : names)
    {
        // The names have to stay registered, or old configuration files that still use them would
        // produce an unknown-command message.
        tConfItemBase *item = tConfItemBase::FindConfigItem(tString(name));
        ASSERT_NE(item, nullptr) << name;
        EXPECT_EQ(item->GetRequiredLevel(), 1) << name;
        EXPECT_FALSE(item->Save()) << name;
        // The arguments are arbitrary, numbers as well as a word, and have to be swallowed without
        // output. The output of all names adds up and is checked once after the loop.
        Lines(std::string(name) + " 1 2 three\n");
    }
    EXPECT_EQ(Out(), "");
}

TEST_F(ConfigFiles, FirstUseIsASavedSetting)
{
    tConfItemBase *item = tConfItemBase::FindConfigItem(tString("FIRST_USE"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->Save());
    // The setting is global, so its value is kept and written back at the end; the checks in
    // between do not leave the test early.
    bool const before = st_FirstUse;
    Line("FIRST_USE 0");
    EXPECT_FALSE(st_FirstUse);
    st_FirstUse = before;
}

// --------------------------------------------------------------------------
// migrations

std::vector<std::string> s_migrations;
// Notes its own name with the version it was given, so one list shows the order as well as the
// argument.
void FirstMigration(tString const &version)
{
    s_migrations.push_back("first " + S(version));
}
void SecondMigration(tString const &version)
{
    s_migrations.push_back("second " + S(version));
}
tConfigMigration s_first(&FirstMigration);
// Objects at file scope in one source file are constructed in the order of their definitions, so
// this one registers after s_first. Swapping the two lines would swap the expected order.
tConfigMigration s_second(&SecondMigration);

TEST(ConfigMigration, AllMigrationsRunInRegistrationOrder)
{
    s_migrations.clear();
    tConfigMigration::Migrate(tString("0.2.8"));
    EXPECT_EQ(s_migrations, (std::vector<std::string>{"first 0.2.8", "second 0.2.8"}));
}

TEST(ConfigMigration, SavedBeforeComparesVersions)
{
    struct Case
    {
        char const *a;
        char const *b;
        bool older;
    };
    // Number parts compare as numbers: 9 is older than 10 and 19 older than 110, although plain
    // text order would say otherwise. An extra part makes a version newer, while a suffix such as
    // "_alpha" makes it older than the same version without one. Equal versions are not older, and
    // an empty version is older than "0.1".
    Case const cases[] = {
        {"0.2.9", "0.2.10", true},
        {"0.2.10", "0.2.9", false},
        {"0.2.8.3", "0.2.8.3.1", true},
        {"0.2.8.3.1", "0.2.8.3", false},
        {"0.2.9.1_alpha", "0.2.9.1", true},
        {"0.2.9.1", "0.2.9.1_alpha", false},
        {"0.2.9", "0.2.9", false},
        {"0.0", "0.1.0", true},
        {"0.2.8", "0.2.8_beta1", false},
        {"0.2.19", "0.2.110", true},
        {"0.2.8_alpha", "0.2.8_beta", true},
        {"", "0.1", true},
    };
    // Several pairs appear in both directions, so a comparison that always gave the same answer
    // would fail.
    for (Case const &c : cases)
        EXPECT_EQ(tConfigMigration::SavedBefore(c.a, c.b), c.older) << c.a << " vs " << c.b;
}
} // namespace
