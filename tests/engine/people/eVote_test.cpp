// Votes on a server: evaluation over votes, bias, decay and time-out;
// announcements and casts routed by privacy; proposal refusals; the kinds'
// checks and effects; the administration commands; messages that only the
// server may send; voters per host.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "eLadderLog.h"
#include "ePlayerNetID.h"
#include "ePlayerSettings.h"
#include "eRename.h"
#include "eTeam.h"
#include "eVote.h"
#include "eVoter.h"
#include "nMachine.h"
#include "network/netobject_support.h"
#include "render/periphery_support.h"
#include "tConfiguration.h"

namespace
{
// The time in seconds for votes and for the spam counters. Tests move it by hand, which lets them
// cross decay steps, time-outs and harm times without waiting.
double s_now = 1000;
double VoteClock()
{
    return s_now;
}
// It reads the same variable as the vote clock, so moving the time on ages the votes and calms the
// proposers' spam counters together.
double SpamClock()
{
    return s_now;
}

// The number beside each text is how many arguments its echo shows, as in "vote_timeout(probe)".
// The tests can thus search for the identifier and its arguments and do not depend on any real
// wording.
void UseVoteLanguage()
{
    std::string text = EchoLanguageText(
        "VoteTest", {{"vote_submitted", 2},        {"vote_new", 1},           {"vote_disabled", 0},
                     {"vote_disabled_spectator", 0}, {"vote_toofew", 0},      {"vote_overflow", 0},
                     {"vote_rejected_voting_suspended", 0}, {"player_vote_accesslevel", 2},
                     {"vote_unknown_command", 2},  {"vote_silenced", 0},      {"vote_maturity", 1},
                     {"vote_kick_local", 1},       {"vote_redundant", 0},     {"vote_vote_for", 2},
                     {"vote_vote_against", 2},     {"vote_accepted", 1},      {"vote_rejected", 1},
                     {"vote_timeout", 1},          {"vote_expired", 1},       {"kick_player_text", 1},
                     {"suspend_player_text", 1},   {"silence_player_text", 1}, {"voice_player_text", 1},
                     {"kick_player_details_text", 1}, {"suspend_player_details_text", 1},
                     {"silence_player_details_text", 1}, {"voice_player_details_text", 1},
                     {"vote_command_text", 1},     {"vote_command_details_text", 1},
                     {"vote_command_message", 0},  {"vote_include_text", 1},  {"vote_include_details_text", 1},
                     {"vote_include_message", 2},  {"vote_include_error", 1}, {"config_abort", 0},
                     {"vote_cancel_all", 0},       {"voting_suspended", 1},   {"voting_unsuspended", 0},
                     {"msg_nomatch", 1},           {"msg_toomanymatches", 1}, {"vote_submitter_text", 1}});
    LoadEchoLanguage("vote_test.txt", text, "VoteTest", EchoFallback::Bundled);
}

// A vote that records whether it was carried out and when it is freed.
class ProbeItem : public eVoteItemServerControlled
{
public:
    // Both pointers belong to the test and have to stay valid until the item is freed. Either may
    // be null, and then that event is not recorded.
    explicit ProbeItem(bool *freed = nullptr, int *executed = nullptr) : freed_(freed), executed_(executed)
    {
        description_ = "probe";
    }
    // An ended vote must not be touched again, so this flag is how a test learns that its item is
    // gone.
    ~ProbeItem() override
    {
        if (freed_)
            *freed_ = true;
    }

protected:
    // This counts the calls instead of setting a flag, so that a vote carried out twice would
    // show.
    void DoExecute() override
    {
        if (executed_)
            ++*executed_;
    }

private:
    bool *freed_;
    int *executed_;
};

// The using declarations take over the base's constructors and make its validity check callable
// from a test.
class IncludeProbe : public eVoteItemInclude
{
public:
    using eVoteItemInclude::eVoteItemInclude;
    using eVoteItemInclude::DoCheckValid;
};

// Every vote setting this test changes, put back afterwards.
struct VoteSettings
{
    // The initial values are read when the object is created. As a member of the fixture it is
    // created before SetUp, and so before a test can change a setting. A setting that is not
    // copied here has to be put back by the test itself, as se_maxVotesPerVoter is.
    bool allow = se_allowVoting, spectator = se_allowVotingSpectator;
    int minVoters = se_minVoters, bias = se_votingBias, privacy = se_votingPrivacy, maturity = se_votingMaturity;
    float decay = se_votingDecay, startDecay = se_votingStartDecay, timeout = se_votingTimeout;
    float suspendDefault = se_votesSuspendDefault, suspendTimeout = se_votesSuspendTimeout;
    int harmTime = se_votingHarmTime, rounds = se_votingSuspendRounds, biasKick = se_votingBiasKick;
    tAccessLevel command = se_accessLevelVoteCommand, commandExecute = se_accessLevelVoteCommandExecute;
    void Restore() const
    {
        se_allowVoting = allow;
        se_allowVotingSpectator = spectator;
        se_minVoters = minVoters;
        se_votingBias = bias;
        se_votingPrivacy = privacy;
        se_votingMaturity = maturity;
        se_votingDecay = decay;
        se_votingStartDecay = startDecay;
        se_votingTimeout = timeout;
        se_votesSuspendDefault = suspendDefault;
        se_votesSuspendTimeout = suspendTimeout;
        se_votingHarmTime = harmTime;
        se_votingSuspendRounds = rounds;
        se_votingBiasKick = biasKick;
        se_accessLevelVoteCommand = command;
        se_accessLevelVoteCommandExecute = commandExecute;
    }
};

// A client slot on its own loopback host 127.0.0.<host>: the server sends
// from 127.0.0.1, the test reads what arrives.
class HostPeer : public LoopbackPeer
{
public:
    HostPeer(int peer, int host) : LoopbackPeer(peer, host, 50000) {}

