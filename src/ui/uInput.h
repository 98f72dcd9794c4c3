#ifndef VX_UINPUT_H
#define VX_UINPUT_H

// Input actions, key bindings and action tooltips.
//
// Every thing a player, a camera or the program can be told to do by an input
// device is a named action with a small integer id, handed out 0, 1, 2 ... in
// the order of construction. Clients send these ids in control messages, so
// the order is part of the protocol: the 29 standard actions (ids 0 to 28)
// are all created here, in one fixed order, before any other action, and the
// four local player profiles with their 25 instant-chat actions (ids 29 to
// 53) follow at once. Modules that handle an action look it up by name
// (uAction::Find) or through su_StandardActions(); they never create their
// own copy.
//
// The dedicated server receives no key events: bindings are loaded, kept and
// saved back ("KEYBOARD") but never fire, and no tooltip is ever shown.

#include <iosfwd>

#include "tConfiguration.h"
#include "tHook.h"
#include "tLinkedList.h"
#include "tLocale.h"
#include "tReferencable.h"
#include "tString.h"

class uActionTooltip;

// ------------------------------------------------------------ actions

class uAction : public tListItem<uAction>
{
public:
    enum uInputType
    {
        uINPUT_DIGITAL = 0, // pressed and released
        uINPUT_ANALOG = 1   // held; applied every input pass
    };

    uAction(uAction *&chain, char const *name, int priority = 0, uInputType type = uINPUT_DIGITAL);
    uAction(uAction *&chain, char const *name, tOutput const &description, tOutput const &help,
            int priority = 0, uInputType type = uINPUT_DIGITAL);
    ~uAction() override;

    // Highest used table slot first; exact, case-sensitive name.
    static uAction *Find(char const *name);

    int ID() const { return globalID_; }
    int TableIndex() const { return localID_; }
    uInputType Type() const { return type_; }
    int Priority() const { return priority_; }
    tString const &InternalName() const { return internalName_; }
    tOutput const &Description() const { return description_; }
    tOutput const &Help() const { return helpText_; }
    uActionTooltip *Tooltip() const { return tooltip_; }

private:
    friend class uActionTooltip;
    void Init(uAction *&chain, char const *name, int priority, uInputType type);

    uActionTooltip *tooltip_;
    int localID_;
    int globalID_;
    uInputType type_;
    int priority_;
    tString internalName_;
    tOutput description_;
    tOutput helpText_;
};

class uActionPlayer : public uAction
{
public:
    uActionPlayer(char const *name, int priority = 0, uInputType type = uINPUT_DIGITAL);
    uActionPlayer(char const *name, tOutput const &description, tOutput const &help, int priority = 0,
                  uInputType type = uINPUT_DIGITAL);
    ~uActionPlayer() override;

    bool operator==(uActionPlayer const &other) const { return ID() == other.ID(); }

    // The player action with that id (the chain from its head), or null:
    // camera and global actions are never found here.
    static uActionPlayer *Find(int id);

    static uAction *s_playerActions;
};

class uActionCamera : public uAction
{
public:
    uActionCamera(char const *name, int priority = 0, uInputType type = uINPUT_DIGITAL);
    ~uActionCamera() override;
    bool operator==(uActionCamera const &other) const { return ID() == other.ID(); }
    static uAction *s_cameraActions;
};

class uActionGlobal : public uAction
{
public:
    uActionGlobal(char const *name, int priority = 0, uInputType type = uINPUT_DIGITAL);
    ~uActionGlobal() override;
    bool operator==(uActionGlobal const &other) const { return ID() == other.ID(); }

    // Whether key slot key holds a binding whose action has a handler entry
    // with the flag false.
    static bool IsBreakingGlobalBind(int key);

    static uAction *s_globalActions;
};

// The action table.
enum
{
    uMAX_ACTIONS = 300
};
extern uAction *su_allActions[uMAX_ACTIONS];
extern int su_allActionsLen;

// A handler of a global action.
class uActionGlobalFunc : public tListItem<uActionGlobalFunc>
{
public:
    typedef bool (*Handler)(float value);

    uActionGlobalFunc(uActionGlobal *action, Handler handler, bool rebindable = true);
    ~uActionGlobalFunc() override;

    // Calls the handlers of the action, newest first, until one returns true.
    static bool GlobalAct(uAction *action, float value);
    static bool IsBreakingGlobalBind(uAction *action);

    static uActionGlobalFunc *uActionGlobal_anchor;

private:
    Handler func_;
    uActionGlobal *act_;
    bool rebindable_;
};

bool GlobalAct(uAction *action, float value);

// ------------------------------------------------------------ profiles

// A local player profile (the players module implements it as ePlayer).
class uPlayerPrototype
{
public:
    enum
    {
        MAX_PLAYERS = 4
    };

    uPlayerPrototype();
    virtual ~uPlayerPrototype();

    virtual bool Act(uAction *action, float value) = 0;
    virtual char const *Name() const = 0;

    int Number() const { return id_; }

    static uPlayerPrototype *PlayerConfig(int i); // null when empty or out of range
    static int Num();

protected:
    int id_;

private:
    static uPlayerPrototype *playerConfig[MAX_PLAYERS];
    static int nextid;
};

// ------------------------------------------------------------ standard actions

// The actions of the fixed table, in id order (ids 0 to 28).
struct uStandardActions
{
    uStandardActions();
    ~uStandardActions();

