// Input actions, key bindings, the "KEYBOARD" setting and action tooltips.

#include "uInput.h"

#include <cctype>
#include <istream>
#include <ostream>
#include <sstream>

#include "rConsole.h"
#include "tConsole.h"
#include "tSysTime.h"
#include "uMenu.h"

// ------------------------------------------------------------ action table

uAction *su_allActions[uMAX_ACTIONS];
// Counts the slots handed out, not the living actions: ~uAction empties its slot without lowering
// this, so an id is not given out a second time and loops over the table must expect null entries.
int su_allActionsLen = 0;

// Constant-initialised to null, so actions built by another file's globals can already link
// themselves into these chains.
uAction *uActionPlayer::s_playerActions = nullptr;
uAction *uActionCamera::s_cameraActions = nullptr;
uAction *uActionGlobal::s_globalActions = nullptr;
uActionGlobalFunc *uActionGlobalFunc::uActionGlobal_anchor = nullptr;

tHook<void()> su_createLocalPlayers("the creation of the local players");
tHook<bool(int)> su_cycleTooltipVeto("the tooltip veto of the cycle actions", true);
tHook<bool(int)> su_chatTooltipVeto("the tooltip veto of the chat actions", true);

namespace
{
// A plain function is needed because the tooltips store a function pointer. The hook is looked up
// at each call, so it may be filled after the tooltips are built. Returning true keeps the tooltip
// from being shown.
bool CycleTooltipVeto(int player)
{
    return su_cycleTooltipVeto(player);
}

bool ChatTooltipVeto(int player)
{
    return su_chatTooltipVeto(player);
}

// 0: nothing created yet; 1: the standard actions are being created;
// 2: done. Zero-initialised, so valid before any dynamic initialiser runs.
int s_standardState;
uStandardActions *s_standard;

// Builds the key of a localised text: "input_", "CHAT" and "_help" give "input_chat_help". The
// whole string is lowered, prefix and suffix included.
tString LowerIdentifier(char const *prefix, tString const &name, char const *suffix)
{
    tString id(prefix);
    id += name;
    id += suffix;
    tToLower(id);
    return id;
}
} // namespace

uStandardActions &su_StandardActions()
{
    if (s_standardState == 0)
    {
        // Must leave 0 before the construction starts: each action's constructor runs Init, which
        // calls back into this function while the state is 0, and the recursion would not end.
        s_standardState = 1;
        s_standard = new uStandardActions;
        // the local profiles and their instant-chat actions come next, so
        // that ids 29 to 53 never depend on the link order either
        su_createLocalPlayers();
        s_standardState = 2;
    }
    return *s_standard;
}

// The table is filled at start-up whatever else runs first.
static struct uStandardActionsInit
{
    // If a global of another file has already created an action, the set exists by now and this
    // call changes nothing.
    uStandardActionsInit() { su_StandardActions(); }
} s_standardActionsInit;

uAction::uAction(uAction *&chain, char const *name, int priority, uInputType type)
    : tooltip_(nullptr), localID_(-1), globalID_(-1), type_(type), priority_(priority)
{
    Init(chain, name, priority, type);
    // Has to come after Init, which sets internalName_; before that the text keys would be built
    // from an empty name.
    description_.AddLocale(LowerIdentifier("input_", internalName_, "_text"));
    helpText_.AddLocale(LowerIdentifier("input_", internalName_, "_help"));
}

uAction::uAction(uAction *&chain, char const *name, tOutput const &description, tOutput const &help,
                 int priority, uInputType type)
    : tooltip_(nullptr), localID_(-1), globalID_(-1), type_(type), priority_(priority),
      description_(description), helpText_(help)
{
    Init(chain, name, priority, type);
}

void uAction::Init(uAction *&chain, char const *name, int, uInputType)
{
    // An action built before the standard set first has that set created, so the standard actions
    // take the lowest ids whichever file's globals are initialised first.
    if (s_standardState == 0)
        su_StandardActions();

    Insert(chain);
    internalName_ = name;
    if (su_allActionsLen < uMAX_ACTIONS)
    {
        // Both ids equal the index in su_allActions; the destructor relies on this to find its own
        // slot.
        localID_ = globalID_ = su_allActionsLen;
        su_allActions[su_allActionsLen++] = this;
    }
    else
    {
        // the system creates 54 actions; a table overflow is a programming
        // error, and such an action simply has no id
        tERR_ERROR_INT("Too many input actions.");
    }
}

