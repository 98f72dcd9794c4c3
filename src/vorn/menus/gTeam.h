#ifndef VX_GTEAM_H
#define VX_GTEAM_H

// The team menu of a client: for each local player taking part, spectate,
// join one of the other teams or found a new one. Nothing in the server
// opens it, and entering a menu returns at once.

#include "uMenu.h"

class ePlayerNetID;
class eTeam;

class gTeam
{
public:
    // the entry point (an action of the in-game menu)
    static void TeamMenu();
};

// Switches the spectator wish of the local player that owns the identity;
// a wish that already has the value changes and prints nothing.
void SetSpectator(ePlayerNetID *player, bool spectate);

// The items act for one player; each draws its text.
class gTeamMenuItem : public uMenuItem
{
public:
    gTeamMenuItem(uMenu *menu, tOutput const &help, ePlayerNetID *player);
    void Render(float x, float y, float alpha = 1, bool selected = false) override;

protected:
    ePlayerNetID *player_;
};

// A local player: its item opens that player's team menu.
class gMenuItemPlayer : public gTeamMenuItem
{
public:
    gMenuItemPlayer(uMenu *menu, ePlayerNetID *player);
    void Enter() override;
    tString Text() override;
};

class gMenuItemSpectate : public gTeamMenuItem
{
public:
    gMenuItemSpectate(uMenu *menu, ePlayerNetID *player);
    void Enter() override;
    tString Text() override;
};

class gMenuItemPlayerTeam : public gTeamMenuItem
{
public:
    gMenuItemPlayerTeam(uMenu *menu, ePlayerNetID *player, eTeam *team);
    void Render(float x, float y, float alpha = 1, bool selected = false) override;
    void Enter() override;
    tString Text() override;

    eTeam *Team() const { return team_; }
    bool MayJoin() const { return canJoin_; }
    // how much the text fades: fully shown when the player may join
    float AlphaFactor(bool selected) const;

private:
    eTeam *team_;
    bool canJoin_;
};

class gMenuItemNewTeam : public gTeamMenuItem
{
public:
    gMenuItemNewTeam(uMenu *menu, ePlayerNetID *player);
    void Enter() override;
    tString Text() override;
};

#endif
