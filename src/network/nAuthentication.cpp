// Login requests and their results, answered by a local layer that refuses
// every request until a login checker exists; and the text forms of the
// login data that configuration files carry.

#include "nAuthentication.h"

#include <istream>
#include <ostream>
#include <utility>
#include <vector>

#include "nNetObject.h"
#include "nServerMessages.h"
#include "tLocale.h"
#include "tToDo.h"

// ---------------------------------------------------------------------------
// text forms

void nKrawall::WriteScrambledPassword(const nScrambledPassword &password, std::ostream &s)
{
    for (int i = 0; i < 16; ++i)
    {
        if (i > 0)
            s << ' ';
        s << static_cast<int>(password[i]);
    }
}

void nKrawall::ReadScrambledPassword(std::istream &s, nScrambledPassword &password)
{
    nScrambledPassword read;
    for (int i = 0; i < 16; ++i)
    {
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

void nKrawall::SplitUserName(const tString &full, tString &user, tString &authority)
{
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
    user = full.SubStr(0, at);
    authority = full.SubStr(at + 1);
}

// ---------------------------------------------------------------------------
// the refusing local layer

namespace
{
nAuthentication::UserPasswordCallback *sn_passwordCallback = nullptr;
nAuthentication::LoginResultCallback *sn_resultCallback = nullptr;
std::vector<nKrawall::nCheckResult> sn_pendingResults;
} // namespace

void nAuthentication::SetUserPasswordCallback(UserPasswordCallback *callback)
{
    sn_passwordCallback = callback;
}

void nAuthentication::SetLoginResultCallback(LoginResultCallback *callback)
{
    sn_resultCallback = callback;
}

bool nAuthentication::LoginInProcess(nNetObject *player)
{
    if (!player)
        return false;
    for (nKrawall::nCheckResult const &result : sn_pendingResults)
        if (result.user.Get() == player)
            return true;
    return false;
}

bool nAuthentication::RequestLogin(const tString &authority, const tString &user, nNetObject &player,
                                   const tOutput &message)
{
    if (LoginInProcess(&player))
        return false;

    if (player.Owner() > 0)
        sn_ConsoleOut(message, player.Owner());

    nKrawall::nCheckResult result;
    result.username = user;
    result.authority = authority;
    result.success = false;
    result.error.AddLocale("login_not_available");
    result.user = &player;
    sn_pendingResults.push_back(result);
    st_ToDoOnce(&nAuthentication::DeliverResults);
    return true;
}

void nAuthentication::DeliverResults()
{
    // a callback may request the next login at once
    std::vector<nKrawall::nCheckResult> results;
    results.swap(sn_pendingResults);
    for (nKrawall::nCheckResult const &result : results)
        if (sn_resultCallback)
            sn_resultCallback(result);
}

void nAuthentication::Reset()
{
    sn_pendingResults.clear();
    sn_passwordCallback = nullptr;
    sn_resultCallback = nullptr;
}