uAction::~uAction()
{
    // The comparison with this guards a slot that holds something else. The slot stays behind as a
    // null entry, which Find skips.
    if (localID_ >= 0 && localID_ < uMAX_ACTIONS && su_allActions[localID_] == this)
        su_allActions[localID_] = nullptr;
}

uAction *uAction::Find(char const *name)
{
    // Searches from the newest entry down, so of two actions with the same name the one registered
    // last is found.
    if (!name)
        return nullptr;
    for (int i = su_allActionsLen - 1; i >= 0; --i)
    {
        uAction *a = su_allActions[i];
        if (a && a->internalName_ == name)
            return a;
    }
    return nullptr;
}

uActionPlayer::uActionPlayer(char const *name, int priority, uInputType type)
    : uAction(s_playerActions, name, priority, type)
{
}

uActionPlayer::uActionPlayer(char const *name, tOutput const &description, tOutput const &help, int priority,
                             uInputType type)
    : uAction(s_playerActions, name, description, help, priority, type)
{
}

uActionPlayer::~uActionPlayer() = default;

uActionPlayer *uActionPlayer::Find(int id)
{
    // Goes through the player chain and not the table, so the id of a camera or global action
    // gives null. The cast relies on this chain holding nothing but uActionPlayer objects.
    for (uAction *a = s_playerActions; a; a = a->Next())
        if (a->ID() == id)
            return static_cast<uActionPlayer *>(a);
    return nullptr;
}

uActionCamera::uActionCamera(char const *name, int priority, uInputType type)
    : uAction(s_cameraActions, name, priority, type)
{
}

uActionCamera::~uActionCamera() = default;

uActionGlobal::uActionGlobal(char const *name, int priority, uInputType type)
    : uAction(s_globalActions, name, priority, type)
{
}

uActionGlobal::~uActionGlobal() = default;

bool uActionGlobal::IsBreakingGlobalBind(int key)
{
    // The key indexes keymap directly, so the range must be checked first. An unbound key breaks
    // nothing.
    if (key < 0 || key >= SDLK_NEWLAST)
        return false;
    uBind *bind = keymap[key];
    return bind && uActionGlobalFunc::IsBreakingGlobalBind(bind->GetAction());
}

uActionGlobalFunc::uActionGlobalFunc(uActionGlobal *action, Handler handler, bool rebindable)
    : func_(handler), act_(action), rebindable_(rebindable)
{
    // Joining the chain is the whole registration: GlobalAct and IsBreakingGlobalBind find
    // handlers by walking it and comparing the action pointer.
    Insert(uActionGlobal_anchor);
}

uActionGlobalFunc::~uActionGlobalFunc() = default;

bool uActionGlobalFunc::GlobalAct(uAction *action, float value)
{
    // One action may have several handlers. They are tried in chain order until one returns true;
    // a handler that returns false passes the event on to the next, and an entry without a
    // function is skipped.
    for (uActionGlobalFunc *f = uActionGlobal_anchor; f; f = f->Next())
        if (f->act_ == action && f->func_ && f->func_(value))
            return true;
    return false;
}

bool uActionGlobalFunc::IsBreakingGlobalBind(uAction *action)
{
    if (!action)
        return false;
    // A single entry that is not rebindable is enough, even if other handlers of the same action
    // are. An action without any handler gives false.
    for (uActionGlobalFunc *f = uActionGlobal_anchor; f; f = f->Next())
        if (f->act_ == action && !f->rebindable_)
            return true;
    return false;
}

bool GlobalAct(uAction *action, float value)
{
    return uActionGlobalFunc::GlobalAct(action, value);
}

// ------------------------------------------------------------ profiles

uPlayerPrototype *uPlayerPrototype::playerConfig[uPlayerPrototype::MAX_PLAYERS];
// The number the next profile gets. It goes down again only when the profile with the highest
// number is destroyed.
int uPlayerPrototype::nextid = 0;

