// Scores and rankings of players and teams.

#include "eScore.h"

#include <climits>
#include <cstdlib>
#include <vector>

#include "eLadderLog.h"
#include "eNameFilter.h"
#include "eNetGameObject.h"
#include "ePlayerNetID.h"
#include "eTeam.h"
#include "nNetwork.h"
#include "nServerMessages.h"
#include "tLocale.h"
#include "uInput.h"

namespace
{
// Stands in lastScore for "no base noted", which keeps a gain from being logged twice.
int const se_scoreUnset = INT_MIN;

// ------------------------------------------------------------ display hooks

bool se_showScores = false;
bool se_showScoresAuto = false;

bool se_ToggleScores(float value)
{
    // Only a positive value flips the display, so a key's release does not undo its press.
    if (value > 0)
        se_showScores = !se_showScores;
    return true;
}

uActionGlobalFunc &se_ScoreActionFunc()
{
    // Built on first use, so the action is fetched through its function at that moment and does
    // not depend on the order in which source files are initialized.
    static uActionGlobalFunc func(&su_StandardActions().score, &se_ToggleScores);
    return func;
}
struct eScoreActionInstaller
{
    // Runs at program start only to force the static above into being; without it the key would
    // have no handler until something else called the function.
    eScoreActionInstaller() { se_ScoreActionFunc(); }
} s_scoreActionInstaller;

// The award announcement: parameter 1 the name, parameter 2 the amount.
tOutput se_AwardMessage(tColoredString const &name, int points, tOutput const &win, tOutput const &lose)
{
    tOutput const &reason = points > 0 ? win : lose;
    tColoredString shown(name);
    shown << "0xRESETT";
    // the parameters go first: the texts after them are printed with them
    tOutput message;
    message.SetTemplateParameter(1, shown.c_str());
    // wide: the most negative int has no opposite
    message.SetTemplateParameter(2, std::llabs(static_cast<long long>(points)));
    // An empty reason picks a default text by the sign of the points. Zero would count as a loss,
    // but both callers return before announcing zero.
    if (reason.IsEmpty())
        message.AddLocale(points > 0 ? "player_win_default" : "player_lose_default");
    else
        message << reason;
    return message;
}

// Stable in-place sort by exchanging neighbours until a sweep exchanges
// nothing; worse(a, b) is true when b must stand before a.
template <class T, class Worse, class Swap>
void se_BubbleSort(tList<T> &list, Worse worse, Swap swap)
{
    bool exchanged = true;
    while (exchanged)
    {
        exchanged = false;
        // Each sweep runs from the end to the front, so the best entry reaches the front in one
        // sweep: scores 1, 2, 3 become 3, 1, 2 and then 3, 2, 1. The comparison must be strict,
        // since equal neighbours that count as worse would be exchanged forever.
        for (int i = list.Len() - 2; i >= 0; --i)
            if (worse(list(i), list(i + 1)))
            {
                swap(i, i + 1);
                exchanged = true;
            }
    }
}

// Rebuilds a list in the given order; the positions follow.
template <class T, class Position>
void se_Relist(tList<T> &list, std::vector<T *> const &order, Position position)
{
    for (int i = list.Len() - 1; i >= 0; --i)
    {
        T *e = list(i);
        // The position is handed over by reference, so the list itself updates the element's index
        // field on removal and again on adding.
        list.Remove(e, position(e));
    }
    for (T *e : order)
        list.Add(e, position(e));
}

template <class T>
bool se_SwapValid(tList<T> const &list, int a, int b)
{
    // Equal or out-of-range positions turn a swap into a no-op, so callers need not check them
    // first.
    return a >= 0 && b >= 0 && a != b && a < list.Len() && b < list.Len();
}
} // namespace

int se_SaturatedSum(long long a, long long b)
{
    // Adding in long long keeps the sum of two int values from overflowing before it is clipped:
    // INT_MAX plus 1 yields INT_MAX.
    long long const sum = a + b;
    return static_cast<int>(sum < INT_MIN ? INT_MIN : sum > INT_MAX ? INT_MAX : sum);
}

void se_UserShowScores(bool show)
{
    se_showScores = show;
}

void se_SetShowScoresAuto(bool autoShow)
{
    se_showScoresAuto = autoShow;
}

