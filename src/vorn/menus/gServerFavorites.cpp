// Favourite game servers and alternative master servers.

#include "gServerFavorites.h"

#include "gGameMenus.h"
#include "gLogo.h"
#include "gServerBrowser.h"
#include "nServerInfo.h"
#include "tColor.h"
#include "tDirectories.h"
#include "tLocale.h"
#include "uMenu.h"

// Keeps two lists of bookmarks, one of game servers and one of alternative masters, and runs the
// same menus over both. The public menu functions choose the text prefix, the list and the connect
// function and leave them in file-wide variables, from which the shared code builds its items. The
// edit menus write straight into the entries, and the connection items are rebuilt afterwards.
// Choosing a bookmark passes its position to the connect function, which looks the entry up again
// and either joins that server or browses that master.
tString sg_customServerName;
int sg_clientPort = 4534;

namespace
{
// Prefix, number and suffix are joined without separators: "_MASTER", 10 and "_PORT" give
// "BOOKMARK__MASTER10_PORT".
tString SettingName(char const *prefix, int number, char const *what)
{
    tString name("BOOKMARK_");
    name << prefix << number << what;
    return name;
}

tString WithoutColors(tString const &text) { return tColoredString::RemoveColors(text.c_str()); }

// The word "Empty" counts as no name, so a bookmark renamed to exactly that gives up its slot.
bool IsFreeName(tString const &name) { return name.Empty() || name == "Empty"; }
} // namespace

// ------------------------------------------------------------ entries and holders

gBookmarkEntry::gBookmarkEntry(char const *prefix, int pos) : port(4534), position(pos)
{
    // Settings count from 1 while positions count from 0: position 9 has number 10, and the custom
    // entry at -1 gets number 0.
    int const number = position + 1;
    // The settings are bound to this object's own members, so an entry must not be copied or
    // moved. They are declared after the values and therefore destroyed before them.
    nameConf_.reset(new tConfItemLine(SettingName(prefix, number, "_NAME"), name));
    nameConf_->SetCarriesColors();
    addressConf_.reset(new tConfItemLine(SettingName(prefix, number, "_ADDRESS"), address));
    portConf_.reset(new tConfItem<int>(SettingName(prefix, number, "_PORT"), port));
}

gBookmarkEntry::~gBookmarkEntry() = default;

bool gBookmarkEntry::Free() const { return IsFreeName(name); }

gServerFavoritesHolder::gServerFavoritesHolder(char const *prefix)
{
    custom_.reset(new gBookmarkEntry(prefix, -1));
    for (int i = NUM_FAVORITES - 1; i >= 0; --i)
        entries_[i].reset(new gBookmarkEntry(prefix, i));
}

gServerFavoritesHolder::~gServerFavoritesHolder() = default;

gBookmarkEntry *gServerFavoritesHolder::Entry(int position)
{
    // Tested before the range check, which would reject -1 as negative.
    if (position == -1)
        return custom_.get();
    if (position < 0 || position >= NUM_FAVORITES)
        return nullptr;
    return entries_[position].get();
}

// Fills the slots from the highest position down, so the first bookmark in an unused list lands in
// number 10. The custom entry is not considered, and duplicates are not looked for: a caller that
// wants none asks Has first, as AlternativesMenu does.
bool gServerFavoritesHolder::Store(tString const &name, tString const &address, int port)
{
    for (int i = NUM_FAVORITES - 1; i >= 0; --i)
    {
        gBookmarkEntry &e = *entries_[i];
        if (!e.Free())
            continue;
        // Whether a slot is in use depends on this name alone. If nothing but "Empty" is left once
        // the colours are removed, the slot still counts as free for the next Store.
        e.name = WithoutColors(name);
        e.address = address;
        e.port = port;
        return true;
    }
    return false;
}

