// One voter per client host; admission of proposals, "/vote", and the
// console commands that cancel and suspend voting.

#include "eVoter.h"

#include <set>

#include "eModeration.h"
#include "eRename.h"
#include "eVote.h"
#include "ePlayerNetID.h"
#include "nConfig.h"
#include "nConnection.h"
#include "nDescriptor.h"
#include "nNetwork.h"
#include "nServerMessages.h"
#include "tConfiguration.h"
#include "tLocale.h"

// Keeps a voter record on each host's machine entry, works out which clients may take part in
// voting, and turns "/vote" chat lines into vote items. HandleChat finds the sender's voter, asks
// eVoteItem whether a new proposal is admitted, builds the item that matches the first word, and
// then either announces it or ends it. A voter that leaves the game drops off the shared list but
// stays on its machine, so a returning host gets the same record back. Suspending votes first ends
// every open item and then stores an end time. Times here are read from se_VoteNow, so they share
// one clock.
float se_votingTimeout = 300;
float se_votingTimeoutPerVoter = 0;
float se_votingStartDecay = 60;
float se_votingDecay = 60;
float se_votingSpamIssue = 1;
float se_votingSpamReject = 5;
bool se_allowVoting = false;
bool se_allowVotingSpectator = false;
int se_votingSuspendRounds = 5;
int se_minVoters = 3;
int se_votingBias = 0;
int se_votingBiasKick = 0, se_votingBiasSilence = 0, se_votingBiasVoice = 0, se_votingBiasSuspend = 0,
    se_votingBiasInclude = 0, se_votingBiasCommand = 0;
int se_votingPrivacy = 1;
int se_maxVotes = 5;
int se_maxVotesPerVoter = 2;
// In seconds. AllowNameChange also uses it as the length of the rename lock.
int se_votingKickTime = 300;
int se_votingHarmTime = 180;
int se_votingMaturity = 300;
tAccessLevel se_accessLevelVoteKick = 20, se_accessLevelVoteSilence = 20, se_accessLevelVoteSuspend = 20,
             se_accessLevelVoteInclude = 2, se_accessLevelVoteIncludeExecute = 2, se_accessLevelVoteCommand = 2,
             se_accessLevelVoteCommandExecute = 2;
// In minutes; se_votesSuspend multiplies it by 60 before adding it to the clock.
float se_votesSuspendDefault = 3;
tString se_voteKickToServer;
int se_voteKickToPort = 4534;
int se_votingKickMinHarm = 0;
tString se_voteKickReason;
// A point on the vote clock, not a duration. With the clock at 1000 and the default of 3 minutes,
// se_votesSuspend stores 1000 + 180 = 1180.
float se_votesSuspendTimeout = 0;

// Holds the voters whose hosts are in the game. Being listed does not keep a voter alive; its
// selfReference_ and the votes that refer to it do.
tList<eVoter> eVoter::voters_;

