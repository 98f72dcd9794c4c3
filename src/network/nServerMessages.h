#ifndef VX_NSERVERMESSAGES_H
#define VX_NSERVERMESSAGES_H

// Console lines and centre messages to clients ("sn_ConsoleOut", type 8,
// and "client_cen", type 9): addressed to one client, to this program only
// (the own net id) or to everyone (a negative peer; the server's own console
// shows them too). A console filter decorates the server's own console lines
// with the id, time and address of the client whose message is being
// handled ("CONSOLE_DECORATE_ID", "_IP", "_TIMESTAMP").

#include "tString.h"

class nMessage;
class tOutput;

void sn_ConsoleOut(const tOutput &text, int peer = -1);
// splits the text into pieces of at most 1400 characters
void sn_ConsoleOutString(tString &text, int peer = -1);
void sn_ConsoleOutRaw(tString &text, int peer = -1);
// a new "sn_ConsoleOut" message holding the text (at most 1500 bytes)
nMessage *sn_ConsoleOutMessage(const tString &text);

void sn_CenterMessage(const tOutput &text, int peer = -1);

extern short sn_consoleDecorateID;        // "CONSOLE_DECORATE_ID", 1
extern short sn_consoleDecorateIP;        // "CONSOLE_DECORATE_IP", 0
extern bool sn_consoleDecorateTimestamp;  // "CONSOLE_DECORATE_TIMESTAMP", false

#endif
