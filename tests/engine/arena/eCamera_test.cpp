// The camera settings and the camera against a fake arena: the registry
// entries, the grid step, zoom limits, mode switching and center switching.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "eCamera.h"
#include "eDebugLine.h"
#include "grid_support.h"
#include "nConfig.h"
#include "render/periphery_support.h"
#include "tConfiguration.h"
#include "uInput.h"

using periphery_test::CaptureConsole;

namespace
{
// A game object that stands still where the test puts it.
class FakeSubject : public eCameraSubject
{
public:
    FakeSubject(float x, float y, bool alive = true) : pos(x, y), alive(alive) {}
    eCoord Position() const override { return pos; }
    eCoord Direction() const override { return dir; }
    float Speed() const override { return speed; }
    bool Alive() const override { return alive; }
    float DeathTime() const override { return deathTime; }
    eCameraWatched *Owner() const override { return owner; }

    eCoord pos, dir{1, 0};
    float speed = 10;
    bool alive;
    // With the camera clock at 0, a subject created dead has been dead for 100 seconds, far too
    // long to be worth watching. Tests that need a recent death overwrite this.
    float deathTime = -100;
    eCameraWatched *owner = nullptr;
};

class FakeWatched : public eCameraWatched
{
public:
    explicit FakeWatched(eCameraSubject *o) : object(o) {}
    eCameraSubject *Object() const override { return object; }
    // Not owned: the subject has to outlive this object and the cameras that ask for it.
    eCameraSubject *object;
};

// An arena whose interesting list the test fills.
class FakeGrid : public eCameraGrid
{
public:
    int InterestingCount() const override { return int(objects.size()); }
    eCameraSubject *Interesting(int i) const override { return objects[i]; }
    void RemoveInteresting(eCameraSubject *s) override
    {
        // Subjects are compared by address and the search stops at the first match; one that isn't
        // in the list changes nothing. The order of the remaining ones may change.
        for (size_t i = 0; i < objects.size(); ++i)
            if (objects[i] == s)
            {
                // the last one moves into the gap, as in the grid's lists
                objects[i] = objects.back();
                objects.pop_back();
                return;
            }
    }
    float GameTime() const override { return gameTime; }

    std::vector<eCameraSubject *> objects;
    float gameTime = 1;
};

// A camera that counts its steps.
class CountingCamera : public eCamera
{
public:
    CountingCamera(eCameraGrid *grid, std::vector<float> &steps)
        : eCamera(grid, nullptr, nullptr, nullptr, CAMERA_FREE), steps_(steps)
    {
    }
    // Replaces the camera's own step, so the camera records the time it was given and does not
    // move.
    void Timestep(float dt) override { steps_.push_back(dt); }

private:
    // A reference, so that the test can read the steps after the cameras are gone; the vector must
    // outlive them.
    std::vector<float> &steps_;
};

// AgeLines is a plain function without an object to write to, so the steps it receives are
// collected here. A test has to clear the list before counting.
std::vector<float> s_aged;
void AgeLines(float dt)
{
    s_aged.push_back(dt);
}

class CameraTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (bool &f : saved_)
            f = false;
        // The flags are global settings. They are copied before being cleared, and TearDown puts
        // them back so that one test's prohibitions don't reach the next.
        for (int m = 0; m < eCAMERA_MODES; ++m)
            saved_[m] = forbid_camera[m];
        for (bool &f : forbid_camera)
            f = false;
        // The camera clock is static as well. Starting at 0 makes the time steps and the ages of
        // dead subjects independent of which tests ran before.
        eCamera::lastTime = 0;
    }
    void TearDown() override
    {
        for (int m = 0; m < eCAMERA_MODES; ++m)
            forbid_camera[m] = saved_[m];
    }

    FakeGrid grid;
    bool saved_[eCAMERA_MODES];
};

// Gives the setting's value as the text it writes itself, so flags, integers and floats can be
// compared through one table.
std::string Value(tConfItemBase *item)
{
    std::ostringstream s;
    item->WriteVal(s);
    return s.str();
}
} // namespace

