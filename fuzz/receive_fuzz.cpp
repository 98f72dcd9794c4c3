// Feeds arbitrary datagrams through the server's receive path: the sender
// check, the anti-spoofing and flood gate, message parsing, acknowledgement,
// duplicate detection and dispatch to every registered handler (login and
// logout, and the player, chat, team and vote handlers with objects to act
// on: see receive_world.h).
//
// The first input byte picks the situation (receive_fuzz::Flags): bit 0
// switches "ANTI_SPOOF" on, bit 1 sends from the address of the logged-in
// client (slot 1) instead of a stranger, bit 2 runs the send pass
// afterwards. The rest is the datagram. receive_seeds writes a starting
// corpus.

#include <cstddef>
#include <cstdint>

#include "internal_error.h"
#include "receive_world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static receive_fuzz::World *world = (fuzz::AbortOnInternalError(), new receive_fuzz::World);
    if (size < 1 || size > 5000)
        return 0;
    world->Build();
    world->Feed(data, size);
    // what the input left behind is freed with it: a leak shows at once
    world->TearDown();
    return 0;
}
