// The login road of players: wishes from clients and chat, requests,
// results, logging in and out.

#include "eAuthRequestPlayer.h"

#include <cctype>

#include "eAccessLevel.h"
#include "eAccessLevelPlayer.h"
#include "eAuthRequest.h"
#include "eChatSpam.h"
#include "eLadderLog.h"
#include "ePlayerNetID.h"
#include "eUserConfig.h"
#include "nAuthentication.h"
#include "nMessage.h"
#include "nNetwork.h"
#include "nServerMessages.h"
#include "tConsole.h"
#include "tLocale.h"

// Carries a login from the wish to the granted level and back out again. A wish arrives by message
// or chat, is stored in the player's loginWanted and rawAuthenticatedName, passes the ban check
// and goes to nAuthentication through se_RequestLogin. The outcome comes back in se_LoginResult,
// which calls se_Authenticate on success and then retries wishes still waiting. Until the level
// drops below 20, the stored name is only an offer. Bans can kick, so functions that go on using
// the player hold a reference across the check.
void se_LoginWanted(nMessage &message)
{
    if (sn_GetNetState() != nSERVER)
        return;

    unsigned short id = 0;
    message >> id;
    if (id == 0)
        return;
    ePlayerNetID *player = dynamic_cast<ePlayerNetID *>(nNetObject::ObjectDangerous(id));
    // The cast gives null for an unknown id as well as for an object that is not a player. The
    // owner comparison keeps a client from logging in another client's player.
    if (!player || player->Owner() != message.SenderID() || se_IsAuthenticated(*player))
        return; // the rest of the message is ignored

    tJUST_CONTROLLED_PTR<ePlayerNetID> keep(player);
    bool wanted = false;
    tString login;
    // Both fields are read into locals first, so a message that ends early leaves the player's
    // stored wish untouched.
    message >> wanted;
    message >> login;
    player->loginWanted = wanted;
    player->rawAuthenticatedName = login;

    if (!se_IsUserBanned(player, login))
        se_RequestLogin(player);
}

void se_LoginFromChat(ePlayerNetID &player, tString const &text)
{
    if (sn_GetNetState() != nSERVER || player.Owner() == 0)
        return;

    tString wish(text);
    int len = wish.VisibleLen();
    // The cast is needed because std::isspace is undefined for negative values, which bytes above
    // 127 can be as plain char.
    while (len > 0 && std::isspace(static_cast<unsigned char>(wish.c_str()[len - 1])))
        --len;
    wish = wish.SubStr(0, len);

    if (se_IsAuthenticated(player))
    {
        sn_ConsoleOut(tOutput("$login_request_redundant"), player.Owner());
        return;
    }

    // For a user named bob, "ann@forum" is taken whole, "forum" becomes "bob@forum", and an empty
    // text becomes "bob@", a local account. A text without "@" leaves a name offered earlier in
    // place.
    bool const hasAt = wish.StrPos("@") >= 0;
    if (hasAt)
        player.rawAuthenticatedName = wish;
    else if (player.rawAuthenticatedName.Empty())
        player.rawAuthenticatedName = player.GetUserName() + "@" + wish.c_str();

    tJUST_CONTROLLED_PTR<ePlayerNetID> keep(&player);
    if (!se_IsUserBanned(&player, player.rawAuthenticatedName))
    {
        player.loginWanted = true;
        se_RequestLogin(&player);
    }
}

void se_RequestLogin(ePlayerNetID *player)
{
    if (!player || player->Owner() == 0 || !player->loginWanted)
        return;

    // The player's own user name stands in when no login name was offered; the authority then
    // stays empty, which selects the local login.
    tString user = player->GetUserName();
    tString authority;
    if (!player->rawAuthenticatedName.Empty())
        nKrawall::SplitUserName(player->rawAuthenticatedName, user, authority);

    tOutput message;
    if (authority.Empty())
        message.AddLocale("login_request_local");
    else
    {
        message.SetTemplateParameter(1, st_ColorCodesShown(authority));
        message.AddLocale("login_request");
    }

    // A request that is taken up clears the wish. One that is turned down leaves it set, and
    // se_RequestScheduledLogins tries it again after a later result.
    player->loginWanted = !nAuthentication::RequestLogin(authority, user, *player, message);
}

void se_RequestScheduledLogins()
{
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
        se_RequestLogin(se_PlayerNetIDs(i));
}

// Splits an authority's reply line into its first word and the rest.
static void se_SplitBlurb(tString const &line, tString &first, tString &rest)
{
    // Blanks and tabs both separate, and runs of them count as one: "rank  5 of 9" gives "rank"
    // and "5 of 9". An empty line gives two empty strings.
    char const *p = line.c_str();
    while (*p == ' ' || *p == '\t')
        ++p;
    char const *end = p;
    while (*end && *end != ' ' && *end != '\t')
        ++end;
    first = tString(p).SubStr(0, static_cast<int>(end - p));
    while (*end == ' ' || *end == '\t')
        ++end;
    rest = end;
}