TEST(CameraSettings, RegisteredWithTheirKindsAndDefaults)
{
    struct Case
    {
        char const *name;
        bool synced;
        char const *value;
    } const cases[] = {
        {"CAMERA_FORBID_IN", true, "0"},
        {"CAMERA_FORBID_CUSTOM", true, "0"},
        {"CAMERA_FORBID_FREE", true, "0"},
        {"CAMERA_FORBID_FOLLOW", true, "0"},
        {"CAMERA_FORBID_SMART", true, "0"},
        {"CAMERA_FORBID_SERVER_CUSTOM", true, "1"},
        {"CAMERA_OVERRIDE_CUSTOM_GLANCE", true, "0"},
        {"CAMERA_OVERRIDE_CUSTOM_GLANCE_SERVER_CUSTOM", true, "0"},
        {"CAMERA_FORBID_CUSTOM_GLANCE", true, "0"},
        {"CAMERA_SERVER_CUSTOM_BACK", true, "30"},
        {"CAMERA_SERVER_CUSTOM_RISE_FROMSPEED", true, "0"},
        {"CAMERA_SERVER_CUSTOM_PITCH", true, "-0.7"},
        {"CAMERA_SERVER_CUSTOM_TURN_SPEED", true, "-1"},
        {"CAMERA_SERVER_CUSTOM_TURN_SPEED_180", true, "2"},
        {"CAMERA_SERVER_GLANCE_RISE", true, "20"},
        {"CAMERA_CUSTOM_TURN_SPEED", false, "40"},
        {"CAMERA_CUSTOM_ZOOM", false, "0.5"},
        {"CAMERA_GLANCE_BACK_FROMSPEED", false, "0"},
        {"CAMERA_IN_TURN_SPEED", false, "40"},
        {"CAMERA_FREE_START_Y", false, "-70"},
        {"CAMERA_FOLLOW_START_Z", false, "80"},
        {"CAMERA_SMART_START_X", false, "10"},
        {"CAMERA_SMART_DISTANCESCALE", false, "0.2"},
        {"CAMERA_SMART_CENTER_MAX_LOOKAHEAD", false, "5"},
        {"CAMERA_VISIBILITY_SIDESKEW", false, "0.5"},
        {"CAMERA_VISIBILITY_LOWER_WALL", false, "1"},
        {"CAMERA_VISIBILITY_LOWER_WALL_SMART", false, "0"},
    };
    for (Case const &c : cases)
    {
        tConfItemBase *item = tConfItemBase::FindConfigItem(tString(c.name));
        ASSERT_NE(item, nullptr) << c.name;
        // Whether a setting is synchronised shows in its type: only such items derive from
        // nConfItemBase.
        EXPECT_EQ(dynamic_cast<nConfItemBase *>(item) != nullptr, c.synced) << c.name;
        EXPECT_EQ(Value(item), c.value) << c.name;
        // Camera settings are expected to stay out of the saved configuration; the loop below
        // checks this for those the table doesn't list.
        EXPECT_FALSE(item->Save()) << c.name;
    }

    int camera = 0;
    // Walks the whole registry and picks the names that begin with the prefix; rfind with position
    // 0 can match only at the start. The total makes the test fail when a setting is added or
    // lost, even one that the table doesn't name.
    for (auto const &entry : tConfItemBase::ConfItemMap())
        if (std::string(entry.first.c_str()).rfind("CAMERA_", 0) == 0)
        {
            ++camera;
            EXPECT_FALSE(entry.second->Save()) << entry.first.c_str();
        }
    EXPECT_EQ(camera, 68);

    // the forbidding flags are the camera's table, indexed by mode
    periphery_test::RunLines("CAMERA_FORBID_FOLLOW 1\nCAMERA_VISIBILITY_SIDESKEW 3\n");
    // Changing the setting by name must show in the array the camera reads, at the index of the
    // follow mode.
    EXPECT_TRUE(forbid_camera[3]);
    EXPECT_FLOAT_EQ(se_cameraVisibilitySideskew, 3);
    // The settings are global and this test has no fixture to restore them, so the defaults are
    // set again by hand.
    periphery_test::RunLines("CAMERA_FORBID_FOLLOW 0\nCAMERA_VISIBILITY_SIDESKEW 0.5\n");
    EXPECT_FALSE(forbid_camera[3]);
    EXPECT_FALSE(forbid_camera[6]);
}

