// The first-start dialog: what accepting it does on a first and on a later
// start, and what the user's choices change.

#include <gtest/gtest.h>

#include <string>

#include "ePlayer.h"
#include "ePlayerNetID.h"
#include "gFirstSetup.h"
#include "menu_support.h"
#include "nNetwork.h"
#include "render/periphery_support.h"
#include "tConfigFiles.h"
#include "tDirectories.h"
#include "tColor.h"
#include "tRandom.h"

using menu_test::MenuWatch;
using menu_test::Text;

namespace
{
// a scratch configuration directory whose key files set "PING_CHARITY",
// so that reading one shows
class FirstSetupTest : public menu_test::MenuTest
{
protected:
    // Each global and each field of profile 0 that the tests change is copied before it is
    // overwritten, so TearDown can put it back. The base class prepares the menus first.
    void SetUp() override
    {
        MenuTest::SetUp();
        config_ = tDirectories::GetConfig();
        userConfig_ = tDirectories::GetUserConfig();
        tDirectories::SetConfig(tString(tree_.Path("config").c_str()));
        tDirectories::SetUserConfig(tString());
        // The two key files set different numbers, and SetUp starts pingCharity at 7. The value
        // after the dialog therefore tells which file was read: 111 for the cursor keys, 222 for
        // the other set, 7 for neither.
        tree_.Write("config/keys_cursor.cfg", "PING_CHARITY 111\n");
        tree_.Write("config/keys_x.cfg", "PING_CHARITY 222\n");
        ePlayer *p = ePlayer::PlayerConfig(0);
        red_ = p->colorRed;
        green_ = p->colorGreen;
        blue_ = p->colorBlue;
        name_ = p->displayName;
        first_ = st_FirstUse;
        in_ = sn_maxRateIn;
        out_ = sn_maxRateOut;
        charity_ = pingCharity;
        pingCharity = 7;
        // The starting rates 20 and 10, like the colour 3,4,5 below, match none of the values the
        // dialog is expected to set, so an untouched setting can be told from an applied one.
        sn_maxRateIn = 20;
        sn_maxRateOut = 10;
        p->colorRed = 3;
        p->colorGreen = 4;
        p->colorBlue = 5;
    }
    void TearDown() override
    {
        ePlayer *p = ePlayer::PlayerConfig(0);
        p->colorRed = red_;
        p->colorGreen = green_;
        p->colorBlue = blue_;
        p->displayName = name_;
        st_FirstUse = first_;
        sn_maxRateIn = in_;
        sn_maxRateOut = out_;
        pingCharity = charity_;
        tDirectories::SetConfig(config_);
        tDirectories::SetUserConfig(userConfig_);
    }

    // the user moves the choice with that title to the entry with that text
    template <class T>
    static bool MoveTo(uMenuItem *item, std::string const &entry)
    {
        // The cast doubles as a test of the value type. An item of another type gives false, and
        // Choose goes on to the next type.
        auto *selection = dynamic_cast<uMenuItemSelection<T> *>(item);
        if (!selection)
            return false;
        // The text is compared before each step, so an entry that is already current needs no
        // move. The loop is bounded by the number of choices, so an entry that is not offered ends
        // in false instead of endless turning.
        for (int i = 0; i < selection->NumChoices(); ++i)
        {
            if (menu_test::Text(selection->Choice(selection->Current())->description) == entry)
                return true;
            selection->LeftRight(1);
        }
        return false;
    }
    static void Choose(uMenu &menu, char const *choice, char const *entry)
    {
        // A failed ASSERT returns from Choose only. The test records the failure, but the caller
        // carries on with its next choice.
        uMenuItem *item = menu_test::ItemTexted(menu, Text(choice));
        ASSERT_NE(item, nullptr) << choice;
        std::string const e = Text(entry);
        // The value type of a selection is not known here, so the three in use are tried in turn.
        // The || stops at the first that finds the entry, and a wrong type moves nothing.
        EXPECT_TRUE(MoveTo<int>(item, e) || MoveTo<tString>(item, e) || MoveTo<tColor>(item, e)) << entry;
    }

    // These overloads hide menu_test::Text inside the fixture, which is why the class calls that
    // one by its qualified name. Both treat their argument as the name of a text and resolve it
    // through tOutput.
    static std::string Text(tString const &id) { return menu_test::Text(tOutput(id.c_str())); }
    static std::string Text(char const *id) { return menu_test::Text(tOutput(id)); }

    // Joins the three channels of profile 0 so that one comparison covers them: red 3, green 4 and
    // blue 5 give "3,4,5".
    std::string ColorOf() const
    {
        ePlayer *p = ePlayer::PlayerConfig(0);
        return std::to_string(p->colorRed) + "," + std::to_string(p->colorGreen) + "," +
               std::to_string(p->colorBlue);
    }

