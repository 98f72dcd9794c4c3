#ifndef VX_GLOGO_H
#define VX_GLOGO_H

// The title logo. The server shows none; the game object and the menus
// still say when it should be shown, and the flags are kept.

class gLogo
{
public:
    ~gLogo();

    // displayed: whether the logo should show; immediately: jump to that
    // state instead of fading
    static void SetDisplayed(bool displayed, bool immediately = false);
    static void SetSpinning(bool) {}
    static void SetBig(bool, bool = false) {}
    static void Display() {}

    static bool Displayed();
    // 1 shown, 0 hidden, in between while fading; -1 before the first change
    static float DisplayStatus();
};

#endif
