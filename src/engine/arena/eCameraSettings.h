#ifndef VX_ECAMERASETTINGS_H
#define VX_ECAMERASETTINGS_H

// The settings that steer the camera. The server never shows a camera, but
// configuration files set these, and the synchronised ones (the forbidding
// flags, the glance switches and the server-custom parameters) go to every
// client, whose cameras they restrict. None is written to "user.cfg".

enum
{
    eCAMERA_MODES = 7
};

// by camera mode: the mode may not be used while watching one's own cycle;
// entry 6 (automatic in-cycle) has no setting and stays false
extern bool forbid_camera[eCAMERA_MODES];

extern bool se_cameraOverrideCustomGlance;
extern bool se_cameraOverrideCustomGlanceServerCustom;
extern bool se_cameraForbidCustomGlance;

// distance behind, height, their growth per unit of speed, and the pitch
struct eCameraOffsetSettings
{
    float back, rise, backFromSpeed, riseFromSpeed, pitch;
};

extern eCameraOffsetSettings se_cameraCustom;       // "CAMERA_CUSTOM_"
extern eCameraOffsetSettings se_cameraGlance;       // "CAMERA_GLANCE_"
extern eCameraOffsetSettings se_cameraServerCustom; // "CAMERA_SERVER_CUSTOM_"
extern eCameraOffsetSettings se_cameraServerGlance; // "CAMERA_SERVER_GLANCE_"

extern float se_cameraCustomZoom;
extern float se_cameraCustomTurnSpeed, se_cameraCustomTurnSpeed180;
extern float se_cameraServerCustomTurnSpeed, se_cameraServerCustomTurnSpeed180;
extern float se_cameraInTurnSpeed;

// start offsets (along, across, height) of the free, follow and smart modes
struct eCameraStartOffset
{
    float x, y, z;
};
extern eCameraStartOffset se_cameraFreeStart, se_cameraFollowStart, se_cameraSmartStart;

extern float se_cameraSmartDistanceScale, se_cameraSmartMinDistanceScale, se_cameraSmartMinDistance;
extern float se_cameraSmartCycleSpeed, se_cameraSmartHeight, se_cameraSmartDistance;
extern float se_cameraSmartHeightExtra, se_cameraSmartHeightTurning, se_cameraSmartHeightGrinding;
extern float se_cameraSmartHeightObstacle, se_cameraSmartAvoidFront, se_cameraSmartAvoidFront2;
extern float se_cameraSmartTurnGrinding, se_cameraSmartCenterPosSmooth, se_cameraSmartCenterDirSmooth;
extern float se_cameraSmartCenterLookahead, se_cameraSmartCenterMaxLookahead;

extern float se_cameraVisibilityRecoverySpeed, se_cameraVisibilityWallDistance, se_cameraVisibilityClipSpeed;
extern float se_cameraVisibilityExtension, se_cameraVisibilitySideskew;
extern bool se_cameraVisibilityLowerWall, se_cameraVisibilityLowerWallSmart;

#endif
