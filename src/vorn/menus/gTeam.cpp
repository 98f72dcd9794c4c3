// The team menu.

#include "gTeam.h"

#include "ePlayer.h"
#include "ePlayerNetID.h"
#include "eTeam.h"
#include "tConsole.h"
#include "tLocale.h"

namespace
{
// the network identity of a local profile: a player of this process whose
// profile index is the profile's number, searched from the back of the list
ePlayerNetID *NetPlayerOf(int profile)
{
    // Should two identities carry the same profile number, the one with the higher index wins.
    // Null means that the profile has no identity, so callers have to test the result.
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
        if (se_PlayerNetIDs(i)->ProfileID() == profile)
            return se_PlayerNetIDs(i);
    return nullptr;
}

// the local profile whose identity the player is, or null
ePlayer *LocalProfileOf(ePlayerNetID const *player)
{
    // The player must not be null: NetPlayerOf gives null for a profile without an identity, and a
    // null argument would match such a profile.
    for (int i = uPlayerPrototype::MAX_PLAYERS - 1; i >= 0; --i)
        if (ePlayer::PlayerIsInGame(i) && NetPlayerOf(i) == player)
            return ePlayer::PlayerConfig(i);
    return nullptr;
}
} // namespace

void SetSpectator(ePlayerNetID *player, bool spectate)
{
    for (int i = uPlayerPrototype::MAX_PLAYERS - 1; i >= 0; --i)
    {
        if (!ePlayer::PlayerIsInGame(i))
            continue;
        ePlayer *local = ePlayer::PlayerConfig(i);
        // A profile is passed over when it has no configuration, when its identity is another
        // player, or when the wish already has the value. The last test keeps a repeated choice
        // from printing the message and calling Update() again.
        if (!local || NetPlayerOf(i) != player || local->isSpectating == spectate)
            continue;
        // The wish is stored before ePlayerNetID::Update() runs, so the profile already holds the
        // new value during that call.
        local->isSpectating = spectate;
        con << tOutput(spectate ? "$player_toggle_spectator_on" : "$player_toggle_spectator_off", local->Name());
        ePlayerNetID::Update();
    }
}

// ------------------------------------------------------------ items

gTeamMenuItem::gTeamMenuItem(uMenu *menu, tOutput const &help, ePlayerNetID *player)
    : uMenuItem(menu, help), player_(player)
{
}

void gTeamMenuItem::Render(float x, float y, float alpha, bool selected)
{
    tString text(Text());
    DisplayText(x, y, text.c_str(), selected, alpha);
}

// the help names the local player, whose name may differ from the
// identity's while a rename is pending
gMenuItemPlayer::gMenuItemPlayer(uMenu *menu, ePlayerNetID *player)
    : gTeamMenuItem(menu,
                    tOutput("$team_menu_player_help",
                            LocalProfileOf(player) ? LocalProfileOf(player)->Name() : player->GetName().c_str()),
                    player)
{
}

// Read from the identity at each call, so the row follows a rename, whereas the help text is put
// together once in the constructor.
tString gMenuItemPlayer::Text() { return player_->GetName(); }

