#include "tString.h"

#include <cctype>
#include <cstring>
#include <ctime>
#include <istream>
#include <ostream>
#include <strings.h>

#include "tColor.h"
#include "tConfiguration.h"

bool st_colorStrings = true;
tString st_wordDelimiters("!?.:;_()-, ");

// defined after the values they bind, so the values exist first
static tConfItem<bool> st_colorStringsConf("COLOR_STRINGS", st_colorStrings);
static tConfItemLine st_wordDelimitersConf("WORD_DELIMITERS", st_wordDelimiters);

namespace
{
bool IsBlank(int c)
{
    return c == ' ' || c == '\t';
}

// whether p points into the storage [begin, begin + size)
bool PointsInto(const char *p, const char *begin, int size)
{
    return p && begin && p >= begin && p < begin + size;
}
} // namespace

// ---------------------------------------------------------------------------
// construction and assignment

tString::tString() : tArray<char>(0)
{
    SetLen(1);
    Data()[0] = 0;
}

tString::tString(const char *text) : tString()
{
    *this += text;
}

tString::tString(const tString &other) : tArray<char>(0)
{
    SetLen(1);
    Data()[0] = 0;
    *this = other;
}

tString::~tString() = default;

tString &tString::operator=(const tString &other)
{
    if (this == &other)
        return *this;
    int n = other.Len();
    SetLen(n);
    if (n > 0)
        std::memcpy(Data(), other.Data(), n);
    return *this;
}

tString &tString::operator=(const char *text)
{
    if (PointsInto(text, Data(), Size()))
    {
        std::string copy(text);
        SetLen(0);
        *this += copy.c_str();
        return *this;
    }
    SetLen(0);
    *this += text;
    return *this;
}

// ---------------------------------------------------------------------------
// appending

tString &tString::operator+=(char c)
{
    if (Len() == 0)
    {
        SetLen(1);
        Data()[0] = 0;
    }
    int pos = Len() - 1;
    SetLen(pos + 2);
    Data()[pos] = c;
    Data()[pos + 1] = 0;
    return *this;
}

void tString::AppendRaw(const char *text)
{
    size_t n = std::strlen(text);
    if (Len() == 0)
    {
        SetLen(1);
        Data()[0] = 0;
    }
    int start = Len() - 1;
    if (n > (size_t)(kMaxIndex - start))
    {
        // the length would not fit an int: refuse rather than write past
        // the storage
        tERR_ERROR_INT("String too long: " << n << " more characters");
        throw std::bad_alloc();
    }
    SetLen(start + (int)n + 1);
    std::memcpy(Data() + start, text, n);
    Data()[start + n] = 0;
}

tString &tString::operator+=(const char *text)
{
    if (!text)
        return *this;
    if (PointsInto(text, Data(), Size()))
    {
        // growing would free the text under our feet
        std::string copy(text);
        AppendRaw(copy.c_str());
    }
    else
    {
        AppendRaw(text);
    }
    return *this;
}

tString &tString::operator+=(const tString &other)
{
    if (this == &other)
    {
        tString copy(other);
        return *this += copy;
    }
    int len = Len();
    if (len > 0 && Data()[len - 1] == 0)
        --len;
    int n = other.Len();
    if ((long long)len + n > (long long)kMaxIndex)
    {
        tERR_ERROR_INT("String too long: " << n << " more characters");
        throw std::bad_alloc();
    }
    SetLen(len + n);
    if (n > 0)
        std::memcpy(Data() + len, other.Data(), n);
    if (Len() > 0 && Data()[Len() - 1] != 0)
    {
        int end = Len();
        SetLen(end + 1);
        Data()[end] = 0;
    }
    return *this;
}

tString tString::operator+(const char *text) const
{
    tString result(*this);
    result += text;
    return result;
}

tString tString::operator+(char c) const
{
    tString result(*this);
    result += c;
    return result;
}

tString::operator const char *() const
{
    if (Len() <= 0 || !Data())
        return "";
    return Data();
}

// ---------------------------------------------------------------------------
// streams

std::ostream &operator<<(std::ostream &out, const tString &s)
{
    if (s.Len() > 0)
        out << static_cast<const char *>(s);
    return out;
}

