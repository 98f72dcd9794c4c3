// The server browser: its settings and the master it browsed last.

#include "gServerBrowser.h"

#include <memory>

#include "nServerInfo.h"
#include "tConfiguration.h"

int gServerBrowser::lowPort = 4534;
int gServerBrowser::highPort = 4540;

int sg_browserQueriesSimultaneous = 20;
int sg_browserQueryFilter = 1;
bool sg_filterColorServerNames = true;
bool sg_filterDarkColorServerNames = true;

static tSettingItem<int> sg_browserQueriesSimultaneousConf("BROWSER_QUERIES_SIMULTANEOUS",
                                                           sg_browserQueriesSimultaneous);
static tSettingItem<int> sg_browserQueryFilterConf("BROWSER_QUERY_FILTER", sg_browserQueryFilter);
static tSettingItem<bool> sg_filterColorServerNamesConf("FILTER_COLOR_SERVER_NAMES", sg_filterColorServerNames);
static tSettingItem<bool> sg_filterDarkColorServerNamesConf("FILTER_DARK_COLOR_SERVER_NAMES",
                                                            sg_filterDarkColorServerNames);

namespace
{
// The master most recently browsed. The browser keeps a copy of its own:
// the record it was given may be a temporary one, and the host loop asks
// for the current master long after the browsing ended.
std::unique_ptr<nServerInfoBase> &CurrentMasterCopy()
{
    static std::unique_ptr<nServerInfoBase> master;
    return master;
}
} // namespace

nServerInfoBase *gServerBrowser::CurrentMaster() { return CurrentMasterCopy().get(); }

void sg_SetCurrentMaster(nServerInfoBase const *master)
{
    if (master)
        CurrentMasterCopy().reset(new nServerInfoBase(master->GetConnectionName(), master->GetPort()));
    else
        CurrentMasterCopy().reset();
}

void gServerBrowser::BrowseMaster() { BrowseSpecialMaster(nullptr, ""); }
void gServerBrowser::BrowseSpecialMaster(nServerInfoBase *master, char const *) { sg_SetCurrentMaster(master); }
void gServerBrowser::BrowseLAN() {}
void gServerBrowser::BrowseServers() {}
