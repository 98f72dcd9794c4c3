// Rename permission and forced names.

#include "eRename.h"

#include "eAccessLevelPlayer.h"
#include "eNameFilter.h"
#include "ePlayerNetID.h"
#include "eVoter.h"
#include "nNetwork.h"
#include "nServerMessages.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tLocale.h"

namespace
{
// the level "RENAME" requires (2 until the command says otherwise)
tAccessLevel se_RenameLevel()
{
    // The command is looked up by name on each call, so a required level changed while the program
    // runs counts at once.
    tConfItemBase const *rename = tConfItemBase::FindConfigItem("RENAME");
    return rename ? rename->GetRequiredLevel() : 2;
}
} // namespace

bool se_RenameHeldByVote(ePlayerNetID const &player)
{
    // a player facing a kick vote may not escape it by renaming
    eVoter *voter = eVoter::GetVoter(player.Owner(), false);
    // The vote is looked up by owner, so players with the same owner share the answer; an owner
    // without a voter is not held.
    return voter && !voter->AllowNameChange();
}

bool se_HasRenameCapability(ePlayerNetID const *, ePlayerNetID const *b)
{
    return b && b->GetAccessLevel() >= se_RenameLevel();
}

bool se_IsAllowedToRename(ePlayerNetID &p)
{
    if (!p.IsHuman())
        return true;
    // Nothing is left to decide when all three names agree, a player without a server name is
    // still getting its first one, and a client leaves the decision to the server.
    if ((p.nameFromServer == p.nameFromClient && p.nameFromServer == p.nameFromAdmin) || p.nameFromServer.Empty() ||
        sn_GetNetState() == nCLIENT)
        return true;
    // Past this test the server and administrator names are equal and the client's name differs,
    // so what follows concerns a real wish to rename. The refusal here is silent.
    if (p.nameFromServer != p.nameFromAdmin)
        return false; // a forced name waits

    // The refusals are tried in order (administrator, silence, vote), and only the first that
    // applies is reported.
    if (!p.renameAllowed)
    {
        tOutput message("$player_rename_rejected_admin", p.nameFromServer, p.nameFromClient);
        se_SecretConsoleOut(message, &p, &se_HasRenameCapability, nullptr, &p);
        return false;
    }
    if (p.silenced)
    {
        sn_ConsoleOut(tOutput("$player_rename_silenced"), p.Owner());
        return false;
    }
    if (!se_RenameHeldByVote(p))
        return true;
    if (p.nameFromServer.Empty() || p.nameFromServer == p.nameFromClient)
        return true;

    tOutput message("$player_rename_rejected_votekick", p.nameFromServer, p.nameFromClient);
    sn_ConsoleOut(message, p.Owner());
    con << message;
    return false;
}

void se_ForceName(ePlayerNetID &p, tString const &newName)
{
    if (sn_GetNetState() == nCLIENT)
        return;

    tColoredString oldName(p.coloredName);
    oldName << "0xRESETT";

    tString filtered(newName);
    // Filtering runs before the cut, so the length limit applies to the filtered text.
    filtered.NetFilter();
    tColoredString forced(filtered);
    se_CutString(forced, 16); // 16 or more characters: the first 15
    p.nameFromAdmin = forced;

    tColoredString newForm;
    // Colour components are divided by 15 to reach the 0..1 scale: 15 gives 1.
    newForm << tColoredString::ColorString(p.r / 15.f, p.g / 15.f, p.b / 15.f);
    newForm << p.nameFromAdmin << "0xRESETT";

    con << tOutput("$player_will_be_renamed", newForm, oldName);
    // The flag starts to matter once the name update has made the server name equal to the forced
    // one; until then se_IsAllowedToRename already stops at its comparison of those two names.
    p.renameAllowed = false;
}
