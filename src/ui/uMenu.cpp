// The headless menu classes.

#include "uMenu.h"

#include <cmath>
#include <cstring>

#include "rConsole.h"
#include "rScreen.h"
#include "tColor.h"
#include "tConsole.h"
#include "tSysTime.h"

// Implements menus as data without a display: a menu is an ordered list of items, and an item
// edits a variable or runs an operation. Items join their menu on construction and leave it on
// destruction, and the menu's destructor deletes those still listed. Constructors may already
// change the bound variable, by clamping a number or terminating a string. Entering a menu just
// calls the observer, if one is set; the items' own LeftRight and Enter do the work. Variables,
// histories and submenus are not owned and must outlive the items that use them.
bool uMenu::wrap = true;
int uMenu::quickexit = 0;
uMenu::EnterObserver uMenu::enterObserver = nullptr;
uMenu::IdleFunc uMenu::idle = nullptr;
int menuentries = 0;

// While a menu is active the console would not display at each newline;
// here none ever is.
static rNoAutoDisplayAtNewlineCallback su_noAutoDisplay(&uMenu::MenuActive);

// ------------------------------------------------------------ menu

uMenu::uMenu(tOutput const &title, bool exitItem)
    : menuTop_(0.7f), menuBot_(-0.7f), yOffset_(0.0f), exitFlag_(false), spaceBelow_(0.4f), selected_(0),
      disableCount_(100000000), title_(title)
{
    // The pointer need not be kept: the item registers itself in the list and the destructor below
    // deletes it.
    if (exitItem)
        new uMenuItemExit(this);
}

uMenu::~uMenu()
{
    // Each deleted item removes itself from the list, so the loop runs from the end to keep the
    // remaining indices valid. Items left here must come from new; one with another owner has to
    // be destroyed before the menu.
    for (int i = items.Len() - 1; i >= 0; --i)
        delete items(i);
}

void uMenu::Enter()
{
    if (enterObserver)
        enterObserver(*this);
}

void uMenu::GenericBackground(float)
{
    sr_ResetRenderState(true);
}

float uMenu::YPos(int n)
{
    // the base display value of a menu is 0
    return 0.0f - (menuentries - n) * 0.11f;
}

bool uMenu::Message(tOutput const &title, tOutput const &message, float)
{
    // Nothing waits for the user: the timeout is ignored and the result is always true.
    con << title << ":\n" << message << "\n";
    return true;
}

void uMenu::ReverseItems()
{
    // The order is saved first because removal clears the list. Removing from the end means no
    // other item is moved into a gap, and adding again gives each item its new position in idnum_.
    int n = items.Len();
    tArray<uMenuItem *> reversed;
    for (int i = n - 1; i >= 0; --i)
        reversed[reversed.Len()] = items(i);
    // take them all out, then put them back in reverse order
    for (int i = n - 1; i >= 0; --i)
    {
        uMenuItem *item = items(i);
        items.Remove(item, item->idnum_);
    }
    for (int i = 0; i < reversed.Len(); ++i)
        items.Add(reversed[i], reversed[i]->idnum_);
}

// ------------------------------------------------------------ items

uMenuItem::uMenuItem(uMenu *menu, tOutput const &help) : idnum_(-1), menu_(menu), helpText_(help)
{
    // Without a menu the item belongs to no list and its position stays -1.
    if (menu_)
        menu_->items.Add(this, idnum_);
}

uMenuItem::~uMenuItem()
{
    if (menu_)
        menu_->items.Remove(this, idnum_);
}

void uMenuItem::DetachKeepingLastItemLast()
{
    // Takes the last item out first, so that the gap is filled by an ordinary item. With A, B, C,
    // Exit, detaching B removes Exit, then B, whose place C takes, and adds Exit again: A, C,
    // Exit. If this item is itself the last, it is simply removed.
    if (!menu_)
        return;
    tList<uMenuItem> &items = menu_->items;
    uMenuItem *last = items(items.Len() - 1);
    if (last != this)
        items.Remove(last, last->idnum_);
    items.Remove(this, idnum_);
    if (last != this)
        items.Add(last, last->idnum_);
    // Keeps the destructor from removing the item a second time.
    menu_ = nullptr;
}

void uMenuItem::SetColor(bool selected, float alpha)
{
    rTextField::SetDefaultColor(tColor(1, 1, 1, alpha));
    if (selected)
    {
        rTextField::SetDefaultColor(tColor(0.8f, 0.3f, 0.3f, alpha));
        // The brightness factor swings between 0.7 and 1.3 with the time, so the selected item
        // pulses.
        float g = 1 + 0.3f * std::sin(10 * static_cast<float>(tSysTimeFloat()));
        rTextField::SetBlendColor(tColor(g, g, g, alpha));
    }
}