    periphery_test::ScratchTree tree_;
    tString config_, userConfig_, name_;
    int red_ = 0, green_ = 0, blue_ = 0, in_ = 0, out_ = 0, charity_ = 0;
    bool first_ = true;
};

TEST_F(FirstSetupTest, LaterStartAcceptedUntouchedChangesNothing)
{
    st_FirstUse = false;
    MenuWatch watch;
    sg_StartupPlayerMenu();
    ASSERT_EQ(watch.seen.size(), 1u);
    EXPECT_EQ(watch.seen[0].title, Text("$first_setup"));
    // The accept entry is listed at both ends of the menu, so its text is expected twice.
    std::vector<std::string> const expected = {Text("$menuitem_accept"), Text("$first_setup_net"),
                                               Text("$first_setup_keys"), Text("$first_setup_color"),
                                               Text("$player_name_text"), Text("$menuitem_accept")};
    EXPECT_EQ(watch.seen[0].items, expected);
    EXPECT_EQ(sn_maxRateIn, 20);
    EXPECT_EQ(sn_maxRateOut, 10);
    EXPECT_EQ(ColorOf(), "3,4,5");
    EXPECT_EQ(pingCharity, 7);
}

TEST_F(FirstSetupTest, FirstStartSetsFastRatesReadsTheCursorKeysAndPicksAPrimaryColour)
{
    st_FirstUse = true;
    // The colour is drawn at random, so several rounds are run and each may end in one of the four
    // accepted colours.
    for (int i = 0; i < 8; ++i)
    {
        // Without this reset, a later round would pass on the values the first one left behind.
        sn_maxRateIn = 20;
        pingCharity = 7;
        sg_StartupPlayerMenu();
        EXPECT_EQ(sn_maxRateIn, 64);
        EXPECT_EQ(sn_maxRateOut, 16);
        EXPECT_EQ(pingCharity, 111);
        std::string const c = ColorOf();
        EXPECT_TRUE(c == "15,0,0" || c == "0,0,15" || c == "0,15,0" || c == "15,15,0") << c;
    }
}

TEST_F(FirstSetupTest, TheChoicesAreApplied)
{
    // Each row holds the kind of start, the three entries to pick and the settings expected
    // afterwards. A "leave" entry expects the starting value: the last row keeps the rates 20 and
    // 10 and the charity 7, while its colour still changes.
    struct
    {
        bool first;
        char const *net, *keys, *color;
        int in, out, charity;
        char const *rgb;
    } const cases[] = {
        {false, "$first_setup_net_dialup", "$first_setup_keys_x", "$first_setup_color_orange", 6, 4, 222, "15,7,0"},
        {false, "$first_setup_net_isdn", "$first_setup_leave", "$first_setup_color_purple", 8, 8, 7, "7,0,15"},
        // dark is a colour, not the marker that leaves the colour alone
        {true, "$first_setup_net_dsl", "$first_setup_keys_x", "$first_setup_color_dark", 64, 16, 222, "0,0,0"},
        {false, "$first_setup_leave", "$first_setup_leave", "$first_setup_color_white", 20, 10, 7, "15,15,15"},
    };
    for (auto const &c : cases)
    {
        SCOPED_TRACE(c.color);
        st_FirstUse = c.first;
        // The rows share these globals, so each begins from the same values. The colour needs no
        // reset because every row picks a different one.
        sn_maxRateIn = 20;
        sn_maxRateOut = 10;
        pingCharity = 7;
        // The callback makes the choices while the dialog is open. It may capture the row by
        // reference because the watch lives no longer than this pass of the loop.
        MenuWatch watch([&](uMenu &menu) {
            Choose(menu, "$first_setup_net", c.net);
            Choose(menu, "$first_setup_keys", c.keys);
            Choose(menu, "$first_setup_color", c.color);
        });
        sg_StartupPlayerMenu();
        EXPECT_EQ(sn_maxRateIn, c.in);
        EXPECT_EQ(sn_maxRateOut, c.out);
        EXPECT_EQ(pingCharity, c.charity);
        EXPECT_EQ(ColorOf(), c.rgb);
    }
}

TEST_F(FirstSetupTest, AMissingKeyFileIsSkippedQuietly)
{
    st_FirstUse = true;
    // SetUp writes the file anew for each test, so removing it here affects no other test.
    std::remove(tree_.Path("config/keys_cursor.cfg").c_str());
    periphery_test::CaptureConsole console;
    sg_StartupPlayerMenu();
    // The charity stays at 7 because no key file was read, while the rates are still raised: the
    // missing file does not stop the rest of the setup.
    EXPECT_EQ(pingCharity, 7);
    EXPECT_EQ(sn_maxRateIn, 64);
    EXPECT_EQ(console.Text().find("keys_cursor"), std::string::npos) << console.Text();
}

// a randomizer that always draws its top value
class TopRandomizer : public tRandomizer
{
public:
    // The maximum given to the base class and the value drawn must stay equal, or the draw would
    // no longer be the upper end of the range.
    TopRandomizer() : tRandomizer(100) {}
    unsigned int GetRawRand() override { return 100; }
};

// The largest draw is the edge at which scaling a random number to a step could run one past the
// last. It must still give step 3.
TEST_F(FirstSetupTest, TheRandomColourStepNeverPassesYellow)
{
    TopRandomizer top;
    EXPECT_EQ(sg_FirstColorStep(top), 3);
}
} // namespace
