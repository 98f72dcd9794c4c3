// The local player profiles.

#include "ePlayer.h"

#include <cstdlib>
#include <ctime>

#include "eCamera.h"
#include "eGameObject.h"
#include "eNetGameObject.h"
#include "ePlayerNetID.h"
#include "eTimer.h"
#include "nNetwork.h"
#include "rViewport.h"
#include "tConsole.h"
#include "tError.h"
#include "tLocale.h"
#include "tRandom.h"

// Sets up the local profiles and routes each profile's input. Init builds the profile array, the
// instant-chat actions and the viewport settings, and Exit deletes them and lets a later Init
// start afresh. Act passes an action through fixed stages: spectator toggle, chat key, instant
// chats, then the camera and finally the steered object. Whatever concerns network players, the
// chat prompt or game objects goes through the current ePlayerLink, so replacing the link changes
// the behaviour without touching Act. The static hook object at the end connects Init and the
// tooltip vetoes to the input layer.
ePlayer *se_Players = nullptr;
uActionPlayer *ePlayer::se_instantChatAction[ePlayer::INSTANT_CHATS];
uActionPlayer *ePlayer::s_chat = nullptr;

namespace
{
// The profiles' network players are the players of this process whose
// profile index is the profile's number (remote and AI players carry -1).
// Saying a line, the chat prompt and the login wish are still the base's.
class eNetPlayerLink : public ePlayerLink
{
public:
    bool HasNetPlayer(int profile) override { return NetPlayer(profile) != nullptr; }
    bool HasControlledObject(int profile) override { return ControlledObject(profile) != nullptr; }
    bool ControlledObjectAlive(int profile) override
    {
        eNetGameObject *o = ControlledObject(profile);
        return o && o->Alive();
    }
    bool ObjectAct(int profile, uAction *action, float value) override
    {
        eNetGameObject *o = ControlledObject(profile);
        // objects take player actions only
        uActionPlayer *playerAction = action ? uActionPlayer::Find(action->ID()) : nullptr;
        // Find must return the very action passed in, so an action of another kind that merely
        // shares an ID with a player action never reaches the object.
        return o && playerAction == action && o->Act(playerAction, value);
    }
    float GameTime() override { return se_GameTime(); }
    void Activity(int profile) override
    {
        if (ePlayerNetID *p = NetPlayer(profile))
            p->Activity();
    }
    void WantLogin(int profile) override
    {
        if (ePlayerNetID *p = NetPlayer(profile))
            p->loginWanted = true;
    }

private:
    // searched from the back of the list
    static ePlayerNetID *NetPlayer(int profile)
    {
        for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
            if (se_PlayerNetIDs[i]->pID == profile)
                return se_PlayerNetIDs[i];
        return nullptr;
    }
    // of several players of the profile, the one nearest the front wins
    static eNetGameObject *ControlledObject(int profile)
    {
        // Players of the profile without an object are passed over, so null means that none of
        // them steers anything.
        for (int i = 0; i < se_PlayerNetIDs.Len(); ++i)
            if (se_PlayerNetIDs[i]->pID == profile && se_PlayerNetIDs[i]->Object())
                return se_PlayerNetIDs[i]->Object();
        return nullptr;
    }
};

eNetPlayerLink s_defaultLink;
// Starts at the default link, and SetLink replaces null with it, so Link() can dereference without
// a check.
ePlayerLink *s_link = &s_defaultLink;

// "VIEWPORT_TO_PLAYER_1" .. "_4", entry k-1 for viewport k
tConfItem<int> *vpbtp[rViewportConfiguration::MAX_VIEWPORTS];

// The start colours, in the order a run hands them out, from an offset
// chosen once per run.
float const R[4] = {1.0f, .2f, .2f, 1.0f};
float const G[4] = {.2f, 1.0f, .2f, 1.0f};
float const B[4] = {.2f, .2f, 1.0f, .2f};

// The result is not limited to 0..3, because the length of the user name is added to the draw; the
// caller has to reduce it modulo 4.
int ColorOffset()
{
    // -1 means not drawn yet. Keeping the first draw gives all profiles the same offset, so
    // neighbouring profile numbers get neighbouring table entries and four profiles get four
    // different colours.
    static int r = -1;
    if (r < 0)
    {
        // Get(n) may return n itself
        int random = tRandomizer::GetInstance().Get(4);
        if (random > 3)
            random = 3;
        r = random + se_UserName().Len();
    }
    return r;
}

bool IsToggleSpectator(uAction *action)
{
    return action == &su_StandardActions().toggleSpectator;
}
} // namespace