    // the messages that arrived since the last call
    std::vector<SentMessage> Read()
    {
        std::vector<SentMessage> out;
        for (std::vector<unsigned short> const &w : Datagrams())
        {
            size_t i = 0;
            // A message is its type, id and length, followed by that many data words. One message
            // with two data words makes a datagram of 3 + 2 + 1 = 6 words. After it i is 5, and 5
            // + 3 is not below 6, so the closing id is not taken for another message.
            while (i + 3 < w.size()) // the last word is the datagram's id
            {
                SentMessage m;
                m.type = w[i];
                m.id = w[i + 1];
                size_t const len = w[i + 2];
                // The second condition stops at the end of the datagram if the stated length is
                // larger than what arrived.
                for (size_t k = 0; k < len && i + 3 + k < w.size(); ++k)
                    m.data.push_back(w[i + 3 + k]);
                out.push_back(m);
                i += 3 + len;
            }
        }
        return out;
    }
};

// This rebuilds the message as a client would receive it from the server, sender 0, and reads the
// string back. It suits messages of type 8, so the callers check the type first.
std::string TextOf(SentMessage const &m)
{
    tJUST_CONTROLLED_PTR<nMessage> in = Incoming(8, m.id, 0, m.data);
    tString text;
    *in >> text;
    return text.c_str();
}


// The fixture runs a server in the test process. Clients are loopback peers whose incoming
// datagrams are collected, and client actions are delivered as messages. Most tests open a vote
// with Say, let others vote with Cast, and then look at the open items, the console and what each
// client heard.
class VoteTest : public ObjectsTest
{
protected:
    void SetUp() override
    {
        UseVoteLanguage();
        ObjectsTest::SetUp();
        Server();
        s_now = 1000;
        se_SetVoteClock(&VoteClock);
        sn_SetSpamClock(&SpamClock);
        // Zero is an end of suspension that lies in the past at time 1000, so voting is open from
        // the start.
        se_votesSuspendTimeout = 0;
        se_allowVoting = true;
        se_allowVotingSpectator = false;
        // players are put on the test's team, not on one of their own
        se_autoTeam = false;
        team_ = new eTeam();
        // The capture starts last, so output from the setup above is not in it.
        console_.reset(new ConsoleCapture);
    }
    void TearDown() override
    {
        // Open votes go first, while the players and clients they refer to still exist.
        se_CancelAllVotes(false);
        // All players leave the team before the first one is removed, and the team itself is
        // released after both loops.
        for (auto &p : players_)
            p->SetCurrentTeamLink(nullptr);
        for (auto &p : players_)
            p->RemoveFromGame();
        players_.clear();
        team_ = nullptr;
        eTeam::UnlistAll();
        se_autoTeam = true;
        console_.reset();
        ObjectsTest::TearDown();
        for (auto &h : hosts_)
            h.reset();
        nMachine::ClearAll();
        // The clocks are functions of this file that read s_now. They are taken out again so that
        // later tests do not run on a time that stands still.
        se_SetVoteClock(nullptr);
        sn_SetSpamClock(nullptr);
        // The settings come back last, because the steps above still run code that reads them.
        settings_.Restore();
    }

    // a connected client on the loopback host 127.0.0.<host>
    void Client(int peer, int host, bool serverControlled = true)
    {
        // The slot number is the index itself, so the arrays have one element more than MAXCLIENTS
        // and element 0 stays unused.
        hosts_[peer].reset(new HostPeer(peer, host));
        is_ready_to_get_objects[peer] = true;
        sn_Connections[peer].bandwidthControl_.SetBudgets(100000, 100000);
        // The version decides how a client is told of votes.
        // OlderClientsHearHarmVotesAsKickVotesAndNoCommandVotes uses the older one.
        sn_Connections[peer].version = serverControlled ? nVersion(0, 20) : nVersion(0, 14);
    }

    // what every client received up to now
    // (send passes run until a pass delivers nothing new)
    void Collect()
    {
        // A pass without news ends the loop, except for the first, so at least two send passes
        // run. The limit of 20 ends it even if something is sent again each time.
        for (int pass = 0; pass < 20; ++pass)
        {
            // the test's bursts are not what the bandwidth limit is about
            for (int peer = 1; peer <= MAXCLIENTS; ++peer)
                if (hosts_[peer])
                    sn_Connections[peer].bandwidthControl_.SetBudgets(100000, 100000);
            sn_SendPlanned();
            bool any = false;
            for (int peer = 1; peer <= MAXCLIENTS; ++peer)
                if (hosts_[peer])
                    for (SentMessage const &m : hosts_[peer]->Read())
                    {
                        received_[peer].push_back(m);
                        any = true;
                    }
            if (!any && pass > 0)
                break;
        }
    }
    // messages of the type, resends counted once
    size_t Count(int peer, unsigned short type)
    {
        // A message without an acknowledgement can arrive several times under the same id, so the
        // ids are counted and not the arrivals.
        Collect();
        std::set<unsigned short> ids;
        for (SentMessage const &m : received_[peer])
            if (m.type == type)
                ids.insert(m.id);
        return ids.size();
    }
    // All texts heard by the clients, each with the client's number. The checks print it on
    // failure to show who was told what.
    std::string Dump()
    {
        Collect();
        std::string heard;
        for (int peer = 1; peer <= MAXCLIENTS; ++peer)
            for (SentMessage const &m : received_[peer])
                if (m.type == 8)
                    heard += std::to_string(peer) + ": " + TextOf(m);
        return heard;
    }
    // The search covers everything received since the last ClearSent. Before checking that
    // something was not heard, or is heard a second time, a test has to clear first.
    bool Heard(int peer, std::string const &what)
    {
        Collect();
        for (SentMessage const &m : received_[peer])
            if (m.type == 8 && TextOf(m).find(what) != std::string::npos)
                return true;
        return false;
    }

    // a player of the client, in a team, joined long ago
    ePlayerNetID *Player(int peer, char const *name)
    {
        // The player is made the way a client makes one: the id is assigned to the client, then a
        // creation message is delivered in its name. The message starts with the id and the owner,
        // followed by the player's data.
        unsigned short const id = nextID_++;
        sn_SetNetObjectOwner(id, static_cast<unsigned short>(peer));
        tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(se_PlayerNetIDDescriptor()));
        unsigned short const c = 15, charity = 100, flags = 0;
        *m << c << c << c << charity << tString(name) << 0.0f << flags << 0;
        std::vector<unsigned short> data{id, static_cast<unsigned short>(peer)};
        for (unsigned short w : m->AllData())
            data.push_back(w);
        Deliver(201, nextMessage_++, peer, data);
        ePlayerNetID *p = dynamic_cast<ePlayerNetID *>(nNetObject::ObjectDangerous(id));
        EXPECT_NE(p, nullptr);
        p->SetCurrentTeamLink(team_); // counted as playing, not listed by the team
        // Joining 10000 s ago puts the player past the maturity that harmful votes require.
        // HarmVotesNeedMaturityAndRespectTheHarmTime sets a later time where it needs one.
        p->timeJoined = s_now - 10000;
        p->UpdateName();
        players_.push_back(p);
        return p;
    }

    // forgets what was sent (and the acknowledgements nobody will send)
    void ClearSent()
    {
        // Messages still waiting are fetched first. Otherwise they would arrive after the clearing
        // and be counted in the next check.
        Collect();
        nWaitForAck::Clear();
        for (auto &r : received_)
            r.clear();
        console_->Clear();
    }