void se_AutoShowScores()
{
    // This only ever switches the table on; hiding it again is left to the toggle or to
    // se_UserShowScores.
    if (se_showScoresAuto)
        se_showScores = true;
}

bool se_ShowScores()
{
    return se_showScores;
}

bool se_ShowScoresAuto()
{
    return se_showScoresAuto;
}

// ------------------------------------------------------------ player awards

void ePlayerNetID::AddScore(int points, tOutput const &reasonWin, tOutput const &reasonLose)
{
    // the score stops at the ends of its range: what is announced and logged
    // is what was really added, nothing at all when the score is at its end
    int const added = se_SaturatedSum(score, points) - score;
    // With a score of INT_MAX - 3 and 10 points, added is 3; at INT_MAX it is 0 and the call ends
    // here.
    if (added == 0)
        return;
    score += added;
    // This has to be the one-argument overload: the one with reasons hands a lone player's points
    // back to this method, and the two would call each other.
    if (currentTeam)
        currentTeam->AddScore(added);

    tOutput message = se_AwardMessage(coloredName, added, reasonWin, reasonLose);
    sn_ConsoleOut(message);
    RequestSync();
    se_SaveToScoreFile(message);
}

void eTeam::AddScore(int points, tOutput const &reasonWin, tOutput const &reasonLose)
{
    if (points == 0)
        return;
    // In a team limited to one player the points go through that player, whose own AddScore passes
    // them on to the team. The return below keeps the team from being credited twice.
    if (NumPlayers() == 1 && maxPlayersLocal_ == 1)
    {
        if (ePlayerNetID *p = Player(0))
        {
            p->AddScore(points, reasonWin, reasonLose);
            return;
        }
    }
    // The result, not the requested points, is what gets announced, because the team may have
    // gained less.
    int const added = AddScore(points);
    if (added == 0)
        return;
    tOutput message = se_AwardMessage(GetColoredName(), added, reasonWin, reasonLose);
    sn_ConsoleOut(message);
    RequestSync();
    se_SaveToScoreFile(message);
}

// ------------------------------------------------------------ resets and gains

void ePlayerNetID::ResetScore()
{
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
        if (ePlayerNetID *p = se_PlayerNetIDs(i))
        {
            p->score = 0;
            if (sn_GetNetState() == nSERVER)
                p->RequestSync();
        }
    for (int i = eTeam::teams.Len() - 1; i >= 0; --i)
        if (eTeam *t = eTeam::teams(i))
            t->ResetScore();
    // Must come after the scores are cleared: a base of 30 kept from before would make the next
    // logged gain 30 too low.
    ResetScoreDifferences();
}

void ePlayerNetID::ResetScoreDifferences()
{
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
    {
        ePlayerNetID *p = se_PlayerNetIDs(i);
        // Only humans with a game object get a new base. Anyone else keeps the old lastScore, so a
        // player whose gain was already logged stays unset and is skipped next time.
        if (p && p->object && p->IsHuman())
            p->lastScore = p->score;
    }
    eTeam::ResetScoreDifferences();
}

void ePlayerNetID::LogScoreDifference()
{
    if (lastScore == se_scoreUnset || !IsHuman())
        return;
    // The gain is the score minus the base, for example 26 - 20 = 6. It is widened before the
    // subtraction because two scores far apart can differ by more than an int holds.
    int const gain = se_SaturatedSum(score, -static_cast<long long>(lastScore));
    // Clearing the base makes a second call log nothing until ResetScoreDifferences sets a new
    // one.
    lastScore = se_scoreUnset;
    se_ladderRoundScore << gain << userName;
    // The team field is added only for players on a team, so readers of the log must accept lines
    // without it.
    if (currentTeam)
        se_ladderRoundScore << se_FilterName(currentTeam->Name());
    se_ladderRoundScore.write();
}

void ePlayerNetID::LogScoreDifferences()
{
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
        if (ePlayerNetID *p = se_PlayerNetIDs(i))
            p->LogScoreDifference();
    eTeam::LogScoreDifferences();
}

// ------------------------------------------------------------ sorting

void ePlayerNetID::SwapPlayersNo(int a, int b)
{
    if (!se_SwapValid(se_PlayerNetIDs, a, b))
        return;
    std::vector<ePlayerNetID *> order;
    for (int i = 0; i < se_PlayerNetIDs.Len(); ++i)
        order.push_back(se_PlayerNetIDs(i));
    std::swap(order[a], order[b]);
    // The lambda returns a reference to listID, not a copy, because the list writes the new
    // position through it.
    se_Relist(se_PlayerNetIDs, order, [](ePlayerNetID *p) -> int & { return p->listID; });
}