// ------------------------------------------------------------ the link

ePlayerLink::~ePlayerLink() = default;
bool ePlayerLink::HasNetPlayer(int) { return false; }
void ePlayerLink::Say(int, tString const &) {}
int ePlayerLink::TypingProfile() { return -1; }
void ePlayerLink::PlanChat(int, tString const &) {}
void ePlayerLink::InsertIntoChat(tString const &) {}
bool ePlayerLink::AllowControlDuringChat() { return false; }
bool ePlayerLink::HasControlledObject(int) { return false; }
bool ePlayerLink::ControlledObjectAlive(int) { return false; }
bool ePlayerLink::ObjectAct(int, uAction *, float) { return false; }
float ePlayerLink::GameTime() { return 0; }
void ePlayerLink::Activity(int) {}
void ePlayerLink::UpdatePlayers() {}
void ePlayerLink::WantLogin(int) {}
void ePlayerLink::SendLoginWish(int) {}
eCameraWatched *ePlayerLink::CameraPlayer(int) { return nullptr; }

void ePlayer::SetLink(ePlayerLink *link)
{
    s_link = link ? link : &s_defaultLink;
}

ePlayerLink &ePlayer::Link()
{
    return *s_link;
}

// ------------------------------------------------------------ user name

tString const &se_UserName()
{
    // seeded on every call, as the profile code always has; the game's
    // reproducible randomizer does not draw from rand() once it exists
    std::srand(unsigned(std::time(nullptr)));
    static tString ret(std::getenv("USER"));
    return ret;
}

// ------------------------------------------------------------ profiles

tString ePlayer::StartName(int n, tString const &userName)
{
    // Only profile 0 can take the user name. Numbers count from 0 but names from 1, so profile 2
    // becomes "Player 3".
    if (n == 0 && !userName.Empty())
        return userName;
    tString name("Player ");
    name << (n + 1);
    return name;
}

eCameraWatched *ePlayer::CameraPlayer() const
{
    return Link().CameraPlayer(Number());
}

ePlayer::ePlayer()
    : profileItemCount(0), isSpectating(false), isStealth(false), wantsAutoLogin(false), teamNamedAfterMe(false),
      preferredTeamSize(3), camera(nullptr), colorRed(0), colorGreen(0), colorBlue(0)
{
    for (int i = 0; i < MAX_PROFILE_ITEMS; ++i)
        profileItems[i] = nullptr;

    int n = Number();
    displayName = StartName(n, n == 0 ? se_UserName() : tString());

    // an empty global user name at the default authority
    authenticationName = "@";

    // With an offset of 6, profile 0 takes entry 2 and profile 3 takes entry (3 + 6) % 4 = 1. The
    // table values 1 and .2 become 15 and 3, which keeps the colours within 0..15.
    int i = (n + ColorOffset()) % 4;
    colorRed = int(R[i] * 15);
    colorGreen = int(G[i] * 15);
    colorBlue = int(B[i] * 15);
}

ePlayer::~ePlayer()
{
    DeleteConfitems();
}

int ePlayer::StoreConfitem(tConfItemBase *item)
{
    if (profileItemCount >= MAX_PROFILE_ITEMS)
    {
        tERR_ERROR_INT("Too many profile settings.");
        return -1;
    }
    // The profile owns the item from here on. The returned index is the count before the
    // increment, so the first item gets 0.
    profileItems[profileItemCount] = item;
    return profileItemCount++;
}

void ePlayer::DeleteConfitems()
{
    // Deletes from the back and leaves count 0 with null slots, so a second call does nothing and
    // new items can be stored afterwards.
    while (profileItemCount > 0)
    {
        --profileItemCount;
        delete profileItems[profileItemCount];
        profileItems[profileItemCount] = nullptr;
    }
}

