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
#include "gServerBrowser.h"
#include "gServerFavorites.h"
#include "menu_support.h"
#include "tAccessLevel.h"
#include "tConfiguration.h"

using menu_test::MenuWatch;
using menu_test::SeenMenu;
using menu_test::Text;

namespace
{
// keeps the bookmark, friend and browser settings of the run
class BookmarkTest : public menu_test::MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        for (gServerFavoritesHolder *h : {&sg_favoriteHolder, &sg_masterHolder})
            for (int i = -1; i < gServerFavoritesHolder::NUM_FAVORITES; ++i)
            {
                gBookmarkEntry *e = h->Entry(i);
                saved_.push_back({e->name, e->address, e->port});
                e->name = "";
                e->address = "";
                e->port = 4534;
            }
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

    static void Load(std::string const &lines)
    {
        std::istringstream s(lines);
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
        std::istringstream lines(saved);
        std::string word;
        for (std::string line; std::getline(lines, line);)
            if (std::istringstream(line) >> word && word == name)
                return true;
        return false;
    }

    struct Entry
    {
        tString name, address;
        int port;
    };
    std::vector<Entry> saved_;
    std::vector<tString> friends_;
    bool enable_ = false;
    tString custom_;
    int port_ = 0, filter_ = 0, simultaneous_ = 0;
};

TEST_F(BookmarkTest, SettingsLoadAndSaveAsTheirKindsSay)
{
    Load("BOOKMARK__MASTER3_ADDRESS master.example\n"
         "FRIEND_7 Alice in Chains\n"
         "BROWSER_QUERY_FILTER 2\n"
         "BROWSER_QUERIES_SIMULTANEOUS 7\n"
         "BOOKMARK_0_ADDRESS typed.example\n"
         "BOOKMARK_10_NAME Tenth\n"
         "BOOKMARK_1_PORT 4600\n");
    EXPECT_EQ(sg_masterHolder.Entry(2)->address, tString("master.example"));
    EXPECT_EQ(sg_friends.Friend(7), tString("Alice in Chains"));
    EXPECT_EQ(sg_browserQueryFilter, 2);
    EXPECT_EQ(sg_browserQueriesSimultaneous, 7);
    // number 0 is the custom entry, number 10 the entry at position 9
    EXPECT_EQ(sg_favoriteHolder.Entry(-1)->address, tString("typed.example"));
    EXPECT_EQ(sg_favoriteHolder.Entry(9)->name, tString("Tenth"));
    EXPECT_EQ(sg_favoriteHolder.Entry(0)->port, 4600);

    std::string const saved = Saved();
    for (char const *kept : {"BOOKMARK__MASTER3_ADDRESS", "FRIEND_7", "FRIEND_1", "ENABLE_FRIENDS", "BOOKMARK_0_NAME",
                             "BOOKMARK_10_PORT", "BOOKMARK__MASTER0_PORT", "CUSTOM_SERVER_NAME", "CLIENT_PORT"})
        EXPECT_TRUE(SavedLine(saved, kept)) << kept;
    for (char const *notKept : {"BROWSER_QUERIES_SIMULTANEOUS", "BROWSER_QUERY_FILTER", "FILTER_COLOR_SERVER_NAMES",
                                "FILTER_DARK_COLOR_SERVER_NAMES"})
        EXPECT_FALSE(SavedLine(saved, notKept)) << notKept;
    EXPECT_NE(saved.find("FRIEND_7 Alice in Chains"), std::string::npos);
    EXPECT_EQ(tConfItemBase::FindConfigItem(tString("BOOKMARK_11_NAME")), nullptr);
}

