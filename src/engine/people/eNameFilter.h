#ifndef VX_ENAMEFILTER_H
#define VX_ENAMEFILTER_H

// Player names as text: the filter that makes ladder-log-safe names, the
// optional filters of names clients ask for, the legality test, cutting,
// the escaped log form and the enemies white lists.

#include <set>

#include "tString.h"

class ePlayerNetID;

// "FILTER_COLOR_NAMES", "FILTER_DARK_COLOR_NAMES", "FILTER_NAME_ENDS",
// "FILTER_NAME_MIDDLE", "ALLOW_IMPOSTERS"/"ALLOW_IMPOSTORS",
// "LEGACY_LOG_NAMES"
extern bool se_filterColorNames;
extern bool se_filterDarkColorNames;
extern bool se_stripNames;
extern bool se_stripMiddle;
extern bool se_allowImposters;
extern bool se_legacyLogNames;

// The filter table: one output byte per input byte (0..255).
unsigned char se_NameFilterByte(unsigned char c);

// Character tests of the end stripping.
bool se_IsBlank(char c);
bool se_IsInvalidNameEnd(char c);
bool se_IsUnderscore(char c);
// the identity filter of look-ups
tString se_NameFilterID(tString const &s);

// Removes characters from the front while beginTest holds and from the back
// while endTest holds; the back scan never removes the first character.
void se_StripMatchingEnds(tString &s, bool (*beginTest)(char), bool (*endTest)(char));

// needle occurs in haystack (case-sensitive); an empty needle always does
bool Contains(tString const &needle, tString const &haystack);

// The ladder-log name filter: colour codes removed, every byte mapped
// through the table, underscores stripped at both ends.
tString se_FilterName(tString const &in);

// The escaped form of a login or log name (bytes outside "!".."~" as "%XX",
// blanks as "\_", "%", ":" and the backslash escaped, "@" unless keepAt, and
// an "x" after "0" so that colour codes cannot form).
tString se_EscapeName(tString const &name, bool keepAt);

// The log name of a player that is not logged in.
tString se_UnauthenticatedUserName(tString const &name);

// Legal: the log form is not empty and the text without colour codes holds
// a character other than blanks and tabs.
bool IsLegalPlayerName(tString const &name);

// The optional filters a name from a client passes (on a client only the
// colour filters); an illegal result becomes "Player <owner>".
void se_OptionalNameFilters(tString &name, int owner);

// max characters or more: cut to max - 1 and a dangling colour code removed
void se_CutString(tColoredString &s, int max);

// Whether the log name is taken by another player than `player` (or reserved
// for another user).
bool se_IsNameTaken(tString const &userName, ePlayerNetID const *player);
// How often a name was checked by se_IsNameTaken so far: what the frame's
// name cache saves shows here.
unsigned se_NameTakenChecks();

// The enemies white lists ("WHITELIST_ENEMIES_USERNAME", "WHITELIST_ENEMIES_IP").
class eEnemiesWhitelist
{
public:
    std::set<tString> usernames;
    std::set<tString> ips;
    // adds the blank-separated words; returns how many were new
    static int AddWords(std::set<tString> &list, tString const &words);
};
extern eEnemiesWhitelist se_enemiesWhitelist;

#endif