uPlayerPrototype::uPlayerPrototype()
{
    // Runs for the first profile of the process only. A later set finds its slots empty because
    // the destructor cleared them.
    static bool cleared = false;
    if (!cleared)
    {
        cleared = true;
        for (int i = 0; i < MAX_PLAYERS; ++i)
            playerConfig[i] = nullptr;
    }
    id_ = nextid++;
    // a fifth profile is never created; it would simply have no slot
    if (id_ >= 0 && id_ < MAX_PLAYERS)
        playerConfig[id_] = this;
}

// The order of destruction matters: with four profiles, destroying 3, 2, 1, 0 brings nextid from 4
// back to 0, while 0, 1, 2, 3 lowers it just once, to 3, and the next profile would be number 3.
uPlayerPrototype::~uPlayerPrototype()
{
    if (id_ >= 0 && id_ < MAX_PLAYERS && playerConfig[id_] == this)
        playerConfig[id_] = nullptr;
    // profiles destroyed newest first free their numbers, so that a new set
    // numbers itself 0 to 3 again
    if (id_ == nextid - 1)
        --nextid;
}

uPlayerPrototype *uPlayerPrototype::PlayerConfig(int i)
{
    if (i < 0 || i >= MAX_PLAYERS)
        return nullptr;
    return playerConfig[i];
}

int uPlayerPrototype::Num()
{
    // This is the next free number, which equals the count of living profiles as long as they are
    // destroyed newest first.
    return nextid;
}

// ------------------------------------------------------------ standard set

namespace
{
bool ConsoleScrollUp(float value)
{
    // The console moves on a press only, but true is returned for a release too, so that GlobalAct
    // regards both as handled and asks no further handler.
    if (value > 0)
        rConsole::Device().Scroll(-1);
    return true;
}

bool ConsoleScrollDown(float value)
{
    if (value > 0)
        rConsole::Device().Scroll(1);
    return true;
}

bool ConsoleEnd(float value)
{
    if (value > 0)
        rConsole::Device().End(2);
    return true;
}
} // namespace

// Holds what is attached to the standard actions: the tooltips and the console handlers. They keep
// references or pointers to the actions, so this object must be built after them and destroyed
// before them.
struct uStandardActions::Extras
{
    explicit Extras(uStandardActions &a)
        : cycleBrake(a.cycleBrake, 1, &CycleTooltipVeto),
          cycleTurnRight(a.cycleTurnRight, 2, &CycleTooltipVeto),
          cycleTurnLeft(a.cycleTurnLeft, 2, &CycleTooltipVeto),
          glanceBack(a.glanceBack, 1), glanceRight(a.glanceRight, 1), glanceLeft(a.glanceLeft, 1),
          switchView(a.switchView, 1), toggleSpectator(a.toggleSpectator, 1, &ChatTooltipVeto),
          chat(a.chat, 1, &ChatTooltipVeto), messUp(&a.messUp, &ConsoleScrollUp, true),
          messDown(&a.messDown, &ConsoleScrollDown, true), messEnd(&a.messEnd, &ConsoleEnd, true)
    {
    }

    uActionTooltip cycleBrake;
    uActionTooltip cycleTurnRight;
    uActionTooltip cycleTurnLeft;
    uActionTooltip glanceBack;
    uActionTooltip glanceRight;
    uActionTooltip glanceLeft;
    uActionTooltip switchView;
    uActionTooltip toggleSpectator;
    uActionTooltip chat;
    uActionGlobalFunc messUp;
    uActionGlobalFunc messDown;
    uActionGlobalFunc messEnd;
};