TEST_F(BookmarkTest, FavouritesFillFromTheHighestFreeEntryDown)
{
    nServerInfoRedirect a(tString("a.example"), 4534);
    nServerInfoRedirect b(tString("b.example"), 4600);
    sg_favoriteHolder.Entry(9)->name = "Taken";
    sg_favoriteHolder.Entry(9)->address = "taken.example";
    sg_favoriteHolder.Entry(8)->name = "Empty"; // counts as free
    sg_favoriteHolder.Entry(8)->address = "old.example";

    EXPECT_FALSE(gServerFavorites::IsFavorite(&a));
    EXPECT_TRUE(gServerFavorites::AddFavorite(&a, tString("0xff0000Red 0xRESETTServer")));
    EXPECT_EQ(sg_favoriteHolder.Entry(8)->name, tString("Red Server"));
    EXPECT_EQ(sg_favoriteHolder.Entry(8)->address, tString("a.example"));
    EXPECT_TRUE(gServerFavorites::IsFavorite(&a));
    EXPECT_FALSE(gServerFavorites::IsFavorite(&b));
    EXPECT_FALSE(gServerFavorites::IsFavorite(nullptr));
    EXPECT_FALSE(gServerFavorites::AddFavorite(nullptr, tString("x")));

    // the same address on another port is another server
    nServerInfoRedirect otherPort(tString("a.example"), 4535);
    EXPECT_FALSE(gServerFavorites::IsFavorite(&otherPort));

    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(gServerFavorites::AddFavorite(&b, tString("B")));
    EXPECT_EQ(sg_favoriteHolder.Entry(0)->name, tString("B"));
    EXPECT_FALSE(gServerFavorites::AddFavorite(&b, tString("B")));
}

TEST_F(BookmarkTest, ATypedInServerBecomesAFavouriteOrIsDroppedWhenAllAreTaken)
{
    sg_customServerName = "typed.example";
    sg_clientPort = 4700;
    sg_TransferCustomServer();
    EXPECT_EQ(sg_customServerName, tString(""));
    EXPECT_EQ(sg_favoriteHolder.Entry(9)->address, tString("typed.example"));
    EXPECT_EQ(sg_favoriteHolder.Entry(9)->port, 4700);

    for (int i = 0; i < 9; ++i)
        sg_favoriteHolder.Entry(i)->name = "Full";
    sg_customServerName = "lost.example";
    MenuWatch watch;
    gServerFavorites::FavoritesMenu();
    EXPECT_EQ(sg_customServerName, tString(""));
    for (int i = 0; i < 10; ++i)
        EXPECT_NE(sg_favoriteHolder.Entry(i)->address, tString("lost.example"));
}

TEST_F(BookmarkTest, TheFavouritesMenuListsTheEntriesInUseAndTheEditMenuEverySlot)
{
    sg_favoriteHolder.Entry(4)->name = "Five";
    sg_favoriteHolder.Entry(4)->address = "five.example";
    sg_favoriteHolder.Entry(2)->name = "No address";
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
    ASSERT_EQ(watch.seen[0].items.size(), 12u);
    EXPECT_EQ(watch.seen[0].items[2], Text("$friend_word") + " 10");
    EXPECT_EQ(watch.seen[0].items[11], Text("$friend_word") + " 1");
    EXPECT_TRUE(sg_enableFriends);
    EXPECT_TRUE(getFriendsEnabled());
    FriendsToggle();
    EXPECT_FALSE(getFriendsEnabled());
}

// A directory of fixed records that counts what the browser asks of it.
class FakeDirectory : public gServerDirectory
{
public:
    std::vector<std::unique_ptr<nServerInfoBase>> records;
    std::vector<std::string> calls;

    gServerInfo *Add(char const *name, int users, char const *userNames)
    {
        auto *r = new gServerInfo;
        r->name = name;
        r->SetConnectionName(tString(name));
        r->SetPort(4534);
        r->users = users;
        r->userNames = userNames;
        records.emplace_back(r);
        return r;
    }

    void DeleteAll() override { calls.push_back("DeleteAll"); }
    void GetFromMaster(nServerInfoBase *master, char const *suffix) override
    {
        calls.push_back(std::string("GetFromMaster ") + (master ? master->GetConnectionName().c_str() : "-") + " " +
                        suffix);
    }
    void GetFromLAN(int low, int high) override
    {
        calls.push_back("GetFromLAN " + std::to_string(low) + " " + std::to_string(high));
    }
    void GetFromLANContinuously(int, int) override { calls.push_back("GetFromLANContinuously"); }
    void GetFromLANContinuouslyStop() override { calls.push_back("Stop"); }
    void Save() override { calls.push_back("Save"); }
    void Load(char const *file) override { calls.push_back(std::string("Load ") + file); }
    void StartQueryAll(int filter) override { calls.push_back("StartQueryAll " + std::to_string(filter)); }
    bool DoQueryAll(int) override { return false; }
    void CalcScoreAll() override {}
    void Sort(int key) override { calls.push_back("Sort " + std::to_string(key)); }
    int Count() override { return static_cast<int>(records.size()); }
    nServerInfoBase *Record(int i) override { return records[i].get(); }
    tString Name(nServerInfoBase const &r) override { return r.GetConnectionName(); }
    void BrowserRecords(bool on) override { calls.push_back(on ? "Records on" : "Records off"); }
};

