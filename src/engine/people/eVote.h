#ifndef VX_EVOTE_H
#define VX_EVOTE_H

// Open votes. The server builds one item per proposal (chat command
// "/vote" or an older client's "Kick vote" message), checks that the
// proposer may make it, announces it to every host that can take part,
// collects one vote per host and evaluates it after every change: it is
// accepted (and carried out), rejected, dropped for too few voters, or it
// times out. Evaluation happens on events only, never on a timer.
//
// Messages: 230 "vote cast" (client to server), 231 "Kick vote" (server to
// older clients; a client's proposal), 232 "Server controlled vote" and 233
// "Server controlled vote expired" (server to clients only: the server
// ignores them when a client sends them).
//
// An item ends through End(): it leaves the list at once, but while any
// evaluation is running its memory is kept until the outermost evaluation
// returns, so a carried-out command that cancels every vote cannot pull an
// item away from under the code that is still evaluating it.

#include "nMachine.h"
#include "nObserver.h"
#include "tAccessLevel.h"
#include "tConsole.h"
#include "tList.h"
#include "tReferencable.h"
#include "tString.h"

#include <vector>

class eVoter;
class ePlayerNetID;
class nDescriptor;
class nMachine;
class nMessage;
class tOutput;

class eVoteItem
{
public:
    eVoteItem();
    virtual ~eVoteItem();

    // the proposal check on the server (tells the sender why not)
    bool CheckValid(int senderID);
    // announces the item to the voters, then evaluates it
    void ReBroadcast(int exceptTo);
    // decides the item when it can be decided; may end it
    virtual void Evaluate();
    virtual void Update() {}
    // ends the item: it leaves the list and is freed (after the outermost
    // evaluation when one runs); a second call does nothing
    void End();
    bool Ended() const { return ended_; }

    // reads the item from a proposal message (true when it was readable)
    bool FillFromMessage(nMessage &message) { return DoFillFromMessage(message); }
    // sends the item in its new form to one client
    void SendTo(int client);
    // sends a message to everyone: the description, then the text
    void BroadcastMessage(tOutput const &text);

    tString GetDescription() { return DoGetDescription(); }
    tString GetDetails() { return DoGetDetails(); }
    unsigned short ID() const { return id_; }
    int TotalVoters() const { return totalVoters_; }
    int Pro() const { return static_cast<int>(castVoters_[1].size()); }
    int Con() const { return static_cast<int>(castVoters_[0].size()); }
    eVoter *Suggestor() const { return suggestor_; }
    int UserID() const { return userID_; }
    double CreationTime() const { return creationTime_; }
    // records one host's vote (replaces its earlier one)
    void Cast(eVoter *voter, bool inFavour);
    // takes the host's vote away
    void RemoveVoter(eVoter *voter);
    // the host left: its votes go, and its proposal loses its proposer
    void VoterLeft(eVoter *voter);

    // message 230
    static void GetControlMessage(nMessage &message);
    // admission of a new proposal
    static bool AcceptNewVote(eVoter *voter, int client);
    // evaluates every open item; tolerates items ending meanwhile
    static void EvaluateAll();

    static tList<eVoteItem> items_;

    // for tests: the item's age is measured from this time
    void SetCreationTime(double t) { creationTime_ = t; }
    void SetTotalVoters(int n) { totalVoters_ = n; }
    // for the fuzzer: the next item gets id 1 again
    static void ResetIDs();

protected:
    virtual tAccessLevel DoGetAccessLevel() const { return 20; }
    virtual int DoGetExtraBias() const { return 0; }
    virtual bool DoFillFromMessage(nMessage &message);
    virtual bool DoCheckValid(int) { return true; }
    virtual void DoFillToMessage(nMessage &) {}
    virtual tString DoGetDetails();
    virtual nDescriptor *DoGetDescriptorLegacy() const { return nullptr; }
    virtual void DoFillToMessageLegacy(nMessage &message) { DoFillToMessage(message); }
    virtual nDescriptor &DoGetDescriptor() const = 0;
    virtual tString DoGetDescription() = 0;
    virtual void DoExecute() = 0;
    // ending on the server (server-controlled items tell the clients)
    virtual void DoOnEnd() {}

    double creationTime_;
    tJUST_CONTROLLED_PTR<eVoter> suggestor_;
    int userID_;
    std::vector<tJUST_CONTROLLED_PTR<eVoter>> castVoters_[2];
    unsigned short id_;
    int totalVoters_;

private:
    friend class tList<eVoteItem>;
    int listID_;
    bool ended_;
    eVoteItem(eVoteItem const &) = delete;
    eVoteItem &operator=(eVoteItem const &) = delete;
};

// A vote whose texts the server writes (clients show them as sent).
class eVoteItemServerControlled : public virtual eVoteItem
{
public:
    eVoteItemServerControlled();
    void Evaluate() override;
    // message 233 to every client
    void SendChanged();
    void ReadChanged(nMessage &message);
    bool Expired() const { return expired_; }

protected:
    bool DoFillFromMessage(nMessage &message) override;
    void DoFillToMessage(nMessage &message) override;
    void DoExecute() override {}
    nDescriptor &DoGetDescriptor() const override;
    tString DoGetDescription() override;
    tString DoGetDetails() override;
    void DoOnEnd() override;

    tString description_;
    tString details_;
    bool expired_;
};

// Lets a vote reach a host after its player left.
class nMachineObserver : public nMachineDecorator
{
public:
    explicit nMachineObserver(nMachine &machine);
    nMachine *GetMachine() const { return machine_; }

protected:
    void OnDestroy() override;

private:
    nMachine *machine_;
};

