#ifndef VX_GSERVERFAVORITES_H
#define VX_GSERVERFAVORITES_H

// Bookmarked servers: the favourite game servers ("BOOKMARK_1_NAME" ...)
// and the alternative master servers ("BOOKMARK__MASTER1_NAME" ...), ten
// entries each plus one custom entry (number 0), and the menus that list,
// edit and connect to them. The settings are live; the menus have no
// caller in the server.

#include <memory>

#include "tConfiguration.h"
#include "tString.h"

class nServerInfoBase;

// One bookmark: a name, an address and a port, with its three settings.
class gBookmarkEntry
{
public:
    gBookmarkEntry(char const *prefix, int position);
    ~gBookmarkEntry();

    // free when the name is empty or "Empty"
    bool Free() const;

    tString name;
    tString address;
    int port;
    int const position; // 0 to 9, -1 for the custom entry

private:
    gBookmarkEntry(gBookmarkEntry const &) = delete;
    gBookmarkEntry &operator=(gBookmarkEntry const &) = delete;
    std::unique_ptr<tConfItemLine> nameConf_;
    std::unique_ptr<tConfItemLine> addressConf_;
    std::unique_ptr<tConfItem<int>> portConf_;
};

// One list of bookmarks: ten entries and the custom one.
class gServerFavoritesHolder
{
public:
    explicit gServerFavoritesHolder(char const *prefix);
    ~gServerFavoritesHolder();

    enum
    {
        NUM_FAVORITES = 10
    };

    // the entry at the position (0 to 9, -1: the custom entry); null out of range
    gBookmarkEntry *Entry(int position);

    // The first free entry from position 9 down takes the bookmark; false
    // when none is free.
    bool Store(tString const &name, tString const &address, int port);
    // whether an entry in use has the address and port
    bool Has(tString const &address, int port);

private:
    gServerFavoritesHolder(gServerFavoritesHolder const &) = delete;
    gServerFavoritesHolder &operator=(gServerFavoritesHolder const &) = delete;
    std::unique_ptr<gBookmarkEntry> custom_;
    std::unique_ptr<gBookmarkEntry> entries_[NUM_FAVORITES];
};

extern gServerFavoritesHolder sg_favoriteHolder;
extern gServerFavoritesHolder sg_masterHolder;

extern tString sg_customServerName; // "CUSTOM_SERVER_NAME"
extern int sg_clientPort;           // "CLIENT_PORT"

class gServerFavorites
{
public:
    static void FavoritesMenu();
    static void AlternativesMenu();
    static void CustomConnectMenu();

    static bool IsFavorite(nServerInfoBase const *server);
    // Stores the server in a free favourite entry under its name (colour
    // codes removed); false when none is free.
    static bool AddFavorite(nServerInfoBase const *server);
};

// Moves a typed-in server ("CUSTOM_SERVER_NAME", "CLIENT_PORT") into a free
// favourite; the typed-in name is emptied either way.
void sg_TransferCustomServer();

void sg_ConnectFavorite(int position);
void sg_AlternativeMaster(int position);

#endif