void ePlayerNetID::SortByScore()
{
    std::vector<ePlayerNetID *> order;
    for (int i = 0; i < se_PlayerNetIDs.Len(); ++i)
        order.push_back(se_PlayerNetIDs(i));
    auto worse = [](ePlayerNetID const *a, ePlayerNetID const *b) {
        // An empty entry counts as worse than any player and sinks to the end; two empty entries
        // are left as they are.
        if (!a || !b)
            return !a && b;
        if (a->score != b->score)
            return a->score < b->score;
        // At equal scores the player without a team is worse. Scores 10 (no team), 10 (team) and
        // 12 end as 12, 10 (team), 10 (no team).
        return !a->currentTeam && b->currentTeam;
    };
    // the same neighbour exchanges on a copy; the list is rebuilt once
    bool exchanged = true, any = false;
    while (exchanged)
    {
        exchanged = false;
        for (size_t i = 0; i + 1 < order.size(); ++i)
            if (worse(order[i], order[i + 1]))
            {
                std::swap(order[i], order[i + 1]);
                exchanged = any = true;
            }
    }
    // A list already in order is not touched, so calling this often costs just one sweep.
    if (any)
        se_Relist(se_PlayerNetIDs, order, [](ePlayerNetID *p) -> int & { return p->listID; });
}

void eTeam::SwapTeamsNo(int a, int b)
{
    if (!se_SwapValid(teams, a, b))
        return;
    std::vector<eTeam *> order;
    for (int i = 0; i < teams.Len(); ++i)
        order.push_back(teams(i));
    std::swap(order[a], order[b]);
    se_Relist(teams, order, [](eTeam *t) -> int & { return t->listID_; });
}

void eTeam::SortByScore()
{
    // Unlike the player sort, this works on the live list, and each exchange rebuilds it through
    // SwapTeamsNo. Empty entries never compare as worse and are not moved for their own sake.
    se_BubbleSort(
        teams, [](eTeam const *a, eTeam const *b) { return a && b && a->score_ < b->score_; },
        [](int a, int b) { SwapTeamsNo(a, b); });
}

// ------------------------------------------------------------ score tables

tString ePlayerNetID::Ranking(int max, bool cut)
{
    // Asking for the table reorders the shared player list, so positions read before this call may
    // no longer fit.
    SortByScore();
    if (se_PlayerNetIDs.Len() == 0)
        return tString(tOutput("$player_scoretable_nobody"));

    tColoredString out;
    out << tColoredStringProxy(1, .5f, .5f) << tOutput("$player_scoretable_name") << "0xRESETT";
    out.SetPos(17, cut);
    out << tOutput("$player_scoretable_alive");
    out.SetPos(24, cut);
    out << tOutput("$player_scoretable_score");
    out.SetPos(31, cut);
    out << tOutput("$player_scoretable_ping");
    out.SetPos(37, cut);
    out << tOutput("$player_scoretable_team");
    out.SetPos(53, cut);
    out << "\n";

    int const count = se_PlayerNetIDs.Len();
    // With 10 players, a max of 4 gives 4 rows and a closing "..." line, while 0, -1 or 12 gives
    // all 10 rows.
    int const rows = (max <= 0 || max >= count) ? count : max;
    for (int i = 0; i < rows; ++i)
    {
        ePlayerNetID *p = se_PlayerNetIDs(i);
        if (!p)
            continue;
        // each row is padded on its own, so that columns count from its start
        tColoredString line;
        line << p->coloredName;
        line.SetPos(17, false);
        // A dead player may still hold its object, so having one is not enough to be shown as
        // alive.
        if (p->object && p->object->Alive())
            line << tColoredStringProxy(0, 1, 0) << tOutput("$player_scoretable_alive_yes") << "0xRESETT";
        else
            line << tColoredStringProxy(1, 0, 0) << tOutput("$player_scoretable_alive_no") << "0xRESETT";
        line.SetPos(24, cut);
        line << p->score;
        // The row of a disconnected player ends after the score with the inactive text; ping and
        // team are left out.
        if (p->disconnected)
            line << tOutput("$player_scoretable_inactive");
        else
        {
            line.SetPos(31, cut);
            // The ping is shown in thousandths: 0.25 appears as 250.
            line << static_cast<int>(p->ping * 1000);
            line.SetPos(37, cut);
            if (p->currentTeam)
            {
                line << tColoredString::RemoveColors(p->currentTeam->Name().c_str());
                line.SetPos(53, cut);
            }
        }
        out << line << "\n";
    }
    if (rows < count)
        out << "...\n";
    return out;
}

