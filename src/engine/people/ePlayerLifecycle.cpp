// The player list through the rounds: per-round update, idle and chatter
// removal, kept spectators, the welcome texts and the links the player
// identity calls for chat records and kept spectators.

#include "ePlayerLifecycle.h"

#include <algorithm>

#include "eAccessLevel.h"
#include "eAccessLevelPlayer.h"
#include "eChatSpam.h"
#include "eModeration.h"
#include "eNetGameObject.h"
#include "ePlayerNetID.h"
#include "ePlayerSettings.h"
#include "eTeam.h"
#include "eTeamWish.h"
#include "nConfig.h"
#include "nLogin.h"
#include "nNetwork.h"
#include "nServerMessages.h"
#include "tConsole.h"
#include "tToDo.h"

// Keeps the server's player list in order between and during rounds. ActionOnDelete turns a
// client's last player into a spectator stored here under its client number, and
// se_ClearLegacySpectator removes it once that client logs in or out or a newer one takes the
// slot. Update clears wishes that lack the access level, works out the ping charity, and then
// settles wishes and teams. RemoveChatbots takes idle players out of their teams, may kick them,
// and ends with the slot keeping that a login also triggers.
tJUST_CONTROLLED_PTR<ePlayerNetID> se_legacySpectators[34];

// ------------------------------------------------------------ greetings

tCallbackString *eCallbackGreeting::s_anchor = nullptr;
ePlayerNetID *eCallbackGreeting::greeted = nullptr;

eCallbackGreeting::eCallbackGreeting(STRINGRETFUNC *function) : tCallbackString(s_anchor, function) {}

tString eCallbackGreeting::Greet(ePlayerNetID *player)
{
    // The callbacks take no player argument and read this instead. It is valid only during Exec,
    // and a nested Greet would leave it null for the rest of the outer call.
    greeted = player;
    tString texts = tCallbackString::Exec(s_anchor);
    greeted = nullptr;
    return texts;
}

void ePlayerNetID::GreetHighscores(tString &out)
{
    out << eCallbackGreeting::Greet(this);
}

// ------------------------------------------------------------ kept spectators

void se_ClearLegacySpectator(int client)
{
    if (client < 0 || client >= 34)
        return;
    // This reference keeps the player alive once the slot is emptied. Emptying the slot before
    // RemoveFromGame means a nested call for the same client finds nothing left to do.
    tJUST_CONTROLLED_PTR<ePlayerNetID> kept = se_legacySpectators[client];
    if (!kept)
        return;
    se_legacySpectators[client] = nullptr;
    kept->RemoveFromGame();
}

void ePlayerNetID::ActionOnDelete()
{
    // Holds the player until the function ends, whatever references the steps below drop.
    tJUST_CONTROLLED_PTR<ePlayerNetID> keep(this);
    // Remembered because TakeOwnership below changes the owner, while the slot must be that of the
    // client.
    int const owner = Owner();
    if (sn_GetNetState() == nSERVER && listID >= 0 && owner > 0 && owner < 34)
    {
        int owned = 0;
        for (int i = 0; i < se_PlayerNetIDs.Len(); ++i)
            if (se_PlayerNetIDs(i) && se_PlayerNetIDs(i)->Owner() == owner)
                ++owned;
        // The count includes this player, so 1 means it is the client's last. If client 5 deletes
        // two players, the first sees 2 and is removed, and the second sees 1 and is kept.
        if (owned == 1)
        {
            LogScoreDifference();
            // An earlier spectator has to leave the game before its slot is overwritten, or it
            // would lose its slot without RemoveFromGame.
            se_ClearLegacySpectator(owner);
            se_legacySpectators[owner] = this;
            spectating = true;
            SetTeamWish(nullptr);
            SetTeam(nullptr);
            UpdateTeam();
            ControlObject(nullptr);
            TakeOwnership();
            RequestSync();
            return;
        }
    }
    RemoveFromGame();
}

ePlayerNetID *se_GetAlivePlayerFromUserID(int client)
{
    // If several players of the client are alive, the one nearest the back of the list is
    // returned.
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
    {
        ePlayerNetID *p = se_PlayerNetIDs(i);
        if (p && p->Owner() == client && p->Object() && p->Object()->Alive())
            return p;
    }
    return nullptr;
}

void se_KeepSlots(int spare)
{
    se_KickUnworthy(spare);
}

namespace
{
// Carries the client to the deferred call, which takes no arguments. It holds one client only, so
// the latest login before that call is the one spared.
int se_kickUnworthySpare = -1;

void se_KeepSlotsDeferred()
{
    se_KeepSlots(se_kickUnworthySpare);
}

void se_PlayerLoginLogoutCallback()
{
    int const client = nCallbackLoginLogout::User();
    // Done on login as well as logout, so that a new user of the client number does not inherit
    // the old spectator.
    se_ClearLegacySpectator(client);
    if (nCallbackLoginLogout::Login())
    {
        se_kickUnworthySpare = client;
        st_ToDo(&se_KeepSlotsDeferred);
    }
}

nCallbackLoginLogout se_playerLoginLogoutCallback(&se_PlayerLoginLogoutCallback);
} // namespace

