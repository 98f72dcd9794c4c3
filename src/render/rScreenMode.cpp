#include "rScreenMode.h"

#include "tConfiguration.h"

bool sr_highRim = true;
static tConfItem<bool> sr_highRimConf("HIGH_RIM", sr_highRim);

tCallback *rCallbackBeforeScreenModeChange::anchor = nullptr;

rCallbackBeforeScreenModeChange::rCallbackBeforeScreenModeChange(AA_VOIDFUNC *f) : tCallback(anchor, f) {}

void rCallbackBeforeScreenModeChange::Exec() { tCallback::Exec(anchor); }
