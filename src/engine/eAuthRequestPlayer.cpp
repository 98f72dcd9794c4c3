// The login road of players: wishes from clients and chat, requests,
// results, logging in and out.

#include "eAuthRequest.h"

#include "nMessage.h"

// Handler of message 204 "AuthWanted".
void se_LoginWanted(nMessage &message)
{
    eLoginWish wish;
    se_ReadLoginWish(message, wish);
}
