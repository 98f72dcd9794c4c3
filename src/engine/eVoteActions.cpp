// The moderation acts of carried-out votes.

#include "eVoteActions.h"

#include "ePlayerLinks.h"
#include "ePlayerNetID.h"
#include "nLogin.h"

// Applies the outcome of a vote to the player and, for suspension and silence, also to its host's
// voter record when there is one.
void se_VoteSuspend(ePlayerNetID &player, int rounds)
{
    int const r = rounds < 0 ? 0 : rounds;
    if (r == player.suspended)
        return;
    // The record follows only in the direction of the change: raising a player from 2 to 5 rounds
    // leaves a record of 8 alone. The test needs the player's old value, so that is overwritten
    // last.
    if (eVoterPlayerInfo *record = se_VoterCalls().PlayerInfo(player.Owner()))
        if ((r > player.suspended && r > record->suspended_) || (r < player.suspended && r < record->suspended_))
            record->suspended_ = r;
    player.suspended = r;
}

void se_VoteSilence(ePlayerNetID &player, bool silenced)
{
    player.silenced = silenced;
    if (eVoterPlayerInfo *record = se_VoterCalls().PlayerInfo(player.Owner()))
        record->silenced_ = silenced;
}

void se_VoteKick(int client, tOutput const &reason, nServerInfoBase *redirect)
{
    sn_KickUser(client, reason, 1, redirect);
}
