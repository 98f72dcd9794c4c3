// Authority queries and the password check.
//
// An authority is a web server that answers plain-text queries under
// authorityPath: "?query=methods", "?query=params&method=..." and
// "?query=check&method=...&user=...&salt=...&hash=...". The queries run on
// login threads: nothing here reads the live settings or the language table.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>
#include <string>

#include <netinet/in.h>
#include <sys/socket.h>

#include "nKrawall.h"
#include "tHttpGet.h"

char const *const nKrawall::authorityPath = "/velmauth/0.1/";
float nKrawall::fetchDeadline = 10;
std::atomic<bool> nKrawall::fetchesCancelled{false};

namespace
{
// A prefix of an address: its first bits bytes, compared bit by bit.
struct nReservedPrefix
{
    unsigned char bytes[16];
    int bits;
};

bool Matches(const unsigned char *address, nReservedPrefix const &prefix)
{
    int whole = prefix.bits / 8, rest = prefix.bits % 8;
    if (std::memcmp(address, prefix.bytes, static_cast<size_t>(whole)) != 0)
        return false;
    if (rest == 0)
        return true;
    unsigned char const mask = static_cast<unsigned char>(0xFF << (8 - rest));
    return (address[whole] & mask) == (prefix.bytes[whole] & mask);
}

// Every range of the special-purpose address registries: none of them is
// an ordinary host on the internet, so an authority there is either a
// service of this network or somebody's way into it. Multicast and the
// reserved block above it are added.
nReservedPrefix const sn_reservedV4[] = {
    {{0}, 8},                 // "this network"
    {{10}, 8},                // private
    {{100, 64}, 10},          // shared address space (carrier NAT)
    {{127}, 8},               // loopback
    {{169, 254}, 16},         // link local
    {{172, 16}, 12},          // private
    {{192, 0, 0}, 24},        // protocol assignments
    {{192, 0, 2}, 24},        // documentation
    {{192, 31, 196}, 24},     // AS112
    {{192, 52, 193}, 24},     // AMT
    {{192, 88, 99}, 24},      // 6to4 relay anycast
    {{192, 168}, 16},         // private
    {{192, 175, 48}, 24},     // AS112 direct delegation
    {{198, 18}, 15},          // benchmarking
    {{198, 51, 100}, 24},     // documentation
    {{203, 0, 113}, 24},      // documentation
    {{224}, 4},               // multicast
    {{240}, 4},               // reserved, and the limited broadcast
};

nReservedPrefix const sn_reservedV6[] = {
    {{0}, 8},                                // unspecified, loopback, IPv4-compatible, reserved
    {{0, 0x64, 0xff, 0x9b, 0, 1}, 48},       // local-use translation
    {{0x01, 0x00, 0, 0, 0, 0, 0, 0}, 64},    // discard only
    {{0x20, 0x01, 0x00, 0x00}, 23},          // protocol assignments (Teredo, benchmarking, ORCHID ...)
    {{0x20, 0x01, 0x0d, 0xb8}, 32},          // documentation
    {{0x26, 0x20, 0x00, 0x4f, 0x80, 0x00}, 48}, // AS112 direct delegation
    {{0x3f, 0xff}, 20},                      // documentation
    {{0x5f, 0x00}, 16},                      // segment routing identifiers
    {{0xfc}, 7},                             // unique local
    {{0xfe, 0x80}, 10},                      // link local
    {{0xfe, 0xc0}, 10},                      // site local (deprecated)
    {{0xff}, 8},                             // multicast
};

template <size_t N>
bool InTable(const unsigned char *address, nReservedPrefix const (&table)[N])
{
    for (nReservedPrefix const &prefix : table)
        if (Matches(address, prefix))
            return true;
    return false;
}

bool IsInternalV4(const unsigned char *address)
{
    return InTable(address, sn_reservedV4);
}
} // namespace

bool nKrawall::IsInternalAddress(const struct sockaddr *address)
{
    if (!address)
        return true;
    if (address->sa_family == AF_INET)
        return IsInternalV4(
            reinterpret_cast<const unsigned char *>(&reinterpret_cast<const sockaddr_in *>(address)->sin_addr));
    if (address->sa_family == AF_INET6)
    {
        const in6_addr &a = reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr;
        const unsigned char *b = a.s6_addr;
        // forms that carry an IPv4 address reach that address: judged by it
        static unsigned char const translated[12] = {0, 0x64, 0xff, 0x9b};
        if (IN6_IS_ADDR_V4MAPPED(&a) || std::memcmp(b, translated, sizeof(translated)) == 0)
            return IsInternalV4(b + 12);
        if (b[0] == 0x20 && b[1] == 0x02) // 6to4
            return IsInternalV4(b + 2);
        return InTable(b, sn_reservedV6);
    }
    return true; // nothing but IP is spoken
}

