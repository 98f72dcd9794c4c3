#ifndef VX_TESTS_SUPPORT_TEMP_DIR_H
#define VX_TESTS_SUPPORT_TEMP_DIR_H

// Scratch folders of the tests lie in the temporary folder the environment
// names (TMPDIR; the test main points it at a private folder of its own, so
// whatever a test leaves there goes with it), never at a fixed place.
//
// The part of a scratch folder's path that is made here never holds "0x":
// the console takes "0x" and the six characters after it for a colour code
// and leaves them out, so a path with one, named in a warning, would not
// show on the console as it is (now and then, as the names are random).

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vxtest
{
// The temporary folder: TMPDIR, or /tmp when unset.
inline std::string TempFolder()
{
    char const *tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

// A mkdtemp pattern for a folder whose name starts with prefix.
inline std::string TempPattern(std::string const &prefix)
{
    return TempFolder() + "/" + prefix + "XXXXXX";
}

// Makes a fresh folder in the temporary folder whose name starts with prefix
// (which holds no "0x") and returns its path; empty when none could be made.
inline std::string MakeTempFolder(std::string const &prefix)
{
    // a random name holds "0x" about once in 770 tries
    for (int tries = 0; tries < 100; ++tries)
    {
        std::string path = TempPattern(prefix);
        size_t const made = path.size() - 6;
        if (!mkdtemp(&path[0]))
            return std::string();
        // the prefix's last character and the random ones after it
        if (path.find("0x", made - 1) == std::string::npos)
            return path;
        rmdir(path.c_str());
    }
    return std::string();
}
} // namespace vxtest

#endif
