#ifndef VX_TESTS_NETWORK_LOGIN_SUPPORT_H
#define VX_TESTS_NETWORK_LOGIN_SUPPORT_H

// Shared by the login-road tests: the bundled English texts, so that
// console lines can be compared with what an operator reads.

#include "tDirectories.h"
#include "tLocale.h"

inline void LoadEnglishOnce()
{
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    tDirectories::SetData(VX_DATA_DIR);
    tLocale::Load("languages.txt");
}

#endif
