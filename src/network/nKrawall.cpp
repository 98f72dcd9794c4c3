// The 16-byte values of logins in their three forms, the hash methods and
// their negotiation, and login names.

#include "nKrawall.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <istream>
#include <ostream>
#include <sstream>

#include <md5.h>
#include <sys/random.h>

#include "nMessage.h"
#include "tConfiguration.h"
#include "tError.h"

// Turns passwords into 16-byte MD5 values and carries a login from method choice to comparable
// answer. BestMethod or BestLocalMethod settles the method, its ScramblePassword makes the hash,
// ScrambleSalt ties the salt to the server address, and ScrambleWithSalt joins the two, in that
// order; ArePasswordsEqual compares results. Both ends must take the same steps on the same bytes,
// so byte orders and text conversions here act as a protocol. The three setting strings are the
// shared state: hashing and negotiation see them through an nSettings argument, which the shorter
// overloads fill from Current().
tString sn_hashMethodBlacklist;
static tConfItemLine sn_hashMethodBlacklistConf("HASH_METHOD_BLACKLIST", sn_hashMethodBlacklist);
tString sn_md5Prefix;
tString sn_md5Suffix;
static tSettingItem<tString> sn_md5PrefixConf("MD5_PREFIX", sn_md5Prefix);
static tSettingItem<tString> sn_md5SuffixConf("MD5_SUFFIX", sn_md5Suffix);
// the server's guard, not the game: a map may not change these
static tConfItemGuard const sn_guardedKrawallConf{&sn_hashMethodBlacklistConf, &sn_md5PrefixConf, &sn_md5SuffixConf};

// ---------------------------------------------------------------------------
// the value and its forms

nKrawall::nScrambledPassword::nScrambledPassword()
{
    // ScrambleWithSalt relies on this zero state for its output when a method is refused.
    std::memset(content, 0, sizeof(content));
}

bool nKrawall::nScrambledPassword::operator==(const nScrambledPassword &other) const
{
    // memcmp may stop at the first difference, so its duration can depend on the contents;
    // ArePasswordsEqual is the comparison without that property.
    return std::memcmp(content, other.content, sizeof(content)) == 0;
}

void nKrawall::nScrambledPassword::Clear()
{
    // Volatile stores must be carried out even when nothing reads the bytes afterwards; a plain
    // memset just before the object's end could be optimised away.
    volatile unsigned char *p = content;
    for (size_t i = 0; i < sizeof(content); ++i)
        p[i] = 0;
}

void nKrawall::WriteScrambledPassword(const nScrambledPassword &password, nMessage &message)
{
    // The even index is the low byte: with byte 14 = 0x34 and byte 15 = 0x12 the first word is
    // 0x1234. ReadScrambledPassword must mirror both the descending order and this pairing.
    for (int i = 7; i >= 0; --i)
        message.Write(static_cast<unsigned short>(password[2 * i] | (password[2 * i + 1] << 8)));
}

void nKrawall::ReadScrambledPassword(nMessage &message, nScrambledPassword &password)
{
    for (int i = 7; i >= 0; --i)
    {
        unsigned short word = 0;
        message.Read(word);
        password[2 * i] = static_cast<unsigned char>(word & 0xFF);
        password[2 * i + 1] = static_cast<unsigned char>(word >> 8);
    }
}

void nKrawall::WriteScrambledPassword(const nScrambledPassword &password, std::ostream &s)
{
    for (int i = 15; i >= 0; --i)
        s << static_cast<int>(password[i]) << ' ';
}

void nKrawall::ReadScrambledPassword(std::istream &s, nScrambledPassword &password)
{
    // Collected in a local value first, so a failure at, say, the tenth number leaves the caller's
    // password whole rather than half replaced.
    nScrambledPassword read;
    for (int i = 15; i >= 0; --i)
    {
        // An int, because extraction into an unsigned char would take a single character: "65"
        // would yield the character '6' instead of the number.
        int value = -1;
        s >> value;
        if (s.fail() || value < 0 || value > 255)
        {
            s.setstate(std::ios::failbit);
            return;
        }
        read[i] = static_cast<unsigned char>(value);
    }
    password = read;
}

tString nKrawall::EncodeScrambledPassword(const nScrambledPassword &password)
{
    static char const digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i)
    {
        // Two digits even for small values (10 gives "0a"), which keeps the length at 32. The
        // bytes run upwards here, opposite to the stream and message forms.
        out += digits[password[i] >> 4];
        out += digits[password[i] & 15];
    }
    return tString(out.c_str());
}

