#ifndef VX_ETEAM_H
#define VX_ETEAM_H

// Teams: replicated objects (creation type 220 "eTeam") that group players
// for a round. A team keeps its members in order (the front member leads),
// takes its name and colour from its leader or from one of eight configured
// team colours, carries a score, a lock with invitations, and counts of its
// human and AI members. The server creates, fills and empties teams and
// reports every membership and naming change on the ladder log; players only
// ever state wishes (eTeamWish.cpp turns them into membership).
//
// Lifetime: a team is counted by the players that wish for it or play in
// it, and by the list of teams while it is listed; it goes away when the
// last of these lets go.

#include <iosfwd>
#include <vector>

#include "nNetObject.h"
#include "tList.h"
#include "tString.h"

class ePlayerNetID;
class eLadderLogWriter;
class tOutput;
template <class T>
class tSettingItem;

class eTeam : public nNetObject
{
public:
    // a team of the server
    eTeam();
    // built from a creation message 220 (clients only)
    explicit eTeam(nMessage &message);
    ~eTeam() override;

    // ---- replication
    nDescriptor &CreatorDescriptor() const override;
    void PrintName(tString &name) const override;
    bool ClearToTransmit(int) const override { return true; }
    void WriteSync(nMessage &message) override;
    void ReadSync(nMessage &message) override;
    bool SyncIsNew(nMessage &message) override;
    void WriteCreate(nMessage &message) override;
    // teams take no orders from clients
    void ReceiveControlNet(nMessage &) override {}

    // ---- what kinds of team override
    virtual bool PlayerMayJoin(ePlayerNetID const *player) const;
    // false: the balancing neither counts nor touches this team
    virtual bool BalanceThisTeam() const { return true; }
    virtual bool IsHuman() const { return true; }

    // ---- membership
    void AddPlayer(ePlayerNetID *player);
    void RemovePlayer(ePlayerNetID *player);
    // the same without the join test and without announcements
    void AddPlayerDirty(ePlayerNetID *player);
    void RemovePlayerDirty(ePlayerNetID *player);
    // counts and limits; leader, name and colour; both
    void UpdateProperties();
    void UpdateAppearance();
    void Update();
    // fewer teams than "maxTeams" are listed
    static bool NewTeamAllowed();

    int NumPlayers() const { return static_cast<int>(players_.size()); }
    ePlayerNetID *Player(int i) const;
    int NumHumanPlayers() const { return numHumans_; }
    int NumAIPlayers() const { return numAIs_; }
    ePlayerNetID *OldestHumanPlayer() const;
    ePlayerNetID *OldestAIPlayer() const;
    ePlayerNetID *YoungestHumanPlayer() const;
    ePlayerNetID *YoungestAIPlayer() const;
    // some member controls a living game object
    bool Alive() const;

    static bool Enemies(eTeam const *team, ePlayerNetID const *player);
    static bool Enemies(eTeam const *a, eTeam const *b);

    // ---- names and colours
    // takes (wish) or releases a colour slot; answers whether one is held
    bool NameTeamAfterColor(bool wish);
    int ColorSlot() const { return colorSlot_; }
    tString const &Name() const { return name_; }
    tColoredString GetColoredName() const;
    unsigned short R() const { return r_; }
    unsigned short G() const { return g_; }
    unsigned short B() const { return b_; }

    // ---- locking and invitations
    void SetLocked(bool locked);
    bool IsLocked() const { return locked_; }
    void Invite(ePlayerNetID *player);
    void UnInvite(ePlayerNetID *player);
    bool IsInvited(ePlayerNetID const *player) const;

    // ---- order inside the team
    void Shuffle(int from, int to);
    static void SwapPlayers(ePlayerNetID *a, ePlayerNetID *b);

    // ---- ladder log
    // appends the members' user names, last member first
    static void WritePlayers(eLadderLogWriter &writer, eTeam const *team);
    // one "POSITIONS" line per human team
    static void WriteLaunchPositions();

