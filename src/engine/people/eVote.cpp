// Open votes: proposal checks, announcement, casting, evaluation and the
// six kinds of vote the server makes.

#include "eVote.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "eVoter.h"
#include "ePlayerNetID.h"
#include "nDescriptor.h"
#include "nLogin.h"
#include "nMachine.h"
#include "nMessage.h"
#include "nNetObject.h"
#include "nNetwork.h"
#include "nServerInfo.h"
#include "nServerMessages.h"
#include "nVersion.h"
#include "tConfiguration.h"
#include "tLocale.h"
#include "tSysTime.h"

// Carries votes from proposal to outcome. A proposal passes admission, is read from its message,
// checked and announced; ballots then arrive by vote ID, and each evaluation may reject, accept or
// time out the item. Open items share one list, which they join on construction and leave when
// they end. An item that ends during an evaluation is deleted only when the outermost evaluation
// returns. The derived kinds supply the texts, the needed level, the extra bias and the action,
// and the message handlers at the end tie the steps together.
tList<eVoteItem> eVoteItem::items_;

namespace
{
eVoteClock se_voteClock = nullptr;

// each new item takes the next value; the first item gets 1, and the
// counter wraps after 65535
unsigned short se_votingItemID = 0;
} // namespace

void eVoteItem::ResetIDs()
{
    se_votingItemID = 0;
}

namespace
{
// clients from protocol 15 on understand messages 232 and 233
nVersionFeature se_serverControlledVotes(15);

// Items ended while an evaluation runs wait here until the outermost
// evaluation returns: the code still running in them must not find them
// freed.
int se_evaluationDepth = 0;
std::vector<eVoteItem *> se_endedItems;

// Marks a running evaluation; scopes nest, and only the outermost one frees the parked items. Each
// item leaves the vector before it is deleted, and the depth is already 0 then, so an item ended
// by a destructor is deleted at once instead of being parked.
class eEvaluationScope
{
public:
    eEvaluationScope() { ++se_evaluationDepth; }
    ~eEvaluationScope()
    {
        if (--se_evaluationDepth > 0)
            return;
        while (!se_endedItems.empty())
        {
            eVoteItem *item = se_endedItems.back();
            se_endedItems.pop_back();
            delete item;
        }
    }
};

tString se_ToString(tOutput const &o)
{
    tString s;
    s << o;
    return s;
}

// the best (numerically smallest) level among the client's players
tAccessLevel se_ClientLevel(int client)
{
    // Also the result for a client without players.
    tAccessLevel level = 20;
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
    {
        ePlayerNetID *p = se_PlayerNetIDs(i);
        if (p->Owner() == client && p->GetAccessLevel() < level)
            level = p->GetAccessLevel();
    }
    return level;
}

void se_HandleKickVote(nMessage &m);
void se_HandleNewServerVote(nMessage &m);
void se_HandleServerVoteChanged(nMessage &m);

// The numbers are the message types on the wire, so both ends of a connection have to agree on
// them.
nDescriptor se_voteCastDescriptor(230, &eVoteItem::GetControlMessage, "vote cast");
nDescriptor se_kickVoteDescriptor(231, &se_HandleKickVote, "Kick vote");
nDescriptor se_serverVoteDescriptor(232, &se_HandleNewServerVote, "Server controlled vote");
nDescriptor se_serverVoteChangedDescriptor(233, &se_HandleServerVoteChanged, "Server controlled vote expired");
} // namespace

void se_SetVoteClock(eVoteClock clock)
{
    se_voteClock = clock;
}

double se_VoteNow()
{
    return se_voteClock ? se_voteClock() : tSysTimeFloat();
}

// ------------------------------------------------------------ the item

eVoteItem::eVoteItem()
    : creationTime_(se_VoteNow()), userID_(0), id_(++se_votingItemID), totalVoters_(0), listID_(-1),
      ended_(false)
{
    items_.Add(this, listID_);
}

eVoteItem::~eVoteItem()
{
    items_.Remove(this, listID_);
}

// Takes the item off the list, runs the closing hook on a server, and then deletes or parks it.
// The flag is set first, so a second call made while the item is closing does nothing. Outside an
// evaluation scope the item is gone when this returns, and the caller must not touch it again.
void eVoteItem::End()
{
    if (ended_)
        return;
    ended_ = true;
    items_.Remove(this, listID_);
    if (sn_IsServer())
        DoOnEnd();
    if (se_evaluationDepth > 0)
        se_endedItems.push_back(this);
    else
        delete this;
}

bool eVoteItem::DoFillFromMessage(nMessage &message)
{
    userID_ = message.SenderID();
    return true;
}

tString eVoteItem::DoGetDetails()
{
    tString details;
    if (se_votingPrivacy < 0 && suggestor_)
    {
        details << tOutput("$vote_submitter_text", suggestor_->Name(userID_));
        details << " ";
    }
    return details;
}

