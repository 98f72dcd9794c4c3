// The camera settings, registered in a fixed order: visibility, the
// synchronised restrictions, then (through the camera actions of the
// standard action table) the start offsets, the custom, glance and
// server-custom parameters, the in-cycle turning rate and the smart camera.

#include "eCameraSettings.h"

#include "nConfig.h"
#include "tConfiguration.h"
#include "uInput.h"

// Indexed by the eCamMode values of eCamera.h, so the position of each entry counts. Only entry 5,
// the server-custom mode, starts forbidden; it stays so until CAMERA_FORBID_SERVER_CUSTOM is set
// to false. A new or renumbered mode needs this list, eCAMERA_MODES and the literal indices of the
// forbidding items below changed together.
bool forbid_camera[eCAMERA_MODES] = {false, false, false, false, false, true, false};
bool se_cameraOverrideCustomGlance = false;
bool se_cameraOverrideCustomGlanceServerCustom = false;
bool se_cameraForbidCustomGlance = false;

// Filled by position: back 30, rise 20, no growth of either with speed, pitch -.7. The four views
// start alike. Like every default here these are constants, set before any constructor of a
// setting item runs.
eCameraOffsetSettings se_cameraCustom = {30, 20, 0, 0, -.7f};
eCameraOffsetSettings se_cameraGlance = {30, 20, 0, 0, -.7f};
eCameraOffsetSettings se_cameraServerCustom = {30, 20, 0, 0, -.7f};
eCameraOffsetSettings se_cameraServerGlance = {30, 20, 0, 0, -.7f};

float se_cameraCustomZoom = .5f;
float se_cameraCustomTurnSpeed = 40, se_cameraCustomTurnSpeed180 = 2;
// Starts at -1 where the custom and in-cycle rates start at 40, so whatever reads this rate has to
// cope with a negative number.
float se_cameraServerCustomTurnSpeed = -1, se_cameraServerCustomTurnSpeed180 = 2;
float se_cameraInTurnSpeed = 40;

// Filled by position as along, across, height: the free camera starts 10 along, -70 across and 100
// up.
eCameraStartOffset se_cameraFreeStart = {10, -70, 100};
eCameraStartOffset se_cameraFollowStart = {-30, -30, 80};
eCameraStartOffset se_cameraSmartStart = {10, 30, 2};

float se_cameraSmartDistanceScale = .2f, se_cameraSmartMinDistanceScale = 5, se_cameraSmartMinDistance = 10;
float se_cameraSmartCycleSpeed = 20, se_cameraSmartHeight = 2, se_cameraSmartDistance = 4;
float se_cameraSmartHeightExtra = .5f, se_cameraSmartHeightTurning = .5f, se_cameraSmartHeightGrinding = 0;
float se_cameraSmartHeightObstacle = 1, se_cameraSmartAvoidFront = 10, se_cameraSmartAvoidFront2 = .1f;
float se_cameraSmartTurnGrinding = 5, se_cameraSmartCenterPosSmooth = 6, se_cameraSmartCenterDirSmooth = 3;
float se_cameraSmartCenterLookahead = .5f, se_cameraSmartCenterMaxLookahead = 5;

float se_cameraVisibilityRecoverySpeed = 1, se_cameraVisibilityWallDistance = .5f, se_cameraVisibilityClipSpeed = 40;
float se_cameraVisibilityExtension = 1, se_cameraVisibilitySideskew = .5f;
bool se_cameraVisibilityLowerWall = true, se_cameraVisibilityLowerWallSmart = false;

