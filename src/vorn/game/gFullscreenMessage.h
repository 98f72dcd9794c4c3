#ifndef VX_GFULLSCREENMESSAGE_H
#define VX_GFULLSCREENMESSAGE_H

// Fullscreen messages: a titled text that clients show over the game for a
// time-out. "FULLSCREEN_MESSAGE <timeout> <text>" sends one to everybody;
// "MESSAGE_OF_DAY" goes to each client that logs in. Clients too old for
// the message type ("client_fsm", 312) get the text as console lines.
//
// While a message to everybody is shown, the server pauses the game timer
// and waits, pumping the network and the round state machine, until the
// time-out ends or, after the first second, nobody is reading any more.

#include <iosfwd>

#include "tString.h"

class tOutput;
class nMessage;

// Sends the message to one client (client > 0) or to everybody (client <= 0,
// then also shown here and waited for).
void sg_FullscreenMessage(tOutput const &title, tOutput const &message, float timeout = 60, int client = 0);

// "FULLSCREEN_MESSAGE"
void sg_FullscreenMessageConf(std::istream &s);

// Shows a message here; on a server or in standalone play the game timer
// stands meanwhile and all players spectate.
void sg_ClientFullscreenMessage(tOutput const &title, tOutput const &message, float timeout = 60);

// The wait of a message to everybody (a deferred call on the server).
void sg_FullscreenMessageWait();

// One step of the wait: frame clock, game timer, network, state machine.
void sg_FullscreenIdle();

// Seconds still to wait for the last message to everybody (on a client: the
// received time-out).
extern float sg_fullscreenMessageTimeout;

extern tString sg_messageOfDay;          // "MESSAGE_OF_DAY"
extern tString sg_titleOfDay;            // "TITLE_OF_DAY"
extern float sg_messageOfDayTimeout;     // "MESSAGE_OF_DAY_TIMEOUT"

#endif
