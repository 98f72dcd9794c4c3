// The camera.

#include "eCamera.h"

#include <algorithm>

#include "eDebugLine.h"
#include "eGrid.h"
#include "rViewport.h"
#include "tConsole.h"
#include "uInput.h"
#include "uInputQueue.h"

// The clock shared by all cameras. The two s_Timestep functions advance it after their cameras
// have stepped, so code running inside a step still reads the previous time.
float eCamera::lastTime = 0;
eCamera::DebugLineAger eCamera::s_ageDebugLines = &eDebugLine::Update;
// Indexed by profile number, hence the 0 to 3 checks before each use. Act stores whom a spectator
// picked, and LeaveDullCenter goes back to that player.
eCameraWatched *eCamera::se_watchedPlayer[4] = {nullptr, nullptr, nullptr, nullptr};

eCameraWatched::~eCameraWatched() = default;
eCameraProfile::~eCameraProfile() = default;
eCameraSubject::~eCameraSubject() = default;
eCameraGrid::~eCameraGrid() = default;

int eCameraGrid::IndexOfInteresting(eCameraSubject const *subject) const
{
    for (int i = InterestingCount() - 1; i >= 0; --i)
        if (Interesting(i) == subject)
            return i;
    return -1;
}

namespace
{
// the modes a switch may choose; 6 is entered by the smart mode only
int const CHOOSABLE_MODES = 6;

float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// camera-side parameters of the custom view, mixed with the glance view
struct CustomView
{
    float distance, height, pitch;
};

// Blend 0 gives a and blend 1 gives b. Distance and height grow with speed, pitch does not: back
// 10 with backFromSpeed 0.5 at speed 20 makes a distance of 20.
CustomView Mix(eCameraOffsetSettings const &a, eCameraOffsetSettings const &b, float blend, float speed)
{
    CustomView v;
    float da = a.back + speed * a.backFromSpeed, db = b.back + speed * b.backFromSpeed;
    float ha = a.rise + speed * a.riseFromSpeed, hb = b.rise + speed * b.riseFromSpeed;
    v.distance = da * (1 - blend) + db * blend;
    v.height = ha * (1 - blend) + hb * blend;
    v.pitch = a.pitch * (1 - blend) + b.pitch * blend;
    return v;
}
} // namespace

// ------------------------------------------------------------ life

eCamera::eCamera(eCameraGrid *grid, rViewport *view, eCameraWatched *watched, eCameraProfile *profile, eCamMode mode)
    : id_(-1), grid_(grid), watched_(watched), localPlayer_(profile), center_(nullptr), centerTime_(0), mode_(mode),
      pos_(0, 0), dir_(1, 0), top_(0, 0), z_(0), rise_(0), fov_(90), turning_(0), smoothTurning_(0), distance_(0),
      freeSpace_(1), heightPressure_(0), centerSpeed_(0), vp_(view), userCameraControl_(0), glanceLeft_(false),
      glanceRight_(false), glanceBack_(false), glanceAngle_(0), glanceBlend_(0), glanceRotation_(1, 0)
{
    hitCache_[0] = hitCache_[1] = hitCache_[2] = 1;
    MyInit();
}

eCamera::~eCamera()
{
    // The camera sits in two lists, the one of eCameraGrid and the one of the eGrid behind it.
    // Both have to drop it here, or the next s_Timestep would step a destroyed camera. A negative
    // id_ means the eGrid list does not hold it.
    if (grid_)
    {
        std::vector<eCamera *> &list = grid_->cameras;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        if (eGrid *g = grid_->Grid())
            if (id_ >= 0)
                g->Cameras().Remove(this, id_);
    }
    center_ = nullptr;
    watched_ = nullptr;
}

int eCamera::ProfileNumber() const
{
    return localPlayer_ ? localPlayer_->ProfileNumber() : -1;
}

eCamMode eCamera::StartMode() const
{
    return localPlayer_ ? localPlayer_->startCameraMode : CAMERA_SMART;
}

bool eCamera::WatchingOwnCycle() const
{
    return watched_ && center_ && watched_->Object() == center_;
}

void eCamera::SetCenter(eCameraSubject *c)
{
    // The time of the change starts the two seconds LeaveDullCenter waits before it moves on from
    // a center not worth watching.
    center_ = c;
    centerTime_ = lastTime;
}

