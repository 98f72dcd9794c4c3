// The client's police menu: kick votes and ignored players.

#include "gPoliceMenu.h"

#include "ePlayerNetID.h"
#include "eVote.h"
#include "nNetwork.h"
#include "tLocale.h"

namespace
{
// The items of one menu, one per human player, the last in the player list
// first; they go with the menu function.
template <class Item>
void sg_PlayersMenu(char const *title)
{
    uMenu menu(title);
    tArray<Item *> items;
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
    {
        ePlayerNetID *p = se_PlayerNetIDs(i);
        if (p && p->IsHuman())
            items[items.Len()] = new Item(&menu, p);
    }
    menu.Enter();
    for (int i = items.Len() - 1; i >= 0; --i)
        delete items[i];
}
} // namespace

gMenuItemKick::gMenuItemKick(uMenu *menu, ePlayerNetID *player)
    : uMenuItemAction(menu, tOutput("$kick_player_text", player->GetName()), tOutput("$kick_player_help")),
      player_(player)
{
}

void gMenuItemKick::Enter()
{
    if (sn_GetNetState() == nSERVER)
        se_VoteKickUser(player_->Owner());
    else if (sn_GetNetState() == nCLIENT)
    {
        // the proposal goes to the server, which decides on it; the item
        // itself is only its carrier
        eVoteItemKick proposal(player_);
        proposal.SendTo(0);
    }
    menu_->OnExit();
}

gMenuItemSilence::gMenuItemSilence(uMenu *menu, ePlayerNetID *player)
    : uMenuItemToggle(menu, tOutput("$ignore_player_text", player->GetColoredName()), tOutput("$ignore_player_help"),
                      player->silenced),
      player_(player)
{
}

void sg_KickMenu()
{
    sg_PlayersMenu<gMenuItemKick>("$player_police_kick_text");
}

void sg_SilenceMenu()
{
    sg_PlayersMenu<gMenuItemSilence>("$player_police_silence_text");
}

void sg_PoliceMenu()
{
    uMenu menu("$player_police_text");
    uMenuItemFunction kick(&menu, "$player_police_kick_text", "$player_police_kick_help", &sg_KickMenu);
    uMenuItemFunction silence(&menu, "$player_police_silence_text", "$player_police_silence_help", &sg_SilenceMenu);
    menu.Enter();
}
