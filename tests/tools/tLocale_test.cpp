// Localised output: entries, template parameters, language files, the
// choice of first and second language and their fall-backs.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tDirectories.h"
#include "tLocale.h"
#include "tools/test_support.h"

namespace fs = std::filesystem;

namespace
{
class LocaleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch_.Path().empty());
        dir_ = scratch_.Path();
        fs::create_directories(dir_ / "language");
        tDirectories::SetData(tString(dir_.c_str()));
        tDirectories::SetUserData(tString(""));
        tLocale::Clear();
        // The tables built here lack English on purpose: the first text
        // resolved without it reports the missing fall-back as an internal
        // error (the server always loads English first). Those reports are
        // caught, and nothing else may be printed.
        testing::internal::CaptureStderr();
    }

    void TearDown() override
    {
        tLocale::Clear();
        std::string err = testing::internal::GetCapturedStderr();
        for (std::string const &name : expectedMissing_)
            EXPECT_TRUE(TakeReport(err, name)) << name << " reported missing\n" << err;
        while (TakeReport(err, "British English"))
        {
        }
        EXPECT_EQ(err, "");
    }

    // Removes the report that the language is missing from err.
    static bool TakeReport(std::string &err, std::string const &language)
    {
        std::string const tail = " \tLanguage " + language + " not found.\nPlease send a Bug report!\n";
        size_t end = err.find(tail);
        if (end == std::string::npos)
            return false;
        size_t begin = err.rfind("Internal Error: Internal error in ", end);
        if (begin == std::string::npos)
            return false;
        err.erase(begin, end + tail.size() - begin);
        return true;
    }
    // languages a test looks up strictly without creating them first
    std::vector<std::string> expectedMissing_;

    void Write(std::string const &name, std::string const &content)
    {
        std::ofstream f(dir_ / "language" / name);
        f << content;
    }

    // writes the files and scans the list
    void LoadFiles(std::map<std::string, std::string> const &files, char const *list = "list.txt")
    {
        for (auto const &file : files)
            Write(file.first, file.second);
        tLocale::Load(list);
    }

    static std::string Resolve(tOutput const &o) { return static_cast<char const *>(o); }

    TempDir scratch_{"vx-locale"};
    fs::path dir_;
};

char const *const englishFile = "language British English\n"
                                "game_name Velmorix\n"
                                "e_all English-all\n"
                                "e_en English-only\n";
} // namespace

TEST_F(LocaleTest, EntryWithoutAnyTextResolvesToItsIdentifier)
{
    expectedMissing_ = {"British English"};
    EXPECT_EQ(Resolve(tOutput("$abc")), "abc");
    EXPECT_EQ(Resolve(tOutput(tLocale::Find("abc"))), "abc");
}

TEST_F(LocaleTest, AddStringKinds)
{
    struct
    {
        char const *text;
        bool empty;
        char const *resolved;
    } cases[] = {
        {"", true, ""},
        {" ", false, " "},
        {"  ", false, "  "},
        {"$some_id", false, "some_id"},
        {"plain $text", false, "plain $text"},
    };
    for (auto const &c : cases)
    {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        tOutput o;
        o.AddString(c.text);
        EXPECT_EQ(o.IsEmpty(), c.empty);
        EXPECT_EQ(Resolve(o), c.resolved);
    }
    // AddLiteral never looks for a dollar sign, AddLocale never removes one
    tOutput o;
    o.AddLiteral("$lit").AddSpace().AddLocale("$raw");
    EXPECT_EQ(Resolve(o), "$lit $raw");
}

TEST_F(LocaleTest, ItemsPrintInTheOrderAdded)
{
    tOutput o("a");
    o << ' ' << 5 << " " << tString("b") << "$c";
    tOutput copy(o);
    tOutput joined("<");
    joined << o << ">";
    EXPECT_EQ(Resolve(o), "a 5 bc");
    EXPECT_EQ(Resolve(copy), "a 5 bc");
    EXPECT_EQ(Resolve(joined), "<a 5 bc>");
    tString s("=");
    s << o;
    EXPECT_STREQ(s.c_str(), "=a 5 bc");
    EXPECT_STREQ(tString(o).c_str(), "a 5 bc");
}

