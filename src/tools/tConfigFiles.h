#ifndef VX_TCONFIGFILES_H
#define VX_TCONFIGFILES_H

// Configuration files.
//
// At start-up (and again on SIGHUP) the files are executed at access level 0
// in this fixed order:
//   "user.cfg"                 var directories (unknown names ignored silently)
//   "settings.cfg"             configuration directories
//   "settings_dedicated.cfg"   configuration directories
//   the "-e"/"--extraconfig" file, unless "NONE"   configuration directories
//   "moviepack/settings.cfg"   data directories
//   "autoexec.cfg"             configuration directories
//   "autoexec.cfg"             var directories
// A missing file is skipped silently. "INCLUDE <file>" and "SINCLUDE <file>"
// run further files ("SINCLUDE" is quiet when the file is missing).
// st_SaveConfig writes "user.cfg" (owner-only, mode 0600) in the var directory.
//
// Start-up:
//     st_LoadConfig();
//     ... compare "SAVED_IN_VERSION" with the program version, then
//     tConfigMigration::Migrate(savedVersion) ...

#include "tCallback.h"
#include "tString.h"

// Loads every configuration file in the fixed order. printChange: report
// changed values while loading (start-up and reload pass false).
void st_LoadConfig(bool printChange);
void st_LoadConfig();

// Writes "user.cfg" (nothing when the settings came from a playback).
void st_SaveConfig();

// The SIGHUP handler (only schedules st_DoHandleSigHup) and the reload it
// schedules: prints "$config_sighup", saves "user.cfg", loads everything again.
void st_HandleSigHup(int signal);
void st_DoHandleSigHup();

// The extra configuration file of "-e"/"--extraconfig" ("NONE": none).
tString &st_ExtraConfigFile();

// Asked before "user.cfg" is written: true when a saved item holds secrets
// (stored password hashes), which keep the file owner-only even when
// "PROTECT_SENSITIVE_FILES" is off.
class tConfigHoldsSecrets : public tCallbackOr
{
public:
    explicit tConfigHoldsSecrets(BOOLRETFUNC *function);
    static bool Exec();

private:
    static tCallbackOr *anchor_;
};

// Bound to "FIRST_USE": true until a user configuration has been saved and
// loaded again.
extern bool st_FirstUse;

// A version migration: a callback that receives the version that last saved
// the configuration. Declare one as a static object in the file that needs it:
//
//     static void Migrate(tString const &saved)
//     {
//         if (tConfigMigration::SavedBefore(saved, "0.2.9"))
//             ...
//     }
//     static tConfigMigration s_migrate(&Migrate);
class tConfigMigration
{
public:
    typedef void (*Callback)(tString const &savedVersion);

    explicit tConfigMigration(Callback callback);

    // Runs every migration in the order of registration.
    static void Migrate(tString const &savedVersion);
    // Whether version a is older than version b: 0.2.9 before 0.2.10,
    // 0.2.8.3 before 0.2.8.3.1, 0.2.9.1_alpha before 0.2.9.1.
    static bool SavedBefore(char const *a, char const *b);
};

#endif