namespace
{
void AppendPercent(std::string &out, unsigned char c)
{
    static char const digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[c >> 4];
    out += digits[c & 15];
}

// Latin-1 to UTF-8
std::string Utf8(const tString &text)
{
    std::string out;
    for (int i = 0; i < text.VisibleLen(); ++i)
    {
        // Where char is signed, a byte such as 0xE9 would be negative and pass the test for ASCII;
        // the cast prevents that.
        unsigned char c = static_cast<unsigned char>(text.c_str()[i]);
        if (c < 128)
            out += static_cast<char>(c);
        else
        {
            // Example: 0xE9 is 233; 233 / 64 = 3 gives 0xC3 and 233 % 64 = 41 gives 0xA9.
            out += static_cast<char>(0xC0 + c / 64);
            out += static_cast<char>(0x80 + c % 64);
        }
    }
    return out;
}

// Hashes exactly length bytes and adds no terminator; BrokenScramblePassword has to supply its own
// zero.
void Md5(unsigned char const *data, size_t length, nKrawall::nScrambledPassword &out)
{
    md5_state_t state;
    md5_init(&state);
    md5_append(&state, data, length);
    md5_finish(&state, out.content);
}
} // namespace

// A "+" in the text itself becomes "%2B", so it stays distinct from an encoded blank. Punctuation
// such as "-" or "." is escaped as well.
tString nKrawall::EncodeString(const tString &text)
{
    std::string out;
    for (int i = 0; i < text.VisibleLen(); ++i)
    {
        unsigned char c = static_cast<unsigned char>(text.c_str()[i]);
        if (c == ' ')
            out += '+';
        else if (c < 128 && std::isalnum(c))
            out += static_cast<char>(c);
        else if (c < 128)
            AppendPercent(out, c);
        else
        {
            AppendPercent(out, static_cast<unsigned char>(0xC0 + c / 64));
            AppendPercent(out, static_cast<unsigned char>(0x80 + c % 64));
        }
    }
    return tString(out.c_str());
}