TEST_F(LocaleTest, TemplateParametersFillPlaceholders)
{
    LoadFiles({{"list.txt", "include english.txt\n"},
               {"english.txt", std::string(englishFile) +
                                   "t_got got \\1 items\n"
                                   "t_two \\2 and \\1\n"
                                   "t_unset [\\7]\n"}});

    tOutput o;
    o.SetTemplateParameter(1, 5);
    o << "$t_got";
    EXPECT_EQ(Resolve(o), "got 5 items");

    EXPECT_EQ(Resolve(tOutput("$t_got", tString("many"))), "got many items");
    EXPECT_EQ(Resolve(tOutput("$t_two", 1, 2.5f)), "2.5 and 1");
    EXPECT_EQ(Resolve(tOutput("$t_unset")), "[]");

    // the parameter must be set before the entry that uses it
    tOutput late;
    late.SetTemplateParameter(1, "first");
    late << "$t_got";
    late.SetTemplateParameter(1, "second");
    EXPECT_EQ(Resolve(late), "got first items");
}

TEST_F(LocaleTest, BackslashesInEntryTexts)
{
    LoadFiles({{"list.txt", "include english.txt\n"},
               {"english.txt", std::string(englishFile) +
                                   "b_plain C:\\dir\n"
                                   "b_mixed \\1 C:\\dir\n"
                                   "b_double a\\\\b \\1\n"
                                   "b_newline one\\ntwo\n"
                                   "b_trailing end\\\n"
                                   "b_trailing_mixed \\1 end\\\n"
                                   "b_game \\g rules\n"}});
    struct
    {
        char const *id;
        char const *expected;
    } cases[] = {
        {"b_plain", "C:\\dir"},   // no placeholder: shown as written
        {"b_mixed", "5 C:ir"},    // with one: backslash and next character dropped
        {"b_double", "a\nb 5"},   // two backslashes give a newline
        {"b_newline", "one\ntwo"},
        {"b_trailing", "end\\"},
        {"b_trailing_mixed", "5 end"},
        {"b_game", "Velmorix rules"},
    };
    for (auto const &c : cases)
    {
        SCOPED_TRACE(c.id);
        tOutput o;
        o.SetTemplateParameter(1, 5);
        o.AddLocale(c.id);
        EXPECT_EQ(Resolve(o), c.expected);
    }
}

TEST_F(LocaleTest, SixthConversionReusesTheFirstBuffer)
{
    tOutput outputs[6] = {tOutput("o1"), tOutput("o2"), tOutput("o3"),
                          tOutput("o4"), tOutput("o5"), tOutput("o6")};
    char const *texts[6];
    for (int i = 0; i < 6; ++i)
        texts[i] = outputs[i];
    EXPECT_EQ(texts[5], texts[0]);
    EXPECT_STREQ(texts[0], "o6");
    EXPECT_STREQ(texts[1], "o2");
}

namespace
{
char const *const germanFile = "g_before before-the-line\n"
                               "language Deutsch\n"
                               "e_all Deutsch-all\n"
                               "e_de Deutsch-only\n"
                               "e_defr de\n"
                               "e_de Deutsch-replaced\n";
char const *const frenchFile = "language Francais\n"
                               "e_all fr-all\n"
                               "e_fr fr-only\n"
                               "e_defr fr\n";
} // namespace

struct ChoiceCase
{
    std::vector<char const *> preload; // chosen (and so read) before
    char const *first;
    char const *second;
    char const *entry;
    char const *expected;
};

class LanguageChoiceTest : public LocaleTest, public ::testing::WithParamInterface<ChoiceCase>
{
};