// Reads one token: leading white space is skipped; a token starting with '"'
// or an apostrophe runs to the matching unescaped quote; an unquoted token
// ends before a blank or line end. Backslash escapes: \n gives a newline;
// an escaped newline, blank, quote, apostrophe or backslash gives itself; a
// backslash before anything else stays and the next character is read
// normally.
std::istream &operator>>(std::istream &in, tString &s)
{
    s.Clear();
    std::string token;
    bool consumed = false;

    int c = in.get();
    while (c != EOF && (IsBlank(c) || c == '\n' || c == '\r'))
        c = in.get();

    int quote = 0;
    if (c == '"' || c == '\'')
    {
        consumed = true;
        quote = c;
        c = in.get();
    }

    while (c != EOF)
    {
        consumed = true;
        if (!quote && (IsBlank(c) || c == '\n' || c == '\r'))
        {
            in.unget();
            break;
        }
        if (c == '\\')
        {
            int d = in.get();
            if (d == EOF)
            {
                token += '\\';
                break;
            }
            if (d == 'n')
                token += '\n';
            else if (d == '\n' || IsBlank(d) || d == '"' || d == '\'' || d == '\\')
                token += (char)d;
            else
            {
                token += '\\';
                c = d; // read normally next
                continue;
            }
            c = in.get();
            continue;
        }
        if (quote && c == quote)
        {
            in.peek();
            break;
        }
        token += (char)c;
        c = in.get();
    }

    if (consumed)
        in.clear(in.rdstate() & ~std::ios::failbit);

    s = token.c_str();
    return in;
}

std::istream &tString::ReadLine(std::istream &in, bool translateEscapes)
{
    Clear();
    std::string line;
    bool consumed = false;

    int c = in.peek();
    while (c != EOF && IsBlank(c))
    {
        in.get();
        consumed = true;
        c = in.peek();
    }

    for (;;)
    {
        c = in.get();
        if (c == EOF)
            break;
        consumed = true;
        if (c == '\n' || c == '\r')
            break;
        if (translateEscapes && c == '\\')
        {
            int d = in.get();
            if (d == EOF)
            {
                line += '\\';
                break;
            }
            if (d == 'n')
                line += '\n';
            else if (d == '\n' || d == '\r')
            {
                // an escaped line end continues the line; an escaped CR LF
                // pair counts as one line end
                line += '\n';
                if (d == '\r' && in.peek() == '\n')
                    in.get();
            }
            else if (IsBlank(d) || d == '"' || d == '\'' || d == '\\')
                line += (char)d;
            else
            {
                line += '\\';
                line += (char)d;
            }
            continue;
        }
        line += (char)c;
    }

    if (consumed)
        in.clear(in.rdstate() & ~std::ios::failbit);

    *this = line.c_str();
    if (Len() == 0)
        *this = "";
    return in;
}

// ---------------------------------------------------------------------------
// numbers and comparison

int tString::toInt(int start) const
{
    if (start < 0 || start >= Len())
        return 0;
    unsigned int value = 0;
    const char *d = Data();
    for (int i = start; i < Len(); ++i)
    {
        char c = d[i];
        if (c == 0)
            return (int)value;
        if (c >= '0' && c <= '9')
            value = value * 10u + (unsigned int)(c - '0');
        else if (IsBlank(c))
            return (int)value;
        else
            return 0;
    }
    return (int)value;
}

int tString::Compare(const char *s) const
{
    if (!s)
        return 1;
    return std::strcmp(c_str(), s);
}

int tString::Compare(const char *s, bool ignoreCase) const
{
    if (!ignoreCase)
        return Compare(s);
    if (!s)
        return 1;
    return strcasecmp(c_str(), s);
}

namespace
{
// one token of the natural order: a digit run (with the non-digit after it)
// or a single character
long long AlphaNumericalKey(const unsigned char *s, int len, int &pos)
{
    if (std::isdigit(s[pos]))
    {
        long long value = 0;
        unsigned char last = 0;
        while (pos < len && std::isdigit(s[pos]))
        {
            last = s[pos];
            if (value < (1LL << 40))
                value = value * 10 + (s[pos] - '0');
            ++pos;
        }
        if (pos < len)
        {
            last = s[pos];
            ++pos;
        }
        return value != 0 ? value + 65536 : (long long)last;
    }
    return (long long)s[pos++];
}
} // namespace