namespace
{
nSettingItem<float> se_votingTimeoutConf("VOTING_TIMEOUT", se_votingTimeout);
nSettingItem<float> se_votingTimeoutPerVoterConf("VOTING_TIMEOUT_PER_VOTER", se_votingTimeoutPerVoter);
nSettingItem<float> se_votingStartDecayConf("VOTING_START_DECAY", se_votingStartDecay);
nSettingItem<float> se_votingDecayConf("VOTING_DECAY", se_votingDecay);
nSettingItem<float> se_votingSpamIssueConf("VOTING_SPAM_ISSUE", se_votingSpamIssue);
nSettingItem<float> se_votingSpamRejectConf("VOTING_SPAM_REJECT", se_votingSpamReject);
tSettingItem<bool> se_allowVotingConf("ALLOW_VOTING", se_allowVoting);
tSettingItem<bool> se_allowVotingSpectatorConf("ALLOW_VOTING_SPECTATOR", se_allowVotingSpectator);
// the server's guard, not the game: a map may not change these
static tConfItemGuard const se_guardedVoterConf{&se_allowVotingConf, &se_allowVotingSpectatorConf, &se_votingSpamIssueConf,
                                           &se_votingSpamRejectConf};
tSettingItem<int> se_votingSuspendRoundsConf("VOTING_SUSPEND_ROUNDS", se_votingSuspendRounds);
tSettingItem<int> se_minVotersConf("MIN_VOTERS", se_minVoters);
tSettingItem<int> se_votingBiasConf("VOTING_BIAS", se_votingBias);
tSettingItem<int> se_votingBiasKickConf("VOTING_BIAS_KICK", se_votingBiasKick);
tSettingItem<int> se_votingBiasSilenceConf("VOTING_BIAS_SILENCE", se_votingBiasSilence);
tSettingItem<int> se_votingBiasVoiceConf("VOTING_BIAS_VOICE", se_votingBiasVoice);
tSettingItem<int> se_votingBiasSuspendConf("VOTING_BIAS_SUSPEND", se_votingBiasSuspend);
tSettingItem<int> se_votingBiasIncludeConf("VOTING_BIAS_INCLUDE", se_votingBiasInclude);
tSettingItem<int> se_votingBiasCommandConf("VOTING_BIAS_COMMAND", se_votingBiasCommand);
tSettingItem<int> se_votingPrivacyConf("VOTING_PRIVACY", se_votingPrivacy);
tSettingItem<int> se_maxVotesConf("MAX_VOTES", se_maxVotes);
tSettingItem<int> se_maxVotesPerVoterConf("MAX_VOTES_PER_VOTER", se_maxVotesPerVoter);
tSettingItem<int> se_votingKickTimeConf("VOTING_KICK_TIME", se_votingKickTime);
tSettingItem<int> se_votingHarmTimeConf("VOTING_HARM_TIME", se_votingHarmTime);
tSettingItem<int> se_votingMaturityConf("VOTING_MATURITY", se_votingMaturity);
tSettingItem<float> se_votesSuspendDefaultConf("VOTES_SUSPEND_DEFAULT", se_votesSuspendDefault);
tSettingItem<tString> se_voteKickToServerConf("VOTE_KICK_TO_SERVER", se_voteKickToServer);
tSettingItem<int> se_voteKickToPortConf("VOTE_KICK_TO_PORT", se_voteKickToPort);
// where kicked players are sent is the operator's choice, never a map's
static tConfItemGuard const se_guardedKickToConf{&se_voteKickToServerConf, &se_voteKickToPortConf};
tSettingItem<int> se_votingKickMinHarmConf("VOTING_KICK_MINHARM", se_votingKickMinHarm);
tConfItemLine se_voteKickReasonConf("VOTE_KICK_REASON", se_voteKickReason);
static tConfItemColors const se_voteKickReasonColors{&se_voteKickReasonConf};
// How votes are decided and bounded (the bias that counts as votes against,
// the least number of voters, timeouts, decay, maturity, the flood bounds)
// is the server's defence against a few players deciding for everybody: a
// map may not change it.
static tConfItemGuard const se_guardedDecisionConf{
    &se_votingTimeoutConf,       &se_votingTimeoutPerVoterConf, &se_votingStartDecayConf,  &se_votingDecayConf,
    &se_votingSuspendRoundsConf, &se_minVotersConf,             &se_votingBiasConf,        &se_votingBiasKickConf,
    &se_votingBiasSilenceConf,   &se_votingBiasVoiceConf,       &se_votingBiasSuspendConf, &se_votingBiasIncludeConf,
    &se_votingBiasCommandConf,   &se_votingPrivacyConf,         &se_maxVotesConf,          &se_maxVotesPerVoterConf,
    &se_votingKickTimeConf,      &se_votingHarmTimeConf,        &se_votingMaturityConf,    &se_votingKickMinHarmConf};

// the levels that may propose and run votes change only at level 0
class eVoteLevelSetting
{
public:
    eVoteLevelSetting(char const *name, tAccessLevel &target) : item_(name, target), level_(item_, 0)
    {
        item_.SetGuarded();
    }

private:
    // Must stay declared before level_: members are built in declaration order, and level_ is
    // constructed from item_.
    tSettingItem<tAccessLevel> item_;
    tAccessLevelSetter level_;
};

eVoteLevelSetting se_accessLevelVoteKickConf("ACCESS_LEVEL_VOTE_KICK", se_accessLevelVoteKick);
eVoteLevelSetting se_accessLevelVoteSilenceConf("ACCESS_LEVEL_VOTE_SILENCE", se_accessLevelVoteSilence);
eVoteLevelSetting se_accessLevelVoteSuspendConf("ACCESS_LEVEL_VOTE_SUSPEND", se_accessLevelVoteSuspend);
eVoteLevelSetting se_accessLevelVoteIncludeConf("ACCESS_LEVEL_VOTE_INCLUDE", se_accessLevelVoteInclude);
eVoteLevelSetting se_accessLevelVoteIncludeExecuteConf("ACCESS_LEVEL_VOTE_INCLUDE_EXECUTE",
                                                        se_accessLevelVoteIncludeExecute);
eVoteLevelSetting se_accessLevelVoteCommandConf("ACCESS_LEVEL_VOTE_COMMAND", se_accessLevelVoteCommand);
eVoteLevelSetting se_accessLevelVoteCommandExecuteConf("ACCESS_LEVEL_VOTE_COMMAND_EXECUTE",
                                                        se_accessLevelVoteCommandExecute);

// One settings object for all voters; each voter's votingSpam_ is built from it, so the host's own
// proposals are what count against it.
nSpamProtectionSettings se_voteSpamSettings(50, "SPAM_PROTECTION_VOTE", tOutput("$vote_spam_protection"));

// the voter already hung on the client's host, without making one
eVoter *se_ExistingVoter(int client)
{
    // The range check has to come before the cast: as a 16-bit unsigned value -1 would become
    // 65535 and 65537 would become slot 1, another client's host.
    if (client <= 0 || client > MAXCLIENTS)
        return nullptr;
    nMachine *machine = nMachine::PeekMachine(static_cast<unsigned short>(client));
    return machine ? machine->GetDecorator<eVoter>() : nullptr;
}

} // namespace

