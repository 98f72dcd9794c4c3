#ifndef VX_RVIEWPORT_H
#define VX_RVIEWPORT_H

// Viewports and split-screen layouts: bookkeeping only on the headless
// server. The local player profiles ask which viewport shows them, and a
// camera asks a viewport for its vertical field of view.

// A rectangle of the screen, in fractions of it, origin at the lower left.
class rViewport
{
public:
    rViewport(float left, float bottom, float width, float height)
        : left_(left), bottom_(bottom), width_(width), height_(height)
    {
    }

    float Left() const { return left_; }
    float Bottom() const { return bottom_; }
    float Width() const { return width_; }
    float Height() const { return height_; }

    // The vertical field of view (degrees) that goes with the horizontal one
    // fov for this viewport's shape; a viewport wider than 5:3 counts as 5:3.
    float UpDownFOV(float fov) const;

    // A copy narrowed to the head-up display's widest shape
    // ("HUD_MAX_WIDTH"), centred where it was.
    rViewport CorrectAspectBottom() const;

    // Nothing to set up without a screen.
    void Perspective(float, float, float) const {}

    // Makes the pending layout ("VIEWPORT_CONF") current, corrects the
    // pending viewport-to-player table so that no two viewports show the
    // same profile, and makes it current. players: the number of profiles.
    static void Update(int players);
    // Corrects every viewport of the current layout, last to first.
    static void CorrectViewports(int players);
    // Makes the profile shown by viewport v differ from those of the other
    // viewports, searching in v's direction of correction.
    static void CorrectViewport(int v, int players);
    // The direction (+1 or -1) the next correction of viewport v searches in.
    static void SetDirectionOfCorrection(int v, int direction);

private:
    float left_, bottom_, width_, height_;
};

// One split-screen layout: one to four viewports.
class rViewportConfiguration
{
public:
    enum
    {
        MAX_VIEWPORTS = 4,
        NUM_CONFIGURATIONS = 6
    };

    rViewportConfiguration(rViewport *a, rViewport *b = nullptr, rViewport *c = nullptr, rViewport *d = nullptr);

    int num_viewports() const { return count_; }
    // viewport n of this layout, null when out of range
    rViewport *Port(int n) const;

    // the current layout (its index clamped to 0..5)
    static rViewportConfiguration *CurrentViewportConfiguration();
    // viewport n of the current layout, null when out of range
    static rViewport *CurrentViewport(int n);
    // the pending index becomes the current one
    static void UpdateConf();

    // the pending layout index ("VIEWPORT_CONF"), made current by Update
    static int next_conf_num;

private:
    rViewport *ports_[MAX_VIEWPORTS];
    int count_;
};

// The layouts by index, and their display names ("$viewport_conf_name_0" ..).
extern int const s_viewportNumConfigurations;
extern rViewportConfiguration *const s_viewportConfigurations[rViewportConfiguration::NUM_CONFIGURATIONS];
extern char const *const s_viewportConfigurationNames[rViewportConfiguration::NUM_CONFIGURATIONS];

// The screen size in pixels; nothing sets it on the headless server.
extern int sr_screenWidth;
extern int sr_screenHeight;

// "HUD_MAX_WIDTH": the widest width-to-height ratio of the head-up display
extern float sr_HUDMaxWidth;

// Viewport index to profile number: the current table, and the pending one
// that the profile settings edit and rViewport::Update makes current.
extern int sr_viewportBelongsToPlayer[rViewportConfiguration::MAX_VIEWPORTS];
extern int s_newViewportBelongsToPlayer[rViewportConfiguration::MAX_VIEWPORTS];

#endif
