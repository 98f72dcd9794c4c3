#ifndef VX_ECAMERA_H
#define VX_ECAMERA_H

// The camera: the eye of one local profile on an arena, following a watched
// game object in one of seven modes, reacting to the camera actions and
// keeping clear of walls. The dedicated server never creates one; what runs
// there is the per-frame step eCamera::s_Timestep, which ages the debug
// lines. The camera sees the arena and the objects it watches through the
// small interfaces below, which the grid and the game objects fill in.

#include <cmath>
#include <vector>

#include "eCameraSettings.h"
#include "eCoord.h"

class eGrid;
class rViewport;
class uAction;
class eCamera;

class eCameraSubject;
class eCameraWatched;

// What a camera reads of the local profile it belongs to: its number, its
// network player and its camera preferences. The profiles are kept by the
// player code above the arena, which derives them from this.
class eCameraProfile
{
public:
    virtual ~eCameraProfile();
    // the profile's number, 0 to 3
    virtual int ProfileNumber() const = 0;
    // the profile's network player as the camera sees it, or null
    virtual eCameraWatched *CameraPlayer() const = 0;

    bool incamCentersOnTurn = false;
    bool incamWobbles = false;
    bool incamAutoSwitch = false;
    int startCameraMode = 0;
    bool allowedCameraModes[eCAMERA_MODES] = {};
    int startFieldOfView = 0;
    bool customGlanceSmart = false;
};

// A player the camera can watch: it may steer a game object.
class eCameraWatched
{
public:
    virtual ~eCameraWatched();
    virtual eCameraSubject *Object() const = 0;
};

// What the camera reads of a watched game object.
class eCameraSubject
{
public:
    virtual ~eCameraSubject();
    virtual eCoord Position() const = 0;
    virtual eCoord PredictPosition() const { return Position(); }
    virtual eCoord Direction() const = 0;
    virtual eCoord CamDir() const { return Direction(); }
    virtual eCoord CamPos() const { return PredictPosition(); }
    virtual eCoord CamTop() const { return eCoord(); }
    virtual float CamZ() const { return 1.5f; }
    virtual float Z() const { return 1.5f; }
    virtual float Speed() const = 0;
    virtual bool Alive() const = 0;
    // camera-clock time of death (read only when not alive)
    virtual float DeathTime() const { return 0; }
    virtual bool CockpitFixedBefore() const { return true; }
    virtual void CockpitFixedAfter() const {}
    // the player steering it, or null
    virtual eCameraWatched *Owner() const { return nullptr; }
};

// What the camera uses of its arena: the objects worth watching, its list of
// cameras, the game time, ray probes and the visibility test. The bodies here
// describe an empty arena.
class eCameraGrid
{
public:
    virtual ~eCameraGrid();

    virtual int InterestingCount() const { return 0; }
    virtual eCameraSubject *Interesting(int) const { return nullptr; }
    virtual void RemoveInteresting(eCameraSubject *) {}
    int IndexOfInteresting(eCameraSubject const *subject) const;

    virtual float GameTime() const { return 0; }

    // The arena grid behind this view, or null; a camera also enters the
    // grid's own camera list, which the game loop steps.
    virtual eGrid *Grid() const { return nullptr; }

    // The free distance from start along dir (a vector of the probe's
    // length per unit) up to range units.
    virtual float Probe(eCoord const &start, eCoord const &dir, float range) { return range * dir.Norm(); }

    // The smallest sideways move that brings the camera at 'to' (height h)
    // in sight of 'from' (the watched object's eye height hc) past the walls
    // dangerous for subject; walls are lowered instead when lowerWalls.
    virtual eCoord VisibilityCorrection(eCameraSubject *subject, eCoord const &from, eCoord const &to,
                                           float hc, float h, bool lowerWalls)
    {
        return eCoord();
    }

    // the cameras of this arena
    std::vector<eCamera *> cameras;
};

// Camera modes; 6 is entered and left by the smart mode only.
typedef int eCamMode;
enum
{
    CAMERA_IN = 0,
    CAMERA_CUSTOM = 1,
    CAMERA_FREE = 2,
    CAMERA_FOLLOW = 3,
    CAMERA_SMART = 4,
    CAMERA_SERVER_CUSTOM = 5,
    CAMERA_SMART_IN = 6
};

class eCamera
{
public:
    eCamera(eCameraGrid *grid, rViewport *view, eCameraWatched *watched, eCameraProfile *profile, eCamMode mode);
    virtual ~eCamera();

    virtual eCoord CenterCycleDir() const;
    virtual float SpeedMultiplier() const { return 1; }
    virtual void Timestep(float dt);