// The order matters: the mode and center come first, then a forbidden mode is replaced, then the
// position and smoothing state are taken from the center, and only then is the start offset
// applied. SwitchView may shift pos_, z_ and dir_, and the later steps overwrite that.
void eCamera::MyInit()
{
    if (localPlayer_)
    {
        mode_ = localPlayer_->startCameraMode;
        fov_ = float(localPlayer_->startFieldOfView);
    }

    if (watched_ && !center_)
        SetCenter(watched_->Object());
    if (!center_ && grid_ && grid_->InterestingCount() > 0)
        SetCenter(grid_->Interesting(0));

    // WatchingOwnCycle compares against center_, so this test works only once the center is
    // chosen. The global bans do not apply while watching someone else.
    if (mode_ >= 0 && mode_ < eCAMERA_MODES && forbid_camera[mode_] && WatchingOwnCycle())
        SwitchView();

    if (center_)
    {
        centerPos_ = center_->PredictPosition();
        centerSpeed_ = center_->Speed();
        dir_ = center_->Direction();
    }
    else
    {
        centerPos_ = eCoord(100, 100);
        centerSpeed_ = 0;
        dir_ = eCoord(1, 0);
    }
    pos_ = centerPos_;
    centerPosSmooth_ = centerPos_;
    lastLookAhead_ = centerPos_;
    glanceRotation_ = eCoord(1, 0);
    centerDirSmooth_ = centerDirLast_ = dir_;
    hitCache_[0] = hitCache_[1] = hitCache_[2] = 1;
    freeSpace_ = 1;
    turning_ = smoothTurning_ = distance_ = heightPressure_ = 0;
    userCameraControl_ = 0;
    glanceAngle_ = glanceBlend_ = 0;
    glanceLeft_ = glanceRight_ = glanceBack_ = false;

    // The search here and the id_ test below keep a repeated MyInit from entering the camera
    // twice.
    if (grid_ && std::find(grid_->cameras.begin(), grid_->cameras.end(), this) == grid_->cameras.end())
        grid_->cameras.push_back(this);
    if (eGrid *g = grid_ ? grid_->Grid() : nullptr)
        if (id_ < 0)
            g->Cameras().Add(this, id_);

    eCameraStartOffset const *start = nullptr;
    if (mode_ == CAMERA_FREE)
        start = &se_cameraFreeStart;
    else if (mode_ == CAMERA_FOLLOW)
        start = &se_cameraFollowStart;
    else if (mode_ == CAMERA_SMART)
        start = &se_cameraSmartStart;

    if (start)
    {
        eCoord d = dir_;
        z_ = start->z;
        // The offset is given in the center's frame, x along its direction and y across it. With d
        // = (0, 1), an offset of (-10, 2) becomes (-2, -10).
        pos_ += eCoord(start->x * d.x - start->y * d.y, start->y * d.x + start->x * d.y);
        eCoord look = centerPos_ - pos_;
        float len = look.Norm();
        if (len >= .001f)
            dir_ = look * (1 / len);
        float centerHeight = center_ ? center_->Z() : 1.5f;
        // rise_ is a slope, height gained per unit of horizontal distance: from z 11.5 down to 1.5
        // over a distance of 20 it is -0.5.
        rise_ = len > 0 ? (centerHeight - z_) / len : 0;
    }
    else
    {
        z_ = 10;
        rise_ = 0;
    }
}

// ------------------------------------------------------------ center

eCoord eCamera::CenterPos() const
{
    // The position stored by MyInit or SmoothCenter, so it stays put within a step, and remains at
    // the last place when the center is gone. The accessors below ask the center directly and use
    // fixed values without one.
    return centerPos_;
}
eCoord eCamera::CenterDir() const
{
    return center_ ? center_->Direction() : eCoord(1, 0);
}
eCoord eCamera::CenterCamDir() const
{
    return center_ ? center_->CamDir() : eCoord(1, 0);
}
eCoord eCamera::CenterCycleDir() const
{
    return center_ ? center_->Direction() : eCoord(1, 0);
}
eCoord eCamera::CenterCamTop() const
{
    return center_ ? center_->CamTop() : eCoord(0, 0);
}
eCoord eCamera::CenterCamPos() const
{
    return center_ ? center_->CamPos() : eCoord(100, 100);
}
float eCamera::CenterCamZ() const
{
    return center_ ? center_->CamZ() : 1.5f;
}
float eCamera::CenterZ() const
{
    return center_ ? center_->Z() : 1.5f;
}
float eCamera::CenterSpeed() const
{
    return center_ ? center_->Speed() : 20;
}
bool eCamera::CenterAlive() const
{
    return center_ && center_->Alive();
}
bool eCamera::CenterCockpitFixedBefore() const
{
    return center_ ? center_->CockpitFixedBefore() : true;
}
void eCamera::CenterCockpitFixedAfter() const
{
    if (center_)
        center_->CockpitFixedAfter();
}

bool eCamera::CenterIncamOnTurn() const
{
    return localPlayer_ && localPlayer_->incamCentersOnTurn;
}
bool eCamera::WhobbleIncam() const
{
    return localPlayer_ && localPlayer_->incamWobbles;
}
bool eCamera::AutoSwitchIncam() const
{
    return localPlayer_ && localPlayer_->incamAutoSwitch;
}

bool eCamera::InterestingToWatch(eCameraSubject const *object)
{
    if (!object)
        return false;
    // A center that died less than a second ago still counts, so the view rests on the crash for a
    // moment.
    return object->Alive() || lastTime - object->DeathTime() < 1;
}

// Moves the center by step through the interesting list, wrapping at both ends. With an empty list
// the camera is left without a center, so callers must cope with center_ being null.
void eCamera::SwitchCenter(int step)
{
    if (!grid_)
        return;
    int n = grid_->InterestingCount();
    int start = 0;
    if (center_)
    {
        start = grid_->IndexOfInteresting(center_);
        // A center that is no longer listed counts as the last entry, so a step of 1 goes on to
        // entry 0.
        if (start < 0)
            start = n - 1;
        center_ = nullptr;
    }
    if (n <= 0)
        return;
    if (start >= n)
        start = 0;

    // A starting entry not worth watching is dropped from the grid's list altogether, so the count
    // has to be read again and start brought back into range.
    if (!InterestingToWatch(grid_->Interesting(start)))
    {
        grid_->RemoveInteresting(grid_->Interesting(start));
        n = grid_->InterestingCount();
        if (n <= 0)
            return;
        if (start >= n)
            start = 0;
    }

    int index = start;
    int const maxSteps = 5 * n + 4;
    for (int steps = 0; steps < maxSteps;)
    {
        // The second modulo handles negative steps: from index 0 with step -1 and n = 4, -1
        // becomes 3. If nobody else is worth watching, the walk comes round to start and takes
        // that entry.
        index = ((index + step) % n + n) % n;
        ++steps;
        if (index == start || InterestingToWatch(grid_->Interesting(index)))
            break;
    }
    SetCenter(grid_->Interesting(index));
}

