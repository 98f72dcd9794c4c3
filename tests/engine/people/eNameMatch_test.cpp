// The character tests and substring cases of name matching that the name
// filter tests leave open.

#include <gtest/gtest.h>

#include <string>

#include "eNameFilter.h"

// Runs edge cases of the substring search, then of the single-character tests and of the stripping
// function that takes such tests as arguments.
TEST(NameMatchCases, SubstringEdges)
{
    struct Case
    {
        char const *needle, *haystack;
        bool contained;
    } const cases[] = {
        {"", "", true},
        {"a", "", false},
        {"aab", "aaab", true},   // a false start one byte earlier
        {"cab", "abcab", true},  // at the very end
        {"abc", "abc", true},
    };
    for (Case const &c : cases)
        EXPECT_EQ(Contains(c.needle, c.haystack), c.contained) << c.needle << " in " << c.haystack;
}

TEST(NameMatchCases, CharacterTestsAndUnderscoreEnds)
{
    // Every blank here is also an invalid end, but "." and ":" are invalid ends without being
    // blanks. A newline is neither.
    struct Case
    {
        char c;
        bool blank, invalidEnd, underscore;
    } const cases[] = {
        {' ', true, true, false},  {'\t', true, true, false}, {'.', false, true, false},
        {':', false, true, false}, {'_', false, false, true}, {'a', false, false, false},
        {'\n', false, false, false},
    };
    for (Case const &c : cases)
    {
        EXPECT_EQ(se_IsBlank(c.c), c.blank) << int(c.c);
        EXPECT_EQ(se_IsInvalidNameEnd(c.c), c.invalidEnd) << int(c.c);
        EXPECT_EQ(se_IsUnderscore(c.c), c.underscore) << int(c.c);
    }
    // The text comes back unchanged, where se_FilterName would reduce it to "a".
    EXPECT_EQ(std::string(se_NameFilterID(" A_ ").c_str()), " A_ ");

    struct Strip
    {
        char const *in, *out;
    } const strips[] = {{"__x_y__", "x_y"}, {"___", ""}, {"_", ""}, {"x_", "x"}};
    for (Strip const &c : strips)
    {
        tString s(c.in);
        // With the underscore test at both ends the front scan can use up the whole text, so "___"
        // becomes empty.
        se_StripMatchingEnds(s, &se_IsUnderscore, &se_IsUnderscore);
        EXPECT_EQ(std::string(s.c_str()), c.out) << c.in;
    }
}
