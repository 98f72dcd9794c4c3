// Local accounts: "LOCAL_USER", "LOCAL_TEAM" and "USER_REMOVE".
//
// Only hashes are kept: the plain password of an account is kept only for
// a method whose prefix or suffix needs the user name ("%") while the
// account has none (team accounts), so it cannot be hashed in advance.

#include <istream>

#include "nKrawall.h"
#include "tAccessLevel.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tLocale.h"

nLoginMap &sn_UserAccounts()
{
    static nLoginMap accounts;
    return accounts;
}

nLoginMap &sn_TeamAccounts()
{
    static nLoginMap accounts;
    return accounts;
}

nLogin *sn_FindLoginIterator(const tString &name, nLoginMap *&map, bool wholeName)
{
    nLoginMap &users = sn_UserAccounts();
    nLoginMap &teams = sn_TeamAccounts();
    if (!wholeName)
    {
        auto found = users.find(name);
        if (found != users.end())
        {
            map = &users;
            return &found->second;
        }
        for (int len = name.VisibleLen(); len >= 1; --len)
        {
            auto team = teams.find(name.SubStr(0, len));
            if (team != teams.end())
            {
                map = &teams;
                return &team->second;
            }
        }
        map = nullptr;
        return nullptr;
    }

    for (nLoginMap *m : {&users, &teams})
    {
        auto found = m->find(name);
        if (found != m->end())
        {
            map = m;
            return &found->second;
        }
    }
    map = nullptr;
    return nullptr;
}

namespace
{
// Reads "name password..." ; false (after the syntax message) when either
// is missing.
bool ReadNameAndPassword(std::istream &s, tString &name, tString &password, char const *syntax)
{
    s >> name;
    tConfItemBase::EatWhitespace(s);
    password.ReadLine(s);
    if (name.Empty() || password.Empty())
    {
        con << tOutput(syntax);
        return false;
    }
    return true;
}

bool HasPercent(const tString &text)
{
    return text.StrPos("%") >= 0;
}

// The account's hashes for every local method; user is empty for a team.
nLogin MakeAccount(const tString &user, tString &password, const tString &authority, int level)
{
    nLogin account;
    account.authority = authority;
    account.accessLevel = level;
    nKrawall::nScrambleInfo info(user);
    for (nKrawall::nMethod const &method : nKrawall::nMethod::LocalMethods(nKrawall::nSettings::Current()))
    {
        if (user.Empty() && (HasPercent(method.prefix) || HasPercent(method.suffix)))
        {
            account.plainPassword = password;
            continue;
        }
        method.ScramblePassword(info, password, account.hashes[method.name]);
    }
    for (int i = 0; i < password.VisibleLen(); ++i)
        password[i] = 0;
    return account;
}
} // namespace

void sn_ReadPassword(std::istream &s)
{
    tString name, password;
    if (!ReadNameAndPassword(s, name, password, "$local_user_syntax"))
        return;
    sn_UserAccounts()[name] = MakeAccount(name, password, tString(), 12);
}

void sn_ReadTeamPassword(std::istream &s)
{
    tString name, password;
    if (!ReadNameAndPassword(s, name, password, "$local_team_syntax"))
        return;
    tString authority("L_TEAM_");
    authority += name;
    sn_TeamAccounts()[name] = MakeAccount(tString(), password, authority, 8);
}

void sn_ReadPasswordRemove(std::istream &s)
{
    tString name;
    s >> name;
    nLoginMap *map = nullptr;
    if (sn_FindLoginIterator(name, map, true) && map)
    {
        map->erase(name);
        con << tOutput("$md5_password_removed", st_ColorCodesShown(name));
    }
    else
        con << tOutput("$md5_password_remove_notfound", st_ColorCodesShown(name));
}

namespace
{
// Account commands carry passwords: they are shown, echoed and recorded by
// their word only, and only the owner may give them.
struct nAccountCommand
{
    tConfItemFunc item;
    tAccessLevelSetter level;
    nAccountCommand(char const *name, tConfItemFunc::Function function, bool secret)
        : item(name, function), level(item, tAccessLevel_Owner)
    {
        item.SetSecretArguments(secret);
    }
};

nAccountCommand sn_localUser("LOCAL_USER", &sn_ReadPassword, true);
nAccountCommand sn_localTeam("LOCAL_TEAM", &sn_ReadTeamPassword, true);
nAccountCommand sn_userRemove("USER_REMOVE", &sn_ReadPasswordRemove, false);
} // namespace
