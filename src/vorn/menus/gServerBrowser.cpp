// The server browser: its settings, the master it browsed last and the
// browser menu.

#include "gServerBrowser.h"

#include <memory>

#include "gFriends.h"
#include "gGameMenus.h"
#include "gServerFavorites.h"
#include "gStartup.h"
#include "nConnection.h"
#include "nNetwork.h"
#include "rConsole.h"
#include "rDisplay.h"
#include "tConfiguration.h"
#include "tError.h"
#include "tSysTime.h"
#include "uInputQueue.h"

// Fetches a list of servers from a master or the LAN, shows it as a menu and polls the servers
// while that menu is open. The browse functions install a record creator, refill the directory and
// hand over to BrowseServers, which builds and enters the menu. From there drawing drives the
// work: the start item's background pumps network and queries, and the menu's OnRender rebinds
// items to the sorted records. Records and items point at each other, and SetServer keeps both
// pointers in step. File-wide flags tell the menu code which kind of browse runs, so they are set
// before BrowseServers.
int gServerBrowser::lowPort = 4534;
int gServerBrowser::highPort = 4540;

int sg_browserQueriesSimultaneous = 20;
nServerInfo::QueryType sg_browserQueryFilter = nServerInfo::QUERY_OPTOUT;
bool sg_filterColorServerNames = true;
bool sg_filterDarkColorServerNames = true;

static tSettingItem<int> sg_browserQueriesSimultaneousConf("BROWSER_QUERIES_SIMULTANEOUS",
                                                           sg_browserQueriesSimultaneous);
static tSettingItem<nServerInfo::QueryType> sg_browserQueryFilterConf("BROWSER_QUERY_FILTER",
                                                                      sg_browserQueryFilter);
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

// The same pointer comes back when a caller browses CurrentMaster() itself. Replacing the copy
// then would delete the record that BrowseSpecialMaster still has to hand to GetFromMaster.
void SetCurrentMaster(nServerInfoBase const *master)
{
    // browsing the current master again keeps the copy it was given
    if (master && master == CurrentMasterCopy().get())
        return;
    if (master)
        CurrentMasterCopy().reset(new nServerInfoBase(master->GetConnectionName(), master->GetPort()));
    else
        CurrentMasterCopy().reset();
}

bool sg_RequestLANcontinuously = false;
bool continuePoll = false;
tOutput const *sg_StartHelpText = nullptr;
float sg_menuBottom = -0.9f;
float sg_requestBottom = -0.9f;
// Both deadlines start far in the past, so the first check against them passes at once.
double sg_refreshTimeout = -1e32;
double sg_lanTimeout = -1e32;

// the console's display while browsing
void BrowserConsoleDisplay(bool on) { rConsole::Device().SetFullScreen(on); }
} // namespace

// ------------------------------------------------------------ browsing

nServerInfoBase *gServerBrowser::CurrentMaster() { return CurrentMasterCopy().get(); }

void gServerBrowser::BrowseMaster() { BrowseSpecialMaster(nullptr, ""); }

namespace
{
// Browser records for the time of one browse operation; the console shows
// the directory's progress while the list is fetched.
class gBrowserRecords
{
public:
    // SetCreator hands back the creator it replaces, and the destructor reinstalls it. The browse
    // functions hold this object until after BrowseServers, so records created while the menu is
    // open are gServerInfo objects too.
    gBrowserRecords() : previous_(nServerInfo::SetCreator(&gServerInfo::CreateGServer)) {}
    ~gBrowserRecords() { nServerInfo::SetCreator(previous_); }

private:
    gBrowserRecords(gBrowserRecords const &) = delete;
    gBrowserRecords &operator=(gBrowserRecords const &) = delete;
    nServerInfo::Creator *previous_;
};

// switches the console's display on and its text output on for the time of
// fetching, then restores the text output (the display stays on)
class gFetchDisplay
{
public:
    // The old flag is saved in the initializer, before the body overwrites it.
    gFetchDisplay() : textOut_(sr_textOut)
    {
        BrowserConsoleDisplay(true);
        sr_textOut = true;
    }
    ~gFetchDisplay() { sr_textOut = textOut_; }

private:
    bool textOut_;
};
} // namespace

void gServerBrowser::BrowseSpecialMaster(nServerInfoBase *master, char const *fileSuffix)
{
    SetCurrentMaster(master);
    sg_RequestLANcontinuously = false;
    gBrowserRecords records;
    {
        gFetchDisplay display;
        // The directory is emptied under the new creator: a leftover record of another type would
        // end the walks in gServerMenu::Update early and hide the servers behind it.
        nServerInfo::DeleteAll(true);
        nServerInfo::GetFromMaster(master, fileSuffix);
        nServerInfo::Save();
    }

    // Static because sg_StartHelpText keeps pointing at it after this function has returned.
    static tOutput const help("$network_master_host_inet_help");
    sg_StartHelpText = &help;
    sg_talkToMaster = true;

    BrowseServers();

    // Saved a second time because polling during the menu may have changed the records since the
    // fetch.
    nServerInfo::Save();
    sg_talkToMaster = false;
    // Recorded again so that this master is the current one on return, even if something run from
    // the menu has set another.
    SetCurrentMaster(master);
}

