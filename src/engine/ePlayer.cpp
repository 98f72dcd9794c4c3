// The least form of the local player profiles.

#include "ePlayer.h"

#include "nNetwork.h"
#include "tLocale.h"

namespace
{
// Sets up the local profiles and the instant-chat actions and gives access to both by number.
// se_InitLocalPlayers has to run first, since until then every entry here is null. Entries are
// indexed by the action number itself, so slot 0 stays empty.
uActionPlayer *s_instantChat[26];
}

ePlayer::ePlayer()
{
    name_ = "Player ";
    // Numbers count from 0 but names from 1, so profile 0 becomes "Player 1".
    name_ << (Number() + 1);
}

ePlayer::~ePlayer() = default;

bool ePlayer::Act(uAction *, float)
{
    return false;
}

ePlayer *ePlayer::PlayerConfig(int p)
{
    return dynamic_cast<ePlayer *>(uPlayerPrototype::PlayerConfig(p));
}

bool ePlayer::VetoActiveTooltip(int player)
{
    if (player <= 0)
        return true;
    ePlayer *p = PlayerConfig(player - 1);
    if (!p)
        return true;
    // no network player of a local profile controls a game object here
    return true;
}

bool se_ChatTooltipVeto(int)
{
    return sn_GetNetState() == nSTANDALONE;
}

void se_InitLocalPlayers()
{
    static bool done = false;
    if (done)
        return;
    done = true;

    // The pointers are not kept here; PlayerConfig reaches the profiles through uPlayerPrototype.
    for (int i = 0; i < uPlayerPrototype::MAX_PLAYERS; ++i)
        new ePlayer();

    for (int n = 25; n >= 1; --n)
    {
        tString name("INSTANT_CHAT_");
        name << n;
        s_instantChat[n] = new uActionPlayer(name.c_str(), tOutput("$input_instant_chat_text", n),
                                             tOutput("$input_instant_chat_help", n), 100, uAction::uINPUT_DIGITAL);
    }
}

uActionPlayer *se_InstantChatAction(int n)
{
    if (n < 1 || n > 25)
        return nullptr;
    return s_instantChat[n];
}
