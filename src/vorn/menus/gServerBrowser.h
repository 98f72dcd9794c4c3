#ifndef VX_GSERVERBROWSER_H
#define VX_GSERVERBROWSER_H

// The client's server browser. The server never browses; what is live is
// its settings ("BROWSER_QUERIES_SIMULTANEOUS", "BROWSER_QUERY_FILTER",
// "FILTER_COLOR_SERVER_NAMES", "FILTER_DARK_COLOR_SERVER_NAMES") and
// CurrentMaster, which the host loop asks for the master to announce to.

#include "nServerInfo.h"
#include "tString.h"
#include "uMenu.h"

class gServerMenuItem;

class gServerBrowser
{
public:
    // the master server most recently browsed (a copy the browser keeps);
    // null when no browse was made, which means the configured masters
    static nServerInfoBase *CurrentMaster();

    static void BrowseMaster();
    static void BrowseSpecialMaster(nServerInfoBase *master, char const *fileSuffix);
    static void BrowseLAN();
    static void BrowseServers();

    // the port range of a one-time LAN search; plain variables edited by the
    // network options menu
    static int lowPort;
    static int highPort;
};

extern int sg_browserQueriesSimultaneous;               // "BROWSER_QUERIES_SIMULTANEOUS"
extern nServerInfo::QueryType sg_browserQueryFilter;    // "BROWSER_QUERY_FILTER"

// The record of one server while the browser runs: the directory's record
// with the item that shows it and whether it is listed. While a browse
// operation runs, every record the directory creates is one of these.
class gServerInfo : public nServerInfo
{
public:
    gServerInfo();
    ~gServerInfo() override;

    // the creator installed for the time of browsing
    static nServerInfo *CreateGServer();

    gServerMenuItem *menuItem;
    bool listed;
};

// The browser menu.
class gServerMenu : public uMenu
{
public:
    explicit gServerMenu(tOutput const &title);

    void HandleEvent(int) override {}
    void OnRender() override;

    // binds the items to the sorted and filtered records
    void Update();

    int SortKey() const { return sortKey_; }

private:
    int sortKey_;
};

// The common base of the browser's items; the start item's background
// keeps the servers polled while the browser is open.
class gBrowserMenuItem : public uMenuItem
{
public:
    gBrowserMenuItem(uMenu *menu, tOutput const &help);
    void DisplayHelp(bool, float, float) override {}
    void RenderBackground() override;
    bool Event(int &) override { return false; }
};

// One line of the list (no server: the empty line).
class gServerMenuItem : public gBrowserMenuItem
{
public:
    explicit gServerMenuItem(uMenu *menu);
    ~gServerMenuItem() override;

    void Render(float, float, float = 1, bool = false) override {}
    void RenderBackground() override {}
    void Enter() override;
    tString Text() override;

    void SetServer(gServerInfo *server);
    gServerInfo *GetServer() const { return server_; }
    bool Favorite() const { return favorite_; }

private:
    gServerInfo *server_;
    bool favorite_;
};

// The line that starts a game instead of joining one.
class gServerStartMenuItem : public gBrowserMenuItem
{
public:
    explicit gServerStartMenuItem(uMenu *menu);
    void Render(float, float, float = 1, bool = false) override {}
    void Enter() override;
};

#endif