    // hosts .2 (clients 1 and 2), .3 (client 3), .4 (client 4)
    void ThreeHosts()
    {
        // Four clients on three hosts make three voters, since clients 1 and 2 share a host. Two
        // votes in favour therefore carry a proposal, because twice 2 is more than 3.
        Client(1, 2);
        Client(2, 2);
        Client(3, 3);
        Client(4, 4);
        a1 = Player(1, "Ann");
        a2 = Player(2, "Amy");
        b = Player(3, "Bob");
        c = Player(4, "Cid");
        ClearSent();
    }

    // a command vote that two voters of three carry at once
    void CarryCommandVote(char const *line, tAccessLevel level)
    {
        // The caller has to set se_minVoters below 3 first, or the vote ends as having too few
        // voters. The evaluation frees the item, so it must not be used after that.
        eVoteItemCommand *item = new eVoteItemCommand(tString(line), level);
        item->SetTotalVoters(3);
        item->Cast(eVoter::GetPersistentVoter(carriers_[0]), true);
        item->Cast(eVoter::GetPersistentVoter(carriers_[1]), true);
        item->Evaluate();
    }
    // The two hosts that vote live as long as the fixture, not just for one call, so the voters
    // fetched for them can be used again by a second vote.
    nMachine carriers_[2];

    // a chat command runs at the speaker's level
    void Say(ePlayerNetID *p, char const *line)
    {
        // The level holds for this call only, so the proposal is judged by the rights of the
        // player and not by those of the test.
        tCurrentAccessLevel level(p->GetAccessLevel(), true);
        std::istringstream s(line);
        eVoter::HandleChat(p, s);
    }

    // The message carries the vote's id and the side taken. Who votes follows from the sending
    // client, and clients on one host vote as one.
    void Cast(int peer, unsigned short id, bool inFavour)
    {
        tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(*nDescriptor::Find(230)));
        *m << id << inFavour;
        Deliver(230, nextMessage_++, peer, m->AllData());
    }

    // This returns the single open vote. With none it returns null, so most callers check the
    // pointer before they use it.
    eVoteItem *Only()
    {
        EXPECT_EQ(eVoteItem::items_.Len(), 1) << console_->Text() << Dump();
        return eVoteItem::items_.Len() ? eVoteItem::items_(0) : nullptr;
    }

    VoteSettings settings_;
    std::unique_ptr<HostPeer> hosts_[MAXCLIENTS + 1];
    std::vector<SentMessage> received_[MAXCLIENTS + 1];
    std::unique_ptr<ConsoleCapture> console_;
    // These references keep the players alive until TearDown. A test that removes a player itself
    // has to take it out of this list too.
    std::vector<tJUST_CONTROLLED_PTR<ePlayerNetID>> players_;
    tJUST_CONTROLLED_PTR<eTeam> team_;
    ePlayerNetID *a1 = nullptr, *a2 = nullptr, *b = nullptr, *c = nullptr;
    // Object and message ids count upwards, so that no delivery within a test reuses an earlier
    // id.
    unsigned short nextID_ = 300;
    unsigned short nextMessage_ = 100;
};

// ---------------------------------------------------------------- evaluation

TEST_F(VoteTest, EvaluationFollowsVotesBiasDecayAndTimeout)
{
    struct Case
    {
        // A vote is accepted when twice the votes in favour exceed the total, and rejected when
        // twice those against reach it. With 5 voters 3 in favour suffice, as 6 > 5. A bias of 1
        // makes the total 6, and 6 > 6 fails, so the vote stays open.
        int total, pro, con, bias, minVoters;
        float decay, startDecay;
        // Decay starts after startDecay seconds and takes one voter off the total per full decay
        // period. With 60 and 60, an age of 119 has 59 s of decay and no step. An age of 150 has
        // 90 s and one step, so 2 in favour out of 3 are enough. A decay of 0 takes nothing off.
        double age;
        char const *outcome; // "open", "accepted", "rejected", "toofew", "timeout"
    };
    Case const cases[] = {
        {5, 1, 0, 0, 3, 60, 60, 0, "open"},       // alone in favour, nobody else voted
        {3, 3, 0, 0, 3, 60, 60, 0, "toofew"},     // at most MIN_VOTERS reached
        {4, 3, 0, 0, 3, 60, 60, 0, "accepted"},
        {5, 3, 0, 0, 3, 60, 60, 0, "accepted"},
        {5, 2, 2, 0, 3, 60, 60, 0, "open"},       // a tie is never accepted; 4 < 5
        {4, 2, 2, 0, 3, 60, 60, 0, "rejected"},   // a tie with half the total
        {5, 3, 0, 1, 3, 60, 60, 0, "open"},       // bias counts against and adds to the total
        {5, 1, 2, 0, 3, 60, 60, 0, "open"},
        {5, 1, 3, 0, 3, 60, 60, 0, "rejected"},
        {4, 2, 0, 0, 1, 60, 60, 59, "open"},      // decay has not started
        {4, 2, 0, 0, 1, 60, 60, 119, "open"},     // 59 s of decay: no step yet
        {4, 2, 0, 0, 1, 60, 60, 150, "accepted"}, // one voter less
        {5, 1, 0, 0, 3, 0, 60, 299, "open"},
        {5, 1, 0, 0, 3, 0, 60, 301, "timeout"},
    };
    for (Case const &k : cases)
    {
        SCOPED_TRACE(std::to_string(k.total) + " " + std::to_string(k.pro) + ":" + std::to_string(k.con) +
                     " bias " + std::to_string(k.bias) + " age " + std::to_string(k.age));
        se_votingBias = k.bias;
        se_minVoters = k.minVoters;
        se_votingDecay = k.decay;
        se_votingStartDecay = k.startDecay;
        se_votingTimeout = 300;

        // A voter counts once, so each vote needs a host of its own. The list keeps the hosts
        // alive until the case is over.
        std::vector<std::unique_ptr<nMachine>> hosts;
        bool freed = false;
        int executed = 0;
        ProbeItem *item = new ProbeItem(&freed, &executed);
        item->SetTotalVoters(k.total);
        for (int i = 0; i < k.pro + k.con; ++i)
        {
            hosts.emplace_back(new nMachine);
            item->Cast(eVoter::GetPersistentVoter(*hosts.back()), i < k.pro);
        }
        // The clock moves after the votes are cast, so the item was created at 1000 and its age at
        // the evaluation is exactly k.age.
        s_now = 1000 + k.age;
        console_->Clear();
        item->Evaluate();

        // The item may already be freed here, so the outcome is read from the flag and the console
        // and not from the item. A question mark means that it ended without a known message.
        std::string const outcome = !freed ? "open"
                                    : console_->Contains("vote_accepted(probe)") ? "accepted"
                                    : console_->Contains("vote_rejected(probe)") ? "rejected"
                                    : console_->Contains("vote_toofew") ? "toofew"
                                    : console_->Contains("vote_timeout(probe)") ? "timeout"
                                                                               : "?";
        EXPECT_EQ(outcome, k.outcome);
        EXPECT_EQ(executed, outcome == "accepted" ? 1 : 0);
        // Only a vote that is still open may be ended here, as any other outcome has freed it
        // already.
        if (!freed)
            item->End();
        s_now = 1000;
    }
}

