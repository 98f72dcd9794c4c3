#ifndef VX_EPLAYERNETID_H
#define VX_EPLAYERNETID_H

// The replicated identity of one player, human or AI: names, colour, team
// and team wish, score, ping, chat and spectator flags, access level and the
// game object it steers. Every client sees every player as an object of
// creation type 201 "ePlayerNetID"; a client creates its own players and
// keeps them in sync with what its user sets, and the server is the
// authority for everything but the client's wishes (name, colour, ping
// charity, team wishes, flags).

#include <iosfwd>
#include <set>

#include "eAccessLevel.h" // eAccessLevelHolder
#include "eTimingDetector.h"
#include "nNetObject.h"
#include "tAccessLevel.h"
#include "tList.h"
#include "tString.h"

class eTeam;
class eNetGameObject;
class nMachine;
class tOutput;

class ePlayerNetID : public nNetObject, public eAccessLevelHolder
{
public:
    // reasons for chatting (chatFlags)
    enum ChatFlags
    {
        ChatFlags_Chat = 1,
        ChatFlags_Away = 2,
        ChatFlags_Menu = 4,
        ChatFlags_Console = 8
    };

    // A player of this machine; pID is a local profile (0..3) or -1 (AI).
    explicit ePlayerNetID(int pID = -1);
    // Built from a creation message 201 (only by its creation type).
    explicit ePlayerNetID(nMessage &message);
    ~ePlayerNetID() override;

    // ---- replication
    nDescriptor &CreatorDescriptor() const override;
    void InitAfterCreation() override;
    nMachine &DoGetMachine() const override;
    bool ActionOnQuit() override;
    void ActionOnDelete() override;
    void PrintName(tString &name) const override;
    bool ClearToTransmit(int client) const override;
    void WriteSync(nMessage &message) override;
    void ReadSync(nMessage &message) override;
    void ReceiveControlNet(nMessage &message) override;
    bool AcceptClientSync() const override { return true; }
    static bool AcceptClientSyncStatic() { return true; }

    // ---- kinds and colour
    virtual void NewObject() {}
    virtual void RightBeforeDeath(int) {}
    virtual bool IsHuman() const { return true; }
    // each component in 0..1, mixed with a human team's colour
    virtual void Color(float &r, float &g, float &b) const;
    virtual void TrailColor(float &r, float &g, float &b) const { Color(r, g, b); }

    // ---- the controlled game object
    eNetGameObject *Object() const { return object; }
    void ControlObject(eNetGameObject *obj);
    void ClearObject();

    // ---- names (the name forms are derived by UpdateName)
    tString const &GetName() const { return name; }
    tString const &GetUserName() const { return userName; }
    tColoredString const &GetColoredName() const { return coloredName; }
    tColoredString const &GetNameFromClient() const { return nameFromClient; }
    tColoredString const &GetNameFromServer() const { return nameFromServer; }
    tString const &GetRawAuthenticatedName() const { return rawAuthenticatedName; }
    void SetName(tString const &newName);
    void SetName(char const *newName);
    void UpdateName();
    // the log form of the authenticated name
    tString GetFilteredAuthenticatedName() const;
    // whether the name the client asks for may be taken now
    bool IsAllowedToRename();
    void AllowRename(bool allow) { renameAllowed = allow; }

    // the ladder-log name filter (also used for team names)
    static void FilterName(tString const &in, tString &out);
    static tString FilterName(tString const &in);

    // look-up of a player by a typed name; with print the failure is told
    // to the requester (or the console)
    static ePlayerNetID *FindPlayerByName(tString const &name, ePlayerNetID *requester = nullptr,
                                          bool print = true);
    // a client number or a name
    static ePlayerNetID *ReadPlayer(std::istream &s);

    // ---- teams
    eTeam *CurrentTeam() const { return currentTeam; }
    eTeam *NextTeam() const { return nextTeam; }
    std::set<eTeam *> const &GetInvitations() const { return invitations; }
    // the counted team links, kept by the team code
    void SetCurrentTeamLink(eTeam *team);
    void SetNextTeamLink(eTeam *team);

    // ---- team wishes (kept with the teams, eTeamWish.cpp)
    void SetTeamWish(eTeam *team);
    void SetTeam(eTeam *team);
    void SetTeamForce(eTeam *team);
    void UpdateTeam();
    void UpdateTeamForce();
    bool TeamChangeAllowed(bool inform = false);
    void FindDefaultTeam();
    void CreateNewTeam();
    void CreateNewTeamWish();
    // the position in the team the player asks for before it has a team
    void SetShuffleWish(int position);
    // the team-position announcements of every machine start again
    static void UpdateShuffleSpamTesters();

    // ---- activity, machine, enemies
    void Activity();
    float LastActivity() const;
    void RegisterWithMachine();
    void UnregisterWithMachine();
    void CreateVoter();
    static bool Enemies(ePlayerNetID const *a, ePlayerNetID const *b);

    // ---- lifecycle (ePlayerLifecycle.cpp)
    void Greet();
    // the texts of all greeting contributions appended to out
    void GreetHighscores(tString &out);
    void RemoveFromGame();
    // the per-round update of the list of players
    static void Update();
    static void CompleteRebuild();
    static void ClearAll();
    static void SpectateAll(bool spectate);
    // idle players and chatters leave their teams; idle players are kicked
    static void RemoveChatbots();
    static void ThrowOutDisconnected();

