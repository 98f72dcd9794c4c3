#ifndef VX_EDEBUGLINE_H
#define VX_EDEBUGLINE_H

// Debug lines: the cycle and AI code ask for their sensor rays to be shown.
// Without a display nothing is drawn and Draw records nothing; lines that
// are in the store still age once per camera step and go when their time is
// up.

#include "tArray.h"

class eCoord;

// One pending debug line.
struct eLineEntry
{
    int id = -1;            // its position in the store
    float r = 1, g = 1, b = 1;
    float timeLeft = 0;     // seconds
    float startX = 0, startY = 0, startHeight = 0;
    float endX = 0, endY = 0, endHeight = 0;

    // appends a line in the pen's colour and lifetime
    static eLineEntry &Create();
    // removes this line: the last line moves into its place
    void Delete();
};

// the store of pending lines
extern tArray<eLineEntry> se_lines;

// the pen: colour (white) and lifetime (0.1 s) of the lines made next
extern float se_r, se_g, se_b, se_timeout;

class eDebugLine
{
public:
    static void SetColor(float r, float g, float b);
    static void SetTimeout(float timeout);
    // pen back to white and 0.1 s
    static void ResetOptions();
    // the request to show a line from start to end; records nothing here
    static void Draw(const eCoord &start, float startHeight, const eCoord &end, float endHeight);
    // ages the stored lines by dt seconds (once per camera step)
    static void Update(float dt);
    static void Render();
};

#endif
