#ifndef VX_EPLAYER_H
#define VX_EPLAYER_H

// The local player profiles: exactly four, numbered 0 to 3, through which an
// input action would reach a player of this process. The dedicated server
// has no local players at the keyboard; the profiles exist so that the
// action registry, its ids and the instant-chat actions are complete.

#include "tString.h"
#include "uInput.h"

class ePlayer : public uPlayerPrototype
{
public:
    ePlayer();
    ~ePlayer() override;

    // No local player controls a game object here: nothing is handled.
    bool Act(uAction *action, float value) override;
    char const *Name() const override { return name_.c_str(); }

    // The profile in slot p (0 to 3), or null.
    static ePlayer *PlayerConfig(int p);

    // Tooltip veto: true (suppress) for player 0, for a missing profile, and
    // while the profile controls no living game object (always, here).
    static bool VetoActiveTooltip(int player);

private:
    tString name_;
};

// Tooltip veto of the chat actions: true in a standalone process.
bool se_ChatTooltipVeto(int player);

// Creates the four profiles and then the 25 instant-chat actions
// ("INSTANT_CHAT_25" down to "INSTANT_CHAT_1"); only the first call acts.
void se_InitLocalPlayers();

// The instant-chat action with number n (1 to 25), or null.
uActionPlayer *se_InstantChatAction(int n);

#endif
