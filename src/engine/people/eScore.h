#ifndef VX_ESCORE_H
#define VX_ESCORE_H

// Scores and rankings: awards to players and teams (announced, logged in
// "scorelog.txt"), the gains of a round on the ladder log, stable sorting by
// score, text score tables and the list of online players. The members live
// with ePlayerNetID and eTeam; this header holds what stands beside them.

// The show-scores hooks: the "SCORE" action toggles the flag, game flow and
// the front end set it or the automatic flag. A dedicated server shows
// nothing itself.
void se_UserShowScores(bool show);
void se_SetShowScoresAuto(bool autoShow);
void se_AutoShowScores();
bool se_ShowScores();
bool se_ShowScoresAuto();

// a + b held within the int range: scores and their gains stop at the ends
// of the range instead of wrapping round
int se_SaturatedSum(long long a, long long b);

#endif