void gServerBrowser::BrowseLAN()
{
    // Makes Update repeat the LAN search while the menu is open; the fetch below is the one-time
    // search. The current master is left as it was.
    sg_RequestLANcontinuously = true;
    gBrowserRecords records;
    {
        gFetchDisplay display;
        nServerInfo::DeleteAll(true);
        nServerInfo::GetFromLAN(static_cast<unsigned int>(lowPort), static_cast<unsigned int>(highPort));
    }

    static tOutput const help("$network_master_host_lan_help");
    sg_StartHelpText = &help;
    sg_talkToMaster = false;

    BrowseServers();
}

void gServerBrowser::BrowseServers()
{
    // Starts the first round of queries; RenderBackground carries it on for as long as
    // continuePoll is set.
    nServerInfo::StartQueryAll(sg_browserQueryFilter);
    continuePoll = true;

    gServerMenu menu(tOutput(tString("Server Browser")));
    for (nServerInfo *record = nServerInfo::GetFirstServer(); record; record = record->Next())
        if (auto *browsed = dynamic_cast<gServerInfo *>(record))
            (new gServerMenuItem(&menu))->SetServer(browsed);
    menu.ReverseItems();
    // Both branches select the index the start item is about to get. With three servers the lines
    // have indices 0 to 2 and the start item gets 3; with none, the empty line is 0 and the start
    // item 1.
    if (menu.NumItems() == 0)
    {
        new gServerMenuItem(&menu);
        menu.SetSelected(1);
    }
    else
        menu.SetSelected(menu.NumItems());

    // Added after the reversal so that it is the last item. Update reverses the list before
    // binding and relies on finding it at index 0 then.
    auto *start = new gServerStartMenuItem(&menu);
    menu.Update();

    int event = 0;
    float time = 0;
    // Discards input queued up during the fetch, so that old key presses do not act on the new
    // menu.
    while (su_GetSDLInput(event, time))
    {
    }

    menu.Enter();

    nServerInfo::GetFromLANContinuouslyStop();
    delete start;
}

// ------------------------------------------------------------ records

gServerInfo::gServerInfo() : menuItem(nullptr), listed(true) {}

nServerInfo *gServerInfo::CreateGServer() { return new gServerInfo; }

// The item's destructor calls SetServer(nullptr), which writes to this record's menuItem; the
// record's members still exist at that point.
gServerInfo::~gServerInfo() { delete menuItem; }

// ------------------------------------------------------------ browser menu

gServerMenu::gServerMenu(tOutput const &title) : uMenu(title, false), sortKey_(3) {}

void gServerMenu::OnRender()
{
    uMenu::OnRender();
    if (tSysTimeFloat() > sg_refreshTimeout)
    {
        Update();
        sg_refreshTimeout = tSysTimeFloat() + 2;
    }
}

// Reuses the existing items: the list is reversed so that the start item is at 0, records are
// bound from index 1 on, surplus items are deleted and the list is reversed back. The selection is
// noted before and restored after, since sorting moves servers between lines.
void gServerMenu::Update()
{
    gServerInfo *selectedServer = nullptr;
    if (selected_ >= 0 && selected_ < items.Len())
        if (auto *item = dynamic_cast<gServerMenuItem *>(items(selected_)))
            selectedServer = item->GetServer();
    // Fallback for the selection, counted from the end. The start item has distance 1, so it stays
    // selected however many lines are added: index 3 of 4 items becomes index 8 of 9.
    int const distance = items.Len() - selected_;

    ReverseItems();

    nServerInfo::CalcScoreAll();
    nServerInfo::Sort(static_cast<nServerInfo::PrimaryKey>(sortKey_));

    // the walks stop at the first record the browser did not make
    bool friendFound = false;
    if (sg_enableFriends)
        for (nServerInfo *r = nServerInfo::GetFirstServer(); r; r = r->Next())
        {
            auto *record = dynamic_cast<gServerInfo *>(r);
            if (!record)
                break;
            record->listed = false;
            for (int n = gFriends::MAX_FRIENDS; n >= 1; --n)
            {
                tString const &name = sg_friends.Friend(n);
                // A substring match: a friend entered as "Al" also matches a user "Albert". Empty
                // friend slots are skipped.
                if (record->Users() > 0 && !name.Empty() && record->UserNames().StrPos(name) >= 0)
                {
                    record->listed = true;
                    friendFound = true;
                }
            }
        }

    int bound = 1; // item 0 is the start item
    for (nServerInfo *r = nServerInfo::GetFirstServer(); r; r = r->Next())
    {
        auto *record = dynamic_cast<gServerInfo *>(r);
        if (!record)
            break;
        // True just when a friend was found somewhere and this record has none. With no friend
        // online, or the friends filter off, friendFound is false and no record is skipped,
        // whatever its listed flag still holds.
        if (record->listed < friendFound)
            continue;
        gServerMenuItem *item = bound < items.Len() ? dynamic_cast<gServerMenuItem *>(items(bound)) : nullptr;
        if (!item)
            item = new gServerMenuItem(this);
        item->SetServer(record);
        ++bound;
    }

    // Keeps at least the start item and one line. With 5 items and bound 3, items 4 and 3 go; with
    // no servers bound is 1, and the loop stops at two items.
    while (items.Len() > 2 && items.Len() > bound)
        delete items(items.Len() - 1);
    // what is left beyond the bound records is the empty line
    for (int i = bound; i < items.Len(); ++i)
        if (auto *item = dynamic_cast<gServerMenuItem *>(items(i)))
            item->SetServer(nullptr);

    ReverseItems();

    selected_ = items.Len() - distance;
    // The record has no item when the friends filter dropped it; the distance from the end then
    // decides. Position is asked after the second reversal, when the indices are final.
    if (selectedServer && selectedServer->menuItem)
        selected_ = selectedServer->menuItem->Position();
    if (selected_ >= items.Len())
        selected_ = items.Len() - 1;
    if (selected_ < 0)
        selected_ = 0;

    if (sg_RequestLANcontinuously && tSysTimeFloat() > sg_lanTimeout)
    {
        nServerInfo::GetFromLANContinuously(4534, 4544);
        // A finished poll is started again so that servers found by the repeated search get
        // queried; a running one is left alone.
        if (!continuePoll)
        {
            nServerInfo::StartQueryAll(sg_browserQueryFilter);
            continuePoll = true;
        }
        sg_lanTimeout = tSysTimeFloat() + 10;
    }
}