// Builds the player's own menu on the stack and its items on the heap. Each item gets a pointer to
// this local menu, and that is the menu its Enter() closes through menu_->OnExit().
void gMenuItemPlayer::Enter()
{
    uMenu menu(tOutput("$team_menu_player_title", player_->GetName().c_str()));
    tArray<uMenuItem *> items;

    // This is the state held by the network identity, not the wish isSpectating that SetSpectator
    // changes in the local profile.
    bool const spectating = player_->spectating;
    if (!spectating)
        items[items.Len()] = new gMenuItemSpectate(&menu, player_);

    eTeam *current = player_->CurrentTeam();
    for (int i = eTeam::teams.Len() - 1; i >= 0; --i)
    {
        eTeam *team = eTeam::teams(i);
        // For a player without a team, current is null and every team gets an item.
        if (team != current)
            items[items.Len()] = new gMenuItemPlayerTeam(&menu, player_, team);
    }

    // a player who is the only human both in the team it is in and in the
    // one it asked for would found a team just like them
    eTeam *next = player_->NextTeam();
    // The null tests come before the head counts, so a player with no team or no team wish is
    // still offered a new one. With counts of 1 and 1 the item is left out; with 2 and 1 it
    // appears.
    bool const alone = !spectating && current && next && current->NumHumanPlayers() == 1 &&
                       next->NumHumanPlayers() == 1;
    if (!alone)
        items[items.Len()] = new gMenuItemNewTeam(&menu, player_);

    menu.Enter();
    // Items are deleted only after Enter() has returned and while the menu still exists, so their
    // pointers to it stay valid to the end.
    for (int i = items.Len() - 1; i >= 0; --i)
        delete items[i];
}

gMenuItemSpectate::gMenuItemSpectate(uMenu *menu, ePlayerNetID *player)
    : gTeamMenuItem(menu, "$team_menu_spectate_help", player)
{
}

tString gMenuItemSpectate::Text() { return tString(tOutput("$team_menu_spectate")); }

void gMenuItemSpectate::Enter()
{
    SetSpectator(player_, true);
    menu_->OnExit();
}

// Whether the player may join is asked once, here, and kept for the life of the item. The answer
// only affects the drawing; Enter() places the wish whatever it was.
gMenuItemPlayerTeam::gMenuItemPlayerTeam(uMenu *menu, ePlayerNetID *player, eTeam *team)
    : gTeamMenuItem(menu, "$team_menu_join_help", player), team_(team), canJoin_(team->PlayerMayJoin(player))
{
}

tString gMenuItemPlayerTeam::Text() { return tString(tOutput("$team_menu_join", team_->Name().c_str())); }

float gMenuItemPlayerTeam::AlphaFactor(bool selected) const
{
    if (canJoin_)
        return 1.0f;
    return selected ? 0.8f : 0.5f;
}

void gMenuItemPlayerTeam::Render(float x, float y, float alpha, bool selected)
{
    // The factor scales the alpha passed in: at alpha 0.5, a team that can't be joined is drawn
    // with 0.4 when selected and 0.25 otherwise.
    gTeamMenuItem::Render(x, y, alpha * AlphaFactor(selected), selected);
}

void gMenuItemPlayerTeam::Enter()
{
    // The spectator wish is withdrawn before the team wish is made. For a player who has no such
    // wish the call changes nothing.
    SetSpectator(player_, false);
    player_->SetTeamWish(team_);
    menu_->OnExit();
}

gMenuItemNewTeam::gMenuItemNewTeam(uMenu *menu, ePlayerNetID *player)
    : gTeamMenuItem(menu, "$team_menu_create_help", player)
{
}

tString gMenuItemNewTeam::Text() { return tString(tOutput("$team_menu_create")); }

void gMenuItemNewTeam::Enter()
{
    SetSpectator(player_, false);
    player_->CreateNewTeamWish();
    menu_->OnExit();
}

// ------------------------------------------------------------ entry

void gTeam::TeamMenu()
{
    uMenu menu("$team_menu_title");
    tArray<gMenuItemPlayer *> items;
    for (int i = uPlayerPrototype::MAX_PLAYERS - 1; i >= 0; --i)
    {
        if (!ePlayer::PlayerIsInGame(i))
            continue;
        if (ePlayerNetID *player = NetPlayerOf(i))
            items[items.Len()] = new gMenuItemPlayer(&menu, player);
    }

    // The outer menu only serves to choose between players. With a single one its item is entered
    // directly, and with none nothing opens.
    if (items.Len() > 1)
        menu.Enter();
    else if (items.Len() == 1)
        items[0]->Enter();

    for (int i = items.Len() - 1; i >= 0; --i)
        delete items[i];
}
