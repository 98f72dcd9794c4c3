#ifndef VX_RSCREENMODE_H
#define VX_RSCREENMODE_H

// Display settings and hooks that other layers read or join. Nothing on the
// headless server changes the screen mode or renders frames, so the screen
// mode chains and the per-frame tasks never run there.

#include "rConsole.h"
#include "tCallback.h"
#include "tString.h"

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

// Functions run after the screen mode changed.
class rCallbackAfterScreenModeChange : public tCallback
{
public:
    explicit rCallbackAfterScreenModeChange(AA_VOIDFUNC *f);
    static void Exec();

private:
    static tCallback *anchor;
};

// Texts that together name the renderer.
class rRenderIdCallback : public tCallbackString
{
public:
    explicit rRenderIdCallback(STRINGRETFUNC *f);
    static tString RenderId();

private:
    static tCallbackString *anchor;
};

// Functions run once per rendered frame.
class rPerFrameTask : public tCallback
{
public:
    explicit rPerFrameTask(AA_VOIDFUNC *f);
    // runs every task; the console does not redraw at each newline meanwhile
    static void DoPerFrameTasks();

private:
    static tCallback *anchor;
};

#endif