    // ---- chat (eChat.cpp, eChatState.cpp)
    // a player of this machine says a line
    void Chat(tString const &said);
    // sets or clears reasons for chatting (ChatFlags)
    void SetChatting(unsigned int flags, bool on);
    // whether the start of a round should still wait for chatting players
    static bool WaitToLeaveChat();
    // the per-frame part of the player update: names rebuilt, measured pings
    // stored and re-announced when they changed markedly
    static void UpdateAll();

    // ---- rights hook: the timing detector (eTimingDetector.h); samples
    // come from the cycle code, the definition lives in eAccessLevelPlayer.cpp
    void AnalyzeTiming(float sample);
    eUncannyTimingDetector uncannyTimingDetector;

    int ListID() const { return listID; }
    int ProfileID() const { return pID; }

    // ---- scores (eScore.cpp)
    // awards points (negative: takes them) with an announcement and a score
    // log line; an empty reason falls back to the default texts
    void AddScore(int points, tOutput const &reasonWin, tOutput const &reasonLose);
    int TotalScore() const { return score; }
    // every player and team score to 0 (a new match)
    static void ResetScore();
    // the current scores become the base of the round's gains
    static void ResetScoreDifferences();
    // the round's gains go to the ladder log, each at most once
    static void LogScoreDifferences();
    void LogScoreDifference();
    // stable, best score first; players on a team before others at a tie
    static void SortByScore();
    static void SwapPlayersNo(int a, int b);
    // the text score table of the first max players (all when max <= 0)
    static tString Ranking(int max = -1, bool cut = true);
    // the "ONLINE_PLAYER" and "NUM_HUMANS" lines
    static void RankingLadderLog();
    // a returning user takes over the score and object of his left copy
    void GetScoreFromDisconnectedCopy();

    // ---- moderation (eModeration.cpp)
    void SetSilenced(bool silence);
    // suspends from playing for that many rounds (0: lifts it)
    void Suspend(int rounds);
    int GetSuspended() const { return suspended; }
    // counts suspensions down at a round change
    static void UpdateSuspensions();

    // ---- fields (names as other code knows them)
    int listID;
    int teamListID;
    bool silenced;
    int suspended;
    double timeJoined;
    double timeJoinedTeam;

protected:
    eTeam *nextTeam;    // counted
    eTeam *currentTeam; // counted

public:
    std::set<eTeam *> invitations;
    eNetGameObject *object;
    int score;
    int lastScore;
    int preferredTeamSize;
    bool teamNamedAfterMe;
    bool greeted;
    bool disconnected;
    bool spectating;
    bool stealth;
    bool chatting;
    unsigned int chatFlags;
    bool teamChangeAllowed;
    tAccessLevel nameAccessLevel;
    nMachine *registeredMachine;
    int pID;
    unsigned short r, g, b;
    unsigned short pingCharity;
    float ping;
    double lastSync;
    double lastActivity;
    bool loginWanted;
    bool renameAllowed;
    tColoredString nameFromClient;
    tColoredString nameFromServer;
    tColoredString nameFromAdmin;
    tColoredString coloredName;
    tString name;
    tString userName;
    tString rawAuthenticatedName;
    float chatWaitTime;

    // the ping last announced by UpdateAll
    float announcedPing;
    // cached filtered form of `name` (refreshed when `name` changes)
    tString filteredName;
    // the last candidate name checked, whether it was taken, the name the
    // check gave (numbered when taken), and the state of the names then
    tString checkedCandidate;
    bool checkedTaken;
    tString checkedResult;
    tString checkedLogin;
    unsigned long checkedGeneration;
    bool checkedImposters;

    // Everything a name update reads, so that the frame's update can skip a
    // player whose update would change nothing.
    struct NameInputs
    {
        tColoredString fromClient, fromServer, fromAdmin;
        tString rawAuthenticatedName;
        unsigned long generation = 0;
        float red = 0, green = 0, blue = 0;
        int level = 0;
        int owner = 0;
        unsigned flags = 0;
        int vote = -1; // whether a vote holds the name; -1: not asked
    };
    // what the last name update left, and whether it changed nothing (an
    // update from there changes nothing again)
    NameInputs lastNameInputs;
    bool nameSettled;

private:
    void Init();
    void SetFilteredName();
    void StoreNameInputs(NameInputs &inputs) const;
    unsigned NameInputFlags() const;
    int NameVoteInput() const;
    // whether anything a name update reads differs from `inputs` (the vote
    // only when askVote)
    bool NameInputsDiffer(NameInputs const &inputs, bool askVote) const;
    friend class eNameMessenger;
};

// Counts changes of any player's screen or log name and of the list of
// players; a name check stays valid until it changes. Code that changes what
// counts as taken in other ways (reserved names) calls se_NameChecksChanged.
extern unsigned long se_nameGeneration;
void se_NameChecksChanged();

// every player taking part, human or AI
extern tList<ePlayerNetID> se_PlayerNetIDs;

// the creation message type 201 "ePlayerNetID"
nDescriptor &se_PlayerNetIDDescriptor();

std::ostream &operator<<(std::ostream &s, ePlayerNetID const &p);
tColoredString &operator<<(tColoredString &s, ePlayerNetID const &p);
tOutput &operator<<(tOutput &o, ePlayerNetID const &p);

// announces a player's team wish to everyone
void se_TeamChangeMessage(ePlayerNetID const &player);

// whether clients show spectators as player objects (always on the server)
bool se_VisibleSpectatorsSupported();

// sets or clears reasons for chatting of every local player
void se_ChatState(unsigned int flags, bool on);

#endif