    uActionPlayer cycleBrake;        // 0
    uActionPlayer cycleBrakeToggle;  // 1
    uActionGlobal consoleInput;      // 2
    uActionGlobal screenshot;        // 3
    uActionGlobal toggleFullscreen;  // 4
    uActionPlayer cycleTurnRight;    // 5
    uActionPlayer cycleTurnLeft;     // 6
    uActionCamera moveBack;          // 7
    uActionCamera moveForward;       // 8
    uActionCamera moveDown;          // 9
    uActionCamera moveUp;            // 10
    uActionCamera moveRight;         // 11
    uActionCamera moveLeft;          // 12
    uActionCamera zoomOut;           // 13
    uActionCamera zoomIn;            // 14
    uActionCamera glanceBack;        // 15
    uActionCamera glanceRight;       // 16
    uActionCamera glanceLeft;        // 17
    uActionCamera bankDown;          // 18
    uActionCamera bankUp;            // 19
    uActionCamera lookRight;         // 20
    uActionCamera lookLeft;          // 21
    uActionCamera switchView;        // 22
    uActionPlayer toggleSpectator;   // 23
    uActionPlayer chat;              // 24
    uActionGlobal score;             // 25
    uActionGlobal messUp;            // 26
    uActionGlobal messDown;          // 27
    uActionGlobal messEnd;           // 28

private:
    uStandardActions(uStandardActions const &) = delete;
    uStandardActions &operator=(uStandardActions const &) = delete;
    struct Extras;
    Extras *extras_; // tooltips and the console handlers
};

// Creates the standard actions, the local profiles and the instant-chat
// actions on first use; every action constructor calls it first.
uStandardActions &su_StandardActions();

// ------------------------------------------------------------ bindings

class uBind : public tReferencable<uBind>
{
public:
    explicit uBind(uAction *action);
    explicit uBind(std::istream &s);
    virtual ~uBind();

    virtual bool Delayable() = 0;
    virtual void Write(std::ostream &s);
    virtual bool CheckPlayer(int player) = 0;

    bool Activate(float value, bool delayed);
    void HanldeDelayed();
    bool IsDoubleBind(int key);

    uAction *GetAction() const { return act_; }
    float LastValue() const { return lastValue_; }
    float NextValue() const { return nextValue_; }

protected:
    virtual bool DoActivate(float value) = 0;

    float lastValue_;
    float nextValue_;
    int lastKey_;
    double lastTime_;
    uAction *act_;

    friend void su_HandleDelayedEvents();
};

class uBindPlayer : public uBind
{
public:
    uBindPlayer(uAction *action, int player);
    ~uBindPlayer() override;

    static uBindPlayer *NewBind(uAction *action, int player);
    static uBindPlayer *NewBind(std::istream &s);
    static bool IsKeyWord(char const *word);

    bool Delayable() override { return ePlayer_ != 0; }
    bool CheckPlayer(int p) override { return ePlayer_ == p; }
    void Write(std::ostream &s) override;

    int Player() const { return ePlayer_; }

protected:
    bool DoActivate(float value) override;

private:
    int ePlayer_;
};

enum
{
    SDLK_NEWLAST = 1038 // key codes 0 to 1037
};

// The key table: each slot holds one reference to its binding.
extern tJUST_CONTROLLED_PTR<uBind> keymap[SDLK_NEWLAST];
extern bool pressed[SDLK_NEWLAST];
extern bool su_delayed;

// "DOUBLEBIND_TIME" (registered by the game settings; not positive = off).
extern float su_doubleBindTimeout;

bool su_HandleEvent(int &event, bool delayed);
void su_InputSync();
void su_HandleDelayedEvents();
void su_ClearKeys();
// Releases every binding (start-up and exit).
void su_ClearKeymap();

// ------------------------------------------------------------ tooltips

// Whether a tooltip must not be shown for that player (true = suppress).
typedef bool (*uTooltipVeto)(int player);

// ------------------------------------------------------------ the players' part

// What only the players module above knows; it registers these at start-up.
//
// Creates the four local profiles and their 25 instant-chat actions. The
// action table calls it right after the standard actions, so that the
// instant-chat actions take ids 29 to 53. Global objects create actions, so
// the registration has to be in place before any of them is built.
extern tHook<void()> su_createLocalPlayers;
// The tooltip vetoes of the turn and brake actions (true unless the profile
// steers a living game object) and of "CHAT" and "TOGGLE_SPECTATOR".
// Unregistered, a hint is suppressed after the report.
extern tHook<bool(int)> su_cycleTooltipVeto;
extern tHook<bool(int)> su_chatTooltipVeto;

// The tooltip of one action: a setting named after the action with
// "_TOOLTIP" appended whose value is five counters (players 0 to 4), each
// the number of further times the hint is to be shown.
class uActionTooltip : public tConfItemBase
{
public:
    // count: how often the callers would like the hint shown; unused, the
    // counters start at 0 and come only from the setting
    uActionTooltip(uAction &action, int count, uTooltipVeto veto = nullptr);
    ~uActionTooltip() override;

    void ReadVal(std::istream &s) override;
    void WriteVal(std::ostream &s) override;

    bool Help(int player);
    bool Count(int player);
    static void Disable(int player);

    int Counter(int player) const;
    void SetCounter(int player, int value);
    uAction &Action() const { return action_; }
    tString const &HelpIdentifier() const { return helpText_; }

    // Test seam: forget which tooltip won last (the repetition memory).
    static void ResetRepetition();

private:
    int help_[5];
    tString helpText_; // the language identifier, with "$"
    uAction &action_;
    uTooltipVeto veto_;
};

// The key-configuration menus (shown never; built and torn down).
void su_InputConfig(int i);
void su_InputConfigCamera(int i);
void su_InputConfigGlobal();

int Input_Compare(const tListItemBase *a, const tListItemBase *b);

#endif
