#ifndef VX_GMENUS_H
#define VX_GMENUS_H

// The global keys of the front end and the menus that edit the display,
// screen-mode, player and viewport settings. The server has no screen: the
// three global actions do nothing, and the menus are built (the display menu
// tree at start-up, the others while their function runs) but entering one
// returns at once. Every item edits the live variable, so nothing is copied
// back after a menu.

#include <deque>

#include "tString.h"
#include "uMenu.h"

// the display menu tree (static, never entered)
extern uMenu sg_screenMenu;

// the console line editor of the full program; nothing to edit here
void sg_ConsoleInput();

// the callbacks of "CONSOLE_INPUT", "SCREENSHOT" and "TOGGLE_FULLSCREEN":
// handled, nothing else
bool con_func(float value);
bool screenshot_func(float value);
bool toggle_fullscreen_func(float value);

// the console input history; stays empty on the server
extern std::deque<tString> sg_consoleHistory;

void sg_ScreenModeMenu();
void sg_PlayerMenu();
void sg_PlayerMenu(int n);
void viewport_menu_x();

// Shows which split-screen layout is pending ("VIEWPORT_CONF", 0 to 5).
class VelmoRande_viewport_menuitem : public uMenuItemInt
{
public:
    VelmoRande_viewport_menuitem(uMenu *menu, tOutput const &title, tOutput const &help, int &target);

    void Render(float x, float y, float alpha = 1, bool selected = false) override;
    void RenderBackground() override;
    float SpaceRight() override { return 1.0f; }

    // the layout's label as drawn, the pending index clamped into range
    tOutput Label();

private:
    int &conf_;
};

// Chooses the profile one viewport of the pending layout shows (0 to 3).
class VelmoRandePlayer_to_viewport_menuitem : public uMenuItemInt
{
public:
    VelmoRandePlayer_to_viewport_menuitem(uMenu *menu, tOutput const &title, tOutput const &help, int viewport);

    void LeftRight(int d) override;
    void Render(float x, float y, float alpha = 1, bool selected = false) override;
    void RenderBackground() override;
    float SpaceRight() override { return 1.0f; }

    int Viewport() const { return viewport_; }
    tOutput Label();

private:
    int viewport_;
};

// One colour component of a player profile (0 to 15).
class VelmoRande_color_menuitem : public uMenuItemInt
{
public:
    VelmoRande_color_menuitem(uMenu *menu, tOutput const &title, tOutput const &help, int &target);

    void RenderBackground() override {}
    float SpaceRight() override { return 0.2f; }
};

#endif