// ------------------------------------------------------------ the voter

eVoter::eVoter(nMachine &machine)
    : nMachineDecorator(machine), harmCount_(0), lastHarmVote_(-1e40), lastKickVote_(-1e40),
      nameLockTime_(-1e40), lastChange_(se_VoteNow()), machine_(machine), votingSpam_(se_voteSpamSettings),
      listID_(-1)
{
    // The time fields start so far in the past that a waiting period counted from them is already
    // over, while lastChange_ starts at the current time, so a new voter has age zero.
    List();
    // The voter holds a reference to itself, which keeps it alive without any vote until OnDestroy
    // clears it.
    selfReference_ = this;
}

eVoter::~eVoter()
{
    voters_.Remove(this, listID_);
}

void eVoter::List()
{
    voters_.Add(this, listID_);
}

void eVoter::OnDestroy()
{
    // the host's record goes; the voter lives on while votes hold it
    AddRef();
    // Clearing this could drop the last reference while the member is still being written; the
    // AddRef before it keeps the object alive through the assignment.
    selfReference_ = nullptr;
    // When no vote holds the voter, this destroys it, so nothing after this line may touch a
    // member.
    Release();
}

// Returns null for slot 0, for slots out of range, on a client, and for a client that may not vote
// as a spectator. A successful lookup is not read-only: it can create the voter or put it back on
// the list.
eVoter *eVoter::GetVoter(int client, bool complain)
{
    if (client <= 0 || client > MAXCLIENTS)
        return nullptr;
    if (se_allowVotingSpectator)
        return GetPersistentVoter(client);
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
    {
        ePlayerNetID *p = se_PlayerNetIDs(i);
        // One player in a team is enough for the whole client, even if its other players only
        // watch.
        if (p->Owner() == client && p->CurrentTeam())
            return GetPersistentVoter(client);
    }
    if (complain)
        sn_ConsoleOut(tOutput("$vote_disabled_spectator"), client);
    return nullptr;
}

eVoter *eVoter::ExistingVoter(int client)
{
    return se_ExistingVoter(client);
}

// Makes the voter if the host has none yet, then restarts its age.
void eVoter::PlayerOfClientChanged(int client)
{
    if (eVoter *voter = GetPersistentVoter(client))
        voter->PlayerChanged();
}

void eVoter::PlayerOfClientRemoved(int client)
{
    // Uses the plain lookup because GetPersistentVoter would create or relist a voter just to
    // remove it again.
    if (eVoter *voter = se_ExistingVoter(client))
        voter->RemoveFromGame();
}

eVoter *eVoter::GetPersistentVoter(int client)
{
    // Slot 0 passes here, unlike in GetVoter, so code that needs a real client must check for it
    // or go through GetVoter.
    if (sn_IsClient() || client < 0 || client > MAXCLIENTS)
        return nullptr;
    return GetPersistentVoter(nMachine::GetMachine(static_cast<unsigned short>(client)));
}

