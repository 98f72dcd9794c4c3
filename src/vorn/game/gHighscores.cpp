/*
 * Keeps ranked tables of user names and scores, lets results move entries up and down, and stores
 * them as text files. The base class holds the names and the template the scores, as two parallel
 * arrays, so a swap has to reach both. A result goes from Find, which yields a slot, through
 * checkPos or the ladder's winner to MoveIntoPlace, whose swaps tell online players of their new
 * place. An empty name marks a free slot, and a save ends there. Slot numbers go stale once an
 * entry moves and must then be looked up again.
 */
#include "gHighscores.h"

#include <algorithm>
#include <climits>
#include <sstream>
#include <vector>

#include "eNetGameObject.h"
#include "ePlayerLifecycle.h"
#include "ePlayerNetID.h"
#include "eTeam.h"
#include "nLogin.h"
#include "nServerMessages.h"
#include "tConfiguration.h"
#include "tDirectories.h"
#include "tRecorder.h"

// ------------------------------------------------------------- settings

float sg_ladderMinBet = 1;
// In percent of the score: at 10, a score of 50 bets 5. The minimum bet takes over where this
// gives less.
float sg_ladderPercentBet = 10;
// In percent of the pot, taken off before the winners share it.
float sg_ladderTax = 1;
float sg_ladderLosePercentOnLoad = 0.2f;
float sg_ladderLoseMinOnLoad = 0.2f;
float sg_ladderGainExtra = 1;

namespace
{
tSettingItem<float> sg_ladderMinBetConf("LADDER_MIN_BET", sg_ladderMinBet);
tSettingItem<float> sg_ladderPercentBetConf("LADDER_PERCENT_BET", sg_ladderPercentBet);
tSettingItem<float> sg_ladderTaxConf("LADDER_TAX", sg_ladderTax);
tSettingItem<float> sg_ladderLosePercentOnLoadConf("LADDER_LOSE_PERCENT_ON_LOAD", sg_ladderLosePercentOnLoad);
tSettingItem<float> sg_ladderLoseMinOnLoadConf("LADDER_LOSE_MIN_ON_LOAD", sg_ladderLoseMinOnLoad);
tSettingItem<float> sg_ladderGainExtraConf("LADDER_GAIN_EXTRA", sg_ladderGainExtra);

// the name takes the tenth character of a line
int const sg_nameColumn = 9;

// tells the player the text as a console line
void sg_Tell(ePlayerNetID *player, tOutput const &text)
{
    // Callers pass the result of online() straight in, which is null when nobody with that name is
    // playing.
    if (player)
        sn_ConsoleOut(text, player->Owner());
}

// the four closing messages of an entry that was placed: moved or stayed,
// to the top or elsewhere; prefix is "$highscore" or "$ladder"
void sg_AddPlacement(tOutput &message, char const *prefix, int position, bool moved)
{
    // Positions count from 0 in the tables and from 1 in messages.
    message.SetTemplateParameter(4, position + 1);
    std::string id = std::string(prefix) + (moved ? "_message_move_" : "_message_stay_") +
                     (position == 0 ? "top" : "pos");
    message << id.c_str();
    message << "\n";
}

// a + b without leaving the int range
int sg_SaturatingAdd(int a, int b)
{
    // The sum is formed in the wider type, as an int sum could overflow before it is clamped:
    // INT_MAX plus 1 stays INT_MAX.
    long long sum = static_cast<long long>(a) + b;
    return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, sum)));
}

// whether the first entry of the line holds a score; the name is the rest
template <class T>
bool sg_ParseLine(tString const &line, T &score, tString &name)
{
    std::istringstream in(line.c_str());
    if (!(in >> score))
        return false;
    name.ReadLine(in);
    // a line without a name would make a free slot in the middle of the
    // table, which ends every save there
    return !name.Empty();
}
} // namespace

// ---------------------------------------------------------------- tables

tList<gHighscoresBase> gHighscoresBase::highscoreList;

// The tables must be defined after highscoreList: their constructors add themselves to it, and
// objects of one source file are built in the order they are written.
highscores<int> highscore("highscores.txt", "$highscore_description", 100);
highscores<int> highscore_won_rounds("won_rounds.txt", "$won_rounds_description");
highscores<int> highscore_won_matches("won_matches.txt", "$won_matches_description");
ladder highscore_ladder("ladder.txt", "$ladder_description");

std::string sg_HighscoreLine(tString const &score, tString const &name)
{
    std::string line = score.c_str();
    // "120" gets six blanks, so the name starts at index 9. A score of nine characters takes the
    // other branch, and its one blank puts the name at index 9 too.
    if (static_cast<int>(line.size()) < sg_nameColumn)
        line.append(sg_nameColumn - line.size(), ' ');
    else
        line += ' ';
    line += name.c_str();
    line += '\n';
    return line;
}

