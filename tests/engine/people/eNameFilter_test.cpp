// Player names as text: the 256-entry filter, end and middle stripping, the
// legality test, cutting, escaping and the white-list commands.

#include <gtest/gtest.h>

#include <string>

#include "eNameFilter.h"
#include "nNetwork.h"
#include "render/periphery_support.h"

namespace
{
// Checks name handling as text, from single bytes up to whole console commands. Most tests send a
// table of inputs through one function and compare with the listed results. The 256-entry table
// gets an independently built expectation, and the later tests cover what is done to complete
// names: filtering, stripping, cutting and escaping. Net state, filter switches and white lists
// are globals, so the tests reset them or clear them before use to stay independent of each other.
struct ByteCase
{
    int in;
    char out;
};

// Every byte of the table, in ranges: what the table maps it to.
std::string ExpectedTable()
{
    // Bytes that nothing below sets stay "_", so the lists only need to name the exceptions.
    std::string t(256, '_');
    t[0] = 0;
    for (int c = 33; c <= 126; ++c)
        t[c] = static_cast<char>(c);
    // Has to follow the loop above, which mapped capitals to themselves. 'C' is 67, giving 67 - 65
    // + 97 = 99, which is 'c'.
    for (int c = 'A'; c <= 'Z'; ++c)
        t[c] = static_cast<char>(c - 'A' + 'a');
    // Replaces the '0' set by the printable range, which is why "B0b" and "bob" filter to the same
    // name.
    t['0'] = 'o';
    ByteCase const singles[] = {
        {161, '!'}, {162, 'c'}, {163, 'l'}, {165, 'y'}, {166, '|'}, {167, 's'}, {168, '"'}, {169, 'c'},
        {170, 'a'}, {171, '"'}, {172, '!'}, {174, 'r'}, {176, 'o'}, {177, '+'}, {178, '2'}, {179, '3'},
        {182, 'p'}, {183, '.'}, {185, '1'}, {187, '"'}, {199, 'c'}, {208, 'd'}, {209, 'n'}, {215, 'x'},
        {216, 'o'}, {221, 'y'}, {222, 'p'}, {223, 's'}, {231, 'c'}, {247, '/'}, {248, 'o'}, {253, 'y'},
        {254, 'p'}, {255, 'y'}};
    for (ByteCase const &c : singles)
        t[c.in] = c.out;
    struct Range
    {
        int from, to;
        char out;
    } const ranges[] = {{192, 198, 'a'}, {210, 214, 'o'}, {217, 220, 'u'}, {224, 229, 'a'},
                        {232, 235, 'e'}, {236, 239, 'i'}, {240, 246, 'o'}, {249, 252, 'u'}};
    for (Range const &r : ranges)
        for (int c = r.from; c <= r.to; ++c)
            t[c] = r.out;
    return t;
}

TEST(NameFilterTable, EveryByteMapsAsListed)
{
    std::string const expected = ExpectedTable();
    // Both sides are compared as ints, so a mismatch prints byte values instead of unprintable
    // characters.
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(static_cast<int>(se_NameFilterByte(static_cast<unsigned char>(c))),
                  static_cast<int>(static_cast<unsigned char>(expected[c])))
            << "byte " << c;
    // the bytes that become "_" although they are printable Latin-1
    for (int c : {32, 127, 160, 164, 173, 175, 180, 181, 184, 186, 188, 191, 200, 207, 230})
        EXPECT_EQ(se_NameFilterByte(static_cast<unsigned char>(c)), '_') << "byte " << c;
}

struct FilterCase
{
    char const *in;
    char const *out;
};

TEST(NameFilterTable, FilteredNames)
{
    FilterCase const cases[] = {
        {"Alice", "alice"},
        {"B0b", "bob"},
        {"0xff0000Red", "red"},         // colour codes go first
        {"two words", "two_words"},     // blanks become underscores
        {"__x__", "x"},                 // underscores stripped at both ends
        {"a_b", "a_b"},                 // but kept inside
        {"\xc9" "mile", "mile"},        // byte 201 becomes "_" and is stripped
        {"Zo\xeb", "zoe"},              // e with diaeresis
        {"   ", ""},
        {"", ""},
    };
    for (FilterCase const &c : cases)
        EXPECT_EQ(std::string(se_FilterName(c.in).c_str()), c.out) << c.in;
}

TEST(NameStripping, MatchingEnds)
{
    FilterCase const cases[] = {
        {"  Bob.:", "Bob"},
        {"...", "."},   // the back scan never removes the first character
        {"   ", ""},    // the scans meet
        {"", ""},
        {" a b ", "a b"},
    };
    for (FilterCase const &c : cases)
    {
        tString s(c.in);
        // The two ends use different tests: only blanks go at the front, but dots and colons also
        // go at the back. For "  Bob.:" the front scan removes two blanks and the back scan
        // removes ":" and then ".".
        se_StripMatchingEnds(s, &se_IsBlank, &se_IsInvalidNameEnd);
        EXPECT_EQ(std::string(s.c_str()), c.out) << "'" << c.in << "'";
    }
}

class OptionalNameFilters : public ::testing::Test
{
protected:
    // The complete set of filters applies on a server; the client test below overrides this state.
    void SetUp() override { sn_SetNetStateRaw(nSERVER); }
    void TearDown() override
    {
        sn_SetNetStateRaw(nSTANDALONE);
        se_filterColorNames = false;
        se_filterDarkColorNames = false;
        se_stripNames = true;
        se_stripMiddle = true;
    }
    // The owner number only shows when a name is illegal, where it ends up in the replacement,
    // such as "Player 7".
    static std::string Filtered(char const *in, int owner = 3)
    {
        tString s(in);
        se_OptionalNameFilters(s, owner);
        return s.c_str();
    }
};

TEST_F(OptionalNameFilters, DefaultsStripEndsAndCollapseBlanks)
{
    EXPECT_EQ(Filtered("  Mr   Smith  ..:"), "Mr Smith");
    EXPECT_EQ(Filtered("a \t b"), "a \t b"); // only runs of blanks collapse
    se_stripNames = false;
    se_stripMiddle = false;
    EXPECT_EQ(Filtered(" Mr  Smith."), " Mr  Smith.");
}

TEST_F(OptionalNameFilters, IllegalNamesBecomePlayerAndClient)
{
    EXPECT_EQ(Filtered("    ", 7), "Player 7");
    // The text is not empty, but nothing is left to see once the colour code is taken away, so it
    // counts as illegal.
    EXPECT_EQ(Filtered("0xff0000", 2), "Player 2");
    EXPECT_EQ(Filtered("___", 2), "Player 2"); // its log form is empty
}

TEST_F(OptionalNameFilters, ColourFilters)
{
    se_filterColorNames = true;
    EXPECT_EQ(Filtered("0xff0000Red0x000000Dark"), "RedDark");
    se_filterColorNames = false;
    // With only the dark filter on, the black code goes and the red one stays.
    se_filterDarkColorNames = true;
    EXPECT_EQ(Filtered("0xff0000Red0x000000Dark"), "0xff0000RedDark");
}

TEST_F(OptionalNameFilters, ClientsOnlyFilterColours)
{
    sn_SetNetStateRaw(nCLIENT);
    EXPECT_EQ(Filtered("  spaced  "), "  spaced  ");
}

TEST(NameCutting, CutsToOneLessThanMaxWithoutDanglingColour)
{
    struct Case
    {
        char const *in;
        char const *out;
    } const cases[] = {
        {"abcdefghijklmnopqrst", "abcdefghijklmno"}, // 20 characters keep 15
        {"abcdefghijklmno", "abcdefghijklmno"},      // 15 stay
        {"abcdefghijklmnop", "abcdefghijklmno"},     // 16 are cut
        {"abcdefghij0xff00ff", "abcdefghij"},        // a code cut in half goes
        {"abcdefg0xff00ffxyz", "abcdefg"},           // a complete code at the end goes
    };
    for (Case const &c : cases)
    {
        tColoredString s(c.in);
        // "abcdefghij0xff00ff" has 18 characters. Cutting to 15 leaves "abcdefghij0xff0", and the
        // broken code is then dropped. In "abcdefg0xff00ffxyz" the cut falls right after the code
        // (7 + 8 = 15), which would colour nothing.
        se_CutString(s, 16);
        EXPECT_EQ(std::string(s.c_str()), c.out) << c.in;
    }
}

TEST(NameEscaping, LogForms)
{
    FilterCase const cases[] = {
        {"a b", "a\\_b"}, {"50%", "50\\%"}, {"a:b", "a\\:b"}, {"a\\b", "a\\\\b"}, {"a@b", "a\\@b"},
        {"0xff", "0\\xff"}, {"\xe9t\xe9", "%E9t%E9"},
    };
    // the escaping on its own, then as the log name of a screen name
    EXPECT_EQ(std::string(se_EscapeName("a b", false).c_str()), "a\\_b");
    // The second argument set to true leaves "@" alone; the table runs with false, where it gets a
    // backslash.
    EXPECT_EQ(std::string(se_EscapeName("a@b", true).c_str()), "a@b");
    EXPECT_EQ(std::string(se_EscapeName("0x1\x01", false).c_str()), "0\\x1%01");
    for (FilterCase const &c : cases)
        EXPECT_EQ(std::string(se_EscapeName(c.in, false).c_str()), c.out) << c.in;
    // The name is filtered before it is escaped, so the blank is already "_" and gets no
    // backslash, unlike in "a b" above.
    EXPECT_EQ(std::string(se_UnauthenticatedUserName("Mr Smith").c_str()), "mr_smith");
    se_legacyLogNames = true;
    EXPECT_EQ(std::string(se_UnauthenticatedUserName("a:b").c_str()), "a:b");
    // Back to the default, both for the next check and for later tests.
    se_legacyLogNames = false;
    EXPECT_EQ(std::string(se_UnauthenticatedUserName("a:b").c_str()), "a\\:b");
}

TEST(NameSubstring, Contains)
{
    EXPECT_TRUE(Contains("", "abc"));
    EXPECT_TRUE(Contains("bc", "abc"));
    // The search is case-sensitive; the needle is the first argument.
    EXPECT_FALSE(Contains("Bc", "abc"));
    EXPECT_FALSE(Contains("abcd", "abc"));
}

TEST(EnemiesWhitelist, CommandsAddNewWordsOnly)
{
    // The commands add to these global sets, so leftovers would spoil the exact comparison.
    se_enemiesWhitelist.usernames.clear();
    se_enemiesWhitelist.ips.clear();
    // The double blank must not produce an empty word, and the second "bob" must not add anything.
    periphery_test::RunLines("WHITELIST_ENEMIES_USERNAME alice  bob\nWHITELIST_ENEMIES_USERNAME bob carl\n"
                             "WHITELIST_ENEMIES_IP 10.0.0.1\n");
    EXPECT_EQ(se_enemiesWhitelist.usernames, (std::set<tString>{"alice", "bob", "carl"}));
    EXPECT_EQ(se_enemiesWhitelist.ips, (std::set<tString>{"10.0.0.1"}));
    EXPECT_EQ(eEnemiesWhitelist::AddWords(se_enemiesWhitelist.ips, "10.0.0.1 10.0.0.2"), 1);
}
} // namespace
