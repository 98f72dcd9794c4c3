// The chat record of a machine and the tests of incoming chat lines.

#include "eChatSpam.h"

#include <cmath>
#include <map>

#include "eAccessLevel.h"
#include "ePlayerNetID.h"
#include "nServerMessages.h"
#include "tConfiguration.h"
#include "tLocale.h"
#include "tSysTime.h"

// Keeps a chat record for each machine and decides whether an incoming line may be said.
// eChatSpamTester tries a line against recent repeats, then against repeated beginnings, then by
// weight, then by access level, and only a line that passes all of them enters the history. The
// history, the known prefixes and the spam weight hang on the machine, so players on the same
// machine share them. Times come from se_ChatNow, whose clock can be replaced.
float se_spamProtectionRepeat = 5;
bool se_prefixSpamEnable = true;
// This and the next three multipliers feed CalcScore; each scales one part of the score a shared
// beginning earns.
float se_prefixSpamLengthMultiplier = 1.2f;
float se_prefixSpamColorCodesMultiplier = 1.2f;
float se_prefixSpamKnownPrefixesMultiplier = 1;
float se_prefixSpamStartColorMultiplier = 1.5f;
// The sum of scores at which a shared beginning becomes a known prefix.
float se_prefixSpamRequiredScore = 10;
// Seconds per doubling of score + 1 for which a known prefix stays refused.
float se_prefixSpamTimeoutMultiplier = 15;
// One time for all players: after a chat request from anyone, the next has to wait until then.
double se_nextChatRequest = 0;

namespace
{
tSettingItem<float> se_spamProtectionRepeatConf("SPAM_PROTECTION_REPEAT", se_spamProtectionRepeat);
tSettingItem<bool> se_prefixSpamEnableConf("PREFIX_SPAM_ENABLE", se_prefixSpamEnable);
tSettingItem<float> se_prefixSpamLengthConf("PREFIX_SPAM_LENGTH_MULTIPLIER", se_prefixSpamLengthMultiplier);
tSettingItem<float> se_prefixSpamColorConf("PREFIX_SPAM_NUMBER_COLOR_CODES_MULTIPLIER",
                                           se_prefixSpamColorCodesMultiplier);
tSettingItem<float> se_prefixSpamKnownConf("PREFIX_SPAM_NUMBER_KNOWN_PREFIXES_MULTIPLIER",
                                           se_prefixSpamKnownPrefixesMultiplier);
tSettingItem<float> se_prefixSpamStartColorConf("PREFIX_SPAM_START_COLOR_MULTIPLIER",
                                                se_prefixSpamStartColorMultiplier);
tSettingItem<float> se_prefixSpamRequiredConf("PREFIX_SPAM_REQUIRED_SCORE", se_prefixSpamRequiredScore);
tSettingItem<float> se_prefixSpamTimeoutConf("PREFIX_SPAM_TIMEOUT_MULTIPLIER", se_prefixSpamTimeoutMultiplier);
// the server's guard, not the game: a map may not change these
static tConfItemGuard const se_guardedChatSpamConf{&se_spamProtectionRepeatConf, &se_prefixSpamEnableConf,
                                           &se_prefixSpamLengthConf, &se_prefixSpamColorConf, &se_prefixSpamKnownConf,
                                           &se_prefixSpamRequiredConf, &se_prefixSpamStartColorConf,
                                           &se_prefixSpamTimeoutConf};

// One object serves the records of all machines; as a function static it exists as soon as
// anything asks for it.
nSpamProtectionSettings &se_ChatSpamSettings()
{
    static nSpamProtectionSettings settings(1.0f, "SPAM_PROTECTION_CHAT", tOutput("$spam_protection"));
    return settings;
}
// registered at start-up, before any configuration is read
struct eChatSpamSettingsRegistration
{
    eChatSpamSettingsRegistration() { se_ChatSpamSettings(); }
} s_chatSpamSettingsRegistration;

eChatClock s_chatClock = nullptr;
} // namespace