int tString::CompareAlphaNumerical(const tString &a, const tString &b)
{
    const unsigned char *sa = reinterpret_cast<const unsigned char *>(a.c_str());
    const unsigned char *sb = reinterpret_cast<const unsigned char *>(b.c_str());
    int la = (int)std::strlen(a.c_str());
    int lb = (int)std::strlen(b.c_str());
    int i = 0, j = 0;
    while (i < la && j < lb)
    {
        long long ka = AlphaNumericalKey(sa, la, i);
        long long kb = AlphaNumericalKey(sb, lb, j);
        if (ka < kb)
            return 1;
        if (ka > kb)
            return -1;
    }
    return (la - i == lb - j) ? 0 : 1;
}

bool operator==(const tString &a, const tString &b) { return std::strcmp(a.c_str(), b.c_str()) == 0; }
bool operator!=(const tString &a, const tString &b) { return !(a == b); }
bool operator<(const tString &a, const tString &b) { return std::strcmp(a.c_str(), b.c_str()) < 0; }
bool operator>(const tString &a, const tString &b) { return std::strcmp(a.c_str(), b.c_str()) > 0; }
bool operator<=(const tString &a, const tString &b) { return std::strcmp(a.c_str(), b.c_str()) <= 0; }
bool operator>=(const tString &a, const tString &b) { return std::strcmp(a.c_str(), b.c_str()) >= 0; }

bool operator==(const tString &a, const char *b) { return b && std::strcmp(a.c_str(), b) == 0; }
bool operator!=(const tString &a, const char *b) { return !(a == b); }
bool operator<(const tString &a, const char *b) { return b && std::strcmp(a.c_str(), b) < 0; }
bool operator>(const tString &a, const char *b) { return !b || std::strcmp(a.c_str(), b) > 0; }
bool operator<=(const tString &a, const char *b) { return b && std::strcmp(a.c_str(), b) <= 0; }
bool operator>=(const tString &a, const char *b) { return !b || std::strcmp(a.c_str(), b) >= 0; }

bool operator==(const char *a, const tString &b) { return b == a; }
bool operator!=(const char *a, const tString &b) { return b != a; }
bool operator<(const char *a, const tString &b) { return b > a; }
bool operator>(const char *a, const tString &b) { return b < a; }
bool operator<=(const char *a, const tString &b) { return b >= a; }
bool operator>=(const char *a, const tString &b) { return b <= a; }

// ---------------------------------------------------------------------------
// searching

int tString::StrPos(const char *s) const
{
    if (!s)
        return -1;
    const char *text = c_str();
    size_t n = std::strlen(text);
    size_t m = std::strlen(s);
    if (m == 0 || n == 0 || m > n)
        return -1;
    for (size_t i = 0; i + m <= n; ++i)
    {
        if (text[i] == s[0] && std::memcmp(text + i, s, m) == 0)
            return (int)i;
    }
    return -1;
}

int tString::StrPos(const tString &s) const
{
    return StrPos(s.c_str());
}

bool tString::StartsWith(const char *other) const
{
    if (!other)
        return true;
    return std::strncmp(c_str(), other, std::strlen(other)) == 0;
}

bool tString::StartsWith(const tString &other) const
{
    return StartsWith(other.c_str());
}

bool st_StringEndsWith(const tString &s, const char *suffix)
{
    if (!suffix)
        return true;
    size_t n = std::strlen(s.c_str());
    size_t m = std::strlen(suffix);
    if (n < m)
        return false;
    return std::memcmp(s.c_str() + n - m, suffix, m) == 0;
}

bool st_StringEndsWith(const tString &s, const tString &suffix)
{
    return st_StringEndsWith(s, suffix.c_str());
}

bool tIsInList(const tString &list, const tString &word)
{
    const char *text = list.c_str();
    const char *w = word.c_str();
    size_t n = std::strlen(text);
    size_t m = std::strlen(w);
    if (n == 0 || m == 0 || m > n)
        return false;
    auto separator = [](char c) { return c == ',' || IsBlank(c); };
    size_t start = 0;
    while (start + m <= n)
    {
        const char *hit = std::strstr(text + start, w);
        if (!hit)
            return false;
        size_t p = (size_t)(hit - text);
        bool startOk = p == 0 || separator(text[p - 1]);
        bool endOk = p + m == n || separator(text[p + m]);
        if (startOk && endOk)
            return true;
        start = p + 1;
    }
    return false;
}

