#ifndef VX_NAUTHENTICATION_H
#define VX_NAUTHENTICATION_H

// The entry points through which players log in. A login request names an
// authority, a user and the player's network object; the check runs
// elsewhere and its outcome comes back, on the main thread, through the
// result callback.
//
// No login checker exists yet: every request is refused. It is answered, at
// the next run of deferred calls, by a failed result with the error
// "$login_not_available", so that every caller's road runs to its end.

#include "nKrawall.h"

class nNetObject;
class tOutput;

class nAuthentication
{
public:
    typedef void UserPasswordCallback(const nKrawall::nPasswordRequest &, nKrawall::nPasswordAnswer &);
    typedef void LoginResultCallback(const nKrawall::nCheckResult &);

    // Setting a callback again replaces it.
    static void SetUserPasswordCallback(UserPasswordCallback *callback);
    static void SetLoginResultCallback(LoginResultCallback *callback);

    // Starts a login for the player; message is shown to the player's
    // client. False when none could start (one already runs for it).
    static bool RequestLogin(const tString &authority, const tString &user, nNetObject &player,
                             const tOutput &message);

    // Whether a login runs for exactly that player.
    static bool LoginInProcess(nNetObject *player);

    // Delivers the results of finished checks to the result callback (run
    // from the deferred calls; tests call it directly).
    static void DeliverResults();
    // Forgets pending checks and callbacks (tests).
    static void Reset();
};

#endif
