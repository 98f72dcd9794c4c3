#ifndef VX_UMENU_H
#define VX_UMENU_H

// The menu classes in their headless form. Menus describe the configuration
// menus as data: a title and an ordered list of items, each bound to a
// variable or an operation. The dedicated server never shows a menu: showing
// returns at once and drawing draws nothing; uMenu::Message prints on the
// console. What stays is what construction and destruction do: items join
// and leave their menu, number items clamp their variable into range, text
// items terminate their string, history items keep their shared history.

#include <deque>

#include "tCallback.h"
#include "tDirectories.h"
#include "tHook.h"
#include "tList.h"
#include "tLocale.h"
#include "tString.h"

class uMenuItem;
class tLanguage;

class uMenu
{
    friend class uMenuItem;

public:
    uMenu(tOutput const &title, bool exitItem = true);
    virtual ~uMenu();

    virtual void HandleEvent(int) {}
    virtual void OnEnter() {}
    virtual void OnExit() { exitFlag_ = true; }
    virtual void OnRender() {}

    // Showing the menu: returns at once, after the observer (when one is
    // set) has seen the menu as it stands. Tests set the observer to look at
    // the menus that functions build and tear down again, and to act as the
    // user would while the menu is open.
    void Enter();
    typedef void (*EnterObserver)(uMenu &menu);
    static EnterObserver enterObserver;

    // the position of the selected item
    int Selected() const { return selected_; }
    void SetSelected(int selected) { selected_ = selected; }
    // the two vertical placement values (the second defaults to 0.4)
    void SetCenter(float top, float below)
    {
        menuTop_ = top;
        spaceBelow_ = below;
    }
    float SpaceBelow() const { return spaceBelow_; }

    static bool MenuActive() { return false; }
    static bool IdleInput(bool) { return false; }
    static void GenericBackground(float top = 1);
    static float YPos(int n);
    static bool Message(tOutput const &title, tOutput const &message, float timeout = -1);

    void ReverseItems();

    int NumItems() const { return items.Len(); }
    uMenuItem *Item(int i) const { return items(i); }
    tOutput const &Title() const { return title_; }
    bool Exited() const { return exitFlag_; }
    float Top() const { return menuTop_; }

    // whether moving past the last item wraps around to the first
    static bool wrap;
    // 0 keep serving, 1 leave after the current game, 2 quit
    static int quickexit;
    typedef void (*IdleFunc)();
    static IdleFunc idle;

protected:
    tList<uMenuItem> items;
    float menuTop_;
    float menuBot_;
    float yOffset_;
    bool exitFlag_;
    float spaceBelow_;
    int selected_;
    int disableCount_;
    tOutput title_;
};

extern int menuentries;

class uMenuItem
{
    friend class uMenu;

public:
    uMenuItem(uMenu *menu, tOutput const &help);
    virtual ~uMenuItem();

    virtual void DisplayHelp(bool, float, float) {}
    virtual tString Help() { return tString(helpText_); }
    virtual void Render(float, float, float = 1, bool = false) {}
    virtual void RenderBackground() { uMenu::GenericBackground(1); }
    virtual void LeftRight(int) {}
    virtual void LeftRightRelease() {}
    virtual void Enter() {}
    virtual bool Event(int &) { return false; }
    virtual float SpaceRight() { return 0; }
    // the item's title as shown (empty for items without one)
    virtual tString Text() { return tString(); }

    void SetColor(bool selected, float alpha);
    void DisplayText(float, float, char const *, bool, float = 1) {}
    void DisplayTextSpecial(float, float, char const *, bool, float = 1) {}

    int Position() const { return idnum_; }
    uMenu *Menu() const { return menu_; }

protected:
    // Leaves the menu so that the item that was last stays last (removing an
    // item otherwise moves the last one into its place); for items whose
    // menu keeps a special item at the end.
    void DetachKeepingLastItemLast();

    int idnum_;
    uMenu *menu_;
    tOutput helpText_;
};

