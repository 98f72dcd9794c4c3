// The per-user configuration commands and the rules that read them: the
// level of a login and banned login names.

#include "eUserConfig.h"

#include "eAccessLevel.h"
#include "eAuthRequest.h"
#include "ePlayerNetID.h"
#include "nKrawall.h"
#include "nLogin.h"
#include "tConsole.h"
#include "tLocale.h"

// Fills the per-user maps from console commands and answers the questions asked of them: the level
// of a login, whether it is banned, its alias and who reserves a screen name. The base class reads
// the key, lets the item transform it, and stores whatever the item's value reader returns, so a
// bad line with a key stores the default over an earlier entry. The items are objects local to
// this file, and other code reaches them through the accessor functions. Unbanning works across
// two items, as it writes into the map of the ban item.
template <class T>
void eUserConfig<T>::PrintUsage() const
{
    tString id(name);
    tToLower(id);
    id << "_usage";
    tOutput usage;
    usage.AddLocale(id.c_str());
    con << usage;
}

namespace
{
// "USER_LEVEL <login name> <level>": the name is escaped with "@" kept.
class eUserLevel : public eUserConfig<tAccessLevel>
{
public:
    eUserLevel() : eUserConfig<tAccessLevel>("USER_LEVEL") {}

protected:
    // The key arrives already escaped. An unreadable level yields the default, which then replaces
    // any level the name had before.
    tAccessLevel ReadRawVal(tString const &key, std::istream &s) override
    {
        tAccessLevel level = GetDefault();
        s >> level;
        if (s.fail())
        {
            if (printErrors)
                con << tOutput("$user_level_usage");
            return GetDefault();
        }
        // Clamped before the message, so that the announced level is the one stored.
        level = se_ClampAccessLevel(level);
        if (printChange)
            con << tOutput("$user_level_change", st_ColorCodesShown(key), tCurrentAccessLevel::GetName(level));
        return level;
    }
    tAccessLevel GetDefault() const override { return eAccessLevel_Remote; }
    // The "@" has to survive the escaping because the level rule looks up the whole login name,
    // authority included.
    void TransformName(tString &key) const override { key = se_EscapeName(key, true); }
};

// "AUTHORITY_LEVEL <authority> <level>"
class eAuthorityLevel : public eUserConfig<tAccessLevel>
{
public:
    eAuthorityLevel() : eUserConfig<tAccessLevel>("AUTHORITY_LEVEL") {}

protected:
    tAccessLevel ReadRawVal(tString const &key, std::istream &s) override
    {
        tAccessLevel level = GetDefault();
        s >> level;
        // A key with "@" is a whole login name, which can never match the bare authority that is
        // looked up, so it is answered with the usage text.
        if (s.fail() || key.StrPos("@") >= 0)
        {
            if (printErrors)
                con << tOutput("$authority_level_usage");
            return GetDefault();
        }
        level = se_ClampAccessLevel(level);
        if (printChange)
            con << tOutput("$authority_level_change", st_ColorCodesShown(key), tCurrentAccessLevel::GetName(level));
        return level;
    }
    tAccessLevel GetDefault() const override { return eAccessLevel_Remote; }
};

// A map from a name to a login name, typed in escaped form.
class eLoginNameConfig : public eUserConfig<tString>
{
public:
    eLoginNameConfig(char const *name, char const *changeMessage)
        : eUserConfig<tString>(name), changeMessage_(changeMessage)
    {
    }

protected:
    // A line without a login stores an empty name. The look-ups return an empty name for a missing
    // entry too, so such a line in effect cancels an earlier one.
    tString ReadRawVal(tString const &key, std::istream &s) override
    {
        tString login;
        s >> login;
        if (login.Empty())
        {
            PrintUsage();
            return GetDefault();
        }
        // The value is kept unescaped, unlike the escaped keys of "USER_LEVEL"; callers of the
        // look-ups get the plain form.
        login = se_UnEscapeName(login);
        con << tOutput(changeMessage_, st_ColorCodesShown(key), st_ColorCodesShown(login));
        return login;
    }
    tString GetDefault() const override { return tString(); }

private:
    char const *changeMessage_;
};

// "RESERVE_SCREEN_NAME <screen name> <login name>": keys are filtered names.
class eReserveNick : public eLoginNameConfig
{
public:
    eReserveNick() : eLoginNameConfig("RESERVE_SCREEN_NAME", "$reserve_screen_name_change") {}

protected:
    // Look-ups must pass a name that went through the same filter, or they miss the entry.
    void TransformName(tString &key) const override { key = ePlayerNetID::FilterName(key); }
    // a new reservation may take a name someone holds
    tString ReadRawVal(tString const &key, std::istream &s) override
    {
        se_NameChecksChanged();
        return eLoginNameConfig::ReadRawVal(key, s);
    }
};

// "BAN_USER <login name>"
class eBanUser : public eUserConfig<bool>
{
public:
    eBanUser() : eUserConfig<bool>("BAN_USER") {}

protected:
    bool ReadRawVal(tString const &key, std::istream &) override
    {
        con << tOutput("$ban_user_message", st_ColorCodesShown(key));
        return true;
    }
    bool GetDefault() const override { return false; }
};

eUserLevel se_userLevel;
eAuthorityLevel se_authorityLevel;
eReserveNick se_reserveNick;
eLoginNameConfig se_alias("USER_ALIAS", "$alias_change");
eBanUser se_banUser;

// "UNBAN_USER <login name>": the "BAN_USER" entry becomes false.
class eUnBanUser : public eUserConfig<bool>
{
public:
    eUnBanUser() : eUserConfig<bool>("UNBAN_USER") {}

protected:
    bool ReadRawVal(tString const &key, std::istream &) override
    {
        // The entry is set to false rather than erased, so readers of the ban map must test the
        // value and not just whether an entry exists.
        se_banUser.Set(key, false);
        con << tOutput("$unban_user_message", st_ColorCodesShown(key));
        return false;
    }
    bool GetDefault() const override { return false; }
};

eUnBanUser se_unBanUser;

tConfItemFunc se_banUserList("BAN_USER_LIST", &se_ListBannedUsers);

} // namespace

