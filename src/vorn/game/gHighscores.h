#ifndef VX_GHIGHSCORES_H
#define VX_GHIGHSCORES_H

// The persistent score tables of the var directory and the player list.
//
// Four tables exist, built at start-up in this order: the single-player high
// scores ("highscores.txt", at most 100 lines), the rounds won
// ("won_rounds.txt"), the matches won ("won_matches.txt") and the betting
// ladder ("ladder.txt"). Each is a ranked list of user names with a score,
// best first. They are loaded when a hosted game starts and saved at every
// round end and when the hosted game ends. Players online are told when
// they enter a table, improve, rise or drop, and the welcome of a joining
// player lists where he stands in each table.
//
// File form: one entry per line, the score in decimal, blanks up to the
// tenth character (exactly one blank after a score of nine characters or
// more), then the name. Files are replaced durably: a crash while saving
// leaves the old table or the new one, never half of one.

#include <string>

#include "tArray.h"
#include "tList.h"
#include "tLocale.h"
#include "tString.h"

class ePlayerNetID;
class eTeam;

class gHighscoresBase
{
public:
    gHighscoresBase(char const *fileName, char const *description, int maxSize);
    virtual ~gHighscoresBase();

    // Moves the entry at a and the one at b into each other's places; tells
    // the player now at a, if online, that he rose above (a < b) or dropped
    // below (a > b) the one now at b.
    virtual void swap_entries(int a, int b);
    virtual void Save() = 0;
    virtual void Load() = 0;
    // whether the entry at a may stand above the one at b
    virtual bool inorder(int a, int b) = 0;
    // appends where player stands in this table to output
    virtual void greet_this(ePlayerNetID *player, tOutput &output);

    // Searching from the last entry down: the lowest index whose name is
    // empty or equals name, or the number of entries when none does; with
    // add an empty slot found (or a new one at the end) takes the name.
    int Find(char const *name, bool add);
    // The human player (last to first) whose user name is the one at i.
    ePlayerNetID *online(int i) const;

    int Size() const { return names.Len(); }
    // forgets every entry
    virtual void Clear() = 0;
    tString const &Name(int i) const { return names(i); }
    tString const &FileName() const { return fileName; }

    // every table, last registered first
    static void LoadAll();
    static void SaveAll();

    // every table in the order of construction
    static tList<gHighscoresBase> highscoreList;
    int id; // position in highscoreList

protected:
    // Sorts by insertion: each entry from the second on moves up while it is
    // out of order (every swap may tell an online player).
    void Sort();
    // Moves the entry at i up, then down, until it is in order; returns
    // where it ended.
    int MoveIntoPlace(int i);
    // The name the table is saved under: while a recording plays back, the
    // real file is left alone.
    tString SaveName() const;
    // The number of entries Save writes: the first maxSize (when limited),
    // ending before the first free slot.
    int SavedCount() const;

    tArray<tString> names;
    tString fileName;
    tOutput description;
    int maxSize;

private:
    gHighscoresBase(gHighscoresBase const &) = delete;
    gHighscoresBase &operator=(gHighscoresBase const &) = delete;
};

template <class T>
class highscores : public gHighscoresBase
{
public:
    highscores(char const *fileName, char const *description, int maxSize = 0)
        : gHighscoresBase(fileName, description, maxSize)
    {
    }

    void swap_entries(int a, int b) override;
    void Save() override;
    void Load() override;
    // a free slot below, or a score at least as high as the one below
    bool inorder(int a, int b) override;

    // Every human member of a team with humans, last to first, gets points
    // added to his entry (int tables only).
    void Add(eTeam *team, int points);
    // Enters score for name at i (an empty slot there: a new entry; else
    // only a better score counts), moves the entry into place and tells the
    // player, if online, what happened.
    void checkPos(int i, tString const &name, int score);

    T Score(int i) { return scores[i]; }
    void Clear() override;
    // the file's text: the entries Save writes
    std::string Text();

protected:
    // keeps the first n entries
    void Truncate(int n);

    tArray<T> scores;
};

// Only the int tables add team points and tell players of their entries:
// every unit that uses these must see that they are specialised.
template <>
void highscores<int>::Add(eTeam *team, int points);
template <>
void highscores<int>::checkPos(int i, tString const &name, int score);

class ladder : public highscores<float>
{
public:
    ladder(char const *fileName, char const *description) : highscores<float>(fileName, description, 0) {}

    // the plain load, a sort, then every score decays; the table ends
    // before the first score that became negative
    void Load() override;
    // after a decided round: the human participants bet part of their
    // score, the winners share the pot
    void winner(eTeam *team);
};

extern highscores<int> highscore;
extern highscores<int> highscore_won_rounds;
extern highscores<int> highscore_won_matches;
extern ladder highscore_ladder;

// "LADDER_MIN_BET", "LADDER_PERCENT_BET", "LADDER_TAX",
// "LADDER_LOSE_PERCENT_ON_LOAD", "LADDER_LOSE_MIN_ON_LOAD", "LADDER_GAIN_EXTRA"
extern float sg_ladderMinBet;
extern float sg_ladderPercentBet;
extern float sg_ladderTax;
extern float sg_ladderLosePercentOnLoad;
extern float sg_ladderLoseMinOnLoad;
extern float sg_ladderGainExtra;

// Under the single-player rules, the first listed player, when human, gets
// his current score entered into the high scores.
void check_hs(bool singlePlayer);

// A table's line for one entry (the score padded so that the name begins in
// the tenth character).
std::string sg_HighscoreLine(tString const &score, tString const &name);

// Rewrites "players.txt" in the var directory: the ranking of the players,
// or a note of who is connected when nobody plays.
void cp();

#endif