class uMenuItemExit : public uMenuItem
{
public:
    explicit uMenuItemExit(uMenu *menu, tOutput const &title = ExitText(), tOutput const &help = ExitHelp());
    void Render(float, float, float = 1, bool = false) override {}
    void Enter() override { menu_->OnExit(); }
    tString Text() override { return tString(title_); }

    static tOutput const &ExitText();
    static tOutput const &ExitHelp();

private:
    tOutput title_;
};

// one choice of a selection item
template <class T>
struct uSelectItem
{
    int idnum;
    tOutput description;
    tOutput helpText;
    T value;

    uSelectItem(tOutput const &d, tOutput const &h, T const &v) : idnum(-1), description(d), helpText(h), value(v) {}
};

template <class T>
class uMenuItemSelection : public uMenuItem
{
public:
    uMenuItemSelection(uMenu *menu, tOutput const &title, tOutput const &help, T &target)
        : uMenuItem(menu, help), title_(title), select_(0), target_(&target)
    {
    }
    ~uMenuItemSelection() override { Clear(); }

    virtual void NewChoice(tOutput const &description, tOutput const &help, T const &value)
    {
        uSelectItem<T> *item = new uSelectItem<T>(description, help, value);
        choices_.Add(item, item->idnum);
    }

    void Clear()
    {
        for (int i = choices_.Len() - 1; i >= 0; --i)
        {
            uSelectItem<T> *item = choices_(i);
            choices_.Remove(item, item->idnum);
            delete item;
        }
        select_ = 0;
    }

    void Render(float, float, float = 1, bool = false) override
    {
        for (int i = 0; i < choices_.Len(); ++i)
            if (choices_(i)->value == *target_)
            {
                select_ = i;
                break;
            }
    }

    void LeftRight(int d) override
    {
        select_ += d;
        if (select_ > choices_.Len() - 1)
            select_ = choices_.Len() - 1;
        if (select_ < 0)
            select_ = 0;
        if (choices_.Len() > 0)
            *target_ = choices_(select_)->value;
    }

    tString Help() override
    {
        tString h(helpText_);
        h += "\n";
        if (select_ >= 0 && select_ < choices_.Len())
            h += tString(choices_(select_)->helpText);
        return h;
    }

    tString Text() override { return tString(title_); }
    int Current() const { return select_; }
    int NumChoices() const { return choices_.Len(); }
    uSelectItem<T> *Choice(int i) const { return choices_(i); }

protected:
    tList<uSelectItem<T>> choices_;
    tOutput title_;
    int select_;
    T *target_;
};

// adds one choice to an integer selection
template <class T>
class uSelectEntry
{
public:
    uSelectEntry(uMenuItemSelection<T> &selection, char const *description, char const *help, T const &value)
    {
        selection.NewChoice(tOutput(description), tOutput(help), value);
    }
};

class uMenuItemToggle : public uMenuItemSelection<bool>
{
public:
    uMenuItemToggle(uMenu *menu, tOutput const &title, tOutput const &help, bool &target);
    void NewChoice(tOutput const &, tOutput const &, bool const &) override {}
    void LeftRight(int) override;
    void Enter() override { LeftRight(0); }
};

class uMenuItemInt : public uMenuItem
{
public:
    uMenuItemInt(uMenu *menu, tOutput const &title, tOutput const &help, int &target, int min, int max,
                 int step = 1);
    void LeftRight(int d) override;
    void Render(float, float, float = 1, bool = false) override {}
    tString Text() override { return tString(title_); }

private:
    tOutput title_;
    int &target_;
    int min_, max_, step_;
};

class uMenuItemReal : public uMenuItem
{
public:
    uMenuItemReal(uMenu *menu, tOutput const &title, tOutput const &help, float &target, float min, float max,
                  float step = 1);
    void LeftRight(int d) override;
    void Render(float, float, float = 1, bool = false) override {}
    tString Text() override { return tString(title_); }

private:
    tOutput title_;
    float &target_;
    float min_, max_, step_;
};