// Runs on the server before the announcement, in the order suspension, proposer, level, and then
// the checks of the kind. Each refusal by suspension or level tells the sender why; a sender
// without a voter is refused silently. The caller has to end a refused item.
bool eVoteItem::CheckValid(int senderID)
{
    if (!sn_IsServer())
        return true;

    if (se_VoteNow() < se_votesSuspendTimeout)
    {
        sn_ConsoleOut(tOutput("$vote_rejected_voting_suspended"), senderID);
        return false;
    }

    if (!suggestor_)
    {
        eVoter *voter = eVoter::GetVoter(senderID, false);
        if (!voter)
            return false;
        suggestor_ = voter;
        // Proposing counts as a vote in favour, so the proposer need not cast one.
        castVoters_[1].push_back(voter);
        userID_ = senderID;
    }

    tAccessLevel level = se_ClientLevel(senderID);
    // The weaker of the two levels counts. With a client at 7 and a current level of 2 the result
    // is 7, which passes a vote open to level 10 but not one that needs 5.
    if (tCurrentAccessLevel::GetAccessLevel() > level)
        level = tCurrentAccessLevel::GetAccessLevel();

    if (DoGetAccessLevel() >= level)
        return DoCheckValid(senderID);

    sn_ConsoleOut(tOutput("$player_vote_accesslevel", tCurrentAccessLevel::GetName(level),
                          tCurrentAccessLevel::GetName(DoGetAccessLevel())),
                  senderID);
    return false;
}

// On the server this tells people about the vote, sends it to the clients and counts the
// electorate; on a client it only prints the vote. Both then evaluate. The scope keeps the item
// alive to the end of the function even if it is ended on the way.
void eVoteItem::ReBroadcast(int exceptTo)
{
    eEvaluationScope scope;
    if (sn_IsServer())
    {
        tString proposer = suggestor_ ? suggestor_->Name(userID_) : tString();
        tOutput notice("$vote_submitted", proposer, DoGetDescription());
        // Negative privacy tells everyone who proposed the vote. At 0 and 1 the proposer and the
        // server console get the notice, above that only the proposer.
        if (se_votingPrivacy < 0)
            sn_ConsoleOut(notice);
        else
        {
            if (exceptTo > 0)
                sn_ConsoleOut(notice, exceptTo);
            if (se_votingPrivacy <= 1)
                con << notice;
        }

        tJUST_CONTROLLED_PTR<nMessage> fresh(new nMessage(DoGetDescriptor()));
        DoFillToMessage(*fresh);
        tJUST_CONTROLLED_PTR<nMessage> legacy;
        // Older clients get a second form of the message if the kind has one; otherwise they are
        // passed over and do not count as voters.
        if (nDescriptor *old = DoGetDescriptorLegacy())
        {
            legacy = new nMessage(*old);
            DoFillToMessageLegacy(*legacy);
        }

        // each host hears of the vote once, on its highest client slot
        totalVoters_ = 1;
        std::set<eVoter *> reached;
        // The count starts at 1 for the proposer, whose slot is skipped here. A host enters the
        // set only after a message went out, so if its highest slot understands neither form, a
        // lower slot of the same host is still tried.
        for (int slot = MAXCLIENTS; slot > 0; --slot)
        {
            if (!sn_Connections[slot].socket || slot == exceptTo)
                continue;
            eVoter *voter = eVoter::GetVoter(slot, false);
            if (!voter || reached.count(voter))
                continue;
            if (se_serverControlledVotes.Supported(slot))
                fresh->Send(slot);
            else if (legacy)
                legacy->Send(slot);
            else
                continue;
            reached.insert(voter);
            ++totalVoters_;
        }

        if (suggestor_)
            suggestor_->VotingSpam().CheckSpam(se_votingSpamIssue, exceptTo, tOutput("$spam_vote_kick_issue"));
    }

    con << tOutput("$vote_new", DoGetDescription());
    Evaluate();
}

// Used for clients that log in later. They see the vote, but totalVoters_ stays as counted at the
// announcement.
void eVoteItem::SendTo(int client)
{
    tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(DoGetDescriptor()));
    DoFillToMessage(*m);
    m->Send(client);
}

void eVoteItem::BroadcastMessage(tOutput const &text)
{
    if (!sn_IsServer())
        return;
    tOutput message;
    message.SetTemplateParameter(1, DoGetDescription());
    message << text;
    sn_ConsoleOut(message);
}