// A vote against a player: kick, suspend, silence (and voice, which lifts
// a silence and does not count as harm).
class eVoteItemHarm : public virtual eVoteItem
{
public:
    eVoteItemHarm(ePlayerNetID *target = nullptr);
    ~eVoteItemHarm() override;
    ePlayerNetID *Target() const { return target_.Get(); }
    nMachine *TargetMachine() const { return machineObserver_ ? machineObserver_->GetMachine() : nullptr; }

protected:
    nDescriptor *DoGetDescriptorLegacy() const override;
    void DoFillToMessageLegacy(nMessage &message) override;
    bool DoFillFromMessage(nMessage &message) override;
    bool DoCheckValid(int senderID) override;
    void DoExecute() override;
    void DoFillToMessage(nMessage &message) override;
    nDescriptor &DoGetDescriptor() const override;
    tString DoGetDescription() override;
    tString DoGetDetails() override;
    virtual void DoExecuteHarm() = 0;
    virtual char const *DoGetPrefix() const = 0;

    // the part of the check that every harm kind shares
    bool CheckProposer(int senderID);
    bool CheckTarget(int senderID);
    eVoter *TargetVoter() const;
    void AttachMachine(nMachine &machine);

    nObserverPtr<ePlayerNetID> target_;
    nMachineObserver *machineObserver_;
    tString name_;
};

class eVoteItemHarmServerControlled : public virtual eVoteItemServerControlled, public virtual eVoteItemHarm
{
public:
    void Update() override;

protected:
    bool DoFillFromMessage(nMessage &message) override;
    void DoFillToMessage(nMessage &message) override;
    void DoExecute() override { eVoteItemHarm::DoExecute(); }
    nDescriptor &DoGetDescriptor() const override;
    tString DoGetDescription() override;
    tString DoGetDetails() override;
};

class eVoteItemKick : public virtual eVoteItemHarm
{
public:
    explicit eVoteItemKick(ePlayerNetID *target = nullptr) : eVoteItemHarm(target) {}

protected:
    char const *DoGetPrefix() const override { return "kick"; }
    tAccessLevel DoGetAccessLevel() const override;
    int DoGetExtraBias() const override;
    bool DoCheckValid(int senderID) override;
    void DoExecuteHarm() override;
};

class eVoteItemKickServerControlled : public virtual eVoteItemHarmServerControlled, public virtual eVoteItemKick
{
public:
    eVoteItemKickServerControlled(bool fromKickMessage, ePlayerNetID *target = nullptr);

protected:
    bool DoCheckValid(int senderID) override;
    void DoExecuteHarm() override;

    bool fromKickMessage_;
};

class eVoteItemSuspend : public virtual eVoteItemHarmServerControlled
{
public:
    explicit eVoteItemSuspend(ePlayerNetID *target = nullptr) : eVoteItemHarm(target) {}

protected:
    char const *DoGetPrefix() const override { return "suspend"; }
    tAccessLevel DoGetAccessLevel() const override;
    int DoGetExtraBias() const override;
    void DoExecuteHarm() override;
};

class eVoteItemSilence : public virtual eVoteItemHarmServerControlled
{
public:
    explicit eVoteItemSilence(ePlayerNetID *target = nullptr) : eVoteItemHarm(target) {}

protected:
    char const *DoGetPrefix() const override { return "silence"; }
    tAccessLevel DoGetAccessLevel() const override;
    int DoGetExtraBias() const override;
    void DoExecuteHarm() override;
};

class eVoteItemVoice : public virtual eVoteItemHarmServerControlled
{
public:
    explicit eVoteItemVoice(ePlayerNetID *target = nullptr) : eVoteItemHarm(target) {}

protected:
    char const *DoGetPrefix() const override { return "voice"; }
    tAccessLevel DoGetAccessLevel() const override;
    int DoGetExtraBias() const override;
    bool DoCheckValid(int senderID) override;
    void DoExecuteHarm() override;
};

// Runs a console command line at a fixed level.
class eVoteItemCommand : public eVoteItemServerControlled
{
public:
    eVoteItemCommand(tString const &command, tAccessLevel level);

protected:
    tAccessLevel DoGetAccessLevel() const override;
    int DoGetExtraBias() const override;
    void DoExecute() override;

    tString command_;
    tAccessLevel level_;
};

// Reads a configuration file of the "vote/" folder at a fixed level.
class eVoteItemInclude : public eVoteItemServerControlled
{
public:
    // name: as the player typed it
    eVoteItemInclude(tString const &name, tAccessLevel level);

protected:
    tAccessLevel DoGetAccessLevel() const override;
    int DoGetExtraBias() const override;
    bool DoCheckValid(int senderID) override;
    void DoExecute() override;

    tString name_;
    tString file_;
    tAccessLevel level_;
};

// Whether a player-given include name is a plain file name: letters,
// digits, "_", "-" and "." only, no "..", not empty.
bool se_IsPlainVoteFileName(tString const &name);

// Collects what a voted command prints and shows it to the clients whose
// players hold at least the level (the server console counts as slot 0).
class eAccessConsoleFilter : public tConsoleFilter
{
public:
    explicit eAccessConsoleFilter(tAccessLevel level);
    ~eAccessConsoleFilter() override;

protected:
    void DoFilterLine(tString &line) override;
    int DoGetPriority() const override { return -100; }

private:
    void Deliver();
    tAccessLevel level_;
    tColoredString message_;
};

// kicks a client because a vote said so (0 is ignored)
void se_VoteKickUser(int client);

// The time source of votes and voters (the frame clock unless a test sets
// one; null restores it).
typedef double (*eVoteClock)();
void se_SetVoteClock(eVoteClock clock);
double se_VoteNow();

#endif