class BrowserTest : public BookmarkTest
{
protected:
    void SetUp() override
    {
        BookmarkTest::SetUp();
        gServerDirectory::Set(&directory);
    }
    void TearDown() override
    {
        gServerDirectory::Set(nullptr);
        BookmarkTest::TearDown();
    }
    // the texts of the browser's server lines, as listed
    std::vector<std::string> Listed()
    {
        MenuWatch watch;
        gServerBrowser::BrowseServers();
        EXPECT_EQ(watch.seen.size(), 1u);
        std::vector<std::string> names;
        if (!watch.seen.empty())
            for (std::string const &s : watch.seen[0].items)
                if (!s.empty())
                    names.push_back(s);
        return names;
    }
    FakeDirectory directory;
};

TEST_F(BrowserTest, TheCurrentMasterIsNoneUntilBrowsedAndOutlivesTheBrowsedRecord)
{
    EXPECT_EQ(gServerBrowser::CurrentMaster(), nullptr);
    sg_masterHolder.Entry(3)->name = "Alt";
    sg_masterHolder.Entry(3)->address = "alt.example";
    sg_masterHolder.Entry(3)->port = 4600;
    sg_AlternativeMaster(3);
    nServerInfoBase *master = gServerBrowser::CurrentMaster();
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->GetConnectionName(), tString("alt.example"));
    EXPECT_EQ(master->GetPort(), 4600u);
    std::vector<std::string> const expected = {"Records on", "DeleteAll", "GetFromMaster alt.example _3",
                                               "Save", "StartQueryAll 1", "Sort 3", "Stop", "Save", "Records off"};
    EXPECT_EQ(directory.calls, expected);

    gServerBrowser::BrowseMaster();
    EXPECT_EQ(gServerBrowser::CurrentMaster(), nullptr);
}

TEST_F(BrowserTest, WithFriendsOnlyTheServersFriendsPlayOnAreListed)
{
    directory.Add("one", 2, "Bob\nCarol\n");
    directory.Add("two", 1, "Alicexx\n");
    directory.Add("three", 0, "Alice\n"); // nobody plays: the name list is stale
    sg_friends.Friend(3) = "Alice";

    sg_enableFriends = false;
    EXPECT_EQ(Listed(), (std::vector<std::string>{"three", "two", "one"}));

    // a friend's name inside a longer player name counts
    sg_enableFriends = true;
    EXPECT_EQ(Listed(), (std::vector<std::string>{"two"}));

    // no friend anywhere: every server is listed
    sg_friends.Friend(3) = "Dave";
    EXPECT_EQ(Listed(), (std::vector<std::string>{"three", "two", "one"}));
}

TEST_F(BrowserTest, AnEmptyListKeepsTheStartLineAndOneEmptyLine)
{
    MenuWatch watch;
    gServerBrowser::BrowseServers();
    ASSERT_EQ(watch.seen.size(), 1u);
    EXPECT_EQ(watch.seen[0].items.size(), 2u);
    EXPECT_EQ(watch.seen[0].selected, 1);
}

TEST_F(BrowserTest, TheLANSearchUsesThePortRange)
{
    gServerBrowser::lowPort = 4534;
    gServerBrowser::highPort = 4540;
    gServerBrowser::BrowseLAN();
    ASSERT_GE(directory.calls.size(), 3u);
    EXPECT_EQ(directory.calls[2], "GetFromLAN 4534 4540");
}
} // namespace

namespace
{
// Browsing without a server directory is reported as an internal error and
// then does nothing.
TEST_F(BookmarkTest, BrowsingWithoutADirectoryDoesNothing)
{
    ASSERT_FALSE(gServerDirectory::IsSet());
    MenuWatch watch;
    testing::internal::CaptureStderr();
    nServerInfoRedirect master(tString("m.example"), 4600);
    gServerBrowser::BrowseSpecialMaster(&master, "_1");
    gServerBrowser::BrowseLAN();
    gServerBrowser::BrowseServers();
    gServerFavorites::AlternativesMenu();
    std::string const err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(gServerBrowser::CurrentMaster(), nullptr);
    EXPECT_TRUE(watch.seen.empty());
    EXPECT_NE(err.find("without a server directory"), std::string::npos) << err;
}
} // namespace