void ePlayer::Init()
{
    // The array pointer doubles as the mark that everything below exists, which is why Exit sets
    // it back to null.
    if (se_Players)
        return;

    se_Players = new ePlayer[MAX_PLAYERS];
    // Borrowed from the standard actions, so Exit does not delete it, unlike the instant-chat
    // actions.
    s_chat = &su_StandardActions().chat;

    for (int n = INSTANT_CHATS; n >= 1; --n)
    {
        tString name("INSTANT_CHAT_");
        name << n;
        // Action n lives in slot n-1: INSTANT_CHAT_25 is built first and lands in slot 24. Act and
        // se_InstantChatAction rely on the same shift.
        se_instantChatAction[n - 1] = new uActionPlayer(name.c_str(), tOutput("$input_instant_chat_text", n),
                                                        tOutput("$input_instant_chat_help", n), 100,
                                                        uAction::uINPUT_DIGITAL);
    }

    for (int k = rViewportConfiguration::MAX_VIEWPORTS; k >= 1; --k)
    {
        // By default viewport k shows profile k-1, so viewport 1 belongs to profile 0. The value
        // is set before the setting is built on the variable.
        s_newViewportBelongsToPlayer[k - 1] = k - 1;
        tString name("VIEWPORT_TO_PLAYER_");
        name << k;
        vpbtp[k - 1] = new tConfItem<int>(name, tOutput("$viewport_belongs_help"), s_newViewportBelongsToPlayer[k - 1]);
    }
}

void ePlayer::Exit()
{
    for (int n = INSTANT_CHATS; n >= 1; --n)
    {
        // Deleting null does nothing, so Exit may run before Init or twice in a row.
        delete se_instantChatAction[n - 1];
        se_instantChatAction[n - 1] = nullptr;
    }
    for (int k = rViewportConfiguration::MAX_VIEWPORTS; k >= 1; --k)
    {
        delete vpbtp[k - 1];
        vpbtp[k - 1] = nullptr;
    }
    delete[] se_Players;
    se_Players = nullptr;
}

ePlayer *ePlayer::PlayerConfig(int n)
{
    // The cast gives null both for a missing profile and for one that is not an ePlayer.
    return dynamic_cast<ePlayer *>(uPlayerPrototype::PlayerConfig(n));
}

rViewport *ePlayer::PlayerViewport(int n)
{
    if (!PlayerConfig(n))
        return nullptr;
    rViewportConfiguration *conf = rViewportConfiguration::CurrentViewportConfiguration();
    // Only the viewports of the current layout count. With two viewports, indices 1 and 0 are
    // checked, so a profile assigned only to the fourth viewport yields null.
    for (int i = conf->num_viewports() - 1; i >= 0; --i)
        if (sr_viewportBelongsToPlayer[i] == n)
            return conf->Port(i);
    return nullptr;
}

bool ePlayer::PlayerIsInGame(int n)
{
    return PlayerViewport(n) && PlayerConfig(n);
}

bool ePlayer::VetoActiveTooltip(int p)
{
    // Player 0 and below stand for no profile; p = 1 asks about profile 0.
    if (p <= 0)
        return true;
    ePlayer *profile = PlayerConfig(p - 1);
    if (!profile)
        return true;
    ePlayerLink &link = Link();
    int n = p - 1;
    return !link.HasNetPlayer(n) || !link.HasControlledObject(n) || !link.ControlledObjectAlive(n);
}

bool se_ChatTooltipVeto(int)
{
    return sn_GetNetState() == nSTANDALONE;
}

void ePlayer::SendAuthNames()
{
    if (sn_GetNetState() != nCLIENT)
        return;
    for (int n = MAX_PLAYERS - 1; n >= 0; --n)
        if (PlayerConfig(n))
            Link().SendLoginWish(n);
}

void ePlayer::LogIn()
{
    if (sn_GetNetState() != nCLIENT)
        return;
    for (int n = MAX_PLAYERS - 1; n >= 0; --n)
        if (PlayerConfig(n) && Link().HasNetPlayer(n))
        {
            // The wish is marked before it is sent. SendAuthNames, by contrast, sends without
            // marking anything and without asking for a network player.
            Link().WantLogin(n);
            Link().SendLoginWish(n);
        }
}