// Compares the address as text, so two spellings of one host count as different servers. Free
// slots are skipped, because they may still hold the address of a bookmark whose name was cleared.
bool gServerFavoritesHolder::Has(tString const &address, int port)
{
    for (int i = NUM_FAVORITES - 1; i >= 0; --i)
    {
        gBookmarkEntry &e = *entries_[i];
        if (!e.Free() && e.address == address && e.port == port)
            return true;
    }
    return false;
}

gServerFavoritesHolder sg_favoriteHolder("");
gServerFavoritesHolder sg_masterHolder("_MASTER");

static tConfItemLine sg_customServerNameConf("CUSTOM_SERVER_NAME", sg_customServerName);
static tConfItem<int> sg_clientPortConf("CLIENT_PORT", sg_clientPort);

// ------------------------------------------------------------ favourites

bool gServerFavorites::IsFavorite(nServerInfoBase const *server)
{
    return server && sg_favoriteHolder.Has(server->GetConnectionName(), static_cast<int>(server->GetPort()));
}

bool gServerFavorites::AddFavorite(nServerInfoBase const *server)
{
    return server && sg_favoriteHolder.Store(server->GetName(), server->GetConnectionName(),
                                             static_cast<int>(server->GetPort()));
}

void sg_TransferCustomServer()
{
    if (sg_customServerName.Empty())
        return;
    // The typed-in name is both label and address of the new bookmark. The result is ignored, so
    // with ten slots in use the server is not stored.
    sg_favoriteHolder.Store(sg_customServerName, sg_customServerName, sg_clientPort);
    sg_customServerName = "";
}

void sg_ConnectFavorite(int position)
{
    gBookmarkEntry *e = sg_favoriteHolder.Entry(position);
    // A position outside -1 to 9 does nothing.
    if (!e)
        return;
    // Built from the entry at the moment of connecting, so edits made in the menu just before are
    // used. The record lives until this function returns.
    nServerInfoRedirect server(e->address, static_cast<unsigned int>(e->port));
    gLogo::SetDisplayed(false);
    ConnectToServer(&server);
}

void sg_AlternativeMaster(int position)
{
    gBookmarkEntry *e = sg_masterHolder.Entry(position);
    if (!e)
        return;
    // A temporary record; the browser makes its own copy for CurrentMaster, which can outlive this
    // call.
    nServerInfoRedirect master(e->address, static_cast<unsigned int>(e->port));
    // Position 3 gives "_3", so the alternative masters have different suffixes for the fetch.
    tString suffix("_");
    suffix << position;
    gServerBrowser::BrowseSpecialMaster(&master, suffix.c_str());
}

// ------------------------------------------------------------ menus