// A null clock goes back to the system time.
void se_SetChatClock(eChatClock clock)
{
    s_chatClock = clock;
}

double se_ChatNow()
{
    return s_chatClock ? s_chatClock() : tSysTimeFloat();
}

// ------------------------------------------------------------ helpers

int CommonPrefix(tString const &a, tString const &b)
{
    // Colour codes count as ordinary characters here: "abcX" and "abcY" share 3.
    int const n = std::min(a.VisibleLen(), b.VisibleLen());
    int i = 0;
    while (i < n && a.c_str()[i] == b.c_str()[i])
        ++i;
    return i;
}

int se_CountColorCodes(tString const &text)
{
    tString const plain = tColoredString::RemoveColors(text.c_str());
    // A code takes 8 characters, "0x" and six more, so a difference of 16 means two codes.
    int const diff = text.Len() - plain.Len();
    return diff > 0 ? diff / 8 : 0;
}

tString se_EscapeColors(tString const &text)
{
    return st_ColorCodesShown(text);
}

tString se_StripEnds(tString const &text)
{
    char const *s = text.c_str();
    int start = 0, end = text.VisibleLen();
    while (start < end && (s[start] == ' ' || s[start] == '\t'))
        ++start;
    while (end > start && (s[end - 1] == ' ' || s[end - 1] == '\t'))
        --end;
    return text.SubStr(start, end - start);
}

// ------------------------------------------------------------ history

void eChatLastSaid::AddSaid(eChatSaidEntry const &entry)
{
    disconnected_ = false;
    // Makes room before the new entry goes in front; the oldest ones leave at the back.
    while (said_.size() >= MaxEntries)
        said_.pop_back();
    said_.push_front(entry);
}

double eChatLastSaid::AddPrefix(tColoredString const &prefix, float score, double time)
{
    disconnected_ = false;
    Prefix p;
    p.prefix = prefix;
    p.score = score;
    // With the default multiplier of 15, a score of 15 gives log2(16) = 4, so the prefix is
    // refused for 60 seconds.
    p.expiry = time + std::log2(score + 1) * se_prefixSpamTimeoutMultiplier;
    prefixes_.push_back(p);
    return p.expiry;
}

// ------------------------------------------------------------ the record

eMachineDecoratorSpam::eMachineDecoratorSpam(nMachine &machine)
    : nMachineDecorator(machine), chatSpam(se_ChatSpamSettings())
{
}

eMachineDecoratorSpam::~eMachineDecoratorSpam() = default;

void eMachineDecoratorSpam::OnBan()
{
    // Only the weight is reset; the history and the known prefixes stay.
    chatSpam.ResetSpam();
}

void eMachineDecoratorSpam::OnDestroy()
{
    // The record frees itself, so it must come from new, as it does in se_GetSpam.
    delete this;
}

eMachineDecoratorSpam &se_GetSpam(nMachine &machine)
{
    eMachineDecoratorSpam *record = machine.GetDecorator<eMachineDecoratorSpam>();
    if (!record)
        record = new eMachineDecoratorSpam(machine);
    return *record;
}

nSpamProtection &se_GetChatSpam(ePlayerNetID const &player)
{
    return se_GetSpam(player.GetMachine()).chatSpam;
}

eChatLastSaid &se_GetLastSaid(ePlayerNetID const &player)
{
    return se_GetSpam(player.GetMachine()).lastSaid;
}

// ------------------------------------------------------------ line tester

eChatSpamTester::eChatSpamTester(ePlayerNetID &player, char const *say)
    : player_(&player), checked_(false), blocked_(false), say_(say), factor_(1),
      type_(eChatMessageType_Public)
{
    // Done before any test, so a colour code at the end doesn't make a repeated line look new.
    say_.RemoveTrailingColor();
}

bool eChatSpamTester::Block()
{
    // Check must run only once per line: it records a line that passes, and a second run would
    // find that entry and refuse the line as its own repeat.
    if (!checked_)
    {
        blocked_ = Check();
        checked_ = true;
    }
    return blocked_;
}

