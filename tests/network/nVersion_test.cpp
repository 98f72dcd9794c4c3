// Protocol version ranges: the current range from the settings and the
// connected clients, and the feature tests.

#include <gtest/gtest.h>

#include <sstream>

#include "nVersion.h"
#include "network/nTestSupport.h"
#include "tAccessLevel.h"
#include "tConfiguration.h"

namespace
{
// Connected clients are faked by filling connection slots directly, so the version range can be
// computed without any traffic.
class VersionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetNetwork();
        sn_SetNetStateRaw(nSERVER);
        ResetSettings();
    }
    void TearDown() override
    {
        // The slots point to dummy_, which dies with this fixture, so they are cleared before the
        // network reset. Slots 1 to 32 are the clients; slot 0 is the server's.
        for (int i = 1; i <= 32; ++i)
            sn_Connections[i].socket = nullptr;
        ResetSettings();
        ResetNetwork();
    }
    static void ResetSettings()
    {
        // These values leave the range open: going back 1000 versions from 17 ends at 0, and a
        // maximum of 0 sets no limit.
        sn_backwardCompatibility = 1000;
        sn_minProtocolVersion = 0;
        sn_maxProtocolVersion = 0;
        sn_newFeatureDelay = 0;
    }
    // a connected client with the version range
    void Connect(int slot, int min, int max)
    {
        // A socket pointer that is not null is what marks a slot as connected; the socket itself
        // is never opened.
        sn_Connections[slot].socket = &dummy_;
        sn_Connections[slot].version = nVersion(min, max);
    }
    static void RunLine(const char *line)
    {
        std::istringstream s(line);
        tConfItemBase::LoadLine(s);
    }

    nSocket dummy_;
};

// The upper end is 17 minus the feature delay, cut to the maximum if that is positive. The lower
// end is 17 minus the compatibility, raised to the minimum. If they cross, the lower end wins: 12
// and 14 give 14 to 14. Going back -2147483648 versions would give 2147483665, which is cut to
// 2147483647.
TEST_F(VersionTest, RangeFromTheSettings)
{
    struct Case
    {
        const char *lines;
        nVersion expected;
    } cases[] = {
        {"", nVersion(0, 17)},
        {"BACKWARD_COMPATIBILITY 3", nVersion(14, 17)},
        {"NEW_FEATURE_DELAY 2", nVersion(0, 15)},
        {"MAX_PROTOCOL_VERSION 12", nVersion(0, 12)},
        {"MAX_PROTOCOL_VERSION 12\nMIN_PROTOCOL_VERSION 14", nVersion(14, 14)},
        {"MAX_PROTOCOL_VERSION -5", nVersion(0, 17)},
        // extreme console values: no overflow, the ends stay in the int range
        {"BACKWARD_COMPATIBILITY -2147483648", nVersion(2147483647, 2147483647)},
        {"NEW_FEATURE_DELAY -2147483648", nVersion(0, 2147483647)},
        {"NEW_FEATURE_DELAY 2147483647", nVersion(0, 0)},
    };
    ConsoleCapture console;
    for (const Case &c : cases)
    {
        // The settings are global, so every case has to start from the open range again.
        ResetSettings();
        tCurrentAccessLevel owner(tAccessLevel_Owner, true);
        std::istringstream lines(c.lines);
        tConfItemBase::LoadAll(lines);
        sn_UpdateCurrentVersion();
        EXPECT_EQ(sn_CurrentVersion(), c.expected) << c.lines;
    }
}

TEST_F(VersionTest, IntersectionOfTheConnectedClients)
{
    // The common range runs from the highest lower end, 5, to the lowest upper end, 12.
    Connect(1, 5, 17);
    Connect(2, 0, 12);
    sn_UpdateCurrentVersion();
    EXPECT_EQ(sn_CurrentVersion(), nVersion(5, 12));
    // the change was announced to every client in a "version" message
    EXPECT_EQ(sn_QueueLen(1), 1);
    EXPECT_EQ(sn_QueueLen(2), 1);

    // nothing changes: nothing is announced
    sn_UpdateCurrentVersion();
    // The one message is still the announcement from the first update.
    EXPECT_EQ(sn_QueueLen(1), 1);
}

