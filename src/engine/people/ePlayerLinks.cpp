// The default call tables of the player identity's neighbours.

#include "ePlayerLinks.h"

namespace
{
// Holds the current call table for each neighbour of the player identity: teams, game objects,
// player life and voters. Each pointer starts at its default table, and the setters turn null back
// into that default, so the getters dereference without a check.
ePlayerTeamCalls s_defaultTeamCalls;
ePlayerObjectCalls s_defaultObjectCalls;
ePlayerLifeCalls s_defaultLifeCalls;
ePlayerTeamCalls *s_teamCalls = &s_defaultTeamCalls;
ePlayerObjectCalls *s_objectCalls = &s_defaultObjectCalls;
ePlayerLifeCalls *s_lifeCalls = &s_defaultLifeCalls;
ePlayerVoterCalls s_defaultVoterCalls;
ePlayerVoterCalls *s_voterCalls = &s_defaultVoterCalls;
} // namespace

ePlayerTeamCalls &se_TeamCalls()
{
    return *s_teamCalls;
}

ePlayerObjectCalls &se_ObjectCalls()
{
    return *s_objectCalls;
}

ePlayerLifeCalls &se_LifeCalls()
{
    return *s_lifeCalls;
}

void se_SetTeamCalls(ePlayerTeamCalls *calls)
{
    // Only the pointer changes, so a reference obtained earlier from se_TeamCalls still leads to
    // the previous table.
    s_teamCalls = calls ? calls : &s_defaultTeamCalls;
}

void se_SetObjectCalls(ePlayerObjectCalls *calls)
{
    s_objectCalls = calls ? calls : &s_defaultObjectCalls;
}

void se_SetLifeCalls(ePlayerLifeCalls *calls)
{
    s_lifeCalls = calls ? calls : &s_defaultLifeCalls;
}

ePlayerVoterCalls &se_VoterCalls()
{
    return *s_voterCalls;
}

void se_SetVoterCalls(ePlayerVoterCalls *calls)
{
    s_voterCalls = calls ? calls : &s_defaultVoterCalls;
}