TEST_F(CameraTest, GridStepCatchesUpAndOnlyAgesLinesWithoutCameras)
{
    // The hook is static and the fixture doesn't restore it, so the test keeps the old one and
    // puts it back at its end.
    eCamera::DebugLineAger saved = eCamera::s_ageDebugLines;
    eCamera::s_ageDebugLines = &AgeLines;
    s_aged.clear();

    struct Step
    {
        // The rows build on each other, each starting from the clock the previous one left. From
        // 0.5 to 5 the gap is 4.5: the step is cut to 0.1 but the clock jumps the whole way. Going
        // back to 2 does the same, while going back by just 0.2 is ignored.
        float time;
        float aged; // 0: nothing happens
        float clock;
    } const steps[] = {
        {0.5f, 0.5f, 0.5f}, // close enough: the whole gap
        {0.5f, 0, 0.5f},    // not later: nothing
        {0.3f, 0, 0.5f},    // earlier, within a second: nothing
        {5, 0.1f, 5},       // far ahead: one tenth of a second
        {2, 0.1f, 2},       // far behind as well
    };
    for (Step const &s : steps)
    {
        s_aged.clear();
        eCamera::s_Timestep(&grid, s.time);
        if (s.aged > 0)
        {
            ASSERT_EQ(s_aged.size(), 1u) << s.time;
            EXPECT_NEAR(s_aged[0], s.aged, 1e-5) << s.time;
        }
        else
            EXPECT_TRUE(s_aged.empty()) << s.time;
        EXPECT_NEAR(eCamera::lastTime, s.clock, 1e-5) << s.time;
    }

    // the grid's cameras take the same step, and without a grid only the
    // lines age
    std::vector<float> stepped;
    {
        // The cameras live in a block of their own because their constructors enter them in the
        // grid's list and their destructors take them out, which is checked after the block.
        CountingCamera a(&grid, stepped), b(&grid, stepped);
        EXPECT_EQ(grid.cameras.size(), 2u);
        s_aged.clear();
        eCamera::s_Timestep(&grid, 2.25f);
        EXPECT_EQ(stepped.size(), 2u);
        // The table left the clock at 2, so moving to 2.25 gives a step of 0.25, and each of the
        // two cameras receives it once.
        EXPECT_NEAR(stepped[0], .25f, 1e-5);
        // s_Timestep takes either kind of grid, so a bare nullptr would be ambiguous and the cast
        // selects the overload. The camera steps stay at 2 while the line steps rise from 1 to 2.
        eCamera::s_Timestep(static_cast<eCameraGrid *>(nullptr), 2.5f);
        EXPECT_EQ(stepped.size(), 2u);
        EXPECT_EQ(s_aged.size(), 2u);
    }
    EXPECT_TRUE(grid.cameras.empty());
    eCamera::s_ageDebugLines = saved;
}

TEST_F(CameraTest, ZoomStaysWithinItsLimits)
{
    struct Case
    {
        // A value of 1 changes the field of view by 10, held between 30 and 160: 31 - 10 = 21
        // becomes 30. A value of 0 or below changes nothing.
        float from;
        bool in;
        float value;
        float to;
    } const cases[] = {
        {31, true, 1, 30},          {30, true, 1, 30},   {110, true, 1, 100}, {150, false, 1, 160},
        {160, false, 1, 160},       {100, false, 1, 110}, {100, true, 0, 100}, {100, false, -1, 100},
    };
    eCamera cam(&grid, nullptr, nullptr, nullptr, CAMERA_FREE);
    uStandardActions &a = su_StandardActions();
    for (Case const &c : cases)
    {
        cam.SetFOV(c.from);
        // The action counts as handled even when the limit or the value leaves the view as it was.
        EXPECT_TRUE(cam.Act(c.in ? &a.zoomIn : &a.zoomOut, c.value));
        EXPECT_NEAR(cam.FOV(), c.to, 1e-3) << c.from << " " << c.in << " " << c.value;
    }
}

