// The language settings "LANGUAGE_FIRST" and "LANGUAGE_SECOND": repaired
// old names, the languages they choose, and the hooks through which the
// start-up and the language menus below reach them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "gLanguageMenu.h"
#include "gStartup.h"
#include "tDirectories.h"
#include "tLocale.h"
#include "tools/test_support.h"
#include "uMenu.h"

namespace
{
// Three languages in a scratch data directory: English, American English
// and German, each with its own text for "$e_all".
class LanguageSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch_.Path().empty());
        data_ = tDirectories::GetData();
        userData_ = tDirectories::GetUserData();
        first_ = sg_FirstLanguage;
        second_ = sg_SecondLanguage;
        scratch_.Write("language/list.txt", "include german.txt\ninclude english.txt\ninclude american.txt\n");
        scratch_.Write("language/german.txt",
                       "language Deutsch\ne_all Deutsch-all\nlanguage_firstchoice_help Deutsch waehlen\n");
        scratch_.Write("language/english.txt",
                       "language British English\ne_all English-all\nlanguage_firstchoice_help Choose English\n");
        scratch_.Write("language/american.txt", "language American English\ne_all American-all\n"
                                                "language_firstchoice_help Choose American\n");
        tDirectories::SetData(tString(scratch_.Path().c_str()));
        tDirectories::SetUserData(tString(""));
        tLocale::Clear();
        tLocale::Load("list.txt");
    }
    void TearDown() override
    {
        tLocale::Clear();
        sg_FirstLanguage = first_;
        sg_SecondLanguage = second_;
        tDirectories::SetData(data_);
        tDirectories::SetUserData(userData_);
    }

    static std::string Resolve(tOutput const &o) { return static_cast<char const *>(o); }

    TempDir scratch_{"vx-language"};
    tString data_, userData_, first_, second_;
};

TEST_F(LanguageSettingsTest, RepairOldNamesAndChooseTheLanguages)
{
    struct
    {
        char const *first, *second;
        char const *firstAfter, *secondAfter;
        char const *resolved; // "$e_all"
    } const cases[] = {
        {"English", "American", "British English", "American English", "English-all"},
        {"english", "Deutsch", "english", "Deutsch", "Deutsch-all"},
        {"Deutsch", "Deutsch", "Deutsch", "Deutsch", "Deutsch-all"},
        {"American", "English", "American English", "British English", "American-all"},
    };
    for (auto const &c : cases)
    {
        SCOPED_TRACE(c.first);
        sg_FirstLanguage = c.first;
        sg_SecondLanguage = c.second;
        sg_LanguageInit();
        EXPECT_EQ(sg_FirstLanguage, tString(c.firstAfter));
        EXPECT_EQ(sg_SecondLanguage, tString(c.secondAfter));
        EXPECT_EQ(Resolve(tOutput("$e_all")), c.resolved);
    }
}

// The start-up applies the settings through the hook the menus register.
TEST_F(LanguageSettingsTest, StartUpAppliesTheSettingsThroughTheRegisteredHook)
{
    ASSERT_TRUE(sg_applyLanguages.Registered());
    sg_FirstLanguage = "English";
    sg_SecondLanguage = "Deutsch";
    sg_applyLanguages();
    EXPECT_EQ(sg_FirstLanguage, tString("British English"));
    EXPECT_EQ(Resolve(tOutput("$e_all")), "English-all");
}

// A language chosen in a language menu becomes the first language and is
// kept in "LANGUAGE_FIRST".
TEST_F(LanguageSettingsTest, MenuChoiceIsKeptInTheSetting)
{
    ASSERT_TRUE(su_firstLanguageChosen.Registered());
    sg_FirstLanguage = "British English";
    uMenu menu(tOutput("languages"), false);
    uMenuItemLanguage item(&menu, tLanguage::FindStrict(tString("Deutsch")));
    item.Enter();
    EXPECT_EQ(sg_FirstLanguage, tString("Deutsch"));
    EXPECT_EQ(Resolve(tOutput("$e_all")), "Deutsch-all");

    std::ostringstream saved;
    tConfItemBase::FindConfigItem(tString("LANGUAGE_FIRST"))->WriteVal(saved);
    EXPECT_EQ(saved.str(), "Deutsch");
}

// The language menu offers every known language in both selections and
// applies the choice when it is left (at once in the server).
TEST_F(LanguageSettingsTest, LanguageMenuAppliesTheRepairedChoice)
{
    sg_FirstLanguage = "English";
    sg_SecondLanguage = "American";
    sg_LanguageMenu();
    EXPECT_EQ(sg_FirstLanguage, tString("British English"));
    EXPECT_EQ(sg_SecondLanguage, tString("American English"));
    EXPECT_EQ(Resolve(tOutput("$e_all")), "English-all");
}

TEST_F(LanguageSettingsTest, WithoutLanguagesTheMenuDoesNothing)
{
    tLocale::Clear();
    sg_FirstLanguage = "English";
    sg_LanguageMenu();
    // not even the repair ran
    EXPECT_EQ(sg_FirstLanguage, tString("English"));
}

// The first-start menu explains each language in that language and leaves
// the head of the language list as the first language until a choice.
TEST_F(LanguageSettingsTest, FirstStartMenuLeavesTheHeadOfTheListFirst)
{
    tLanguage::Find(tString("Deutsch"))->SetFirstLanguage();
    ASSERT_NE(tLanguage::FirstLanguage(), nullptr);
    std::string const head = tLanguage::FirstLanguage()->Name().c_str();
    std::string const headText = head == "Deutsch" ? "Deutsch-all" : head == "British English" ? "English-all"
                                                                                                : "American-all";
    sg_StartupLanguageMenu();
    EXPECT_EQ(Resolve(tOutput("$e_all")), headText);
}
} // namespace