tString eTeam::Ranking(int max, bool cut)
{
    SortByScore();
    // Without teams the result is an empty string, where the player table returns a text.
    if (teams.Len() == 0)
        return tString();

    tColoredString out;
    out << tColoredStringProxy(1, .5f, .5f) << tOutput("$team_scoretable_name") << tColoredStringProxy(1, 1, 1);
    out.SetPos(24, cut);
    out << tOutput("$team_scoretable_score") << "\n";

    int const count = teams.Len();
    int const rows = (max <= 0 || max >= count) ? count : max;
    for (int i = 0; i < rows; ++i)
    {
        eTeam *t = teams(i);
        if (!t)
            continue;
        tColoredString line;
        line << tColoredStringProxy(t->r_ / 15.f, t->g_ / 15.f, t->b_ / 15.f) << t->name_;
        line.SetPos(24, cut);
        line << tColoredStringProxy(1, 1, 1);
        line.SetPos(24, cut);
        line << t->score_ << "\n";
        out << line;
    }
    if (rows < count)
        out << "...\n";
    return out;
}

// ------------------------------------------------------------ online players

void ePlayerNetID::RankingLadderLog()
{
    SortByScore();
    int humans = 0;
    for (int i = 0; i < se_PlayerNetIDs.Len(); ++i)
    {
        ePlayerNetID *p = se_PlayerNetIDs(i);
        // Players owned by 0, the server itself, are neither listed nor counted.
        if (!p || p->Owner() == 0)
            continue;
        se_ladderOnlinePlayer << p->userName;
        // The number of fields tells the state: a name alone is disconnected, name and ping is
        // without a team, and a third field names the team.
        if (p->disconnected)
        {
            se_ladderOnlinePlayer.write();
            continue;
        }
        se_ladderOnlinePlayer << p->ping;
        if (p->currentTeam)
        {
            se_ladderOnlinePlayer << se_FilterName(p->currentTeam->Name());
            // Counts connected players on a team, not everyone listed: of five lines, one
            // disconnected and one without a team, NUM_HUMANS gets 3.
            ++humans;
        }
        se_ladderOnlinePlayer.write();
    }
    se_ladderNumHumans << humans;
    se_ladderNumHumans.write();
}

// ------------------------------------------------------------ returning users

void ePlayerNetID::GetScoreFromDisconnectedCopy()
{
    // Walking down from the end lets the loop remove the current entry without skipping those
    // still to come.
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
    {
        // Handing over an object runs other code that may shorten the list by more than one entry,
        // so the index is checked again.
        if (i >= se_PlayerNetIDs.Len())
            continue;
        ePlayerNetID *copy = se_PlayerNetIDs(i);
        // A copy qualifies only if it is marked disconnected, belongs to the server and has the
        // same user name as this player.
        if (!copy || copy == this || !copy->disconnected || copy->Owner() != 0 || copy->userName != userName)
            continue;
        // the copy may hold the last reference to itself through the list
        tJUST_CONTROLLED_PTR<ePlayerNetID> keep(copy);
        copy->RequestSync();
        RequestSync();
        score = copy->score;

        eNetGameObject *obj = copy->object;
        if (obj)
        {
            // Keeps the object alive between the moment the copy lets go of it and the moment this
            // player takes it.
            tJUST_CONTROLLED_PTR<eNetGameObject> keep(obj);
            copy->object = nullptr;
            ControlObject(obj);
        }
        if (object)
            chatting = true;
        // Clearing the mark keeps this copy from matching again if something still holds it after
        // its removal.
        copy->disconnected = false;
        se_PlayerNetIDs.Remove(copy, copy->listID);
        // The copy's name no longer counts as taken, so name checks remembered from before the
        // removal must be made again.
        se_NameChecksChanged();
    }
}