TEST_P(LanguageChoiceTest, FirstThenSecondThenEnglishThenEarliest)
{
    LoadFiles({{"list.txt", "e_orphan orphan\n"
                            "include german.txt\ninclude french.txt\ninclude english.txt\n"},
               {"german.txt", germanFile},
               {"french.txt", frenchFile},
               {"english.txt", englishFile}});
    for (char const *name : GetParam().preload)
        tLanguage::Find(tString(name))->SetFirstLanguage();
    tLanguage::Find(tString(GetParam().first))->SetFirstLanguage();
    tLanguage::Find(tString(GetParam().second))->SetSecondLanguage();
    EXPECT_EQ(Resolve(tOutput(GetParam().entry)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageChoiceTest,
    ::testing::Values(ChoiceCase{{}, "Deutsch", "Francais", "$e_all", "Deutsch-all"},
                      ChoiceCase{{}, "Francais", "Deutsch", "$e_all", "fr-all"},
                      ChoiceCase{{}, "Deutsch", "Francais", "$e_fr", "fr-only"},
                      ChoiceCase{{}, "Deutsch", "Francais", "$e_en", "English-only"},
                      ChoiceCase{{}, "Nowhere", "Nowhere", "$e_all", "English-all"},
                      // neither choice nor English: the text read earliest
                      ChoiceCase{{"Deutsch", "Francais"}, "Nowhere", "Nowhere", "$e_defr", "de"},
                      ChoiceCase{{"Francais", "Deutsch"}, "Nowhere", "Nowhere", "$e_defr", "fr"},
                      ChoiceCase{{}, "Deutsch", "Deutsch", "$e_orphan", "orphan"},
                      ChoiceCase{{}, "Deutsch", "Deutsch", "$g_before", "before-the-line"},
                      ChoiceCase{{}, "Deutsch", "Deutsch", "$e_none", "e_none"}));

TEST_F(LocaleTest, ScanStopsAtTheLanguageLine)
{
    LoadFiles({{"list.txt", "include german.txt\ninclude english.txt\n"},
               {"german.txt", germanFile},
               {"english.txt", englishFile}});

    ASSERT_NE(tLanguage::FindSloppy(tString("Deutsch")), nullptr);
    EXPECT_EQ(tLanguage::FirstLanguage()->Name(), tString("British English"));

    // entries before the line are read at once, those after it only when
    // the language is chosen; English is loaded on demand as the fall-back
    EXPECT_EQ(Resolve(tOutput("$g_before")), "before-the-line");
    EXPECT_EQ(Resolve(tOutput("$e_de")), "e_de");
    EXPECT_EQ(Resolve(tOutput("$e_en")), "English-only");
    EXPECT_EQ(tLocale::GameName(), tString("Velmorix"));

    tLanguage::Find(tString("Deutsch"))->SetFirstLanguage();
    EXPECT_EQ(Resolve(tOutput("$e_de")), "Deutsch-replaced");
}

TEST_F(LocaleTest, MissingFilesAreSkipped)
{
    // no list at all
    tLocale::Load("no-such-list.txt");
    EXPECT_EQ(Resolve(tOutput("$e_en")), "e_en");
    EXPECT_EQ(tLanguage::FirstLanguage(), nullptr);

    // a list naming a missing file still reads the others
    tLocale::Clear();
    LoadFiles({{"list.txt", "include missing.txt\ninclude english.txt\n"}, {"english.txt", englishFile}});
    EXPECT_EQ(Resolve(tOutput("$e_en")), "English-only");

    // a chosen language whose file has gone gives its texts from English
    tLanguage *german = tLanguage::Find(tString("Deutsch"));
    german->LoadLater("gone.txt");
    german->SetFirstLanguage();
    EXPECT_EQ(Resolve(tOutput("$e_all")), "English-all");
}

TEST_F(LocaleTest, LoadSaysWhetherTheListNamedTheEnglishTexts)
{
    // the start-up ends with its own line when it did not, before any text
    // is resolved (which would report the missing fall-back as a fault)
    struct Case
    {
        char const *what;
        std::map<std::string, std::string> files;
        bool english;
    };
    Case const cases[] = {
        {"no list", {}, false},
        {"a list without English", {{"list.txt", "include german.txt\n"}, {"german.txt", "language Deutsch\n"}}, false},
        {"a list naming a missing English file", {{"list.txt", "include gone.txt\n"}}, false},
        {"a list with English", {{"list.txt", "include english.txt\n"}, {"english.txt", englishFile}}, true},
    };
    for (Case const &c : cases)
    {
        tLocale::Clear();
        for (auto const &file : c.files)
            Write(file.first, file.second);
        EXPECT_EQ(tLocale::Load("list.txt"), c.english) << c.what;
        std::remove((dir_ / "language" / "list.txt").c_str());
    }
    EXPECT_EQ(tLocale::GameName(), tString("Velmorix"));
}

TEST_F(LocaleTest, ResolvingBeforeTheListIsScannedKeepsTheEnglishFallBack)
{
    // e.g. a warning printed while the command line is analysed
    EXPECT_EQ(Resolve(tOutput("$e_en")), "e_en");
    LoadFiles({{"list.txt", "include english.txt\n"}, {"english.txt", englishFile}});
    EXPECT_EQ(Resolve(tOutput("$e_en")), "English-only");
    EXPECT_EQ(tLocale::GameName(), tString("Velmorix"));
}

TEST_F(LocaleTest, HostileLanguageFilesDoNotCrash)
{
    LoadFiles({{"list.txt", "include loop.txt\ninclude english.txt\n"},
               {"loop.txt", "l_entry looped\ninclude loop.txt\n"},
               {"english.txt", std::string(englishFile) +
                                   "include ../../escape.txt\n"
                                   "'unterminated quote runs to the end\n"}});
    EXPECT_EQ(Resolve(tOutput("$l_entry")), "looped");
    EXPECT_EQ(Resolve(tOutput("$e_en")), "English-only");
}

TEST_F(LocaleTest, LanguageLookUps)
{
    expectedMissing_ = {"Klingon"};
    EXPECT_EQ(tLanguage::FindSloppy(tString("Klingon")), nullptr);
    EXPECT_EQ(tLanguage::FindStrict(tString("Klingon")), nullptr);
    tLanguage *created = tLanguage::Find(tString("Klingon"));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(tLanguage::Find(tString("Klingon")), created);
    EXPECT_EQ(tLanguage::FindStrict(tString("Klingon")), created);
}

TEST_F(LocaleTest, ShippedEnglishTexts)
{
    tDirectories::SetData(tString(VX_DATA_DIR));
    tLocale::Load("languages.txt");
    EXPECT_EQ(tLocale::GameName(), tString("Velmorix"));
    EXPECT_EQ(Resolve(tOutput("$console_repetition", 3)), "(last line repeated 3 times)\n");
}

// The help texts of the documentation dump rely on this to find the entries
// that would show their bare identifier.
TEST_F(LocaleTest, EntriesAndOutputsTellWhetherTheyHaveATextToShow)
{
    LoadFiles({{"list.txt", "include english.txt\n"},
               {"english.txt", std::string(englishFile) + "e_empty\n"
                                                          "e_param got \\1\n"}});
    // asked before anything was resolved: the pending English texts are read
    EXPECT_TRUE(tLocale::Find("e_en").HasText());

    struct
    {
        char const *identifier;
        bool hasText;
    } const entries[] = {
        {"e_all", true},
        {"e_param", true},
        {"e_empty", false},  // an entry line without a text
        {"e_missing", false}, // in no file at all
    };
    for (auto const &c : entries)
    {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(tLocale::Find(c.identifier).HasText(), c.hasText);
        tOutput alone;
        alone.AddLocale(c.identifier);
        EXPECT_EQ(alone.HasAllTexts(), c.hasText);
        // one entry without a text spoils an output of several items
        tOutput mixed("$e_all");
        mixed << ' ' << 3 << "literal";
        mixed.AddLocale(c.identifier);
        EXPECT_EQ(mixed.HasAllTexts(), c.hasText);
    }
    EXPECT_TRUE(tOutput().HasAllTexts());
    EXPECT_TRUE(tOutput("plain text").HasAllTexts());
}
