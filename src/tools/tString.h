#ifndef VX_TSTRING_H
#define VX_TSTRING_H

// tString: a growable byte string on tArray<char>.
//
// Len() is the STORED length and counts the terminating zero: the empty
// string has Len() == 1, "abc" has Len() == 4. Len() == 0 (no character in
// use) is a valid state after Clear(), after a read starts, or after a cut to
// column 0 (SetPos); every read of such a string sees "". Use Empty() or
// VisibleLen() rather than testing Len() yourself.
//
// Indexing at or past the length makes the string longer (array rule); a
// negative position is never passed. Characters are bytes; no multi-byte
// encoding is interpreted. Strings have no locks.
//
// tColoredString is the same string for text carrying colour codes: "0x" +
// six lower-case hex digits (red, green, blue) or "0xRESETT" for the default
// colour. It differs only in SetPos (colour codes take no columns) and in
// accepting colour proxies.

#include <iosfwd>
#include <sstream>
#include <string>
#include <type_traits>

#include "tArray.h"

class tOutput;
class tString;

// "COLOR_STRINGS": when false, streaming a colour proxy appends nothing.
extern bool st_colorStrings;
// "WORD_DELIMITERS": characters that end a word for PosWordRight/Left.
extern tString st_wordDelimiters;

class tString : public tArray<char>
{
public:
    tString();
    tString(const char *text); // null gives the empty string
    tString(const tString &other);
    tString(const tOutput &output); // the resolved text (defined with tOutput)
    ~tString();

    tString &operator=(const tString &other);
    tString &operator=(const char *text);
    tString &operator=(const tOutput &output); // defined with tOutput

    // appending
    tString &operator+=(char c);
    tString &operator+=(const char *text);
    tString &operator+=(const tString &other);
    tString operator+(const char *text) const;
    tString operator+(char c) const;
    // appends n bytes as they are, a zero byte among them too (bytes must
    // not point into this string)
    void AppendBytes(const char *bytes, size_t n);

    // reading out: the characters, or "" for a string of length 0
    operator const char *() const;
    const char *c_str() const { return static_cast<const char *>(*this); }

    // number of visible characters (stored length minus terminator, >= 0)
    int VisibleLen() const { return Len() > 0 ? Len() - 1 : 0; }
    bool Empty() const { return Len() <= 1 || Data()[0] == 0; }
    // length 0: no character in use
    void Clear() { SetLen(0); }

    // Reads one line (see the .cpp for the exact rules); returns the stream.
    std::istream &ReadLine(std::istream &in, bool translateEscapes = false);

    // decimal value of the digits from start; 0 for any non-digit other than
    // a trailing blank, for a sign, or when start is past the text
    int toInt(int start = 0) const;

    // byte-wise comparison; a null s gives 1
    int Compare(const char *s) const;
    // with ignoreCase strcasecmp (s must not be null), else as above
    int Compare(const char *s, bool ignoreCase) const;

    // natural order: 1 when a sorts first, -1 when b sorts first, 0 when equal
    static int CompareAlphaNumerical(const tString &a, const tString &b);

    // first position of s, -1 when not found (an empty s is never found)
    int StrPos(const tString &s) const;
    int StrPos(const char *s) const;
    bool StartsWith(const tString &other) const;
    bool StartsWith(const char *other) const;

    tString SubStr(int start, int count) const;
    tString SubStr(int start) const;
    // more than n visible characters: the first n followed by "..."
    tString Truncate(int n) const;
    // removes count characters from start; a negative count removes the
    // -count characters before start
    void RemoveSubStr(int start, int count);
    // a copy without any blank or tab anywhere
    tString StripWhitespace() const;
    tString Reverse() const;

    // pads with blanks (or, with cut, cuts) so that the next character goes
    // to column pos - 1 (pos counts like the stored length)
    tString &SetPos(int pos, bool cut);

    // makes the text safe to send: control and unsafe bytes become '_',
    // tab, newline and byte 160 a blank
    tString &NetFilter();

    // word movement with "WORD_DELIMITERS"
    int PosWordRight(int pos) const;
    int PosWordLeft(int pos) const;
    int RemoveWordRight(int pos);
    int RemoveWordLeft(int pos);

    // the stored characters, never null ("" for length 0)
    const char *CStr() const { return c_str(); }

protected:
    // appends raw bytes (no terminator handling)
    void AppendRaw(const char *text);
    // room for a stored length of len, grown geometrically
    void MakeRoom(int len);
};

// stream insertion and token reading
std::ostream &operator<<(std::ostream &out, const tString &s);
std::istream &operator>>(std::istream &in, tString &s);

// appending with <<: characters and raw texts (null appends nothing)
template <class S, class = typename std::enable_if<std::is_base_of<tString, S>::value>::type>
inline S &operator<<(S &s, char c)
{
    s += c;
    return s;
}

template <class S, class = typename std::enable_if<std::is_base_of<tString, S>::value>::type>
inline S &operator<<(S &s, const char *text)
{
    s += text;
    return s;
}

