// The server browser, favourites and friends: their settings load and save
// as their kinds say, bookmark entries are taken from the highest free one
// down, the current master outlives the record it was browsed with, and the
// browser lists the servers friends play on.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gFriends.h"
#include "gLogo.h"
#include "gServerBrowser.h"
#include "gServerFavorites.h"
#include "gStartup.h"
#include "menu_support.h"
#include "nServerInfo.h"
#include "tAccessLevel.h"
#include "tConfiguration.h"
#include "tDirectories.h"
#include "tools/test_support.h"

#include <algorithm>
#include <fstream>

using menu_test::MenuWatch;
using menu_test::SeenMenu;
using menu_test::Text;

namespace
{
// keeps the bookmark, friend and browser settings of the run
class BookmarkTest : public menu_test::MenuTest
{
protected:
    // Blanks both bookmark holders and the friend names so that each test starts from empty
    // entries, after copying the old values for TearDown. The five settings at the end are only
    // copied, not reset, so a test that depends on one sets it itself.
    void SetUp() override
    {
        MenuTest::SetUp();
        // Position -1 is the custom entry beside the numbered ones, so the loop starts there.
        // Everything goes into one flat list: a favourite at position i lands at index i + 1, and
        // the masters follow after NUM_FAVORITES + 1 entries.
        for (gServerFavoritesHolder *h : {&sg_favoriteHolder, &sg_masterHolder})
            for (int i = -1; i < gServerFavoritesHolder::NUM_FAVORITES; ++i)
            {
                gBookmarkEntry *e = h->Entry(i);
                saved_.push_back({e->name, e->address, e->port});
                e->name = "";
                e->address = "";
                e->port = 4534;
            }
        // Friends are numbered from 1 but the vector from 0, so friend n is kept at friends_[n -
        // 1].
        for (int n = 1; n <= gFriends::MAX_FRIENDS; ++n)
        {
            friends_.push_back(sg_friends.Friend(n));
            sg_friends.Friend(n) = "";
        }
        enable_ = sg_enableFriends;
        custom_ = sg_customServerName;
        port_ = sg_clientPort;
        filter_ = sg_browserQueryFilter;
        simultaneous_ = sg_browserQueriesSimultaneous;
    }
    void TearDown() override
    {
        // k runs on across both holders and is not restarted for the second. The loops must visit
        // the entries in the order SetUp pushed them, or values would return to the wrong entry.
        size_t k = 0;
        for (gServerFavoritesHolder *h : {&sg_favoriteHolder, &sg_masterHolder})
            for (int i = -1; i < gServerFavoritesHolder::NUM_FAVORITES; ++i, ++k)
            {
                gBookmarkEntry *e = h->Entry(i);
                e->name = saved_[k].name;
                e->address = saved_[k].address;
                e->port = saved_[k].port;
            }
        for (int n = 1; n <= gFriends::MAX_FRIENDS; ++n)
            sg_friends.Friend(n) = friends_[n - 1];
        sg_enableFriends = enable_;
        sg_customServerName = custom_;
        sg_clientPort = port_;
        sg_browserQueryFilter = filter_;
        sg_browserQueriesSimultaneous = simultaneous_;
    }

    // Feeds the text to the configuration reader as if it were a settings file, one setting per
    // line, each ending in a newline.
    static void Load(std::string const &lines)
    {
        std::istringstream s(lines);
        // Has to be in place before LoadAll and lives to the end of the function, so that all the
        // lines are read at the owner's level.
        tCurrentAccessLevel owner(tAccessLevel_Owner, true);
        tConfItemBase::LoadAll(s);
    }
    static std::string Saved()
    {
        std::ostringstream s;
        tConfItemBase::SaveAll(s);
        return s.str();
    }
    // whether the saved configuration has a line for the name (names are
    // right-aligned behind blanks)
    static bool SavedLine(std::string const &saved, std::string const &name)
    {
        // Compares the whole first word of each line, so FRIEND_1 is not found by way of a
        // FRIEND_10 line. Extraction with >> skips the leading blanks and fails on an empty line,
        // which is then passed over. The value behind the name plays no part.
        std::istringstream lines(saved);
        std::string word;
        for (std::string line; std::getline(lines, line);)
            if (std::istringstream(line) >> word && word == name)
                return true;
        return false;
    }