// ---------------------------------------------------------------------------
// pieces and edits

tString tString::SubStr(int start, int count) const
{
    tString result;
    int visible = VisibleLen();
    if (start < 0)
        start = 0;
    if (start > visible)
        return result;
    int end = (count < 0 || count >= visible - start) ? visible : start + count;
    for (int i = start; i < end; ++i)
        result += Data()[i];
    return result;
}

tString tString::SubStr(int start) const
{
    return SubStr(start, -1);
}

tString tString::Truncate(int n) const
{
    if (n < 0)
        n = 0;
    if (VisibleLen() > n)
    {
        tString result = SubStr(0, n);
        result += "...";
        return result;
    }
    return *this;
}

void tString::RemoveSubStr(int start, int count)
{
    // in 64 bits: extreme arguments must be refused, not overflow
    long long from = start, n = count;
    if (n < 0)
    {
        from += n;
        n = -n;
    }
    if (n == 0 || from < 0 || from + n > VisibleLen())
        return;
    start = (int)from;
    count = (int)n;
    char *d = Data();
    std::memmove(d + start, d + start + count, (size_t)(Len() - start - count));
    SetLen(Len() - count);
    if (Len() == 0)
        *this = "";
}

tString tString::StripWhitespace() const
{
    tString result;
    for (int i = 0; i < VisibleLen(); ++i)
    {
        char c = Data()[i];
        if (!IsBlank(c))
            result += c;
    }
    return result;
}

tString tString::Reverse() const
{
    tString result;
    for (int i = VisibleLen() - 1; i >= 0; --i)
        result += Data()[i];
    return result;
}

tString &tString::SetPos(int pos, bool cut)
{
    if (Len() > pos)
    {
        if (cut)
        {
            if (pos <= 0)
                SetLen(0);
            else if (pos == 1)
                *this = "";
            else
            {
                Data()[pos - 2] = ' ';
                Data()[pos - 1] = 0;
                SetLen(pos);
            }
        }
        else
        {
            *this += ' ';
        }
    }
    else if (Len() == pos && !cut)
    {
        *this += ' ';
    }

    if (Len() == 0 && pos >= 1)
        *this = "";
    while (Len() < pos)
        *this += ' ';
    return *this;
}

void tToLower(tString &s)
{
    for (int i = 0; i < s.VisibleLen(); ++i)
        s[i] = (char)std::tolower((unsigned char)s[i]);
}

void tToUpper(tString &s)
{
    for (int i = 0; i < s.VisibleLen(); ++i)
        s[i] = (char)std::toupper((unsigned char)s[i]);
}

namespace
{
struct tNetFilterMap
{
    unsigned char map[256];
    tNetFilterMap()
    {
        for (int i = 0; i < 256; ++i)
        {
            if ((i >= 32 && i <= 126) || (i >= 161 && i <= 255))
                map[i] = (unsigned char)i;
            else
                map[i] = '_';
        }
        map[9] = ' ';
        map[10] = ' ';
        map[160] = ' ';
    }
};
} // namespace

tString &tString::NetFilter()
{
    static const tNetFilterMap filter;
    for (int i = 0; i < VisibleLen(); ++i)
        Data()[i] = (char)filter.map[(unsigned char)Data()[i]];
    return *this;
}

// ---------------------------------------------------------------------------
// words

namespace
{
bool IsDelimiter(char c)
{
    return c != 0 && std::strchr(st_wordDelimiters.c_str(), c) != nullptr;
}
} // namespace

int tString::PosWordRight(int pos) const
{
    int n = VisibleLen();
    if (pos < 0)
        pos = 0;
    if (pos >= n)
        return 0;
    const char *d = Data();
    auto wordLen = [&](int from) {
        int r = 0;
        while (from + r < n && d[from + r] != 0 && !IsDelimiter(d[from + r]))
            ++r;
        return r;
    };
    if (d[pos] != 0 && !IsDelimiter(d[pos]))
        return wordLen(pos);
    int steps = 0;
    for (;;)
    {
        if (pos + steps >= n)
            return steps;
        ++steps;
        int at = pos + steps;
        if (at < n && d[at] != 0 && !IsDelimiter(d[at]))
            return steps == 1 ? 1 + wordLen(at) : steps;
    }
}

