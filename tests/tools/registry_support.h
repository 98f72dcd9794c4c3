#ifndef VX_TESTS_REGISTRY_SUPPORT_H
#define VX_TESTS_REGISTRY_SUPPORT_H

// Shared fixtures of the registry tests: a console that captures what is
// printed, a test language whose texts show each message's identifier and
// parameters ("config_value_changed(LIMIT,10,12)"), and a scratch directory.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "tAccessLevel.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tDirectories.h"
#include "tLocale.h"
#include "tString.h"
#include "tools/test_support.h"

namespace registry_test
{
// Captures everything the console prints while it exists.
class CaptureConsole : public tConsole
{
public:
    CaptureConsole() : previous_(tConsole::BetterConsole())
    {
        tConsole::ResetLineState();
        tConsole::RegisterBetterConsole(this);
    }
    ~CaptureConsole() override
    {
        tConsole::RegisterBetterConsole(previous_);
        tConsole::ResetLineState();
    }
    std::string Text() const { return text_; }
    void Clear()
    {
        text_.clear();
        tConsole::ResetLineState();
    }

protected:
    // Console filters of other subsystems may decorate lines with the id of
    // the sender whose message is being handled ("[0] "); the tests look at
    // the text of the lines only.
    void DoPrint(tString const &text) override
    {
        std::string line = text.c_str();
        if (line.size() > 2 && line[0] == '[')
        {
            size_t close = line.find("] ");
            if (close != std::string::npos && close > 1 &&
                line.find_first_not_of("0123456789", 1) == close)
                line = line.substr(close + 2);
        }
        text_ += line;
    }

private:
    tConsole *previous_;
    std::string text_;
};

// A scratch directory, removed with its contents afterwards.
using ::TempDir;

// Loads (see LoadEchoLanguage) a language in which every message of the
// registry shows its identifier and parameters, and makes it the first
// choice. The texts stay loaded when the data directory changes later.
inline void UseTestLanguage()
{
    std::string text = EchoLanguageText("RegistryTest", {
        {"config_command_unknown", 1},    {"config_command_other", 0},
        {"config_command_more", 0},       {"access_level_error", 3},
        {"config_message_info", 2},       {"config_error_read", 1},
        {"config_value_not_changed", 3},  {"config_value_changed", 3},
        {"nconfig_error_protected", 1},   {"access_level_usage", 0},
        {"access_level_nochange_now", 3}, {"access_level_nochange_later", 3},
        {"access_level_change", 2},       {"casacl_usage", 0},
        {"casacl_not_allowed", 0},        {"config_include_not_found", 1},
        {"config_include_too_deep", 0},   {"config_file_write_error", 0},
        {"config_sighup", 0},             {"directory_path_relative", 1},
        {"reg_range_help", 2},            {"config_extra_not_found", 2},
        {"directory_path_absolute", 1},
    });
    for (int level = 0; level <= 20; ++level)
        text += "config_accesslevel_" + std::to_string(level) + " L" + std::to_string(level) + "\n";
    text += "config_accesslevel_255 L255\n";

    LoadEchoLanguage("registry_test.txt", text, "RegistryTest");
}

// Runs one command line through the registry.
inline void Line(char const *line)
{
    std::istringstream s(line);
    tConfItemBase::LoadLine(s);
}

// Runs a text of several lines.
inline void Lines(std::string const &text, bool record = false)
{
    std::istringstream s(text);
    tConfItemBase::LoadAll(s, record);
}

// What an item's WriteVal writes.
inline std::string Value(tConfItemBase &item)
{
    std::ostringstream o;
    item.WriteVal(o);
    return o.str();
}

// Common fixture: test language, captured console, full rights, report
// switches on.
class RegistryTest : public ::testing::Test
{
protected:
    RegistryTest() : level_(0, true)
    {
        UseTestLanguage();
        tConfItemBase::printErrors = true;
        tConfItemBase::printChange = true;
    }
    ~RegistryTest() override
    {
        tConfItemBase::printErrors = true;
        tConfItemBase::printChange = true;
    }

    std::string Out() const { return console_.Text(); }
    void ClearOut() { console_.Clear(); }

    CaptureConsole console_;
    tCurrentAccessLevel level_;
};
} // namespace registry_test

#endif