    // A copy by value of one bookmark entry, which stays intact while a test overwrites the entry
    // itself.
    struct Entry
    {
        tString name, address;
        int port;
    };
    std::vector<Entry> saved_;
    std::vector<tString> friends_;
    bool enable_ = false;
    tString custom_;
    int port_ = 0, simultaneous_ = 0;
    nServerInfo::QueryType filter_ = nServerInfo::QUERY_ALL;
};

TEST_F(BookmarkTest, SettingsLoadAndSaveAsTheirKindsSay)
{
    // The number in a setting's name is one above the position in the holder: BOOKMARK__MASTER3 is
    // read back from Entry(2) and BOOKMARK_1 from Entry(0).
    Load("BOOKMARK__MASTER3_ADDRESS master.example\n"
         "FRIEND_7 Alice in Chains\n"
         "BROWSER_QUERY_FILTER 2\n"
         "BROWSER_QUERIES_SIMULTANEOUS 7\n"
         "BOOKMARK_0_ADDRESS typed.example\n"
         "BOOKMARK_10_NAME Tenth\n"
         "BOOKMARK_1_PORT 4600\n");
    EXPECT_EQ(sg_masterHolder.Entry(2)->address, tString("master.example"));
    EXPECT_EQ(sg_friends.Friend(7), tString("Alice in Chains"));
    EXPECT_EQ(sg_browserQueryFilter, nServerInfo::QUERY_OPTIN);
    EXPECT_EQ(sg_browserQueriesSimultaneous, 7);
    // number 0 is the custom entry, number 10 the entry at position 9
    EXPECT_EQ(sg_favoriteHolder.Entry(-1)->address, tString("typed.example"));
    EXPECT_EQ(sg_favoriteHolder.Entry(9)->name, tString("Tenth"));
    EXPECT_EQ(sg_favoriteHolder.Entry(0)->port, 4600);

    // The save runs after the load above, so the two query settings hold loaded values and still
    // must not appear. FRIEND_1, in contrast, was blanked by SetUp and gets its line all the same.
    std::string const saved = Saved();
    for (char const *kept : {"BOOKMARK__MASTER3_ADDRESS", "FRIEND_7", "FRIEND_1", "ENABLE_FRIENDS", "BOOKMARK_0_NAME",
                             "BOOKMARK_10_PORT", "BOOKMARK__MASTER0_PORT", "CUSTOM_SERVER_NAME", "CLIENT_PORT"})
        EXPECT_TRUE(SavedLine(saved, kept)) << kept;
    for (char const *notKept : {"BROWSER_QUERIES_SIMULTANEOUS", "BROWSER_QUERY_FILTER", "FILTER_COLOR_SERVER_NAMES",
                                "FILTER_DARK_COLOR_SERVER_NAMES"})
        EXPECT_FALSE(SavedLine(saved, notKept)) << notKept;
    // The value is the rest of the line, inner blanks included, and not just its first word.
    EXPECT_NE(saved.find("FRIEND_7 Alice in Chains"), std::string::npos);
    // The numbered entries end at 10, which is position 9, so no setting exists for an eleventh.
    EXPECT_EQ(tConfItemBase::FindConfigItem(tString("BOOKMARK_11_NAME")), nullptr);
}

// Any number is a query filter: those past the named ones mean "never".
TEST_F(BookmarkTest, TheQueryFilterTakesAnyNumber)
{
    // -1 and 7 check that a number without a name is neither clamped nor refused: it comes back
    // from the enum unchanged.
    for (int value : {0, 3, 7, -1})
    {
        Load("BROWSER_QUERY_FILTER " + std::to_string(value) + "\n");
        EXPECT_EQ(static_cast<int>(sg_browserQueryFilter), value);
    }
}

// Joining a favourite takes the logo down before connecting.
TEST_F(BookmarkTest, ConnectingToAFavouriteHidesTheLogo)
{
    // The logo has to be up first, or the check at the end would hold without the connect call
    // having done anything.
    gLogo::SetDisplayed(true, true);
    // without an address the login is refused at once
    sg_favoriteHolder.Entry(-1)->address = "";
    sg_ConnectFavorite(-1);
    EXPECT_FALSE(gLogo::Displayed());
}

// a server as the browser knows it: address, port and the name it gives
std::unique_ptr<nServerInfo> Server(char const *address, unsigned int port, char const *name)
{
    std::unique_ptr<nServerInfo> server(new nServerInfo(false));
    server->SetConnectionName(tString(address));
    server->SetPort(port);
    server->SetServerName(tString(name));
    return server;
}

// Entry 9 is taken and entry 8 counts as free, so the first server goes to 8. Eight more additions
// then use up positions 7 down to 0, and the next one has to fail.
TEST_F(BookmarkTest, FavouritesFillFromTheHighestFreeEntryDown)
{
    auto a = Server("a.example", 4534, "0xff0000Red 0xRESETTServer");
    auto b = Server("b.example", 4600, "B");
    sg_favoriteHolder.Entry(9)->name = "Taken";
    sg_favoriteHolder.Entry(9)->address = "taken.example";
    sg_favoriteHolder.Entry(8)->name = "Empty"; // counts as free
    sg_favoriteHolder.Entry(8)->address = "old.example";

    // Asked before the addition as well, so that the later true can only come from the entry
    // AddFavorite wrote.
    EXPECT_FALSE(gServerFavorites::IsFavorite(a.get()));
    EXPECT_TRUE(gServerFavorites::AddFavorite(a.get()));
    // the name the server gives, without its colour codes
    EXPECT_EQ(sg_favoriteHolder.Entry(8)->name, tString("Red Server"));
    EXPECT_EQ(sg_favoriteHolder.Entry(8)->address, tString("a.example"));
    EXPECT_TRUE(gServerFavorites::IsFavorite(a.get()));
    EXPECT_FALSE(gServerFavorites::IsFavorite(b.get()));
    EXPECT_FALSE(gServerFavorites::IsFavorite(nullptr));
    EXPECT_FALSE(gServerFavorites::AddFavorite(nullptr));

    // the same address on another port is another server
    nServerInfoRedirect otherPort(tString("a.example"), 4535);
    // Address and port are compared together: a.example is stored with port 4534, so 4535 does not
    // match.
    EXPECT_FALSE(gServerFavorites::IsFavorite(&otherPort));

    // The same server is added eight times and accepted each time, as AddFavorite does not look
    // for duplicates. A caller that wants none asks IsFavorite first.
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(gServerFavorites::AddFavorite(b.get()));
    EXPECT_EQ(sg_favoriteHolder.Entry(0)->name, tString("B"));
    EXPECT_FALSE(gServerFavorites::AddFavorite(b.get()));
}

// The typed-in server is held in sg_customServerName and sg_clientPort until it is moved to the
// highest free entry. The name is cleared whether or not an entry was found for it.
TEST_F(BookmarkTest, ATypedInServerBecomesAFavouriteOrIsDroppedWhenAllAreTaken)
{
    sg_customServerName = "typed.example";
    sg_clientPort = 4700;
    sg_TransferCustomServer();
    EXPECT_EQ(sg_customServerName, tString(""));
    EXPECT_EQ(sg_favoriteHolder.Entry(9)->address, tString("typed.example"));
    EXPECT_EQ(sg_favoriteHolder.Entry(9)->port, 4700);

    // Position 9 already holds typed.example, so filling 0 to 8 leaves nothing free. A name alone
    // is enough to occupy an entry, as the addresses here are still empty.
    for (int i = 0; i < 9; ++i)
        sg_favoriteHolder.Entry(i)->name = "Full";
    sg_customServerName = "lost.example";
    MenuWatch watch;
    // Opening the menu makes the transfer by itself this time, without a direct call of
    // sg_TransferCustomServer.
    gServerFavorites::FavoritesMenu();
    EXPECT_EQ(sg_customServerName, tString(""));
    for (int i = 0; i < 10; ++i)
        EXPECT_NE(sg_favoriteHolder.Entry(i)->address, tString("lost.example"));
}

TEST_F(BookmarkTest, TheFavouritesMenuListsTheEntriesInUseAndTheEditMenuEverySlot)
{
    // Position 4 has a name and an address and so can be connected to. Position 2 gets only a
    // name, which keeps it out of the connect list but not out of the edit menu.
    sg_favoriteHolder.Entry(4)->name = "Five";
    sg_favoriteHolder.Entry(4)->address = "five.example";
    sg_favoriteHolder.Entry(2)->name = "No address";
    // The callback runs for the edit menu too, which has no edit item to enter. The title check
    // limits the step to the first menu, so that exactly two menus are seen.
    MenuWatch watch([](uMenu &menu) {
        if (Text(menu.Title()) == Text("$bookmarks_menu"))
            menu_test::ItemTexted(menu, Text("$bookmarks_menu_edit"))->Enter();
    });
    gServerFavorites::FavoritesMenu();
    ASSERT_EQ(watch.seen.size(), 2u);
    std::vector<std::string> const list = {Text("$menuitem_exit_text"), Text("$bookmarks_menu_edit"),
                                           Text(tOutput("$bookmarks_menu_connect", "Five"))};
    EXPECT_EQ(watch.seen[0].items, list);
    SeenMenu const &edit = watch.seen[1];
    // The exit item and ten slots make 11 items. The slots run from the last to the first, so
    // position i is item 10 - i: position 4 is item 6 and position 2 is item 8. An unnamed slot
    // shows its number, as "Server 10" does for position 9.
    ASSERT_EQ(edit.items.size(), 11u);
    EXPECT_EQ(edit.items[1], Text(tOutput("$bookmarks_menu_edit_slot", "Server 10")));
    EXPECT_EQ(edit.items[6], Text(tOutput("$bookmarks_menu_edit_slot", "Five")));
    EXPECT_EQ(edit.items[8], Text(tOutput("$bookmarks_menu_edit_slot", "No address")));
}

TEST_F(BookmarkTest, TheFriendsMenuEditsTheSwitchAndTenNames)
{
    MenuWatch watch([](uMenu &menu) { menu_test::ItemTexted(menu, Text("$friends_enable"))->LeftRight(1); });
    sg_enableFriends = false;
    gFriends::FriendsMenu();
    ASSERT_EQ(watch.seen.size(), 1u);
    // Exit, the switch and ten names make 12 items. The names run downwards, so friend n is item
    // 12 - n: friend 10 is item 2 and friend 1 is item 11.
    ASSERT_EQ(watch.seen[0].items.size(), 12u);
    EXPECT_EQ(watch.seen[0].items[2], Text("$friend_word") + " 10");
    EXPECT_EQ(watch.seen[0].items[11], Text("$friend_word") + " 1");
    EXPECT_TRUE(sg_enableFriends);
    EXPECT_TRUE(getFriendsEnabled());
    FriendsToggle();
    EXPECT_FALSE(getFriendsEnabled());
}

// The browser over the real server list, with the list files in a
// scratch directory.
class BrowserTest : public BookmarkTest
{
protected:
    // Empties the server directory, so that records of earlier tests are not listed, and points
    // both the var and the config directory at the scratch directory.
    void SetUp() override
    {
        BookmarkTest::SetUp();
        sn_ResetServerDirectory();
        // Both paths are read before the assertion below, because TearDown runs even when SetUp
        // fails and needs the old values to put back.
        var_ = tDirectories::GetVar();
        config_ = tDirectories::GetConfig();
        ASSERT_FALSE(scratch_.Path().empty());
        dir_ = scratch_.Path();
        tDirectories::SetVar(tString(dir_.c_str()));
        tDirectories::SetConfig(tString(dir_.c_str()));
    }
    void TearDown() override
    {
        sn_ResetServerDirectory();
        tDirectories::SetVar(var_);
        tDirectories::SetConfig(config_);
        BookmarkTest::TearDown();
    }
    void WriteFile(std::string const &name, std::string const &text)
    {
        std::ofstream f(dir_ + "/" + name);
        f << text;
        files_.push_back(name);
    }
    // One record in the text form of the list files, a key and its value parted by a tab on each
    // line. Records can be joined with + to make a longer list.
    static std::string Entry(char const *address, int port, char const *name)
    {
        return std::string("ServerBegin\nconnection\t") + address + "\nport\t" + std::to_string(port) + "\nname\t" +
               name + "\nServerEnd\t\n\n";
    }
    // a record of the browser with players on it
    static gServerInfo *Add(char const *name, int port, int users, char const *userNames)
    {
        // Creating the record is enough to put it in the directory: the tests drop the returned
        // pointer, and the browser still lists the server.
        auto *r = new gServerInfo;
        r->SetConnectionName(tString("127.0.0.1"));
        r->SetPort(static_cast<unsigned int>(port));
        r->SetServerName(tString(name));
        // The number of users and their names are set independently, so a record can have names
        // while nobody plays.
        r->SetUsers(users);
        r->SetUserNames(tString(userNames));
        return r;
    }
    // the texts of the browser's server lines, in any order
    static std::vector<std::string> Listed()
    {
        // Lines that are not servers have empty texts and are left out. Sorting makes the result
        // independent of the browser's own order, so the expected lists are alphabetical: one,
        // three, two.
        MenuWatch watch;
        gServerBrowser::BrowseServers();
        EXPECT_EQ(watch.seen.size(), 1u);
        std::vector<std::string> names;
        if (!watch.seen.empty())
            for (std::string const &s : watch.seen[0].items)
                if (!s.empty())
                    names.push_back(s);
        std::sort(names.begin(), names.end());
        return names;
    }
    // Destroyed with the fixture and so after TearDown, when the directories no longer point here.
    TempDir scratch_{"vx-browser"};
    std::string dir_;
    tString var_, config_;
    std::vector<std::string> files_;
};

// Follows one master from its bookmark entry through browsing and back to the default masters. The
// entry's position 3 is also the suffix _3 of the list file and of the later BrowseSpecialMaster
// call.
TEST_F(BrowserTest, BrowsingAMasterListsItsServersAndKeepsTheMasterAfterwards)
{
    EXPECT_EQ(gServerBrowser::CurrentMaster(), nullptr);
    // the list this master gave last time; the master itself cannot be reached
    WriteFile("frommaster_3.srv", Entry("127.0.0.1", 4601, "First") + Entry("127.0.0.2", 4602, "Second"));
    sg_masterHolder.Entry(3)->name = "Alt";
    sg_masterHolder.Entry(3)->port = 4600;
    bool allBrowserRecords = true;
    // The records are checked from inside the menu, while browsing is still going on. The flag
    // starts as true and would stay so on an empty list; the two names expected below rule that
    // out.
    MenuWatch watch([&](uMenu &) {
        for (nServerInfo *r = nServerInfo::GetFirstServer(); r; r = r->Next())
            allBrowserRecords = allBrowserRecords && dynamic_cast<gServerInfo *>(r);
    });
    sg_AlternativeMaster(3);

    ASSERT_EQ(watch.seen.size(), 1u);
    EXPECT_EQ(watch.seen[0].title, "Server Browser");
    std::vector<std::string> listed;
    for (std::string const &item : watch.seen[0].items)
        if (!item.empty())
            listed.push_back(item);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"First", "Second"}));
    EXPECT_TRUE(allBrowserRecords);

    // the master outlives the record it was browsed with
    nServerInfoBase *master = gServerBrowser::CurrentMaster();
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->GetPort(), 4600u);
    // browsing it again keeps it
    gServerBrowser::BrowseSpecialMaster(master, "_3");
    ASSERT_EQ(gServerBrowser::CurrentMaster(), master);
    EXPECT_EQ(master->GetPort(), 4600u);

    // once browsing is over, the directory makes its plain records again
    nServerInfo *plain = nServerInfo::CreateServerInfo();
    EXPECT_EQ(dynamic_cast<gServerInfo *>(plain), nullptr);
    delete plain;
    EXPECT_FALSE(sg_talkToMaster);

    // Browsing without a special master clears the current one, so CurrentMaster is null again, as
    // at the start.
    gServerBrowser::BrowseMaster();
    EXPECT_EQ(gServerBrowser::CurrentMaster(), nullptr);
}

