#ifndef VX_EVOTER_H
#define VX_EVOTER_H

// Votes are counted per client machine, not per player: several players on
// one host, or one player who reconnects, have a single voice. eVoter is
// that per-host record. It hangs on the host's machine record and outlives
// its players, so it also remembers how often the host was the target of
// harmful votes, when its players may rename again, and whether they were
// suspended or silenced.

#include <iosfwd>

#include "nMachine.h"
#include "nSpamProtection.h"
#include "tAccessLevel.h"
#include "tList.h"
#include "tReferencable.h"
#include "tString.h"

class ePlayerNetID;

// What a host's voter remembers for its players across reconnects: the
// rounds of suspension and the silence (kept by the moderation code).
struct eVoterPlayerInfo
{
    int suspended_ = 0;
    bool silenced_ = false;
};

class eVoter : public nMachineDecorator, public tReferencable<eVoter>, public eVoterPlayerInfo
{
    friend class tReferencable<eVoter>;

public:
    // The voter of a client slot (null for slot 0; null for a spectator
    // while spectators may not vote, who hears so when complain is set).
    static eVoter *GetVoter(int client, bool complain = false);
    // The host's voter, made when missing; null on a client.
    static eVoter *GetPersistentVoter(int client);
    static eVoter *GetPersistentVoter(nMachine &machine);
    // The voter already hung on the client's host, without making one.
    static eVoter *ExistingVoter(int client);
    // The client's player appeared, renamed or left (the host's voter
    // counts it for its rename and vote timing).
    static void PlayerOfClientChanged(int client);
    static void PlayerOfClientRemoved(int client);
    // the number of voters online (lists them as a side effect)
    static int NumberVoters();

    // the names of the players behind this voter (of one client when given)
    tString Name(int client = -1) const;
    // the host's last player left the game
    void RemoveFromGame();
    // whether the host's players may rename now
    bool AllowNameChange() const;
    // whether the vote spam counter blocks the client (tells it so)
    bool IsSpamming(int client);
    // a player of the host appeared or renamed
    void PlayerChanged();
    // seconds since a player of the host last appeared or renamed
    float Age() const;

    nMachine &Machine() const { return machine_; }
    nSpamProtection &VotingSpam() { return votingSpam_; }
    bool Listed() const { return listID_ >= 0; }

    // "/vote" and "/callvote" from a player's chat line
    static void HandleChat(ePlayerNetID *player, std::istream &rest);
    // evaluate every open vote; true on a client with votes open
    static bool VotingPossible();
    static void VotingMenu();

    static tList<eVoter> voters_;

    int harmCount_;
    double lastHarmVote_;
    double lastKickVote_;
    double nameLockTime_;
    double lastChange_;

protected:
    void OnDestroy() override;

private:
    explicit eVoter(nMachine &machine);
    ~eVoter() override;
    void List();

    nMachine &machine_;
    nSpamProtection votingSpam_;
    tJUST_CONTROLLED_PTR<eVoter> selfReference_;
    int listID_;
};

// ---- settings of the votes
extern float se_votingTimeout;         // "VOTING_TIMEOUT"
extern float se_votingTimeoutPerVoter; // "VOTING_TIMEOUT_PER_VOTER"
extern float se_votingStartDecay;      // "VOTING_START_DECAY"
extern float se_votingDecay;           // "VOTING_DECAY"
extern float se_votingSpamIssue;       // "VOTING_SPAM_ISSUE"
extern float se_votingSpamReject;      // "VOTING_SPAM_REJECT"
extern bool se_allowVoting;            // "ALLOW_VOTING"
extern bool se_allowVotingSpectator;   // "ALLOW_VOTING_SPECTATOR"
extern int se_votingSuspendRounds;     // "VOTING_SUSPEND_ROUNDS"
extern int se_minVoters;               // "MIN_VOTERS"
extern int se_votingBias;              // "VOTING_BIAS"
extern int se_votingBiasKick, se_votingBiasSilence, se_votingBiasVoice, se_votingBiasSuspend,
    se_votingBiasInclude, se_votingBiasCommand;
extern int se_votingPrivacy;     // "VOTING_PRIVACY"
extern int se_maxVotes;          // "MAX_VOTES"
extern int se_maxVotesPerVoter;  // "MAX_VOTES_PER_VOTER"
extern int se_votingKickTime;    // "VOTING_KICK_TIME"
extern int se_votingHarmTime;    // "VOTING_HARM_TIME"
extern int se_votingMaturity;    // "VOTING_MATURITY"
extern tAccessLevel se_accessLevelVoteKick, se_accessLevelVoteSilence, se_accessLevelVoteSuspend,
    se_accessLevelVoteInclude, se_accessLevelVoteIncludeExecute, se_accessLevelVoteCommand,
    se_accessLevelVoteCommandExecute;
extern float se_votesSuspendDefault; // "VOTES_SUSPEND_DEFAULT", minutes
extern tString se_voteKickToServer;  // "VOTE_KICK_TO_SERVER"
extern int se_voteKickToPort;        // "VOTE_KICK_TO_PORT"
extern int se_votingKickMinHarm;     // "VOTING_KICK_MINHARM"
extern tString se_voteKickReason;    // "VOTE_KICK_REASON"

// system time before which no vote may be proposed
extern float se_votesSuspendTimeout;

// Ends every open vote; with announce, everybody hears it first.
void se_CancelAllVotes(bool announce);
// Ends every open vote and suspends voting for the minutes (a number read
// from the rest of the line replaces them when they are above 0); 0 or less
// ends a suspension.
void se_votesSuspend(float minutes, bool announce, std::istream &rest);

#endif
