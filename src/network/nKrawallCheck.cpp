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

bool nKrawall::IsInternalAddress(const struct sockaddr *address)
{
    if (!address)
        return true;
    if (address->sa_family == AF_INET)
    {
        unsigned long a = ntohl(reinterpret_cast<const sockaddr_in *>(address)->sin_addr.s_addr);
        unsigned b0 = (a >> 24) & 255, b1 = (a >> 16) & 255;
        return b0 == 0 || b0 == 10 || b0 == 127 || (b0 == 169 && b1 == 254) || (b0 == 172 && (b1 & 0xF0) == 16) ||
               (b0 == 192 && b1 == 168) || (b0 == 100 && (b1 & 0xC0) == 64) || b0 >= 224;
    }
    if (address->sa_family == AF_INET6)
    {
        const in6_addr &a = reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr;
        const unsigned char *b = a.s6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&a) || IN6_IS_ADDR_V4COMPAT(&a))
        {
            sockaddr_in v4{};
            v4.sin_family = AF_INET;
            std::memcpy(&v4.sin_addr, b + 12, 4);
            return IsInternalAddress(reinterpret_cast<const sockaddr *>(&v4));
        }
        return IN6_IS_ADDR_UNSPECIFIED(&a) || IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_LINKLOCAL(&a) ||
               IN6_IS_ADDR_SITELOCAL(&a) || IN6_IS_ADDR_MULTICAST(&a) || (b[0] & 0xFE) == 0xFC;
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
                       bool internalAllowed)
{
    std::string url = std::string("http://") + authority.c_str() + authorityPath + query;

    tHttpGet http(fetchDeadline);
    FilterState filter{internalAllowed};
    // checked for every address at the moment of connecting, so a name
    // that resolves differently the second time gains nothing
    http.SetAddressFilter(&AcceptAddress, &filter);
    tHttpGet::Result opened = http.Open(url);
    if (opened == tHttpGet::NoConnect && filter.refused)
        return -2;
    if (opened != tHttpGet::Done || http.Status() == 0)
        return -1;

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
    int status = nKrawall::FetchURL(data.fullAuthority, query.c_str(), body, 10000, data.internalAuthorityAllowed);
    if (status == -2)
    {
        result.errorText.Set("$login_error_internal_address", {result.authority});
        return;
    }
    if (status < 0)
    {
        result.errorText.Set("$login_error_invalidurl_notfound", {result.authority});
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
    while (!claimed.Empty() && (claimed.c_str()[claimed.VisibleLen() - 1] == '\r' ||
                                claimed.c_str()[claimed.VisibleLen() - 1] == ' '))
        claimed = claimed.SubStr(0, claimed.VisibleLen() - 1);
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
