#ifndef VX_GPOLICEMENU_H
#define VX_GPOLICEMENU_H

// The police menu of a client: a kick vote on any human player, and which
// players' chat this client ignores. Nothing in the server opens it, and
// entering a menu returns at once.

#include "tReferencable.h"
#include "uMenu.h"

class ePlayerNetID;

// the police menu (an action of the in-game menu)
void sg_PoliceMenu();
// one kick item per human player, the last in the player list first
void sg_KickMenu();
// one silence toggle per human player, the last in the player list first
void sg_SilenceMenu();

// Proposes to kick the player: a server kicks the player's client at once;
// a client sends the kick vote to its server. Then the menu closes.
class gMenuItemKick : public uMenuItemAction
{
public:
    gMenuItemKick(uMenu *menu, ePlayerNetID *player);
    void Enter() override;

private:
    tJUST_CONTROLLED_PTR<ePlayerNetID> player_;
};

// Whether this client ignores the player's chat; the item keeps the player
// alive while the menu is open.
class gMenuItemSilence : public uMenuItemToggle
{
public:
    gMenuItemSilence(uMenu *menu, ePlayerNetID *player);

private:
    tJUST_CONTROLLED_PTR<ePlayerNetID> player_;
};

#endif
