// Player names as text.

#include "eNameFilter.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "eLadderLog.h"
#include "nNetwork.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tLocale.h"

// Turns player names into comparable, loggable text and keeps the switches and white lists that go
// with it. A name requested by a client passes through se_OptionalNameFilters, which edits it in
// place and, except on a client, ends with IsLegalPlayerName. That test builds the log name
// through se_FilterName and, unless legacy log names are on, se_EscapeName. Both the log name and
// the optional filters trim their ends with se_StripMatchingEnds, each passing its own character
// tests. The switches are plain globals read at each call, so a changed value applies from the
// next name on.
bool se_filterColorNames = false;
bool se_filterDarkColorNames = false;
bool se_stripNames = true;
bool se_stripMiddle = true;
bool se_allowImposters = false;
bool se_legacyLogNames = false;

namespace
{
tSettingItem<bool> s_filterColorNamesConf("FILTER_COLOR_NAMES", se_filterColorNames);
tSettingItem<bool> s_filterDarkColorNamesConf("FILTER_DARK_COLOR_NAMES", se_filterDarkColorNames);
tSettingItem<bool> s_stripNamesConf("FILTER_NAME_ENDS", se_stripNames);
tSettingItem<bool> s_stripMiddleConf("FILTER_NAME_MIDDLE", se_stripMiddle);
// Both spellings are bound to the same variable, so whichever is set last decides.
tSettingItem<bool> s_allowImpostersConf("ALLOW_IMPOSTERS", se_allowImposters);
tSettingItem<bool> s_allowImpostorsConf("ALLOW_IMPOSTORS", se_allowImposters);
tSettingItem<bool> s_legacyLogNamesConf("LEGACY_LOG_NAMES", se_legacyLogNames);
// the server's guard, not the game: a map may not change these
static tConfItemGuard const s_guardedNameFilterConf{&s_allowImpostersConf, &s_allowImpostorsConf, &s_legacyLogNamesConf};

// The 256 entries, built on first use.
struct NameFilterTable
{
    unsigned char map[256];

    void Set(int c, char out) { map[c] = static_cast<unsigned char>(out); }
    void Range(int from, int to, char out)
    {
        for (int c = from; c <= to; ++c)
            Set(c, out);
    }

    // Order matters, since later entries overwrite earlier ones: "_" everywhere, then printable
    // ASCII as itself, then capitals to lower case and "0" to "o". "B0B" and "bob" therefore give
    // the same result.
    NameFilterTable()
    {
        // everything not named below becomes "_"
        Range(1, 255, '_');
        map[0] = 0;
        for (int c = 33; c <= 126; ++c)
            map[c] = static_cast<unsigned char>(c);
        for (int c = 'A'; c <= 'Z'; ++c)
            map[c] = static_cast<unsigned char>(c - 'A' + 'a');
        Set('0', 'o');

        Set(161, '!');
        Set(162, 'c');
        Set(163, 'l');
        Set(165, 'y');
        Set(166, '|');
        Set(167, 's');
        Set(168, '"');
        Set(169, 'c');
        Set(170, 'a');
        Set(171, '"');
        Set(172, '!');
        Set(174, 'r');
        Set(176, 'o');
        Set(177, '+');
        Set(178, '2');
        Set(179, '3');
        Set(182, 'p');
        Set(183, '.');
        Set(185, '1');
        Set(187, '"');
        Range(192, 198, 'a');
        Set(199, 'c');
        Set(208, 'd');
        Set(209, 'n');
        Range(210, 214, 'o');
        Set(216, 'o');
        Set(215, 'x');
        Range(217, 220, 'u');
        Set(221, 'y');
        Set(222, 'p');
        Set(223, 's');
        Range(224, 229, 'a');
        Set(231, 'c');
        Range(232, 235, 'e');
        Range(236, 239, 'i');
        Range(240, 246, 'o');
        Set(248, 'o');
        Set(247, '/');
        Range(249, 252, 'u');
        Set(253, 'y');
        Set(254, 'p');
        Set(255, 'y');
    }
};
} // namespace