// The second vote moves the voter from one side to the other, giving 0 to 1 where a plain counter
// would show 1 to 1. The third repeats the side and changes nothing.
TEST_F(VoteTest, AVoterCountsOnceOnTheSideOfTheLastVote)
{
    nMachine host;
    eVoter *voter = eVoter::GetPersistentVoter(host);
    ProbeItem *item = new ProbeItem;
    item->Cast(voter, true);
    item->Cast(voter, false);
    item->Cast(voter, false);
    EXPECT_EQ(item->Pro(), 0);
    EXPECT_EQ(item->Con(), 1);
    item->End();
}

// ---------------------------------------------------------------- cancelling while evaluating

TEST_F(VoteTest, AcceptedCancelCommandEndsEveryVoteWithoutTouchingFreedOnes)
{
    se_minVoters = 1;
    bool freedA = false, freedB = false;
    // The command vote is created between two other votes, so there is a neighbour on either side
    // of it in the list when its execution cancels everything.
    new ProbeItem(&freedA);
    eVoteItem *command = new eVoteItemCommand(tString("VOTES_CANCEL"), 0);
    new ProbeItem(&freedB);
    // With a total of 3 the two votes cast below carry the command, while the probes without votes
    // would stay open if nobody cancelled them.
    for (int i = 0; i < eVoteItem::items_.Len(); ++i)
        eVoteItem::items_(i)->SetTotalVoters(3);

    nMachine h1, h2;
    command->Cast(eVoter::GetPersistentVoter(h1), true);
    command->Cast(eVoter::GetPersistentVoter(h2), true);

    // the walk that admission and the round end perform
    eVoteItem::EvaluateAll();
    // The list also loses the command vote itself, although it was still being carried out when
    // the cancelling began.
    EXPECT_EQ(eVoteItem::items_.Len(), 0);
    EXPECT_TRUE(freedA);
    EXPECT_TRUE(freedB);
    EXPECT_TRUE(console_->Contains("vote_accepted"));
    EXPECT_TRUE(console_->Contains("vote_cancel_all"));
}

// ---------------------------------------------------------------- command votes

TEST_F(VoteTest, CommandVoteOutputReachesOnlyClientsAtItsLevelAndCasaclIsBarred)
{
    ThreeHosts();
    {
        // The levels are set with the owner's rights, in a block of their own so that the rest of
        // the test does not run with them.
        tCurrentAccessLevel owner(0, true);
        b->SetAccessLevel(2);
        c->SetAccessLevel(1);
    }
    se_minVoters = 1;
    CarryCommandVote("CONSOLE_MESSAGE hello", 2);
    // The command runs at level 2. Bob at 2 and Cid at 1 are at least that strong and get the
    // output. Ann and Amy keep their weaker level and get none.
    EXPECT_TRUE(Heard(3, "RA: "));
    EXPECT_TRUE(Heard(4, "RA: "));
    EXPECT_FALSE(Heard(1, "RA: "));
    EXPECT_FALSE(Heard(2, "RA: "));

    ClearSent();
    // The level is compared before and after, because a barred command must leave no changed
    // rights behind once the vote is over.
    int const before = tCurrentAccessLevel::GetAccessLevel();
    CarryCommandVote("CASACL 20 0", 0);
    EXPECT_TRUE(console_->Contains("config_abort"));
    EXPECT_EQ(tCurrentAccessLevel::GetAccessLevel(), before);
}

// The second piece of output has no line break. It still has to go out when the command is done,
// although no further output completes the line.
TEST_F(VoteTest, CommandVoteOutputWithoutItsLastNewlineIsDelivered)
{
    tConfItemFunc unfinished("UNFINISHED_LINE_VOTETEST", [](std::istream &) {
        con << "first\n";
        con << "last words";
    });
    // The command needs level 2 and the vote below runs at 2, so it is just strong enough.
    unfinished.SetRequiredLevel(2);
    ThreeHosts();
    {
        tCurrentAccessLevel owner(0, true);
        c->SetAccessLevel(1);
    }
    se_minVoters = 1;
    CarryCommandVote("UNFINISHED_LINE_VOTETEST", 2);
    // (the lines carry a colour code behind "RA: ")
    EXPECT_TRUE(Heard(4, "RA: "));
    EXPECT_TRUE(Heard(4, "first"));
    EXPECT_TRUE(Heard(4, "last words"));
}

TEST_F(VoteTest, CommandVoteOfASecretCommandDescribesItsWordOnly)
{
    tConfItemFunc account("SECRET_VOTE_ACCOUNT", [](std::istream &) {});
    // The arguments of a command marked like this stay out of the vote's description, which voters
    // get to see. The command word remains, so they know what they vote on.
    account.SetSecretArguments();
    eVoteItemCommand *item = new eVoteItemCommand(tString("SECRET_VOTE_ACCOUNT bob hunter2"), 2);
    std::string const description(item->GetDescription().c_str());
    EXPECT_NE(description.find("SECRET_VOTE_ACCOUNT"), std::string::npos) << description;
    EXPECT_EQ(description.find("hunter2"), std::string::npos) << description;
    // Nobody votes on this item, so it is ended by hand.
    item->End();
}

// The command runs at the smaller of the proposer's level and the execution level. For a proposer
// at 20 that is 2, too weak for the setting, which stays 0. For one at 1 it is 1, and the setting
// becomes 3.
TEST_F(VoteTest, CommandVoteRunsAtTheBetterOfProposerAndSettingLevel)
{
    struct Case
    {
        int proposerLevel;
        int applied; // "VOTING_BIAS_VOICE" needs better than the execution level 2
    };
    Case const cases[] = {{20, 0}, {1, 3}};
    ThreeHosts();
    se_minVoters = 1;
    // Level 20 lets even the weak proposer open a command vote, so that the two cases differ only
    // in how the command runs.
    se_accessLevelVoteCommand = 20;
    for (Case const &k : cases)
    {
        SCOPED_TRACE(k.proposerLevel);
        s_now += 1000;
        se_votingBiasVoice = 0;
        {
            tCurrentAccessLevel owner(0, true);
            c->SetAccessLevel(k.proposerLevel);
        }
        Say(c, "command VOTING_BIAS_VOICE 3");
        eVoteItem *item = Only();
        ASSERT_NE(item, nullptr);
        // The proposer already counts in favour, so this vote makes two of three hosts and carries
        // the proposal. Both cases end the vote, and the setting tells whether the command took
        // effect.
        Cast(1, item->ID(), true);
        EXPECT_EQ(eVoteItem::items_.Len(), 0);
        EXPECT_EQ(se_votingBiasVoice, k.applied);
    }
    se_votingBiasVoice = 0;
}