TEST_F(BrowserTest, WithFriendsOnlyTheServersFriendsPlayOnAreListed)
{
    // Player names are held in one string, each ended by a newline. Only server two has both a
    // player and a name containing "Alice".
    Add("one", 4601, 2, "Bob\nCarol\n");
    Add("two", 4602, 1, "Alicexx\n");
    Add("three", 4603, 0, "Alice\n"); // nobody plays: the name list is stale
    sg_friends.Friend(3) = "Alice";

    sg_enableFriends = false;
    EXPECT_EQ(Listed(), (std::vector<std::string>{"one", "three", "two"}));

    // a friend's name inside a longer player name counts
    sg_enableFriends = true;
    EXPECT_EQ(Listed(), (std::vector<std::string>{"two"}));

    // no friend anywhere: every server is listed
    sg_friends.Friend(3) = "Dave";
    EXPECT_EQ(Listed(), (std::vector<std::string>{"one", "three", "two"}));
}

// With no records the menu still has two items, and the selection rests on the second of them,
// index 1.
TEST_F(BrowserTest, AnEmptyListKeepsTheStartLineAndOneEmptyLine)
{
    MenuWatch watch;
    gServerBrowser::BrowseServers();
    ASSERT_EQ(watch.seen.size(), 1u);
    EXPECT_EQ(watch.seen[0].items.size(), 2u);
    EXPECT_EQ(watch.seen[0].selected, 1);
}