gHighscoresBase::gHighscoresBase(char const *fileName_, char const *description_, int maxSize_)
    : id(-1), fileName(fileName_), description(description_), maxSize(maxSize_)
{
    highscoreList.Add(this, id);
}

gHighscoresBase::~gHighscoresBase()
{
    highscoreList.Remove(this, id);
}

void gHighscoresBase::LoadAll()
{
    for (int i = highscoreList.Len() - 1; i >= 0; --i)
        highscoreList(i)->Load();
}

void gHighscoresBase::SaveAll()
{
    for (int i = highscoreList.Len() - 1; i >= 0; --i)
        highscoreList(i)->Save();
}

// The downward scan overwrites found at each match, so the lowest one wins, even a free slot
// standing before the name. Without add, the result may equal the number of entries; such an index
// may be used with [], which grows the array, but not for plain reading.
int gHighscoresBase::Find(char const *name, bool add)
{
    int found = names.Len();
    for (int i = names.Len() - 1; i >= 0; --i)
        if (names(i).Empty() || names(i) == name)
            found = i;
    if (add && (found == names.Len() || names(found).Empty()))
        names[found] = name;
    return found;
}

ePlayerNetID *gHighscoresBase::online(int i) const
{
    // Find may return an index one past the end, and a free slot must not match a player whose
    // user name is empty.
    if (i < 0 || i >= names.Len() || names(i).Empty())
        return nullptr;
    for (int p = se_PlayerNetIDs.Len() - 1; p >= 0; --p)
    {
        ePlayerNetID *player = se_PlayerNetIDs(p);
        if (player && player->IsHuman() && player->GetUserName() == names(i))
            return player;
    }
    return nullptr;
}

void gHighscoresBase::swap_entries(int a, int b)
{
    std::swap(names[a], names[b]);

    // The names are already swapped here, so a is the new place of the player who is told. The
    // other player involved hears nothing from this call.
    ePlayerNetID *player = online(a);
    if (!player)
        return;
    tColoredString name;
    name << *player << tColoredString::ColorString(1, .5, .5);
    tOutput message;
    message.SetTemplateParameter(1, name);
    message.SetTemplateParameter(2, names(b));
    message.SetTemplateParameter(3, a + 1);
    message.SetTemplateParameter(4, tString(description));
    message << (a < b ? "$league_message_rose" : "$league_message_dropped");
    message << "\n";
    sg_Tell(player, message);
}

void gHighscoresBase::greet_this(ePlayerNetID *player, tOutput &output)
{
    // Looking up without add keeps a mere greeting from entering the player. With 5 entries an
    // unknown name gives p = 5, and 6 > 5 selects the text for newcomers.
    int p = Find(player->GetUserName(), false);
    output.SetTemplateParameter(1, p + 1);
    output.SetTemplateParameter(2, names.Len());
    output.SetTemplateParameter(3, tString(description));
    output << (p + 1 > names.Len() ? "$league_message_greet_new" : "$league_message_greet");
}

void gHighscoresBase::Sort()
{
    // Sorting by swap_entries keeps scores with their names. A table already in order makes no
    // swap and so sends no message.
    for (int i = 1; i < names.Len(); ++i)
        for (int j = i; j > 0 && !inorder(j - 1, j); --j)
            swap_entries(j - 1, j);
}

// Expects the other entries to be in order. With 50, 40, 30 and the last raised to 45, the entry
// passes 40, stops below 50, and 1 is returned.
int gHighscoresBase::MoveIntoPlace(int i)
{
    while (i > 0 && !inorder(i - 1, i))
    {
        swap_entries(i - 1, i);
        --i;
    }
    while (i + 1 < names.Len() && !inorder(i, i + 1))
    {
        // The arguments are reversed against the upward loop: the moved entry's new place comes
        // first, and a > b selects the message for a drop.
        swap_entries(i + 1, i);
        ++i;
    }
    return i;
}

tString gHighscoresBase::SaveName() const
{
    tString name(fileName);
    if (tRecorder::IsPlayingBack())
        name << ".playback";
    return name;
}

int gHighscoresBase::SavedCount() const
{
    int n = names.Len();
    if (maxSize > 0 && maxSize < n)
        n = maxSize;
    // A free slot would give a line without a name, which loading rejects, so the count ends
    // before it.
    for (int i = 0; i < n; ++i)
        if (names(i).Empty())
            return i;
    return n;
}

// ------------------------------------------------------- typed tables

template <class T>
void highscores<T>::swap_entries(int a, int b)
{
    std::swap(scores[a], scores[b]);
    gHighscoresBase::swap_entries(a, b);
}

