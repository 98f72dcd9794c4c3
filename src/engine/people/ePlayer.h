#ifndef VX_EPLAYER_H
#define VX_EPLAYER_H

// The local player profiles: exactly four, numbered 0 to 3, each describing
// one person at this machine (the name and colour to join under, camera
// preferences, 25 instant-chat texts) and receiving that person's player
// actions. The dedicated server never lets a profile join a game, but the
// profiles, their instant-chat actions and the viewport settings exist so
// that key bindings and saved settings naming them load.

#include "eCamera.h"
#include "tConfiguration.h"
#include "tString.h"
#include "uInput.h"

class tColoredString;

// What a profile needs of the players taking part, of the chat prompt and of
// the game objects those players steer. The bodies of this base answer as a
// process without players does: no network player of a profile, no chat
// prompt open, no game object. The link in use (ePlayer::Link) looks the
// network players up in the player list; saying a line, the chat prompt and
// the login wish keep the base's empty bodies until the chat and login code
// installs its own link (ePlayer::SetLink).
class ePlayerLink
{
public:
    virtual ~ePlayerLink();

    // Whether a network player of this process belongs to the profile.
    virtual bool HasNetPlayer(int profile);
    // The profile's network player says text at once.
    virtual void Say(int profile, tString const &text);
    // The profile whose chat prompt is open, or -1.
    virtual int TypingProfile();
    // Makes the profile the planned chatter with text as its unsent line and
    // queues the chat prompt.
    virtual void PlanChat(int profile, tString const &text);
    // Hands text to the open chat prompt for insertion. The players module
    // throws its chat-insertion exception here; this base does nothing.
    virtual void InsertIntoChat(tString const &text);
    // "ALLOW_CONTROL_DURING_CHAT"
    virtual bool AllowControlDuringChat();
    // Whether the profile's players steer a game object (the one nearest
    // the front of the player list wins), and whether that one is alive.
    virtual bool HasControlledObject(int profile);
    virtual bool ControlledObjectAlive(int profile);
    // Offers the action to that object; true when it used it.
    virtual bool ObjectAct(int profile, uAction *action, float value);
    // The game time (an object is offered actions only once it is not negative).
    virtual float GameTime();
    // Marks the profile's network player active.
    virtual void Activity(int profile);
    // Runs the player update at once.
    virtual void UpdatePlayers();
    // Marks the profile's network player as wanting to log in.
    virtual void WantLogin(int profile);
    // Sends the profile's login wish to the server.
    virtual void SendLoginWish(int profile);
    // The profile's network player as the camera sees it, or null.
    virtual eCameraWatched *CameraPlayer(int profile);
};

class ePlayer : public uPlayerPrototype, public eCameraProfile
{
public:
    enum
    {
        INSTANT_CHATS = 25,
        MAX_PROFILE_ITEMS = 55,
        CAMERA_MODES = eCAMERA_MODES
    };

    ePlayer();
    ~ePlayer() override;

    bool Act(uAction *action, float value) override;
    char const *Name() const override { return displayName.c_str(); }
    int ProfileNumber() const override { return Number(); }
    eCameraWatched *CameraPlayer() const override;

    // Creates the four profiles, the 25 instant-chat actions (25 down to 1)
    // and the four "VIEWPORT_TO_PLAYER_" settings (4 down to 1). Only the
    // first call after start or after Exit acts.
    static void Init();
    // Deletes the actions (25 down to 1), the viewport settings (4 down to
    // 1) and the profiles (3 down to 0).
    static void Exit();

    // profile n, or null
    static ePlayer *PlayerConfig(int n);
    // the viewport of the current layout that shows profile n, the last one
    // first; null when none does or profile n does not exist
    static class rViewport *PlayerViewport(int n);
    static bool PlayerIsInGame(int n);

    // Tooltip veto of the turn and brake actions, p counted from 1: true
    // (suppress) unless profile p-1 steers a living game object.
    static bool VetoActiveTooltip(int p);

    // Client only: the profiles' login wishes, profile 3 first.
    static void SendAuthNames();
    static void LogIn();

    // The per-profile setting items the profile owns; at most
    // MAX_PROFILE_ITEMS (a further one is refused with -1 and deleted).
    int StoreConfitem(tConfItemBase *item);
    void DeleteConfitems();
    int ConfitemCount() const { return profileItemCount; }

    // The link in use; null puts back the one over the player list.
    static void SetLink(ePlayerLink *link);
    static ePlayerLink &Link();

    static uActionPlayer *se_instantChatAction[INSTANT_CHATS];
    static uActionPlayer *s_chat;

    tConfItemBase *profileItems[MAX_PROFILE_ITEMS];
    int profileItemCount;

    tString displayName;
    tString authenticationName;

    bool isSpectating;
    bool isStealth;
    bool wantsAutoLogin;
    bool teamNamedAfterMe;
    int preferredTeamSize;

    // the camera preferences are those of eCameraProfile

    eCamera *camera; // never created on the server

    int colorRed, colorGreen, colorBlue; // 0..15

    tString instantChatTexts[INSTANT_CHATS];

    // The name profile n starts with: the user name for profile 0 when it
    // is not empty, "Player " and n+1 otherwise.
    static tString StartName(int n, tString const &userName);

private:
    ePlayer(ePlayer const &) = delete;
    ePlayer &operator=(ePlayer const &) = delete;
};

// the four profiles (profile 0 first), null outside Init .. Exit
extern ePlayer *se_Players;

// Appends the profile's colour code, then its name, and drops a colour code
// left dangling at the end.
tColoredString &operator<<(tColoredString &s, ePlayer const &p);

// The user name of the process ("USER", read once; empty when unset). Every
// call also seeds the C library's rand() with the current time, which only
// the plain randomizer draws from: the reproducible one keeps its own state.
tString const &se_UserName();

// Tooltip veto of "CHAT" and "TOGGLE_SPECTATOR": true in a standalone process.
bool se_ChatTooltipVeto(int player);

// The action table calls this (registered as su_createLocalPlayers) right
// after the standard actions, so that the instant-chat actions take ids 29
// to 53; same as ePlayer::Init.
void se_InitLocalPlayers();

// The instant-chat action with number n (1 to 25), or null.
uActionPlayer *se_InstantChatAction(int n);

#endif
