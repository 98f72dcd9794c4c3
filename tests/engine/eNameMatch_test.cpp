// Cleaning and matching player names: substring test, end stripping, the
// character tests and the look-up core.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eNameMatch.h"

TEST(NameMatch, Contains)
{
    // The needle comes first, then the text searched. In the last two rows a first attempt fails
    // part way: "cab" starts at offset 2 of "abcab", and "aab" at offset 1 of "aaab", overlapping
    // the failed try at offset 0.
    struct Case
    {
        char const *needle, *haystack;
        bool contained;
    } const cases[] = {
        {"", "", true},      {"", "abc", true},    {"abc", "abc", true}, {"bc", "abc", true},
        {"ab", "abc", true}, {"abcd", "abc", false}, {"B", "abc", false}, // case sensitive
        {"a", "", false},    {"cab", "abcab", true}, {"aab", "aaab", true},
    };
    for (Case const &c : cases)
        EXPECT_EQ(Contains(c.needle, c.haystack), c.contained) << c.needle << " in " << c.haystack;
}

TEST(NameMatch, CharacterTests)
{
    // In this table each blank is also an invalid name end, but not the other way round: '.' and
    // ':' are bad only at the end. A newline passes none of the tests.
    struct Case
    {
        char c;
        bool blank, invalidEnd, underscore;
    } const cases[] = {
        {' ', true, true, false}, {'\t', true, true, false}, {'.', false, true, false},
        {':', false, true, false}, {'_', false, false, true}, {'a', false, false, false},
        {'\n', false, false, false},
    };
    for (Case const &c : cases)
    {
        // Failures print the character code, since a tab or newline would be invisible in the
        // message.
        EXPECT_EQ(se_IsBlank(c.c), c.blank) << int(c.c);
        EXPECT_EQ(se_IsInvalidNameEnd(c.c), c.invalidEnd) << int(c.c);
        EXPECT_EQ(se_IsUnderscore(c.c), c.underscore) << int(c.c);
    }
    // The identity filter must leave blanks, case and underscores as they are.
    EXPECT_EQ(std::string(se_NameFilterID("  A b_ ").c_str()), "  A b_ ");
}

TEST(NameMatch, StripMatchingEnds)
{
    // The first test is used from the front, the second from the back. For "  Bob.:" the front
    // scan drops two blanks and the back scan drops ':' and then '.', leaving "Bob". The last row
    // keeps "_" because the front test doesn't match it and the back scan doesn't remove the first
    // character.
    struct Case
    {
        char const *in;
        eCharacterTest begin, end;
        char const *out;
    } const cases[] = {
        {"  Bob.:", se_IsBlank, se_IsInvalidNameEnd, "Bob"},
        {"....", se_IsBlank, se_IsInvalidNameEnd, "."},       // the back scan keeps the first character
        {"   ", se_IsBlank, se_IsInvalidNameEnd, ""},         // the scans meet
        {" .", se_IsBlank, se_IsInvalidNameEnd, ""},
        {"", se_IsBlank, se_IsInvalidNameEnd, ""},
        {"a b . c", se_IsBlank, se_IsInvalidNameEnd, "a b . c"},
        {"__x_y__", se_IsUnderscore, se_IsUnderscore, "x_y"},
        {"___", se_IsUnderscore, se_IsUnderscore, ""},
        {"_", se_IsBlank, se_IsUnderscore, "_"},
    };
    for (Case const &c : cases)
    {
        // Stripping changes the string in place, so each case works on its own tString.
        tString s(c.in);
        se_StripMatchingEnds(s, c.begin, c.end);
        EXPECT_EQ(std::string(s.c_str()), c.out) << "'" << c.in << "'";
    }
}

namespace
{
struct Named
{
    std::string name;
    bool hidden = false;
};

tString NameOf(Named const *n)
{
    return tString(n->name.c_str());
}
tString Lower(tString const &s)
{
    // Copies first because tToLower works in place; the caller's name must stay unchanged.
    tString l(s);
    tToLower(l);
    return l;
}
} // namespace

TEST(NameMatch, LookUpCore)
{
    // The order and the names matter to the table below. "lice" sits at offset 1 in Alice and at
    // offset 2 in Malice, so both count but Alice is returned. The hidden entry also contains
    // "Ali" and would raise the counts if it were not skipped.
    std::vector<Named> players = {{"Alice"}, {"Malice"}, {"Bob"}, {"Ali"}, {"Hidden Ali", true}};
    // Hands out pointers into the vector, so players must not grow while results are in use.
    auto at = [&](int i) { return &players[i]; };
    auto hide = [](Named const *candidate, Named const *) { return candidate->hidden; };

    struct Case
    {
        char const *buffer;
        bool lower; // filter through lower case, else the identity filter
        char const *found;
        int matches;
    } const cases[] = {
        {"Ali", false, "Ali", 1},      // exact match wins over containing names
        {"lice", false, "Alice", 2},   // two partial matches: the one nearest the front
        {"ALICE", false, nullptr, 0},  // case matters with the identity filter
        {"ALICE", true, "Alice", 1},
        {"Hidden", false, nullptr, 0}, // hidden players are skipped
        {"", false, "Alice", 4},       // an empty buffer is in every name
        {"zz", false, nullptr, 0},
    };
    for (Case const &c : cases)
    {
        // No case expects -1, so a look-up that forgot to set the count would fail the check.
        int matches = -1;
        // The 5 is the number of entries in players and has to change with that list.
        Named *found = c.lower ? se_CompareBufferToNames<Named>(c.buffer, matches, nullptr, 5, at, NameOf, Lower, hide)
                               : se_CompareBufferToNames<Named>(c.buffer, matches, nullptr, 5, at, NameOf,
                                                                se_NameFilterID, hide);
        EXPECT_EQ(matches, c.matches) << c.buffer;
        if (!c.found)
            EXPECT_EQ(found, nullptr) << c.buffer;
        else
        {
            ASSERT_NE(found, nullptr) << c.buffer;
            EXPECT_EQ(found->name, c.found) << c.buffer;
        }
    }
}