template <class T>
void highscores<T>::Truncate(int n)
{
    // slots keep their contents when an array shrinks: clear them, so that
    // a later growth finds free slots
    for (int i = std::max(names.Len(), scores.Len()) - 1; i >= n; --i)
    {
        names[i] = "";
        scores[i] = T();
    }
    names.SetLen(n);
    scores.SetLen(n);
}

template <class T>
void highscores<T>::Clear()
{
    Truncate(0);
}

template <class T>
bool highscores<T>::inorder(int a, int b)
{
    // Equal scores count as in order, so a newcomer who ties stays below the entry that was there
    // first.
    return names[b].Empty() || scores[a] >= scores[b];
}

template <class T>
std::string highscores<T>::Text()
{
    std::string text;
    int n = SavedCount();
    for (int i = 0; i < n; ++i)
    {
        tString score;
        score << scores[i];
        text += sg_HighscoreLine(score, names(i));
    }
    return text;
}

template <class T>
void highscores<T>::Save()
{
    // The order matters for a limited table: Text keeps just the first maxSize entries, so the
    // lowest scores must be last before the cut.
    Sort();
    // a table that cannot be written stays as it was on disk
    tDirectories::Var().Replace(SaveName(), Text());
}

template <class T>
void highscores<T>::Load()
{
    // a save cut short leaves its temporary file; the table it would have
    // replaced is complete
    tDirectories::Var().RemoveStaleTemporary(fileName);
    tTextFileRecorder file(tDirectories::Var(), fileName);
    // Filling starts at slot 0 without clearing, so entries beyond the file's lines stay; a filled
    // table needs Clear before it is loaded again. The index advances for accepted lines only,
    // which leaves no gap.
    int i = 0;
    while (!file.EndOfFile())
    {
        tString line = file.GetLine();
        T score{};
        tString name;
        // a damaged line is passed over rather than taken for a free slot
        if (!sg_ParseLine(line, score, name))
            continue;
        names[i] = name;
        scores[i] = score;
        ++i;
    }
}

// The index i has to come from Find for this very name. It may be one past the end: names[i] then
// adds an empty slot, which makes the entry a new one. A new entry is taken whatever its score,
// while an equal score does not count as an improvement.
template <>
void highscores<int>::checkPos(int i, tString const &name, int score)
{
    tOutput message;
    message.SetTemplateParameter(1, name);
    message.SetTemplateParameter(2, tString(description));
    message.SetTemplateParameter(3, score);

    bool isNew = names[i].Empty();
    if (isNew)
    {
        names[i] = name;
        message << "$highscore_message_entered";
    }
    else if (scores[i] >= score)
        return;
    else
        message << "$highscore_message_improved";
    scores[i] = score;

    int position = MoveIntoPlace(i);
    sg_AddPlacement(message, "$highscore", position, isNew || position != i);
    // The entry may have moved, so the player is looked up at its final position, not at i.
    sg_Tell(online(position), message);
}

template <>
void highscores<int>::Add(eTeam *team, int points)
{
    if (!team || team->NumHumanPlayers() <= 0)
        return;
    for (int m = team->NumPlayers() - 1; m >= 0; --m)
    {
        ePlayerNetID *player = team->Player(m);
        if (!player || !player->IsHuman())
            continue;
        tString name = player->GetUserName();
        // a free slot is left to checkPos, which announces the new entry
        int i = Find(name, false);
        int base = !names[i].Empty() ? scores[i] : 0;
        // Since checkPos takes only a higher score, zero or negative points leave an existing
        // entry alone but still enter a new name.
        checkPos(i, name, sg_SaturatingAdd(base, points));
    }
}

// The template bodies live in this file, so other units rely on these instantiations, which must
// follow the specialisations. For float, Add and checkPos have no body: calling them on the ladder
// would not link.
template class highscores<int>;
template class highscores<float>;

// ---------------------------------------------------------------- ladder

void ladder::Load()
{
    highscores<float>::Load();
    Sort();
    // The loss is the larger of the fixed minimum and the percentage. At the defaults a score of
    // 50 loses 0.2 (0.2 percent would be 0.1) and one of 1000 loses 2. The order survives this, so
    // everything after the first negative score can be cut off below.
    for (int i = scores.Len() - 1; i >= 0; --i)
        scores[i] -= std::max(sg_ladderLoseMinOnLoad, scores[i] * sg_ladderLosePercentOnLoad / 100);
    for (int i = 0; i < names.Len(); ++i)
        if (scores[i] < 0)
        {
            Truncate(i);
            break;
        }
}

