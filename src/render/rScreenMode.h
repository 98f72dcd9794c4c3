#ifndef VX_RSCREENMODE_H
#define VX_RSCREENMODE_H

// Display settings and hooks that the arena code reads or joins; nothing on
// the headless server changes the screen mode, so the chain never runs there.

#include "tCallback.h"

// "HIGH_RIM": when off, rim walls higher than 100 are built 4 high
extern bool sr_highRim;

// Functions run before the screen mode changes.
class rCallbackBeforeScreenModeChange : public tCallback
{
public:
    explicit rCallbackBeforeScreenModeChange(AA_VOIDFUNC *f);
    static void Exec();

private:
    static tCallback *anchor;
};

#endif