TEST_F(CameraTest, SwitchViewStepsDownAndNeverChoosesTheAutomaticMode)
{
    FakeSubject own(0, 0);
    FakeWatched me(&own);
    grid.objects.push_back(&own);

    struct Case
    {
        // The switch goes down through the mode numbers and wraps from 0 to 5, leaving out 6. From
        // CAMERA_SERVER_CUSTOM, number 5, with 4 and 3 forbidden it ends at 2, CAMERA_FREE. From
        // CAMERA_CUSTOM, number 1, it passes 0, 5 and 4 and ends at 3, CAMERA_FOLLOW.
        eCamMode from;
        std::vector<int> forbidden;
        bool watchingOwn;
        eCamMode to;
        char const *message;
    } const cases[] = {
        {CAMERA_IN, {}, true, CAMERA_SERVER_CUSTOM, ""},
        {CAMERA_SMART_IN, {}, true, CAMERA_SERVER_CUSTOM, ""},
        {CAMERA_SMART, {}, true, CAMERA_FOLLOW, ""},
        {CAMERA_SERVER_CUSTOM, {4, 3}, true, CAMERA_FREE, ""},
        {CAMERA_CUSTOM, {0, 5, 4}, true, CAMERA_FOLLOW, ""},
        // forbidding counts only while one's own cycle is watched
        {CAMERA_SERVER_CUSTOM, {4, 3}, false, CAMERA_SMART, ""},
        // nothing left: one step down all the same
        {CAMERA_SMART, {0, 1, 2, 3, 4, 5}, true, CAMERA_FOLLOW,
         "impossible to meet global needs.\nimpossible to meet both needs.\n"},
    };
    for (Case const &c : cases)
    {
        // The camera is built while nothing is forbidden and the flags are set afterwards, so that
        // it starts in the mode of the row; the ASSERT on the mode confirms this before the
        // switch.
        for (bool &f : forbid_camera)
            f = false;
        eCamera cam(&grid, nullptr, c.watchingOwn ? &me : nullptr, nullptr, c.from);
        ASSERT_EQ(cam.Center(), &own);
        for (int m : c.forbidden)
            forbid_camera[m] = true;
        ASSERT_EQ(cam.Mode(), c.from);
        // Capturing starts after the camera is built, so the text compared is that of SwitchView
        // alone.
        CaptureConsole console;
        cam.SwitchView();
        EXPECT_EQ(cam.Mode(), c.to) << c.from;
        EXPECT_EQ(console.Text(), c.message) << c.from;
    }

    // never 6, whatever the start
    for (bool &f : forbid_camera)
        f = false;
    eCamera cam(&grid, nullptr, &me, nullptr, CAMERA_FREE);
    // Twenty switches go through the six reachable modes more than three times, so the wrap is
    // covered too.
    for (int i = 0; i < 20; ++i)
    {
        cam.SwitchView();
        EXPECT_NE(cam.Mode(), CAMERA_SMART_IN);
    }
}

