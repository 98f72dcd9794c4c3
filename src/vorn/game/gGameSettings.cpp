#include "gGameSettings.h"

#include "nConfig.h"
#include "tConfiguration.h"
#include "tResourceManager.h"
#include "uInput.h"

// the network layer's variables, bound to their settings here
static tConfItem<int> sg_serverPortConf("SERVER_PORT", sn_serverPort);
static tConfItem<tString> sg_serverNameConf("SERVER_NAME", sn_serverName);
static tConfItem<int> sg_maxOutRateConf("MAX_OUT_RATE", sn_maxRateOut);
static tConfItem<int> sg_maxInRateConf("MAX_IN_RATE", sn_maxRateIn);
static tConfItem<int> sg_pingCharityConf("PING_CHARITY", pingCharity);

// the resource repository the clients are told to use (sent to them)
static nSettingItem<tString> sg_resourceRepositoryServerConf("RESOURCE_REPOSITORY_SERVER",
                                                             tResourceManager::resRepoServer);

// how long a second binding of a key waits (seconds; not positive: off), sent to clients
static nSettingItem<float> sg_doubleBindTimeConf("DOUBLEBIND_TIME", su_doubleBindTimeout);
