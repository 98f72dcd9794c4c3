#ifndef VX_GFRIENDS_H
#define VX_GFRIENDS_H

// The friends list: ten names ("FRIEND_1" .. "FRIEND_10") and the switch
// "ENABLE_FRIENDS" that makes the server browser list only servers on which
// a friend plays.

#include <memory>

#include "tConfiguration.h"
#include "tString.h"

class gFriends
{
public:
    enum
    {
        MAX_FRIENDS = 10
    };

    gFriends();
    ~gFriends();

    // friend name n (1 to 10)
    tString &Friend(int n) { return names_[n - 1]; }

    static void FriendsMenu();

private:
    gFriends(gFriends const &) = delete;
    gFriends &operator=(gFriends const &) = delete;
    tString names_[MAX_FRIENDS];
    std::unique_ptr<tConfItemLine> confs_[MAX_FRIENDS];
};

extern gFriends sg_friends;
extern bool sg_enableFriends; // "ENABLE_FRIENDS"

bool getFriendsEnabled();
void FriendsToggle();
gFriends &getFriends();

#endif