void se_LoginResult(nKrawall::nCheckResult const &result)
{
    // The result may come after its player is gone or refer to some other object; both end as null
    // here.
    ePlayerNetID *player = dynamic_cast<ePlayerNetID *>(result.user.Get());
    if (!player || player->Owner() == 0)
        return;
    tJUST_CONTROLLED_PTR<ePlayerNetID> keep(player);

    tString const full = result.username + "@" + result.authority.c_str();

    // One login name can be in use only once. The search comes before the success test, so a name
    // already logged in is reported as a duplicate whatever the authority answered.
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
    {
        ePlayerNetID const *other = se_PlayerNetIDs(i);
        if (other && other->GetAccessLevel() <= eAccessLevel_LoggedIn && other->rawAuthenticatedName == full)
        {
            sn_ConsoleOut(tOutput("$login_request_failed_dup"), player->Owner());
            return;
        }
    }

    if (result.success)
    {
        se_Authenticate(*player, full, result.accessLevel);
        // Written after se_Authenticate, because an alias may have replaced the login name by
        // then.
        for (tString const &line : result.blurb)
        {
            tString first, rest;
            se_SplitBlurb(line, first, rest);
            se_ladderAuthorityBlurb << first << player->GetFilteredAuthenticatedName() << rest;
            se_ladderAuthorityBlurb.write();
        }
    }
    else if (sn_GetNetState() == nSERVER)
    {
        tOutput failed("$login_failed_message", result.error);
        sn_ConsoleOut(failed, player->Owner());
        con << failed;
        if (result.automatic)
        {
            // a stored password failed: ask the user this time, for the
            // name that was asked for (an authority's answer may have named
            // another)
            player->loginWanted = false;
            tString user, authority;
            nKrawall::SplitUserName(player->rawAuthenticatedName.Empty() ? full : player->rawAuthenticatedName, user,
                                    authority);
            player->loginWanted =
                !nAuthentication::RequestLogin(authority, user, *player, tOutput("$login_request_failed"));
        }
    }

    // Another player's request may have been turned down while this one was being handled, so the
    // standing wishes are offered again.
    se_RequestScheduledLogins();
}

namespace
{
// Its constructor runs during static initialisation and hooks se_LoginResult up, so no start-up
// code has to call anything.
struct eInstallLoginResult
{
    eInstallLoginResult() { nAuthentication::SetLoginResultCallback(&se_LoginResult); }
} se_installLoginResult;
} // namespace

// ---------------------------------------------------------------------------
// logging in and out

void se_Authenticate(ePlayerNetID &player, tString const &loginName, tAccessLevel level, ePlayerNetID const *admin)
{
    tString escaped = se_EscapeName(loginName, true);
    if (!player.IsHuman())
        return;
    // A second login changes neither name nor level.
    if (se_IsAuthenticated(player))
    {
        player.GetScoreFromDisconnectedCopy();
        return;
    }

    if (player.registeredMachine)
        se_GetSpam(*player.registeredMachine).chatSpam.ResetTime();

    se_CheckAccessLevel(level, escaped);
    player.rawAuthenticatedName = loginName;

    tString const alias = se_GetUserAlias(escaped);
    if (!alias.Empty())
    {
        // The raw name must be replaced first, since the escaped form is then fetched from the
        // player. From here on the ban check and the announcement use the alias.
        player.rawAuthenticatedName = alias;
        escaped = player.GetFilteredAuthenticatedName();
        se_CheckAccessLevel(level, escaped);
    }

    tJUST_CONTROLLED_PTR<ePlayerNetID> keep(&player);
    // Checked before the level is granted, so a banned login never leaves 20.
    if (se_IsUserBanned(&player, escaped))
        return;

    // Level 20 means not logged in, so a successful login that would end there is lifted to 19;
    // otherwise se_IsAuthenticated would still deny it.
    if (level >= eAccessLevel_Anonymous)
        level = eAccessLevel_LoggedIn;
    {
        // the login grants the level, whoever's command runs now
        tCurrentAccessLevel granting(tAccessLevel_Owner, true);
        // If the login grants 0 while commands run at 2, the clamp would store 2 without the owner
        // scope. The braces limit those rights to this one call.
        player.SetAccessLevel(level);
    }

    tOutput byOrder;
    if (admin)
        byOrder.SetTemplateParameter(1, admin->GetUserName()).AddLocale("login_message_byorder");

    tOutput announcement;
    announcement.SetTemplateParameter(1, player.GetName());
    announcement.SetTemplateParameter(2, escaped);
    announcement.SetTemplateParameter(3, tCurrentAccessLevel::GetName(level));
    announcement.SetTemplateParameter(4, tString(byOrder));
    announcement.AddLocale("login_message_special");
    // A login by order follows plain hiding, and the ordering admin sees it in any case. An
    // ordinary login also respects the announcement level, so a weak one can reach just the player
    // and the server's console.
    if (admin)
        se_SecretConsoleOut(announcement, &player, &se_Hide, admin, &player, &se_CanHide);
    else
        se_SecretConsoleOut(announcement, &player, &se_HideLoginAnnouncement, nullptr, &player,
                            &se_CanHideLoginAnnouncement);
    player.GetScoreFromDisconnectedCopy();
}

void se_DeAuthenticate(ePlayerNetID &player, ePlayerNetID const *admin)
{
    // The message goes out before anything is reset, because its text needs the login name and the
    // hiding tests need the old level.
    if (se_IsAuthenticated(player))
    {
        tOutput message;
        message.SetTemplateParameter(1, player.GetName());
        message.SetTemplateParameter(2, player.GetFilteredAuthenticatedName());
        if (admin)
        {
            message.SetTemplateParameter(3, admin->GetUserName());
            message.AddLocale("logout_message_deop");
            se_SecretConsoleOut(message, &player, &se_Hide, admin, &player, &se_CanHide);
        }
        else
        {
            message.AddLocale("logout_message");
            se_SecretConsoleOut(message, &player, &se_HideLoginAnnouncement, nullptr, &player,
                                &se_CanHideLoginAnnouncement);
        }
    }

    {
        // taking rights away needs no rights; the holder only refuses grants
        tCurrentAccessLevel anonymous(eAccessLevel_Anonymous, true);
        player.SetAccessLevel(eAccessLevel_Anonymous);
    }
    // Also drops a name that was merely offered, so the next chat login builds a fresh one from
    // its text.
    player.rawAuthenticatedName = "";
}
