/*
 * Lets login tests compare messages by identifier and parameters instead of by translated wording.
 * A test first installs the echo language, then runs login code, and passes a resulting nErrorText
 * through the conversion helper to get a plain std::string it can compare. The two steps are
 * linked only through the language that is loaded, so the order matters: text resolved before the
 * echo language is in place cannot be expected to have the echoed form.
 */
#ifndef VX_TESTS_NETWORK_LOGINS_SUPPORT_H
#define VX_TESTS_NETWORK_LOGINS_SUPPORT_H

// Shared by the login tests: a language in which every login message shows
// its identifier and parameters ("login_error_pharm(a,b)").

#include <string>

#include "nKrawall.h"
#include "support/echo_language.h"

// Builds the language text from the table of identifiers and hands it to the loader under the same
// language name, "LoginsTest", which has to match in both calls.
inline void UseLoginsLanguage()
{
    // Each number is how many parameters the echoed message shows: login_error_pharm has 2 and so
    // reads "login_error_pharm(a,b)", while login_error_timeout has 0 and shows none. When a login
    // message gains or loses a parameter, its number here must change too, or the echo no longer
    // reflects what the code passes. Identifiers absent from the table are left to the fallback
    // given as the last argument.
    LoadEchoLanguage("logins_test.txt",
                     EchoLanguageText("LoginsTest",
                                      {
                                          {"local_user_syntax", 0},
                                          {"local_team_syntax", 0},
                                          {"md5_password_removed", 1},
                                          {"md5_password_remove_notfound", 1},
                                          {"login_message_requested", 3},
                                          {"login_message_delayed", 0},
                                          {"login_message_responded", 4},
                                          {"login_error_local_nouser", 1},
                                          {"login_error_local_password", 1},
                                          {"login_error_methodmismatch", 0},
                                          {"login_error_noremote", 1},
                                          {"login_error_invalidurl_illegal_hostname", 1},
                                          {"login_error_invalidurl_illegal_port", 1},
                                          {"login_error_invalidurl_illegal_path", 1},
                                          {"login_error_invalidurl_slash", 1},
                                          {"login_error_invalidurl_defaultport", 1},
                                          {"login_error_invalidurl_rawip", 1},
                                          {"login_error_invalidurl_notfound", 1},
                                          {"login_error_invalidurl_noplace", 1},
                                          {"login_error_invalidurl_lookuptimeout", 1},
                                          {"login_error_connecttimeout", 1},
                                          {"login_error_noanswer", 1},
                                          {"login_error_internal_address", 1},
                                          {"login_error_blacklist", 1},
                                          {"login_error_whitelist", 1},
                                          {"login_error_nomethodlist", 3},
                                          {"login_error_nomethod", 3},
                                          {"login_error_nomethodproperties", 3},
                                          {"login_error_password", 1},
                                          {"login_error_nouser", 1},
                                          {"login_error_unknown", 2},
                                          {"login_error_unexpected_answer", 2},
                                          {"login_error_invalidclaim", 2},
                                          {"login_error_aborted", 0},
                                          {"login_error_pharm_cheap", 1},
                                          {"login_error_pharm", 2},
                                          {"login_error_serverdns", 1},
                                          {"login_error_username_mismatch", 2},
                                          {"login_error_timeout", 0},
                                      }),
                     "LoginsTest", EchoFallback::Bundled);
}

// The resolved text of an error.
inline std::string ErrorOf(const nKrawall::nErrorText &error)
{
    // The temporary tString lives until the end of the full expression, so its characters are
    // copied into the std::string before c_str() would dangle.
    return std::string(tString(error.ToOutput()).c_str());
}

#endif