// ------------------------------------------------------------ the update

// The local profiles of this program hold no network players (the
// dedicated server has nobody at the keyboard), so there is nothing to
// release or to switch to spectating.
void ePlayerNetID::ClearAll() {}

void ePlayerNetID::SpectateAll(bool) {}

void ePlayerNetID::CompleteRebuild()
{
    ClearAll();
    Update();
}

void ePlayerNetID::Update()
{
    bool const client = sn_GetNetState() == nCLIENT;

    UpdateAccessLevelRequiredToPlay();
    tAccessLevel const required = se_AccessLevelRequiredToPlay();
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
    {
        ePlayerNetID *p = se_PlayerNetIDs(i);
        // Levels above the required one may not play: with 20 required, level 20 keeps its wish
        // and level 21 loses it. This has to precede se_ResolveTeamWishes, which would otherwise
        // still see the wish.
        if (p && p->IsHuman() && p->GetAccessLevel() > required)
            p->SetTeamWish(nullptr);
    }

    // local players: only with graphics output, which this program never has

    bool const featureControlled = se_pingCharityServerControlled.Supported();
    // A client leaves the value alone when the server controls it.
    if (!client || !featureControlled)
    {
        ::pingCharity = std::max(0, std::min(300, ::pingCharity));
        // The starting value is an upper bound for the minimum taken below. It remains if no
        // player counts: with a pingCharity of 100 and no server control, the result is 100100.
        int charity = featureControlled ? se_pingCharityMax : 100000 + ::pingCharity;
        for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
        {
            ePlayerNetID *p = se_PlayerNetIDs(i);
            if (!p)
                continue;
            p->UpdateName();
            // On the server only players with a current or coming team count. A ping of 0.125
            // gives 62 after truncation, and with a pingCharity of 100 the player allows 162.
            if (client || p->CurrentTeam() || p->NextTeam())
                charity = std::min(charity, static_cast<int>(500 * p->ping) + p->pingCharity);
        }
        if (charity < 0)
            charity = 0;
        if (featureControlled && charity < se_pingCharityMin)
            charity = se_pingCharityMin;
        int const old = sn_pingCharityServer;
        sn_pingCharityServer = charity;
        if (old != charity)
        {
            con << tOutput("$player_pingcharity_changed", old, charity);
            // marked changed, so that it goes to the clients
            if (!client)
                if (tConfItemBase *item = tConfItemBase::FindConfigItem(tString("PING_CHARITY_SERVER")))
                    item->WasChanged();
        }
    }

    if (!client)
        se_ResolveTeamWishes();
    for (int i = eTeam::teams.Len() - 1; i >= 0; --i)
        if (eTeam *t = eTeam::teams(i))
            t->UpdateProperties();
    se_DoPrejoinShuffles();
    nNetObject::ClearAllDeleted();
}

void ePlayerNetID::ThrowOutDisconnected()
{
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
    {
        // A removal may shorten the list by more than one entry, so the index is checked again.
        if (i >= se_PlayerNetIDs.Len())
            continue;
        ePlayerNetID *p = se_PlayerNetIDs(i);
        if (p && p->disconnected)
        {
            se_PlayerNetIDs.Remove(p, p->listID);
            se_NameChecksChanged();
        }
    }
}

// ------------------------------------------------------------ idle players

namespace
{
double se_lastChatbotPass = 0;
}

void se_ResetChatbotPass()
{
    se_lastChatbotPass = 0;
}

void ePlayerNetID::RemoveChatbots()
{
    if (sn_GetNetState() == nCLIENT)
        return;
    UpdateAccessLevelRequiredToPlay();
    double const now = se_ChatNow();
    // On the first pass after a reset the remembered time is 0, so dt equals now and no earlier
    // idleness is counted.
    double const dt = now - se_lastChatbotPass;
    se_lastChatbotPass = now;

    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
    {
        ePlayerNetID *p = se_PlayerNetIDs(i);
        if (!p || !p->IsHuman())
            continue;
        // Only idleness up to the previous pass counts. With passes at 100 and 160 and the last
        // activity at 70, idle is 30, not 90.
        double const idle = now - p->lastActivity - dt;
        float const limit = p->chatting ? se_chatterRemoveTime : se_idleRemoveTime;
        // A limit of 0 or less switches the removal off.
        bool const active = limit <= 0 || idle < limit;

        // An active player without a team is given one unless it is spectating; a spectating or
        // inactive one loses its team.
        if (active && !p->spectating && !p->CurrentTeam())
            p->FindDefaultTeam();
        else if ((p->spectating || !active) && p->CurrentTeam())
        {
            p->SetTeam(nullptr);
            p->UpdateTeam();
        }

        // a kept spectator belongs to the server itself (client 0): kicking
        // it would charge the server's own machine record until it banned itself
        if (se_idleKickTime > 0 && idle > se_idleKickTime && p->Owner() != 0 &&
            p->GetAccessLevel() > se_accessLevelAutoKickImmunity)
        {
            sn_KickUser(p->Owner(), tOutput("$network_kill_idle"), 1.0f);
            i = std::min(i, se_PlayerNetIDs.Len() - 1);
        }
    }
    se_KeepSlots(-1);
}