namespace
{
// The state of the open menu, set before any items are built. The menu and item pointers refer to
// locals of the menu functions and are reset to null when those are done.
char const *sg_languageIDPrefix = "$bookmarks_";
gServerFavoritesHolder *sg_holder = &sg_favoriteHolder;
void (*sg_Connect)(int) = &sg_ConnectFavorite;
uMenu *sg_connectionMenu = nullptr;
uMenuItem *sg_connectionMenuItemKeep = nullptr;
// the connection items of the open list menu
tArray<uMenuItem *> sg_connectionItems;

// the language identifier of the open favourites menus for the key
tString BookmarkId(char const *key)
{
    // The key "menu_edit" becomes "$bookmarks_menu_edit" or "$masters_menu_edit", depending on
    // which list is open.
    tString id(sg_languageIDPrefix);
    id << key;
    return id;
}

void sg_AddBookmarkString(char const *key, tOutput &text) { text << BookmarkId(key).c_str(); }

tOutput sg_GetBookmarkString(char const *key)
{
    tOutput text;
    sg_AddBookmarkString(key, text);
    return text;
}

// the list menu's items other than its exit item and the kept one
void DeleteConnectionItems()
{
    for (int i = sg_connectionItems.Len() - 1; i >= 0; --i)
        if (sg_connectionItems[i] != sg_connectionMenuItemKeep)
            delete sg_connectionItems[i];
    // Emptied so that the next call does not delete the same items again; the function runs before
    // each rebuild and once more when the list menu ends.
    sg_connectionItems.SetLen(0);
}

void sg_GenerateConnectionItems()
{
    DeleteConnectionItems();
    for (int i = gServerFavoritesHolder::NUM_FAVORITES - 1; i >= 0; --i)
    {
        gBookmarkEntry *e = sg_holder->Entry(i);
        // A connection needs both a name and an address. A slot that has just a name is left out
        // here but can still be completed in the edit menu.
        if (e->Free() || e->address.Empty())
            continue;
        tOutput title;
        title.SetTemplateParameter(1, WithoutColors(e->name).c_str());
        sg_AddBookmarkString("menu_connect", title);
        // The connect function is taken from sg_Connect now, so it has to be set before the items
        // are built; i is the position it receives.
        sg_connectionItems[sg_connectionItems.Len()] = new uMenuItemFunctionInt(
            sg_connectionMenu, title, sg_GetBookmarkString("menu_edit_connect_help"), sg_Connect, i);
    }
}

// Enters its submenu, then closes the menu it stands in, so that the edit
// menu is built again with the new labels after each slot edit.
class gMenuItemEditSubmenu : public uMenuItemSubmenu
{
public:
    gMenuItemEditSubmenu(uMenu *menu, uMenu *submenu, tOutput const &help) : uMenuItemSubmenu(menu, submenu, help)
    {
    }
    void Enter() override
    {
        uMenuItemSubmenu::Enter();
        // Ends the menu.Enter() in sg_EditServers, which then rebuilds the connection items.
        menu_->OnExit();
    }
};

// the items of one slot's submenu
struct gSlotMenu
{
    gSlotMenu(gBookmarkEntry &e, tOutput const &title)
        : menu(title), connect(&menu, sg_GetBookmarkString("menu_edit_connect_text"),
                               sg_GetBookmarkString("menu_edit_connect_help"), sg_Connect, e.position),
          port(&menu, "$network_custjoin_port_text", "$network_custjoin_port_help", e.port, 0, 2147483647, 1),
          address(&menu, sg_GetBookmarkString("menu_address"), sg_GetBookmarkString("menu_address_help"),
                  e.address, 1024),
          name(&menu, sg_GetBookmarkString("menu_name"), sg_GetBookmarkString("menu_name_help"), e.name, 1024)
    {
    }
    // Must stay the first member: members are built in this order and the items below need the
    // menu's address. In destruction the order is reversed, so the items go before it.
    uMenu menu;
    uMenuItemFunctionInt connect;
    uMenuItemInt port;
    uMenuItemString address;
    uMenuItemString name;
};

void sg_EditServers()
{
    {
        uMenu menu(sg_GetBookmarkString("menu_edit"));
        std::unique_ptr<gSlotMenu> slots[gServerFavoritesHolder::NUM_FAVORITES];
        std::unique_ptr<gMenuItemEditSubmenu> items[gServerFavoritesHolder::NUM_FAVORITES];
        for (int i = gServerFavoritesHolder::NUM_FAVORITES - 1; i >= 0; --i)
        {
            gBookmarkEntry &e = *sg_holder->Entry(i);
            tString label = WithoutColors(e.name);
            // A free slot is labelled by its number, so position 3 shows as "Server 4". Just the
            // label changes; the entry keeps its stored name.
            if (IsFreeName(e.name))
            {
                label = "Server ";
                label << i + 1;
            }
            tOutput title;
            title.SetTemplateParameter(1, label.c_str());
            sg_AddBookmarkString("menu_edit_slot", title);
            // The submenu has to exist before the item that opens it. Its fields edit the entry
            // itself, so there is nothing to copy back when it closes.
            slots[i].reset(new gSlotMenu(e, title));
            items[i].reset(new gMenuItemEditSubmenu(&menu, &slots[i]->menu, sg_GetBookmarkString("menu_edit_help")));
        }
        menu.Enter();
        // the submenu items go before the submenus they open
        for (auto &item : items)
            item.reset();
    }
    // Runs after the edit menu and its items are gone, and gives the list menu behind it the new
    // names and addresses.
    sg_GenerateConnectionItems();
}

void sg_FavoritesMenu(void (*connect)(int), gServerFavoritesHolder &holder)
{
    sg_Connect = connect;
    sg_holder = &holder;
    // Goes into the favourite servers even when the list being opened is that of the masters.
    sg_TransferCustomServer();

    uMenu menu(sg_GetBookmarkString("menu"));
    sg_connectionMenu = &menu;
    uMenuItemFunction edit(&menu, sg_GetBookmarkString("menu_edit"), sg_GetBookmarkString("menu_edit_help"),
                           &sg_EditServers);
    // The edit item is a local object and must not be deleted; DeleteConnectionItems skips the
    // item recorded here.
    sg_connectionMenuItemKeep = &edit;
    sg_GenerateConnectionItems();

    menu.Enter();

    // The items were built for the local menu, so they are deleted while it still exists.
    DeleteConnectionItems();
    sg_connectionMenuItemKeep = nullptr;
    sg_connectionMenu = nullptr;
}
} // namespace

