// The friends list.

#include "gFriends.h"

#include "tLocale.h"
#include "uMenu.h"

bool sg_enableFriends = false;
static tConfItem<bool> sg_enableFriendsConf("ENABLE_FRIENDS", sg_enableFriends);

// constructed after "ENABLE_FRIENDS" is registered
gFriends sg_friends;

gFriends::gFriends()
{
    // Binds each setting to its slot, from "FRIEND_10" in names_[9] down to "FRIEND_1" in
    // names_[0].
    for (int n = MAX_FRIENDS; n >= 1; --n)
    {
        tString name("FRIEND_");
        name << n;
        confs_[n - 1].reset(new tConfItemLine(name, names_[n - 1]));
        confs_[n - 1]->SetCarriesColors();
    }
}

gFriends::~gFriends() = default;

bool getFriendsEnabled() { return sg_enableFriends; }
void FriendsToggle() { sg_enableFriends = !sg_enableFriends; }
gFriends &getFriends() { return sg_friends; }

void gFriends::FriendsMenu()
{
    uMenu menu("$friends_menu");
    uMenuItemToggle enable(&menu, "$friends_enable", "$friends_enable_help", sg_enableFriends);
    // Declared after the menu so that the items are destroyed before it; a menu deletes the items
    // it still holds, which would free them twice.
    std::unique_ptr<uMenuItemString> items[MAX_FRIENDS];
    for (int n = MAX_FRIENDS; n >= 1; --n)
    {
        tString title(tOutput("$friend_word"));
        title << " " << n;
        // Edits the entry of the global list directly, so there is nothing to copy back after the
        // menu.
        items[n - 1].reset(new uMenuItemString(&menu, title, "$friend_help", sg_friends.Friend(n), 1024));
    }
    menu.Enter();
}
