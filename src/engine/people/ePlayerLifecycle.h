#ifndef VX_EPLAYERLIFECYCLE_H
#define VX_EPLAYERLIFECYCLE_H

// A player through its life on the server: the per-round update of the
// list of players, the removal of idle players and chatters from their
// teams, the welcome texts of other subsystems, and the players a client
// keeps as spectators after deleting its last one.

#include "tCallback.h"
#include "tReferencable.h"
#include "tString.h"

class ePlayerNetID;

// One contribution to the welcome of a player; the player being welcomed
// is `greeted` during the call.
class eCallbackGreeting : public tCallbackString
{
public:
    explicit eCallbackGreeting(STRINGRETFUNC *function);
    // the texts of all contributions for the player
    static tString Greet(ePlayerNetID *player);
    static ePlayerNetID *greeted;

private:
    static tCallbackString *s_anchor;
};

// the kept spectator of each client number (0..33)
extern tJUST_CONTROLLED_PTR<ePlayerNetID> se_legacySpectators[34];
void se_ClearLegacySpectator(int client);

// the player of that client whose controlled object is alive, or null
ePlayerNetID *se_GetAlivePlayerFromUserID(int client);

// The slot keeping of the moderation rules (who is kicked to free a slot);
// spare is a client never kicked, -1 for none. Built with moderation; until
// then nobody is kicked.
void se_KeepSlots(int spare);

// Test seams: the remembered times of the idle pass and of the round-start
// wait start again.
void se_ResetChatbotPass();
void se_ResetChatWait();

#endif
