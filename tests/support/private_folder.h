#ifndef VX_TESTS_SUPPORT_PRIVATE_FOLDER_H
#define VX_TESTS_SUPPORT_PRIVATE_FOLDER_H

// The surroundings of a test or benchmark program: a private folder in the
// temporary folder, removed when the program ends, holds its home, its
// temporary folder and the server's user data directory (and with it the
// var directory and the download directory), so that nothing the program
// runs writes into the user's home or leaves anything behind.

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "support/temp_dir.h"
#include "tDirectories.h"
#include "tString.h"

namespace vxtest
{
class PrivateFolder
{
public:
    explicit PrivateFolder(char const *prefix)
    {
        root_ = MakeTempFolder(prefix);
        if (root_.empty())
        {
            std::perror(("creating " + TempPattern(prefix)).c_str());
            std::exit(1);
        }
        std::error_code ignored;
        for (char const *sub : {"home", "tmp", "userdata"})
            std::filesystem::create_directories(root_ + "/" + sub, ignored);
        setenv("HOME", (root_ + "/home").c_str(), 1);
        setenv("TMPDIR", (root_ + "/tmp").c_str(), 1);
        // GoogleTest's own temporary files (captured output)
        setenv("TEST_TMPDIR", (root_ + "/tmp").c_str(), 1);
        // the directories the server would find on a machine where nothing
        // was set up yet
        tDirectories::SetUserData(tString((root_ + "/userdata").c_str()));
    }
    ~PrivateFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    PrivateFolder(PrivateFolder const &) = delete;
    PrivateFolder &operator=(PrivateFolder const &) = delete;

    std::string const &Root() const { return root_; }

private:
    std::string root_;
};
} // namespace vxtest

#endif