namespace
{
struct FilterState
{
    bool internalAllowed;
    bool refused = false;
};

bool AcceptAddress(const struct sockaddr *address, void *context)
{
    FilterState &state = *static_cast<FilterState *>(context);
    if (state.internalAllowed || !nKrawall::IsInternalAddress(address))
        return true;
    state.refused = true;
    return false;
}
} // namespace

int nKrawall::FetchURL(const tString &authority, const char *query, std::ostream &out, int maxBytes,
                       bool internalAllowed, std::string const &machine)
{
    std::string url = std::string("http://") + authority.c_str() + authorityPath + query;
    // (a lookup begun now would take a resolver thread for nothing)
    if (fetchesCancelled)
        return fetchUnreached;

    // the authority is the one a player named: its lookup takes the
    // clients' places, the machine's share of them
    tHttpGet http(fetchDeadline, tHttpGet::Requester::Client(machine));
    http.SetCancel(&fetchesCancelled);
    FilterState filter{internalAllowed};
    // checked for every address at the moment of connecting, so a name
    // that resolves differently the second time gains nothing
    http.SetAddressFilter(&AcceptAddress, &filter);
    tHttpGet::Result opened = http.Open(url);
    if (opened == tHttpGet::NoConnect && filter.refused)
        return fetchInternal;
    // (a query broken off as the program ends failed to nobody's fault)
    if (opened == tHttpGet::TimedOut && !fetchesCancelled)
        switch (http.TimedOutIn())
        {
        case tHttpGet::WaitingForPlace:
            return fetchNoLookupPlace;
        case tHttpGet::LookingUp:
            return fetchLookupSlow;
        case tHttpGet::Connecting:
            return fetchConnectSlow;
        case tHttpGet::Answering:
            return fetchNoAnswer;
        }
    if (opened != tHttpGet::Done || http.Status() == 0)
        return fetchUnreached;

    int copied = 0;
    char buffer[1000];
    while (copied < maxBytes)
    {
        size_t want = std::min<size_t>(sizeof(buffer), static_cast<size_t>(maxBytes - copied));
        ssize_t got = http.Read(buffer, want);
        if (got <= 0)
            break;
        out.write(buffer, got);
        copied += static_cast<int>(got);
    }
    return http.Status();
}

char const *nKrawall::FetchFailureText(int status)
{
    switch (status)
    {
    case fetchInternal:
        return "$login_error_internal_address";
    case fetchNoLookupPlace:
        return "$login_error_invalidurl_noplace";
    case fetchLookupSlow:
        return "$login_error_invalidurl_lookuptimeout";
    case fetchConnectSlow:
        return "$login_error_connecttimeout";
    case fetchNoAnswer:
        return "$login_error_noanswer";
    default:
        return "$login_error_invalidurl_notfound";
    }
}