TEST_F(VoteTest, ProposersNeedTheKindsLevel)
{
    ThreeHosts();
    se_minVoters = 1;
    // This level is not among the copies in VoteSettings, so the test keeps and restores it
    // itself.
    tAccessLevel const kick = se_accessLevelVoteKick;
    se_accessLevelVoteKick = 2;
    Say(b, "kick Cid");
    EXPECT_TRUE(Heard(3, "player_vote_accesslevel("));
    EXPECT_EQ(eVoteItem::items_.Len(), 0);
    se_accessLevelVoteKick = kick;
    // there is no level of its own for voice votes: the silence level holds
    tAccessLevel const silence = se_accessLevelVoteSilence;
    se_accessLevelVoteSilence = 2;
    // The refusal of the kick uses the same text. Without clearing, it would satisfy the next
    // check even if the voice vote were let through.
    ClearSent();
    Say(b, "voice Cid");
    EXPECT_TRUE(Heard(3, "player_vote_accesslevel("));
    se_accessLevelVoteSilence = silence;
}

// A hidden player is a kick target only for those it does not hide from.
TEST_F(VoteTest, KickVotesFindAHiddenPlayerByLoginOnlyForTheStrong)
{
    ThreeHosts();
    se_minVoters = 1;
    {
        tCurrentAccessLevel owner(0, true);
        c->SetAccessLevel(2);
    }
    c->stealth = true;
    c->rawAuthenticatedName = "mod@forum";
    // The names are derived again after the hiding and the login are set, since the next line
    // builds the command from the user name.
    c->UpdateName();
    std::string const line = std::string("kick ") + c->GetUserName().c_str();
    // This makes sure that the search really uses the login. Otherwise a proposal that finds
    // nobody would prove little.
    ASSERT_NE(line.find("mod"), std::string::npos) << line;
    struct Case
    {
        // The hidden player has level 2. A proposer at 20 gets "no match", as if the player were
        // not there, while one at 5 finds it and opens the vote.
        int level;
        bool found;
    } const cases[] = {{20, false}, {5, true}};
    for (Case const &k : cases)
    {
        SCOPED_TRACE(k.level);
        s_now += 1000;
        {
            tCurrentAccessLevel owner(0, true);
            b->SetAccessLevel(k.level);
        }
        ClearSent();
        Say(b, line.c_str());
        EXPECT_EQ(eVoteItem::items_.Len(), k.found ? 1 : 0) << console_->Text();
        EXPECT_EQ(Heard(3, "msg_nomatch"), !k.found);
        se_CancelAllVotes(false);
    }
}

// ---------------------------------------------------------------- messages only the server sends

TEST_F(VoteTest, ServerIgnoresServerVoteMessagesFromClients)
{
    ThreeHosts();
    ProbeItem *item = new ProbeItem;
    item->SetTotalVoters(5);
    unsigned short const id = item->ID();

    // Description, details and id form the server's announcement of a vote. Coming from client 3,
    // it must not add a second vote.
    tJUST_CONTROLLED_PTR<nMessage> proposal(new nMessage(*nDescriptor::Find(232)));
    *proposal << tString("fake") << tString("fake details") << id;
    Deliver(232, nextMessage_++, 3, proposal->AllData());
    EXPECT_EQ(eVoteItem::items_.Len(), 1);

    tJUST_CONTROLLED_PTR<nMessage> change(new nMessage(*nDescriptor::Find(233)));
    *change << id << static_cast<unsigned short>(1) << tString("rewritten") << tString("rewritten");
    // The change carries the id of the vote that is really open, so it would fit that vote. It has
    // to be dropped because a client sent it.
    Deliver(233, nextMessage_++, 3, change->AllData());
    ASSERT_EQ(Only(), item);
    EXPECT_FALSE(item->Expired());
    EXPECT_EQ(std::string(item->GetDescription().c_str()), "probe");
    item->End();
}

// ---------------------------------------------------------------- include votes

TEST_F(VoteTest, IncludeNamesArePlainFileNames)
{
    // Letters, digits, dots, dashes and underscores pass. An empty name, two dots in a row, either
    // kind of slash, a space or a tilde fail. A single dot in front is allowed.
    struct Case
    {
        char const *name;
        bool plain;
    };
    Case const cases[] = {{"settings.cfg", true}, {"a-b_c.9", true},    {"", false},
                          {"../x.cfg", false},    {"a..b", false},      {"sub/x.cfg", false},
                          {"/etc/passwd", false}, {"x\\y", false},       {"x y", false},
                          {"~x", false},          {".hidden", true}};
    for (Case const &k : cases)
        EXPECT_EQ(se_IsPlainVoteFileName(tString(k.name)), k.plain) << k.name;
}

TEST_F(VoteTest, IncludeVoteFindsOnlyTheVoteFolderAndRefusesAlikeOtherwise)
{
    periphery_test::ScratchTree tree;
    tree.Write("config/vote/fine.cfg", "VOTING_BIAS_INCLUDE 2\n");
    tree.Write("config/secret.cfg", "VOTING_BIAS_INCLUDE 3\n");
    tree.Write("var/other.cfg", "VOTING_BIAS_INCLUDE 4\n");
    // Writing a file below it makes folder.cfg a folder, whose name alone looks like a valid file.
    tree.Write("config/vote/folder.cfg/inside.cfg", "VOTING_BIAS_INCLUDE 5\n");
    tree.Write("config/vote/sub/x.cfg", "VOTING_BIAS_INCLUDE 6\n");
    tString const config = tDirectories::GetConfig();
    // The configuration folder points into the scratch tree for this test and is put back at the
    // end, because it is global.
    tDirectories::SetConfig(tString(tree.Path("config").c_str()));

    {
        IncludeProbe fine(tString("fine.cfg"), 2);
        EXPECT_TRUE(fine.DoCheckValid(0));
        EXPECT_EQ(std::string(fine.GetDescription().c_str()), "vote_include_text(fine.cfg)\n");
    }
    // a folder is refused like a missing file
    for (char const *name : {"../secret.cfg", "missing.cfg", "other.cfg", "vote/fine.cfg", "..", "", "sub", "folder.cfg"})
    {
        console_->Clear();
        IncludeProbe probe(tString(name), 2);
        EXPECT_FALSE(probe.DoCheckValid(0)) << name;
        // Each refusal gives the same text with the proposed name. A proposer cannot tell from it
        // whether a file exists elsewhere or the name belongs to a folder.
        std::string const expected = std::string("vote_include_error(vote/") + name + ")";
        EXPECT_TRUE(console_->Contains(expected)) << console_->Text();
        EXPECT_FALSE(console_->Contains("directory_path")) << name; // no path reasons leak
    }
    tDirectories::SetConfig(config);
}