void ladder::winner(eTeam *team)
{
    // A team without humans has nobody to pay, and the share below divides by their number.
    if (!team || team->NumHumanPlayers() <= 0)
        return;

    struct Participant
    {
        ePlayerNetID *player;
        tString name;
        float bet;
        bool isNew;
    };
    std::vector<Participant> participants;
    for (int p = se_PlayerNetIDs.Len() - 1; p >= 0; --p)
    {
        ePlayerNetID *player = se_PlayerNetIDs(p);
        if (player && player->IsHuman() &&
            (player->CurrentTeam() == team || eTeam::Enemies(team, player)))
            participants.push_back({player, player->GetUserName(), 0, false});
    }
    if (participants.size() < 2)
        return;

    // Two passes are needed: the share depends on the whole pot, so every bet is fixed before a
    // score changes.
    float pot = 0;
    for (Participant &p : participants)
    {
        int i = Find(p.name, false);
        // Must be determined before the next call, which gives the name its slot and would make a
        // newcomer look known.
        p.isNew = i == names.Len() || names(i).Empty();
        i = Find(p.name, true);
        // A loser can end below zero, as the minimum bet may exceed his score: from 0 he falls to
        // -1. He starts again from 0 at his next bet. For a newcomer the write also extends scores
        // to match names.
        if (p.isNew || scores[i] < 0)
            scores[i] = 0;
        p.bet = std::max(scores[i] * sg_ladderPercentBet / 100, sg_ladderMinBet);
        pot += p.bet;
    }
    float tax = sg_ladderTax * pot;
    // The tax is still times 100 here. Bets of 5 and 1 make a pot of 6 and a tax of 6, so a single
    // winner gets 6 - 0.06 = 5.94.
    float share = (pot - tax / 100) / team->NumHumanPlayers();

    for (Participant &p : participants)
    {
        // Looked up anew, because participants handled earlier in this loop may have shifted the
        // entries.
        int i = Find(p.name, false);
        float old = scores[i];
        float now = old - p.bet;
        if (p.player->CurrentTeam() == team)
        {
            // the ping the server measured and synced to everybody
            float bonus = p.player->pingCharity / 1000.0f + p.player->ping;
            if (bonus < 0)
                bonus = 0;
            if (bonus > .3f)
                bonus = 1;
            bonus *= sg_ladderGainExtra;
            // Doubles the bonus alone; the share of the pot is added afterwards.
            if (p.player->Object() && p.player->Object()->Alive())
                bonus *= 2;
            now += bonus + share;
        }
        scores[i] = now;

        tOutput message;
        message.SetTemplateParameter(1, p.name);
        message.SetTemplateParameter(2, tString(description));
        message.SetTemplateParameter(3, now);
        if (p.isNew)
            message << "$ladder_message_entered";
        else
        {
            message.SetTemplateParameter(5, now - old);
            message << (now - old <= 0 ? "$ladder_message_lost" : "$ladder_message_gained");
        }
        // Participants still to come hold their old scores at this point, so the place announced
        // can change before the loop ends.
        int position = MoveIntoPlace(i);
        sg_AddPlacement(message, "$ladder", position, p.isNew || position != i);
        sg_Tell(online(position), message);
    }
}

// ---------------------------------------------------------- single player

void check_hs(bool singlePlayer)
{
    if (!singlePlayer || se_PlayerNetIDs.Len() == 0)
        return;
    ePlayerNetID *player = se_PlayerNetIDs(0);
    if (!player || !player->IsHuman())
        return;
    tString name = player->GetUserName();
    // Repeated calls do no harm: a total that is not higher than the stored one changes nothing.
    highscore.checkPos(highscore.Find(name, false), name, player->TotalScore());
}

// --------------------------------------------------------------- greeting

namespace
{
tString sg_GreetHighscores()
{
    ePlayerNetID *player = eCallbackGreeting::greeted;
    tOutput greeting;
    if (!player || gHighscoresBase::highscoreList.Len() == 0)
        return tString();
    greeting << "$league_message_greet_intro";
    // The separators depend on the tables left: with four, they read as first, second, third "and"
    // fourth, and index 0 gets none.
    for (int i = gHighscoresBase::highscoreList.Len() - 1; i >= 0; --i)
    {
        gHighscoresBase::highscoreList(i)->greet_this(player, greeting);
        if (i > 1)
            greeting << "$league_message_greet_sep" << " ";
        else if (i == 1)
            greeting << " " << "$league_message_greet_lastsep" << " ";
    }
    greeting << ".\n";
    return tString(greeting);
}

eCallbackGreeting sg_greetHighscores(&sg_GreetHighscores);
} // namespace

// ------------------------------------------------------------ player list

void cp()
{
    tString text;
    if (se_PlayerNetIDs.Len() == 0)
    {
        int users = sn_NumUsers();
        if (users == 0)
            text << tOutput("$online_activity_nobody");
        else if (users == 1)
            text << tOutput("$online_activity_onespec");
        else
            text << tOutput("$online_activity_manyspec", users);
        text << "\n";
    }
    else
        text = tColoredString::RemoveColors(ePlayerNetID::Ranking(-1, false));
    tDirectories::Var().Replace("players.txt", text.c_str());
}