    void MyInit();
    bool Act(uAction *action, float value);
    void SwitchView();
    void SwitchCenter(int step);

    void Bound(float dt);
    void Bound(float dt, eCoord &pos);
    void Bound(float dt, eCoord &pos, eCoord const &lookAhead, float &hitCache);

    eCoord Glance(eCoord const &p, eCoord const &rotation) const;
    static bool InterestingToWatch(eCameraSubject const *object);

    // The grid's step with the game time, once per frame: ages the debug
    // lines and steps the grid's cameras, last first (none on the server).
    static void s_Timestep(eGrid *grid, float time);
    // the same over a view's list of cameras
    static void s_Timestep(eCameraGrid *grid, float time);
    // the camera clock
    static float lastTime;
    // who ages the debug lines (eDebugLine::Update unless a test says)
    typedef void (*DebugLineAger)(float dt);
    static DebugLineAger s_ageDebugLines;
    // which player each profile's camera watches
    static eCameraWatched *se_watchedPlayer[4];

    eCoord CenterPos() const;
    eCoord CenterDir() const;
    eCoord CenterCamDir() const;
    eCoord CenterCamTop() const;
    eCoord CenterCamPos() const;
    float CenterCamZ() const;
    float CenterZ() const;
    float CenterSpeed() const;
    bool CenterAlive() const;
    bool CenterCockpitFixedBefore() const;
    void CenterCockpitFixedAfter() const;

    eCameraWatched *Player() const { return watched_; }
    eCameraProfile *LocalPlayer() const { return localPlayer_; }
    eCameraSubject *Center() const { return center_; }

    bool CenterIncamOnTurn() const;
    bool WhobbleIncam() const;
    bool AutoSwitchIncam() const;

    // read access for the owner and for tests
    eCamMode Mode() const { return mode_; }
    float FOV() const { return fov_; }
    void SetFOV(float fov) { fov_ = fov; }
    eCoord Pos() const { return pos_; }
    eCoord Dir() const { return dir_; }
    float Height() const { return z_; }
    float Pitch() const { return rise_; }
    float UserActivity() const { return userCameraControl_; }

private:
    eCamera(eCamera const &) = delete;
    eCamera &operator=(eCamera const &) = delete;

    // the profile's number, or -1
    int ProfileNumber() const;
    eCamMode StartMode() const;
    // whether the camera watches the object of its own profile's player
    bool WatchingOwnCycle() const;
    void SetCenter(eCameraSubject *c);
    void PullBackDirection(float limit);
    void TurnDirection(float angle);

    // the elapsed time for a grid step to time, or 0 for none; moves the clock
    static float s_ClockStep(float time);

    // the steps of Timestep, in order
    struct CustomStep;
    struct Target;
    void FollowWatchedPlayer(int profile);
    CustomStep MixCustomView(float dt);
    void LeaveDullCenter(int profile);
    eCoord FollowCenterTurns(float dt);
    void TurnGlance(float dt);
    void SmoothCenter(float dt, eCoord const &cdir);
    eCoord LookAheadAndDecay(float dt, float gameTime);
    Target ModeTarget(float dt, float gameTime, eCoord const &cdir, eCoord const &lookAhead, CustomStep const &custom);
    void FollowTarget(Target &t, eCoord const &lookAhead, float centerZ);
    void SmartTarget(Target &t, float dt, float gameTime, eCoord const &cdir, eCoord const &lookAhead, float centerZ,
                     CustomStep const &custom);
    // the in-cycle and custom modes
    void MountedTarget(Target &t, float dt, eCoord const &cdir, float centerZ, CustomStep const &custom);
    void BlendWithUser(float dt, Target const &t, eCoord const &lookAhead);
    void KeepVisible(float dt, float gameTime);

    int id_; // position in the grid's camera list
    eCameraGrid *grid_;
    eCameraWatched *watched_;
    eCameraProfile *localPlayer_;
    eCameraSubject *center_;
    float centerTime_;
    eCamMode mode_;

    eCoord pos_, dir_, top_;
    float z_, rise_, fov_;

    float turning_, smoothTurning_;
    float distance_, freeSpace_, heightPressure_; // smart-mode state

    float centerSpeed_;
    eCoord centerDirSmooth_, centerDirLast_, centerPos_, centerPosSmooth_;

    rViewport *vp_;
    eCoord lastLookAhead_;
    float userCameraControl_;

    bool glanceLeft_, glanceRight_, glanceBack_;
    float glanceAngle_, glanceBlend_;
    eCoord glanceRotation_;

    float hitCache_[3];
};

#endif
