// Linked into the test programs that link the input layer (see
// tests/CMakeLists.txt).
//
// The input layer's action table asks the players module for the local
// players while the program's global objects are built. A program that links
// the input layer without the players module (the arena's tests) has none,
// and nothing stands for them. Registered before the table is built, and
// only where nobody registers the real ones (or a test's own stand-in): the
// registrations of the players module and of the tests come first.

#include "uInput.h"

namespace
{
void NoLocalPlayers() {}

struct LocalPlayersStandIn
{
    LocalPlayersStandIn()
    {
        if (!su_createLocalPlayers.Registered())
            su_createLocalPlayers.Register(&NoLocalPlayers);
    }
} s_localPlayersStandIn __attribute__((init_priority(1001)));
} // namespace
