// The player layer's part of the server information.

#include "eServerInfo.h"

#include "eAccessLevel.h"
#include "eNameFilter.h"
#include "ePlayerNetID.h"
#include "ePlayerSettings.h"
#include "tConfiguration.h"

// Supplies what the server tells about its players and settings: two texts built from the player
// list, two taken from the configuration, and part of the settings digest. The base library pulls
// all of it, the digest through a registered callback and the texts through sg_serverAdmin. The
// two configured strings are shared with their setting items, and the getters shorten them in
// place.
tString se_serverUrl("");
tString se_serverOptions("Nothing special.");

namespace
{
// the level of a player who has not logged in
const tAccessLevel se_levelNotLoggedIn = 20;

tSettingItem<tString> s_urlConf("URL", se_serverUrl);
tConfItemLine s_serverOptionsConf("SERVER_OPTIONS", se_serverOptions);
tConfItemColors const s_serverOptionsColors{&s_serverOptionsConf};

nCallbackFillServerInfo s_fillServerSettings(&se_FillServerSettings);

// the text cut in place to max characters: the shorter form is what every
// later answer sends
const tString &se_CutSetting(tString &setting, int max)
{
    if (setting.VisibleLen() > max)
    {
        tColoredString cut(setting);
        se_CutString(cut, max + 1);
        setting = cut;
    }
    return setting;
}

bool se_ShowsGlobalID(const ePlayerNetID &player)
{
    // Without a login there is no authenticated name to show, whatever the stealth setting says.
    if (player.GetAccessLevel() >= se_levelNotLoggedIn)
        return false;
    // Hiding takes three things at once: the player's wish, a level of at most
    // se_accessLevelHideOf, and se_accessLevelHideTo below 20.
    bool hides = player.stealth && player.GetAccessLevel() <= se_accessLevelHideOf &&
                 se_accessLevelHideTo < se_levelNotLoggedIn;
    return !hides;
}
} // namespace

void se_FillServerSettings()
{
    nServerInfo::SettingsDigest *digest = nCallbackFillServerInfo::SettingsDigest();
    if (!digest)
        return;
    // One of the two levels below 20 is enough, since a player without login stands at 20: 20 and
    // 20 leave the flag off, 20 and 19 set it.
    digest->SetFlag(nServerInfo::SettingsDigest::Flags_NeedLogin,
                    se_accessLevelRequiredToPlay < se_levelNotLoggedIn || se_accessLevelPlay < se_levelNotLoggedIn);
    digest->minPlayTimeTotal_ = static_cast<int>(se_minPlayTimeTotal);
    digest->minPlayTimeOnline_ = static_cast<int>(se_minPlayTimeOnline);
    digest->minPlayTimeTeam_ = static_cast<int>(se_minPlayTimeTeam);
}

tString gServerInfoAdmin::GetUsers() const
{
    tString users;
    // Last to first, the same walk as in GetGlobalIDs, so that line n of both texts means the same
    // player.
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
    {
        const ePlayerNetID *player = se_PlayerNetIDs[i];
        if (!player || !player->IsHuman())
            continue;
        users += player->GetName();
        users += "\n";
    }
    return users;
}

tString gServerInfoAdmin::GetGlobalIDs() const
{
    tString ids;
    int pendingEmpty = 0;
    bool first = true;
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
    {
        const ePlayerNetID *player = se_PlayerNetIDs[i];
        if (!player || !player->IsHuman())
            continue;
        if (!se_ShowsGlobalID(*player))
        {
            // empty lines only count when a shown name follows them
            ++pendingEmpty;
            continue;
        }
        // Hidden players become empty lines: shown A, hidden B, shown C give "A\n\nC". At the very
        // start the first line needs no break before it, so hidden A and shown B give "\nB".
        for (; pendingEmpty > 0; --pendingEmpty)
        {
            if (!first)
                ids += "\n";
            first = false;
        }
        if (!first)
            ids += "\n";
        first = false;
        ids += player->GetFilteredAuthenticatedName();
    }
    return ids;
}

tString gServerInfoAdmin::GetOptions() const
{
    return se_CutSetting(se_serverOptions, 240);
}

tString gServerInfoAdmin::GetUrl() const
{
    return se_CutSetting(se_serverUrl, 75);
}

gServerInfoAdmin sg_serverAdmin;
