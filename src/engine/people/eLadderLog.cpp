// The ladder-log writers, the output step and the score and chat logs.

#include "eLadderLog.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "nNetwork.h"
#include "nServerMessages.h"
#include "rScripts.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tDirectories.h"
#include "tLocale.h"
#include "tRecorder.h"
#include "tString.h"

// Turns game events into single text lines and sends them to the console, a file and the running
// scripts. A writer collects values through Append, its write() passes the finished line to
// se_SaveToLadderLog, and the line then starts again from the event name. The writers register
// themselves in one shared list, through which they are found by name or switched together. The
// score and chat logs open their own files, and chat also passes through the CHAT writer. Clients
// and playbacks write no files.
bool se_ladderlogDecorateTS = false;
bool se_consoleLadderLog = false;
bool se_chatLog = false;
static tSettingItem<bool> se_ladderlogDecorateTSConf("LADDERLOG_DECORATE_TIMESTAMP", se_ladderlogDecorateTS);
static tSettingItem<bool> se_consoleLadderLogConf("CONSOLE_LADDER_LOG", se_consoleLadderLog);
static tSettingItem<bool> se_chatLogConf("CHAT_LOG", se_chatLog);
// the server's guard, not the game: a map may not change these
static tConfItemGuard const se_guardedLadderLogConf{&se_consoleLadderLogConf, &se_chatLogConf, &se_ladderlogDecorateTSConf};

// ------------------------------------------------------------ writers

std::vector<eLadderLogWriter *> &eLadderLogWriter::writers()
{
    // A static inside the function exists as soon as the first writer registers, whichever source
    // file that writer is in. It is complete before that writer's constructor ends, so it is also
    // destroyed after the static writers, whose destructors still use it.
    static std::vector<eLadderLogWriter *> list;
    return list;
}

eLadderLogWriter::eLadderLogWriter(char const *event, bool enabled)
    : event_(event), enabled_(enabled), switch_(nullptr), line_(event)
{
    // The setting works directly on enabled_, so setAll and the configuration line change the same
    // flag. The writer owns the setting and deletes it in its destructor.
    tString name("LADDERLOG_WRITE_");
    name += event;
    switch_ = new tSettingItem<bool>(name, enabled_);
    // what the server writes: a map may not change it
    switch_->SetGuarded();
    writers().push_back(this);
}

