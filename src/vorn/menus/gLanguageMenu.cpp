#include "gLanguageMenu.h"

#include "gStartup.h"
#include "tConfiguration.h"
#include "tLocale.h"
#include "uMenu.h"

tString sg_FirstLanguage("American English");
tString sg_SecondLanguage("American English");

static tConfItemLine s_firstLanguage("LANGUAGE_FIRST", sg_FirstLanguage);
static tConfItemLine s_secondLanguage("LANGUAGE_SECOND", sg_SecondLanguage);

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