int tString::PosWordLeft(int pos) const
{
    int n = VisibleLen();
    if (pos > n)
        pos = n;
    if (pos <= 0)
        return 0;
    tString reversed = Reverse();
    return -reversed.PosWordRight(n - pos);
}

int tString::RemoveWordRight(int pos)
{
    int count = PosWordRight(pos);
    RemoveSubStr(pos, count);
    return count;
}

int tString::RemoveWordLeft(int pos)
{
    int count = PosWordLeft(pos);
    RemoveSubStr(pos, count);
    return count;
}

tString st_GetCurrentTime(const char *format)
{
    char buffer[128];
    buffer[0] = 0;
    std::time_t now = std::time(nullptr);
    std::tm local;
    if (format && localtime_r(&now, &local))
    {
        if (std::strftime(buffer, sizeof(buffer), format, &local) == 0)
            buffer[0] = 0;
    }
    return tString(buffer);
}

// ---------------------------------------------------------------------------
// coloured strings

int tColoredString::RemoveTrailingColorLimited(int limit)
{
    bool hasLimit = limit > 0;
    int k = 0;
    int count = 0;
    int i = 0;
    while (i < VisibleLen())
    {
        char *d = Data();
        if (d[i] == '0' && i + 1 < VisibleLen() && d[i + 1] == 'x')
        {
            if (VisibleLen() - i < 8)
            {
                d[i] = 0;
                SetLen(i + 1);
                break;
            }
            i += 8;
            k += 8;
            continue;
        }
        if (hasLimit && ++count >= limit)
        {
            d[i] = 0;
            SetLen(i + 1);
            break;
        }
        ++i;
    }
    return k;
}

void tColoredString::RemoveTrailingColor()
{
    RemoveTrailingColorLimited(0);
}

tColoredString &tColoredString::SetPos(int pos, bool cut)
{
    if (cut && pos <= 0)
    {
        // no column is left: empty, as for a plain string (counting the
        // codes in would cut the first code in half)
        tString::SetPos(pos, cut);
        return *this;
    }
    int k = RemoveTrailingColorLimited(cut ? pos : 0);
    tString::SetPos(pos + k, cut);
    return *this;
}

tString tColoredString::RemoveColors(const char *text, bool darkOnly)
{
    tString current(text);
    for (;;)
    {
        const char *t = current.c_str();
        size_t n = std::strlen(t);
        tString result;
        bool removed = false;
        size_t i = 0;
        while (i < n)
        {
            if (t[i] == '0' && n - i >= 2 && t[i + 1] == 'x')
            {
                if (darkOnly && n - i >= 8)
                {
                    tColor color(t + i);
                    if (color.IsDark() && std::strncmp(t + i, "0xRESETT", 8) != 0)
                        removed = true;
                    else
                        for (int j = 0; j < 8; ++j)
                            result += t[i + j];
                    i += 8;
                    continue;
                }
                removed = true;
                if (n - i < 8)
                    break;
                i += 8;
                continue;
            }
            result += t[i];
            ++i;
        }
        if (!removed)
            return result;
        current = result;
    }
}

tColoredString &operator<<(tColoredString &s, const tColoredStringProxy &c)
{
    if (!st_colorStrings)
        return s;
    if (c.r_ == -1 || c.g_ == -1 || c.b_ == -1)
    {
        s += "0xRESETT";
    }
    else
    {
        static const char digits[] = "0123456789abcdef";
        auto component = [](float v) {
            float f = v * 255;
            if (!(f > 0))
                return 0;
            if (f >= 255)
                return 255;
            return (int)f;
        };
        int parts[3] = {component(c.r_), component(c.g_), component(c.b_)};
        s += "0x";
        for (int p : parts)
        {
            s += digits[p >> 4];
            s += digits[p & 15];
        }
    }
    s.RemoveTrailingColor();
    return s;
}
