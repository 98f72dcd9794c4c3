/*
 * Keeps two language names that the configuration can set, and makes them the first and second
 * language when sg_LanguageInit runs; names set later wait for another call.
 */
#include "gLanguageMenu.h"

#include "tConfiguration.h"
#include "tLocale.h"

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
    // Old short names must be replaced before Find looks them up.
    sg_UpdateLanguage(sg_FirstLanguage);
    sg_UpdateLanguage(sg_SecondLanguage);

    tLanguage::Find(sg_FirstLanguage)->SetFirstLanguage();
    tLanguage::Find(sg_SecondLanguage)->SetSecondLanguage();
}