// ------------------------------------------------------------ actions

void eCamera::TurnDirection(float angle)
{
    // Adds a perpendicular part instead of rotating exactly, so the angle is right only when small
    // and dir_ gets slightly longer. BlendWithUser normalises it in the next step.
    dir_ = dir_ + dir_.Turn(0, 1) * angle;
}

// Keeps the view from pointing too far backwards. Each round sets the part of dir_ along the
// center's camera direction to -0.5 and normalises again, which overshoots a little: from (-0.8,
// 0.6) against (1, 0) the dot product goes to -0.64, -0.55 and -0.51. The limits passed in lie
// just beyond -0.5 so that the loop can end early.
void eCamera::PullBackDirection(float limit)
{
    eCoord cd = CenterCamDir();
    for (int i = 0; i < 3; ++i)
    {
        float dot = dir_ * cd;
        if (dot >= limit)
            break;
        dir_ = dir_ - cd * (dot + .5f);
        dir_.Normalize();
    }
}

eCoord eCamera::Glance(eCoord const &p, eCoord const &rotation) const
{
    if (mode_ == CAMERA_FREE)
        return p;
    return centerPos_ + (p - centerPos_).Turn(rotation);
}

// Returns true only for actions that move or switch the camera. Cycle turns have side effects here
// but still return false, like unknown actions.
bool eCamera::Act(uAction *action, float value)
{
    uStandardActions &a = su_StandardActions();

    bool const left = action == &a.cycleTurnLeft, right = action == &a.cycleTurnRight;
    if (left || right)
    {
        if (value > 0)
        {
            // Turning towards the side one is glancing at, or while looking back, makes the glance
            // the real view. The rotation is applied to dir_ and pos_ before it is reset to (1,
            // 0), so the picture does not jump.
            if ((left && (glanceLeft_ || glanceBack_)) || (right && (glanceRight_ || glanceBack_)))
            {
                if (mode_ != CAMERA_FREE)
                {
                    glanceLeft_ = glanceRight_ = glanceBack_ = false;
                    glanceAngle_ = 0;
                    dir_ = dir_.Turn(glanceRotation_);
                    pos_ = Glance(pos_, glanceRotation_);
                    glanceRotation_ = eCoord(1, 0);
                }
            }
            if (grid_ && grid_->GameTime() <= 0)
                turning_ += .5f;
            eCameraSubject *own = watched_ ? watched_->Object() : nullptr;
            // With the own cycle gone, the turn keys step through the other centers, left
            // backwards and right forwards.
            if (!InterestingToWatch(own))
            {
                SwitchCenter(left ? -1 : 1);
                int p = ProfileNumber();
                if (p >= 0 && p < 4)
                    se_watchedPlayer[p] = center_ ? center_->Owner() : nullptr;
            }
        }
        return false;
    }

    // Releases and negative values move nothing, yet the activity below takes the absolute value,
    // so they still count as user control.
    float const v = value > 0 ? value : 0;
    float turn = 0, side = 0, up = 0, bank = 0, forward = 0;
    float activity = std::fabs(value) / 20;

    if (action == &a.lookLeft)
        turn = v;
    else if (action == &a.lookRight)
        turn = -v;
    else if (action == &a.bankUp)
        bank = v;
    else if (action == &a.bankDown)
        bank = -v;
    else if (action == &a.zoomIn)
    {
        activity = .1f / 20;
        if (value > 0)
            fov_ = std::max(fov_ / 1.1f, 30.f);
    }
    else if (action == &a.zoomOut)
    {
        activity = (1 / 11.f) / 20;
        if (value > 0)
            fov_ = std::min(fov_ * 1.1f, 160.f);
    }
    else if (action == &a.moveLeft)
        side = v;
    else if (action == &a.moveRight)
        side = -v;
    else if (action == &a.moveForward)
        forward = v;
    else if (action == &a.moveBack)
        forward = -v;
    else if (action == &a.moveUp)
        up = v;
    else if (action == &a.moveDown)
        up = -v;
    else if (action == &a.switchView)
    {
        activity = 0;
        if (value > 0)
            SwitchView();
    }
    else if (action == &a.glanceBack || action == &a.glanceLeft || action == &a.glanceRight)
    {
        activity = 0;
        // Both press and release arrive here: a positive value holds the glance, anything else
        // ends it.
        bool &flag = action == &a.glanceBack ? glanceBack_ : (action == &a.glanceLeft ? glanceLeft_ : glanceRight_);
        flag = value > 0;
    }
    else
        return false;

    // This total decides how far BlendWithUser lets the user's position stand against the mode's
    // target. Switching views and glancing add nothing to it.
    userCameraControl_ += activity;

    float rotation = 0, pitch = 0, height = 0, sideways = 0, ahead = forward * .25f;
    // Inside the cycle the sideways keys turn the view, as the position is fixed there. In the
    // follow and smart modes the look keys move the camera instead, because the view direction is
    // recomputed towards the center.
    switch (mode_)
    {
    case CAMERA_IN:
    case CAMERA_SMART_IN:
        rotation = (turn + side) * .2f;
        pitch = (bank + 2 * up) / 80;
        break;
    case CAMERA_FOLLOW:
    case CAMERA_SMART:
        height = (up - bank) * .25f;
        sideways = (side - turn) * .25f;
        break;
    default:
        rotation = turn * .2f;
        pitch = bank / 80;
        height = up * .25f;
        sideways = side * .25f;
        break;
    }
    TurnDirection(rotation);
    rise_ += pitch;
    z_ += height;
    pos_ = pos_ + dir_ * ahead + dir_.Turn(0, 1) * sideways;

    if (mode_ == CAMERA_IN || mode_ == CAMERA_SMART_IN)
        PullBackDirection(-.51f);

    // With dt = 0 the eased look-ahead pass of Bound corrects nothing while the center is moving,
    // but the pass from the center itself corrects in full.
    Bound(0);
    return true;
}

