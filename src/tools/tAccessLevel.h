#ifndef VX_TACCESSLEVEL_H
#define VX_TACCESSLEVEL_H

// Access levels.
//
// Every command line runs under a current access level, and every item of the
// setting registry requires one. A level is a small signed integer; the
// smaller the number, the more rights: 0 is the most powerful, a player who
// has not logged in holds 20. Before any scope grants a level the current
// level is 255, weaker than anything an item requires, so nothing guarded
// runs by accident.
//
// Typical use:
//
//     {
//         tCurrentAccessLevel level(0, true);   // console input: full rights
//         tConfItemBase::LoadAll(stream, true);
//     }                                          // previous level restored
//
//     static tConfItemFunc s_kick("KICK", &Kick);
//     static tAccessLevelSetter s_kickLevel(s_kick, 2);  // needs level 2
//
// Level names come from the language entries "$config_accesslevel_<n>".

#include "tString.h"

class tConfItemBase;

// Smaller is mightier. A plain integer, so that literals such as 0 or 20 can
// be passed wherever a level is expected.
typedef int tAccessLevel;

// The levels this module itself relies on.
enum
{
    tAccessLevel_Owner = 0,       // required by "ACCESS_LEVEL"
    tAccessLevel_Default = 1,     // what every item requires unless told otherwise
    tAccessLevel_Program = 20,    // required by "CASACL", and where it switches to by default
    tAccessLevel_Nobody = 255     // the current level before any scope sets one
};

// Scope under which commands run with a given level. Scopes nest strictly;
// the destructor restores the level that was current at construction.
class tCurrentAccessLevel
{
public:
    // Makes level current. Without allowElevation, a level mightier
    // (numerically smaller) than the current one is refused: the current
    // level stays as it is (st_Breakpoint is called). The scope restores the
    // remembered level on exit either way.
    tCurrentAccessLevel(tAccessLevel level, bool allowElevation = false);
    // Remembers the current level without changing it, so that whatever the
    // scope's code sets is undone at its end.
    tCurrentAccessLevel();
    ~tCurrentAccessLevel();

    // The level under which commands currently run.
    static tAccessLevel GetAccessLevel();
    // The resolved text of "$config_accesslevel_<level>".
    static tString GetName(tAccessLevel level);

private:
    tCurrentAccessLevel(tCurrentAccessLevel const &) = delete;
    tCurrentAccessLevel &operator=(tCurrentAccessLevel const &) = delete;

    // "CASACL" sets the level for the rest of its script without a scope of
    // its own; the enclosing tConfItemBase::LoadAll restores it.
    friend class tCasacl;
    static void SetAccessLevelUnscoped(tAccessLevel level);

    tAccessLevel lastLevel_;
    static tAccessLevel currentLevel_;
};

// Start-up object that sets the level an item requires. Declare it beside the
// item, in the file that owns the item.
class tAccessLevelSetter
{
public:
    tAccessLevelSetter(tConfItemBase &item, tAccessLevel level);
};

// Scope in which "CASACL" is refused (and spawning scripts too): resources
// included with "RINCLUDE", maps and "/admin" commands set it; the plain
// "INCLUDE" clears it for the included file.
class tCasaclPreventer
{
public:
    explicit tCasaclPreventer(bool prevent = true);
    ~tCasaclPreventer();

    // Whether "CASACL" is refused now.
    static bool InRInclude();

private:
    tCasaclPreventer(tCasaclPreventer const &) = delete;
    tCasaclPreventer &operator=(tCasaclPreventer const &) = delete;

    bool previous_;
};

#endif
