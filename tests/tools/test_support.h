#ifndef VX_TESTS_TOOLS_TEST_SUPPORT_H
#define VX_TESTS_TOOLS_TEST_SUPPORT_H

// Small fixtures several test programs share: a scratch directory, a
// recording and a playback held in memory, and a console command run with
// full rights.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "tAccessLevel.h"
#include "tConfiguration.h"
#include "tRecorder.h"
#include "tString.h"
#include "support/echo_language.h"
#include "support/temp_dir.h"

// A fresh directory in the temporary folder, removed with its contents afterwards. Path()
// is empty when it could not be made.
class TempDir
{
public:
    explicit TempDir(std::string const &prefix = "vx_test") : path_(vxtest::MakeTempFolder(prefix + "_")) {}
    ~TempDir()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TempDir(TempDir const &) = delete;
    TempDir &operator=(TempDir const &) = delete;

    std::string const &Path() const { return path_; }
    std::string operator/(std::string const &rel) const { return path_ + "/" + rel; }

    // Writes a file, creating the directories it lies in.
    void Write(std::string const &rel, std::string const &content = "x\n") const
    {
        std::filesystem::path full(*this / rel);
        std::error_code ignored;
        std::filesystem::create_directories(full.parent_path(), ignored);
        std::ofstream f(full, std::ios::out | std::ios::trunc | std::ios::binary);
        f << content;
    }
    std::string Read(std::string const &rel) const
    {
        std::ifstream f(*this / rel, std::ios::binary);
        std::ostringstream o;
        o << f.rdbuf();
        return o.str();
    }
    bool Exists(std::string const &rel) const { return access((*this / rel).c_str(), F_OK) == 0; }

private:
    std::string path_;
};

// A recording into memory.
class MemoryRecording : public tRecording
{
public:
    std::string Text() const { return stream_.str(); }

protected:
    std::ostream &DoGetStream() override { return stream_; }

private:
    std::ostringstream stream_;
};

// A playback from a text, positioned at its first section.
class MemoryPlayback : public tPlayback
{
public:
    explicit MemoryPlayback(std::string const &text) : stream_(text) { AdvanceSection(); }

protected:
    std::istream &DoGetStream() override { return stream_; }

private:
    std::istringstream stream_;
};

// Runs one console command line with the owner's rights.
inline void RunCommand(std::string const &line)
{
    tCurrentAccessLevel level(tAccessLevel_Owner, true);
    std::istringstream s(line);
    tConfItemBase::LoadLine(s);
}

// A tString as a std::string, for comparisons that print both sides.
inline std::string S(tString const &s) { return std::string(static_cast<char const *>(s)); }

#endif