void eCamera::SwitchView()
{
    userCameraControl_ = 0;

    bool const own = WatchingOwnCycle();
    bool anyAllowed = false, anyUnforbidden = false, anyBoth = false;
    // Finds out beforehand which demands can be met at all, so that the search below knows which
    // one to drop.
    for (int m = CHOOSABLE_MODES - 1; m >= 0; --m)
    {
        bool forbidden = own && forbid_camera[m];
        bool allowed = !localPlayer_ || localPlayer_->allowedCameraModes[m];
        anyAllowed |= allowed;
        anyUnforbidden |= !forbidden;
        anyBoth |= allowed && !forbidden;
    }
    bool const profileFails = localPlayer_ && !anyAllowed;
    bool const globalFails = !anyUnforbidden;
    bool const bothFail = !anyBoth;
    if (profileFails)
        con << "impossible to meet your needs.\n";
    if (globalFails)
        con << "impossible to meet global needs.\n";
    if (bothFail)
        con << "impossible to meet both needs.\n";
    // When the two demands clash, the global bans win and the profile's wishes are ignored, unless
    // the bans rule out every mode anyway.
    bool const useProfile = localPlayer_ && !(bothFail && !globalFails);

    eCamMode const old = mode_;
    int const maxSteps = 14;
    // Walks downwards from the current mode, and 0 wraps to 5. The first six steps visit each
    // choosable mode once. From then on the profile no longer counts, and the last step accepts
    // even a forbidden mode, so the loop ends with a choosable one.
    for (int step = 0; step < maxSteps; ++step)
    {
        mode_ = mode_ - 1;
        if (mode_ < 0 || mode_ >= CHOOSABLE_MODES)
            mode_ = CHOOSABLE_MODES - 1;
        bool const last = step == maxSteps - 1;
        if (step < CHOOSABLE_MODES && useProfile && !localPlayer_->allowedCameraModes[mode_])
            continue;
        if (own && forbid_camera[mode_] && !globalFails && !last)
            continue;
        break;
    }

    if (mode_ == old)
        return;
    if (mode_ == CAMERA_IN || mode_ == CAMERA_CUSTOM || mode_ == CAMERA_SERVER_CUSTOM)
        rise_ = 0;
    // At turn rate zero MountedTarget would not bring the view round to the cycle, so it is
    // aligned once here.
    if ((mode_ == CAMERA_CUSTOM && se_cameraCustomTurnSpeed <= 0) ||
        (mode_ == CAMERA_SERVER_CUSTOM && se_cameraServerCustomTurnSpeed <= 0))
        dir_ = CenterDir();
    // A full freeSpace_ keeps SmartTarget from switching straight back inside at its 0.7
    // threshold. The small shift gets the camera off the center, where there would be no direction
    // to look along.
    if (mode_ == CAMERA_SMART)
    {
        freeSpace_ = 1;
        z_ += 1;
        pos_ = pos_ - dir_ + dir_.Turn(0, 1) * .1f;
    }
}

// ------------------------------------------------------------ stepping

float eCamera::s_ClockStep(float time)
{
    // A jump of over a second either way, such as a new round, is replaced by a step of 0.1: with
    // lastTime 50 and time 3, lastTime becomes 2.9. Smaller steps backwards give 0, and the
    // callers then do nothing.
    if (std::fabs(time - lastTime) > 1)
        lastTime = time - .1f;
    if (!(time > lastTime))
        return 0;
    float const dt = time - lastTime;
    if (s_ageDebugLines)
        s_ageDebugLines(dt);
    return dt;
}

void eCamera::s_Timestep(eCameraGrid *grid, float time)
{
    float const dt = s_ClockStep(time);
    if (dt <= 0)
        return;
    if (grid)
    {
        // a camera may leave the list while stepping
        for (int i = int(grid->cameras.size()) - 1; i >= 0; --i)
        {
            // The list may have shrunk by more than one entry, so the index is checked again
            // before use.
            if (i >= int(grid->cameras.size()))
                continue;
            grid->cameras[i]->Timestep(dt);
            su_FetchAndStoreSDLInput();
        }
    }
    lastTime = time;
}

// Steps the cameras in the eGrid's own list. A camera can be in both lists, but the clock is
// shared, so a second call with the same time finds dt = 0 and does not step it twice.
void eCamera::s_Timestep(eGrid *grid, float time)
{
    float const dt = s_ClockStep(time);
    if (dt <= 0)
        return;
    if (grid)
    {
        tList<eCamera> &cameras = grid->Cameras();
        for (int i = cameras.Len() - 1; i >= 0; --i)
        {
            if (i >= cameras.Len())
                continue;
            cameras[i]->Timestep(dt);
            su_FetchAndStoreSDLInput();
        }
    }
    lastTime = time;
}

