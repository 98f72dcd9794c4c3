#include "rScreenMode.h"

// "HIGH_RIM" is registered with the other detail settings (rDisplay.cpp).

tCallback *rCallbackBeforeScreenModeChange::anchor = nullptr;
tCallback *rCallbackAfterScreenModeChange::anchor = nullptr;
tCallbackString *rRenderIdCallback::anchor = nullptr;
tCallback *rPerFrameTask::anchor = nullptr;

rCallbackBeforeScreenModeChange::rCallbackBeforeScreenModeChange(AA_VOIDFUNC *f) : tCallback(anchor, f) {}

void rCallbackBeforeScreenModeChange::Exec() { tCallback::Exec(anchor); }

rCallbackAfterScreenModeChange::rCallbackAfterScreenModeChange(AA_VOIDFUNC *f) : tCallback(anchor, f) {}

void rCallbackAfterScreenModeChange::Exec() { tCallback::Exec(anchor); }

rRenderIdCallback::rRenderIdCallback(STRINGRETFUNC *f) : tCallbackString(anchor, f) {}

tString rRenderIdCallback::RenderId() { return tCallbackString::Exec(anchor); }

rPerFrameTask::rPerFrameTask(AA_VOIDFUNC *f) : tCallback(anchor, f) {}

namespace
{
bool sr_Quiet()
{
    return true;
}
} // namespace

void rPerFrameTask::DoPerFrameTasks()
{
    // the tasks may print; the console must not redraw itself at each of
    // their lines, also when one of them throws
    rNoAutoDisplayAtNewlineCallback quiet(&sr_Quiet);
    tCallback::Exec(anchor);
}