uMenuItemExit::uMenuItemExit(uMenu *menu, tOutput const &title, tOutput const &help)
    : uMenuItem(menu, help), title_(title)
{
}

tOutput const &uMenuItemExit::ExitText()
{
    // Created on first use, so it is ready even for menus built during static initialisation, and
    // never deleted, so it stays valid during exit.
    static tOutput *text = new tOutput("$menuitem_exit_text");
    return *text;
}

tOutput const &uMenuItemExit::ExitHelp()
{
    static tOutput *text = new tOutput("$menuitem_exit_help");
    return *text;
}

uMenuItemToggle::uMenuItemToggle(uMenu *menu, tOutput const &title, tOutput const &help, bool &target)
    : uMenuItemSelection<bool>(menu, title, help, target)
{
    // The base version is named explicitly because this class overrides NewChoice to do nothing.
    // On becomes choice 0 and off choice 1.
    uMenuItemSelection<bool>::NewChoice(tOutput("$menuitem_toggle_on"), tOutput(), true);
    uMenuItemSelection<bool>::NewChoice(tOutput("$menuitem_toggle_off"), tOutput(), false);
}

void uMenuItemToggle::LeftRight(int)
{
    // The direction is ignored: either way flips the value, which is why Enter can pass 0.
    select_ = 1 - select_;
    *target_ = !*target_;
}

uMenuItemInt::uMenuItemInt(uMenu *menu, tOutput const &title, tOutput const &help, int &target, int min, int max,
                           int step)
    : uMenuItem(menu, help), title_(title), target_(target), min_(min), max_(max), step_(step)
{
    // The variable is changed as soon as the item is built, even if the user never touches it.
    if (target_ < min_)
        target_ = min_;
    if (target_ > max_)
        target_ = max_;
}

void uMenuItemInt::LeftRight(int d)
{
    // computed wide, so a large step cannot overflow before the clamp
    long long v = static_cast<long long>(target_) + static_cast<long long>(d) * step_;
    // With a value of 9, a step of 5 and a maximum of 10, one step right gives 14, which is cut to
    // 10.
    if (v < min_)
        v = min_;
    if (v > max_)
        v = max_;
    target_ = static_cast<int>(v);
}

uMenuItemReal::uMenuItemReal(uMenu *menu, tOutput const &title, tOutput const &help, float &target, float min,
                             float max, float step)
    : uMenuItem(menu, help), title_(title), target_(target), min_(min), max_(max), step_(step)
{
    if (target_ < min_)
        target_ = min_;
    if (target_ > max_)
        target_ = max_;
}

void uMenuItemReal::LeftRight(int d)
{
    // A step past a limit stops at the limit rather than being refused.
    target_ += d * step_;
    if (target_ < min_)
        target_ = min_;
    if (target_ > max_)
        target_ = max_;
}

uMenuItemString::uMenuItemString(uMenu *menu, tOutput const &title, tOutput const &help, tString &target,
                                 int maxLength)
    : uMenuItem(menu, help), title_(title), content_(&target), cursorPos_(0), maxLength_(maxLength), colorMode_(2)
{
    // Len() counts the terminator, so a string may be empty or lack one. Writing at index Len()
    // appends it: the three characters abc get a 0 at index 3, and the cursor starts at 3, behind
    // the last character.
    if (content_->Len() == 0 || (*content_)[content_->Len() - 1] != 0)
        (*content_)[content_->Len()] = 0;
    cursorPos_ = static_cast<int>(std::strlen(content_->c_str()));
}

uMenuItemStringWithHistory::uMenuItemStringWithHistory(uMenu *menu, tOutput const &title, tOutput const &help,
                                                       tString &target, int maxLength, history_t &history,
                                                       int limit)
    : uMenuItemString(menu, title, help, target, maxLength), history_(history), historyLimit_(limit)
{
    // Reserves the front entry for the line being edited; the destructor fills it or takes it out
    // again.
    history_.push_front(tString());
}

uMenuItemStringWithHistory::~uMenuItemStringWithHistory()
{
    if (history_.empty())
        return;
    // An empty line leaves no trace in the history, so the reserved entry goes.
    if (content_->Empty())
        history_.pop_front();
    else
    {
        // An older equal entry is dropped so that the line moves to the front instead of appearing
        // twice. Entering a with the history b, a turns the list (empty), b, a into a, b. The loop
        // must stop after erase, which invalidates the iterator.
        for (auto i = history_.begin(); i != history_.end(); ++i)
            if (*i == *content_)
            {
                history_.erase(i);
                break;
            }
        if (history_.empty())
            history_.push_front(*content_);
        else
            history_.front() = *content_;
    }
    // One removal is enough to hold the limit, since an item adds at most one entry.
    if (static_cast<int>(history_.size()) > historyLimit_ && !history_.empty())
        history_.pop_back();
}