void gServerFavorites::FavoritesMenu()
{
    // Set before the call, because sg_FavoritesMenu builds its title and items from this prefix.
    sg_languageIDPrefix = "$bookmarks_";
    sg_FavoritesMenu(&sg_ConnectFavorite, sg_favoriteHolder);
}

void gServerFavorites::AlternativesMenu()
{
    // The server directory serves as a loader here: it is emptied, filled from the file, copied
    // into the master bookmarks and emptied again, so that the masters do not stay behind as game
    // servers.
    nServerInfo::DeleteAll(true);
    nServerInfo::Load(tDirectories::Config(), "subcultures.srv");
    for (nServerInfo *record = nServerInfo::GetFirstServer(); record; record = record->Next())
    {
        int const port = static_cast<int>(record->GetPort());
        // Keeps a master from being stored again each time the menu opens. As address and port are
        // compared, an entry the user has renamed is still recognised, while one whose name was
        // cleared is filled in again. Once the ten slots are taken, further masters are dropped.
        if (!sg_masterHolder.Has(record->GetConnectionName(), port))
            sg_masterHolder.Store(record->GetName(), record->GetConnectionName(), port);
    }
    nServerInfo::DeleteAll(true);

    sg_languageIDPrefix = "$masters_";
    sg_FavoritesMenu(&sg_AlternativeMaster, sg_masterHolder);
}

void gServerFavorites::CustomConnectMenu()
{
    sg_TransferCustomServer();
    uMenu menu("$network_custjoin_text");
    sg_connectionMenu = &menu;
    sg_languageIDPrefix = "$bookmarks_";
    sg_Connect = &sg_ConnectFavorite;
    // Position -1 is the custom entry, which exists as long as its holder does, so the result is
    // not null.
    gBookmarkEntry &custom = *sg_favoriteHolder.Entry(-1);
    {
        // Receives the position and not the address: sg_ConnectFavorite reads the entry when the
        // item is chosen, and by then it holds what was entered in the two fields below.
        uMenuItemFunctionInt connect(&menu, sg_GetBookmarkString("menu_edit_connect_text"),
                                     sg_GetBookmarkString("menu_edit_connect_help"), &sg_ConnectFavorite, -1);
        uMenuItemInt port(&menu, "$network_custjoin_port_text", "$network_custjoin_port_help", custom.port, 0,
                          2147483647, 1);
        uMenuItemString address(&menu, sg_GetBookmarkString("menu_address"),
                                sg_GetBookmarkString("menu_address_help"), custom.address, 1024);
        menu.Enter();
    }
    sg_connectionMenu = nullptr;
}
