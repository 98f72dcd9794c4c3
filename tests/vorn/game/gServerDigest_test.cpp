// The gameplay part of the settings digest a server gives browsers: filled
// by the registered fillers when the server's own record is made.

#include <gtest/gtest.h>

#include "gCycleMovement.h"
#include "gGame.h"
#include "gGameSettings.h"
#include "gServerDigest.h"
#include "nServerInfo.h"

namespace
{
// Each case sets the globals, lets the registered fillers write a fresh digest and reads it back.
// Only the map name decides the map flag, and team play begins at two players per team, whatever
// the map.
TEST(ServerDigest, MapAndTeamFlagsAndWallLength)
{
    // These settings are global to the whole test program, so the old values are kept here and put
    // back after the last case.
    tString const savedMap = sg_mapFile;
    int const savedTeam = multiPlayer.maxPlayersPerTeam;
    float const savedWalls = multiPlayer.wallsLength;
    struct Case
    {
        const char *map;
        int teamMax;
        bool nondefault, teamPlay;
    } cases[] = {{nullptr, 1, false, false},
                 {nullptr, 2, false, true},
                 {"Someone/else/map-1.0.vxmap.xml", 1, true, false},
                 {"Someone/else/map-1.0.vxmap.xml", 10, true, true}};
    for (const Case &c : cases)
    {
        // A null map in the table stands for the default map, the one value that must leave the
        // map flag unset.
        sg_mapFile = c.map ? tString(c.map) : tString(sg_defaultMap);
        multiPlayer.maxPlayersPerTeam = c.teamMax;
        multiPlayer.wallsLength = 300;
        nServerInfo::SettingsDigest digest;
        nCallbackFillServerInfo::FillServerInfo(digest);
        EXPECT_EQ(digest.GetFlag(nServerInfo::SettingsDigest::Flags_NondefaultMap), c.nondefault) << c.teamMax;
        EXPECT_EQ(digest.GetFlag(nServerInfo::SettingsDigest::Flags_TeamPlay), c.teamPlay) << c.teamMax;
        // The digest holds the wall length as a time, the length divided by the highest cycle
        // speed, so the expected value follows the cycle settings instead of being a fixed number.
        EXPECT_FLOAT_EQ(digest.wallsLength_, 300 / gCycleMovement::MaximalSpeed());
    }
    sg_mapFile = savedMap;
    multiPlayer.maxPlayersPerTeam = savedTeam;
    multiPlayer.wallsLength = savedWalls;
}

// Compares two ways to the same four numbers: the digest fields written by the fillers and the
// array written by sg_FillCyclePhysics. The array order is fixed: delay, acceleration, wall hump,
// hit-wall ratio.
TEST(ServerDigest, CyclePhysicsAreThoseOfTheCycleSettings)
{
    nServerInfo::SettingsDigest digest;
    nCallbackFillServerInfo::FillServerInfo(digest);
    float physics[4];
    sg_FillCyclePhysics(physics);
    EXPECT_FLOAT_EQ(digest.cycleDelay_, physics[0]);
    EXPECT_FLOAT_EQ(digest.acceleration_, physics[1]);
    EXPECT_FLOAT_EQ(digest.rubberWallHump_, physics[2]);
    EXPECT_FLOAT_EQ(digest.rubberHitWallRatio_, physics[3]);
    // Without this check two sets of zeros would pass the comparisons above.
    EXPECT_GT(digest.cycleDelay_, 0);
    // outside a fill nothing is written anywhere
    sg_FillServerSettings();
    // Both functions are called here with no fill running, and the test asks only that they
    // return.
    sg_FillCyclePhysicsDigest();
}
} // namespace
