// Who is chatting, and how chatting players may hold the start of a round
// for a while: each player earns waiting credit while nobody is waited for
// and spends it while the round waits for it.

#include <algorithm>

#include "eChat.h"
#include "eChatSpam.h"
#include "ePlayerLifecycle.h"
#include "ePlayerNetID.h"
#include "eTeam.h"
#include "nConfig.h"
#include "nNetwork.h"
#include "nServerMessages.h"
#include "tConfiguration.h"
#include "tLocale.h"

// Works by polling: WaitToLeaveChat compares the clock with its last call, then adds to or takes
// from the players' chatWaitTime depending on what it answered then. SetChatting keeps the flags
// that say who is chatting, and se_MayHoldRound narrows those down to players who may delay the
// start. What one poll must remember for the next sits in a single shared eChatWaitState;
// se_ResetChatWait clears that memory but leaves the players' credit as it is.
float se_chatWaitMax = 10;
float se_chatWaitFraction = .05f;
bool se_chatWaitSingle = false;
bool se_chatWaitTeamLeader = true;
int se_chatHistorySize = 10;
bool se_allowControlDuringChat = false;

namespace
{
tSettingItem<float> se_chatWaitMaxConf("PLAYER_CHAT_WAIT_MAX", se_chatWaitMax);
tSettingItem<float> se_chatWaitFractionConf("PLAYER_CHAT_WAIT_FRACTION", se_chatWaitFraction);
tSettingItem<bool> se_chatWaitSingleConf("PLAYER_CHAT_WAIT_SINGLE", se_chatWaitSingle);
tSettingItem<bool> se_chatWaitTeamLeaderConf("PLAYER_CHAT_WAIT_TEAMLEADER", se_chatWaitTeamLeader);
tSettingItem<int> se_chatHistorySizeConf("HISTORY_SIZE_CHAT", se_chatHistorySize);
nSettingItem<bool> se_allowControlDuringChatConf("ALLOW_CONTROL_DURING_CHAT", se_allowControlDuringChat);

struct eChatWaitState
{
    bool lastResult = false;
    double lastTime = 0;
    ePlayerNetID *announced = nullptr; // compared only, never followed
    double announceTime = 0;
};

eChatWaitState &se_ChatWait()
{
    static eChatWaitState state;
    return state;
}
} // namespace

void se_ResetChatWait()
{
    se_ChatWait() = eChatWaitState();
}

void ePlayerNetID::SetChatting(unsigned int flags, bool on)
{
    if (on)
    {
        chatFlags |= flags;
        if (!chatting)
            RequestSync();
        chatting = true;
        return;
    }
    // Several flags can be set at once, and the player leaves the chat state only when the last
    // one is cleared. With flags 1 and 2 set, clearing 1 leaves 2 and returns early. A sync is
    // requested only when chatting really changes.
    chatFlags &= ~flags;
    if (chatFlags)
        return;
    if (chatting)
        RequestSync();
    chatting = false;
}

void se_ChatState(unsigned int flags, bool on)
{
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
    {
        ePlayerNetID *p = se_PlayerNetIDs(i);
        if (p && p->Owner() == sn_myNetID && p->ProfileID() >= 0)
            p->SetChatting(flags, on);
    }
}

// The chat prompt of a game client; nobody types at this program's
// keyboard, so no chat is ever planned for a local player.
void do_chat() {}

namespace
{
bool se_MayHoldRound(ePlayerNetID const &p)
{
    eTeam *team = p.CurrentTeam();
    if (!team || p.silenced || !p.chatting)
        return false;
    return !se_chatWaitTeamLeader || team->OldestHumanPlayer() == &p;
}
} // namespace

bool ePlayerNetID::WaitToLeaveChat()
{
    eChatWaitState &state = se_ChatWait();
    double const now = se_ChatNow();
    float elapsed = static_cast<float>(now - state.lastTime);

    // Credit is earned only if the last poll answered no. At the default fraction of .05, 20
    // seconds give 1 second of credit, up to se_chatWaitMax. After a gap of more than a second,
    // chatting players earn too and the announced player is forgotten. Setting elapsed to 0 keeps
    // this poll from also charging for the same time.
    if (!state.lastResult)
    {
        for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
        {
            ePlayerNetID *p = se_PlayerNetIDs(i);
            if (p && (!p->chatting || elapsed > 1))
                p->chatWaitTime = std::min(se_chatWaitMax, p->chatWaitTime + elapsed * se_chatWaitFraction);
        }
        if (elapsed > 1)
            state.announced = nullptr;
        elapsed = 0;
    }

    bool result = false;
    ePlayerNetID *chosen = nullptr;
    // A player needs more than .2 of credit to be newly chosen for an announcement, while one
    // already announced keeps the place until the credit reaches 0.
    float best = .2f;
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
    {
        ePlayerNetID *p = se_PlayerNetIDs(i);
        if (!p || !se_MayHoldRound(*p))
            continue;
        if (!se_chatWaitSingle)
        {
            p->chatWaitTime = std::max(0.f, p->chatWaitTime - elapsed);
            if (p->chatWaitTime > 0)
                result = true;
        }
        if (p->chatWaitTime > best)
        {
            best = p->chatWaitTime;
            chosen = p;
        }
    }
    // the player announced before stays while it may hold the round
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
    {
        ePlayerNetID *p = se_PlayerNetIDs(i);
        if (p && p == state.announced && se_MayHoldRound(*p) && p->chatWaitTime > 0)
            chosen = p;
    }

    if (se_chatWaitSingle && chosen)
        chosen->chatWaitTime = std::max(0.f, chosen->chatWaitTime - elapsed);

    if (chosen && chosen == state.announced)
        state.announceTime = now;
    else if (chosen)
    {
        // announceTime is renewed while the announced player stays chosen, and while there is
        // nobody to name, so a new name has to last for more than a second before it is printed.
        // This keeps short chats from flooding the console. The credit is cut to tenths: 3.78
        // becomes 37 and then 3.7.
        if (now - state.announceTime > 1)
        {
            float const credit = static_cast<int>(chosen->chatWaitTime * 10) / 10.0f;
            sn_ConsoleOut(tOutput("$gamestate_chat_wait", chosen->GetName(), credit));
            state.announced = chosen;
            state.announceTime = now;
        }
    }
    else if (!state.announced)
        state.announceTime = now;

    state.lastResult = result;
    state.lastTime = now;
    return result;
}