// Tests in a fixed order: too few voters, rejection, acceptance, timeout. Every one of these
// endings needs the server; a client keeps the item open until it is told of the end or its own
// connection state changes.
void eVoteItem::Evaluate()
{
    eEvaluationScope scope;
    if (ended_)
        return;

    bool const server = sn_IsServer();
    int const pro = Pro(), con = Con();

    // The count must exceed the minimum: with a minimum of 3, a vote that reached 3 voters ends
    // here and one with 4 goes on.
    if (server && totalVoters_ <= se_minVoters)
    {
        BroadcastMessage(tOutput("$vote_toofew"));
        End();
        return;
    }

    int const bias = DoGetExtraBias() + se_votingBias;
    // The bias acts like extra votes against, so it is added to the total here and to the votes
    // against below. With 4 voters and bias 2 the total is 6: three in favour do not pass, as 6 >
    // 6 fails, but four do.
    int total = totalVoters_ + bias;
    double const now = se_VoteNow();

    // the total loses one voter per decay period after the start of decay
    if (se_votingDecay > 0)
    {
        // Silent voters lose weight over time. With both settings at 60, an age of 185 seconds
        // gives 125 / 60, cut to 2 steps. Before the start of decay the value is not positive and
        // the total stays whole.
        int const steps = static_cast<int>((now - creationTime_ - se_votingStartDecay) / se_votingDecay);
        if (steps > 0)
            total -= steps;
    }

    // Tested before acceptance and with "at least", so a tie rejects: 2 against 2 of 4 voters ends
    // the vote. The proposer is charged for the failed vote.
    if (server && con + bias >= pro && 2 * (con + bias) >= total)
    {
        if (suggestor_)
            suggestor_->VotingSpam().CheckSpam(se_votingSpamReject, userID_, tOutput("$spam_vote_rejected"));
        BroadcastMessage(tOutput("$vote_rejected"));
        End();
        return;
    }

    if (server && pro > con + bias && 2 * pro > total)
    {
        BroadcastMessage(tOutput("$vote_accepted"));
        // The action runs while the item is still alive and listed, so it can use the target and
        // the proposer; the item ends afterwards.
        DoExecute();
        End();
        return;
    }

    int const voters = server ? eVoter::NumberVoters() : se_PlayerNetIDs.Len() + 32;
    float const perVoter = voters * se_votingTimeoutPerVoter;
    // With a timeout of 300, 5 per voter and 6 voters, the vote closes after 330 seconds. The
    // client's rough voter figure has no effect, because the test also requires the server.
    if (now - se_votingTimeout - perVoter > creationTime_ && server)
    {
        BroadcastMessage(tOutput("$vote_timeout"));
        End();
    }
}

// The old ballot goes first, so a voter has at most one and can change sides. A null voter adds
// nothing.
void eVoteItem::Cast(eVoter *voter, bool inFavour)
{
    RemoveVoter(voter);
    if (voter)
        castVoters_[inFavour ? 1 : 0].push_back(voter);
}

void eVoteItem::RemoveVoter(eVoter *voter)
{
    for (auto &side : castVoters_)
        side.erase(std::remove_if(side.begin(), side.end(),
                                  [voter](tJUST_CONTROLLED_PTR<eVoter> const &v) { return v == voter; }),
                   side.end());
}

// Withdraws the ballot of a voter who is gone. If that was the proposer, the vote stays open
// without one, and nobody is charged if it fails. The size of the electorate is not reduced.
void eVoteItem::VoterLeft(eVoter *voter)
{
    RemoveVoter(voter);
    if (suggestor_ == voter)
    {
        suggestor_ = nullptr;
        userID_ = 0;
    }
}

void eVoteItem::EvaluateAll()
{
    eEvaluationScope scope;
    for (int i = items_.Len() - 1; i >= 0; --i)
        if (i < items_.Len())
            items_(i)->Evaluate();
}

void eVoteItem::GetControlMessage(nMessage &m)
{
    if (!sn_IsServer())
        return;

    unsigned short id;
    bool inFavour;
    m >> id >> inFavour;

    eVoteItem *item = nullptr;
    for (int i = items_.Len() - 1; i >= 0 && !item; --i)
        if (items_(i)->id_ == id)
            item = items_(i);
    // A ballot that arrives after its vote has ended finds no item and is dropped without an
    // answer.
    if (!item)
        return;

    eEvaluationScope scope;
    int const sender = m.SenderID();
    if (eVoter *voter = eVoter::GetVoter(sender, true))
    {
        tOutput notice;
        notice.SetTemplateParameter(1, voter->Name(sender));
        notice.SetTemplateParameter(2, item->GetDescription());
        notice << (inFavour ? "$vote_vote_for" : "$vote_vote_against");
        // Below -1 everyone sees how the voter decided; at -1 and 0 the server console does; above
        // 0 only the voter gets the confirmation.
        if (se_votingPrivacy < -1)
            sn_ConsoleOut(notice);
        else if (se_votingPrivacy <= 0)
            con << notice;
        else
            sn_ConsoleOut(notice, sender);

        item->Cast(voter, inFavour);
    }
    item->Evaluate();
}

// Decides whether a client may open another vote. It must be called before the new item is
// constructed, because the constructor adds the item to the list and it would count against the
// limits tested here.
bool eVoteItem::AcceptNewVote(eVoter *voter, int client)
{
    nCurrentSenderID sender;
    if (se_votingPrivacy > 0)
        sender.SetID(0);

    // Decided and timed-out votes are closed first, so that they do not use up the limits below.
    EvaluateAll();

    // A client takes whatever the server announces; the remaining rules are the server's.
    if (!sn_IsServer())
        return true;
    if (!voter)
        return false;
    if (!se_allowVoting)
    {
        sn_ConsoleOut(tOutput("$vote_disabled"), client);
        return false;
    }
    if (eVoter::NumberVoters() < se_minVoters)
    {
        sn_ConsoleOut(tOutput("$vote_toofew"), client);
        return false;
    }
    if (voter->IsSpamming(client))
        return false;

    int own = 0;
    for (int i = items_.Len() - 1; i >= 0; --i)
        if (items_(i)->suggestor_ == voter)
            ++own;
    // The new vote is not in either count yet, hence "at least": with a limit of 2 per voter the
    // third one is refused.
    if (own >= se_maxVotesPerVoter || items_.Len() >= se_maxVotes)
    {
        sn_ConsoleOut(tOutput("$vote_overflow"), client);
        return false;
    }
    return true;
}