// ------------------------------------------------------------ actions

bool ePlayer::Act(uAction *action, float value)
{
    ePlayerLink &link = Link();
    int const n = Number();

    // Only a press (value above 0) toggles; a release runs on through the stages below. This comes
    // before the typing checks, so the toggle also works while a chat prompt is open.
    if (value > 0 && IsToggleSpectator(action))
    {
        bool wasSpectating = isSpectating;
        isSpectating = !isSpectating;
        // The message follows the state before the flip. The player update runs at once only when
        // spectating ends.
        con << tOutput(wasSpectating ? "$player_toggle_spectator_off" : "$player_toggle_spectator_on", displayName);
        if (!isSpectating)
            link.UpdatePlayers();
        return true;
    }

    int const typing = link.TypingProfile();

    // With no prompt open, the release of the chat key is consumed too, so neither camera nor
    // object sees it. Only the press opens a prompt, with an empty line.
    if (typing < 0 && s_chat && action == s_chat)
    {
        if (value > 0)
            link.PlanChat(n, tString());
        return true;
    }

    if (value > 0)
    {
        for (int i = INSTANT_CHATS; i >= 1; --i)
        {
            if (!se_instantChatAction[i - 1] || action != se_instantChatAction[i - 1])
                continue;
            if (!link.HasNetPlayer(n))
                break; // an ordinary action, below

            tString text = instantChatTexts[i - 1];
            // the stored length counts the terminating zero
            int const len = text.VisibleLen();
            // A trailing backslash keeps the line open for editing instead of sending it. A text
            // of five letters and a backslash has len 6, and the five letters go to the prompt. A
            // lone backslash has len 1 and counts as ordinary text.
            bool const open = len >= 2 && text[len - 1] == '\\';
            if (open)
                text = text.SubStr(0, len - 1);
            // True when nobody types and also when another profile does. Only this profile's own
            // open prompt receives the text as an insertion.
            if (typing != n)
            {
                if (open)
                    link.PlanChat(n, text);
                else
                    link.Say(n, text);
            }
            else
                link.InsertIntoChat(text);
            // A link may leave InsertIntoChat by an exception, so this return is not certain to be
            // reached.
            return true;
        }
    }

    // A prompt open for any profile blocks control here, not just this profile's own.
    if (typing >= 0 && !link.AllowControlDuringChat())
        return false;

    bool used = false;
    // The camera has first choice, and the object is offered only what the camera left unused.
    // Before game time 0 the object gets nothing.
    if (camera)
        used = camera->Act(action, value);
    if (!used && link.HasControlledObject(n) && link.GameTime() >= 0)
        used = link.ObjectAct(n, action, value);

    // Counts as activity even when nothing used the action, but not while someone is typing.
    if (typing < 0 && link.HasNetPlayer(n))
        link.Activity(n);

    return used;
}

// ------------------------------------------------------------ helpers

tColoredString &operator<<(tColoredString &s, ePlayer const &p)
{
    s << tColoredString::ColorString(p.colorRed / 15.0f, p.colorGreen / 15.0f, p.colorBlue / 15.0f);
    s << p.displayName;
    // A name may end in a colour code with no text after it, which would otherwise colour whatever
    // is appended next.
    s.RemoveTrailingColor();
    return s;
}

void se_InitLocalPlayers()
{
    ePlayer::Init();
}

// The input layer asks the profiles through these. Global objects create
// actions, and the first action builds the table that calls the first of
// them, so they are registered before any unmarked global object is built.
static struct ePlayerInputHooks
{
    ePlayerInputHooks()
    {
        su_createLocalPlayers.Register(&se_InitLocalPlayers);
        su_cycleTooltipVeto.Register(&ePlayer::VetoActiveTooltip);
        su_chatTooltipVeto.Register(&se_ChatTooltipVeto);
    }
} s_inputHooks tHOOK_EARLY;

uActionPlayer *se_InstantChatAction(int n)
{
    // Valid numbers are 1 to 25, and 25 reads slot 24. Outside Init .. Exit a valid number gives
    // null as well.
    if (n < 1 || n > ePlayer::INSTANT_CHATS)
        return nullptr;
    return ePlayer::se_instantChatAction[n - 1];
}