// What step 2 settles for the rest of the step: the custom view mixed with
// the glance view, and the turn rates of the custom modes.
struct eCamera::CustomStep
{
    CustomView view;
    // turnRate is the pull towards the cycle's direction per second; reversal scales the extra
    // pull used while the view points backwards.
    float turnRate, reversal;
};

// Where the mode wants the camera.
struct eCamera::Target
{
    eCoord pos, dir;
    float z, rise;
};

// The numbered steps depend on their order. The center must be settled by 1 and 3 before its
// direction is read in 4, smoothing in 6 feeds the look-ahead in 7, and the target in 8 needs
// both. Step 2 runs early and so works with the glance angle and smoothed speed of the previous
// step.
void eCamera::Timestep(float dt)
{
    if (dt <= 0)
        return;
    float const gameTime = grid_ ? grid_->GameTime() : 0;
    int const profile = ProfileNumber();

    FollowWatchedPlayer(profile);                                            // 1
    CustomStep const custom = MixCustomView(dt);                             // 2
    LeaveDullCenter(profile);                                                // 3
    eCoord const cdir = FollowCenterTurns(dt);                               // 4
    TurnGlance(dt);                                                          // 5
    SmoothCenter(dt, cdir);                                                  // 6
    eCoord const lookAhead = LookAheadAndDecay(dt, gameTime);                // 7
    Target const target = ModeTarget(dt, gameTime, cdir, lookAhead, custom); // 8
    BlendWithUser(dt, target, lookAhead);                                    // 9
    KeepVisible(dt, gameTime);                                               // 10
}

// 1. the watched player
void eCamera::FollowWatchedPlayer(int profile)
{
    if (!watched_ && localPlayer_)
        watched_ = localPlayer_->CameraPlayer();
    if (watched_)
    {
        eCameraSubject *own = watched_->Object();
        // The player's own living cycle takes the camera back from whatever was being watched, and
        // the mode returns to the starting one.
        if (own && own != center_ && InterestingToWatch(own))
        {
            SetCenter(own);
            mode_ = StartMode();
        }
    }
}

// 2. glance blend and the custom parameters
eCamera::CustomStep eCamera::MixCustomView(float dt)
{
    // The blend fades by itself, halving at dt = 0.05, but does not drop below the current glance
    // angle. Looking back sets it to full at once.
    glanceBlend_ /= (1 + 20 * dt);
    if (glanceBlend_ < std::fabs(glanceAngle_))
        glanceBlend_ = std::fabs(glanceAngle_);
    if (glanceBack_)
        glanceBlend_ = 1;

    bool const serverCustom = mode_ == CAMERA_SERVER_CUSTOM;
    eCameraOffsetSettings const &custom = serverCustom ? se_cameraServerCustom : se_cameraCustom;
    float turnRate = se_cameraCustomTurnSpeed, reversal = se_cameraCustomTurnSpeed180;
    // A negative server turn speed means that the local settings stay in force.
    if (serverCustom && se_cameraServerCustomTurnSpeed >= 0)
    {
        turnRate = se_cameraServerCustomTurnSpeed;
        reversal = se_cameraServerCustomTurnSpeed180;
    }
    bool const serverGlance = (serverCustom && se_cameraOverrideCustomGlanceServerCustom) ||
                              se_cameraOverrideCustomGlance;
    eCameraOffsetSettings const &glance = serverGlance ? se_cameraServerGlance : se_cameraGlance;
    float blend = glanceBlend_;
    // Outside the custom modes the view is the pure glance view. SmartTarget takes its distance
    // and applies glanceBlend_ itself.
    if (mode_ != CAMERA_CUSTOM && !serverCustom)
        blend = 1;
    if (se_cameraForbidCustomGlance)
        blend = 0;
    return CustomStep{Mix(custom, glance, blend, centerSpeed_), turnRate, reversal};
}

// 3. a center that is no longer worth watching
void eCamera::LeaveDullCenter(int profile)
{
    if (!InterestingToWatch(center_) && lastTime - centerTime_ > 2)
    {
        eCameraWatched *w = profile >= 0 && profile < 4 ? se_watchedPlayer[profile] : nullptr;
        eCameraSubject *o = w ? w->Object() : nullptr;
        if (o && InterestingToWatch(o))
            SetCenter(o);
        else
            SwitchCenter(1);
    }
}

// 4. turns of the center, visibility recovery; the center's direction
eCoord eCamera::FollowCenterTurns(float dt)
{
    eCoord const cdir = CenterDir();
    // For unit vectors a cross product of 0.01 is a turn of about half a degree, so smaller
    // wobbles do not count as turns. Each counted turn adds 0.5, which later widens and raises the
    // smart view.
    if (std::fabs(cdir.Cross(centerDirLast_)) > .01f)
        turning_ += .5f;
    centerDirLast_ = cdir;
    for (float &h : hitCache_)
        h = std::min(1.f, h + dt * se_cameraVisibilityRecoverySpeed);
    return cdir;
}

// 5. glance angle and rotation
void eCamera::TurnGlance(float dt)
{
    if (glanceLeft_)
        glanceAngle_ += 20 * dt;
    if (glanceRight_)
        glanceAngle_ -= 20 * dt;
    // While a glance key is held the angle approaches 1, since (1 + 20 dt) / (1 + 20 dt) stays 1,
    // and after release it falls back to 0. Holding both keys cancels out.
    glanceAngle_ /= (1 + 20 * dt);
    // Turns by twice the angle whose tangent is glanceAngle_: 0.5 gives (0.75, 1), normalised
    // (0.6, 0.8), about 53 degrees, and 1 gives a quarter turn.
    glanceRotation_ = eCoord(1 - glanceAngle_ * glanceAngle_, 2 * glanceAngle_);
    glanceRotation_.Normalize();
    if (glanceBack_)
        glanceRotation_ = -glanceRotation_;
}