// ------------------------------------------------------------ server-controlled

eVoteItemServerControlled::eVoteItemServerControlled()
    : description_("No Info"), details_("No Info"), expired_(false)
{
}

// The ID follows the texts only on the way from server to client. There it replaces the one the
// constructor drew from the local counter, so that ballots and later changes name the server's
// vote. The order of fields must match DoFillToMessage.
bool eVoteItemServerControlled::DoFillFromMessage(nMessage &m)
{
    userID_ = m.SenderID();
    m >> description_ >> details_;
    if (!sn_IsServer())
        m >> id_;
    return true;
}

void eVoteItemServerControlled::DoFillToMessage(nMessage &m)
{
    m << description_ << details_;
    if (sn_IsServer())
        m << id_;
}

nDescriptor &eVoteItemServerControlled::DoGetDescriptor() const
{
    return se_serverVoteDescriptor;
}

tString eVoteItemServerControlled::DoGetDescription()
{
    return expired_ ? se_ToString(tOutput("$vote_expired", description_)) : description_;
}

tString eVoteItemServerControlled::DoGetDetails()
{
    return expired_ ? se_ToString(tOutput("$vote_expired", details_)) : details_;
}

// On the server each evaluation refreshes the texts and sends them to all clients, even when
// nothing changed. On a client an item marked expired by such a message is ended here, at the next
// evaluation.
void eVoteItemServerControlled::Evaluate()
{
    eEvaluationScope scope;
    if (Ended())
        return;
    if (sn_IsServer())
    {
        Update();
        SendChanged();
    }
    if (expired_)
    {
        End();
        return;
    }
    eVoteItem::Evaluate();
}

void eVoteItemServerControlled::SendChanged()
{
    // The receiving handler reads the ID to find the item, and ReadChanged takes the rest in this
    // order.
    tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(se_serverVoteChangedDescriptor));
    *m << id_ << static_cast<unsigned short>(expired_ ? 1 : 0) << description_ << details_;
    m->BroadCast();
}

void eVoteItemServerControlled::ReadChanged(nMessage &m)
{
    unsigned short expired;
    m >> expired >> description_ >> details_;
    expired_ = expired != 0;
    Update();
}

void eVoteItemServerControlled::DoOnEnd()
{
    // clients only ever heard of an announced vote
    expired_ = true;
    // The count is 0 until ReBroadcast, so a proposal that failed its checks ends without a
    // message to the clients.
    if (totalVoters_ > 0)
        SendChanged();
}

// ------------------------------------------------------------ machine observer

nMachineObserver::nMachineObserver(nMachine &machine) : nMachineDecorator(machine), machine_(&machine) {}

void nMachineObserver::OnDestroy()
{
    // The observer outlives the machine it watches; clearing the pointer lets the kick code see
    // that the host is gone.
    machine_ = nullptr;
}

// ------------------------------------------------------------ harm

eVoteItemHarm::eVoteItemHarm(ePlayerNetID *target)
    : target_(target), machineObserver_(nullptr), name_("(Player who already left)")
{
}

eVoteItemHarm::~eVoteItemHarm()
{
    delete machineObserver_;
}

// The item owns its observer, so an earlier one is deleted before it is replaced.
void eVoteItemHarm::AttachMachine(nMachine &machine)
{
    delete machineObserver_;
    machineObserver_ = new nMachineObserver(machine);
}

// Clients that do not know the server-controlled form are shown the vote as a kick vote.
nDescriptor *eVoteItemHarm::DoGetDescriptorLegacy() const
{
    return &se_kickVoteDescriptor;
}

nDescriptor &eVoteItemHarm::DoGetDescriptor() const
{
    return se_kickVoteDescriptor;
}

void eVoteItemHarm::DoFillToMessage(nMessage &m)
{
    ePlayerNetID *target = Target();
    // 0 stands for a target that has left, and DoFillFromMessage turns it back into null.
    m << static_cast<unsigned short>(target ? target->ID() : 0);
    if (sn_IsServer())
        m << id_;
}

void eVoteItemHarm::DoFillToMessageLegacy(nMessage &m)
{
    // The qualified call keeps the short form of target and ID even for kinds that override
    // DoFillToMessage with the text form.
    eVoteItemHarm::DoFillToMessage(m);
}