bool eChatSpamTester::CheckSpam(float weight, tOutput const &message)
{
    return se_GetChatSpam(*player_).CheckSpam(weight, player_->Owner(), message) > 0;
}

bool eChatSpamTester::Check()
{
    double const now = se_ChatNow();
    eChatLastSaid &lastSaid = se_GetLastSaid(*player_);
    int const owner = player_->Owner();

    tString const stripped = se_StripEnds(say_);
    for (eChatSaidEntry const &entry : lastSaid.LastSaid())
    {
        // Blanks at the ends don't make a line different. At factor 1 and the default setting the
        // same text is refused for 5 seconds. Refused lines aren't recorded, so trying again
        // doesn't prolong the wait.
        if (se_StripEnds(entry.Said()) == stripped && factor_ * se_spamProtectionRepeat > now - entry.Time())
        {
            sn_ConsoleOut(tOutput("$spam_protection_repeat", say_), owner);
            return true;
        }
    }

    eChatSaidEntry entry(say_, player_->GetUserName(), now, type_);

    if (se_prefixSpamEnable)
    {
        tColoredString prefix;
        double remaining = 0;
        eChatPrefixSpamTester prefixTester(*player_, entry);
        if (prefixTester.Check(prefix, remaining))
        {
            sn_ConsoleOut(tOutput("$spam_protection_prefix", prefix, remaining), owner);
            return true;
        }
    }

    int const n = say_.Len();
    // Whole steps of 20 characters: a length of 45 gives 3, and from 80 on it stays at 5.
    float const lengthWeight = n / 20 > 4 ? 5 : 1 + n / 20;
    // The added 2 keeps the logarithm at 1 for a line without colour codes; two codes double the
    // weight and six triple it.
    float const weight = lengthWeight * factor_ * std::log2(static_cast<float>(se_CountColorCodes(say_)) + 2);
    if (CheckSpam(weight, tOutput("$spam_chat")))
        return true;

    if (player_->GetAccessLevel() > se_accessLevelChat)
    {
        // Within the timeout, or with a timeout of 0 or less, the player gets the plain denial
        // instead of a request.
        if (now > se_nextChatRequest && se_accessLevelChatTimeout > 0)
        {
            sn_ConsoleOut(tOutput("$access_level_chat_request", player_->GetColoredName(), player_->GetUserName()),
                          owner);
            se_nextChatRequest = now + se_accessLevelChatTimeout;
        }
        else
            sn_ConsoleOut(tOutput("$access_level_chat_denied"), owner);
        return true;
    }

    // Reached only by accepted lines, so the later comparisons are made with what was really said.
    lastSaid.AddSaid(entry);
    return false;
}

// ------------------------------------------------------------ prefix tester

eChatPrefixSpamTester::eChatPrefixSpamTester(ePlayerNetID &player, eChatSaidEntry const &entry)
    : entry_(entry), lastSaid_(se_GetLastSaid(player))
{
}

eChatPrefixSpamTester::~eChatPrefixSpamTester() = default;

void eChatPrefixSpamTester::RemoveTimedOutPrefixes()
{
    std::vector<eChatLastSaid::Prefix> &known = lastSaid_.KnownPrefixes();
    std::vector<eChatLastSaid::Prefix> kept;
    // Measured at the time of the line under test, not at a new reading of the clock.
    for (eChatLastSaid::Prefix const &p : known)
        if (p.expiry > entry_.Time())
            kept.push_back(p);
    known.swap(kept);
}

bool eChatPrefixSpamTester::HasKnownPrefix(tColoredString &out, double &remaining)
{
    for (eChatLastSaid::Prefix &p : lastSaid_.KnownPrefixes())
    {
        if (entry_.Said().StartsWith(p.prefix))
        {
            // Each further try adds a third of the first term: for a score of 15 at the default
            // multiplier, 20 seconds on top of the 60.
            p.expiry += std::log2(p.score + 1) * se_prefixSpamTimeoutMultiplier / 3;
            out = se_EscapeColors(p.prefix);
            remaining = RemainingTime(p.expiry);
            return true;
        }
    }
    return false;
}

