#ifndef VX_ETEAMWISH_H
#define VX_ETEAMWISH_H

// Turning the team wishes of all players into membership, as the per-round
// player update does (server only). The per-player operations are members of
// ePlayerNetID (SetTeamWish, SetTeam, UpdateTeam, FindDefaultTeam,
// CreateNewTeam ...), defined in eTeamWish.cpp.

// Applies every wish that the wished team accepts now, until none is left.
void se_ApplyAcceptedTeamWishes();
// As that, and gives teamless players with a pending wish a default team,
// until nothing changes.
void se_ApplyTeamWishes();
// The closing pass: wishes that stay pending are announced, or set back to
// the current team where they cannot come true.
void se_CloseTeamWishes();
// Both, in that order.
void se_ResolveTeamWishes();
// The positions players asked for before they had a team, carried out in
// ascending order of the position; the list is emptied.
void se_DoPrejoinShuffles();
// Forgets the positions asked for (game end, tests).
void se_ClearPrejoinShuffles();

#endif