namespace
{
// The alias chosen for an item decides its reach: F and Flag stay local, while SyncFlag and SyncF
// are the synchronised kinds that go to the clients. Swapping one for the other changes what a
// server imposes.
typedef tSettingItem<float> F;
typedef tSettingItem<bool> Flag;
typedef nSettingItem<bool> SyncFlag;
typedef nSettingItem<float> SyncF;

// Objects of one source file are constructed from top to bottom, and that alone yields the
// registration order. Moving a declaration moves its setting, even though nothing refers to the
// objects by name afterwards.
F s_visRecovery("CAMERA_VISIBILITY_RECOVERY_SPEED", se_cameraVisibilityRecoverySpeed);
F s_visWallDistance("CAMERA_VISIBILITY_WALL_DISTANCE", se_cameraVisibilityWallDistance);
F s_visClipSpeed("CAMERA_VISIBILITY_CLIP_SPEED", se_cameraVisibilityClipSpeed);
F s_visExtension("CAMERA_VISIBILITY_EXTENSION", se_cameraVisibilityExtension);
F s_visSideskew("CAMERA_VISIBILITY_SIDESKEW", se_cameraVisibilitySideskew);
Flag s_visLowerWall("CAMERA_VISIBILITY_LOWER_WALL", se_cameraVisibilityLowerWall);
Flag s_visLowerWallSmart("CAMERA_VISIBILITY_LOWER_WALL_SMART", se_cameraVisibilityLowerWallSmart);

// The order here is that of registration, not of the mode numbers, so each index has to be checked
// against the enum in eCamera.h: 4 is smart, 0 in-cycle, 5 server-custom.
SyncFlag s_forbidSmart("CAMERA_FORBID_SMART", forbid_camera[4]);
SyncFlag s_forbidIn("CAMERA_FORBID_IN", forbid_camera[0]);
SyncFlag s_forbidCustom("CAMERA_FORBID_CUSTOM", forbid_camera[1]);
SyncFlag s_forbidServerCustom("CAMERA_FORBID_SERVER_CUSTOM", forbid_camera[5]);
SyncFlag s_forbidFree("CAMERA_FORBID_FREE", forbid_camera[2]);
SyncFlag s_forbidFollow("CAMERA_FORBID_FOLLOW", forbid_camera[3]);
SyncFlag s_overrideGlance("CAMERA_OVERRIDE_CUSTOM_GLANCE", se_cameraOverrideCustomGlance);
SyncFlag s_overrideGlanceServer("CAMERA_OVERRIDE_CUSTOM_GLANCE_SERVER_CUSTOM",
                                se_cameraOverrideCustomGlanceServerCustom);
SyncFlag s_forbidCustomGlance("CAMERA_FORBID_CUSTOM_GLANCE", se_cameraForbidCustomGlance);

// The camera actions come next. They live in the standard action table,
// which has fixed ids; asking for it here makes sure it exists by now.
struct ActionsFirst
{
    // Called for its side effect only. The construction order between source files is not fixed by
    // the language, so the table is requested explicitly, and this object must stay between the
    // items above and the start offsets below.
    ActionsFirst() { su_StandardActions(); }
} s_actionsFirst;

// Grouped by axis, not by mode: x for follow, smart and free, then y, then z in the same sequence.
F s_followX("CAMERA_FOLLOW_START_X", se_cameraFollowStart.x);
F s_smartX("CAMERA_SMART_START_X", se_cameraSmartStart.x);
F s_freeX("CAMERA_FREE_START_X", se_cameraFreeStart.x);
F s_followY("CAMERA_FOLLOW_START_Y", se_cameraFollowStart.y);
F s_smartY("CAMERA_SMART_START_Y", se_cameraSmartStart.y);
F s_freeY("CAMERA_FREE_START_Y", se_cameraFreeStart.y);
F s_followZ("CAMERA_FOLLOW_START_Z", se_cameraFollowStart.z);
F s_smartZ("CAMERA_SMART_START_Z", se_cameraSmartStart.z);
F s_freeZ("CAMERA_FREE_START_Z", se_cameraFreeStart.z);

// distance, height, their growth with speed and the pitch of one view, all
// named after the view's prefix
template <class Item>
struct OffsetItems
{
    // Takes the settings by reference, since the items must be tied to the fields of the global
    // itself and not to those of a temporary copy.
    OffsetItems(char const *prefix, eCameraOffsetSettings &s)
        : back(Name(prefix, "BACK"), s.back), rise(Name(prefix, "RISE"), s.rise),
          backFromSpeed(Name(prefix, "BACK_FROMSPEED"), s.backFromSpeed),
          riseFromSpeed(Name(prefix, "RISE_FROMSPEED"), s.riseFromSpeed), pitch(Name(prefix, "PITCH"), s.pitch)
    {
    }
    // Static, because it is called while the members are still being constructed. The prefix has
    // to bring its own trailing underscore: "CAMERA_GLANCE_" and "RISE" give "CAMERA_GLANCE_RISE".
    static tString Name(char const *prefix, char const *what)
    {
        tString name(prefix);
        name << what;
        return name;
    }
    // Members are constructed in the order of this declaration, whatever the initialiser list
    // says, so this line sets the order in which a view's five settings register.
    Item back, rise, backFromSpeed, riseFromSpeed, pitch;
};

// Registers CAMERA_CUSTOM_BACK through CAMERA_CUSTOM_PITCH in one go. Zoom and turn rates are not
// part of eCameraOffsetSettings and therefore follow as items of their own.
OffsetItems<F> s_custom("CAMERA_CUSTOM_", se_cameraCustom);
F s_customZoom("CAMERA_CUSTOM_ZOOM", se_cameraCustomZoom);
F s_customTurn("CAMERA_CUSTOM_TURN_SPEED", se_cameraCustomTurnSpeed);
F s_customTurn180("CAMERA_CUSTOM_TURN_SPEED_180", se_cameraCustomTurnSpeed180);
OffsetItems<F> s_glance("CAMERA_GLANCE_", se_cameraGlance);
// The same template with the synchronised item type, which makes all five parameters of the view
// travel to the clients.
OffsetItems<SyncF> s_serverCustom("CAMERA_SERVER_CUSTOM_", se_cameraServerCustom);
SyncF s_serverCustomTurn("CAMERA_SERVER_CUSTOM_TURN_SPEED", se_cameraServerCustomTurnSpeed);
SyncF s_serverCustomTurn180("CAMERA_SERVER_CUSTOM_TURN_SPEED_180", se_cameraServerCustomTurnSpeed180);
OffsetItems<SyncF> s_serverGlance("CAMERA_SERVER_GLANCE_", se_cameraServerGlance);

F s_inTurn("CAMERA_IN_TURN_SPEED", se_cameraInTurnSpeed);

// The quoted names are what configuration files use, and they do not always split words as the
// variables do (DISTANCESCALE, CYCLESPEED). Tidying them would break existing files.
F s_smartDistanceScale("CAMERA_SMART_DISTANCESCALE", se_cameraSmartDistanceScale);
F s_smartMinDistanceScale("CAMERA_SMART_MIN_DISTANCESCALE", se_cameraSmartMinDistanceScale);
F s_smartMinDistance("CAMERA_SMART_MIN_DISTANCE", se_cameraSmartMinDistance);
F s_smartCycleSpeed("CAMERA_SMART_CYCLESPEED", se_cameraSmartCycleSpeed);
F s_smartHeight("CAMERA_SMART_HEIGHT", se_cameraSmartHeight);
F s_smartDistance("CAMERA_SMART_DISTANCE", se_cameraSmartDistance);
F s_smartHeightExtra("CAMERA_SMART_HEIGHT_EXTRA", se_cameraSmartHeightExtra);
F s_smartHeightTurning("CAMERA_SMART_HEIGHT_TURNING", se_cameraSmartHeightTurning);
F s_smartHeightGrinding("CAMERA_SMART_HEIGHT_GRINDING", se_cameraSmartHeightGrinding);
F s_smartHeightObstacle("CAMERA_SMART_HEIGHT_OBSTACLE", se_cameraSmartHeightObstacle);
F s_smartAvoidFront("CAMERA_SMART_AVOID_FRONT", se_cameraSmartAvoidFront);
F s_smartAvoidFront2("CAMERA_SMART_AVOID_FRONT2", se_cameraSmartAvoidFront2);
F s_smartTurnGrinding("CAMERA_SMART_TURN_GRINDING", se_cameraSmartTurnGrinding);
F s_smartPosSmooth("CAMERA_SMART_CENTER_POS_SMOOTH", se_cameraSmartCenterPosSmooth);
F s_smartDirSmooth("CAMERA_SMART_CENTER_DIR_SMOOTH", se_cameraSmartCenterDirSmooth);
F s_smartLookahead("CAMERA_SMART_CENTER_LOOKAHEAD", se_cameraSmartCenterLookahead);
// The last item to register from this file; a setting added after it leaves the order of the
// others untouched.
F s_smartMaxLookahead("CAMERA_SMART_CENTER_MAX_LOOKAHEAD", se_cameraSmartCenterMaxLookahead);
} // namespace