// 6. smoothing of the center
void eCamera::SmoothCenter(float dt, eCoord const &cdir)
{
    float const speed = center_ ? center_->Speed() : 0;
    eCoord const cpos = center_ ? center_->PredictPosition() : centerPos_;
    // Dividing by 1 + dt makes this a weighted mean of old and new, so even a long frame cannot
    // overshoot. The same form is used for the position and direction below.
    centerSpeed_ = (speed * dt + centerSpeed_) / (1 + dt);
    centerPos_ = cpos;
    float const ps = se_cameraSmartCenterPosSmooth * dt, ds = se_cameraSmartCenterDirSmooth * dt;
    centerPosSmooth_ = (centerPosSmooth_ + cpos * ps) * (1 / (1 + ps));
    centerDirSmooth_ = (centerDirSmooth_ + cdir * ds) * (1 / (1 + ds));
    // A view from inside makes no sense once the center is dead, so the camera is set back and up
    // first and then given the starting mode.
    if (!CenterAlive() && (mode_ == CAMERA_IN || mode_ == CAMERA_SMART_IN))
    {
        pos_ = pos_ - dir_ * 5 - dir_.Turn(0, 1) * 1;
        z_ += 2;
        mode_ = StartMode();
    }
}

// 7. look-ahead and decay; the point looked at
eCoord eCamera::LookAheadAndDecay(float dt, float gameTime)
{
    // The factor gameTime lets the look-ahead grow from nothing at the start of a round, and
    // before the start, when it is negative, the maximum holds it at 0.
    float ahead = std::max(0.f, centerSpeed_ * gameTime * se_cameraSmartCenterLookahead);
    ahead = std::min(se_cameraSmartCenterMaxLookahead, ahead);
    eCoord const lookAhead = centerPosSmooth_ + centerDirSmooth_ * ahead;
    userCameraControl_ = std::min(10.f, userCameraControl_ / (1 + 5 * dt));
    turning_ /= (1 + 2 * dt);
    smoothTurning_ = std::min(5.f, (smoothTurning_ + 3 * dt * turning_) / (1 + dt));
    return lookAhead;
}

// 8. the mode's target
eCamera::Target eCamera::ModeTarget(float dt, float gameTime, eCoord const &cdir, eCoord const &lookAhead,
                                    CustomStep const &custom)
{
    // Starts from the current state, so whatever a mode leaves alone stays as it is. The free mode
    // changes nothing and thus keeps the camera where the user put it.
    Target t{pos_, dir_, z_, rise_};
    float const centerZ = CenterZ();

    switch (mode_)
    {
    case CAMERA_FREE:
        break;
    case CAMERA_FOLLOW:
        FollowTarget(t, lookAhead, centerZ);
        break;
    case CAMERA_SMART:
        SmartTarget(t, dt, gameTime, cdir, lookAhead, centerZ, custom);
        break;
    default:
        // in-cycle and custom modes
        MountedTarget(t, dt, cdir, centerZ, custom);
        break;
    }
    return t;
}

void eCamera::FollowTarget(Target &t, eCoord const &lookAhead, float centerZ)
{
    // Moves along by exactly what the look-ahead point moved since BlendWithUser stored it, which
    // preserves the user's offset.
    t.pos = pos_ + (lookAhead - lastLookAhead_);
    eCoord look = lookAhead - t.pos;
    float len = look.Norm();
    if (len > .001f)
    {
        t.dir = look * (1 / len);
        t.rise = (centerZ - t.z) / len;
    }
}