eVoter *eVoter::GetPersistentVoter(nMachine &machine)
{
    if (sn_IsClient())
        return nullptr;
    if (eVoter *voter = machine.GetDecorator<eVoter>())
    {
        if (!voter->Listed())
        {
            // back in the game: kick time and rename lock start afresh, the
            // harm record stays
            voter->List();
            voter->lastKickVote_ = -1e30;
            voter->nameLockTime_ = -1e30;
        }
        return voter;
    }
    // The pointer is not leaked: the base class constructor ties the voter to the machine, and
    // selfReference_ owns it from then on.
    return new eVoter(machine);
}

int eVoter::NumberVoters()
{
    // A set, because several slots can belong to one host and then yield the same voter. Slots 3
    // and 7 on one machine count as one voter, not two.
    std::set<eVoter *> voters;
    for (int slot = MAXCLIENTS; slot > 0; --slot)
        if (eVoter *voter = GetVoter(slot, false))
            voters.insert(voter);
    return static_cast<int>(voters.size());
}

// Joins the names of the players that belong to this voter; a negative client takes them from all
// its slots, any other value from that slot alone. Without a matching player the host's address
// stands in.
tString eVoter::Name(int client) const
{
    tString names;
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
    {
        ePlayerNetID *p = se_PlayerNetIDs(i);
        if (client >= 0 && p->Owner() != client)
            continue;
        // Compares voters rather than slots, so players from a second client on the same host are
        // included. Players whose client may not vote are left out, since GetVoter gives null for
        // them.
        if (GetVoter(p->Owner(), false) != this)
            continue;
        // The length of a tString counts its terminator, so an empty string has a length of at
        // most 1.
        if (names.Len() > 1)
            names << ", ";
        names << p->GetName();
    }
    if (names.Len() <= 1)
        names = machine_.GetIP();
    return names;
}

// Takes the host out of voting but leaves the voter attached to its machine, so the harm record
// survives until GetPersistentVoter lists it again.
void eVoter::RemoveFromGame()
{
    voters_.Remove(this, listID_);
    for (int i = eVoteItem::items_.Len() - 1; i >= 0; --i)
        eVoteItem::items_(i)->VoterLeft(this);
}

bool eVoter::AllowNameChange() const
{
    // With a lock set at 1000 and a kick time of 300, a rename is refused up to and including 1300
    // and allowed after that.
    return se_VoteNow() > nameLockTime_ + se_votingKickTime;
}

bool eVoter::IsSpamming(int client)
{
    // Only a server counts proposals; in any other network state the answer is false and the
    // counter is not touched.
    if (sn_GetNetState() != nSERVER)
        return false;
    return votingSpam_.CheckSpam(0, client, tOutput("$spam_vote_kick_issue")) != 0;
}

void eVoter::PlayerChanged()
{
    lastChange_ = se_VoteNow();
}

float eVoter::Age() const
{
    // Subtracts in double and narrows only the difference, so a large clock value does not cost
    // precision.
    return static_cast<float>(se_VoteNow() - lastChange_);
}

// ------------------------------------------------------------ "/vote"