// ---------------------------------------------------------------- suspension

TEST_F(VoteTest, SuspendTakesMinutesFromTheLineOrTheDefault)
{
    struct Case
    {
        // The number on the line replaces the default, so 10 minutes become 600 s. A default of 0
        // or less wins over the line: with 0 the "10" is ignored, and -1 gives an end 60 s in the
        // past.
        float defaultMinutes;
        char const *line;
        double seconds;
        char const *message;
    };
    Case const cases[] = {
        {3, "10", 600, "voting_suspended(10)"}, {3, "", 180, "voting_suspended(3)"},
        {3, "0", 0, "voting_unsuspended"},     {0, "10", 0, "voting_unsuspended"},
        {-1, "5", -60, "voting_unsuspended"},
    };
    for (Case const &k : cases)
    {
        console_->Clear();
        bool freed = false;
        // An open vote shows that the call ends running votes in each case, even when it lifts the
        // suspension.
        new ProbeItem(&freed);
        se_votesSuspendDefault = k.defaultMinutes;
        std::istringstream s(k.line);
        se_votesSuspend(se_votesSuspendDefault, true, s);
        EXPECT_TRUE(freed) << k.line;
        EXPECT_FLOAT_EQ(se_votesSuspendTimeout, static_cast<float>(s_now + k.seconds)) << k.line;
        EXPECT_TRUE(console_->Contains(k.message)) << console_->Text();
        // The votes end without the message that the cancel command prints.
        EXPECT_FALSE(console_->Contains("vote_cancel_all"));
    }
}

TEST_F(VoteTest, SuspendedVotingRefusesProposalsUntilUnsuspended)
{
    ThreeHosts();
    se_minVoters = 1;
    std::istringstream ten("10");
    se_votesSuspend(3, true, ten);
    Say(b, "voice Cid");
    EXPECT_EQ(eVoteItem::items_.Len(), 0);
    EXPECT_TRUE(Heard(3, "vote_rejected_voting_suspended"));

    // Ten minutes are 600 s, so one second more is past the end and the same proposal is accepted.
    s_now += 601;
    Say(b, "voice Cid");
    EXPECT_EQ(eVoteItem::items_.Len(), 1);

    std::istringstream none("");
    // An empty line means the default of 3 minutes. Suspending again also ends the vote that was
    // just opened.
    se_votesSuspend(3, true, none);
    EXPECT_EQ(eVoteItem::items_.Len(), 0);
    std::istringstream rest("");
    // A default of 0 lifts the suspension at once, without the clock moving.
    se_votesSuspend(0, true, rest);
    Say(b, "voice Cid");
    EXPECT_EQ(eVoteItem::items_.Len(), 1);

    ClearSent();
    std::istringstream line("");
    {
        tCurrentAccessLevel owner(0, true);
        std::istringstream cancel("VOTES_CANCEL");
        tConfItemBase::LoadLine(cancel);
    }
    EXPECT_EQ(eVoteItem::items_.Len(), 0);
    EXPECT_TRUE(console_->Contains("vote_cancel_all"));
}

// ---------------------------------------------------------------- admission and announcement

TEST_F(VoteTest, VotingOffOrTooFewVotersRefusesProposals)
{
    ThreeHosts();
    se_allowVoting = false;
    Say(b, "kick Cid");
    EXPECT_TRUE(Heard(3, "vote_disabled"));
    EXPECT_EQ(eVoteItem::items_.Len(), 0);

    se_allowVoting = true;
    // Three hosts are online, so a minimum of 4 cannot be met and the proposal is refused before a
    // vote exists.
    se_minVoters = 4; // three hosts online
    ClearSent();
    Say(b, "kick Cid");
    EXPECT_TRUE(Heard(3, "vote_toofew"));
    EXPECT_EQ(eVoteItem::items_.Len(), 0);

    se_minVoters = 2;
    ClearSent();
    Say(b, "frobnicate Cid");
    EXPECT_TRUE(Heard(3, "vote_unknown_command(frobnicate"));
}

// Clients 1 and 2 share a host and get the same voter object. Its name joins both players, while
// asking for one client gives just that client's player.
TEST_F(VoteTest, VotersArePerHostAndEachHostHearsAVoteOnce)
{
    ThreeHosts();
    EXPECT_EQ(eVoter::NumberVoters(), 3);
    EXPECT_EQ(eVoter::GetVoter(1), eVoter::GetVoter(2));
    EXPECT_NE(eVoter::GetVoter(1), eVoter::GetVoter(3));
    EXPECT_EQ(std::string(eVoter::GetVoter(1)->Name().c_str()), "Amy, Ann");
    EXPECT_EQ(std::string(eVoter::GetVoter(1)->Name(1).c_str()), "Ann");

    se_minVoters = 2;
    // The kind is written in capitals here and in small letters elsewhere. Both are understood.
    Say(b, "KICK Cid");
    eVoteItem *item = Only();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->TotalVoters(), 3); // the proposer, host .2 once, host .4
    // The announcement to host .2 goes to client 2 and not to client 1, so two players on one host
    // do not get it twice. The proposer does not get it either.
    EXPECT_EQ(Count(2, 232), 1u);
    EXPECT_EQ(Count(1, 232), 0u);
    EXPECT_EQ(Count(4, 232), 1u);
    EXPECT_EQ(Count(3, 232), 0u);
}

// An older client cannot show a suspend vote, so it gets message 231, the one for kick votes, and
// still counts as a voter. It is not told of a command vote at all and then does not count, which
// brings the total down from 3 to 2.
TEST_F(VoteTest, OlderClientsHearHarmVotesAsKickVotesAndNoCommandVotes)
{
    Client(1, 2, false);
    Client(3, 3);
    Client(4, 4);
    Player(1, "Ann");
    b = Player(3, "Bob");
    c = Player(4, "Cid");
    ClearSent();
    se_minVoters = 1;
    Say(b, "suspend Cid");
    EXPECT_EQ(Count(1, 231), 1u);
    EXPECT_EQ(Only()->TotalVoters(), 3);
    se_CancelAllVotes(false);

    se_accessLevelVoteCommand = 20;
    ClearSent();
    Say(b, "command VOTING_BIAS 0");
    EXPECT_EQ(Count(1, 231) + Count(1, 232), 0u);
    EXPECT_EQ(Only()->TotalVoters(), 2);
}

