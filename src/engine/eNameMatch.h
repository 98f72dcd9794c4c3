#ifndef VX_ENAMEMATCH_H
#define VX_ENAMEMATCH_H

// The small string functions with which player names are cleaned and looked
// up from typed fragments.
//
//     tString name("  Bob.:");
//     se_StripMatchingEnds(name, se_IsBlank, se_IsInvalidNameEnd);   // "Bob"

#include "tString.h"

// Whether needle occurs in haystack as a contiguous run of bytes (case
// sensitive); an empty needle is always contained.
bool Contains(tString const &needle, tString const &haystack);

// A character test of the end stripping.
typedef bool (*eCharacterTest)(char c);

// Removes characters from the front while beginTest holds and from the back
// while endTest holds. The back scan never removes the first character; when
// the two scans meet the string becomes empty.
void se_StripMatchingEnds(tString &str, eCharacterTest beginTest, eCharacterTest endTest);

bool se_IsBlank(char c);           // blank or tab
bool se_IsInvalidNameEnd(char c);  // blank, tab, "." or ":"
bool se_IsUnderscore(char c);      // "_"

// The identity filter of look-ups.
tString se_NameFilterID(tString const &name);

// The look-up core over count candidates, at(i) giving the i-th (null ones
// are skipped). The buffer and each candidate's name (nameOf) pass through
// filter; candidates for which hide(candidate, requester) is true are left
// out. The walk runs from the last candidate to the first: an exact match
// ends it with matches = 1; otherwise every candidate whose name contains
// the buffer counts, and the one nearest the front is returned. Null when
// nothing matched; the caller judges ambiguity by matches.
template <class P, class At, class NameOf, class Filter, class Hide>
P *se_CompareBufferToNames(tString const &buffer, int &matches, P const *requester, int count, At at, NameOf nameOf,
                           Filter filter, Hide hide)
{
    matches = 0;
    P *result = nullptr;
    tString const wanted = filter(buffer);
    for (int i = count - 1; i >= 0; --i)
    {
        P *candidate = at(i);
        if (!candidate || hide(candidate, requester))
            continue;
        tString const name = filter(nameOf(candidate));
        if (name == wanted)
        {
            matches = 1;
            return candidate;
        }
        if (Contains(wanted, name))
        {
            result = candidate;
            ++matches;
        }
    }
    return result;
}

#endif
