#ifndef VX_ESHUFFLESPAMTESTER_H
#define VX_ESHUFFLESPAMTESTER_H

// Limits how often the moves of one client machine's players inside their
// teams are announced per round ("SHUFFLE_SPAM_MESSAGES_PER_ROUND"); the
// moves themselves are never refused.

#include "tLocale.h"

class ePlayerNetID;

class eShuffleSpamTester
{
public:
    eShuffleSpamTester() : count_(0) {}

    // one announced move more
    void Shuffle() { ++count_; }
    void Reset() { count_ = 0; }
    int Count() const { return count_; }

    bool ShouldAnnounce() const;
    // the next announcement is the last one of the round
    bool ShouldDisplaySuppressMessage() const;
    // "$team_preshuffle" (position asked for without a team) and
    // "$team_shuffle" (from, to); positions as the players count them
    tOutput ShuffleMessage(ePlayerNetID const &player, int position) const;
    tOutput ShuffleMessage(ePlayerNetID const &player, int from, int to) const;

private:
    void End(tOutput &text) const;
    int count_;
};

// "SHUFFLE_SPAM_MESSAGES_PER_ROUND"; 0 or less: no limit
extern int se_shuffleSpamMessagesPerRound;

// the tester shared by all players of the player's client machine
eShuffleSpamTester &se_GetShuffleSpam(ePlayerNetID const &player);

#endif