void eCamera::SmartTarget(Target &t, float dt, float gameTime, eCoord const &cdir, eCoord const &lookAhead,
                          float centerZ, CustomStep const &custom)
{
    float const r = std::max(se_cameraSmartMinDistanceScale, centerSpeed_ * se_cameraSmartDistanceScale);
    float const f = se_cameraSmartCycleSpeed > 0 ? std::min(1.f, centerSpeed_ / se_cameraSmartCycleSpeed) : 1;
    eCoord const d = centerDirSmooth_;
    // These values stand in when there is no grid: no room on either side and nothing ahead, which
    // gives q = 0 below.
    float L = 0, R = 0, F = 4 * r;
    if (grid_)
    {
        L = grid_->Probe(centerPos_, d + d.Turn(0, 1), r);
        R = grid_->Probe(centerPos_, d - d.Turn(0, 1), r);
        F = grid_->Probe(centerPos_, d, 4 * r);
    }
    // A decaying sum that is positive when there is more room on the L side. At f = 1 and a steady
    // L - R of 10 it settles at 5.
    distance_ = (distance_ + (L - R) * dt * f) / (1 + 2 * dt);
    // Settles at (L + R) / r, so 2 when both probes run their full length. The 0.7 limit further
    // down is measured on this scale.
    freeSpace_ = (freeSpace_ + (L + R) * dt / r) / (1 + dt);
    // 0 with a free path of 4 r, 1 when only r is left, and 4/3 right at a wall; squared, it
    // raises the camera mostly for near obstacles.
    float const q = (4 * r - F) / (3 * r);
    heightPressure_ = (heightPressure_ + 4 * dt * q * q) / (1 + 4 * dt);

    // D acts as the camera's lag: the position moves by dt / D of the way to the look-ahead point.
    // Turning increases it, grinding and obstacles reduce it, and the lower bounds keep the
    // divisions defined.
    float D = std::max(.05f, .15f + .1f * smoothTurning_ - std::min(.15f, .15f * std::fabs(distance_) / 5) -
                                 .05f * heightPressure_) *
              se_cameraSmartDistance / std::max(f, .01f);
    float const vfov = vp_ ? vp_->UpDownFOV(fov_) : fov_;
    t.z = (heightPressure_ * se_cameraSmartHeightObstacle + smoothTurning_ * se_cameraSmartHeightTurning +
           se_cameraSmartHeightExtra + std::min(1.f, std::fabs(distance_) / 5) * se_cameraSmartHeightGrinding) *
              (.02f * centerSpeed_ + SpeedMultiplier()) * vfov * se_cameraSmartHeight / 60 +
          (CenterAlive() ? 0 : 3);

    eCoord const offset = pos_ - lookAhead;
    float const sideOfLine = d.Cross(offset);
    float s = (.5f * heightPressure_ + 1) * dt / D;
    if (sideOfLine < 0)
        s = -s;
    float const front = offset * d;
    // The camera has got ahead of the point it looks at. It is nudged sideways through distance_
    // and raised slightly, so that it swings round the cycle.
    if (front > 0)
    {
        if (std::fabs(distance_) > 1 || distance_ * s > 0)
            distance_ *= (1 + dt);
        else
            distance_ -= s * se_cameraSmartAvoidFront;
        t.z += .1f * std::min(2.5f, front) * dt;
    }
    // Before the start the camera closes in at half the rate and without the sideways push.
    // Capping the rate at 1 stops it from overshooting when dt exceeds D.
    if (gameTime > 0)
    {
        float const rate = std::min(1.f, dt / D);
        t.pos = pos_ + (lookAhead - pos_) * rate +
                d.Turn(0, 1) * ((distance_ * se_cameraSmartTurnGrinding + s * se_cameraSmartAvoidFront2) * dt);
    }
    else
        t.pos = pos_ + (lookAhead - pos_) * std::min(1.f, dt / (2 * D));

    float const minD = se_cameraSmartMinDistance / 3;
    float const dist = (t.pos - centerPos_).Norm();
    if (dist < minD)
    {
        // Too close a camera rises until its height makes up for the distance: with minD 6, dist 2
        // and z_ 4 it gains (36 - 4 - 8) dt = 24 dt.
        float grow = (minD * minD - dist * dist - z_ * z_ / 2) * dt;
        if (grow > 0)
            t.z += grow;
    }

    if (localPlayer_ && localPlayer_->customGlanceSmart && !se_cameraForbidCustomGlance)
    {
        eCoord glancePos = centerPos_ - CenterCamDir() * custom.view.distance;
        t.pos = t.pos * (1 - glanceBlend_) + glancePos * glanceBlend_;
    }

    // In narrow places the camera either rises or, with automatic switching, goes inside the
    // cycle, but only if over 5 units ahead are free. The new mode already applies to the rest of
    // this step, including KeepVisible.
    if (!AutoSwitchIncam())
    {
        if (freeSpace_ < .7f)
            t.z += (.7f - freeSpace_) * dt;
    }
    else if (freeSpace_ < .7f && CenterAlive() && grid_ && grid_->Probe(centerPos_, cdir, 5.5f) > 5)
        mode_ = CAMERA_SMART_IN;

    eCoord look = centerPos_ - t.pos;
    float len = look.Norm();
    if (len > .001f)
    {
        t.dir = look * (1 / len);
        t.rise = (centerZ - t.z) / len;
    }
}

void eCamera::MountedTarget(Target &t, float dt, eCoord const &cdir, float centerZ, CustomStep const &custom)
{
    bool const incam = mode_ == CAMERA_IN || mode_ == CAMERA_SMART_IN;
    eCoord base = centerPos_;
    top_ = eCoord();
    if (WhobbleIncam())
    {
        base = CenterCamPos();
        top_ = CenterCamTop();
    }
    float const rate = incam ? se_cameraInTurnSpeed : custom.turnRate;
    // In the plain inside view the direction is left to the user unless the profile asks for
    // centering on turns.
    if (!(mode_ == CAMERA_IN && !CenterIncamOnTurn()))
    {
        t.dir = t.dir + cdir * (rate * dt);
        float back = t.dir * cdir;
        // When the view points backwards, the pull along cdir mostly shortens it, so the part of
        // the cycle's direction across the view is added to turn it. back is negative, which makes
        // the subtraction an addition.
        if (back < 0)
        {
            eCoord perp = centerDirLast_ - t.dir * (centerDirLast_ * t.dir);
            t.dir = t.dir - perp * (back * dt * rate * custom.reversal);
        }
        t.dir.Normalize();
    }
    if (incam)
    {
        t.pos = base;
        t.z = CenterCamZ();
        t.rise = Clamp(t.rise, -2, 2);
        // Draws the eye back from a wall closer than 0.1, by half the room found behind. With hit
        // = 0.04 it searches 0.12 back and moves 0.06 at most.
        if (grid_ && grid_->Probe(t.pos, t.dir, .1f) < .1f)
        {
            float hit = grid_->Probe(t.pos, t.dir, .1f);
            float backLen = 2 * (.1f - hit);
            t.pos = t.pos - t.dir * (grid_->Probe(t.pos, -t.dir, backLen) / 2);
        }
        if (mode_ == CAMERA_SMART_IN && grid_)
        {
            float const range = std::max(5.f, .2f * centerSpeed_);
            float L = grid_->Probe(t.pos, cdir + cdir.Turn(0, 1), range);
            float R = grid_->Probe(t.pos, cdir - cdir.Turn(0, 1), range);
            freeSpace_ += (L + R) * dt / range;
            // Leaving needs 0.8 while entering happens below 0.7, and this gap keeps the mode from
            // flickering between inside and outside.
            if (freeSpace_ > .8f && grid_->Probe(centerPos_, cdir, 5.5f) > 5)
            {
                mode_ = CAMERA_SMART;
                t.pos = t.pos - t.dir + t.dir.Turn(0, 1) * .1f;
                t.z += .5f;
            }
        }
    }
    else
    {
        // Before time 0 the distance and height are scaled by the exponential, which reaches 1
        // exactly at 0, so the view glides into place: at -2 with a zoom setting of 0.5 the factor
        // is 0.37.
        float const zoom = lastTime > 0 ? 1 : std::exp(lastTime * se_cameraCustomZoom);
        t.pos = base - t.dir * (custom.view.distance * zoom);
        t.z = centerZ + custom.view.height * zoom;
        t.rise = custom.view.pitch;
    }
    // PullBackDirection works on dir_, so the target goes through it. As dir_ then equals t.dir,
    // BlendWithUser leaves the direction unchanged in these modes; the user's turns persist
    // because t.dir started from dir_.
    dir_ = t.dir;
    PullBackDirection(-.5001f);
    t.dir = dir_;
}