TEST_F(BrowserTest, TheAlternativeMastersAreTakenFromTheSubculturesList)
{
    // The first record has the address and port of the entry set up below, and its name differs
    // only by a colour code.
    WriteFile("subcultures.srv", Entry("127.0.0.1", 4533, "0xff0000Known") + Entry("127.0.0.2", 4533, "New"));
    sg_masterHolder.Entry(9)->name = "Known";
    sg_masterHolder.Entry(9)->address = "127.0.0.1";
    sg_masterHolder.Entry(9)->port = 4533;
    MenuWatch watch;
    gServerFavorites::AlternativesMenu();
    ASSERT_EQ(watch.seen.size(), 1u);
    EXPECT_EQ(watch.seen[0].title, Text("$masters_menu"));
    // the known master is not stored twice; the new one takes the next free entry
    EXPECT_EQ(sg_masterHolder.Entry(8)->name, tString("New"));
    EXPECT_EQ(sg_masterHolder.Entry(8)->address, tString("127.0.0.2"));
    // Only one entry was used up: a second copy of the known master would have landed here.
    EXPECT_TRUE(sg_masterHolder.Entry(7)->Free());
    // The records read from the list were only needed to fill the entries; none stays in the
    // directory, where the server browser would list it.
    EXPECT_EQ(nServerInfo::GetFirstServer(), nullptr);
}
} // namespace
