// Access levels of players in play: hiding, console text that respects it,
// the sliding level required to play and banned login names.

#include "eAccessLevelPlayer.h"

#include <vector>

#include "eAccessLevel.h"
#include "ePlayerNetID.h"
#include "eTimingDetector.h"
#include "eUserConfig.h"
#include "nConnection.h"
#include "nServerMessages.h"
#include "tLocale.h"

// Answers who is logged in, who is hidden from whom and which clients get a console text, from the
// players' levels and the rights settings. Being logged in is decided by the level alone, as
// rawAuthenticatedName may hold a name that was merely offered. The hiding predicates share one
// signature, so callers hand them to se_SecretConsoleOut, which asks them about each player and
// turns the answers into a set of clients. The rest feeds the play requirement, checks names, and
// passes timing samples to the detector.
bool se_IsAuthenticated(ePlayerNetID const &player)
{
    return player.GetAccessLevel() < eAccessLevel_Anonymous;
}

tAccessLevel se_AccessLevelRequiredToPlay()
{
    return se_accessLevelRequiredToPlay;
}

void UpdateAccessLevelRequiredToPlay()
{
    std::vector<tAccessLevel> wishing;
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
    {
        ePlayerNetID const *p = se_PlayerNetIDs(i);
        // Humans without a team wish are left out, so spectators neither tighten nor loosen the
        // requirement.
        if (p && p->IsHuman() && p->NextTeam())
            wishing.push_back(p->GetAccessLevel());
    }
    se_ApplyAccessLevelRequiredToPlay(wishing);
}

bool se_IsUserBanned(ePlayerNetID *player, tString const &loginName)
{
    // the kick may take the player's last reference with it
    tJUST_CONTROLLED_PTR<ePlayerNetID> keep(player);
    // The reference held here ends with this call, so a caller that goes on using the player must
    // hold its own.
    return se_IsUserBannedKick(player ? player->Owner() : 0, loginName);
}

bool se_ScreenNameReservedForOther(tString const &filteredName, ePlayerNetID const *player)
{
    tString const login = se_GetScreenNameReservation(filteredName);
    if (login.Empty())
        return false;
    // The login test has to come with the name comparison: before login the raw name is only a
    // claim, and offering the reserved login would be enough to pass.
    return !(player && se_IsAuthenticated(*player) && player->rawAuthenticatedName == login);
}

// ---------------------------------------------------------------------------
// hiding

static tAccessLevel se_ViewerLevel(ePlayerNetID const *viewer)
{
    return viewer ? viewer->GetAccessLevel() : tCurrentAccessLevel::GetAccessLevel();
}

bool se_CanHide(ePlayerNetID const *p)
{
    return p && p->GetAccessLevel() <= se_accessLevelHideOf;
}

bool se_Hide(ePlayerNetID const *p, ePlayerNetID const *viewer)
{
    if (!p || viewer == p || p->GetAccessLevel() > se_accessLevelHideOf || !p->stealth)
        return false;
    return se_ViewerLevel(viewer) > se_accessLevelHideTo;
}

bool se_CanHideLoginAnnouncement(ePlayerNetID const *p)
{
    return p && (p->GetAccessLevel() > se_accessLevelAnnounceLogin || p->GetAccessLevel() <= se_accessLevelHideOf);
}

bool se_HideLoginAnnouncement(ePlayerNetID const *p, ePlayerNetID const *viewer)
{
    // Such a login is hidden from every viewer, the player included; se_SecretConsoleOut reaches
    // that player through its except argument.
    if (p && p->GetAccessLevel() > se_accessLevelAnnounceLogin)
        return true;
    return se_Hide(p, viewer);
}

bool se_cannotSeeConsole(ePlayerNetID const *, ePlayerNetID const *viewer)
{
    return se_ViewerLevel(viewer) > se_accessLevelSpyConsole;
}

bool se_NonHide(ePlayerNetID const *, ePlayerNetID const *)
{
    return false;
}

void se_SecretConsoleOut(tOutput const &text, ePlayerNetID const *hider, eHideFilter hideFrom,
                         ePlayerNetID const *admin, ePlayerNetID const *except, eCanHideTest canHide)
{
    if (canHide && !canHide(hider))
    {
        sn_ConsoleOut(text);
        return;
    }

    bool see[MAXCLIENTS + 1] = {};
    see[0] = true;
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
    {
        ePlayerNetID const *p = se_PlayerNetIDs(i);
        if (!p || p->Owner() > MAXCLIENTS)
            continue;
        // One player who may see the text opens it for the whole client, even if another player
        // there may not.
        if (p == admin || p == except || !hideFrom || !hideFrom(hider, p))
            see[p->Owner()] = true;
    }
    // Marking clients first means a client with several players gets the text once; slot 0 is the
    // server's console.
    for (int client = MAXCLIENTS; client >= 0; --client)
        if (see[client])
            sn_ConsoleOut(text, client);
}

void se_FindConsoleSpies(std::vector<int> &clients)
{
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
    {
        ePlayerNetID const *p = se_PlayerNetIDs(i);
        if (p && p->GetAccessLevel() <= se_accessLevelSpyConsole)
            clients.push_back(p->Owner());
    }
}

// ---------------------------------------------------------------------------
// the timing detector of each player

namespace
{
class ePlayerSuspect : public eTimebotSuspect
{
public:
    explicit ePlayerSuspect(ePlayerNetID const &player) : player_(player) {}
    tString TimebotName() const override { return player_.GetName(); }
    int TimebotOwner() const override { return player_.Owner(); }

private:
    ePlayerNetID const &player_;
};
} // namespace

void ePlayerNetID::AnalyzeTiming(float sample)
{
    // Taking a reference at count zero and dropping it again would start the destruction a second
    // time.
    if (GetRefcount() <= 0)
        return; // being destroyed
    // a kick may take the last reference; the player goes after the step
    tJUST_CONTROLLED_PTR<ePlayerNetID> keep(this);
    ePlayerSuspect const suspect(*this);
    uncannyTimingDetector.Analyze(sample, suspect);
}
