// Cleaning and matching player names.

#include "eNameMatch.h"

#include <cstring>

// Compares and trims strings byte by byte. The look-up template in the header uses Contains for
// its partial matches, while the character tests have the signature that se_StripMatchingEnds
// takes for either end.
bool Contains(tString const &needle, tString const &haystack)
{
    int const n = needle.VisibleLen();
    int const h = haystack.VisibleLen();
    if (n == 0)
        return true;
    char const *hay = haystack.c_str();
    char const *pin = needle.c_str();
    for (int start = 0; start + n <= h; ++start)
        if (std::memcmp(hay + start, pin, n) == 0)
            return true;
    return false;
}

void se_StripMatchingEnds(tString &str, eCharacterTest beginTest, eCharacterTest endTest)
{
    char const *text = str.c_str();
    int const len = static_cast<int>(std::strlen(text));
    int begin = 0;
    while (begin < len && beginTest(text[begin]))
        ++begin;
    int end = len; // one past the last kept character
    // For two blanks followed by "Bob.:" begin is 2 and end drops from 7 to 5, which keeps three
    // characters. A lone "." survives an end test that matches it, because index 0 is not examined
    // here.
    while (end - 1 > 0 && end - 1 >= begin && endTest(text[end - 1]))
        --end;
    if (end <= begin)
    {
        str = "";
        return;
    }
    str = str.SubStr(begin, end - begin);
}

bool se_IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool se_IsInvalidNameEnd(char c)
{
    return se_IsBlank(c) || c == '.' || c == ':';
}

bool se_IsUnderscore(char c)
{
    return c == '_';
}

tString se_NameFilterID(tString const &name)
{
    return name;
}