TEST_F(CameraTest, SwitchViewFollowsTheProfilesWishes)
{
    FakeSubject own(0, 0);
    FakeWatched me(&own);
    grid.objects.push_back(&own);
    // a local profile as the players' code keeps it
    struct Profile : public eCameraProfile
    {
        int ProfileNumber() const override { return 2; }
        eCameraWatched *CameraPlayer() const override { return nullptr; }
    } stand;
    eCameraProfile *profile = &stand;
    for (bool &m : profile->allowedCameraModes)
        m = false;

    struct Case
    {
        // All rows start at CAMERA_IN, number 0, so the search begins at 5 and goes down. With 2
        // and 4 allowed it meets 4 first; with 1 and 2 it meets 2 first.
        std::vector<int> allowed;
        std::vector<int> forbidden;
        eCamMode to;
        char const *message;
    } const cases[] = {
        {{2}, {}, CAMERA_FREE, ""},
        {{2, 4}, {}, CAMERA_SMART, ""},
        {{1, 2}, {}, CAMERA_FREE, ""},
        // the profile allows nothing: its wishes are ignored
        {{}, {}, CAMERA_SERVER_CUSTOM, "impossible to meet your needs.\nimpossible to meet both needs.\n"},
        // what it allows is forbidden: the global rules win
        {{5}, {5}, CAMERA_SMART, "impossible to meet both needs.\n"},
    };
    for (Case const &c : cases)
    {
        // The profile is shared by all rows, so its wishes are cleared before those of the next
        // row are set.
        for (bool &m : profile->allowedCameraModes)
            m = false;
        for (int m : c.allowed)
            profile->allowedCameraModes[m] = true;
        for (bool &f : forbid_camera)
            f = false;
        for (int m : c.forbidden)
            forbid_camera[m] = true;
        // The start mode of the profile is set to match the mode given to the constructor, so that
        // both agree on where the camera begins.
        profile->startCameraMode = CAMERA_IN;
        eCamera cam(&grid, nullptr, &me, profile, CAMERA_IN);
        ASSERT_EQ(cam.Mode(), CAMERA_IN);
        CaptureConsole console;
        cam.SwitchView();
        EXPECT_EQ(cam.Mode(), c.to) << c.allowed.size();
        EXPECT_EQ(console.Text(), c.message) << c.allowed.size();
    }
    for (bool &m : profile->allowedCameraModes)
        m = false;
    profile->startCameraMode = 0;
}

TEST_F(CameraTest, SwitchCenterSkipsWhatIsNotWorthWatching)
{
    FakeSubject a(0, 0), deadLong(1, 0, false), b(2, 0), deadJust(3, 0, false);
    deadJust.deathTime = -.5f; // died half a second ago on the camera clock
    // From a, the forward search skips deadLong, dead for 100 seconds, and stops at b, then at
    // deadJust, dead for half a second, and then wraps to a. Going back from a wraps to deadJust
    // again.
    grid.objects = {&a, &deadLong, &b, &deadJust};

    eCamera cam(&grid, nullptr, nullptr, nullptr, CAMERA_FREE);
    ASSERT_EQ(cam.Center(), &a);
    cam.SwitchCenter(1);
    EXPECT_EQ(cam.Center(), &b);
    cam.SwitchCenter(1);
    EXPECT_EQ(cam.Center(), &deadJust);
    cam.SwitchCenter(1);
    EXPECT_EQ(cam.Center(), &a);
    cam.SwitchCenter(-1);
    EXPECT_EQ(cam.Center(), &deadJust);

    // nothing worth watching: the start is dropped from the list and the
    // search ends after going round
    FakeSubject x(0, 0, false), y(1, 0, false), z(2, 0, false);
    FakeGrid empty;
    empty.objects = {&x, &y, &z};
    eCamera lonely(&empty, nullptr, nullptr, nullptr, CAMERA_FREE);
    // A new camera takes the first subject of the list even though it has long been dead; only
    // switching applies the test for what is worth watching.
    ASSERT_EQ(lonely.Center(), &x);
    lonely.SwitchCenter(1);
    EXPECT_EQ(empty.objects.size(), 2u);
    EXPECT_NE(lonely.Center(), nullptr);
    // Together with the call above these are four switches for three subjects. By then the list
    // must be empty and the center null, so a switch has to cope with both.
    for (int i = 0; i < 3; ++i)
        lonely.SwitchCenter(1);
    EXPECT_TRUE(empty.objects.empty());
    EXPECT_EQ(lonely.Center(), nullptr);
}