eLadderLogWriter::~eLadderLogWriter()
{
    delete switch_;
    std::vector<eLadderLogWriter *> &list = writers();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

eLadderLogWriter *eLadderLogWriter::find(char const *event)
{
    for (eLadderLogWriter *w : writers())
        if (w->event_ == event)
            return w;
    return nullptr;
}

void se_RemoveTrailingColorCode(tColoredString &s)
{
    int const len = s.VisibleLen();
    char const *d = s.c_str();
    int i = 0;
    while (i < len)
    {
        // A full code is 8 characters, and a longer remainder means text follows, so the code is
        // skipped whole. In "abc0xff00" the code starts at 3 with 6 characters left and the result
        // is "abc"; in "a0xff0000b" 9 are left from 1, so nothing is cut.
        if (d[i] == '0' && i + 1 < len && d[i + 1] == 'x')
        {
            // cut short, or complete and standing at the very end
            if (len - i <= 8)
            {
                s = s.SubStr(0, i);
                // Return at once, because d and len still describe the text from before the
                // assignment.
                return;
            }
            i += 8;
            continue;
        }
        ++i;
    }
}

void eLadderLogWriter::Append(tString const &value)
{
    // A cut-short code left here would take the blank and the start of the next value for its
    // missing digits: "0xff" followed by " abc" has the length of a full code.
    se_RemoveTrailingColorCode(line_);
    line_ += ' ';
    // one event per line: no player text may carry a line break or any other
    // control byte into a line that scripts parse
    for (char const *c = value.c_str(); *c; ++c)
        if (static_cast<unsigned char>(*c) >= 32)
            line_ += *c;
    se_RemoveTrailingColorCode(line_);
}

void eLadderLogWriter::write()
{
    if (enabled_)
        se_SaveToLadderLog(tOutput(tString(line_)));
    // The reset also happens when the switch is off, so values collected before it was turned off
    // do not turn up in a later line.
    line_ = event_;
}

void eLadderLogWriter::setAll(bool enabled)
{
    for (eLadderLogWriter *w : writers())
        w->enabled_ = enabled;
}

// "LADDERLOG_WRITE_ALL 0|1"
static void LadderLogWriteAll(std::istream &s)
{
    int value = -1;
    s >> value;
    // A word such as "x" fails and leaves 0 in value, so without the test of fail() it would
    // switch every writer off. An empty line leaves -1, and a number such as 2 is refused by the
    // range test.
    if (s.fail() || (value != 0 && value != 1))
    {
        if (tConfItemBase::printErrors)
            con << tOutput("$ladderlog_write_all_usage");
        return;
    }
    if (tConfItemBase::printChange)
        con << tOutput(value ? "$ladderlog_write_all_enabled" : "$ladderlog_write_all_disabled");
    eLadderLogWriter::setAll(value != 0);
}
static tConfItemFunc se_ladderLogWriteAllConf("LADDERLOG_WRITE_ALL", &LadderLogWriteAll);

// The second argument is only the starting state; a configuration line for the event or
// LADDERLOG_WRITE_ALL can change it later.
eLadderLogWriter se_ladderDeathFrag("DEATH_FRAG", true);
eLadderLogWriter se_ladderDeathSuicide("DEATH_SUICIDE", true);
eLadderLogWriter se_ladderDeathTeamkill("DEATH_TEAMKILL", true);
eLadderLogWriter se_ladderSacrifice("SACRIFICE", true);
eLadderLogWriter se_ladderGameEnd("GAME_END", true);
eLadderLogWriter se_ladderNewRound("NEW_ROUND", true);
eLadderLogWriter se_ladderNewMatch("NEW_MATCH", true);
eLadderLogWriter se_ladderWaitForExternalScript("WAIT_FOR_EXTERNAL_SCRIPT", true);
eLadderLogWriter se_ladderRoundWinner("ROUND_WINNER", true);
eLadderLogWriter se_ladderMatchWinner("MATCH_WINNER", true);
eLadderLogWriter se_ladderGameTime("GAME_TIME", true);
eLadderLogWriter se_ladderBasezoneConquered("BASEZONE_CONQUERED", true);
eLadderLogWriter se_ladderBasezoneConquerer("BASEZONE_CONQUERER", true);
eLadderLogWriter se_ladderAuthorityBlurb("AUTHORITY_BLURB", true);
eLadderLogWriter se_ladderCommand("COMMAND", true);
eLadderLogWriter se_ladderPlayerLeft("PLAYER_LEFT", true);
eLadderLogWriter se_ladderChat("CHAT", false);
eLadderLogWriter se_ladderOnlinePlayer("ONLINE_PLAYER", false);
eLadderLogWriter se_ladderNumHumans("NUM_HUMANS", false);
eLadderLogWriter se_ladderPlayerEntered("PLAYER_ENTERED", true);
eLadderLogWriter se_ladderPlayerRenamed("PLAYER_RENAMED", true);
eLadderLogWriter se_ladderRoundScore("ROUND_SCORE", true);
eLadderLogWriter se_ladderRoundScoreTeam("ROUND_SCORE_TEAM", true);
eLadderLogWriter se_ladderTeamCreated("TEAM_CREATED", true);
eLadderLogWriter se_ladderTeamRenamed("TEAM_RENAMED", true);
eLadderLogWriter se_ladderTeamDestroyed("TEAM_DESTROYED", true);
eLadderLogWriter se_ladderTeamPlayerAdded("TEAM_PLAYER_ADDED", true);
eLadderLogWriter se_ladderTeamPlayerRemoved("TEAM_PLAYER_REMOVED", true);
eLadderLogWriter se_ladderPositions("POSITIONS", false);

// ------------------------------------------------------------ output

void se_SaveToLadderLog(tOutput const &line)
{
    tString text(line);

    if (se_consoleLadderLog)
    {
        std::cout << "[L";
        if (sn_consoleDecorateTimestamp)
            std::cout << st_GetCurrentTime(" TS=%Y/%m/%d-%H:%M:%S");
        std::cout << "] " << text << std::endl;
    }

    // The echo above has already happened, so a client or a playback still shows the line on its
    // console.
    if (sn_GetNetState() == nCLIENT || tRecorder::IsPlayingBack())
        return;

    std::ofstream o;
    if (!tDirectories::Var().Open(o, "ladderlog.txt", std::ios::app))
        return;

    // The text is built once, so the scripts and the file get the same bytes, including the same
    // time stamp.
    tString out;
    if (se_ladderlogDecorateTS)
        out += st_GetCurrentTime("%Y/%m/%d-%H:%M:%S ");
    out += text;
    out += "\n";

    sr_InputForScripts(out.c_str());
    o << out;
}

void se_SaveToScoreFile(tOutput const &message)
{
    // Unlike the ladder log, this one also stays silent in a standalone game.
    if (sn_GetNetState() != nSERVER || tRecorder::IsPlayingBack())
        return;
    std::ofstream o;
    if (!tDirectories::Var().Open(o, "scorelog.txt", std::ios::app))
        return;
    tString text(message);
    std::string entry(tColoredString::RemoveColors(text.c_str()).c_str());
    // back() below needs at least one character, and a message can become empty once its colour
    // codes are gone.
    if (entry.empty())
        return;
    // every entry ends its line, whether or not its text ends with a break
    if (entry.back() != '\n')
        entry += '\n';
    o << entry;
}

void se_SaveToChatLog(tOutput const &text)
{
    if (sn_GetNetState() == nCLIENT || tRecorder::IsPlayingBack())
        return;

    // The two switches are independent: the ladder line depends on the CHAT writer, the chat log
    // on CHAT_LOG.
    if (se_ladderChat.isEnabled())
    {
        se_ladderChat << text;
        se_ladderChat.write();
    }

    if (se_chatLog)
    {
        std::ofstream o;
        if (tDirectories::Var().Open(o, "chatlog.txt", std::ios::app))
        {
            o << st_GetCurrentTime("[%Y/%m/%d-%H:%M:%S] ") << tString(text) << "\n";
            o.flush();
        }
    }
}

// Each call writes a line, but the writer is created once and never deleted, so its switch remains
// for the rest of the run.
void se_WriteLadderLogEncoding()
{
    // created only now, after the configuration files, as a configuration
    // line that switches all writers must not switch this one
    static eLadderLogWriter *encoding = new eLadderLogWriter("ENCODING", true);
    *encoding << st_internalEncoding;
    encoding->write();
}