// Members are initialised in the order the class declares them, not in the order of this list, and
// each takes the next free id. Reordering the declarations therefore changes the ids. extras_ has
// to be declared after the actions, since the tooltips read their names while being built.
uStandardActions::uStandardActions()
    : cycleBrake("CYCLE_BRAKE", -9), cycleBrakeToggle("CYCLE_BRAKE_TOGGLE", -9), consoleInput("CONSOLE_INPUT", 0),
      screenshot("SCREENSHOT", 0), toggleFullscreen("TOGGLE_FULLSCREEN", 0), cycleTurnRight("CYCLE_TURN_RIGHT", -10),
      cycleTurnLeft("CYCLE_TURN_LEFT", -10), moveBack("MOVE_BACK", -10, uAction::uINPUT_ANALOG),
      moveForward("MOVE_FORWARD", -20, uAction::uINPUT_ANALOG), moveDown("MOVE_DOWN", -30, uAction::uINPUT_ANALOG),
      moveUp("MOVE_UP", -40, uAction::uINPUT_ANALOG), moveRight("MOVE_RIGHT", -50, uAction::uINPUT_ANALOG),
      moveLeft("MOVE_LEFT", -60, uAction::uINPUT_ANALOG), zoomOut("ZOOM_OUT", -70, uAction::uINPUT_ANALOG),
      zoomIn("ZOOM_IN", -80, uAction::uINPUT_ANALOG), glanceBack("GLANCE_BACK", -90),
      glanceRight("GLANCE_RIGHT", -100), glanceLeft("GLANCE_LEFT", -110),
      bankDown("BANK_DOWN", -120, uAction::uINPUT_ANALOG), bankUp("BANK_UP", -130, uAction::uINPUT_ANALOG),
      lookRight("LOOK_RIGHT", -140, uAction::uINPUT_ANALOG), lookLeft("LOOK_LEFT", -150, uAction::uINPUT_ANALOG),
      switchView("SWITCH_VIEW", -160), toggleSpectator("TOGGLE_SPECTATOR", -7), chat("CHAT", -8),
      score("SCORE", 0), messUp("MESS_UP", 1), messDown("MESS_DOWN", 2), messEnd("MESS_END", 3),
      extras_(new Extras(*this))
{
}

uStandardActions::~uStandardActions()
{
    // The body of a destructor runs before the members are destroyed, so the tooltips can still
    // reset the tooltip_ pointers of living actions.
    delete extras_;
}

// ------------------------------------------------------------ bindings

tJUST_CONTROLLED_PTR<uBind> keymap[SDLK_NEWLAST];
bool pressed[SDLK_NEWLAST];
// While true, delayable binds just store their value in Activate; su_HandleDelayedEvents delivers
// it and resets this flag.
bool su_delayed = false;
// In seconds of tSysTimeFloat. Zero or below, as here at the start, turns the detection in
// IsDoubleBind off.
float su_doubleBindTimeout = -10;

namespace
{
double s_lastTime = 0;
float s_ts = 0;
// Value per second of holding a key bound to an analog action; su_InputSync multiplies it by the
// length of the frame.
float const key_sensitivity = 40;
} // namespace

uBind::uBind(uAction *action) : lastValue_(0), nextValue_(0), lastKey_(-1), lastTime_(-1.0), act_(action)
{
}

uBind::uBind(std::istream &s) : lastValue_(0), nextValue_(0), lastKey_(-1), lastTime_(-1.0), act_(nullptr)
{
    tString name;
    s >> name;
    // An unknown name leaves act_ null. Such a bind can exist, so users of GetAction have to check
    // for null.
    act_ = uAction::Find(name.c_str());
}

uBind::~uBind() = default;

void uBind::Write(std::ostream &s)
{
    if (act_)
        s << act_->InternalName();
    s << '\t';
}

bool uBind::Activate(float value, bool delayed)
{
    // A delayed value is stored while lastValue_ stays as it was; the difference between the two
    // marks the bind as pending. Only the newest value is kept, so a change that is taken back
    // before delivery has no effect. True here means accepted, not yet carried out.
    nextValue_ = value;
    if (delayed && Delayable())
        return true;
    lastValue_ = value;
    return DoActivate(value);
}

void uBind::HanldeDelayed()
{
    if (nextValue_ != lastValue_)
    {
        // Updated before the call, so that the value no longer counts as pending if the action
        // leads back here.
        lastValue_ = nextValue_;
        DoActivate(nextValue_);
    }
}

