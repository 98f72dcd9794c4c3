#ifndef VX_TESTS_RENDER_PERIPHERY_SUPPORT_H
#define VX_TESTS_RENDER_PERIPHERY_SUPPORT_H

// Shared fixtures of the script, resource, ladder-log and input tests: a
// console capture, a scratch directory tree and a way to run console lines.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "rConsoleInput.h"
#include "tAccessLevel.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tDirectories.h"
#include "tLocale.h"
#include "tString.h"
#include "tools/test_support.h"
#include "support/temp_dir.h"

namespace periphery_test
{
// Captures everything the console prints while it exists.
class CaptureConsole : public tConsole
{
public:
    CaptureConsole() : previous_(tConsole::BetterConsole())
    {
        // the server's own lines carry no sender prefix here
        if (tConfItemBase *decorate = tConfItemBase::FindConfigItem(tString("CONSOLE_DECORATE_ID")))
        {
            bool printChange = tConfItemBase::printChange;
            tConfItemBase::printChange = false;
            std::istringstream off(" 0\n");
            decorate->ReadVal(off);
            tConfItemBase::printChange = printChange;
        }
        tConsole::ResetLineState();
        tConsole::RegisterBetterConsole(this);
    }
    ~CaptureConsole() override
    {
        tConsole::RegisterBetterConsole(previous_);
        tConsole::ResetLineState();
    }
    std::string Text() const { return text_; }
    bool Contains(std::string const &what) const { return text_.find(what) != std::string::npos; }
    void Clear()
    {
        text_.clear();
        center_.clear();
    }
    // the centre messages shown, one entry each
    std::vector<std::string> const &Center() const { return center_; }

protected:
    void DoPrint(tString const &text) override { text_ += text.c_str(); }
    void DoCenterDisplay(tString const &text, float, float, float, float) override { center_.push_back(text.c_str()); }

private:
    tConsole *previous_;
    std::string text_;
    std::vector<std::string> center_;
};

// A scratch tree removed at the end: data, var and resource directories.
class ScratchTree
{
public:
    ScratchTree()
    {
        root_ = vxtest::MakeTempFolder("vx-periphery-");
        // (never a folder that is not ours, nor "/" that an empty path would
        // give: the destructor removes it)
        if (root_.empty())
            root_ = vxtest::TempPattern("vx-periphery-");
        mkdir(Path("data").c_str(), 0700);
        mkdir(Path("data/scripts").c_str(), 0700);
        mkdir(Path("var").c_str(), 0700);
        saved_[0] = tDirectories::GetData();
        saved_[1] = tDirectories::GetUserData();
        saved_[2] = tDirectories::GetVar();
        saved_[3] = tDirectories::GetResource();
        saved_[4] = tDirectories::GetAutoResource();
        tDirectories::SetData(tString(Path("data").c_str()));
        tDirectories::SetUserData(tString());
        tDirectories::SetVar(tString(Path("var").c_str()));
        tDirectories::SetResource(tString());
        tDirectories::SetAutoResource(tString(Path("download").c_str()));
    }
    ~ScratchTree()
    {
        // later tests must not write into the removed tree (and so make it
        // again)
        tDirectories::SetData(saved_[0]);
        tDirectories::SetUserData(saved_[1]);
        tDirectories::SetVar(saved_[2]);
        tDirectories::SetResource(saved_[3]);
        tDirectories::SetAutoResource(saved_[4]);
        std::string cmd = "rm -rf '" + root_ + "'";
        int ignored = std::system(cmd.c_str());
        (void)ignored;
    }
    std::string Path(std::string const &rel) const { return root_ + "/" + rel; }
    void Write(std::string const &rel, std::string const &text, mode_t mode = 0600) const
    {
        std::string full = Path(rel);
        std::string dir = full.substr(0, full.rfind('/'));
        std::string cmd = "mkdir -p '" + dir + "'";
        int ignored = std::system(cmd.c_str());
        (void)ignored;
        std::ofstream(full) << text;
        chmod(full.c_str(), mode);
    }
    std::string Read(std::string const &rel) const
    {
        std::ifstream in(Path(rel));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Exists(std::string const &rel) const { return access(Path(rel).c_str(), F_OK) == 0; }

private:
    std::string root_;
    tString saved_[5]; // the directories it replaced
};

// Loads (see LoadEchoLanguage) a language in which each message shows its
// identifier and parameters ("resource_downloading(URL)"), and makes it the
// first choice.
inline void UseTestLanguage()
{
    std::string text = EchoLanguageText("PeripheryTest", {
        {"resource_no_filename", 0},   {"resource_abs_path", 0},
        {"resource_no_writepath", 0},  {"resource_not_cached", 1},
        {"resource_downloading", 1},   {"resource_fetcherror_noconnect", 1},
        {"resource_fetcherror_unresolved", 1},
        {"resource_fetcherror_404", 1}, {"resource_fetcherror", 1},
        {"resource_no_write", 1},      {"resource_fetcherror_incomplete", 1},
        {"resource_url_refused", 1},   {"config_rinclude_not_found", 1},
        {"resource_download_dropped", 1}, {"resource_not_cached_nowhere", 1},
        {"resource_broken_refetch", 1}, {"resource_broken_replaced", 1},
        {"resource_broken_kept", 1},   {"resource_broken_kept_failed", 1},
        {"resource_temporary_name", 1}, {"resource_unfinished_removed", 2},
        {"resource_fetcherror_noanswer", 2}, {"resource_fetcherror_noplace", 2},
        {"resource_fetcherror_lookuptimeout", 2}, {"resource_fetcherror_connecttimeout", 2}, {"resource_fetcherror_notried", 2},
        {"resource_fetcherror_badurl", 1}, {"resource_fetcherror_noheader", 1},
        {"resource_fetcherror_malformed", 1}, {"resource_fetcherror_toolong", 1},
        {"resource_fetcherror_timeout", 2}, {"resource_fetcherror_toolarge", 2},
        {"resource_fetcherror_encoding", 2}, {"resource_no_file_part", 1},
        {"resource_in_the_way", 2},    {"resource_broken_kept_unusable", 1},
        {"resource_unfinished_in_the_way", 1}, {"resource_temporary_replaced", 2},
        {"config_rinclude_no_file", 2}, {"directory_path_nonwritable", 1},
        {"casacl_not_allowed", 0},     {"directory_path_relative", 1},
        {"directory_path_hidden", 1},  {"directory_path_absolute", 1},
        {"tooltip_how_to_get_rid_of", 0}, {"input_or", 0},
        {"input_cycle_brake_tooltip", 1}, {"input_glance_back_tooltip", 1},
        {"input_instant_chat_text", 1},
    });

    LoadEchoLanguage("periphery_test.txt", text, "PeripheryTest");
}

// Runs console lines as the console would, at access level 0.
inline void RunLines(std::string const &lines)
{
    tCurrentAccessLevel level(0, true);
    std::istringstream s(lines);
    tConfItemBase::LoadAll(s, false);
}
} // namespace periphery_test

#endif
