// The password-hash methods the login request offers.

#include <gtest/gtest.h>

#include "nKrawall.h"

namespace
{

TEST(KrawallMethodsTest, ListIsCommaSeparatedWithoutStraySeparators)
{
    struct Case
    {
        const char *blacklist;
        const char *methods;
    } cases[] = {
        {"", "md5, bmd5"},
        {"md5", "bmd5"},
        {"bmd5", "md5"},
        {"md5, bmd5", ""},
        {"sha1", "md5, bmd5"},
    };
    tString saved = sn_hashMethodBlacklist;
    for (const Case &c : cases)
    {
        sn_hashMethodBlacklist = c.blacklist;
        EXPECT_EQ(nKrawall::nMethod::SupportedMethods(), tString(c.methods)) << "blacklist \"" << c.blacklist << "\"";
    }
    sn_hashMethodBlacklist = saved;
}

} // namespace