bool uBind::IsDoubleBind(int key)
{
    // True when a different key triggers this same bind within the timeout. With a timeout of 0.1,
    // key 5 at 1.00 and key 6 at 1.05 give true; key 6 once more gives false. Each call records
    // its key and time, whatever the result. It is frame time, so two calls within a frame are 0
    // apart.
    double t = tSysTimeFloat();
    bool result = su_doubleBindTimeout > 0 && key != lastKey_ && t - lastTime_ < su_doubleBindTimeout;
    lastKey_ = key;
    lastTime_ = t;
    return result;
}

uBindPlayer::uBindPlayer(uAction *action, int player) : uBind(action), ePlayer_(player)
{
}

uBindPlayer::~uBindPlayer() = default;

uBindPlayer *uBindPlayer::NewBind(uAction *action, int player)
{
    // Keys with the same action and player share one bind object, and so its last value and last
    // key; IsDoubleBind could not compare two keys otherwise. The cast gives null for unbound keys
    // and other kinds of bind, which are passed over.
    for (int key = SDLK_NEWLAST - 1; key >= 0; --key)
    {
        uBindPlayer *b = dynamic_cast<uBindPlayer *>(static_cast<uBind *>(keymap[key]));
        if (b && b->act_ == action && b->ePlayer_ == player)
            return b;
    }
    return new uBindPlayer(action, player);
}

uBindPlayer *uBindPlayer::NewBind(std::istream &s)
{
    tString name;
    s >> name;
    // A missing number leaves 0, which stands for the global binds.
    int player = 0;
    s >> player;
    return NewBind(uAction::Find(name.c_str()), player);
}

bool uBindPlayer::IsKeyWord(char const *word)
{
    return word && tString(word) == "PLAYER_BIND";
}

void uBindPlayer::Write(std::ostream &s)
{
    // Gives for example "PLAYER_BIND", "CHAT" and "1" separated by tabs, the same order in which
    // ReadVal and NewBind read them back.
    s << "PLAYER_BIND\t";
    uBind::Write(s);
    s << ePlayer_;
}

bool uBindPlayer::DoActivate(float value)
{
    // numbers outside 0 to 4 have no profile and no tooltip counter
    if (ePlayer_ < 0 || ePlayer_ > uPlayerPrototype::MAX_PLAYERS)
        return false;

    // Bind numbers are one higher than profile numbers: player 1 acts through profile 0, and 0
    // goes to the global handlers. If nobody handles the action, the tooltip below is left alone.
    if (ePlayer_ != 0)
    {
        uPlayerPrototype *p = uPlayerPrototype::PlayerConfig(ePlayer_ - 1);
        if (!p || !p->Act(act_, value))
            return false;
    }
    else if (!uActionGlobalFunc::GlobalAct(act_, value))
        return false;

    // Only a handled press counts, not a release. Each lowers the counter by one, and Help then
    // shows whichever tooltip the player now needs most, which may belong to another action.
    if (act_ && act_->Tooltip() && value > 0 && act_->Tooltip()->Counter(ePlayer_) > 0)
    {
        uActionTooltip *tip = act_->Tooltip();
        tip->SetCounter(ePlayer_, tip->Counter(ePlayer_) - 1);
        tip->Help(ePlayer_);
    }
    return true;
}

bool su_HandleEvent(int &, bool)
{
    return false;
}

void su_InputSync()
{
    // Held keys give analog actions a value in proportion to the frame's length, so the sum over a
    // second does not depend on the frame rate: 0.02 s gives 0.8, 0.01 s gives 0.4. The frame time
    // moves with tAdvanceFrame, so a second call in the same frame would pass on 0.
    double t = tSysTimeFloat();
    s_ts = static_cast<float>(t - s_lastTime);
    s_lastTime = t;
    for (int key = SDLK_NEWLAST - 1; key >= 0; --key)
    {
        uBind *b = keymap[key];
        if (pressed[key] && b && b->GetAction() && b->GetAction()->Type() == uAction::uINPUT_ANALOG)
            b->Activate(s_ts * key_sensitivity, su_delayed);
    }
}