bool eVoteItemHarm::DoFillFromMessage(nMessage &m)
{
    userID_ = m.SenderID();
    unsigned short targetID;
    m >> targetID;
    if (!sn_IsServer())
        m >> id_;
    // The number comes from the network and may belong to some other kind of object; the cast then
    // yields null instead of a wrong player.
    target_ = targetID ? dynamic_cast<ePlayerNetID *>(nNetObject::ObjectDangerous(targetID)) : nullptr;
    return true;
}

eVoter *eVoteItemHarm::TargetVoter() const
{
    ePlayerNetID *target = Target();
    return target ? eVoter::GetVoter(target->Owner(), false) : nullptr;
}

// Looks at all players of the sending client: a single silenced one blocks the proposal, and the
// one who joined first sets the age. If that was at 100, the maturity is 300 and it is 250 now,
// 150 seconds are missing. A client without players has age 0.
bool eVoteItemHarm::CheckProposer(int senderID)
{
    if (!sn_IsServer() && senderID == 0)
        return true;

    double const now = se_VoteNow();
    double ageMark = now;
    bool first = true;
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
    {
        ePlayerNetID *p = se_PlayerNetIDs(i);
        if (p->Owner() != senderID)
            continue;
        if (p->silenced)
        {
            sn_ConsoleOut(tOutput("$vote_silenced"), senderID);
            return false;
        }
        if (first || p->timeJoined < ageMark)
            ageMark = p->timeJoined;
        first = false;
    }

    eVoter *sender = eVoter::GetVoter(senderID, false);
    if (sender && Target() && ageMark + se_votingMaturity > now)
    {
        float const missing = static_cast<float>(ageMark + se_votingMaturity - now);
        sn_ConsoleOut(tOutput("$vote_maturity", missing), senderID);
        return false;
    }
    if (sender)
        sender->nameLockTime_ = now;
    return true;
}

// Refuses players of the server itself and hosts that were the target of a harm vote too recently.
// If it passes, it records the harm at once, so the interval and the count run from the proposal,
// whatever its outcome.
bool eVoteItemHarm::CheckTarget(int senderID)
{
    ePlayerNetID *target = Target();
    if (!target || !sn_IsServer())
        return true;

    tColoredString name(target->GetColoredName());
    name << "0xRESETT";
    if (target->Owner() == 0)
    {
        sn_ConsoleOut(tOutput("$vote_kick_local", name), senderID);
        return false;
    }

    name_ = name;
    eVoter *voter = eVoter::GetVoter(target->Owner(), false);
    if (!voter)
        return true;
    // Remembers the host, so that a kick can still reach it after the player has left.
    AttachMachine(voter->Machine());

    double const now = se_VoteNow();
    if (voter->lastHarmVote_ + se_votingHarmTime > now)
    {
        sn_ConsoleOut(tOutput("$vote_redundant"), senderID);
        return false;
    }
    // eVoteItemKickServerControlled reads this count to choose between a suspension and a kick.
    ++voter->harmCount_;
    voter->lastHarmVote_ = now;
    voter->nameLockTime_ = now;
    return true;
}

bool eVoteItemHarm::DoCheckValid(int senderID)
{
    // The proposer comes first: if that check fails, the target's harm count and times stay
    // untouched.
    return CheckProposer(senderID) && CheckTarget(senderID);
}

void eVoteItemHarm::DoExecute()
{
    // A time far in the past undoes the stamp that CheckProposer set on the proposer.
    if (suggestor_)
        suggestor_->nameLockTime_ = -1e30;
    DoExecuteHarm();
}

// Refreshes the stored name as long as the target is here, so the text can still name a player who
// has left. The prefix of the kind picks the text: a prefix "abc" gives "$abc_player_text".
tString eVoteItemHarm::DoGetDescription()
{
    if (ePlayerNetID *target = Target())
    {
        tColoredString name(target->GetColoredName());
        name << "0xRESETT";
        name_ = name;
    }
    tString id("$");
    id << DoGetPrefix() << "_player_text";
    return se_ToString(tOutput(id.c_str(), name_));
}

tString eVoteItemHarm::DoGetDetails()
{
    tString details = eVoteItem::DoGetDetails();
    tString id("$");
    id << DoGetPrefix() << "_player_details_text";
    details << tOutput(id.c_str(), name_);
    return details;
}

// ------------------------------------------------------------ harm, server-controlled

bool eVoteItemHarmServerControlled::DoFillFromMessage(nMessage &m)
{
    // The proposal arrives in the short form with just a target. Update then makes the texts,
    // which DoFillToMessage sends out in place of the target.
    eVoteItemHarm::DoFillFromMessage(m);
    Update();
    return true;
}

void eVoteItemHarmServerControlled::DoFillToMessage(nMessage &m)
{
    eVoteItemServerControlled::DoFillToMessage(m);
}

nDescriptor &eVoteItemHarmServerControlled::DoGetDescriptor() const
{
    return se_serverVoteDescriptor;
}

tString eVoteItemHarmServerControlled::DoGetDescription()
{
    return expired_ ? eVoteItemServerControlled::DoGetDescription() : eVoteItemHarm::DoGetDescription();
}

