// What the networked game objects of the arena ask of the player who steers
// them. The arena sits below the players and knows them only by name, so
// the player code registers these answers when the program starts.

#include "eNetGameObject.h"
#include "ePlayerNetID.h"

namespace
{
nNetObject *se_PlayerAsNetObject(ePlayerNetID *player)
{
    return player;
}

ePlayerNetID *se_PlayerFromNetObject(nNetObject *object)
{
    return dynamic_cast<ePlayerNetID *>(object);
}

eNetGameObject *se_PlayerControlled(ePlayerNetID *player)
{
    return player->Object();
}

// a player handed a new object lets go of its old one; taking control away
// only empties the slot (the object is leaving by itself)
void se_PlayerControl(ePlayerNetID *player, eNetGameObject *object)
{
    if (object)
        player->ControlObject(object);
    else
        player->object = nullptr;
}

float se_PlayerAnnouncedPing(ePlayerNetID *player)
{
    return player->ping;
}

struct ePlayerAccessRegistration
{
    ePlayerAccessRegistration()
    {
        se_SetPlayerAccess({&se_PlayerAsNetObject, &se_PlayerFromNetObject, &se_PlayerControlled, &se_PlayerControl,
                            &se_PlayerAnnouncedPing});
    }
} se_playerAccessRegistration;
} // namespace