void su_HandleDelayedEvents()
{
    if (!su_delayed)
        return;
    // Reset before the loop, so that anything an action activates in turn is carried out at once
    // and not stored again.
    su_delayed = false;
    for (int key = SDLK_NEWLAST - 1; key >= 0; --key)
    {
        uBind *b = keymap[key];
        if (b && b->nextValue_ != b->lastValue_)
        {
            // Set before the call. A bind shared by several keys is met once per key, and the
            // equal values keep it from acting a second time.
            b->lastValue_ = b->nextValue_;
            b->DoActivate(b->nextValue_);
        }
    }
}

void su_ClearKeys()
{
    for (int key = SDLK_NEWLAST - 1; key >= 0; --key)
    {
        // Bound keys still held get -1 as their release, so that no action stays switched on.
        // While su_delayed is set, delayable binds store that release for later. The pressed flag
        // is cleared for unbound keys as well.
        uBind *b = keymap[key];
        if (pressed[key] && b)
            b->Activate(-1, su_delayed);
        pressed[key] = false;
    }
}

void su_ClearKeymap()
{
    for (int key = 0; key < SDLK_NEWLAST; ++key)
        keymap[key] = nullptr;
}

// the key table is empty before any configuration is read, and again at exit
static tInitExit su_keymapInitExit(&su_ClearKeymap, &su_ClearKeymap);

namespace
{
void SkipLine(std::istream &s)
{
    // Consumes the newline too. Nothing is skipped once the stream has failed or ended, which is
    // why callers clear the stream state first where a read may have failed. An int is needed to
    // tell EOF from a character.
    while (s.good())
    {
        int c = s.get();
        if (c == '\n' || c == EOF)
            break;
    }
}

// "KEYBOARD": the whole key table.
class tConfItem_key : public tConfItemBase
{
public:
    tConfItem_key() : tConfItemBase("KEYBOARD") {}

    void ReadVal(std::istream &s) override
    {
        // Expects a key number, PLAYER_BIND, the action's name and the player, as in "97
        // PLAYER_BIND CHAT 1". A line with a bad key number or another keyword leaves the table as
        // it is.
        int key = -1;
        s >> key;
        if (s.fail() || key < 0 || key >= SDLK_NEWLAST)
        {
            // After a failed read the stream is no longer good, and SkipLine would leave the rest
            // of the line unread.
            s.clear();
            SkipLine(s);
            return;
        }

        tString word;
        s >> word;
        if (!uBindPlayer::IsKeyWord(word.c_str()))
        {
            SkipLine(s);
            return;
        }

        // Emptied first so that the search in NewBind cannot find this key's old bind; the bind is
        // shared only if another key holds the same action and player.
        keymap[key] = nullptr;
        uBindPlayer *bind = uBindPlayer::NewBind(s);
        keymap[key] = bind;
        // a line naming an action nobody registered unbinds the key
        if (!bind->GetAction())
            keymap[key] = nullptr;
        // Reading a missing or malformed player number may have set the fail state, which would
        // keep SkipLine from working.
        s.clear();
        SkipLine(s);
    }

    void WriteVal(std::ostream &s) override
    {
        // The first entry is written without the setting's name, while each further one starts a
        // new line with its own "KEYBOARD". An empty table gives "-1", which ReadVal rejects as
        // out of range and so ignores.
        bool first = true;
        for (int key = SDLK_NEWLAST - 1; key >= 0; --key)
        {
            uBind *b = keymap[key];
            if (!b)
                continue;
            if (!first)
                s << "\nKEYBOARD\t";
            first = false;
            s << key << '\t';
            b->Write(s);
        }
        if (first)
            s << "-1";
    }
};

tConfItem_key s_keyboard;
} // namespace

// ------------------------------------------------------------ tooltips

namespace
{
// Shared by all players: the tooltip shown last, and how often it has been repeated since without
// another one in between.
uActionTooltip *s_lastTooltip = nullptr;
int s_repetitions = 0;
} // namespace

uActionTooltip::uActionTooltip(uAction &action, int, uTooltipVeto veto)
    : tConfItemBase(action.InternalName() + "_TOOLTIP"), helpText_(LowerIdentifier("$input_", action.InternalName(), "_tooltip")),
      action_(action), veto_(veto)
{
    // Help picks only counters above 0, so a tooltip stays silent until ReadVal or SetCounter
    // raises one. Index 0 is for the global binds, 1 to 4 for the players.
    for (int &h : help_)
        h = 0;
    action_.tooltip_ = this;
}