tString eVoteItemHarmServerControlled::DoGetDetails()
{
    return expired_ ? eVoteItemServerControlled::DoGetDetails() : eVoteItemHarm::DoGetDetails();
}

// The description has to be made first, because it refreshes the name that the details use. After
// expiry the texts stay frozen, even if the target leaves or is renamed. The qualified calls
// bypass the overrides, which return the stored texts once the vote has expired.
void eVoteItemHarmServerControlled::Update()
{
    if (expired_)
        return;
    description_ = eVoteItemHarm::DoGetDescription();
    details_ = eVoteItemHarm::DoGetDetails();
}

// ------------------------------------------------------------ kick

tAccessLevel eVoteItemKick::DoGetAccessLevel() const
{
    return se_accessLevelVoteKick;
}

int eVoteItemKick::DoGetExtraBias() const
{
    return se_votingBiasKick;
}

bool eVoteItemKick::DoCheckValid(int senderID)
{
    if (Target() && sn_IsServer())
    {
        if (eVoter *voter = TargetVoter())
        {
            double const now = se_VoteNow();
            // This interval concerns kick votes alone, while the one in CheckTarget covers every
            // vote that runs through it. With a last kick vote at 1000 and an interval of 300, the
            // next is possible from 1300 on.
            if (voter->lastKickVote_ + se_votingKickTime > now)
            {
                sn_ConsoleOut(tOutput("$vote_redundant"), senderID);
                return false;
            }
            voter->lastKickVote_ = now;
            voter->nameLockTime_ = now;
        }
    }
    return eVoteItemHarm::DoCheckValid(senderID);
}

namespace
{
// the kick of a vote: the player's client, or every client of the host the
// player left from; with none left, the host is charged one kick
void se_KickTarget(eVoteItemHarm &item)
{
    if (ePlayerNetID *target = item.Target())
    {
        se_VoteKickUser(target->Owner());
        return;
    }
    // Reached when the player is gone. The host remembered by CheckTarget is null if no voter was
    // found then or the host has been destroyed since.
    nMachine *machine = item.TargetMachine();
    if (!machine)
        return;
    bool kicked = false;
    for (int slot = MAXCLIENTS; slot > 0; --slot)
        if (sn_Connections[slot].socket && nMachine::PeekMachine(slot) == machine)
        {
            se_VoteKickUser(slot);
            kicked = true;
        }
    if (!kicked)
        machine->OnKick(1);
}
} // namespace

void eVoteItemKick::DoExecuteHarm()
{
    se_KickTarget(*this);
}

eVoteItemKickServerControlled::eVoteItemKickServerControlled(bool fromKickMessage, ePlayerNetID *target)
    : eVoteItemHarm(target), fromKickMessage_(fromKickMessage)
{
}

bool eVoteItemKickServerControlled::DoCheckValid(int senderID)
{
    ePlayerNetID *target = Target();
    if (target && fromKickMessage_)
    {
        eVoter *voter = TargetVoter();
        // With a minimum of 3 and a fresh host, the first three proposals that get through become
        // suspensions, each raising the count by one in CheckTarget; the fourth is a real kick
        // vote.
        if (voter && voter->harmCount_ < se_votingKickMinHarm)
        {
            // a host that was hardly ever in trouble is suspended first
            eVoteItemSuspend *suspend = new eVoteItemSuspend(target);
            if (suspend->CheckValid(senderID))
            {
                // The new item was not read from a message, so its texts have to be made before
                // they are sent.
                suspend->Update();
                suspend->ReBroadcast(senderID);
            }
            else
                suspend->End();
            // Refusing makes the caller end the kick item; by now the suspension has been
            // announced or refused in its place.
            return false;
        }
    }
    return eVoteItemHarm::DoCheckValid(senderID);
}

void eVoteItemKickServerControlled::DoExecuteHarm()
{
    se_KickTarget(*this);
}

// ------------------------------------------------------------ suspend, silence, voice

tAccessLevel eVoteItemSuspend::DoGetAccessLevel() const
{
    return se_accessLevelVoteSuspend;
}

int eVoteItemSuspend::DoGetExtraBias() const
{
    return se_votingBiasSuspend;
}

void eVoteItemSuspend::DoExecuteHarm()
{
    // Unlike a kick, this needs the player: if the target has left, the accepted vote has no
    // effect.
    if (ePlayerNetID *target = Target())
        target->Suspend(se_votingSuspendRounds);
}

tAccessLevel eVoteItemSilence::DoGetAccessLevel() const
{
    return se_accessLevelVoteSilence;
}

int eVoteItemSilence::DoGetExtraBias() const
{
    return se_votingBiasSilence;
}

void eVoteItemSilence::DoExecuteHarm()
{
    if (ePlayerNetID *target = Target())
        target->SetSilenced(true);
}

tAccessLevel eVoteItemVoice::DoGetAccessLevel() const
{
    return se_accessLevelVoteSilence;
}

int eVoteItemVoice::DoGetExtraBias() const
{
    return se_votingBiasVoice;
}

bool eVoteItemVoice::DoCheckValid(int senderID)
{
    // CheckTarget is left out on purpose of the kind: giving a voice back is no harm, so it
    // neither raises the harm count nor waits for the harm interval.
    return CheckProposer(senderID);
}

