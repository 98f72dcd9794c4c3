#ifndef VX_ELADDERLOG_H
#define VX_ELADDERLOG_H

// The ladder log: one line per game event in "ladderlog.txt" in the var
// directory. Every line written is also handed, with its newline, to the
// running external scripts, in the order written. Beside it: the score log
// "scorelog.txt" and the chat log "chatlog.txt".
//
// Scripts split ladder lines at blanks and act on one event per line, so
// values are written unquoted but never carry a line break or any other
// control byte, and a line never ends in a colour code.

#include <vector>

#include "tString.h"

class tOutput;
template <class T>
class tSettingItem;

// One writer per event type. Values are appended with operator<< and the
// line is written with write(); the switch setting "LADDERLOG_WRITE_<event>"
// turns the event on or off.
class eLadderLogWriter
{
public:
    eLadderLogWriter(char const *event, bool enabled);
    ~eLadderLogWriter();

    // Appends one blank and the value's text when the switch is on.
    template <class T>
    eLadderLogWriter &operator<<(T const &value)
    {
        if (enabled_)
        {
            tColoredString text;
            text << value;
            Append(text);
        }
        return *this;
    }

    // Hands the line on when the switch is on; the line goes back to the
    // bare event name in every case.
    void write();

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    tString const &event() const { return event_; }
    tColoredString const &pending() const { return line_; }

    // switches every existing writer
    static void setAll(bool enabled);
    // every writer, in construction order
    static std::vector<eLadderLogWriter *> &writers();
    // the writer of an event, or null
    static eLadderLogWriter *find(char const *event);

private:
    eLadderLogWriter(eLadderLogWriter const &) = delete;
    eLadderLogWriter &operator=(eLadderLogWriter const &) = delete;

    void Append(tString const &value);

    tString event_;
    bool enabled_;
    tSettingItem<bool> *switch_;
    tColoredString line_;
};

// Removes one colour code, complete or cut short, standing at the very end.
void se_RemoveTrailingColorCode(tColoredString &s);

// Writes one ladder-log line: echoed on standard output as "[L] ..." with
// "CONSOLE_LADDER_LOG"; written (nothing on a client or during a playback)
// as the optional time stamp ("LADDERLOG_DECORATE_TIMESTAMP"), the line and a
// newline, handed to the scripts first. When the file cannot be opened the
// scripts receive nothing either.
void se_SaveToLadderLog(tOutput const &line);

// Appends the message, colour codes removed, to the score log (server only).
void se_SaveToScoreFile(tOutput const &message);

// A "CHAT" ladder line and, with "CHAT_LOG", a time-stamped chat-log line.
void se_SaveToChatLog(tOutput const &text);

// The start-up "ENCODING" line, switched by "LADDERLOG_WRITE_ENCODING"
// (created at the first call, on by default).
void se_WriteLadderLogEncoding();

// "LADDERLOG_DECORATE_TIMESTAMP", "CONSOLE_LADDER_LOG", "CHAT_LOG"
extern bool se_ladderlogDecorateTS;
extern bool se_consoleLadderLog;
extern bool se_chatLog;

// The writers of the events of every subsystem.
extern eLadderLogWriter se_ladderDeathFrag;
extern eLadderLogWriter se_ladderDeathSuicide;
extern eLadderLogWriter se_ladderDeathTeamkill;
extern eLadderLogWriter se_ladderSacrifice;
extern eLadderLogWriter se_ladderGameEnd;
extern eLadderLogWriter se_ladderNewRound;
extern eLadderLogWriter se_ladderNewMatch;
extern eLadderLogWriter se_ladderWaitForExternalScript;
extern eLadderLogWriter se_ladderRoundWinner;
extern eLadderLogWriter se_ladderMatchWinner;
extern eLadderLogWriter se_ladderGameTime;
extern eLadderLogWriter se_ladderBasezoneConquered;
extern eLadderLogWriter se_ladderBasezoneConquerer;
extern eLadderLogWriter se_ladderAuthorityBlurb;
extern eLadderLogWriter se_ladderCommand;
extern eLadderLogWriter se_ladderPlayerLeft;
extern eLadderLogWriter se_ladderChat;
extern eLadderLogWriter se_ladderOnlinePlayer;
extern eLadderLogWriter se_ladderNumHumans;
extern eLadderLogWriter se_ladderPlayerEntered;
extern eLadderLogWriter se_ladderPlayerRenamed;
extern eLadderLogWriter se_ladderRoundScore;
extern eLadderLogWriter se_ladderRoundScoreTeam;
extern eLadderLogWriter se_ladderTeamCreated;
extern eLadderLogWriter se_ladderTeamRenamed;
extern eLadderLogWriter se_ladderTeamDestroyed;
extern eLadderLogWriter se_ladderTeamPlayerAdded;
extern eLadderLogWriter se_ladderTeamPlayerRemoved;
extern eLadderLogWriter se_ladderPositions;

#endif
