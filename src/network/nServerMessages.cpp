/*
 * Carries console lines and centred texts from the server to its clients, shows them on the local
 * console where the peer number asks for it, and displays them on the receiving side. Console text
 * passes through a splitting step before each piece is built into a message, sent and printed;
 * centred text goes out in one message. Two console commands feed the same functions.
 * Independently of this, a console filter puts the id, time and address of the client being served
 * in front of a line.
 */
#include "nServerMessages.h"

#include <istream>

#include "nDescriptor.h"
#include "nMessage.h"
#include "nNetwork.h"
#include "tAccessLevel.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tError.h"
#include "tLocale.h"

short sn_consoleDecorateID = 1;
short sn_consoleDecorateIP = 0;
bool sn_consoleDecorateTimestamp = false;

static tConfItem<short> sn_consoleDecorateIDConf("CONSOLE_DECORATE_ID", sn_consoleDecorateID);
static tConfItem<short> sn_consoleDecorateIPConf("CONSOLE_DECORATE_IP", sn_consoleDecorateIP);
static tConfItem<bool> sn_consoleDecorateTimestampConf("CONSOLE_DECORATE_TIMESTAMP", sn_consoleDecorateTimestamp);
// the server's guard, not the game: a map may not change these
static tConfItemGuard const sn_guardedServerMessagesConf{&sn_consoleDecorateIDConf, &sn_consoleDecorateIPConf,
                                           &sn_consoleDecorateTimestampConf};

static void sn_ConsoleOut_handler(nMessage &message);
static void client_cen_handler(nMessage &message);

static nDescriptor sn_consoleOutDescriptor(8, &sn_ConsoleOut_handler, "sn_ConsoleOut", false);
static nDescriptor sn_centerMessageDescriptor(9, &client_cen_handler, "client_cen", false);

enum
{
    sn_maxConsoleMessageBytes = 1500,
    sn_consoleMessagePiece = 1400
};

// The caller takes over the new message. Text longer than 1500 is cut to its first 1400
// characters. Pieces from sn_ConsoleOutString stay below the limit: 1400 characters and the eight
// of the colour code make 1408.
nMessage *sn_ConsoleOutMessage(const tString &text)
{
    // Should the warning itself come back here as overlong console text, the flag lets that text
    // through uncut instead of warning again without end.
    static bool inside = false;
    nMessage *message = new nMessage(sn_consoleOutDescriptor);
    if (text.Len() > sn_maxConsoleMessageBytes && !inside)
    {
        inside = true;
        tERR_WARN("Long console message truncated.");
        inside = false;
        *message << text.SubStr(0, sn_consoleMessagePiece);
    }
    else
        *message << text;
    return message;
}

void sn_ConsoleOutRaw(tString &text, int peer)
{
    tJUST_CONTROLLED_PTR<nMessage> message(sn_ConsoleOutMessage(text));

    // A negative peer sends to everyone and then goes on to the local console. The own net id
    // skips the sending and is only printed. Another id is sent to and returns before the
    // printing.
    if (peer < 0)
    {
        message->BroadCast(true);
    }
    else if (peer != sn_myNetID)
    {
        message->Send(peer, 0, true);
        return;
    }

    // Only this copy loses its trailing colour code; the message above was already built from the
    // full text.
    tColoredString local(text);
    local.RemoveTrailingColor();
    con << local;
}

void sn_ConsoleOutString(tString &text, int peer)
{
    // the pieces are taken from the front as the text is walked: copying
    // the rest after every piece would cost the square of a long text
    int start = 0;
    int const stored = text.Len();
    for (;;)
    {
        if (stored - start <= sn_consoleMessagePiece)
        {
            tString rest = text.SubStr(start);
            rest += "0xffffff";
            sn_ConsoleOutRaw(rest, peer);
            return;
        }

        // cut at the last line break before character 1400 where possible
        int cut = sn_consoleMessagePiece;
        // The search ends at 1, not 0: a break at the very start would give an empty piece, and
        // start would never advance. The break that is found opens the next piece. With 3000
        // characters and one break at 1390, the pieces take 1390, 1400 and 210 characters.
        for (int i = sn_consoleMessagePiece; i >= 1; --i)
            if (text[start + i] == '\n')
            {
                cut = i;
                break;
            }
        tString piece = text.SubStr(start, cut);
        piece += "0xffffff";
        sn_ConsoleOutRaw(piece, peer);
        start += cut;
    }
}

void sn_ConsoleOut(const tOutput &text, int peer)
{
    // The text is resolved on the sending side, so a receiver gets a finished string.
    tString resolved(text);
    sn_ConsoleOutString(resolved, peer);
}

void sn_CenterMessage(const tOutput &text, int peer)
{
    tString resolved(text);
    tJUST_CONTROLLED_PTR<nMessage> message(new nMessage(sn_centerMessageDescriptor));
    *message << resolved;

    if (peer < 0)
        message->BroadCast(true);
    else if (peer != sn_myNetID)
    {
        message->Send(peer, 0, true);
        return;
    }
    con.CenterDisplay(resolved, 5, 1, 1, 1);
}

static void sn_ConsoleOut_handler(nMessage &message)
{
    // A server drops the message before reading it, so a client cannot print on the server's
    // console this way.
    if (sn_GetNetState() == nSERVER)
        return;
    tString text;
    message >> text;
    con << text;
}

static void client_cen_handler(nMessage &message)
{
    if (sn_GetNetState() == nSERVER)
        return;
    tString text;
    message >> text;
    con.CenterDisplay(text, 5, 1, 1, 1);
}

// ------------------------------------------------------------ commands

static void sn_ConsoleOut_conf(std::istream &s)
{
    tString line;
    line.ReadLine(s);
    line += "\n";
    sn_ConsoleOut(tOutput(line), -1);
}

static void sn_CenterMessage_conf(std::istream &s)
{
    tString line;
    line.ReadLine(s);
    sn_CenterMessage(tOutput(line), -1);
}

static tConfItemFunc sn_consoleMessageConf("CONSOLE_MESSAGE", &sn_ConsoleOut_conf);
static tConfItemFunc sn_centerMessageConf("CENTER_MESSAGE", &sn_CenterMessage_conf);
static tAccessLevelSetter sn_consoleMessageLevel(sn_consoleMessageConf, 2);
static tAccessLevelSetter sn_centerMessageLevel(sn_centerMessageConf, 2);

// ------------------------------------------------------------ decoration

namespace
{
class nConsoleFilter : public tConsoleFilter
{
protected:
    void DoFilterLine(tString &line) override
    {
        // The id setting is the main switch: at 0 the time and address are left out too. With only
        // the id on, the line "hello" handled for client 3 becomes "[3] hello".
        if (sn_consoleDecorateID == 0)
            return;
        int sender = nCurrentSenderID::GetID();
        tString decorated("[");
        decorated << sender;
        if (sn_consoleDecorateTimestamp)
            decorated << " " << st_GetCurrentTime("TS=%Y/%m/%d-%H:%M:%S");
        // Only ids 1 to 33 are looked up in peers; for others the line goes without an address.
        if (sender > 0 && sn_consoleDecorateIP != 0 && sender < 34)
        {
            tString address;
            peers[sender].ToString(address);
            decorated << " IP=" << address;
        }
        decorated << "] " << line;
        line = decorated;
    }
};

nConsoleFilter sn_consoleFilter;
} // namespace