TEST_F(CameraTest, StartPlacementAndMovesByMode)
{
    FakeSubject own(0, 0);
    grid.objects.push_back(&own);

    // the free camera starts at its offset and looks at the center
    eCamera free(&grid, nullptr, nullptr, nullptr, CAMERA_FREE);
    // The center stands at the origin, so the position equals the start offset itself: 10, -70 and
    // a height of 100.
    EXPECT_NEAR(free.Pos().x, 10, 1e-4);
    EXPECT_NEAR(free.Pos().y, -70, 1e-4);
    EXPECT_NEAR(free.Height(), 100, 1e-4);
    // The dot product of a unit vector with the offset (10, -70) reaches minus its length, about
    // -70.7, only if the vector points exactly the other way, from the camera to the center.
    EXPECT_NEAR(free.Dir().x * 10 + free.Dir().y * -70, -std::sqrt(10.f * 10 + 70 * 70), 1e-3);

    // without a center the camera watches (100, 100)
    FakeGrid nothing;
    eCamera blind(&nothing, nullptr, nullptr, nullptr, CAMERA_CUSTOM);
    EXPECT_NEAR(blind.CenterPos().x, 100, 1e-5);
    EXPECT_NEAR(blind.Height(), 10, 1e-5);
    EXPECT_FALSE(blind.CenterAlive());
    // Without a center the camera works with a substitute speed of 20, not 0, and reports the
    // center as not alive.
    EXPECT_NEAR(blind.CenterSpeed(), 20, 1e-5);

    uStandardActions &a = su_StandardActions();
    // moves: the custom camera slides sideways, the follow camera turns a
    // look into a sideways move
    eCamera custom(&grid, nullptr, nullptr, nullptr, CAMERA_CUSTOM);
    eCoord before = custom.Pos();
    EXPECT_TRUE(custom.Act(&a.moveLeft, 4));
    // An input of 4 moves the camera by one unit. Only the distance is checked, so the test
    // doesn't depend on the direction the camera faces.
    EXPECT_NEAR((custom.Pos() - before).Norm(), 1, 1e-4);
    EXPECT_GT(custom.UserActivity(), 0);

    eCamera follow(&grid, nullptr, nullptr, nullptr, CAMERA_FOLLOW);
    eCoord dir = follow.Dir();
    before = follow.Pos();
    EXPECT_TRUE(follow.Act(&a.lookLeft, 4));
    EXPECT_NEAR((follow.Pos() - before).Norm(), 1, 1e-4);
    // The direction must not change, which shows that the look action ended up in the position
    // alone.
    EXPECT_NEAR(follow.Dir().x, dir.x, 1e-6);

    // the turn actions are watched but never used; a glance follows the key
    EXPECT_FALSE(follow.Act(&a.cycleTurnLeft, 1));
    EXPECT_FALSE(follow.Act(&a.cycleBrake, 1));
    EXPECT_TRUE(follow.Act(&a.glanceLeft, 1));
}

