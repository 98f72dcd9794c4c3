#ifndef VX_TESTS_MENU_SUPPORT_H
#define VX_TESTS_MENU_SUPPORT_H

// Watching the menus that functions build, enter and tear down again: while
// a MenuWatch lives, every entered menu is recorded as its title and the
// texts of its items (in item order), and an optional user acts on the open
// menu as a person at the screen would.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/echo_language.h"
#include "uMenu.h"

namespace menu_test
{
struct SeenMenu
{
    std::string title;
    std::vector<std::string> items;
    int selected;

    // the position of the first item with that text, or -1
    int Find(std::string const &text) const
    {
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i] == text)
                return static_cast<int>(i);
        return -1;
    }
};

inline std::string Text(tOutput const &o) { return static_cast<char const *>(o); }

// the bundled English texts, so that every text resolves as an operator reads it
class MenuTest : public ::testing::Test
{
protected:
    void SetUp() override { UseBundledEnglish(); }
};

class MenuWatch
{
public:
    typedef std::function<void(uMenu &)> User;

    explicit MenuWatch(User user = User())
    {
        Current() = this;
        user_ = std::move(user);
        uMenu::enterObserver = &Observe;
    }
    ~MenuWatch()
    {
        uMenu::enterObserver = nullptr;
        Current() = nullptr;
    }

    std::vector<SeenMenu> seen;

    // the first menu seen with that title (resolved), or null
    SeenMenu const *Titled(std::string const &title) const
    {
        for (SeenMenu const &m : seen)
            if (m.title == title)
                return &m;
        return nullptr;
    }

private:
    static MenuWatch *&Current()
    {
        static MenuWatch *current = nullptr;
        return current;
    }
    static void Observe(uMenu &menu)
    {
        MenuWatch *w = Current();
        if (!w)
            return;
        SeenMenu m;
        m.title = Text(menu.Title());
        for (int i = 0; i < menu.NumItems(); ++i)
            m.items.push_back(menu.Item(i)->Text().c_str());
        m.selected = menu.Selected();
        w->seen.push_back(m);
        if (w->user_)
            w->user_(menu);
    }

    User user_;
};

// the item of an open menu with that text, or null
inline uMenuItem *ItemTexted(uMenu &menu, std::string const &text)
{
    for (int i = 0; i < menu.NumItems(); ++i)
        if (text == menu.Item(i)->Text().c_str())
            return menu.Item(i);
    return nullptr;
}
} // namespace menu_test

#endif
