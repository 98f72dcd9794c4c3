/*
 * Checks that the version string compiled in is not empty.
 */
#include <gtest/gtest.h>
#include "tVersion.h"
#include <string>

TEST(Skeleton, VersionIsSet)
{
    EXPECT_FALSE(std::string(VX_VERSION).empty());
}