unsigned char se_NameFilterByte(unsigned char c)
{
    // Built once, on the first call, and only read afterwards. The unsigned parameter keeps the
    // index within 0..255.
    static NameFilterTable const table;
    return table.map[c];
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

tString se_NameFilterID(tString const &s)
{
    return s;
}

// With underscores tested at both ends, "__a__" gives begin 2 and end 3, so "a" is left. When the
// front scan consumes the whole text, as with "___", the result is empty. d points into s, so s
// may be assigned only after both scans are done.
void se_StripMatchingEnds(tString &s, bool (*beginTest)(char), bool (*endTest)(char))
{
    int const len = s.VisibleLen();
    char const *d = s.c_str();
    int begin = 0;
    while (begin < len && beginTest(d[begin]))
        ++begin;
    int end = len;
    // the back scan stops before the first character
    while (end - 1 > 0 && end - 1 >= begin && endTest(d[end - 1]))
        --end;
    if (end <= begin)
        s = "";
    else if (begin > 0 || end < len)
        s = s.SubStr(begin, end - begin);
}

bool Contains(tString const &needle, tString const &haystack)
{
    if (needle.Empty())
        return true;
    return std::strstr(haystack.c_str(), needle.c_str()) != nullptr;
}

tString se_FilterName(tString const &in)
{
    // Colour codes have to go before the mapping: the table turns "0" into "o", after which a code
    // starting with "0x" could no longer be recognised.
    tString stripped(tColoredString::RemoveColors(in.c_str()));
    tString out;
    for (char const *c = stripped.c_str(); *c; ++c)
        out += static_cast<char>(se_NameFilterByte(static_cast<unsigned char>(*c)));
    se_StripMatchingEnds(out, &se_IsUnderscore, &se_IsUnderscore);
    return out;
}

tString se_EscapeName(tString const &name, bool keepAt)
{
    tString out;
    // Any start value except "0" will do, so that a leading "x" is not escaped. The variable
    // follows the input characters, not the escaped output.
    char previous = 'x';
    for (char const *p = name.c_str(); *p; ++p)
    {
        char const c = *p;
        unsigned char const u = static_cast<unsigned char>(c);
        if (c == ' ')
            out += "\\_";
        else if (c == '%' || c == ':' || c == '\\')
        {
            out += '\\';
            out += c;
        }
        else if (c == '@')
            out += keepAt ? "@" : "\\@";
        else if (c == 'x' && previous == '0')
            out += "\\x";
        else if (u >= 33 && u <= 127)
            out += c;
        else
        {
            // Exactly enough for "%", two digits and the terminator; u is unsigned, so the value
            // never needs more than two digits. A tab becomes "%09".
            char hex[4];
            std::snprintf(hex, sizeof(hex), "%%%02X", u);
            out += hex;
        }
        previous = c;
    }
    return out;
}

tString se_UnauthenticatedUserName(tString const &name)
{
    tString filtered = se_FilterName(name);
    if (se_legacyLogNames)
        return filtered;
    // The table keeps ":", "%", "@" and the backslash, so these still need escaping here: "A:B" is
    // filtered to "a:b" and logged as "a\:b".
    return se_EscapeName(filtered, false);
}

bool IsLegalPlayerName(tString const &name)
{
    // Rejects names such as "___" or a row of spaces, which the filter maps to underscores and
    // then strips to nothing.
    if (se_UnauthenticatedUserName(name).Empty())
        return false;
    tString plain = tColoredString::RemoveColors(name.c_str());
    for (char const *c = plain.c_str(); *c; ++c)
        if (!se_IsBlank(*c))
            return true;
    return false;
}

// The steps run in a fixed order: colours, ends, middle, legality. Legality comes last because the
// earlier steps can leave nothing of the name.
void se_OptionalNameFilters(tString &name, int owner)
{
    if (se_filterColorNames)
        name = tColoredString::RemoveColors(name.c_str());
    else if (se_filterDarkColorNames)
        name = tColoredString::RemoveColors(name.c_str(), true);

    if (sn_GetNetState() == nCLIENT)
        return;

    // The front loses only blanks and tabs, the back also "." and ":", so " Bob: " becomes "Bob".
    if (se_stripNames)
        se_StripMatchingEnds(name, &se_IsBlank, &se_IsInvalidNameEnd);

    if (se_stripMiddle && std::strstr(name.c_str(), "  "))
    {
        tString rebuilt;
        char previous = 0;
        for (char const *c = name.c_str(); *c; ++c)
        {
            // Keeps the first space of each run, so "a   b" becomes "a b"; tabs are left as they
            // are.
            if (!(*c == ' ' && previous == ' '))
                rebuilt += *c;
            previous = *c;
        }
        name = rebuilt;
    }

    if (!IsLegalPlayerName(name))
    {
        // The owner number is appended as text, so owner 3 becomes "Player 3".
        name = "Player ";
        name << owner;
    }
}

void se_CutString(tColoredString &s, int max)
{
    // With max 16, a text of 15 stays whole and one of 16 is cut to 15.
    if (s.VisibleLen() >= max)
    {
        s = s.SubStr(0, max - 1);
        se_RemoveTrailingColorCode(s);
    }
}

// ------------------------------------------------------------ white lists

eEnemiesWhitelist se_enemiesWhitelist;

int eEnemiesWhitelist::AddWords(std::set<tString> &list, tString const &words)
{
    std::istringstream s(words.c_str());
    std::string word;
    int added = 0;
    while (s >> word)
        if (list.insert(tString(word.c_str())).second)
            ++added;
    return added;
}

namespace
{
void se_WhiteListEnemies(std::istream &s, std::set<tString> &list)
{
    tString rest;
    rest.ReadLine(s);
    int added = eEnemiesWhitelist::AddWords(list, rest);
    con << tOutput("$whitelist_enemies_success", added) << "\n";
}

void se_WhiteListEnemiesUsername(std::istream &s)
{
    se_WhiteListEnemies(s, se_enemiesWhitelist.usernames);
}

void se_WhiteListEnemiesIP(std::istream &s)
{
    se_WhiteListEnemies(s, se_enemiesWhitelist.ips);
}

tConfItemFunc s_whitelistUsernameConf("WHITELIST_ENEMIES_USERNAME", &se_WhiteListEnemiesUsername);
tConfItemFunc s_whitelistIPConf("WHITELIST_ENEMIES_IP", &se_WhiteListEnemiesIP);
} // namespace