void eVoter::HandleChat(ePlayerNetID *player, std::istream &rest)
{
    if (!player)
        return;
    int const client = player->Owner();
    nCurrentSenderID decoration;
    // Declared at function level so that it covers the whole proposal. The real slot was read into
    // client beforehand, so the checks and replies below still reach the right sender.
    if (se_votingPrivacy > 1)
        decoration.SetID(0);

    if (player->silenced)
    {
        sn_ConsoleOut(tOutput("$vote_silenced"), client);
        return;
    }

    tString word;
    rest >> word;
    tToLower(word);

    // Can be null, for instance for a spectator, who has then already been told why. AcceptNewVote
    // receives that null and has to cope with it.
    eVoter *voter = GetVoter(client, true);
    // Admission is asked before the word is examined, so a misspelled kind or an unmatched player
    // name goes through it as well.
    if (!eVoteItem::AcceptNewVote(voter, client))
        return;

    eVoteItem *item = nullptr;
    std::string const w(word.c_str());
    if (w == "kick" || w == "suspend" || w == "silence" || w == "voice")
    {
        tString name;
        name.ReadLine(rest);
        ePlayerNetID *target = ePlayerNetID::FindPlayerByName(name, player, true);
        // No item exists yet at this point, so returning leaves nothing to clean up.
        if (!target)
            return;
        if (w == "kick")
            item = new eVoteItemKickServerControlled(false, target);
        else if (w == "suspend")
            item = new eVoteItemSuspend(target);
        else if (w == "silence")
            item = new eVoteItemSilence(target);
        else
            item = new eVoteItemVoice(target);
    }
    else if (w == "include" || w == "command")
    {
        tString text;
        text.ReadLine(rest);
        tAccessLevel level = player->GetAccessLevel();
        if (w == "include")
        {
            // Takes the smaller number of the player's own level and the configured one. With the
            // setting at 2, a player at level 20 gets an item that runs at 2, while a player at
            // level 1 keeps 1.
            if (se_accessLevelVoteIncludeExecute < level)
                level = se_accessLevelVoteIncludeExecute;
            item = new eVoteItemInclude(text, level);
        }
        else
        {
            if (se_accessLevelVoteCommandExecute < level)
                level = se_accessLevelVoteCommandExecute;
            item = new eVoteItemCommand(text, level);
        }
    }
    else
    {
        sn_ConsoleOut(tOutput("$vote_unknown_command", st_ColorCodesShown(word), "suspend, kick, include, command, silence, voice"),
                      client);
        return;
    }

    // From here on the item must be either announced or ended; returning without one of the two
    // would leave an unannounced proposal open.
    if (item->CheckValid(client))
    {
        item->Update();
        // Evaluates right after announcing and may end the item, so the pointer must not be used
        // afterwards.
        item->ReBroadcast(client);
    }
    else
        item->End();
}

bool eVoter::VotingPossible()
{
    // Items are evaluated on events only, so this gives those that have run out of time a chance
    // to end before the list is counted.
    eVoteItem::EvaluateAll();
    return sn_IsClient() && eVoteItem::items_.Len() > 0;
}

void eVoter::VotingMenu()
{
    eVoteItem::EvaluateAll();
}

// ------------------------------------------------------------ administration

void se_CancelAllVotes(bool announce)
{
    if (sn_IsClient())
        return;
    if (announce)
        sn_ConsoleOut(tOutput("$vote_cancel_all"));
    // Relies on End taking the item off the list at once; otherwise the loop would not finish. The
    // length is read anew on each pass because ending an item changes the list.
    while (eVoteItem::items_.Len() > 0)
        eVoteItem::items_(eVoteItem::items_.Len() - 1)->End();
}

// Positive minutes are a default that a number in the command replaces; zero lifts the suspension,
// and the rest of the line is then not read. Open votes are cancelled in both cases, without the
// cancel message.
void se_votesSuspend(float minutes, bool announce, std::istream &rest)
{
    if (sn_IsClient())
        return;
    if (minutes > 0)
    {
        float given;
        // An absent or unreadable number leaves the default in place. "VOTES_SUSPEND 5" at clock
        // 1000 gives 1300, and a typed 0 acts like lifting the suspension.
        if (rest >> given)
            minutes = given;
    }
    se_CancelAllVotes(false);
    se_votesSuspendTimeout = static_cast<float>(se_VoteNow() + 60 * minutes);
    if (!announce)
        return;
    // Tested again because the typed number may have replaced a positive default with zero or
    // less.
    if (minutes > 0)
        sn_ConsoleOut(tOutput("$voting_suspended", minutes));
    else
        sn_ConsoleOut(tOutput("$voting_unsuspended"));
}

namespace
{
void se_CancelAllVotesConf(std::istream &)
{
    se_CancelAllVotes(true);
}

void se_SuspendVotesConf(std::istream &s)
{
    se_votesSuspend(se_votesSuspendDefault, true, s);
}

void se_UnsuspendVotesConf(std::istream &s)
{
    se_votesSuspend(0, true, s);
}

tConfItemFunc se_cancelAllVotesConf("VOTES_CANCEL", &se_CancelAllVotesConf);
tConfItemFunc se_suspendVotesConf("VOTES_SUSPEND", &se_SuspendVotesConf);
tConfItemFunc se_unsuspendVotesConf("VOTES_UNSUSPEND", &se_UnsuspendVotesConf);
} // namespace