class uMenuItemString : public uMenuItem
{
public:
    uMenuItemString(uMenu *menu, tOutput const &title, tOutput const &help, tString &target, int maxLength = 1024);
    void Render(float, float, float = 1, bool = false) override {}
    bool Event(int &) override { return false; }
    tString Text() override { return tString(title_); }

    int Cursor() const { return cursorPos_; }

protected:
    tOutput title_;
    tString *content_;
    int cursorPos_;
    int maxLength_;
    int colorMode_;
};

class uMenuItemStringWithHistory : private uMenuItemString
{
public:
    typedef std::deque<tString> history_t;

    uMenuItemStringWithHistory(uMenu *menu, tOutput const &title, tOutput const &help, tString &target,
                               int maxLength, history_t &history, int limit);
    ~uMenuItemStringWithHistory() override;
    void RenderBackground() override;

    uMenuItem *Item() { return this; }

private:
    history_t &history_;
    int historyLimit_;
};

class uMenuItemSubmenu : public uMenuItem
{
public:
    uMenuItemSubmenu(uMenu *menu, uMenu *submenu, tOutput const &help);
    void Render(float, float, float = 1, bool = false) override {}
    void Enter() override;
    // the submenu's title
    tString Text() override { return submenu_ ? tString(submenu_->Title()) : tString(); }
    uMenu *Submenu() const { return submenu_; }

private:
    uMenu *submenu_;
};

class uMenuItemAction : public uMenuItem
{
public:
    uMenuItemAction(uMenu *menu, tOutput const &title, tOutput const &help);
    void Render(float, float, float = 1, bool = false) override {}
    void Enter() override {}
    tString Text() override { return tString(title_); }

protected:
    tOutput title_;
};

class uMenuItemFunction : public uMenuItemAction
{
public:
    typedef void (*Func)();
    uMenuItemFunction(uMenu *menu, tOutput const &title, tOutput const &help, Func f);
    void Enter() override;

private:
    Func func_;
};

class uMenuItemFunctionInt : public uMenuItemAction
{
public:
    typedef void (*Func)(int);
    uMenuItemFunctionInt(uMenu *menu, tOutput const &title, tOutput const &help, Func f, int arg);
    void Enter() override;

private:
    Func func_;
    int arg_;
};

// Where the language chosen in a language menu is kept; the game menus
// above register it at start-up.
extern tHook<void(tLanguage const &)> su_firstLanguageChosen;

class uMenuItemLanguage : public uMenuItemAction
{
public:
    uMenuItemLanguage(uMenu *menu, tLanguage const *language);
    void Enter() override;

private:
    tLanguage const *language_;
};

class uMenuItemFileSelection : public uMenuItemSelection<tString>
{
public:
    uMenuItemFileSelection(uMenu *menu, tOutput const &title, tOutput const &help, tString &target,
                           char const *directory, char const *pattern, int listingMode = 0,
                           bool readableNames = true, char const *defaultName = "", char const *defaultValue = "");

    void NewChoice(tOutput const &, tOutput const &, tString const &) override {}
    void AddFile(tString const &name, tString const &value, bool readable);
    void LoadDirectory(tString const &directory, tString const &pattern, bool readable);
    void Reload();

private:
    tString directory_;
    tString pattern_;
    int listingMode_;
    bool readable_;
    tString defaultName_;
    tString defaultValue_;
};

// Hooks around menus (no menu of this server runs them).
class uCallbackMenuEnter : public tCallback
{
public:
    explicit uCallbackMenuEnter(AA_VOIDFUNC *f);
    static void MenuEnter();

private:
    static tCallback *anchor;
};

class uCallbackMenuLeave : public tCallback
{
public:
    explicit uCallbackMenuLeave(AA_VOIDFUNC *f);
    static void MenuLeave();

private:
    static tCallback *anchor;
};

class uCallbackMenuBackground : public tCallback
{
public:
    explicit uCallbackMenuBackground(AA_VOIDFUNC *f);
    static void MenuBackground();

private:
    static tCallback *anchor;
};

#endif