void eVoteItemVoice::DoExecuteHarm()
{
    if (ePlayerNetID *target = Target())
        target->SetSilenced(false);
}

// ------------------------------------------------------------ command

eVoteItemCommand::eVoteItemCommand(tString const &command, tAccessLevel level) : command_(command), level_(level)
{
    // a command with secret arguments is described by its word alone
    tString const shown = tConfItemBase::SecretSafeLine(command_);
    description_ = se_ToString(tOutput("$vote_command_text", shown));
    details_ = se_ToString(tOutput("$vote_command_details_text", shown));
}

tAccessLevel eVoteItemCommand::DoGetAccessLevel() const
{
    return se_accessLevelVoteCommand;
}

int eVoteItemCommand::DoGetExtraBias() const
{
    return se_votingBiasCommand;
}

void eVoteItemCommand::DoExecute()
{
    tCurrentAccessLevel level(level_, true);
    sn_ConsoleOut(tOutput("$vote_command_message"));

    // what the command prints is for those who could have run it
    eAccessConsoleFilter filter(level_);
    tCasaclPreventer noCasacl;
    std::istringstream line(command_.c_str());
    // A command may abort loading by an exception. Left uncaught, it would leave Evaluate before
    // End and keep the accepted vote open. The message is printed while the filter still exists,
    // so it goes to the same readers as the command's output.
    try
    {
        tConfItemBase::LoadLine(line);
    }
    catch (tAbortLoading const &)
    {
        con << tOutput("$config_abort");
    }
}

// ------------------------------------------------------------ include

