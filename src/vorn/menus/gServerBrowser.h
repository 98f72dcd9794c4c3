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

extern int sg_browserQueriesSimultaneous; // "BROWSER_QUERIES_SIMULTANEOUS"
extern int sg_browserQueryFilter;         // "BROWSER_QUERY_FILTER"

// The record of one server while the browser runs: what the server tells
// about itself, the item that shows it and whether it is listed.
class gServerInfo : public nServerInfoBase
{
public:
    gServerInfo();
    ~gServerInfo() override;

    tString name;      // the server's name as it gives it
    int users;         // players on it
    tString userNames; // their names, one a line

    gServerMenuItem *menuItem;
    bool listed;
};

// What the browser needs of the list of server records the directory code
// keeps: fetching, querying, scoring and sorting it. The directory code
// installs it; browsing without one is an internal error, after which the
// browsing does nothing.
class gServerDirectory
{
public:
    virtual ~gServerDirectory();

    // the directory in use; null after reporting that none is installed
    static gServerDirectory *Get();
    static void Set(gServerDirectory *directory);
    static bool IsSet();

    virtual void DeleteAll() = 0;
    virtual void GetFromMaster(nServerInfoBase *master, char const *fileSuffix) = 0;
    virtual void GetFromLAN(int lowPort, int highPort) = 0;
    virtual void GetFromLANContinuously(int lowPort, int highPort) = 0;
    virtual void GetFromLANContinuouslyStop() = 0;
    virtual void Save() = 0;
    // reads a server-list file of the configuration directory
    virtual void Load(char const *file) = 0;
    virtual void StartQueryAll(int filter) = 0;
    // one polling step; false once polling has ended
    virtual bool DoQueryAll(int simultaneous) = 0;
    virtual void CalcScoreAll() = 0;
    virtual void Sort(int key) = 0;

    // the records in list order; while browser records are on, every record
    // created is a gServerInfo
    virtual int Count() = 0;
    virtual nServerInfoBase *Record(int i) = 0;
    virtual tString Name(nServerInfoBase const &record) = 0;
    // on: the records created are gServerInfo; off: the previous creator again
    virtual void BrowserRecords(bool on) = 0;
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