// 9. blend with the user's own moves
void eCamera::BlendWithUser(float dt, Target const &t, eCoord const &lookAhead)
{
    // Without user input w is 1 and the target is taken as is; at a control value of 0.5 only
    // about 14 percent of it gets through.
    float const w = std::exp(-4 * userCameraControl_);
    pos_ = pos_ * (1 - w) + t.pos * w;
    dir_ = dir_ * (1 - w) + t.dir * w;
    z_ = z_ * (1 - w) + t.z * w;
    // Small control values are kept out of the division, and there the target slope applies at
    // once.
    if (userCameraControl_ > .01f)
    {
        float k = std::exp(-dt / userCameraControl_);
        rise_ = rise_ * k + t.rise * (1 - k);
    }
    else
        rise_ = t.rise;
    dir_.Normalize();
    lastLookAhead_ = lookAhead;
}

// 10. visibility
void eCamera::KeepVisible(float dt, float gameTime)
{
    // The test matches the one in the innermost Bound: where walls are lowered for the view, the
    // camera need not be moved after each step.
    bool const lowered = se_cameraVisibilityLowerWall ||
                         (mode_ == CAMERA_SMART && se_cameraVisibilityLowerWallSmart && gameTime > -.5f);
    if (!lowered)
        Bound(dt);
}

// ------------------------------------------------------------ visibility

void eCamera::Bound(float dt)
{
    if (z_ < .1f)
        z_ = .1f;
    if (mode_ == CAMERA_IN || mode_ == CAMERA_SMART_IN || !center_)
        return;

    if (mode_ == CAMERA_FREE)
        Bound(dt, pos_);
    else
    {
        // in the glance-rotated frame
        eCoord const back(glanceRotation_.x, -glanceRotation_.y);
        eCoord p = Glance(pos_, glanceRotation_);
        Bound(dt, p);
        pos_ = Glance(p, back);
    }
}

void eCamera::Bound(float dt, eCoord &pos)
{
    eCoord const lookAhead = centerDirSmooth_ * (centerSpeed_ * se_cameraVisibilityExtension);
    // The first pass looks from a point ahead of the center and moves the camera gently. The
    // second looks from the center itself and corrects in full, so that it has the last word.
    Bound(dt, pos, lookAhead, hitCache_[0]);
    float full = 1;
    Bound(0, pos, eCoord(), full);
}

void eCamera::Bound(float dt, eCoord &pos, eCoord const &lookAhead, float &hitCache)
{
    if (!grid_ || !center_)
        return;
    bool const lower = se_cameraVisibilityLowerWall ||
                       (mode_ == CAMERA_SMART && se_cameraVisibilityLowerWallSmart && grid_->GameTime() > -.5f);

    eCoord from = centerPos_;
    float b = 0;
    float const len = lookAhead.Norm();
    if (len > 0)
    {
        // Probing only as far as the cached share lets the look-ahead lengthen no faster than
        // FollowCenterTurns restores it. With len 10 and a wall at 4 the cache becomes 0.4.
        float const free = grid_->Probe(centerPos_, lookAhead * (1 / len), len * hitCache);
        eCoord const hit = centerPos_ + lookAhead * (free / len);
        // Takes a point short of the hit, so the line of sight does not start in the wall: a
        // setting of 0.2 puts it a fifth of the way back to the center.
        from = centerPos_ * se_cameraVisibilityWallDistance + hit * (1 - se_cameraVisibilityWallDistance);
        hitCache = free / len;
        // b is the share of the correction held back: none is applied at dt = 0, half when dt
        // times the clip speed is 1. Without a look-ahead b stays 0 and the correction is
        // complete.
        b = 1 / (dt * se_cameraVisibilityClipSpeed + 1);
    }
    eCoord const correction = grid_->VisibilityCorrection(center_, from, pos, CenterCamZ(), z_, lower);
    if (correction.Norm() > .001f)
        pos += correction * (1 - b);
}