uActionTooltip::~uActionTooltip()
{
    // Both places that may still point to this tooltip are cleared, each only if it does.
    if (action_.tooltip_ == this)
        action_.tooltip_ = nullptr;
    if (s_lastTooltip == this)
        s_lastTooltip = nullptr;
}

void uActionTooltip::ReadVal(std::istream &s)
{
    for (int i = 0; i < 5; ++i)
    {
        int v;
        s >> v;
        // A line with fewer than five numbers sets the leading counters and leaves the others
        // unchanged.
        if (s.fail())
            break;
        if (help_[i] != v)
            changed = true;
        help_[i] = v;
    }
    s.clear();
    SkipLine(s);
}

void uActionTooltip::WriteVal(std::ostream &s)
{
    for (int i = 0; i < 5; ++i)
        s << help_[i] << ' ';
}

int uActionTooltip::Counter(int player) const
{
    if (player < 0 || player > 4)
        return 0;
    return help_[player];
}

void uActionTooltip::SetCounter(int player, int value)
{
    if (player >= 0 && player <= 4)
        help_[player] = value;
}

void uActionTooltip::ResetRepetition()
{
    s_lastTooltip = nullptr;
    s_repetitions = 0;
}

bool uActionTooltip::Help(int player)
{
    if (player < 0 || player > 4)
        return false;

    // Finds the tooltip with the highest counter among the player's bound keys and gathers its
    // keys in the same pass. One that does not win at its first key cannot win later, since the
    // counter to beat only rises; so none of the winner's keys are missed while the veto's answer
    // stays the same. On a tie the one met first, at the higher key number, stays.
    uActionTooltip *mostWanted = nullptr;
    tString earlierKeys, lastKey;
    for (int key = SDLK_NEWLAST - 1; key >= 0; --key)
    {
        uBind *b = keymap[key];
        if (!b || !b->CheckPlayer(player) || !b->GetAction())
            continue;
        uActionTooltip *tip = b->GetAction()->Tooltip();
        if (!tip || (tip->veto_ && tip->veto_(player)))
            continue;

        bool add = false;
        if (tip->help_[player] > 0 && (!mostWanted || tip->help_[player] > mostWanted->help_[player]))
        {
            mostWanted = tip;
            earlierKeys = tString();
            lastKey = tString();
            add = true;
        }
        else if (tip == mostWanted)
            add = true;

        if (add)
        {
            // The latest key is held back in lastKey so that "or" can go before it. Three keys
            // leave two in earlierKeys, joined by a comma, and one in lastKey; a single key leaves
            // earlierKeys empty.
            if (!earlierKeys.Empty())
                earlierKeys += ", ";
            if (!lastKey.Empty())
                earlierKeys += lastKey;
            // this system has no key names
            lastKey = "<>";
        }
    }

    if (!mostWanted)
        return false;

    if (mostWanted == s_lastTooltip)
    {
        // The first display sets the count to 0 and the next two raise it to 2. From the fourth in
        // a row on, the hint on getting rid of the tooltip appears instead; the decrement holds
        // the count at 2, so this lasts until another tooltip is shown or ResetRepetition is
        // called.
        if (++s_repetitions > 2)
        {
            --s_repetitions;
            con.CenterDisplay(tString(tOutput("$tooltip_how_to_get_rid_of")), 5, 1, 1, 1);
            return true;
        }
    }
    else
    {
        s_repetitions = 0;
        s_lastTooltip = mostWanted;
    }

    tString keys;
    if (!lastKey.Empty())
    {
        if (earlierKeys.Empty())
            keys = lastKey;
        else
        {
            keys = earlierKeys;
            keys += " ";
            keys += tString(tOutput("$input_or"));
            keys += " ";
            keys += lastKey;
        }
    }

    tOutput message;
    message.SetTemplateParameter(1, keys.c_str());
    message.AddString(mostWanted->helpText_.c_str());
    con.CenterDisplay(tString(message), 5, 1, 1, 1);
    return true;
}

