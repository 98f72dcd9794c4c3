// The first-start player dialog.

#include "gFirstSetup.h"

#include <fstream>

#include "ePlayer.h"
#include "nNetwork.h"
#include "tAccessLevel.h"
#include "tColor.h"
#include "tConfigFiles.h"
#include "tConfiguration.h"
#include "tRandom.h"
#include "uMenu.h"

namespace
{
// the colour that leaves the profile's colour alone: it differs from every
// real choice in its alpha
tColor const s_leaveColor(0, 0, 0, 0);

bool SameColor(tColor const &a, tColor const &b)
{
    // The alpha has to be compared too: the dark choice is (0, 0, 0, 1) and differs from
    // s_leaveColor in nothing else.
    return a.r_ == b.r_ && a.g_ == b.g_ && a.b_ == b.b_ && a.a_ == b.a_;
}

struct ColorEntry
{
    char const *id;
    float r, g, b;
};
// The order matters: sg_FirstColorStep moves 0 to 3 entries on from red, so the first four entries
// are the possible first colours.
ColorEntry const s_colors[] = {
    {"$first_setup_color_red", 1, 0, 0},      {"$first_setup_color_blue", 0, 0, 1},
    {"$first_setup_color_green", 0, 1, 0},    {"$first_setup_color_yellow", 1, 1, 0},
    {"$first_setup_color_orange", 1, .5f, 0}, {"$first_setup_color_purple", .5f, 0, 1},
    {"$first_setup_color_magenta", 1, 0, 1},  {"$first_setup_color_cyan", 0, 1, 1},
    {"$first_setup_color_white", 1, 1, 1},    {"$first_setup_color_dark", 0, 0, 0},
};

struct KeyEntry
{
    char const *id;
    char const *file;
};
// The dialog's start value "keys_cursor.cfg" names the file of the first entry; the two have to
// stay equal.
KeyEntry const s_keys[] = {
    {"$first_setup_keys_cursor", "keys_cursor.cfg"}, {"$first_setup_keys_wasd", "keys_wasd.cfg"},
    {"$first_setup_keys_zqsd", "keys_zqsd.cfg"},     {"$first_setup_keys_cursor_single", "keys_cursor_single.cfg"},
    {"$first_setup_keys_x", "keys_x.cfg"},
};

// Derives the key of the help text: "$first_setup_keys_wasd" becomes
// "$first_setup_keys_wasd_help", so a new layout needs both texts.
tOutput KeyHelpOf(char const *id)
{
    tString help(id);
    help += "_help";
    return tOutput(help.c_str());
}

void ApplyConnection(int connection)
{
    switch (connection)
    {
    case 1:
        sn_maxRateIn = 6;
        sn_maxRateOut = 4;
        break;
    case 2:
        sn_maxRateIn = 8;
        sn_maxRateOut = 8;
        break;
    case 3:
        sn_maxRateIn = 64;
        sn_maxRateOut = 16;
        break;
    // 0, the choice to leave things alone, ends here and keeps both rates.
    default:
        break;
    }
}

// the key file is read with every right, as the configuration files are
void ApplyKeys(tString const &file)
{
    // An empty name is the choice to leave the keys alone.
    if (file.Empty())
        return;
    std::ifstream s;
    if (!tConfItemBase::OpenFile(s, file, tConfItemBase::Config))
        return;
    // The raised level lasts as long as this object, to the end of the function, so it has to
    // exist before the file is read.
    tCurrentAccessLevel level(tAccessLevel_Owner, true);
    tConfItemBase::ReadFile(s);
}
} // namespace

int sg_FirstColorStep(tRandomizer &random)
{
    int step = random.Get(4);
    // the randomizer's top value reaches n itself
    return step > 3 ? 3 : step;
}

void sg_StartupPlayerMenu()
{
    ePlayer *profile = ePlayer::PlayerConfig(0);
    if (!profile)
        return;
    bool const first = st_FirstUse;

    // Working values that the items write into; they are applied after the menu has been left.
    // These are the defaults of a first start, with 3 standing for the DSL entry.
    int connection = 3;
    tString keys("keys_cursor.cfg");
    tColor color(1, 0, 0, 1);

    uMenu menu("$first_setup", false);
    menu.SetCenter(-0.2f, 0.8f);

    uMenuItemExit accept(&menu, "$menuitem_accept", "$menuitem_accept_help");

    uMenuItemSelection<int> net(&menu, "$first_setup_net", "$first_setup_net_help", connection);
    if (!first)
    {
        net.NewChoice("$first_setup_leave", "$first_setup_leave_help", 0);
        // The item refers to the variable, so setting it after construction still makes the new
        // entry the one selected at the start.
        connection = 0;
    }
    net.NewChoice("$first_setup_net_dialup", "$first_setup_net_dialup_help", 1);
    net.NewChoice("$first_setup_net_isdn", "$first_setup_net_isdn_help", 2);
    net.NewChoice("$first_setup_net_dsl", "$first_setup_net_dsl_help", 3);

    uMenuItemSelection<tString> keyboard(&menu, "$first_setup_keys", "$first_setup_keys_help", keys);
    if (!first)
    {
        keyboard.NewChoice("$first_setup_leave", "$first_setup_leave_help", tString());
        keys = "";
    }
    for (KeyEntry const &k : s_keys)
        keyboard.NewChoice(k.id, KeyHelpOf(k.id), tString(k.file));

    uMenuItemSelection<tColor> colors(&menu, "$first_setup_color", "$first_setup_color_help", color);
    if (!first)
    {
        colors.NewChoice("$first_setup_leave", "$first_setup_leave_help", s_leaveColor);
        color = s_leaveColor;
    }
    for (ColorEntry const &c : s_colors)
        colors.NewChoice(c.id, tOutput(), tColor(c.r, c.g, c.b, 1));
    // Steps on from red, the start value, and so has to come after the entries have been added.
    if (first)
        colors.LeftRight(sg_FirstColorStep(tRandomizer::GetInstance()));

    // Unlike the other choices the name is edited in the profile itself and needs no step after
    // the menu.
    uMenuItemString name(&menu, "$player_name_text", "$player_name_help", profile->displayName, 16);
    uMenuItemExit accept2(&menu, "$menuitem_accept", "$menuitem_accept_help");

    menu.Enter();

    ApplyConnection(connection);
    if (!SameColor(color, s_leaveColor))
    {
        // Scales 0 to 1 up to 0 to 15 and cuts the fraction: orange (1, 0.5, 0) becomes 15, 7, 0.
        profile->colorRed = static_cast<int>(color.r_ * 15);
        profile->colorGreen = static_cast<int>(color.g_ * 15);
        profile->colorBlue = static_cast<int>(color.b_ * 15);
    }
    ApplyKeys(keys);
}
