#ifndef VX_TESTS_NETWORK_LOGIN_SUPPORT_H
#define VX_TESTS_NETWORK_LOGIN_SUPPORT_H

// Shared by the login-road tests: the bundled English texts, so that
// console lines can be compared with what an operator reads, and a clean
// receive loop and machine table.

#include "tDirectories.h"
#include "tLocale.h"
#include "nMachine.h"
#include "nReceive.h"
#include "nTestSupport.h"

inline void LoadEnglishOnce()
{
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    tDirectories::SetData(VX_DATA_DIR);
    tLocale::Load("languages.txt");
}

// The network, the receive loop's state and the machine table as a fresh
// server has them.
inline void ResetLoginRoad()
{
    ResetNetwork();
    sn_ResetReceiveState();
    nMachine::ClearAll();
    nMachine::ResetExpiry();
}

#endif