// ------------------------------------------------------------ items

gBrowserMenuItem::gBrowserMenuItem(uMenu *menu, tOutput const &help) : uMenuItem(menu, help) {}

void gBrowserMenuItem::RenderBackground()
{
    if (menu_)
    {
        static double lastTime = -1;
        double const now = tSysTimeFloat();
        float const elapsed = lastTime < 0 ? 0.0f : static_cast<float>(now - lastTime);
        lastTime = now;
        if (sg_menuBottom > sg_requestBottom)
            sg_menuBottom -= elapsed;
        if (sg_requestBottom > sg_menuBottom)
            sg_menuBottom = sg_requestBottom;
        sg_requestBottom = -0.9f;
        menu_->SetCenter(sg_menuBottom, sg_menuBottom + 1);
    }

    // The network is served from the drawing code, because the menu loop has control while the
    // browser is open.
    sn_Receive();
    sn_SendPlanned();
    uMenu::GenericBackground(1.0f);

    if (continuePoll)
    {
        // Becomes false once the directory has nothing left to query, which stops the polling
        // until Update starts another round. The second receive and send let the queries made here
        // go out in the same frame.
        continuePoll = nServerInfo::DoQueryAll(sg_browserQueriesSimultaneous);
        sn_Receive();
        sn_SendPlanned();
    }
}

gServerMenuItem::gServerMenuItem(uMenu *menu)
    : gBrowserMenuItem(menu, "$network_master_browserhelp"), server_(nullptr), favorite_(false)
{
}

gServerMenuItem::~gServerMenuItem()
{
    // Clears the record's pointer to this item; otherwise the record's destructor would delete the
    // item a second time.
    SetServer(nullptr);
    DetachKeepingLastItemLast();
}

tString gServerMenuItem::Text() { return server_ ? server_->GetServerName() : tString(); }

// Keeps the link one to one: the old record lets go of this item, and the new record's former item
// lets go of it.
void gServerMenuItem::SetServer(gServerInfo *server)
{
    if (server == server_)
        return;
    if (server_)
        server_->menuItem = nullptr;
    // Must come before this item is entered in the record, because the other item's
    // SetServer(nullptr) sets the record's menuItem to null.
    if (server && server->menuItem)
        server->menuItem->SetServer(nullptr);
    server_ = server;
    if (server_)
        server_->menuItem = this;
    // Looked up at binding time and kept, so a later change to the favourites shows when the item
    // is bound to a different server. A null server gives false.
    favorite_ = gServerFavorites::IsFavorite(server_);
}

void gServerMenuItem::Enter()
{
    // The search is stopped and the menu told to close before connecting. On the empty line
    // nothing more happens, so choosing it just leaves the browser.
    nServerInfo::GetFromLANContinuouslyStop();
    menu_->OnExit();
    if (server_)
        ConnectToServer(server_);
}

gServerStartMenuItem::gServerStartMenuItem(uMenu *menu)
    : gBrowserMenuItem(menu, sg_StartHelpText ? *sg_StartHelpText : tOutput())
{
}

void gServerStartMenuItem::Enter()
{
    nServerInfo::GetFromLANContinuouslyStop();
    menu_->OnExit();
    sg_HostGameMenu();
}