bool uActionTooltip::Count(int player)
{
    if (player < 0 || player > 4 || help_[player] <= 0)
        return false;
    // Lowered before Help chooses, so this tooltip competes with its new count. False means that
    // no tooltip is left to show for this player.
    --help_[player];
    return Help(player);
}

void uActionTooltip::Disable(int player)
{
    if (player < 0 || player > 4)
        return;
    // Reaches tooltips through the key table, so those of actions the player has not bound keep
    // their counters.
    for (int key = SDLK_NEWLAST - 1; key >= 0; --key)
    {
        uBind *b = keymap[key];
        if (b && b->CheckPlayer(player) && b->GetAction() && b->GetAction()->Tooltip())
            b->GetAction()->Tooltip()->help_[player] = 0;
    }
}

// ------------------------------------------------------------ key menus

int Input_Compare(const tListItemBase *a, const tListItemBase *b)
{
    // The action with the higher priority compares as the smaller one: CYCLE_BRAKE at -9 against
    // CYCLE_TURN_LEFT at -10 gives -1. Equal priorities are decided by name.
    uAction const *x = static_cast<uAction const *>(static_cast<tListItem<uAction> const *>(a));
    uAction const *y = static_cast<uAction const *>(static_cast<tListItem<uAction> const *>(b));
    if (x->Priority() < y->Priority())
        return 1;
    if (x->Priority() > y->Priority())
        return -1;
    return tString::CompareAlphaNumerical(x->InternalName(), y->InternalName());
}

namespace
{
// One line of a key-configuration menu.
class uMenuItemInput : private uMenuItem
{
public:
    uMenuItemInput(uMenu *menu, uAction *action, int player)
        : uMenuItem(menu, action->Help()), act_(action), active_(false)
    {
    }

    void Enter() override { active_ = true; }
    tString Help() override
    {
        tString h(act_->Help());
        h += "\n";
        h += tString(tOutput("$input_item_help"));
        return h;
    }

    // The base class is private, so code outside cannot convert the pointer itself; InputConfig
    // needs this to delete the item as a uMenuItem.
    uMenuItem *Item() { return this; }

private:
    uAction *act_;
    bool active_;
};

void InputConfig(tOutput const &title, uAction *&chain, int player)
{
    uMenu menu(title, true);
    // Whoever opens the menu for a player's keys ends the tooltips for all actions that player has
    // bound.
    uActionTooltip::Disable(player);
    // Sorts the shared chain itself, not a copy, so the new order remains after the menu is
    // closed. An empty chain has no item to call Sort on.
    if (chain)
        chain->Sort(&Input_Compare);

    tArray<uMenuItemInput *> items;
    for (uAction *a = chain; a; a = a->Next())
        items[items.Len()] = new uMenuItemInput(&menu, a, player);

    menu.ReverseItems();
    menu.Enter();

    // The items were given the menu's address, so they are deleted, newest first, while the menu
    // still exists.
    for (int i = items.Len() - 1; i >= 0; --i)
        delete items[i]->Item();
}
} // namespace

void su_InputConfig(int i)
{
    uPlayerPrototype *p = uPlayerPrototype::PlayerConfig(i);
    tOutput title;
    // Profiles count from 0, while titles and binds count from 1, because player 0 means the
    // global binds. A missing profile still gets its menu, with an empty name.
    title.SetTemplateParameter(1, i + 1);
    title.SetTemplateParameter(2, p ? p->Name() : "");
    title << "$input_for_player";
    InputConfig(title, uActionPlayer::s_playerActions, i + 1);
}

void su_InputConfigCamera(int i)
{
    uPlayerPrototype *p = uPlayerPrototype::PlayerConfig(i);
    tOutput title;
    title.SetTemplateParameter(1, p ? p->Name() : "");
    title << "$camera_controls";
    InputConfig(title, uActionCamera::s_cameraActions, i + 1);
}

void su_InputConfigGlobal()
{
    // Player 0 makes Disable, called in InputConfig, clear the counters of the global binds.
    InputConfig(tOutput("$input_items_global"), uActionGlobal::s_globalActions, 0);
}