void eChatPrefixSpamTester::RemovePrefixEntries(tColoredString const &prefix)
{
    std::deque<eChatSaidEntry> &said = lastSaid_.LastSaid();
    for (auto it = said.begin(); it != said.end();)
    {
        // erase returns the entry after the removed one, so the iterator moves on only in the
        // other branch.
        if (it->Said().StartsWith(prefix))
            it = said.erase(it);
        else
            ++it;
    }
}

float eChatPrefixSpamTester::CalcScore(int commonLength, tColoredString const &prefix) const
{
    // The 1 in each logarithm makes a part with nothing to count add 0. With the defaults, 10
    // shared characters alone give log2(13), about 3.7. If they begin with one colour code, 1.14
    // is added and the sum multiplied by 1.5, about 7.3. Prefixes already known raise the score,
    // so the next one is caught sooner.
    float score = std::log2(commonLength * se_prefixSpamLengthMultiplier + 1) +
                  std::log2(se_CountColorCodes(prefix) * se_prefixSpamColorCodesMultiplier + 1) +
                  std::log2(lastSaid_.KnownPrefixes().size() * se_prefixSpamKnownPrefixesMultiplier + 1);
    if (prefix.StartsWith("0x"))
        score *= se_prefixSpamStartColorMultiplier;
    return score;
}

bool eChatPrefixSpamTester::ChatDirectedTowardsPlayer(tColoredString const &text, int &nameLength)
{
    tString rest(text);
    // "Bob: " and "Bob, " are both looked up as "Bob". nameLength leaves out the two separator
    // characters, and it is set only when a player is found.
    if (st_StringEndsWith(rest, ": ") || st_StringEndsWith(rest, ", "))
        rest = rest.SubStr(0, rest.VisibleLen() - 2);
    if (rest.Empty())
        return false;
    if (!ePlayerNetID::FindPlayerByName(rest, nullptr, false))
        return false;
    nameLength = rest.VisibleLen();
    return true;
}

bool eChatPrefixSpamTester::Check(tColoredString &out, double &remaining)
{
    if (!ShouldCheckMessage(entry_))
        return false;

    // Expired prefixes have to go first, or the next test would refuse a line for one of them and
    // prolong it.
    RemoveTimedOutPrefixes();
    if (HasKnownPrefix(out, remaining))
        return true;

    std::map<tString, float> scores;
    std::deque<eChatSaidEntry> &said = lastSaid_.LastSaid();
    for (eChatSaidEntry &old : said)
    {
        // Equal lines are left to the repeat test in eChatSpamTester::Check; here only different
        // lines with the same beginning count.
        if (!ShouldCheckMessage(old) || old.Said() == entry_.Said())
            continue;
        int const common = CommonPrefix(entry_.Said(), old.Said());
        if (common <= 0)
            continue;
        tColoredString const prefix(entry_.Said().SubStr(0, common));

        int nameLength = 0;
        if (ChatDirectedTowardsPlayer(prefix, nameLength))
        {
            old.SetType(eChatMessageType_Addressed);
            // The old line loses the name and its separator, so later comparisons look at what was
            // said and not at whom it was said to. The minimum covers an old line that ends right
            // after the name: "Bob" has 3 characters, while 5 would be cut.
            old.Said() = old.Said().SubStr(std::min(nameLength + 2, old.Said().VisibleLen()));
            return false;
        }

        float &score = scores[prefix];
        // Adds up per exact prefix, starting from 0. Three old lines sharing the same 10 plain
        // characters bring about 11.1, over the default limit of 10; two bring only 7.4.
        score += CalcScore(common, prefix);
        if (score >= se_prefixSpamRequiredScore)
        {
            double const expiry = lastSaid_.AddPrefix(prefix, score, entry_.Time());
            remaining = RemainingTime(expiry);
            // the loop ends here, so the history may change under it
            RemovePrefixEntries(prefix);
            out = se_EscapeColors(prefix);
            return true;
        }
    }
    return false;
}
