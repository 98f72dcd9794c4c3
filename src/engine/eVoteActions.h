#ifndef VX_EVOTEACTIONS_H
#define VX_EVOTEACTIONS_H

// What a carried-out vote does to a player: the moderation acts. The
// moderation code owns them; until it is linked in, the bodies here do the
// least that keeps a vote's effect: the player's fields and its host's
// voter record.

class ePlayerNetID;
class nServerInfoBase;
class tOutput;

// suspends the player for the rounds (0 lifts a suspension)
void se_VoteSuspend(ePlayerNetID &player, int rounds);
// silences the player or gives its voice back
void se_VoteSilence(ePlayerNetID &player, bool silenced);
// kicks the client with the reason, optionally sending it to another server
void se_VoteKick(int client, tOutput const &reason, nServerInfoBase *redirect);

#endif