void uMenuItemStringWithHistory::RenderBackground()
{
    uMenu::GenericBackground(menu_ ? menu_->Top() : 1);
}

uMenuItemSubmenu::uMenuItemSubmenu(uMenu *menu, uMenu *submenu, tOutput const &help)
    : uMenuItem(menu, help), submenu_(submenu)
{
}

void uMenuItemSubmenu::Enter()
{
    if (submenu_)
        submenu_->Enter();
}

uMenuItemAction::uMenuItemAction(uMenu *menu, tOutput const &title, tOutput const &help)
    : uMenuItem(menu, help), title_(title)
{
}

uMenuItemFunction::uMenuItemFunction(uMenu *menu, tOutput const &title, tOutput const &help, Func f)
    : uMenuItemAction(menu, title, help), func_(f)
{
}

void uMenuItemFunction::Enter()
{
    if (func_)
        func_();
}

uMenuItemFunctionInt::uMenuItemFunctionInt(uMenu *menu, tOutput const &title, tOutput const &help, Func f, int arg)
    : uMenuItemAction(menu, title, help), func_(f), arg_(arg)
{
}

void uMenuItemFunctionInt::Enter()
{
    if (func_)
        func_(arg_);
}

tHook<void(tLanguage const &)> su_firstLanguageChosen("the choice of the first language");

uMenuItemLanguage::uMenuItemLanguage(uMenu *menu, tLanguage const *language)
    : uMenuItemAction(menu, language ? tOutput(language->Name()) : tOutput(), tOutput()), language_(language)
{
}

void uMenuItemLanguage::Enter()
{
    // A null language changes nothing and just closes the menu. Otherwise the language is set
    // before the hook is told of it.
    if (language_)
    {
        language_->SetFirstLanguage();
        su_firstLanguageChosen(*language_);
    }
    if (menu_)
        menu_->OnExit();
}

uMenuItemFileSelection::uMenuItemFileSelection(uMenu *menu, tOutput const &title, tOutput const &help,
                                               tString &target, char const *directory, char const *pattern,
                                               int listingMode, bool readableNames, char const *defaultName,
                                               char const *defaultValue)
    : uMenuItemSelection<tString>(menu, title, help, target), directory_(directory), pattern_(pattern),
      listingMode_(listingMode), readable_(readableNames), defaultName_(defaultName), defaultValue_(defaultValue)
{
    // Comes last because the listing uses the members initialised above.
    Reload();
}

void uMenuItemFileSelection::AddFile(tString const &name, tString const &value, bool readable)
{
    // A readable name affects just the text shown; the stored value stays as given.
    tString description(name);
    if (readable)
        tDirectories::FileNameToMenuName(name.c_str(), description);
    uMenuItemSelection<tString>::NewChoice(tOutput(description), tOutput(), value);
}

void uMenuItemFileSelection::LoadDirectory(tString const &directory, tString const &pattern, bool readable)
{
    tArray<tString> files;
    tDirectories::GetFiles(directory, pattern, files, listingMode_);
    for (int i = 0; i < files.Len(); ++i)
    {
        // Directory and file name are joined without a separator, so the directory must bring its
        // own: maps/ and a.xml give maps/a.xml.
        tString value(directory);
        value += files[i];
        AddFile(files[i], value, readable);
    }
}

void uMenuItemFileSelection::Reload()
{
    // Clearing first prevents duplicates and resets the selection to 0; the target variable is not
    // touched. The default entry, added if both its name and value are set, comes before the
    // files.
    Clear();
    if (!defaultName_.Empty() && !defaultValue_.Empty())
        AddFile(defaultName_, defaultValue_, false);
    LoadDirectory(directory_, pattern_, readable_);
}

// ------------------------------------------------------------ hooks

tCallback *uCallbackMenuEnter::anchor = nullptr;
tCallback *uCallbackMenuLeave::anchor = nullptr;
tCallback *uCallbackMenuBackground::anchor = nullptr;

// Each hook class has its own anchor, so running one chain does not call the others. The anchors
// are constant-initialised to null, so global callback objects can register in any order.
uCallbackMenuEnter::uCallbackMenuEnter(AA_VOIDFUNC *f) : tCallback(anchor, f) {}
void uCallbackMenuEnter::MenuEnter() { tCallback::Exec(anchor); }
uCallbackMenuLeave::uCallbackMenuLeave(AA_VOIDFUNC *f) : tCallback(anchor, f) {}
void uCallbackMenuLeave::MenuLeave() { tCallback::Exec(anchor); }
uCallbackMenuBackground::uCallbackMenuBackground(AA_VOIDFUNC *f) : tCallback(anchor, f) {}
void uCallbackMenuBackground::MenuBackground() { tCallback::Exec(anchor); }