bool nKrawall::ArePasswordsEqual(const nScrambledPassword &a, const nScrambledPassword &b)
{
    // no early exit: the time taken tells nothing about the bytes
    unsigned char difference = 0;
    // Collects the differing bits of all 16 pairs; one unequal pair leaves a bit set that later
    // equal pairs cannot clear.
    for (int i = 0; i < 16; ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// ---------------------------------------------------------------------------
// hashes

void nKrawall::BrokenScramblePassword(const tString &password, nScrambledPassword &out)
{
    // the stored text with its terminating zero
    std::string bytes(password.c_str(), static_cast<size_t>(password.VisibleLen()));
    // size() does not count a string's own terminator, so the zero must be appended to be hashed:
    // "ab" is hashed as three bytes. Bytes from 128 stay single here, unlike in ScramblePassword.
    bytes += '\0';
    Md5(reinterpret_cast<unsigned char const *>(bytes.data()), bytes.size(), out);
    std::fill(bytes.begin(), bytes.end(), '\0');
}

void nKrawall::ScramblePassword(const tString &text, nScrambledPassword &out)
{
    std::string bytes = Utf8(text);
    Md5(reinterpret_cast<unsigned char const *>(bytes.data()), bytes.size(), out);
    std::fill(bytes.begin(), bytes.end(), '\0');
}

void nKrawall::ScrambleWithSalt2(const nScrambledPassword &hash, const nScrambledPassword &salt,
                                 nScrambledPassword &out)
{
    // Both inputs are copied before the digest is written, so out may be the same object as hash
    // or salt. Swapping the two halves would change every answer.
    unsigned char both[32];
    std::memcpy(both, hash.content, 16);
    std::memcpy(both + 16, salt.content, 16);
    Md5(both, sizeof(both), out);
}

void nKrawall::RandomSalt(nScrambledPassword &salt)
{
    // the operating system's source: a salt an observer can predict would
    // let a recorded answer be replayed
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked for or be interrupted by a signal (EINTR); the
    // loop then continues behind the bytes already received.
    while (got < sizeof(salt.content))
    {
        ssize_t r = getrandom(salt.content + got, sizeof(salt.content) - got, 0);
        if (r > 0)
            got += static_cast<size_t>(r);
        else if (r < 0 && errno != EINTR)
            tERR_ERROR("no random source for a login salt");
    }
}

// ---------------------------------------------------------------------------
// methods

nKrawall::nSettings nKrawall::nSettings::Current()
{
    nSettings s;
    s.hashMethodBlacklist = sn_hashMethodBlacklist;
    s.md5Prefix = sn_md5Prefix;
    s.md5Suffix = sn_md5Suffix;
    return s;
}

nKrawall::nMethod::nMethod(const tString &n, const tString &p, const tString &s) : name(n), prefix(p), suffix(s) {}

nKrawall::nMethod::nMethod(const tString &n, std::istream &answer) : name(n)
{
    std::string word;
    while (answer >> word)
    {
        // Only the keyword is lowered; the value after it keeps its case, which matters because it
        // is hashed.
        for (char &c : word)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (word == "prefix" || word == "suffix")
        {
            tString rest;
            // Taking the whole rest of the line keeps words inside a value from being read as
            // keywords: in "prefix suffix x" the text "suffix x" belongs to the prefix. A repeated
            // keyword replaces the earlier value.
            rest.ReadLine(answer);
            (word == "prefix" ? prefix : suffix) = rest;
        }
    }
}

bool nKrawall::nMethod::Equal(const nMethod &a, const nMethod &b)
{
    return a.name == b.name && a.prefix == b.prefix && a.suffix == b.suffix;
}

tString nKrawall::nMethod::Rewrite(const tString &text, const nScrambleInfo &info)
{
    std::string out;
    char const *c = text.c_str();
    int len = text.VisibleLen();
    for (int i = 0; i < len; ++i)
    {
        if (c[i] != '%')
        {
            out += c[i];
            continue;
        }
        if (i + 1 >= len)
        {
            // These two bytes enter the hash, so dropping or changing the second would alter the
            // result for each prefix or suffix ending in "%".
            out += '%';
            out += static_cast<char>(0xFF);
        }
        else if (c[i + 1] == 'u')
        {
            // The name goes straight to the output and is not scanned again, so a "%u" inside a
            // user name stays as it is.
            out += info.username.c_str();
            ++i;
        }
        else
        {
            // Both characters are kept and skipped together, so "%%" is no escape: "%%u" comes out
            // as "%%u", without the user name.
            out += '%';
            out += c[i + 1];
            ++i;
        }
    }
    return tString(out.c_str());
}

void nKrawall::nMethod::ScramblePassword(const nScrambleInfo &info, const tString &password,
                                         nScrambledPassword &out) const
{
    // Any other name takes the path below; whether a method is supported is decided in
    // ScrambleWithSalt, not here.
    if (name == "bmd5")
    {
        BrokenScramblePassword(password, out);
        return;
    }
    // The parts are joined without a separator and the password is not rewritten: prefix "%u:",
    // user "bob" and password "pw" give the MD5 of "bob:pw".
    tString text = Rewrite(prefix, info);
    text += password;
    text += Rewrite(suffix, info);
    nKrawall::ScramblePassword(text, out);
    for (int i = 0; i < text.VisibleLen(); ++i)
        text[i] = 0;
}

bool nKrawall::nMethod::ScrambleWithSalt(const nScrambleInfo &, const nScrambledPassword &hash,
                                         const nScrambledPassword &salt, nScrambledPassword &out,
                                         const nSettings &settings) const
{
    if (!IsSupported(name, settings))
    {
        out = nScrambledPassword();
        return false;
    }
    ScrambleWithSalt2(hash, salt, out);
    return true;
}

// Replaces the salt in place, so call it once per login and before ScrambleWithSalt; a second call
// would bind the address twice. The address is hashed as text, so two spellings of one address
// give different answers.
void nKrawall::nMethod::ScrambleSalt(nScrambledPassword &salt, const tString &serverAddress) const
{
    if (name == "bmd5")
        return;
    nScrambledPassword address;
    nKrawall::ScramblePassword(serverAddress, address);
    nScrambledPassword bound;
    ScrambleWithSalt2(salt, address, bound);
    salt = bound;
}

namespace
{
// Order of preference, strongest claim first: BestMethod returns the earliest match. LocalMethods
// repeats this order in its own list, so a new method has to be entered in both.
char const *const sn_methodOrder[] = {"md5", "bmd5"};
}

bool nKrawall::nMethod::IsSupported(const tString &method, const nSettings &settings)
{
    for (char const *m : sn_methodOrder)
        if (method == m)
            return !tIsInList(settings.hashMethodBlacklist, method);
    return false;
}

tString nKrawall::nMethod::SupportedMethods(const nSettings &settings)
{
    tString result;
    for (const char *method : sn_methodOrder)
        if (IsSupported(tString(method), settings))
        {
            if (!result.Empty())
                result += ", ";
            result += method;
        }
    return result;
}

tString nKrawall::nMethod::SupportedMethods()
{
    return SupportedMethods(nSettings::Current());
}

tString nKrawall::nMethod::BestMethod(const tString &a, const tString &b, const nSettings &settings)
{
    // The outer walk follows the local order, so the order inside a and b has no influence: "bmd5,
    // md5" against "md5, bmd5" gives "md5", or "bmd5" once "md5" is blacklisted.
    for (const char *method : sn_methodOrder)
    {
        tString m(method);
        if (IsSupported(m, settings) && tIsInList(a, m) && tIsInList(b, m))
            return m;
    }
    return tString();
}

tString nKrawall::nMethod::BestMethod(const tString &a, const tString &b)
{
    return BestMethod(a, b, nSettings::Current());
}

std::vector<nKrawall::nMethod> nKrawall::nMethod::LocalMethods(const nSettings &settings)
{
    // With its empty prefix and suffix "bmd5" can be hashed without a user name, so only "md5" can
    // make MakeAccount keep a plain password.
    return {nMethod("md5", settings.md5Prefix, settings.md5Suffix), nMethod("bmd5", tString(), tString())};
}

bool nKrawall::nMethod::BestLocalMethod(const tString &list, nMethod &out, const nSettings &settings)
{
    // LocalMethods also returns blacklisted methods, hence the filter here. Without a match out
    // keeps its old value.
    for (nMethod const &m : LocalMethods(settings))
        if (IsSupported(m.name, settings) && tIsInList(list, m.name))
        {
            out = m;
            return true;
        }
    return false;
}

bool nKrawall::nMethod::BestLocalMethod(const tString &list, nMethod &out)
{
    return BestLocalMethod(list, out, nSettings::Current());
}

// ---------------------------------------------------------------------------
// login names

void nKrawall::SplitUserName(const tString &full, tString &user, tString &authority)
{
    // Example: "a@b@c" gives user "a@b" and authority "c"; "bob@" gives the same result as "bob".
    char const *text = full.c_str();
    int at = -1;
    for (int i = 0; text[i]; ++i)
        if (text[i] == '@')
            at = i;
    if (at < 0)
    {
        user = full;
        authority = tString();
        return;
    }
    // user is written before full is read again for the authority, so the two must not be the same
    // object.
    user = full.SubStr(0, at);
    authority = full.SubStr(at + 1);
}

void nKrawall::SplitBaseAuthorityName(const tString &authority, tString &base)
{
    char const *text = authority.c_str();
    // Starting at 1 lets a leading "/" stay in the base: "host/team/a" gives "host", "/a/b" gives
    // "/a". The test of text[0] keeps an empty text from being read past its terminator.
    for (int i = 1; text[0] && text[i]; ++i)
        if (text[i] == '/')
        {
            base = authority.SubStr(0, i);
            return;
        }
    base = authority;
}

bool nKrawall::CanClaim(tString a, tString b)
{
    if (a == b)
        return true;
    // The relation works both ways: "host/a" and "host/b" share the base "host", so each can claim
    // the other.
    tString baseA, baseB;
    SplitBaseAuthorityName(a, baseA);
    SplitBaseAuthorityName(b, baseB);
    return baseA == baseB;
}

// ---------------------------------------------------------------------------
// error texts

void nKrawall::nErrorText::Set(const char *text, std::vector<tString> params)
{
    parts_.clear();
    Append(text, std::move(params));
}

void nKrawall::nErrorText::Append(const char *text, std::vector<tString> params)
{
    // A null text is stored as an empty one, as constructing a std::string from a null pointer is
    // undefined.
    parts_.push_back(Part{text ? text : "", std::move(params)});
}

tOutput nKrawall::nErrorText::ToOutput() const
{
    tOutput out;
    for (Part const &part : parts_)
    {
        // The values come from the client, the authority or the network (a
        // name, an address, an answer): shown as they came, never taken for
        // colour codes. The language's own texts keep theirs.
        tOutput one;
        // Template parameters count from 1, the vector from 0. Each part has its own tOutput, so
        // numbering restarts and one part's values cannot fill another's template.
        for (size_t i = 0; i < part.params.size(); ++i)
            one.SetTemplateParameter(static_cast<int>(i + 1), st_ColorCodesShown(part.params[i]));
        // The "$" only marks a language entry and is removed for the lookup: "$name" is looked up
        // as "name".
        if (!part.text.empty() && part.text[0] == '$')
            one.AddLocale(part.text.c_str() + 1);
        else
            one.AddLiteral(st_ColorCodesShown(part.text.c_str()));
        out.Append(one);
    }
    return out;
}
