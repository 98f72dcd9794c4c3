#ifndef VX_RDISPLAY_H
#define VX_RDISPLAY_H

// The display's detail, floor and fast-forward settings and the head-up
// display layout. The server draws nothing: most of these are only kept so
// that configuration files written for any installation load, and saved
// back to "user.cfg" where a player's choice belongs there. The few that
// live code reads say so below.

#include "tString.h"

// Floor (not saved).
extern float sr_gridSize;                  // "GRID_SIZE"
extern float sr_gridSizeMoviepack;         // "GRID_SIZE_MOVIEPACK"
extern float sr_floorMoviepackR, sr_floorMoviepackG, sr_floorMoviepackB; // "MOVIEPACK_FLOOR_*"
extern float sr_floorR, sr_floorG, sr_floorB;                            // "FLOOR_*"

// Texture modes of the four texture groups ("TEXTURE_MODE_0" .. "_3").
class rTextureGroups
{
public:
    enum
    {
        TEX_GROUPS = 4
    };
    static int TextureMode[TEX_GROUPS];
};

// Graphics driver identification ("GL_EXTENSIONS" .. "GL_VENDOR").
extern tString gl_extensions, gl_version, gl_renderer, gl_vendor;

extern int sr_consoleHistorySize;  // "HISTORY_SIZE_CONSOLE"
extern bool sr_alphaBlend;         // "ALPHA_BLEND": text colours, zones
extern bool sr_smoothShading;      // "SMOOTH_SHADING"
extern bool sr_textOut;            // "TEXT_OUT": the console's text output
extern bool sr_FPSOut;             // "SHOW_FPS"
extern bool sr_RecordingTimeOut;   // "SHOW_RECORDING_TIME"
extern int sr_floorMirror;         // "FLOOR_MIRROR": 0, 1, 2 or 10
extern int sr_floorDetail;         // "FLOOR_DETAIL": 0 none, 1 grid, 2 texture, 3 two textures
extern bool sr_dither;             // "DITHER"
extern bool sr_upperSky;           // "UPPER_SKY"
extern bool sr_lowerSky;           // "LOWER_SKY"
extern bool sr_skyWobble;          // "SKY_WOBBLE"
extern bool sr_infinityPlane;      // "INFINITY_PLANE"
extern bool sr_laggometer;         // "LAG_O_METER"
extern bool sr_axesIndicator;      // "AXES_INDICATOR"
extern bool sr_predictObjects;     // "PREDICT_OBJECTS": replicated walls
extern bool sr_texturesTruecolor;  // "TEXTURES_HI"
extern bool sr_keepWindowActive;   // "KEEP_WINDOW_ACTIVE"
extern bool sr_sparks;             // "SPARKS"
extern bool sr_whiteSparks;        // "WHITE_SPARKS"
extern bool sr_explosion;          // "EXPLOSION"
// "HIGH_RIM" is declared with the screen-mode hooks (rScreenMode.h).

// Fast-forward step limits (not saved; nothing reads them).
extern float sr_fastForwardMaxstep;     // "FAST_FORWARD_MAXSTEP"
extern float sr_fastForwardMaxstepReal; // "FAST_FORWARD_MAXSTEP_REAL"
extern float sr_fastForwardMaxstepRel;  // "FAST_FORWARD_MAXSTEP_REL"

// The buffer swap mode of the full program (no setting).
class rSysDep
{
public:
    static int swapMode_;
};

// "--fastforward <time>": the time a playback runs fast to (nothing uses it).
extern double s_fastForwardTo;
// "--benchmark" was given (nothing uses it).
extern bool s_benchmark;

// The head-up display layout: plain values without settings here; only the
// configuration migration of old versions touches them.
extern float subby_AlivePeopleSize;
extern float subby_FastestSize;
extern float subby_FastestLocX;

// The migration of the head-up display layout of configurations saved
// before "0.2.9.1_alpha" (registered at start-up).
void sr_MigrateHUD(tString const &savedVersion);

#endif