TEST_F(VersionTest, ClientThatNoLongerFitsIsDisconnected)
{
    Connect(1, 5, 17);
    Connect(2, 0, 12);
    Connect(3, 10, 17);
    sn_UpdateCurrentVersion();
    EXPECT_EQ(sn_CurrentVersion(), nVersion(10, 12));

    // Client 2 reaches only up to 12 and no longer fits. Once it is dropped, the others give
    // max(13, 5, 10) = 13 and 17.
    sn_minProtocolVersion = 13;
    sn_UpdateCurrentVersion();
    EXPECT_EQ(sn_Connections[2].socket, nullptr);
    EXPECT_NE(sn_Connections[1].socket, nullptr);
    EXPECT_NE(sn_Connections[3].socket, nullptr);
    EXPECT_EQ(sn_CurrentVersion(), nVersion(13, 17));
}

TEST_F(VersionTest, FeaturesFollowTheCurrentRange)
{
    // An end of -1 is open. The first feature needs the range to reach up to 15, the second needs
    // it to start at 10 or below.
    nVersionFeature newer(15, -1);
    nVersionFeature older(-1, 10);
    sn_UpdateCurrentVersion();
    EXPECT_TRUE(newer.Supported());
    EXPECT_TRUE(older.Supported());

    Connect(4, 0, 12);
    sn_UpdateCurrentVersion();
    EXPECT_FALSE(newer.Supported());
    EXPECT_TRUE(older.Supported());
    // With a slot number, the client's own range is asked, here 0 to 12.
    EXPECT_FALSE(newer.Supported(4));

    sn_Connections[4].socket = nullptr;
    sn_UpdateCurrentVersion();
    EXPECT_TRUE(newer.Supported());

    Connect(5, 11, 17);
    sn_UpdateCurrentVersion();
    EXPECT_FALSE(older.Supported());
    EXPECT_TRUE(newer.Supported(5));
    // Numbers outside the slots give false instead of reading past the connections.
    EXPECT_FALSE(newer.Supported(33));
    EXPECT_FALSE(newer.Supported(-1));
}

TEST_F(VersionTest, ClientUsesTheServersRange)
{
    sn_SetNetStateRaw(nCLIENT);
    nVersionFeature feature(15, -1);
    sn_Connections[0].version = nVersion(0, 0); // not known yet: the current range
    sn_SetCurrentVersion(nVersion(0, 17));
    EXPECT_TRUE(feature.Supported(0));
    // Once the server's range is known it decides: 14 is below 15, although the current range
    // still reaches 17.
    sn_Connections[0].version = nVersion(0, 14);
    EXPECT_FALSE(feature.Supported(0));
}

TEST(VersionValueTest, MergeAndForms)
{
    nVersion target(1, 2);
    // Merge stores the overlap of its two arguments and ignores the old value of the target.
    // Without an overlap it returns false and leaves the target alone.
    EXPECT_FALSE(target.Merge(nVersion(3, 8), nVersion(9, 12)));
    EXPECT_EQ(target, nVersion(1, 2));
    EXPECT_TRUE(target.Merge(nVersion(3, 8), nVersion(5, 12)));
    EXPECT_EQ(target, nVersion(5, 8));
    EXPECT_TRUE(target.Supported(8));
    EXPECT_FALSE(target.Supported(9));

    std::ostringstream out;
    out << nVersion(3, 17);
    EXPECT_EQ(out.str(), "3 17");
    nVersion back;
    std::istringstream in("4 9");
    in >> back;
    EXPECT_EQ(back, nVersion(4, 9));
}

TEST(VersionValueTest, ReleaseNames)
{
    EXPECT_EQ(sn_GetCurrentProtocolVersion(), 17);
    EXPECT_EQ(sn_MyVersion(), nVersion(0, 17));
    EXPECT_STREQ(sn_GetVersionString(0), "0.2.0");
    EXPECT_STREQ(sn_GetVersionString(5), "0.2.8_beta1");
    EXPECT_STREQ(sn_GetVersionString(17), "0.2.9_alpha");
    EXPECT_STREQ(static_cast<const char *>(sn_GetClientVersionString(11)), "0.2.8.0");

    // Both bad indexes print an assertion and return an empty string, and the program goes on.
    testing::internal::CaptureStderr();
    EXPECT_STREQ(sn_GetVersionString(-1), "");
    EXPECT_STREQ(sn_GetVersionString(40), "");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Assertion version >= 0 failed"), std::string::npos);
    EXPECT_NE(err.find("Assertion version * sizeof( char * ) < sizeof sn_versionString failed"), std::string::npos);
    // An unknown version yields a text naming the number, or the key of that text; either is
    // accepted.
    std::string unknown = static_cast<const char *>(sn_GetClientVersionString(40));
    EXPECT_TRUE(unknown.find("40") != std::string::npos || unknown.find("network_unknown_version") != std::string::npos)
        << unknown;
}
} // namespace