bool se_IsPlainVoteFileName(tString const &name)
{
    // Letters, digits, "_", "-" and "." are allowed, which rules out folders and absolute paths.
    // "my-vote_1.cfg" passes; "sub/x" fails on the slash and "a..b" on the double dot.
    std::string const s(name.c_str());
    if (s.empty() || s.find("..") != std::string::npos)
        return false;
    for (char c : s)
    {
        bool const ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

namespace
{
// Opens an include vote's file: a plain name in the "vote/" folder of the
// configuration directories, never anywhere else.
bool se_OpenVoteFile(std::ifstream &s, tString const &name, tString const &file)
{
    // The check takes the bare name, because the full path holds the slash of "vote/" and would
    // always fail.
    if (!se_IsPlainVoteFileName(name))
        return false;
    return tConfItemBase::OpenFile(s, file, tConfItemBase::Config);
}

// one answer for every refusal, so that it tells nothing about which
// files exist
tOutput se_IncludeError(tString const &file)
{
    return tOutput("$vote_include_error", st_ColorCodesShown(file));
}
} // namespace

eVoteItemInclude::eVoteItemInclude(tString const &name, tAccessLevel level) : name_(name), level_(level)
{
    file_ = "vote/";
    file_ << name_;
    description_ = se_ToString(tOutput("$vote_include_text", st_ColorCodesShown(name_)));
    details_ = se_ToString(tOutput("$vote_include_details_text", st_ColorCodesShown(file_)));
}

tAccessLevel eVoteItemInclude::DoGetAccessLevel() const
{
    return se_accessLevelVoteInclude;
}

int eVoteItemInclude::DoGetExtraBias() const
{
    return se_votingBiasInclude;
}

// Opens the file just to see that it can be read; the stream closes again on return.
bool eVoteItemInclude::DoCheckValid(int senderID)
{
    std::ifstream s;
    if (se_OpenVoteFile(s, name_, file_))
        return true;
    tOutput const error = se_IncludeError(file_);
    con << tColoredString::RemoveColors(se_ToString(error).c_str());
    sn_ConsoleOut(error, senderID);
    return false;
}

void eVoteItemInclude::DoExecute()
{
    tCurrentAccessLevel level(level_, true);
    std::ifstream s;
    // The file is opened anew, since it may have been removed while the vote was open.
    if (se_OpenVoteFile(s, name_, file_))
    {
        sn_ConsoleOut(tOutput("$vote_include_message", st_ColorCodesShown(file_), tCurrentAccessLevel::GetName(level_)));
        // Declared inside the branch so that it collects only what the file prints and delivers it
        // when the branch ends.
        eAccessConsoleFilter filter(level_);
        tConfItemBase::ReadFile(s);
    }
    else
    {
        tOutput const error = se_IncludeError(file_);
        con << tColoredString::RemoveColors(se_ToString(error).c_str());
        sn_ConsoleOut(error, 0);
    }
}

// ------------------------------------------------------------ console filter

eAccessConsoleFilter::eAccessConsoleFilter(tAccessLevel level) : level_(level) {}

eAccessConsoleFilter::~eAccessConsoleFilter()
{
    // a last line printed without its newline belongs to what is delivered
    tConsole::EndPendingLine();
    Deliver();
}

namespace
{
bool se_delivering = false;
}

// Collects console lines with a coloured mark in front. Past 600 characters the text goes out at
// once, so long output arrives in several pieces.
void eAccessConsoleFilter::DoFilterLine(tString &line)
{
    // the delivered text itself passes the console on slot 0
    if (se_delivering)
        return;
    message_ << tColoredString::ColorString(1, .3, .3) << "RA: " << tColoredString::ColorString(1, 1, 1) << line
             << "\n";
    if (message_.Len() > 600)
        Deliver();
}

// Sends the collected text to each slot that has at least one player at the filter's level or
// better, slot 0 included. The flag is shared by all filters, so nested ones ignore the delivered
// text too, which would otherwise be collected and sent again without end.
void eAccessConsoleFilter::Deliver()
{
    if (message_.Len() <= 1 || se_delivering)
        return;
    se_delivering = true;
    tColoredString text(message_);
    message_ = "";
    for (int slot = MAXCLIENTS; slot >= 0; --slot)
    {
        bool entitled = false;
        for (int i = se_PlayerNetIDs.Len() - 1; i >= 0 && !entitled; --i)
        {
            ePlayerNetID *p = se_PlayerNetIDs(i);
            entitled = p->Owner() == slot && p->GetAccessLevel() <= level_;
        }
        if (entitled)
            sn_ConsoleOut(tOutput(tString(text)), slot);
    }
    se_delivering = false;
}

// ------------------------------------------------------------ kicks

void se_VoteKickUser(int client)
{
    if (client == 0)
        return;
    tOutput reason;
    // A configured reason replaces the translated standard text.
    if (se_voteKickReason.Len() > 1)
        reason << se_voteKickReason.c_str();
    else
        reason << "$voted_kill_kick";
    if (se_voteKickToServer.Len() <= 1)
        sn_KickUser(client, reason, 1, nullptr);
    else
    {
        // The redirect lives only for the duration of the kick call, which receives a pointer to
        // it.
        nServerInfoRedirect redirect(se_voteKickToServer, se_voteKickToPort);
        sn_KickUser(client, reason, 1, &redirect);
    }
}

// ------------------------------------------------------------ messages

namespace
{
void se_HandleKickVote(nMessage &m)
{
    int const sender = m.SenderID();
    // CheckValid takes the weaker of the current level and the client's own, so 0 here leaves the
    // decision to the client's level.
    tCurrentAccessLevel level(0, true);
    eVoter *voter = eVoter::GetVoter(sender, true);
    if (!eVoteItem::AcceptNewVote(voter, sender))
        return;

    nCurrentSenderID decoration;
    if (se_votingPrivacy > 1)
        decoration.SetID(0);
    eVoteItemKickServerControlled *item = new eVoteItemKickServerControlled(true);
    bool filled = false;
    try
    {
        filled = item->FillFromMessage(m);
    }
    catch (...)
    {
        // The constructor has already listed the item, so a message that fails to parse must not
        // leave a half-filled vote open. The exception then travels on.
        item->End();
        throw;
    }
    // A false result also covers a kick that was turned into a suspension; this item is ended in
    // either case.
    if (filled && (sn_GetNetState() != nSERVER || item->CheckValid(sender)))
        item->ReBroadcast(sender);
    else
        item->End();
}

// The server makes its votes itself: a proposal in this form from a client
// would skip admission, so it is ignored.
void se_HandleNewServerVote(nMessage &m)
{
    if (sn_IsServer())
        return;
    // On a client this cannot refuse; the call serves to evaluate the votes already open.
    eVoteItem::AcceptNewVote(nullptr, m.SenderID());
    eVoteItemServerControlled *item = new eVoteItemServerControlled();
    try
    {
        item->FillFromMessage(m);
    }
    catch (...)
    {
        item->End();
        throw;
    }
    item->ReBroadcast(m.SenderID());
}

// Only the server tells what became of a vote.
void se_HandleServerVoteChanged(nMessage &m)
{
    if (sn_IsServer())
        return;
    unsigned short id;
    m >> id;
    for (int i = eVoteItem::items_.Len() - 1; i >= 0; --i)
    {
        eVoteItem *item = eVoteItem::items_(i);
        if (item->ID() != id)
            continue;
        // Votes that came in the older kick form are of another type and are passed over.
        if (eVoteItemServerControlled *controlled = dynamic_cast<eVoteItemServerControlled *>(item))
        {
            controlled->ReadChanged(m);
            return;
        }
    }
}

// Open votes end silently when the server's own state changes; a client
// that logs in hears of every open vote.
void se_Cleanup()
{
    int const user = nCallbackLoginLogout::User();
    if (user == 0)
    {
        // End takes the item off the list at once, even if its deletion is put off, so the loop
        // comes to an end.
        while (eVoteItem::items_.Len() > 0)
            eVoteItem::items_(eVoteItem::items_.Len() - 1)->End();
        return;
    }
    if (!nCallbackLoginLogout::Login() || !sn_IsServer())
        return;
    for (int i = eVoteItem::items_.Len() - 1; i >= 0; --i)
        eVoteItem::items_(i)->SendTo(user);
}

nCallbackLoginLogout se_voteCleanup(&se_Cleanup);
} // namespace
