#ifndef VX_TESTS_SUPPORT_TEMP_DIR_H
#define VX_TESTS_SUPPORT_TEMP_DIR_H

// Scratch folders of the tests lie in the temporary folder the environment
// names (TMPDIR; the test main points it at a private folder of its own, so
// whatever a test leaves there goes with it), never at a fixed place.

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
} // namespace vxtest

#endif