eUserConfig<tAccessLevel> &se_UserLevels()
{
    return se_userLevel;
}
eUserConfig<tAccessLevel> &se_AuthorityLevels()
{
    return se_authorityLevel;
}
eUserConfig<tString> &se_ReservedScreenNames()
{
    return se_reserveNick;
}
eUserConfig<tString> &se_UserAliases()
{
    return se_alias;
}
eUserConfig<bool> &se_BannedUsers()
{
    return se_banUser;
}
eUserConfig<bool> &se_UnbannedUsers()
{
    return se_unBanUser;
}

// ---------------------------------------------------------------------------

// One step of the login level rule.
static void se_ApplyLevelEntry(tAccessLevel &level, tAccessLevel const *entry)
{
    // Smaller numbers are better levels. With level 10, an entry of 12 changes nothing, an entry
    // of 5 gives 5, and an entry of 18 gives 18 because it is weaker than 15. Without an entry, 20
    // becomes 15.
    if (entry)
    {
        if (*entry < level || *entry > eAccessLevel_Remote)
            level = *entry;
    }
    else if (level > eAccessLevel_Remote)
        level = eAccessLevel_Remote;
}

// The entry for the whole name is applied last, so it can still improve on the authority's level
// or, when weaker than 15, override it. An authority entry of 5 followed by a user entry of 10
// leaves 5.
void se_CheckAccessLevel(tAccessLevel &level, tString const &loginName)
{
    tString user, authority;
    nKrawall::SplitUserName(loginName, user, authority);
    se_ApplyLevelEntry(level, se_authorityLevel.Find(authority));
    se_ApplyLevelEntry(level, se_userLevel.Find(loginName));
}

bool se_IsUserBannedKick(int client, tString const &loginName)
{
    bool const *banned = se_banUser.Find(loginName);
    // A false entry left by "UNBAN_USER" counts the same as no entry.
    if (!banned || !*banned)
        return false;
    // Client 0 is not kicked, but the caller still learns that the name is banned.
    if (client > 0)
        sn_KickUser(client, tOutput("$network_kill_banned", 60, ""), 1);
    return true;
}

void se_ListBannedUsers(std::istream &)
{
    tString list;
    for (auto const &entry : se_banUser.Values())
    {
        if (!entry.second)
            continue;
        if (!list.Empty())
            list << ", ";
        list << st_ColorCodesShown(entry.first);
    }
    if (list.Empty())
        return;
    list << "\n";
    con << list;
}

tString se_GetUserAlias(tString const &loginName)
{
    tString const *alias = se_alias.Find(loginName);
    return alias ? *alias : tString();
}

tString se_GetScreenNameReservation(tString const &filteredScreenName)
{
    tString const *login = se_reserveNick.Find(filteredScreenName);
    return login ? *login : tString();
}

// PrintUsage is defined in this source file, not in the header, so each value type used elsewhere
// needs its instantiation here.
template class eUserConfig<tAccessLevel>;
template class eUserConfig<tString>;
template class eUserConfig<bool>;