// At -2 everybody hears proposals and casts. At -1 casts go to the console only, and at 0
// proposals do too. At 1 a cast is confirmed to the caster alone, and at 2 the console learns
// nothing either. The proposer hears of the own proposal in all cases.
TEST_F(VoteTest, PrivacyRoutesAnnouncementsAndCasts)
{
    struct Case
    {
        int privacy;
        bool othersHearProposal, consoleHearsProposal;
        bool othersHearCast, consoleHearsCast, casterHearsCast;
    };
    Case const cases[] = {
        {-2, true, true, true, true, true},   {-1, true, true, false, true, false},
        {0, false, true, false, true, false}, {1, false, true, false, false, true},
        {2, false, false, false, false, true},
    };
    ThreeHosts();
    se_minVoters = 1;
    for (Case const &k : cases)
    {
        SCOPED_TRACE(k.privacy);
        se_votingPrivacy = k.privacy;
        s_now += 1000; // the proposer's spam counter calms down
        ClearSent();
        Say(b, "voice Cid");
        eVoteItem *item = Only();
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(Heard(3, "vote_submitted(Bob")) << Dump() << console_->Text();
        EXPECT_EQ(Heard(4, "vote_submitted"), k.othersHearProposal);
        EXPECT_EQ(console_->Contains("vote_submitted"), k.consoleHearsProposal);

        // Clearing here separates the two halves, so that texts from the proposal cannot count as
        // answers to the cast.
        ClearSent();
        // Cid casts, so client 4 shows what the caster hears and client 2 what others hear. One
        // vote against out of three leaves the item open.
        Cast(4, item->ID(), false);
        EXPECT_EQ(Heard(4, "vote_vote_against(Cid"), k.casterHearsCast) << Dump() << console_->Text();
        EXPECT_EQ(Heard(2, "vote_vote_against"), k.othersHearCast);
        EXPECT_EQ(console_->Contains("vote_vote_against"), k.consoleHearsCast);
        se_CancelAllVotes(false);
    }
}

TEST_F(VoteTest, AcceptedSuspendAndSilenceActOnTheTargetAndItsHost)
{
    ThreeHosts();
    se_minVoters = 2;
    se_votingSuspendRounds = 4;
    Say(b, "suspend Cid");
    eVoteItem *item = Only();
    ASSERT_NE(item, nullptr);
    // Bob's own vote and this one make two of three hosts, which carries the proposal at once.
    Cast(2, item->ID(), true);
    EXPECT_EQ(eVoteItem::items_.Len(), 0);
    EXPECT_EQ(c->suspended, 4);
    // The suspension is kept with the host's voter as well as with the player.
    EXPECT_EQ(eVoter::GetVoter(4)->suspended_, 4);

    // A second harmful vote against the same host is refused within the harm time, so the clock
    // has to pass it first.
    s_now += se_votingHarmTime + 1;
    Say(b, "silence Cid");
    item = Only();
    ASSERT_NE(item, nullptr);
    Cast(4, item->ID(), false);
    EXPECT_EQ(eVoteItem::items_.Len(), 1);
    // The first vote against gives 2 < 3 and leaves the vote open. The second gives 4 >= 3 and
    // rejects it, so the target is not silenced.
    Cast(2, item->ID(), false);
    EXPECT_EQ(eVoteItem::items_.Len(), 0);
    EXPECT_FALSE(c->silenced);
    EXPECT_TRUE(console_->Contains("vote_rejected"));
}

TEST_F(VoteTest, HarmVotesNeedMaturityAndRespectTheHarmTime)
{
    ThreeHosts();
    se_minVoters = 2;
    se_votingMaturity = 300;
    // The player joined 100 s ago and 300 s are required, so the refusal names the remaining 200
    // s.
    b->timeJoined = s_now - 100;
    Say(b, "kick Cid");
    EXPECT_TRUE(Heard(3, "vote_maturity(200"));
    EXPECT_EQ(eVoteItem::items_.Len(), 0);

    b->timeJoined = s_now - 1000;
    ClearSent();
    Say(b, "silence Cid");
    ASSERT_EQ(eVoteItem::items_.Len(), 1);
    // The harm is counted when the proposal is admitted. Nobody has accepted the vote yet.
    EXPECT_EQ(eVoter::GetVoter(4)->harmCount_, 1);
    // the rename lock holds proposer and target
    EXPECT_FALSE(eVoter::GetVoter(4)->AllowNameChange());
    EXPECT_FALSE(eVoter::GetVoter(3)->AllowNameChange());

    // another harmful vote against the same host within the harm time
    Say(a1, "suspend Cid");
    EXPECT_TRUE(Heard(1, "vote_redundant"));
    EXPECT_EQ(eVoteItem::items_.Len(), 1);
    // a voice vote is no harm
    Say(a1, "voice Cid");
    EXPECT_EQ(eVoteItem::items_.Len(), 2);

    // silenced proposers and the server's own player
    ClearSent();
    // Only Amy is silenced. Ann on the same host proposed votes just before.
    a2->silenced = true;
    Say(a2, "kick Cid");
    EXPECT_TRUE(Heard(2, "vote_silenced"));
}

TEST_F(VoteTest, TooManyOpenVotesAreRefused)
{
    ThreeHosts();
    se_minVoters = 1;
    // This limit is not part of VoteSettings, so it is saved here and restored at the end of the
    // test.
    int const perVoter = se_maxVotesPerVoter;
    se_maxVotesPerVoter = 1;
    Say(b, "voice Cid");
    Say(b, "voice Ann");
    EXPECT_TRUE(Heard(3, "vote_overflow"));
    EXPECT_EQ(eVoteItem::items_.Len(), 1);
    se_maxVotesPerVoter = perVoter;
}

