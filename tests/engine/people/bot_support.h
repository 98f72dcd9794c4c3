#ifndef VX_TESTS_ENGINE_BOT_SUPPORT_H
#define VX_TESTS_ENGINE_BOT_SUPPORT_H

// A player no human steers, as the AI players of the cycles above are: owned
// by the server, never synchronised from a client, not human. The AI player
// itself is tested with the cycles.

#include "ePlayerNetID.h"

class TestBot : public ePlayerNetID
{
public:
    TestBot() : ePlayerNetID(-1)
    {
        pingCharity = 0;
        preferredTeamSize = 1;
    }
    bool AcceptClientSync() const override { return false; }
    bool IsHuman() const override { return false; }
};

#endif
