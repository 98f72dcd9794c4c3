#ifndef VX_GGAMESETTINGS_H
#define VX_GGAMESETTINGS_H

// The game settings. For now this file registers the settings that belong
// here and are bound to variables of the network layer: "SERVER_PORT",
// "SERVER_NAME", "MAX_OUT_RATE", "MAX_IN_RATE" and "PING_CHARITY" (all saved
// to "user.cfg"), and the synchronised "RESOURCE_REPOSITORY_SERVER". The
// variables themselves live with the network layer and the resource manager.

#include "nNetwork.h"

#endif
