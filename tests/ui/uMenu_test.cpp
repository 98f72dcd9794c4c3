// The headless menus: item lists, clamping number items, selections and
// toggles, text and history items, file selections and console messages.

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "render/periphery_support.h"
#include "uMenu.h"

using periphery_test::CaptureConsole;
using periphery_test::ScratchTree;

namespace
{
TEST(MenuNumbers, ConstructionClampsTheBoundVariable)
{
    struct Case
    {
        int start, min, max, expected;
    } const cases[] = {{25, 2, 20, 20}, {1, 2, 20, 2}, {10, 2, 20, 10}, {2, 2, 20, 2}, {20, 2, 20, 20}};
    for (Case const &c : cases)
    {
        // The menu is declared before its item, so the item is destroyed first and takes itself
        // off the list. The other way round the menu would delete an item that lives on the stack.
        uMenu menu(tOutput("title"), false);
        int value = c.start;
        // The item holds value by reference and corrects it while being built: 25 in the range 2
        // to 20 becomes 20, and 1 becomes 2. Both limits belong to the range, so 2 and 20 stay.
        uMenuItemInt item(&menu, tOutput("i"), tOutput("h"), value, c.min, c.max, 3);
        EXPECT_EQ(value, c.expected) << c.start;
    }

    uMenu menu(tOutput("title"), false);
    int value = 10;
    uMenuItemInt item(&menu, tOutput("i"), tOutput("h"), value, 2, 20, 3);
    // The argument counts steps, here of size 3: 10 + 1 * 3 = 13. Five more would give 28, which
    // stops at 20, and -100 stops at 2.
    item.LeftRight(1);
    EXPECT_EQ(value, 13);
    item.LeftRight(5);
    EXPECT_EQ(value, 20);
    item.LeftRight(-100);
    EXPECT_EQ(value, 2);
    // a huge step cannot wrap around past the limits
    uMenuItemInt wide(&menu, tOutput("i"), tOutput("h"), value, -5, 5, 2000000000);
    // value is still 2 from the item before. Two steps of 2000000000 make 4000000000, more than a
    // 32-bit int holds, so the limit has to be applied without forming that sum in an int.
    wide.LeftRight(2);
    EXPECT_EQ(value, 5);

    float real = 0.05f;
    // 0.05 is raised to the minimum 0.1. Two steps of 0.25 then give 0.6, and four more would give
    // 1.6, which is cut to 1.0.
    uMenuItemReal realItem(&menu, tOutput("r"), tOutput("h"), real, 0.1f, 1.0f, 0.25f);
    EXPECT_FLOAT_EQ(real, 0.1f);
    realItem.LeftRight(2);
    EXPECT_FLOAT_EQ(real, 0.6f);
    realItem.LeftRight(4);
    EXPECT_FLOAT_EQ(real, 1.0f);
}

TEST(MenuSelection, MovesWithinItsChoices)
{
    uMenu menu(tOutput("title"), false);
    int target = 7;
    uMenuItemSelection<int> sel(&menu, tOutput("s"), tOutput("help"), target);

    // without choices: nothing moves and the target stays
    sel.LeftRight(3);
    // Current() is 0 even for an empty list, so it does not prove that a choice with that index
    // exists.
    EXPECT_EQ(sel.Current(), 0);
    EXPECT_EQ(target, 7);

    // Each entry adds itself to sel when built, so the order of declaration gives the indexes 0 to
    // 2.
    uSelectEntry<int> a(sel, "first", "h1", 10);
    uSelectEntry<int> b(sel, "second", "h2", 20);
    uSelectEntry<int> c(sel, "third", "h3", 30);

    // a target equal to no choice keeps the current one
    sel.Render(0, 0);
    EXPECT_EQ(sel.Current(), 0);
    // A step of 5 from index 0 stops at the last index, 2, and does not wrap around. Moving also
    // writes the new choice's value to target.
    sel.LeftRight(5);
    EXPECT_EQ(sel.Current(), 2);
    EXPECT_EQ(target, 30);
    sel.LeftRight(-5);
    EXPECT_EQ(sel.Current(), 0);
    EXPECT_EQ(target, 10);

    // A change made directly to the target is not noticed until Render() looks for the matching
    // choice, here 20 at index 1.
    target = 20;
    sel.Render(0, 0);
    EXPECT_EQ(sel.Current(), 1);
    EXPECT_EQ(S(sel.Help()), "help\nh2");
}

TEST(MenuSelection, ToggleInvertsWhicheverWay)
{
    uMenu menu(tOutput("title"), false);
    bool flag = true;
    uMenuItemToggle toggle(&menu, tOutput("t"), tOutput("h"), flag);
    EXPECT_EQ(toggle.NumChoices(), 2);
    EXPECT_TRUE(toggle.Choice(0)->value);
    EXPECT_FALSE(toggle.Choice(1)->value);
    // adding choices to a toggle does nothing
    toggle.NewChoice(tOutput("x"), tOutput("y"), true);
    EXPECT_EQ(toggle.NumChoices(), 2);

    // The direction is ignored: -1 turns true into false and +1 turns it back. Treated as moves
    // between two choices, they would stop at the ends instead.
    toggle.LeftRight(-1);
    EXPECT_FALSE(flag);
    toggle.LeftRight(1);
    EXPECT_TRUE(flag);
    toggle.Enter();
    EXPECT_FALSE(flag);
}

TEST(MenuItems, ListOrderExitItemAndReversal)
{
    uMenu menu(tOutput("title"), true);
    ASSERT_EQ(menu.NumItems(), 1);
    EXPECT_NE(dynamic_cast<uMenuItemExit *>(menu.Item(0)), nullptr);

    // These items are on the heap because the menu deletes the ones it still holds at its end.
    // Only b is deleted by hand below.
    auto *a = new uMenuItemAction(&menu, tOutput("a"), tOutput("ha"));
    auto *b = new uMenuItemAction(&menu, tOutput("b"), tOutput("hb"));
    ASSERT_EQ(menu.NumItems(), 3);
    menu.ReverseItems();
    EXPECT_EQ(menu.Item(0), b);
    EXPECT_EQ(menu.Item(1), a);
    EXPECT_NE(dynamic_cast<uMenuItemExit *>(menu.Item(2)), nullptr);
    // Each item knows its own index, so reversing the list has to renumber the items as well.
    for (int i = 0; i < menu.NumItems(); ++i)
        EXPECT_EQ(menu.Item(i)->Position(), i);

    // removing an item moves the last one into its place
    delete b;
    // The list was b, a, exit. The exit item moves from index 2 to 0 while a stays at 1, so a
    // removal does not keep the order.
    EXPECT_EQ(menu.NumItems(), 2);
    EXPECT_NE(dynamic_cast<uMenuItemExit *>(menu.Item(0)), nullptr);
    EXPECT_EQ(menu.Item(1), a);

    // the exit item leaves the menu; the menu deletes what is left
    EXPECT_FALSE(menu.Exited());
    menu.Item(0)->Enter();
    EXPECT_TRUE(menu.Exited());
}

int s_called = -1;
void Called(int i)
{
    s_called = i;
}

TEST(MenuItems, FunctionsAndSubmenus)
{
    uMenu menu(tOutput("title"), false);
    uMenu sub(tOutput("sub"), true);
    // The 42 is stored in the item and handed to Called() on Enter(); s_called starts at -1, so
    // the value can only come from that call.
    uMenuItemFunctionInt f(&menu, tOutput("f"), tOutput("h"), &Called, 42);
    f.Enter();
    EXPECT_EQ(s_called, 42);
    uMenuItemSubmenu s(&menu, &sub, tOutput("h"));
    s.Enter();
    EXPECT_FALSE(uMenu::MenuActive());
}

bool s_flag = false;
uMenu *s_entered[4];
int s_enteredCount = 0;
void RecordEntered(uMenu &menu)
{
    // Calls beyond the fourth are counted but not stored, so a surplus shows in the count without
    // writing past the array.
    if (s_enteredCount < 4)
        s_entered[s_enteredCount] = &menu;
    ++s_enteredCount;
}

// Entering returns at once; an observer, when set, sees the menu first, and
// a submenu item enters its submenu.
TEST(MenuItems, EnteringShowsTheMenuToTheObserverOnly)
{
    uMenu menu(tOutput("title"), true);
    uMenu sub(tOutput("sub"), true);
    uMenuItemSubmenu s(&menu, &sub, tOutput("h"));
    uMenuItemToggle t(&menu, tOutput("toggle"), tOutput("h"), s_flag);
    int n = 3;
    uMenuItemInt i(&menu, tOutput("int"), tOutput("h"), n, 0, 5);
    EXPECT_EQ(S(menu.Item(0)->Text()), S(uMenuItemExit::ExitText()));
    // The submenu item was given a help text but no title of its own; it shows the title of the
    // menu it leads to.
    EXPECT_EQ(S(s.Text()), "sub");
    EXPECT_EQ(S(t.Text()), "toggle");
    EXPECT_EQ(S(i.Text()), "int");

    s_enteredCount = 0;
    menu.Enter();
    EXPECT_EQ(s_enteredCount, 0);

    // The observer is static and shared by every menu. It is reset before the assertions, because
    // a failing ASSERT leaves the test at once and would leave it set for later tests.
    uMenu::enterObserver = &RecordEntered;
    menu.Enter();
    s.Enter();
    uMenu::enterObserver = nullptr;
    ASSERT_EQ(s_enteredCount, 2);
    EXPECT_EQ(s_entered[0], &menu);
    EXPECT_EQ(s_entered[1], &sub);
    EXPECT_FALSE(menu.Exited());
}

TEST(MenuText, StringItemsAreTerminated)
{
    uMenu menu(tOutput("title"), false);
    tString empty;
    // Len() counts the terminating zero, so a length of 0 means that even the terminator is
    // absent. The item adds it, which gives length 1 with the cursor at 0.
    empty.SetLen(0);
    uMenuItemString a(&menu, tOutput("t"), tOutput("h"), empty, 10);
    EXPECT_EQ(empty.Len(), 1);
    EXPECT_EQ(a.Cursor(), 0);

    tString word("abc");
    uMenuItemString b(&menu, tOutput("t"), tOutput("h"), word, 10);
    // The cursor starts behind the last character, not behind the terminator.
    EXPECT_EQ(b.Cursor(), 3);
    EXPECT_EQ(S(word), "abc");
}

TEST(MenuText, HistoryKeepsEnteredLinesNewestFirst)
{
    uMenu menu(tOutput("title"), false);
    std::deque<tString> history{tString("old"), tString("older")};
    std::deque<tString> const before = history;

    {
        tString text;
        uMenuItemStringWithHistory item(&menu, tOutput("t"), tOutput("h"), text, 100, history, 3);
        // While it lives, the item keeps an extra entry for the line being edited: 2 old lines + 1
        // = 3.
        EXPECT_EQ(history.size(), 3u);
    }
    // nothing typed: the history is as it was
    EXPECT_EQ(history, before);

    {
        tString text;
        uMenuItemStringWithHistory item(&menu, tOutput("t"), tOutput("h"), text, 100, history, 3);
        // The item takes over the text in its destructor, so text must be declared first and
        // outlive it.
        text = "older";
    }
    // the repeated line moves to the front
    EXPECT_EQ(history, (std::deque<tString>{tString("older"), tString("old")}));

    // From older, old the list grows to x, older, old and then to y, x, older, old. The limit of 3
    // cuts off old.
    for (char const *line : {"x", "y"})
    {
        tString text;
        uMenuItemStringWithHistory item(&menu, tOutput("t"), tOutput("h"), text, 100, history, 3);
        text = line;
    }
    // the limit drops the oldest
    EXPECT_EQ(history, (std::deque<tString>{tString("y"), tString("x"), tString("older")}));
}

TEST(MenuFiles, SelectionListsMatchingFilesAfterTheDefault)
{
    ScratchTree tree;
    tree.Write("data/maps/big_arena.cfg", "");
    tree.Write("data/maps/Small.CFG", "");
    tree.Write("data/maps/readme.txt", "");
    tree.Write("data/maps/.hidden.cfg", "");
    std::string dir = tree.Path("data/maps/");

    uMenu menu(tOutput("title"), false);
    tString target;
    uMenuItemFileSelection files(&menu, tOutput("f"), tOutput("h"), target, dir.c_str(), "*.cfg", 1, true, "Default",
                                 "default.cfg");
    // The pattern ignores case, so Small.CFG matches; readme.txt does not, and the name with a
    // leading dot is left out. With the default that makes 3.
    ASSERT_EQ(files.NumChoices(), 3);
    EXPECT_EQ(S(files.Choice(0)->value), "default.cfg");
    // The description drops folder and extension and shows underscores as spaces, while the value
    // keeps the full path.
    EXPECT_EQ(S(tString(files.Choice(1)->description)), "big arena");
    EXPECT_EQ(S(files.Choice(1)->value), dir + "big_arena.cfg");
    EXPECT_EQ(S(files.Choice(2)->value), dir + "Small.CFG");

    files.LeftRight(1);
    EXPECT_EQ(S(target), dir + "big_arena.cfg");
    // Reloading rebuilds the list instead of appending to it, and puts the selection back on the
    // default.
    files.Reload();
    EXPECT_EQ(files.NumChoices(), 3);
    EXPECT_EQ(files.Current(), 0);
}

TEST(MenuMessages, PrintOnTheConsole)
{
    CaptureConsole console;
    EXPECT_TRUE(uMenu::Message(tOutput(tString("Title")), tOutput(tString("Body")), 5));
    EXPECT_EQ(console.Text(), "Title:\nBody\n");
}
// The game menus above keep the chosen language; here a stand-in records
// what it is told (the real one is tested in tests/vorn/menus).
tLanguage const *s_chosen = nullptr;
void RecordChoice(tLanguage const &language)
{
    // Only the address is kept, so the comparison below checks that the hook passes on the very
    // object the item was given.
    s_chosen = &language;
}

TEST(MenuLanguage, EnteringChoosesTheLanguageAndTellsTheMenus)
{
    tLanguage const *language = tLanguage::Find(tString("MenuTestLanguage"));
    uMenu menu(tOutput("languages"), false);
    uMenuItemLanguage item(&menu, language);

    // Register() returns the function it replaces, which is put back at the end so that later
    // tests find the hook as it was.
    tHook<void(tLanguage const &)>::Function before = su_firstLanguageChosen.Register(&RecordChoice);
    s_chosen = nullptr;
    item.Enter();
    EXPECT_EQ(s_chosen, language);

    // nobody to keep the choice: a wiring fault, reported
    su_firstLanguageChosen.Register(nullptr);
    testing::internal::CaptureStderr();
    item.Enter();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Internal error"), std::string::npos) << err;
    EXPECT_NE(err.find("the choice of the first language"), std::string::npos) << err;
    su_firstLanguageChosen.Register(before);
}
} // namespace