    // ---- scores
    int Score() const { return score_; }
    // adds the points, the score stopping at the ends of the int range;
    // returns what was really added
    int AddScore(int points);
    void ResetScore();
    static void ResetScoreDifferences();
    static void LogScoreDifferences();
    void LogScoreDifference();
    void LogScoreDifference(tString const &name);
    int LastScore() const { return lastScore_; }
    // awards points with an announcement and a score log line; a team of
    // one that holds one player passes the award to that player (eScore.cpp)
    void AddScore(int points, tOutput const &reasonWin, tOutput const &reasonLose);
    // stable, best score first
    static void SortByScore();
    static void SwapTeamsNo(int a, int b);
    // the text score table of the first max teams (all when max <= 0)
    static tString Ranking(int max = -1, bool cut = true);

    // ---- balancing (eTeamBalance.cpp)
    static void EnforceConstraints();
    static void Enforce(int minTeams, int maxTeams, int maxImbalance);

    // ---- rounds
    void PlayRound() { ++roundsPlayed_; }
    int RoundsPlayed() const { return roundsPlayed_; }

    int ListID() const { return listID_; }
    int MaxPlayersLocal() const { return maxPlayersLocal_; }
    int MaxImbalanceLocal() const { return maxImbalanceLocal_; }
    void SetMaxImbalanceLocal(int value) { maxImbalanceLocal_ = value; }
    bool WasEmpty() const { return wasEmpty_; }

    // every listed team; each listing holds a reference
    static tList<eTeam> teams;
    // the limits game flow copies from its team settings
    static int maxTeams;
    static int maxPlayers;
    static int maxImbalance;
    static int minTeams;
    static int minPlayers;
    static bool balanceWithAIs;
    static bool enforceRulesOnQuit;

    // the team holding colour slot n (0..7), or null
    static eTeam *ColorSlotHolder(int n);
    // enters the list of teams (a team is listed by its first member
    // otherwise); unlists every team (program or test end)
    void List();
    static void UnlistAll();

private:
    void Init();
    void Unlist();
    void ReleaseColorSlot();
    void RefreshMemberNames();

    int colorSlot_;
    int listID_;
    int score_;
    int lastScore_;
    bool wasEmpty_;
    int numHumans_;
    int numAIs_;
    std::vector<ePlayerNetID *> players_;
    int maxPlayersLocal_;
    int maxImbalanceLocal_;
    int roundsPlayed_;
    unsigned short r_, g_, b_;
    tString name_;
    bool locked_;
};

// "ALLOW_TEAM_NAME_COLOR", "ALLOW_TEAM_NAME_PLAYER", "TEAM_CENTER_IS_BOSS"
extern bool se_allowTeamNameColor;
extern bool se_allowTeamNamePlayer;
extern bool se_teamCenterIsBoss;
// "TEAM_ELIMINATION_MODE": which team goes when there are too many
typedef int eTeamEliminationMode;
extern eTeamEliminationMode se_teamEliminationMode;
// "NEW_TEAM_ALLOWED", published to clients
extern bool se_newTeamAllowed;

// One configured team colour: "TEAM_NAME_<n>", "TEAM_RED_<n>",
// "TEAM_GREEN_<n>", "TEAM_BLUE_<n>" (components 0..15).
class eTeamColorConfig
{
public:
    eTeamColorConfig(char const *name, unsigned short r, unsigned short g, unsigned short b);
    ~eTeamColorConfig();

    tString name;
    unsigned short r, g, b;

    // the number of instances built so far (the eight are numbered 1..8)
    static int teamCount;

private:
    eTeamColorConfig(eTeamColorConfig const &) = delete;
    eTeamColorConfig &operator=(eTeamColorConfig const &) = delete;
    tSettingItem<tString> *nameItem_;
    tSettingItem<unsigned short> *redItem_, *greenItem_, *blueItem_;
};

// the configured colour of slot n (0..7)
eTeamColorConfig &se_TeamColor(int n);

// the coloured team name, or "$player_spectator_message" for no team
std::ostream &operator<<(std::ostream &s, eTeam const *team);
tString &operator<<(tString &s, eTeam const *team);

// The team listings: every team of more than one member or locked, and one
// team in a V formation. Without a requester the text goes to the console.
void se_ListTeams(ePlayerNetID *requester);
void se_ListTeam(ePlayerNetID *requester, eTeam *team);
// one member line: "#", position, indent + 1 blanks, name
void se_SendTeamMember(ePlayerNetID const *player, int indent, tColoredString &out, int position, int width);

#endif
