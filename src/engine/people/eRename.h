#ifndef VX_ERENAME_H
#define VX_ERENAME_H

// Whether a player may take the name its client asks for, and the name an
// administrator forces on a player. An administrator's forced name wins at
// the next name update, after which the client's names are refused until
// renaming is allowed again; a silenced player may not rename, and a player
// facing a kick vote may not escape it by renaming.

#include "tString.h"

class ePlayerNetID;

// The decision the name update asks (a refusal tells whom it concerns).
bool se_IsAllowedToRename(ePlayerNetID &player);

// Sets the name the next name update applies and forbids renaming; the
// change is announced on the server's console. Nothing on a client.
void se_ForceName(ePlayerNetID &player, tString const &newName);

// True when b's level is not good enough for "RENAME" (b may not rename
// others); the hide test of the rename refusal.
bool se_HasRenameCapability(ePlayerNetID const *a, ePlayerNetID const *b);

// Whether a kick vote holds the player's name now.
bool se_RenameHeldByVote(ePlayerNetID const &player);

#endif