TEST_F(VoteTest, AVoterWhoLeavesKeepsItsHarmRecordButNotItsVotes)
{
    ThreeHosts();
    se_minVoters = 1;
    Say(b, "silence Cid");
    eVoteItem *item = Only();
    ASSERT_NE(item, nullptr);
    Cast(1, item->ID(), false);
    EXPECT_EQ(item->Con(), 1);
    eVoter *host2 = eVoter::GetVoter(1);
    // When a voter leaves, its vote is withdrawn from the open item, so the count against drops
    // from 1 to 0.
    host2->RemoveFromGame();
    EXPECT_EQ(item->Con(), 0);
    eVoter *proposer = eVoter::GetVoter(3);
    proposer->RemoveFromGame();
    // The vote survives its proposer, but no longer refers to it. Code that asks for the proposer
    // has to cope with null and with user 0.
    EXPECT_EQ(item->Suggestor(), nullptr);
    EXPECT_EQ(item->UserID(), 0);

    eVoter *target = eVoter::GetVoter(4);
    target->RemoveFromGame();
    // Asking for the voter again returns the same object. Its harm count of 1 is still there,
    // while the lock on its name is gone.
    EXPECT_EQ(eVoter::GetVoter(4), target); // listed again
    EXPECT_EQ(target->harmCount_, 1);
    EXPECT_TRUE(target->AllowNameChange());
}
} // namespace

namespace
{
// ---------------------------------------------------------------- older clients' proposals

TEST_F(VoteTest, KickMessageBecomesASuspendVoteForAHostWithLittleHarm)
{
    struct Case
    {
        // The target's harm count is 0. With a minimum of 0 the kick stands. With a minimum of 1
        // the host has too little harm on record, and the proposal becomes a suspend vote.
        int minHarm;
        char const *kind;
    };
    Case const cases[] = {{0, "kick_player_text"}, {1, "suspend_player_text"}};
    ThreeHosts();
    se_minVoters = 1;
    int const minHarm = se_votingKickMinHarm;
    for (Case const &k : cases)
    {
        SCOPED_TRACE(k.minHarm);
        s_now += 1000; // past the harm time of the previous case
        se_votingKickMinHarm = k.minHarm;
        // Each admitted vote raises this count, so it goes back to 0 to keep the first case from
        // deciding the second.
        eVoter::GetVoter(4)->harmCount_ = 0;
        Deliver(231, nextMessage_++, 3, {c->ID()});
        eVoteItem *item = Only();
        ASSERT_NE(item, nullptr);
        EXPECT_NE(std::string(item->GetDescription().c_str()).find(k.kind), std::string::npos)
            << item->GetDescription().c_str();
        se_CancelAllVotes(false);
    }
    se_votingKickMinHarm = minHarm;
}

// The test's objects have ids from 300 upwards, so 4321 belongs to none. The vote is still opened,
// with a fixed text in place of the name.
TEST_F(VoteTest, KickMessageOnAPlayerWhoIsGoneNamesNobody)
{
    ThreeHosts();
    se_minVoters = 1;
    Deliver(231, nextMessage_++, 3, {4321});
    eVoteItem *item = Only();
    ASSERT_NE(item, nullptr);
    EXPECT_NE(std::string(item->GetDescription().c_str()).find("(Player who already left)"), std::string::npos);
}

// ---------------------------------------------------------------- output of voted commands

TEST_F(VoteTest, LongCommandOutputReachesEntitledClientsInPieces)
{
    ThreeHosts();
    {
        tCurrentAccessLevel owner(0, true);
        b->SetAccessLevel(2);
    }
    {
        // The filter collects console output for clients of at least level 2 while it exists. The
        // block ends it before the messages are collected.
        eAccessConsoleFilter filter(2);
        for (int i = 0; i < 12; ++i)
            con << "a line of output that is long enough to add up quickly: " << i << "\n";
    }
    size_t pieces = 0;
    Collect();
    // Pieces are told apart by message id, so a piece that was sent twice counts once.
    std::set<unsigned short> ids;
    for (SentMessage const &m : received_[3])
        if (m.type == 8 && TextOf(m).find("RA: ") != std::string::npos)
            ids.insert(m.id);
    pieces = ids.size();
    EXPECT_GE(pieces, 2u);
    EXPECT_FALSE(Heard(4, "RA: "));
    EXPECT_FALSE(Heard(1, "RA: "));
}
} // namespace

namespace
{
// ---------------------------------------------------------------- kicks after the target left

TEST_F(VoteTest, KickVoteAfterTheTargetLeftStillReachesItsHost)
{
    ThreeHosts();
    se_minVoters = 2;
    Say(b, "kick Cid");
    eVoteItem *item = Only();
    ASSERT_NE(item, nullptr);
    // The machine is looked up while client 4 is still connected, because the kick below closes
    // the slot.
    nMachine *host = &nMachine::GetMachine(4);

    // Cid's player leaves; the client stays connected
    c->SetCurrentTeamLink(nullptr);
    c->RemoveFromGame();
    // The entry is taken out of the list while c still points to the player, as the search
    // compares with it. TearDown then does not remove the player a second time.
    players_.erase(std::find(players_.begin(), players_.end(), c));
    c = nullptr;

    // Bob's vote and this one carry the kick. With the player gone, it has to reach the client
    // through the host, and the closed connection and the kick rate show that it did.
    Cast(1, item->ID(), true);
    EXPECT_EQ(eVoteItem::items_.Len(), 0);
    EXPECT_EQ(sn_Connections[4].socket, nullptr); // kicked
    EXPECT_GT(host->GetKicksPerHour(), 0);
}
} // namespace

namespace
{
// Ids are 16 bits wide and go on from earlier tests, so the first one is not known here. With
// 65537 votes even a start at 0 reaches the step from 65535 back to 0.
TEST_F(VoteTest, VoteIdsWrapAfter65535)
{
    unsigned short previous = 0;
    bool wrapped = false;
    for (int i = 0; i < 65537 && !wrapped; ++i)
    {
        ProbeItem *item = new ProbeItem;
        unsigned short const id = item->ID();
        if (i > 0 && previous == 65535)
        {
            EXPECT_EQ(id, 0);
            wrapped = true;
        }
        else if (i > 0)
        {
            EXPECT_EQ(id, static_cast<unsigned short>(previous + 1));
        }
        previous = id;
        // Each vote ends before the next begins, so the list does not grow to thousands of items.
        item->End();
    }
    EXPECT_TRUE(wrapped);
}

TEST_F(VoteTest, APlayerFacingAVoteMayNotRename)
{
    ThreeHosts();
    se_minVoters = 1;
    // The client asks for another name than the current one, so there is a rename to allow or
    // refuse.
    c->nameFromClient = "Cidney";
    EXPECT_TRUE(se_IsAllowedToRename(*c));
    Say(b, "silence Cid");
    ASSERT_EQ(eVoteItem::items_.Len(), 1);
    EXPECT_FALSE(se_IsAllowedToRename(*c));
    // The lock on the target's name lasts for se_votingKickTime. One second later the rename is
    // allowed again.
    s_now += se_votingKickTime + 1;
    EXPECT_TRUE(se_IsAllowedToRename(*c));
}
} // namespace