template <class S, class = typename std::enable_if<std::is_base_of<tString, S>::value>::type>
inline S &operator<<(S &s, char *text)
{
    s += static_cast<const char *>(text);
    return s;
}

// Any other value a standard stream can print is formatted by a string stream
// with default settings (floats: six significant digits, general notation).
// A tString argument appends its characters up to the first zero.
template <class S, class T,
          class = typename std::enable_if<std::is_base_of<tString, S>::value &&
                                          !std::is_convertible<const T &, const char *>::value &&
                                          !std::is_same<T, char>::value>::type>
inline S &operator<<(S &s, const T &value)
{
    std::ostringstream o;
    o << value;
    s += o.str().c_str();
    return s;
}

// the same on a temporary string: `tString() << "x" << 5`
template <class S, class T,
          class = typename std::enable_if<std::is_base_of<tString, S>::value &&
                                          !std::is_reference<S>::value>::type>
inline S &operator<<(S &&s, const T &value)
{
    return s << value;
}

// comparisons, byte-wise; a null raw text is smaller than every string and
// equal to none
bool operator==(const tString &a, const tString &b);
bool operator!=(const tString &a, const tString &b);
bool operator<(const tString &a, const tString &b);
bool operator>(const tString &a, const tString &b);
bool operator<=(const tString &a, const tString &b);
bool operator>=(const tString &a, const tString &b);
bool operator==(const tString &a, const char *b);
bool operator!=(const tString &a, const char *b);
bool operator<(const tString &a, const char *b);
bool operator>(const tString &a, const char *b);
bool operator<=(const tString &a, const char *b);
bool operator>=(const tString &a, const char *b);
bool operator==(const char *a, const tString &b);
bool operator!=(const char *a, const tString &b);
bool operator<(const char *a, const tString &b);
bool operator>(const char *a, const tString &b);
bool operator<=(const char *a, const tString &b);
bool operator>=(const char *a, const tString &b);

// false when s is shorter than the suffix; an empty suffix always matches
bool st_StringEndsWith(const tString &s, const tString &suffix);
bool st_StringEndsWith(const tString &s, const char *suffix);

// The text cut to its first `most` bytes, before a character (of UTF-8)
// rather than inside one, and then followed by "... (N bytes)" with its whole
// length; a text of at most `most` bytes comes back as it is.
tString st_CutText(const char *text, size_t most);

// The text as typed, for a console line or a log line where it is not meant
// to carry colour (a path, a URL, an authority, a file, map or host name, a
// refused value): every "0x" is written "#". The console takes "0x" and the
// six characters after it for a colour code wherever they stand, so a name
// with "0x" in it would otherwise lose itself and what follows. The result
// holds no "0x" of its own. A null text gives "".
tString st_ColorCodesShown(const char *text);

// whether word is one whole item of a list separated by commas and/or blanks
bool tIsInList(const tString &list, const tString &word);

void tToLower(tString &s);
void tToUpper(tString &s);

// the current local time through strftime (at most 127 characters)
tString st_GetCurrentTime(const char *format);

// A colour to append to a tColoredString: components in [0, 1]; exactly -1
// in any of them stands for the reset to the default colour.
struct tColoredStringProxy
{
    float r_, g_, b_;
    tColoredStringProxy(float r, float g, float b) : r_(r), g_(g), b_(b) {}
};

class tColoredString : public tString
{
public:
    tColoredString() = default;
    tColoredString(const char *text) : tString(text) {}
    tColoredString(const tString &other) : tString(other) {}
    tColoredString(const tColoredString &other) : tString(other) {}
    tColoredString(const tOutput &output) : tString(output) {}

    tColoredString &operator=(const tColoredString &other)
    {
        tString::operator=(other);
        return *this;
    }
    tColoredString &operator=(const tString &other)
    {
        tString::operator=(other);
        return *this;
    }
    tColoredString &operator=(const char *text)
    {
        tString::operator=(text);
        return *this;
    }
    tColoredString &operator=(const tOutput &output)
    {
        tString::operator=(output);
        return *this;
    }

    // the text without colour codes; with darkOnly only codes of dark colours
    // ("0xRESETT" stays) are removed
    static tString RemoveColors(const char *text, bool darkOnly = false);

    // removes an incomplete colour code at the end of the text
    void RemoveTrailingColor();

    // SetPos counting visible characters only; codes are never cut in half
    tColoredString &SetPos(int pos, bool cut);

    // kept for callers of the old interface; has no effect
    static void RemoveHex() {}

    // the proxy for a colour
    static tColoredStringProxy ColorString(float r, float g, float b)
    {
        return tColoredStringProxy(r, g, b);
    }

private:
    friend tColoredString &operator<<(tColoredString &s, const tColoredStringProxy &c);
    // trailing colour removal with an optional limit of visible characters
    // (limit <= 0: none); returns the characters taken by complete codes
    int RemoveTrailingColorLimited(int limit);
};

// appends a colour code (nothing when "COLOR_STRINGS" is false)
tColoredString &operator<<(tColoredString &s, const tColoredStringProxy &c);
inline tColoredString &operator<<(tColoredString &&s, const tColoredStringProxy &c)
{
    return s << c;
}

#endif