namespace
{
void LowerCase(std::string &s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// "Internal error" texts are literal; everything else a language entry.
void CheckLocal(nKrawall::nCheckResultBase &result, const nKrawall::nPasswordCheckData &data,
                const nKrawall::nScrambledPassword &salt)
{
    nLoginMap *map = nullptr;
    nLogin *account = sn_FindLoginIterator(result.username, map, false);
    if (!account)
    {
        result.success = false;
        result.errorText.Set("$login_error_local_nouser", {result.username});
        return;
    }
    result.authority = account->authority;
    result.accessLevel = account->accessLevel;

    nKrawall::nScrambleInfo info(result.username);
    nKrawall::nScrambledPassword expected;
    bool supported = false;
    auto stored = account->hashes.find(data.method.name);
    if (stored != account->hashes.end())
    {
        for (nKrawall::nMethod const &local : nKrawall::nMethod::LocalMethods(data.settings))
            if (local.name == data.method.name && !nKrawall::nMethod::Equal(local, data.method))
            {
                result.success = false;
                result.errorText.Set("$login_error_methodmismatch");
                return;
            }
        supported = data.method.ScrambleWithSalt(info, stored->second, salt, expected, data.settings);
    }
    else if (account->plainPassword.Empty())
    {
        result.success = false;
        result.errorText.Set("Internal error, local method not found, and no plaintext password stored.");
        return;
    }
    else
    {
        nKrawall::nScrambledPassword hash;
        data.method.ScramblePassword(info, account->plainPassword, hash);
        supported = data.method.ScrambleWithSalt(info, hash, salt, expected, data.settings);
        hash.Clear();
    }

    if (!supported)
    {
        // never compared: a client that sends zeros must not pass
        result.success = false;
        result.errorText.Set("INTERNAL ERROR OR PHARMING ATTEMPT: unsupported hash method ");
        result.errorText.Append(data.method.name.c_str());
        result.errorText.Append(" selected.");
        return;
    }

    result.success = nKrawall::ArePasswordsEqual(expected, data.hash);
    if (!result.success)
        result.errorText.Set("$login_error_local_password", {result.username});
}

void CheckRemote(nKrawall::nCheckResultBase &result, const nKrawall::nPasswordCheckData &data,
                 const nKrawall::nScrambledPassword &salt)
{
    result.success = false;
    if (!nKrawall::nMethod::IsSupported(data.method.name, data.settings))
    {
        result.errorText.Set("INTERNAL ERROR OR PHARMING ATTEMPT: unsupported hash method ");
        result.errorText.Append(data.method.name.c_str());
        result.errorText.Append(" selected.");
        return;
    }

    std::string query = std::string("?query=check&method=") + nKrawall::EncodeString(data.method.name).c_str() +
                        "&user=" + nKrawall::EncodeString(result.username).c_str() +
                        "&salt=" + nKrawall::EncodeScrambledPassword(salt).c_str() +
                        "&hash=" + nKrawall::EncodeScrambledPassword(data.hash).c_str();
    std::ostringstream body;
    int status = nKrawall::FetchURL(data.fullAuthority, query.c_str(), body, 10000, data.internalAuthorityAllowed,
                                    data.clientMachine);
    if (status < 0)
    {
        result.errorText.Set(nKrawall::FetchFailureText(status), {result.authority});
        return;
    }

    std::string const answer = body.str();
    std::string line = answer;
    for (char &c : line)
        if (c == '\n')
            c = ' ';
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t'))
        line.pop_back();
    tString const answerText(line.c_str());

    if (status == 401 || status == 403)
    {
        result.errorText.Set("$login_error_password", {answerText});
        return;
    }
    if (status == 404)
    {
        result.errorText.Set("$login_error_nouser", {answerText});
        return;
    }
    if (status != 200)
    {
        tString code;
        code << status;
        result.errorText.Set("$login_error_unknown", {code, answerText});
        return;
    }

    // the first line (after leading white space) holds the verdict
    size_t first = answer.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        first = answer.size();
    size_t firstEnd = answer.find('\n', first);
    size_t next = firstEnd == std::string::npos ? answer.size() : firstEnd + 1;
    std::istringstream in(answer.substr(first, next - first));
    std::string word;
    in >> word;
    LowerCase(word);
    if (word == "unknown_user")
    {
        result.errorText.Set("$login_error_nouser", {answerText});
        return;
    }
    if (word == "password_fail")
    {
        result.errorText.Set("$login_error_password", {answerText});
        return;
    }
    if (word != "password_ok")
    {
        result.errorText.Append("$login_error_unexpected_answer", {tString("PASSWORD_OK ..."), answerText});
        return;
    }

    tString claimed;
    claimed.ReadLine(in);
    int claimedLen = claimed.VisibleLen();
    while (claimedLen > 0 && (claimed.c_str()[claimedLen - 1] == '\r' || claimed.c_str()[claimedLen - 1] == ' '))
        --claimedLen;
    claimed = claimed.SubStr(0, claimedLen);
    if (!claimed.Empty())
    {
        tString user, authority;
        nKrawall::SplitUserName(claimed, user, authority);
        result.username = user;
        if (!nKrawall::CanClaim(result.authority, authority))
        {
            tString id = user;
            id += "@";
            id += authority;
            result.errorText.Append("$login_error_invalidclaim", {result.authority, id});
            return;
        }
        result.authority = authority;
    }

    // the further lines that end with a newline; a last one without is cut off
    for (size_t start = next; start < answer.size();)
    {
        size_t end = answer.find('\n', start);
        if (end == std::string::npos)
            break;
        std::string reply = answer.substr(start, end - start);
        if (!reply.empty() && reply.back() == '\r')
            reply.pop_back();
        result.blurb.push_back(tString(reply.c_str()));
        start = end + 1;
    }
    result.success = true;
    result.accessLevel = 15;
}
} // namespace

void nKrawall::CheckScrambledPassword(nCheckResultBase &result, const nPasswordCheckData &data)
{
    nScrambledPassword salt = data.salt;
    data.method.ScrambleSalt(salt, data.serverAddress);

    if (result.authority.VisibleLen() <= 1)
        CheckLocal(result, data, salt);
    else
        CheckRemote(result, data, salt);
}
