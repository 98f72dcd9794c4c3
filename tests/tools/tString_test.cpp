/*
 * Exercises tString, tColoredString, tColor and the free text functions around them through their
 * public calls. Most tests walk a table of inputs with expected results and stream the input into
 * the failure message, so a failing row can be told from its neighbours. Small helpers turn
 * tString results into std::string values for comparison. Colour removal is also checked against a
 * slow reference routine on generated texts, and a final loop feeds mixed text to the colour, word
 * and stream routines. Two tests change a global setting and put it back, since tests in one
 * process share it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tColor.h"
#include "tString.h"

namespace
{
// Copies up to the first zero byte, so the terminator that Len counts is not part of the result.
std::string Str(const tString &s)
{
    return std::string(s.c_str());
}

// Collects tokens until extraction fails. One tString serves every read, so each extraction has to
// replace the previous token and not append to it. Input that is empty or only whitespace gives an
// empty vector.
std::vector<std::string> Tokens(const std::string &input)
{
    std::istringstream in(input);
    std::vector<std::string> out;
    tString token;
    while (in >> token)
        out.push_back(Str(token));
    return out;
}

// The loop ends on the return value of ReadLine, so a last line without a newline must still count
// as read: "tail" gives one line. The translate flag is handed through and decides whether
// backslash escapes are resolved.
std::vector<std::string> ReadLines(const std::string &input, bool translate)
{
    std::istringstream in(input);
    std::vector<std::string> out;
    tString line;
    while (line.ReadLine(in, translate))
        out.push_back(Str(line));
    return out;
}
} // namespace

// ---------------------------------------------------------------------------
// length and appending

TEST(tString, StoredLengthCountsTheTerminator)
{
    // Len includes the terminator and VisibleLen does not: empty is 1, "a" is 2, and "abc" is 4
    // against 3 visible characters.
    tString s;
    EXPECT_EQ(1, s.Len());
    EXPECT_STREQ("", s);
    s += 'a';
    EXPECT_EQ(2, s.Len());
    EXPECT_STREQ("a", s);
    s += "bc";
    EXPECT_EQ(4, s.Len());
    EXPECT_EQ(3, s.VisibleLen());

    // The cast picks the const char* overload. A null text counts as the empty text, both when
    // constructing (Len 1) and when appending (no change).
    tString fromNull(static_cast<const char *>(nullptr));
    EXPECT_EQ(1, fromNull.Len());
    s += static_cast<const char *>(nullptr);
    EXPECT_STREQ("abc", s);
}

TEST(tString, LengthZeroReadsEmptyAndAppendsLikeEmpty)
{
    tString s("abc");
    // Clear leaves Len 0, a state distinct from the default string with Len 1. Both must read as
    // "" everywhere, so code that looks at Len - 1 has to handle 0 as well.
    s.Clear();
    EXPECT_EQ(0, s.Len());
    EXPECT_STREQ("", s);
    EXPECT_TRUE(s.Empty());
    std::ostringstream o;
    o << s;
    EXPECT_EQ("", o.str());

    // From length 0 the append has to supply the terminator itself: one character plus terminator
    // makes 2, the same as appending to an empty string.
    s += 'x';
    EXPECT_EQ(2, s.Len());
    EXPECT_STREQ("x", s);

    tString a, b;
    a.Clear();
    b.Clear();
    a += b;
    EXPECT_EQ(0, a.Len()) << "length 0 plus length 0 stays length 0";
    // c is default constructed and so has Len 1. Appending it brings a terminator along, which
    // lifts a from 0 to 1 although no visible character is added.
    tString c;
    a += c;
    EXPECT_EQ(1, a.Len());
}

TEST(tString, AppendStringsAndSelf)
{
    tString s("ab");
    s += tString("cd");
    EXPECT_STREQ("abcd", s);
    EXPECT_EQ(5, s.Len());
    // Source and destination are one object. The text must double exactly once, even if growing
    // moves the storage that is being read.
    s += s;
    EXPECT_STREQ("abcdabcd", s);
    s += s.c_str() + 6; // a raw text inside the string's own storage
    EXPECT_STREQ("abcdabcdcd", s);
    // Assignment from the string's own storage: offset 8 in the ten characters "abcdabcdcd" is the
    // final "cd", which must be read before it is overwritten or released.
    s = s.c_str() + 8;
    EXPECT_STREQ("cd", s);
    // operator+ builds a new string. The last check of this test confirms that s itself is still
    // "cd".
    EXPECT_STREQ("cdx", s + 'x');
    EXPECT_STREQ("cdyz", s + "yz");
    EXPECT_STREQ("cd", s);
}

TEST(tString, LongAppendGrowsAndKeepsContent)
{
    tString s;
    std::string expected;
    for (int i = 0; i < 5000; ++i)
    {
        char c = (char)('a' + i % 26);
        s += c;
        expected += c;
    }
    EXPECT_EQ(expected, Str(s));
    EXPECT_EQ(5001, s.Len());
}

// Text built a character at a time (colour removal, filters, escapes) must
// cost a constant per character: the storage grows by a share of what it
// holds, never by a fixed step, and keeps every character and the
// terminator on the way.
TEST(tString, GrowthIsGeometricAndKeepsContent)
{
    struct Case
    {
        const char *name;
        // A plain function pointer is enough because the lambdas capture nothing and therefore
        // convert to one.
        void (*append)(tString &s, int i);
        int step; // visible characters each append adds
    } cases[] = {
        {"character", [](tString &s, int i) { s += (char)('a' + i % 26); }, 1},
        {"raw text", [](tString &s, int i) { s += (i % 2) ? "xyz" : "0x1"; }, 3},
        {"string", [](tString &s, int) { s += tString("pq"); }, 2},
    };
    for (auto const &c : cases)
    {
        // Divides by the step so that each case ends near the same text length: 524288 appends of
        // one character, 262144 of two or 174762 of three. One growth limit then fits all the
        // cases.
        const int appends = (1 << 19) / c.step;
        tString s;
        int grown = 0;
        int size = s.Size();
        for (int i = 0; i < appends; ++i)
        {
            c.append(s, i);
            // Size is the room held and Len the part in use, so a changed Size marks one growth
            // step. Room must cover Len after each step; ASSERT stops at the first violation.
            if (s.Size() != size)
            {
                ++grown;
                size = s.Size();
                ASSERT_GE(s.Size(), s.Len()) << c.name;
            }
        }
        EXPECT_EQ(appends * c.step + 1, s.Len()) << c.name;
        // The last counted element must be the terminator. The strlen check after it shows that no
        // earlier zero byte slipped into the text.
        EXPECT_EQ(0, s.Data()[s.Len() - 1]) << c.name;
        EXPECT_EQ((size_t)(appends * c.step), std::strlen(s.c_str())) << c.name;
        // half a million characters: about 30 steps at half again each
        // time, some 130 at a fixed step of 4,096
        EXPECT_LT(grown, 45) << c.name;
    }

    // the content survives every growth step
    tString s;
    std::string expected;
    for (int i = 0; i < 100000; ++i)
    {
        // 7 and 26 share no factor, so the letters still run through the whole alphabet, but in an
        // order where a shifted or repeated block would show.
        char c = (char)('a' + (i * 7) % 26);
        s += c;
        expected += c;
        // Mixes eight-character appends into the single ones. It runs for i = 0, 1000, up to
        // 99000, so 100 times, and the final text has 100800 characters.
        if (i % 1000 == 0)
        {
            s += "0xRESETT";
            expected += "0xRESETT";
        }
    }
    EXPECT_EQ(expected, Str(s));
    EXPECT_EQ((int)expected.size() + 1, s.Len());

    // a string of length 0 grows like the empty string
    tString cut("abc");
    cut.Clear();
    cut += 'q';
    EXPECT_STREQ("q", cut);
    EXPECT_EQ(2, cut.Len());
}

TEST(tString, StreamedValuesUseDefaultFormatting)
{
    tString s;
    // Numbers come out as a default stream prints them, with six significant digits, which is why
    // 12345678.0 becomes 1.23457e+07.
    s << 0.5 << ' ' << 12345678.0 << ' ' << 7 << ' ' << 3u << ' ' << 2.5f << ' '
      << std::string("std") << ' ' << tString("t") << ' ' << "raw";
    EXPECT_STREQ("0.5 1.23457e+07 7 3 2.5 std t raw", s);

    tColoredString c;
    c << "x" << 1;
    EXPECT_STREQ("x1", c);
}

// ---------------------------------------------------------------------------
// readers

TEST(tString, TokenReading)
{
    // The rows fix the token rules. A backslash before a space or quote makes it part of the
    // token, and backslash-n becomes a newline; before other letters, or at the very end, the
    // backslash stays. Quotes group text and are dropped, and the other kind of quote inside them
    // is ordinary. A closing quote ends the token at once, so "a b"c gives two tokens. An unclosed
    // quote takes everything to the end.
    struct Case
    {
        const char *input;
        std::vector<std::string> tokens;
    } cases[] = {
        {"a\\ b c", {"a b", "c"}},
        {"'x y' z", {"x y", "z"}},
        {"\"q\\\"uote\" next", {"q\"uote", "next"}},
        {"a\\nb", {"a\nb"}},
        {"a\\qb", {"a\\qb"}},
        {"ab\\", {"ab\\"}},
        {"  \t\r\n  x", {"x"}},
        {"\"a b\"c", {"a b", "c"}},
        {"'don\\'t' \"it's\"", {"don't", "it's"}},
        {"one\ttwo\rthree\nfour", {"one", "two", "three", "four"}},
        {"\"open quote runs to the end", {"open quote runs to the end"}},
        {"", {}},
        {"   ", {}},
    };
    for (auto const &c : cases)
        EXPECT_EQ(c.tokens, Tokens(c.input)) << "input: " << c.input;
}

TEST(tString, TokenReadingLeavesTheDelimiterInTheStream)
{
    // Reads one token only and then looks at the stream: the space that ended the word must still
    // be there for whoever reads next.
    std::istringstream in("word rest of line");
    tString token;
    in >> token;
    EXPECT_STREQ("word", token);
    EXPECT_EQ(' ', in.peek());
}

TEST(tString, LineReading)
{
    // Leading blanks of a line are skipped, trailing ones stay, and the skipping stops at the line
    // end, so a blank line yields "". Carriage return and newline each end a line, hence the empty
    // entry between "a" and "b". With translate, a backslash before a real newline joins two lines
    // and keeps the newline; backslash-n, escaped quotes, backslashes and spaces are resolved,
    // while backslash-t stays as two characters.
    struct Case
    {
        const char *input;
        bool translate;
        std::vector<std::string> lines;
    } cases[] = {
        {"  abc  \nnext", false, {"abc  ", "next"}},
        {"a\r\nb", false, {"a", "", "b"}},
        {"   \nX", false, {"", "X"}},
        {"one\\\ntwo\nthree", true, {"one\ntwo", "three"}},
        {"a\\nb", true, {"a\nb"}},
        {"a\\nb", false, {"a\\nb"}},
        {"a\\tb", true, {"a\\tb"}},
        {"q\\\"\\'\\\\\\ x", true, {"q\"'\\ x"}},
        {"x\\", true, {"x\\"}},
        {"tail", false, {"tail"}},
    };
    for (auto const &c : cases)
        EXPECT_EQ(c.lines, ReadLines(c.input, c.translate)) << "input: " << c.input;
}

TEST(tString, ToInt)
{
    // A number counts only if it ends at the text's end or at a blank: "42 " is 42, but "42a" is
    // 0. A sign is not accepted, and a start beyond the end gives 0. Callers cannot tell a failed
    // read from a real "0".
    struct Case
    {
        const char *text;
        int start;
        int value;
    } cases[] = {
        {"42", 0, 42}, {"42 ", 0, 42}, {"42a", 0, 0}, {"-5", 0, 0}, {"", 0, 0},
        {"ab 17", 3, 17}, {"17", 5, 0}, {"0", 0, 0}, {"007", 0, 7},
    };
    for (auto const &c : cases)
        EXPECT_EQ(c.value, tString(c.text).toInt(c.start)) << c.text << " from " << c.start;
}

// ---------------------------------------------------------------------------
// comparison and search

TEST(tString, ComparisonIsByByteAndNullIsSmallest)
{
    tString abc("abc");
    EXPECT_TRUE(abc < tString("abd"));
    // Byte order, not dictionary order: 'B' is 66 and 'a' is 97, so upper case sorts first.
    EXPECT_TRUE(tString("B") < tString("a"));
    EXPECT_TRUE(abc == "abc");
    EXPECT_TRUE("abc" == abc);
    EXPECT_TRUE(abc != "abd");
    EXPECT_TRUE(abc <= "abc");
    EXPECT_TRUE(abc >= "abc");
    EXPECT_TRUE("abb" < abc);

    // A typed pointer variable keeps the const char* overloads in play on either side of the
    // operator. Null is smaller than every string, so each ordering has to hold in both operand
    // orders.
    const char *null = nullptr;
    EXPECT_FALSE(abc == null);
    EXPECT_FALSE(null == abc);
    EXPECT_TRUE(abc != null);
    EXPECT_TRUE(null != abc);
    EXPECT_TRUE(abc > null);
    EXPECT_TRUE(abc >= null);
    EXPECT_TRUE(null < abc);
    EXPECT_TRUE(null <= abc);
    EXPECT_FALSE(abc < null);
    EXPECT_FALSE(abc <= null);
    EXPECT_FALSE(null > abc);
    EXPECT_FALSE(null >= abc);
    // Null and empty differ here, unlike in construction: even an empty string is greater than
    // null.
    EXPECT_TRUE(tString() > null);

    EXPECT_EQ(1, abc.Compare(nullptr));
    // The second argument asks for a comparison that ignores case.
    EXPECT_EQ(0, abc.Compare("ABC", true));
    EXPECT_NE(0, abc.Compare("ABC", false));

    tString zero;
    zero.Clear();
    EXPECT_TRUE(zero == "");
}

TEST(tString, CompareAlphaNumerical)
{
    // The sign is reversed compared with strcmp: 1 means a sorts before b. Digit runs compare as
    // numbers, so "a2" comes before "a10" since 2 < 10, although '2' is greater than '1' as a
    // byte. A text that is a prefix of the other comes first.
    struct Case
    {
        const char *a, *b;
        int result;
    } cases[] = {
        {"a2", "a10", 1},  {"a10", "a2", -1}, {"abc", "abc", 0}, {"ab", "abc", 1},
        {"x0y", "x0z", 1}, {"b", "a", -1},    {"file9.txt", "file10.txt", 1},
    };
    for (auto const &c : cases)
        EXPECT_EQ(c.result, tString::CompareAlphaNumerical(c.a, c.b)) << c.a << " vs " << c.b;
}

TEST(tString, SearchingAndLists)
{
    // The position is that of the first match, or -1. An empty sought text is never found. In
    // "aab" the attempt at 0 fails on its second character, and the search must resume at 1, not
    // after the characters already compared.
    struct PosCase
    {
        const char *text, *sought;
        int pos;
    } positions[] = {
        {"abc", "bc", 1}, {"abc", "bcd", -1}, {"abc", "", -1}, {"", "a", -1}, {"abab", "ab", 0},
        {"aab", "ab", 1},
    };
    for (auto const &c : positions)
    {
        EXPECT_EQ(c.pos, tString(c.text).StrPos(c.sought)) << c.text << " / " << c.sought;
        EXPECT_EQ(c.pos, tString(c.text).StrPos(tString(c.sought))) << c.text << " / " << c.sought;
    }

    // Only whole words count, bounded by commas, spaces or the ends of the list. A hit inside a
    // longer word must not end the search: "alphabet, alpha" still finds "alpha" further on. An
    // empty word is not in any list.
    struct ListCase
    {
        const char *list, *word;
        bool found;
    } lists[] = {
        {"alpha, beta gamma", "beta", true}, {"alphabet", "alpha", false},
        {"alphabet, alpha", "alpha", true},  {"", "a", false},
        {"gamma", "gamma", true},            {"xbeta,beta", "beta", true},
        {"betax beta2", "beta", false},      {"a,b", "", false},
    };
    for (auto const &c : lists)
        EXPECT_EQ(c.found, tIsInList(c.list, c.word)) << c.list << " / " << c.word;

    EXPECT_TRUE(tString("abc").StartsWith("ab"));
    // An empty prefix or suffix matches, whereas StrPos reports an empty text as not found. A
    // prefix or suffix longer than the text does not match.
    EXPECT_TRUE(tString("abc").StartsWith(""));
    EXPECT_FALSE(tString("ab").StartsWith(tString("abc")));
    EXPECT_TRUE(st_StringEndsWith("file.cfg", ".cfg"));
    EXPECT_FALSE(st_StringEndsWith("a", "abc"));
    EXPECT_TRUE(st_StringEndsWith("x", ""));
    EXPECT_FALSE(st_StringEndsWith(tString("file.cfgx"), tString(".cfg")));
}

// ---------------------------------------------------------------------------
// pieces and edits

TEST(tString, PiecesAndEdits)
{
    // A count past the end is clipped and -1 means the rest of the text. A start at or behind the
    // end gives an empty string, not an error.
    struct SubCase
    {
        const char *text;
        int start, count;
        const char *result;
    } subs[] = {
        {"abcdef", 2, 100, "cdef"}, {"abc", 10, 1, ""}, {"abcdef", 1, 2, "bc"},
        {"abcdef", 2, -1, "cdef"},  {"abc", 3, 1, ""},  {"abc", 0, 0, ""},
    };
    for (auto const &c : subs)
    {
        tString sub = tString(c.text).SubStr(c.start, c.count);
        EXPECT_STREQ(c.result, sub) << c.text;
        // Even an empty piece carries its terminator, so its Len is 1 and not the 0 that Clear
        // leaves.
        EXPECT_EQ((int)std::strlen(c.result) + 1, sub.Len()) << c.text;
    }
    EXPECT_STREQ("def", tString("abcdef").SubStr(3));

    // A negative count removes characters before start: 3 and -2 on "abcdef" take positions 1 and
    // 2, leaving "adef". Unlike SubStr, nothing is clipped: a range that leaves the text on either
    // side changes nothing, as with start 2 and count 5 on "abc". The smallest int is written as
    // -2147483647 - 1 because 2147483648 does not fit an int.
    struct RemoveCase
    {
        const char *text;
        int start, count;
        const char *result;
    } removes[] = {
        {"abcdef", 1, 2, "adef"}, {"abcdef", 3, -2, "adef"}, {"abc", 0, 3, ""},
        {"abc", 2, 5, "abc"},     {"abc", -1, 1, "abc"},     {"abc", 1, 0, "abc"},
        {"abc", 1, -2, "abc"},
        // extreme arguments are refused, not overflowed
        {"abc", 1, 2147483647, "abc"}, {"abc", 2147483647, 2, "abc"},
        {"abc", 1, -2147483647 - 1, "abc"}, {"abc", -2147483647 - 1, -2, "abc"},
    };
    for (auto const &c : removes)
    {
        tString s(c.text);
        s.RemoveSubStr(c.start, c.count);
        EXPECT_STREQ(c.result, s) << c.text << " " << c.start << " " << c.count;
        EXPECT_EQ((int)std::string(c.result).size() + 1, s.Len());
    }

    // The limit applies to the kept text only; the dots come on top, so the result here has six
    // characters. Text that fits gets no dots.
    EXPECT_STREQ("abc...", tString("abcdef").Truncate(3));
    EXPECT_STREQ("abc", tString("abc").Truncate(3));
    // Blanks inside the text go as well, not just those at the ends.
    EXPECT_STREQ("ab", tString(" a b\t").StripWhitespace());
    EXPECT_STREQ("cba", tString("abc").Reverse());

    tString mixed("MiXed 1");
    tToLower(mixed);
    EXPECT_STREQ("mixed 1", mixed);
    tToUpper(mixed);
    EXPECT_STREQ("MIXED 1", mixed);
}

TEST(tString, SetPosPadsAndCuts)
{
    // The position counts the terminator, like Len. Cutting "abcdefg" to 5 keeps three letters, a
    // space and the terminator. Without cutting, at least one space is still added, so "abcd" at 5
    // ends with Len 6. Cutting to 0 gives Len 0.
    struct Case
    {
        const char *text;
        int pos;
        bool cut;
        const char *result;
        int len;
    } cases[] = {
        {"abcdefg", 5, true, "abc ", 5}, {"ab", 5, false, "ab  ", 5},
        {"abcd", 5, false, "abcd ", 6},  {"abcdefg", 5, false, "abcdefg ", 9},
        {"abc", 0, true, "", 0},         {"", 3, true, "  ", 3},
    };
    for (auto const &c : cases)
    {
        tString s(c.text);
        s.SetPos(c.pos, c.cut);
        EXPECT_STREQ(c.result, s) << c.text << " " << c.pos << " " << c.cut;
        EXPECT_EQ(c.len, s.Len()) << c.text << " " << c.pos << " " << c.cut;
    }
}

TEST(tString, NetFilter)
{
    tString s("a\tb\x01");
    s.NetFilter();
    EXPECT_STREQ("a b_", s);

    tString bytes;
    // The bytes sit on the edges of the filter's ranges. Newline and 160 become spaces, 31 and the
    // range ends 127 and 159 become underscores, and 32, 126, 161 and 255 pass unchanged.
    const unsigned char raw[] = {10, 31, 32, 126, 127, 159, 160, 161, 255};
    for (unsigned char b : raw)
        bytes += (char)b;
    bytes.NetFilter();
    const unsigned char expected[] = {' ', '_', ' ', '~', '_', '_', ' ', 161, 255};
    ASSERT_EQ(10, bytes.Len());
    // The cast matters where char is signed: byte 161 would otherwise read as -95 and not equal
    // the expected value.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(expected[i], (unsigned char)bytes[i]) << "byte " << (int)raw[i];
}

TEST(tString, WordMovement)
{
    // Both functions return a signed offset from pos, not a new position. From 5 in "hello world"
    // the single space and the word after it are crossed together, giving 6. From 1 in "a,, b" the
    // run of three delimiters is crossed alone, giving 3. At either end of the text the offset
    // outwards is 0.
    struct Case
    {
        const char *text;
        int pos;
        int right;
        int left;
    } cases[] = {
        {"hello world", 0, 5, 0},   {"hello world", 5, 6, -5}, {"hello world", 6, 5, -6},
        {"hello world", 11, 0, -5}, {"a,, b", 1, 3, -1},       {"hello world", 3, 2, -3},
    };
    for (auto const &c : cases)
    {
        tString s(c.text);
        EXPECT_EQ(c.right, s.PosWordRight(c.pos)) << c.text << " at " << c.pos;
        EXPECT_EQ(c.left, s.PosWordLeft(c.pos)) << c.text << " at " << c.pos;
    }

    tString s("hello world");
    // Removal reports the same signed offset as the movement: -5 for "world", then 5 for "hello",
    // which leaves the single space.
    EXPECT_EQ(-5, s.RemoveWordLeft(11));
    EXPECT_STREQ("hello ", s);
    EXPECT_EQ(6, s.RemoveWordRight(0) + 1);
    EXPECT_STREQ(" ", s);
}

TEST(tString, CurrentTimeFitsTheBuffer)
{
    EXPECT_EQ(4, tString(st_GetCurrentTime("%Y")).VisibleLen());
    std::string longFormat(300, 'x');
    // The format has no conversions, so it would expand to 300 characters. Only the upper bound of
    // 127 is checked; an empty result passes too.
    EXPECT_LE(tString(st_GetCurrentTime(longFormat.c_str())).VisibleLen(), 127);
}

// ---------------------------------------------------------------------------
// colours

TEST(tColoredString, AppendingColours)
{
    // Channels are clamped to 0..1 and scaled by 255 with the fraction cut: 0.5 gives 127.5 and so
    // 7f, 0.0625 gives 15.9 and so 0f with its leading zero. NaN becomes 00. Red or blue at -1
    // gives the reset code instead.
    struct Case
    {
        float r, g, b;
        const char *code;
    } cases[] = {
        {1, 0.5f, 0, "0xff7f00"}, {-1, 0, 0, "0xRESETT"},       {0, 0, -1, "0xRESETT"},
        {2, -3, 0, "0xff0000"},   {NAN, 0.0625f, 1, "0x000fff"},
    };
    for (auto const &c : cases)
    {
        tColoredString s;
        s << tColoredStringProxy(c.r, c.g, c.b);
        EXPECT_STREQ(c.code, s);
    }

    st_colorStrings = false;
    tColoredString off("x");
    off << tColoredString::ColorString(1, 0, 0) << "y";
    // Put back before the check, so the tests that follow see colours switched on.
    st_colorStrings = true;
    EXPECT_STREQ("xy", off);
}

TEST(tColoredString, RemoveTrailingColor)
{
    // Only a code cut short at the end goes: "0x" followed by fewer than six characters. A
    // complete code of eight characters stays, and so does a lone "0", which is not yet a code.
    struct Case
    {
        const char *text, *result;
    } cases[] = {
        {"text0x1", "text"}, {"text0x", "text"}, {"a0xff0000", "a0xff0000"}, {"0xff00", ""},
        {"x0", "x0"},
    };
    for (auto const &c : cases)
    {
        tColoredString s(c.text);
        s.RemoveTrailingColor();
        EXPECT_STREQ(c.result, s) << c.text;
    }
}

TEST(tColoredString, RemoveColors)
{
    // Removing a code can join its neighbours into a new one: in "00xff0000x123456" the inner code
    // goes, the left-over "0" meets "x123456", and that goes too. The six characters need not be
    // hex digits. With darkOnly, bright codes and the reset code stay, but a code cut short at the
    // end is still dropped.
    struct Case
    {
        const char *text;
        bool darkOnly;
        const char *result;
    } cases[] = {
        {"0xff0000Red0xRESETT", false, "Red"},
        {"ab0xff", false, "ab"},
        {"00xff0000x123456", false, ""},
        {"plain", false, "plain"},
        {"a0x", false, "a"},
        {"a0", false, "a0"},
        {"0xzzzzzzword", false, "word"},
        {"0xffffffW0xRESETTx0x101010y", true, "0xffffffW0xRESETTxy"},
        {"ab0xff", true, "ab"},
        {"0x0000ffblue", true, "0x0000ffblue"},
    };
    for (auto const &c : cases)
        EXPECT_STREQ(c.result, tColoredString::RemoveColors(c.text, c.darkOnly))
            << c.text << " darkOnly " << c.darkOnly;
}

// A name, path or URL shown as typed: every "0x" becomes "#", and the console,
// which removes "0x" and the six characters after it, then leaves the shown
// text whole, whatever stood around the "0x".
TEST(tColoredString, ColorCodesShownSurviveTheConsole)
{
    struct Case
    {
        const char *text;
        const char *shown;
    } cases[] = {
        {"u@0x7f.1:39893", "u@#7f.1:39893"},
        {"Downloading http://0x7f.0.0.1:4534/t0xff0000w.xml", "Downloading http://#7f.0.0.1:4534/t#ff0000w.xml"},
        {"t0xff0000w", "t#ff0000w"},
        {"0xRESETT", "#RESETT"},
        // a "0" before a code stays; the "0x" after it goes
        {"00x", "0#"},
        {"00xx", "0#x"},
        {"0x0x", "##"},
        {"0x0xff0000", "##ff0000"},
        // a code cut short at the end, and bare halves of one
        {"ab0x", "ab#"},
        {"a0", "a0"},
        {"x0", "x0"},
        {"x", "x"},
        // only the lower-case "x" makes a code
        {"0X10", "0X10"},
        {"plain words", "plain words"},
        {"caf\xc3\xa9 0x", "caf\xc3\xa9 #"},
        {"", ""},
    };
    for (auto const &c : cases)
    {
        tString const shown = st_ColorCodesShown(c.text);
        EXPECT_STREQ(c.shown, shown.c_str()) << c.text;
        // Passing the shown text through colour removal must return it unchanged, which fails as
        // soon as one "0x" is left or newly formed.
        EXPECT_STREQ(c.shown, tColoredString::RemoveColors(shown.c_str()).c_str()) << c.text;
    }
    EXPECT_STREQ("", st_ColorCodesShown(nullptr).c_str());
}

// Every short text of '0', 'x' and others: what is shown holds no "0x" of its
// own (nothing for the console to take), and showing it again changes nothing.
TEST(tColoredString, ColorCodesShownHoldNoCode)
{
    const char alphabet[] = {'0', 'x', 'f', '#'};
    for (int length = 0; length <= 6; ++length)
    {
        int combinations = 1;
        for (int i = 0; i < length; ++i)
            combinations *= 4;
        for (int n = 0; n < combinations; ++n)
        {
            std::string text;
            // Reads n as a number in base 4, lowest digit first, so each n gives a different text.
            // For length 2 and n = 4 the digits are 0 and 1, which spells "0x". Lengths 0 to 6
            // make 5461 texts.
            for (int i = 0, k = n; i < length; ++i, k /= 4)
                text += alphabet[k % 4];
            tString const shown = st_ColorCodesShown(text.c_str());
            EXPECT_EQ(Str(shown).find("0x"), std::string::npos) << text;
            EXPECT_STREQ(shown.c_str(), st_ColorCodesShown(shown.c_str()).c_str()) << text;
        }
    }
}

namespace
{
// Colour removal as it is defined: pass after pass over the whole text until
// a pass removes nothing.
std::string RemoveColorsPassByPass(std::string text, bool darkOnly)
{
    // Ends for every input: a pass that sets removed has dropped at least two characters, so the
    // text keeps shrinking until a pass finds nothing.
    for (;;)
    {
        std::string result;
        bool removed = false;
        size_t n = text.size(), i = 0;
        while (i < n)
        {
            if (text[i] == '0' && i + 1 < n && text[i + 1] == 'x')
            {
                // Only a complete code of eight characters can be judged by its colour. A shorter
                // one falls through and is dropped in both modes.
                if (darkOnly && n - i >= 8)
                {
                    std::string code = text.substr(i, 8);
                    // The reset code needs its own exception because its letters read as black,
                    // which would count as dark. A kept code is copied and skipped whole, so no
                    // new code is sought inside it.
                    if (tColor(code.c_str()).IsDark() && code != "0xRESETT")
                        removed = true;
                    else
                        result += code;
                    i += 8;
                    continue;
                }
                removed = true;
                // Fewer than eight characters left means the code runs past the end, and the rest
                // of the text goes with it.
                if (n - i < 8)
                    break;
                i += 8;
                continue;
            }
            result += text[i++];
        }
        if (!removed)
            return result;
        // The shortened text is scanned again, because a removal may have joined a "0" with a
        // following "x".
        text = result;
    }
}
} // namespace

// Short texts full of '0', 'x' and colour digits, where codes form, nest and
// join in every way: one walk over the text gives what pass after pass gives.
TEST(tColoredString, RemoveColorsEqualsPassAfterPass)
{
    const char alphabet[] = {'0', '0', '0', 'x', 'x', 'f', '1', 'R', 'E', 'S', 'T', 'a'};
    unsigned int seed = 4711;
    // A fixed seed makes each run produce the same texts, so a failure can be repeated. Unsigned
    // arithmetic wraps by definition, and the result comes from the higher bits because the low
    // bits of such a generator repeat quickly.
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    // pieces of codes, so that codes nest several levels deep
    const char *const pieces[] = {"0", "00", "x", "0x", "x111111", "xffffff", "0x111111", "0xffffff", "a", "1"};
    for (int round = 0; round < 12000; ++round)
    {
        std::string text;
        // Odd rounds join up to 47 single characters, even rounds up to 19 ready-made pieces. The
        // pieces make deep nesting likely, which single characters rarely reach.
        int len = (int)(next() % (round % 2 ? 48 : 20));
        for (int i = 0; i < len; ++i)
            if (round % 2)
                text += alphabet[next() % sizeof(alphabet)];
            else
                text += pieces[next() % (sizeof(pieces) / sizeof(pieces[0]))];
        for (bool darkOnly : {false, true})
            ASSERT_EQ(RemoveColorsPassByPass(text, darkOnly),
                      Str(tColoredString::RemoveColors(text.c_str(), darkOnly)))
                << "\"" << text << "\" darkOnly " << darkOnly;
    }
}

// Codes cut at the end, the reset code in pieces, and huge texts: nested
// codes that pass after pass would need as many passes as codes.
TEST(tColoredString, RemoveColorsEdgesAndHugeTexts)
{
    // Two rows differ only in the inner colour. In "00x101010x1234567" the dark inner code goes,
    // "0" joins "x123456" into another dark code, and only "7" is left. With ffffff inside, the
    // bright code stays, nothing joins, and the text is unchanged.
    struct Case
    {
        const char *text;
        bool darkOnly;
        const char *result;
    } cases[] = {
        {"0xRESETT", false, ""},         {"0xRESETT", true, "0xRESETT"},
        {"0xRESET", false, ""},          {"0xRESET", true, ""},
        {"0xRESETTT", false, "T"},       {"a0xRESETTb0x", true, "a0xRESETTb"},
        {"0", false, "0"},               {"0x", false, ""},
        {"x0", false, "x0"},             {"00xRESETTxRESETT", false, ""},
        {"00x101010x1234567", true, "7"}, {"00xffffffx1234567", true, "00xffffffx1234567"},
        {"", false, ""},                 {"", true, ""},
    };
    for (auto const &c : cases)
    {
        tString plain = tColoredString::RemoveColors(c.text, c.darkOnly);
        EXPECT_STREQ(c.result, plain) << c.text << " darkOnly " << c.darkOnly;
        EXPECT_EQ((int)std::strlen(c.result) + 1, plain.Len()) << c.text;
    }
    EXPECT_STREQ("", tColoredString::RemoveColors(nullptr));

    // Builds 50000 zeros, one full code, then 50000 tails that each lack their leading zero. Every
    // removal frees a zero for the next tail, so 50001 codes vanish one after the other and only
    // "end" is left. The darkOnly variant uses 111111 so that each code formed is dark.
    const int levels = 50000;
    for (bool darkOnly : {false, true})
    {
        std::string nested(levels, '0');
        nested += darkOnly ? "0x111111" : "0x123456";
        for (int i = 0; i < levels; ++i)
            nested += darkOnly ? "x111111" : "x123456";
        nested += "end";
        tString plain = tColoredString::RemoveColors(nested.c_str(), darkOnly);
        // Compares with == so that a failure prints the number of characters left and not the huge
        // text itself.
        EXPECT_TRUE(plain == "end") << "darkOnly " << darkOnly << ": " << plain.VisibleLen() << " characters left";
    }

    std::string prose;
    // Removing these codes never joins a new one, so the slow reference needs at most two passes
    // over the 300000 characters.
    while (prose.size() < 300000)
        prose += "0x00ff80the cycle 0xRESETTturns 0 and x ";
    for (bool darkOnly : {false, true})
        EXPECT_TRUE(RemoveColorsPassByPass(prose, darkOnly) ==
                    Str(tColoredString::RemoveColors(prose.c_str(), darkOnly)))
            << "darkOnly " << darkOnly;
}

TEST(tColoredString, SetPosCountsVisibleCharactersOnly)
{
    // Codes take no columns, but the position still counts the terminator: 5 leaves four visible
    // characters. Unlike in tString, cutting adds no trailing space. A code cut short is dropped
    // before padding, so "ab0xff" at 6 becomes "ab" and three spaces. At position 1 there is room
    // for the code but for no letter.
    struct Case
    {
        const char *text;
        int pos;
        bool cut;
        const char *result;
    } cases[] = {
        {"0xff0000abcdefg", 5, true, "0xff0000abcd"},
        {"0xff0000ab", 5, false, "0xff0000ab  "},
        {"ab0xff", 6, false, "ab   "},
        {"abc0xff0000", 3, true, "ab"},
        // no column left: nothing stays, and never half a code
        {"0xff0000abc", 0, true, ""},
        {"0xff0000abc", -3, true, ""},
        {"0xff0000abc", 1, true, "0xff0000"},
    };
    for (auto const &c : cases)
    {
        tColoredString s(c.text);
        s.SetPos(c.pos, c.cut);
        EXPECT_STREQ(c.result, s) << c.text << " " << c.pos << " " << c.cut;
    }
}

TEST(tColor, ReadingCodes)
{
    // The first two characters are not checked, so "zz00ff00" reads as green. Upper-case digits
    // count as 0, and a code that is too short gives black. Channels are divided by 255, so 80
    // becomes 128/255, and alpha is 1.
    struct Case
    {
        const char *code;
        float r, g, b;
    } cases[] = {
        {"0xff0000", 1, 0, 0},          {"0xFF0000", 0, 0, 0}, {"0xRESETT", 0, 0, 0},
        {"0x12", 0, 0, 0},              {"0x80ff00", 128 / 255.0f, 1, 0},
        {"zz00ff00", 0, 1, 0},
    };
    for (auto const &c : cases)
    {
        tColor color(c.code);
        EXPECT_FLOAT_EQ(c.r, color.r_) << c.code;
        EXPECT_FLOAT_EQ(c.g, color.g_) << c.code;
        EXPECT_FLOAT_EQ(c.b, color.b_) << c.code;
        EXPECT_FLOAT_EQ(1, color.a_) << c.code;
    }

    tColor keepAlpha(1, 1, 1, 0.25f);
    // A null code sets the three colour channels to 0 and leaves alpha as it was.
    keepAlpha.FillFrom(nullptr);
    EXPECT_EQ(tColor(0, 0, 0, 0.25f), keepAlpha);

    struct Digit
    {
        char c;
        int value;
    } digits[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 0}, {'g', 0}, {'x', 0}};
    for (auto const &d : digits)
        EXPECT_EQ(d.value, hex_to_int(d.c)) << d.c;
}

TEST(tColor, DarknessAndEquality)
{
    // The total of the channels does not decide alone: grey at 0.4 has a total of 1.2 and is dark,
    // while (0.6, 0.2, 0) with 0.8 is not. Pure red at 0.6 is dark through its low total.
    struct Case
    {
        tColor color;
        bool dark;
    } cases[] = {
        {tColor(0.4f, 0.4f, 0.4f), true}, {tColor(0.6f, 0, 0), true},
        {tColor(0.6f, 0.2f, 0), false},   {tColor(1, 1, 1), false},
        {tColor(0.5f, 0.1f, 0.2f), false},
    };
    for (auto const &c : cases)
        EXPECT_EQ(c.dark, c.color.IsDark()) << c.color.r_ << "," << c.color.g_ << "," << c.color.b_;

    // The setting is global, so its old value is saved and put back. With a minimum total of 0,
    // the red that was dark above no longer is.
    float oldTotal = sr_minTotal;
    sr_minTotal = 0;
    EXPECT_FALSE(tColor(0.6f, 0, 0).IsDark()) << "the bounds are the settings' values";
    sr_minTotal = oldTotal;

    EXPECT_TRUE(tColor() == tColor(1, 1, 1, 1));
    // Equality is exact and includes alpha; there is no tolerance for a difference of one
    // millionth.
    EXPECT_FALSE(tColor() == tColor(1, 1, 1, 1 - 1e-6f));
    EXPECT_TRUE(tColor() != tColor(1, 0, 1, 1));
}

// Hostile text must never make the colour and word routines read or write
// outside the string (the sanitizers watch), and colour removal must leave no
// code behind.
TEST(tColoredString, ArbitraryTextIsHandledSafely)
{
    const char alphabet[] = {'0', 'x', 'f', 'R', 'E', 'S', 'T', 'a', ' ', ',', '\\', '"', '\n', '\r'};
    unsigned int seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (int round = 0; round < 3000; ++round)
    {
        std::string text;
        int len = (int)(next() % 24);
        for (int i = 0; i < len; ++i)
            text += alphabet[next() % sizeof(alphabet)];

        tString plain = tColoredString::RemoveColors(text.c_str());
        EXPECT_EQ(-1, plain.StrPos("0x")) << text;
        // The result is not looked at; the call runs only so that a bad access would show.
        tColoredString::RemoveColors(text.c_str(), true);

        tColoredString c(text.c_str());
        // Gives columns from -2 to 27, so negative positions and ones beyond the at most 23
        // characters both occur.
        int column = (int)(next() % 30) - 2;
        bool cut = next() % 2 == 0;
        c.SetPos(column, cut);
        tColoredString settled(c);
        // Removing a trailing cut code from a copy must change nothing, which shows that SetPos
        // left none behind.
        settled.RemoveTrailingColor();
        EXPECT_STREQ(settled, c) << "SetPos(" << column << ", " << cut << ") left half a code in " << text;
        tColoredString t(text.c_str());
        t.RemoveTrailingColor();

        tString s(text.c_str());
        // Reaches from 0 to len + 1, so the word routines also get a position behind the end of
        // the text.
        int pos = (int)(next() % (len + 2));
        s.PosWordRight(pos);
        s.PosWordLeft(pos);
        s.RemoveWordLeft(pos);

        std::istringstream in(text);
        tString token;
        // Empty loops on purpose: each reader has to consume input and finally report failure,
        // otherwise the test would not end.
        while (in >> token)
            ;
        std::istringstream lines(text);
        tString line;
        while (line.ReadLine(lines, true))
            ;
    }
}
