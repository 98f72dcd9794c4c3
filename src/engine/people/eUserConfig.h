#ifndef VX_EUSERCONFIG_H
#define VX_EUSERCONFIG_H

// The per-user configuration: levels granted to login names and authorities,
// screen names reserved for a login, login aliases and banned logins. Each is
// a console command that adds or replaces one entry of a map:
//
//     USER_LEVEL        <login name> <level>   key escaped, "@" kept
//     AUTHORITY_LEVEL   <authority> <level>
//     RESERVE_SCREEN_NAME <screen name> <login name (escaped form)>
//     USER_ALIAS        <login name> <alias login name (escaped form)>
//     BAN_USER          <login name>
//     UNBAN_USER        <login name>
//     BAN_USER_LIST                            prints the banned names
//
// All but "BAN_USER_LIST" need level 0 and are never written back to
// "user.cfg". Keys are compared byte for byte with the names that callers
// look up, so an entry must be typed in the form it is looked up in.

#include <istream>
#include <map>

#include "tConfiguration.h"
#include "tString.h"

// One per-user configuration item: a map from a name to a T.
template <class T>
class eUserConfig : public tConfItemBase
{
public:
    typedef std::map<tString, T> Map;

    explicit eUserConfig(char const *name) : tConfItemBase(name) { requiredLevel = tAccessLevel_Owner; }

    // The rest of a line: a name (a word or a quoted text) and the value.
    void ReadVal(std::istream &s) override
    {
        tString key;
        s >> key;
        if (key.Empty())
        {
            PrintUsage();
            return;
        }
        TransformName(key);
        T value = ReadRawVal(key, s);
        values_[key] = value;
    }
    void WriteVal(std::ostream &) override {}
    bool Writable() override { return false; }
    bool Save() override { return false; }
    bool CanSave() override { return false; }

    // the entry for the name, or null
    T const *Find(tString const &key) const
    {
        typename Map::const_iterator i = values_.find(key);
        return i == values_.end() ? nullptr : &i->second;
    }
    Map const &Values() const { return values_; }
    void Set(tString const &key, T const &value) { values_[key] = value; }
    // forgets every entry (tests)
    void Clear() { values_.clear(); }

protected:
    // reads the value for the name from the rest of the line
    virtual T ReadRawVal(tString const &key, std::istream &s) = 0;
    // the value of a bad line
    virtual T GetDefault() const = 0;
    // brings a typed name into the form of the keys
    virtual void TransformName(tString &) const {}

    // prints "$<lower-case item name>_usage"
    void PrintUsage() const;

private:
    Map values_;
};

// Level of a login: adjusts level by the "AUTHORITY_LEVEL" entry of the
// login's authority and then by the "USER_LEVEL" entry of the whole name.
// An entry of 15 or better only improves the level, a weaker entry sets it
// outright, and without an entry a level weaker than 15 becomes 15.
// loginName is the escaped login name (user, "@", authority).
void se_CheckAccessLevel(tAccessLevel &level, tString const &loginName);

// Whether "BAN_USER" bans the name, compared as given. A banned name gets
// client kicked with "$network_kill_banned" (severity 1) when the client is a
// remote one (above 0). The kick may destroy the client's players: a caller
// that holds a player keeps its own reference across the call.
bool se_IsUserBannedKick(int client, tString const &loginName);

// "BAN_USER_LIST": the banned names in key order, joined by ", ", followed by
// a line break, on the console; nothing when none is banned.
void se_ListBannedUsers(std::istream &s);

// The alias configured for a login name (as typed in "USER_ALIAS"), or empty.
tString se_GetUserAlias(tString const &loginName);

// The login name that reserves a filtered screen name, or empty.
tString se_GetScreenNameReservation(tString const &filteredScreenName);

// The maps themselves, for look-ups and tests.
eUserConfig<tAccessLevel> &se_UserLevels();       // "USER_LEVEL"
eUserConfig<tAccessLevel> &se_AuthorityLevels();  // "AUTHORITY_LEVEL"
eUserConfig<tString> &se_ReservedScreenNames();   // "RESERVE_SCREEN_NAME"
eUserConfig<tString> &se_UserAliases();           // "USER_ALIAS"
eUserConfig<bool> &se_BannedUsers();              // "BAN_USER"
eUserConfig<bool> &se_UnbannedUsers();            // "UNBAN_USER"

#endif