TEST_F(CameraTest, StepsFollowAMovingCenterInEveryMode)
{
    FakeSubject own(0, 0);
    own.speed = 20;
    FakeWatched me(&own);
    grid.objects.push_back(&own);

    for (eCamMode mode = CAMERA_IN; mode <= CAMERA_SMART_IN; ++mode)
    {
        // The center goes back to the origin before the camera is built, because the start
        // position is taken relative to it.
        own.pos = eCoord(0, 0);
        eCamera::lastTime = 1;
        eCamera cam(&grid, nullptr, nullptr, nullptr, mode);
        // 200 steps of 0.05 seconds make 10 seconds, in which the center moves 200 units along x,
        // in agreement with its speed of 20.
        for (int i = 1; i <= 200; ++i)
        {
            own.pos = eCoord(i * 1.f, 0); // 20 units per second
            cam.Timestep(.05f);
            // Timestep is called directly, not through s_Timestep, so the test has to advance the
            // shared clock itself.
            eCamera::lastTime += .05f;
            // Checked after every step, so a NaN or an infinity is reported at the step where it
            // first appears. ASSERT ends the test there, as later values would only repeat the
            // failure.
            ASSERT_TRUE(std::isfinite(cam.Pos().x) && std::isfinite(cam.Pos().y)) << mode << " " << i;
            ASSERT_TRUE(std::isfinite(cam.Height()) && std::isfinite(cam.Pitch())) << mode << " " << i;
            ASSERT_NEAR(cam.Dir().Norm(), 1, 1e-3) << mode << " " << i;
            ASSERT_GE(cam.Height(), .1f) << mode;
        }
        // The center moves along +x, so a positive value means that the camera trails it.
        float behind = own.pos.x - cam.Pos().x;
        switch (mode)
        {
        case CAMERA_FREE:
            // Still at its start offset of 10, although the center has reached 200.
            EXPECT_NEAR(cam.Pos().x, 10, 1e-3); // moved only by the user
            break;
        case CAMERA_CUSTOM:
        case CAMERA_SERVER_CUSTOM:
            // By now the camera has settled at its configured distance: 30 is the default of
            // CAMERA_SERVER_CUSTOM_BACK. The tolerance leaves room for some lag.
            EXPECT_NEAR(behind, 30, .5) << mode;
            EXPECT_NEAR(cam.Height(), 21.5f, .5) << mode;
            break;
        case CAMERA_IN:
            EXPECT_NEAR(behind, 0, 1e-3);
            EXPECT_EQ(cam.Mode(), CAMERA_IN);
            break;
        case CAMERA_SMART_IN:
            // room enough all round: back to smart, behind the center
            EXPECT_EQ(cam.Mode(), CAMERA_SMART);
            EXPECT_GT(behind, 0);
            break;
        default:
            // follow and smart stay behind the moving center, looking at it
            EXPECT_GT(behind, 0) << mode;
            // The upper bound catches a camera that is left behind: one that stood still would end
            // up about 200 units back.
            EXPECT_LT(behind, 60) << mode;
            EXPECT_GT(cam.Dir().x, 0) << mode;
        }
    }

    // a dead center in the in-cycle mode sends the camera back to its start mode
    own.alive = false;
    // The death is dated to the current camera time, so the center has only just died when the
    // next step runs.
    own.deathTime = eCamera::lastTime;
    eCamera cam(&grid, nullptr, &me, nullptr, CAMERA_IN);
    cam.Timestep(.05f);
    // The camera was built without a profile and starts over in the smart mode; a single step is
    // enough for the change.
    EXPECT_EQ(cam.Mode(), CAMERA_SMART);
}

namespace
{
// the view of a real arena grid
class RealGridView : public eCameraGrid
{
public:
    explicit RealGridView(eGrid *g) : grid(g) {}
    eGrid *Grid() const override { return grid; }
    // Not owned: the arena has to outlive the view, and the view the cameras built on it.
    eGrid *grid;
};
} // namespace

TEST_F(CameraTest, TheArenaStepAgesTheDebugLinesAndStepsItsCameras)
{
    GridHolder arena;
    // The lines are global, so those left by other code are dropped before counting.
    se_lines.SetLen(0);
    eDebugLine::SetTimeout(.3f);
    eLineEntry::Create();
    eDebugLine::ResetOptions();
    // ResetOptions brought back the default timeout, so the two lines differ: 0.3 seconds for the
    // first and 0.1 for this one.
    eLineEntry::Create(); // 0.1 s

    // the server's arena has no camera: only the lines age
    eCamera::lastTime = 0;
    eCamera::s_Timestep(arena.Get(), .2f);
    // The step of 0.2 outlasts the line of 0.1 seconds and leaves the other with 0.1.
    EXPECT_EQ(se_lines.Len(), 1);
    eCamera::s_Timestep(arena.Get(), .2f);
    // The same time again is no step, so nothing ages and the line stays.
    EXPECT_EQ(se_lines.Len(), 1);
    eCamera::s_Timestep(arena.Get(), .4f);
    // Another 0.2 brings the age to 0.4, past the remaining line's 0.3.
    EXPECT_EQ(se_lines.Len(), 0);

    // a camera on a view of the arena enters the arena's list and leaves it
    std::vector<float> stepped;
    RealGridView view(arena.Get());
    {
        CountingCamera cam(&view, stepped);
        EXPECT_EQ(arena->Cameras().Len(), 1);
        eCamera::s_Timestep(arena.Get(), .45f);
        ASSERT_EQ(stepped.size(), 1u);
        // The clock stood at 0.4, so the camera receives 0.05. The step was started on the arena
        // itself, which shows that a camera made through the view is reached from there.
        EXPECT_NEAR(stepped[0], .05f, 1e-5);
    }
    EXPECT_EQ(arena->Cameras().Len(), 0);
}
