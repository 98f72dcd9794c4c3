#include "tString.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <ctime>
#include <istream>
#include <ostream>
#include <strings.h>
#include <utility>
#include <vector>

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

void tString::MakeRoom(int len)
{
    if (len <= Size() || len > kMaxIndex + 1)
        return; // room enough, or too long: SetLen refuses it
    // The array alone grows by at most a few thousand slots at a time, which
    // makes text built piece by piece cost the square of its length; a
    // string grows by half at least, so that appending costs a constant per
    // character.
    long long wanted = (long long)Size() + Size() / 2;
    if (wanted < len)
        wanted = len;
    if (wanted > (long long)kMaxIndex + 1)
        wanted = (long long)kMaxIndex + 1;
    resize((int)wanted);
}

tString &tString::operator+=(char c)
{
    if (Len() == 0)
    {
        SetLen(1);
        Data()[0] = 0;
    }
    int pos = Len() - 1;
    MakeRoom(pos + 2);
    SetLen(pos + 2);
    Data()[pos] = c;
    Data()[pos + 1] = 0;
    return *this;
}

void tString::AppendRaw(const char *text)
{
    AppendBytes(text, std::strlen(text));
}

void tString::AppendBytes(const char *bytes, size_t n)
{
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
    MakeRoom(start + (int)n + 1);
    SetLen(start + (int)n + 1);
    std::memcpy(Data() + start, bytes, n);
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
    MakeRoom(len + n + 1);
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

tString st_CutText(const char *text, size_t most)
{
    text = text ? text : "";
    size_t const length = std::strlen(text);
    if (length <= most)
        return tString(text);
    size_t shown = most;
    while (shown > 0 && (static_cast<unsigned char>(text[shown]) & 0xc0) == 0x80)
        --shown;
    tString cut(std::string(text, shown).c_str());
    cut << "... (" << static_cast<unsigned long long>(length) << " bytes)";
    return cut;
}

tString st_ColorCodesShown(const char *text)
{
    tString shown;
    for (const char *c = text ? text : ""; *c;)
    {
        bool const code = c[0] == '0' && c[1] == 'x';
        shown << (code ? '#' : c[0]);
        c += code ? 2 : 1;
    }
    return shown;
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
    if (end > start)
    {
        result.SetLen(end - start + 1);
        std::memcpy(result.Data(), Data() + start, (size_t)(end - start));
        result.Data()[end - start] = 0;
    }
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

// Colour removal repeats its pass over the text until a pass removes
// nothing, so that a code joined from the pieces around a removed one goes
// too. Pass after pass, hostile text (codes nested inside codes) needs as
// many passes as the text has codes; instead, every pass is a stage that
// reads the output of the pass before it as it comes, and all stages run
// side by side in one walk over the text. A stage (one pass) is idle, holds
// back a '0' that may begin a code, skips the rest of a code or collects a
// code to judge it. Stages in the same idle or holding state that follow
// each other are kept as one run, and what flows between them is a packet:
// a number of '0's followed by one character, a whole code that stays, the
// end of the text, or nothing. A packet passes an idle run unchanged unless
// it is only '0's or brings a '0' followed by 'x'; a holding run adds its
// '0's to a packet that ends in another character and turns idle. So
// each character of the text costs a bounded amount of work, amortised over
// the runs it merges, and the result is that of the passes one after the
// other.
namespace
{
class tColorStripper
{
public:
    explicit tColorStripper(bool darkOnly) : darkOnly_(darkOnly)
    {
        // the stages that no text has reached yet: idle, without end
        tail_ = NewRun(kIdle, kEndless);
    }

    tString Strip(const char *text)
    {
        long long zeros = 0;
        for (; *text; ++text)
        {
            if (*text == '0')
            {
                ++zeros;
                continue;
            }
            Packet p;
            p.zeros = zeros;
            p.kind = kChar;
            p.tail[0] = *text;
            zeros = 0;
            if (top_ == tail_ && (p.tail[0] != 'x' || p.zeros == 0))
                Emit(p); // no pass has anything pending: plain text passes all
            else
                Deliver(top_, p);
        }
        Packet end;
        end.zeros = zeros;
        end.kind = kEnd;
        Deliver(top_, end);
        tString result;
        result.Swap(result_);
        return result;
    }

private:
    static constexpr long long kEndless = LLONG_MAX;
    enum Kind : unsigned char
    {
        kNone,    // packet: only '0's
        kChar,    // packet: '0's, then one character other than '0'
        kCode,    // packet: '0's, then a code that stays, whole
        kEnd,     // packet: '0's, then the end of the text
        kIdle,    // run: stages copying what they get
        kHolding, // run: stages holding back a '0'
        kSkipping, // one stage dropping the rest of a code
        kCollecting // one stage collecting a code to judge it
    };
    struct Packet
    {
        long long zeros = 0;
        Kind kind = kNone;
        char tail[8] = {};
    };
    struct Run
    {
        Kind kind;
        long long stages; // idle and holding runs: how many; else 1
        int have;         // skipping: characters left; collecting: collected
        char code[8];
        int next; // the run after this one, -1 after the last
    };
    typedef std::vector<Packet> Packets;

    bool darkOnly_;
    std::vector<Run> runs_;
    std::vector<int> free_;
    int top_ = -1;  // the run of the first pass
    int tail_ = -1; // the endless idle run
    tString result_;
    std::vector<std::pair<int, Packet>> work_;
    Packets out_;

    int NewRun(Kind kind, long long stages, int next = -1)
    {
        int index;
        if (!free_.empty())
        {
            index = free_.back();
            free_.pop_back();
        }
        else
        {
            index = static_cast<int>(runs_.size());
            runs_.emplace_back();
        }
        Run &r = runs_[index];
        r.kind = kind;
        r.stages = stages;
        r.have = 0;
        r.next = next;
        if (top_ < 0)
            top_ = index;
        return index;
    }

    // splits the first stage off an idle or holding run; the rest follows it
    void SplitFirst(int index, long long first)
    {
        Run &r = runs_[index];
        if (r.stages <= first)
            return;
        long long rest = r.stages == kEndless ? kEndless : r.stages - first;
        Kind kind = r.kind;
        int next = r.next;
        int added = NewRun(kind, rest, next);
        Run &again = runs_[index];
        again.stages = first;
        again.next = added;
        if (tail_ == index)
            tail_ = added;
    }

    // joins the runs after this one that are in the same state
    void Merge(int index)
    {
        for (;;)
        {
            Run &r = runs_[index];
            if (r.next < 0 || (r.kind != kIdle && r.kind != kHolding))
                return;
            Run &n = runs_[r.next];
            if (n.kind != r.kind)
                return;
            int gone = r.next;
            r.stages = (r.stages == kEndless || n.stages == kEndless) ? kEndless : r.stages + n.stages;
            r.next = n.next;
            if (tail_ == gone)
                tail_ = index;
            free_.push_back(gone);
        }
    }

    static void AddZeros(Packets &out, long long n)
    {
        if (n <= 0)
            return;
        if (!out.empty() && out.back().kind == kNone)
        {
            out.back().zeros += n;
            return;
        }
        Packet p;
        p.zeros = n;
        out.push_back(p);
    }

    static Packet &Open(Packets &out)
    {
        if (out.empty() || out.back().kind != kNone)
            out.emplace_back();
        return out.back();
    }

    static void AddChar(Packets &out, char c)
    {
        if (c == '0')
        {
            AddZeros(out, 1);
            return;
        }
        Packet &p = Open(out);
        p.kind = kChar;
        p.tail[0] = c;
    }

    // one stage that has got a complete code: it drops it or passes it on
    void Judge(Run &r, Packets &out)
    {
        r.kind = kIdle;
        r.stages = 1;
        if (darkOnly_ && (!tColor(r.code).IsDark() || std::strncmp(r.code, "0xRESETT", 8) == 0))
        {
            Packet &p = Open(out);
            p.kind = kCode;
            std::memcpy(p.tail, r.code, 8);
        }
    }

    // a single stage takes one character
    void StageChar(Run &r, char c, Packets &out)
    {
        switch (r.kind)
        {
        case kIdle:
            if (c == '0')
                r.kind = kHolding;
            else
                AddChar(out, c);
            break;
        case kHolding:
            if (c == 'x')
            {
                // a code starts at the '0' held back
                if (darkOnly_)
                {
                    r.kind = kCollecting;
                    r.code[0] = '0';
                    r.code[1] = 'x';
                    r.have = 2;
                }
                else
                {
                    r.kind = kSkipping;
                    r.have = 6;
                }
            }
            else if (c == '0')
                AddZeros(out, 1);
            else
            {
                AddZeros(out, 1);
                AddChar(out, c);
                r.kind = kIdle;
            }
            break;
        case kSkipping:
            if (--r.have == 0)
            {
                r.kind = kIdle;
                r.stages = 1;
            }
            break;
        default:
            r.code[r.have++] = c;
            if (r.have == 8)
                Judge(r, out);
            break;
        }
    }

    // a single stage takes a packet
    void Stage(Run &r, Packet const &p, Packets &out)
    {
        long long zeros = p.zeros;
        while (zeros > 0)
        {
            if (r.kind == kIdle)
            {
                r.kind = kHolding;
                --zeros;
            }
            else if (r.kind == kHolding)
            {
                // each '0' pushes the one held before it on
                AddZeros(out, zeros);
                zeros = 0;
            }
            else if (r.kind == kSkipping)
            {
                long long take = std::min<long long>(zeros, r.have);
                zeros -= take;
                r.have -= static_cast<int>(take);
                if (r.have == 0)
                {
                    r.kind = kIdle;
                    r.stages = 1;
                }
            }
            else
            {
                while (zeros > 0 && r.have < 8)
                {
                    r.code[r.have++] = '0';
                    --zeros;
                }
                if (r.have == 8)
                    Judge(r, out);
            }
        }
        if (p.kind == kChar)
            StageChar(r, p.tail[0], out);
        else if (p.kind == kCode)
            for (char c : p.tail)
                StageChar(r, c, out);
        else if (p.kind == kEnd)
        {
            // a code cut off by the end goes; a '0' held back stays
            if (r.kind == kHolding)
                AddZeros(out, 1);
            r.kind = kIdle;
            r.stages = 1;
            Open(out).kind = kEnd;
        }
    }

    // a run takes a packet; what it passes on goes to out
    void Take(int index, Packet const &p, Packets &out)
    {
        Merge(index);
        Run &r = runs_[index];
        bool startsCode = p.kind == kChar && p.tail[0] == 'x';
        if (r.kind == kIdle)
        {
            if (p.kind == kNone)
            {
                // the first stages hold a '0' each; the rest go on
                long long held = std::min(p.zeros, r.stages);
                if (held < r.stages)
                    SplitFirst(index, held);
                runs_[index].kind = kHolding;
                AddZeros(out, p.zeros - held);
                return;
            }
            if (!startsCode || p.zeros == 0)
            {
                out.push_back(p);
                return;
            }
        }
        else if (r.kind == kHolding)
        {
            if (p.kind == kNone)
            {
                out.push_back(p);
                return;
            }
            if (!startsCode)
            {
                // every stage lets its '0' go before what comes
                Packet q = p;
                q.zeros += r.stages;
                r.kind = kIdle;
                out.push_back(q);
                return;
            }
        }
        if (r.kind == kIdle || r.kind == kHolding)
            SplitFirst(index, 1);
        Stage(runs_[index], p, out);
    }

    void Deliver(int index, Packet const &p)
    {
        work_.clear();
        work_.emplace_back(index, p);
        Packets &out = out_;
        while (!work_.empty())
        {
            std::pair<int, Packet> item = work_.back();
            work_.pop_back();
            if (item.first < 0)
            {
                Emit(item.second);
                continue;
            }
            out.clear();
            Take(item.first, item.second, out);
            int next = runs_[item.first].next;
            for (auto it = out.rbegin(); it != out.rend(); ++it)
                work_.emplace_back(next, *it);
        }
    }

    // what leaves the last pass is the result
    void Emit(Packet const &p)
    {
        for (long long i = 0; i < p.zeros; ++i)
            result_ += '0';
        if (p.kind == kChar)
            result_ += p.tail[0];
        else if (p.kind == kCode)
            for (char c : p.tail)
                result_ += c;
    }
};
} // namespace

tString tColoredString::RemoveColors(const char *text, bool darkOnly)
{
    if (!text)
        return tString();
    tColorStripper stripper(darkOnly);
    return stripper.Strip(text);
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
