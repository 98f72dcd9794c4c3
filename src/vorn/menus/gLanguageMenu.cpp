#include "gLanguageMenu.h"

#include <memory>
#include <vector>

#include "gStartup.h"
#include "tConfiguration.h"
#include "tLocale.h"
#include "uMenu.h"

tString sg_FirstLanguage("American English");
tString sg_SecondLanguage("American English");

static tConfItemLine s_firstLanguage("LANGUAGE_FIRST", sg_FirstLanguage);
static tConfItemLine s_secondLanguage("LANGUAGE_SECOND", sg_SecondLanguage);
// the server's guard, not the game: a map may not change these
static tConfItemGuard const s_guardedLanguageMenuConf{&s_firstLanguage, &s_secondLanguage};

// older configurations name the languages by their short names
static void sg_UpdateLanguage(tString &name)
{
    if (name == "English")
        name = "British English";
    if (name == "American")
        name = "American English";
}

void sg_LanguageInit()
{
    sg_UpdateLanguage(sg_FirstLanguage);
    sg_UpdateLanguage(sg_SecondLanguage);

    tLanguage::Find(sg_FirstLanguage)->SetFirstLanguage();
    tLanguage::Find(sg_SecondLanguage)->SetSecondLanguage();
}

namespace
{
// a language item whose help text was resolved in its own language
class gLanguageItem : public uMenuItemLanguage
{
public:
    gLanguageItem(uMenu *menu, tLanguage const *language, tString const &help) : uMenuItemLanguage(menu, language)
    {
        helpText_ = tOutput(help);
    }
};
} // namespace

void sg_LanguageMenu()
{
    if (!tLanguage::FirstLanguage())
        return;

    uMenu menu(tOutput("$language_menu_title"), false);
    uMenuItemExit accept(&menu, tOutput("$menuitem_accept"), tOutput("$menuitem_accept_help"));
    uMenuItemSelection<tString> second(&menu, tOutput("$language_menu_item_second"),
                                       tOutput("$language_menu_item_second_help"), sg_SecondLanguage);
    uMenuItemSelection<tString> first(&menu, tOutput("$language_menu_item_fist"),
                                      tOutput("$language_menu_item_first_help"), sg_FirstLanguage);
    for (tLanguage *language = tLanguage::FirstLanguage(); language; language = language->Next())
    {
        first.NewChoice(tOutput(language->Name()), tOutput(), language->Name());
        second.NewChoice(tOutput(language->Name()), tOutput(), language->Name());
    }

    menu.Enter();
    sg_LanguageInit();
}

void sg_StartupLanguageMenu()
{
    uMenu menu(tOutput("$language_menu_title"), false);
    std::vector<std::unique_ptr<gLanguageItem>> items;
    for (tLanguage *language = tLanguage::FirstLanguage(); language; language = language->Next())
    {
        // each item explains itself in its own language
        language->SetFirstLanguage();
        tString help(tOutput("$language_firstchoice_help"));
        tLanguage::FirstLanguage()->SetFirstLanguage();
        items.emplace_back(new gLanguageItem(&menu, language, help));
    }
    menu.ReverseItems();
    menu.Enter();
    // the items go before the menu they belong to
    items.clear();
}

static void sg_FirstLanguageChosen(tLanguage const &language)
{
    sg_FirstLanguage = language.Name();
}

// The start-up and the language menus below ask through these.
static struct gLanguageHooks
{
    gLanguageHooks()
    {
        sg_applyLanguages.Register(&sg_LanguageInit);
        su_firstLanguageChosen.Register(&sg_FirstLanguageChosen);
    }
} s_languageHooks;
