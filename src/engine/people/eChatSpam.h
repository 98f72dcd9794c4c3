#ifndef VX_ECHATSPAM_H
#define VX_ECHATSPAM_H

// The recent chat of one client machine and the tests a chat line passes
// before it is delivered: no line repeated too soon, no line starting with a
// prefix that keeps coming back (a clan tag, a colourful decoration), the
// weight of the line on the machine's chat spam tracker, and the right to
// chat at all. Everything lives in one record hung on the machine, so the
// players who share a client address share history, prefixes and spam level.

#include <deque>
#include <vector>

#include "nMachine.h"
#include "nSpamProtection.h"
#include "tString.h"

class ePlayerNetID;

// What kind of line a chat line is; decides how it is remembered.
enum eChatMessageType
{
    eChatMessageType_Command = 0,
    eChatMessageType_Private = 1,
    eChatMessageType_Team = 2,
    eChatMessageType_Addressed = 3, // a line addressed to a player by name
    eChatMessageType_Public = 4,
    eChatMessageType_Emote = 5
};

// One remembered line.
class eChatSaidEntry
{
public:
    eChatSaidEntry(tColoredString const &said, tString const &playerName, double time, eChatMessageType type)
        : said_(said), playerName_(playerName), time_(time), type_(type)
    {
    }

    tColoredString const &Said() const { return said_; }
    tColoredString &Said() { return said_; }
    tString const &PlayerName() const { return playerName_; }
    double Time() const { return time_; }
    eChatMessageType Type() const { return type_; }
    void SetType(eChatMessageType type) { type_ = type; }
    // this line's text begins with the other's text
    bool StartsWith(eChatSaidEntry const &other) const { return said_.StartsWith(other.said_); }

private:
    tColoredString said_;
    tString playerName_;
    double time_;
    eChatMessageType type_;
};

// The history of one machine: the last lines said, newest first, and the
// prefixes found to be spam.
class eChatLastSaid
{
public:
    struct Prefix
    {
        tColoredString prefix;
        float score;
        double expiry;
    };
    enum
    {
        MaxEntries = 8
    };

    eChatLastSaid() : disconnected_(false) {}

    void AddSaid(eChatSaidEntry const &entry);
    // adds a known prefix; returns its expiry time
    double AddPrefix(tColoredString const &prefix, float score, double time);

    std::deque<eChatSaidEntry> &LastSaid() { return said_; }
    std::vector<Prefix> &KnownPrefixes() { return prefixes_; }
    bool Disconnected() const { return disconnected_; }
    void MarkDisconnected() { disconnected_ = true; }

private:
    std::deque<eChatSaidEntry> said_;
    std::vector<Prefix> prefixes_;
    bool disconnected_;
};

// The chat record of one client machine.
class eMachineDecoratorSpam : public nMachineDecorator
{
public:
    explicit eMachineDecoratorSpam(nMachine &machine);
    ~eMachineDecoratorSpam() override;
    void OnBan() override;
    void OnDestroy() override;

    nSpamProtection chatSpam;
    eChatLastSaid lastSaid;
};

// the machine's record, created on first use
eMachineDecoratorSpam &se_GetSpam(nMachine &machine);
nSpamProtection &se_GetChatSpam(ePlayerNetID const &player);
eChatLastSaid &se_GetLastSaid(ePlayerNetID const &player);

// The test of one incoming line; it runs at most once.
class eChatSpamTester
{
public:
    eChatSpamTester(ePlayerNetID &player, char const *say);

    // runs Check the first time; the stored result afterwards
    bool Block();
    bool Check();
    // feeds the weight to the machine's tracker; true when it blocked
    bool CheckSpam(float weight, tOutput const &message);

    ePlayerNetID *player_;
    bool checked_;
    bool blocked_;
    tColoredString say_;
    float factor_;
    eChatMessageType type_;
};

// The prefix test of one line.
class eChatPrefixSpamTester
{
public:
    eChatPrefixSpamTester(ePlayerNetID &player, eChatSaidEntry const &entry);
    virtual ~eChatPrefixSpamTester();

    // true when the line is refused; then the (escaped) prefix and the
    // seconds it still blocks are set
    bool Check(tColoredString &out, double &remaining);

    static bool ShouldCheckMessage(eChatSaidEntry const &entry) { return entry.Type() > 2; }
    float CalcScore(int commonLength, tColoredString const &prefix) const;
    bool HasKnownPrefix(tColoredString &out, double &remaining);
    void RemoveTimedOutPrefixes();
    void RemovePrefixEntries(tColoredString const &prefix);
    // whether the text names a player (ending ": " or ", " dropped); sets
    // the name's length
    static bool ChatDirectedTowardsPlayer(tColoredString const &text, int &nameLength);
    double RemainingTime(double time) const { return time - entry_.Time(); }

private:
    eChatSaidEntry const &entry_;
    eChatLastSaid &lastSaid_;
};

// the number of leading characters two texts share
int CommonPrefix(tString const &a, tString const &b);
int se_CountColorCodes(tString const &text);
// every "0x" written "#", so a reported prefix shows its colour codes
tString se_EscapeColors(tString const &text);
// the text with blanks and tabs at both ends removed
tString se_StripEnds(tString const &text);

// "SPAM_PROTECTION_REPEAT", "PREFIX_SPAM_*"
extern float se_spamProtectionRepeat;
extern bool se_prefixSpamEnable;
extern float se_prefixSpamLengthMultiplier;
extern float se_prefixSpamColorCodesMultiplier;
extern float se_prefixSpamKnownPrefixesMultiplier;
extern float se_prefixSpamStartColorMultiplier;
extern float se_prefixSpamRequiredScore;
extern float se_prefixSpamTimeoutMultiplier;
// the one time from which the next chat-right request may be made
extern double se_nextChatRequest;

// The clock of chat (the frame clock unless a test sets one; null restores).
typedef double (*eChatClock)();
void se_SetChatClock(eChatClock clock);
double se_ChatNow();

#endif
