// How a player's name forms are derived from each other, the rename
// announcements with their ladder-log lines, and the player look-up.

#include <cctype>
#include <istream>

#include "eLadderLog.h"
#include "eNameFilter.h"
#include "eAccessLevelPlayer.h"
#include "eAuthRequest.h"
#include "ePlayerNetID.h"
#include "ePlayerSettings.h"
#include "eRename.h"
#include "eTeam.h"
#include "eVoter.h"
#include "nMachine.h"
#include "nNetwork.h"
#include "nServerMessages.h"
#include "tConsole.h"
#include "tLocale.h"

// Made first and destroyed last by UpdateName: remembers the names before
// the update and makes the announcements afterwards.
class eNameMessenger
{
public:
    // Copies the three names by value, so the destructor can compare what the player was called
    // before the update with what it is called then.
    explicit eNameMessenger(ePlayerNetID &player)
        : player_(player), oldName_(player.name), oldUserName_(player.userName),
          oldColoredName_(player.coloredName), renameRefused_(false)
    {
    }

    void RenameRefused() { renameRefused_ = true; }
    // Looks at the screen name and the user name but not at the coloured name, so a mere change of
    // colour doesn't make the other players' names be checked again.
    bool NamesChanged() const { return player_.name != oldName_ || player_.userName != oldUserName_; }

    // Runs on leaving UpdateName, after the last line of its body, and so sees the finished names.
    // The order of the tests matters: client, nameless player, no change, first naming, rename.
    ~eNameMessenger()
    {
        if (sn_GetNetState() == nCLIENT)
            return;
        ePlayerNetID &p = player_;
        if (p.userName.Empty())
            return;

        if (!oldUserName_.Empty() && p.userName == oldUserName_ && p.name == oldName_)
            return;
        // The colour code goes behind the name, so the rest of the message that follows the name
        // takes this colour.
        tColoredString newColored(p.coloredName);
        newColored << tColoredString::ColorString(.5, 1, .5);

        // An empty old user name marks the first naming, so this branch is the entry of the player
        // into the game and not a rename.
        if (oldUserName_.Empty())
        {
            if (!p.IsHuman())
                return;
            se_ladderPlayerEntered << p.userName << p.GetMachine().GetIP() << p.name;
            se_ladderPlayerEntered.write();
            // Greet returns at once for a player already greeted. Init sets that flag and the
            // constructor from a message clears it, so a player made here gets no welcome text.
            p.Greet();

            // With se_autoTeam on, a spectating or suspended player is announced and an ordinary
            // one is not. With it off, se_autoTeamSpecSpam alone decides for both kinds, and with
            // both settings off nobody is announced.
            bool announce;
            if (p.spectating || p.suspended > 0)
                announce = se_autoTeam || se_autoTeamSpecSpam;
            else
                announce = !se_autoTeam && se_autoTeamSpecSpam;
            if (announce)
                sn_ConsoleOut(tOutput("$player_entered_spectator", newColored));
        }
        else if (p.userName != oldUserName_ || p.name != oldName_)
        {
            // A login can change the user name and leave the screen name as it was. The ladder log
            // gets its line then too, while the console message below needs a new screen name.
            se_ladderPlayerRenamed << oldUserName_ << p.userName << p.GetMachine().GetIP() << p.name;
            se_ladderPlayerRenamed.write();
            if (p.name != oldName_)
            {
                eVoter::PlayerOfClientChanged(p.Owner());
                // Changes the messenger's own copy of the old name, which is not needed again
                // after this message.
                oldColoredName_ << tColoredString::ColorString(.5, 1, .5);
                // The refused form is chosen when the player's wish was turned down and the name
                // changed all the same.
                sn_ConsoleOut(tOutput(renameRefused_ ? "$player_got_renamed" : "$player_renamed", newColored,
                                      oldColoredName_));
            }
        }
    }

private:
    ePlayerNetID &player_;
    tString oldName_;
    tString oldUserName_;
    tColoredString oldColoredName_;
    bool renameRefused_;
};

// ------------------------------------------------------------ names

unsigned long se_nameGeneration = 1;

// Call this whenever a name becomes taken or free. Both the remembered outcome of the uniqueness
// check and the stored name inputs carry the generation, so one step makes every listed player go
// through UpdateName again.
void se_NameChecksChanged()
{
    ++se_nameGeneration;
}

// Takes a name set on this machine: it is filtered, replaced by a fallback if it is not legal, and
// then put through UpdateName, which may still refuse or number it.
void ePlayerNetID::SetName(tString const &newName)
{
    nameFromClient = newName;
    nameFromClient.NetFilter();
    if (!IsLegalPlayerName(nameFromClient))
    {
        // The fallback is built from the owner's number: owner 3 becomes "Player 3". Two players
        // of one client would get the same text, which the uniqueness check in UpdateName then
        // tells apart.
        nameFromClient = "Player ";
        nameFromClient << static_cast<int>(Owner());
    }
    // Away from a client there is no other side to confirm the name, so the wish is also entered
    // as the granted name. UpdateName can still set it back to nameFromAdmin.
    if (sn_GetNetState() != nCLIENT)
        nameFromServer = nameFromClient;
    UpdateName();
}

void ePlayerNetID::SetName(char const *newName)
{
    SetName(tString(newName));
}

tString ePlayerNetID::GetFilteredAuthenticatedName() const
{
    return se_EscapeName(rawAuthenticatedName, true);
}

bool ePlayerNetID::IsAllowedToRename()
{
    // rights hook: the decision and its refusal messages live in eRename.cpp
    return se_IsAllowedToRename(*this);
}

void ePlayerNetID::FilterName(tString const &in, tString &out)
{
    out = se_FilterName(in);
}

tString ePlayerNetID::FilterName(tString const &in)
{
    return se_FilterName(in);
}

// Must follow each change of the screen name, because se_IsNameTaken compares with this stored
// form instead of filtering again.
void ePlayerNetID::SetFilteredName()
{
    filteredName = se_FilterName(name);
}

// The first free numbered form of a taken name: a trailing digit goes
// first, then 2, 3, ... 999 are tried, each trial cut to its last 16
// characters; when all are taken, the name without its digit.
namespace
{
tString se_NumberedName(tString candidate, ePlayerNetID const *player)
{
    // Just one digit is dropped, and not from a name of a single character. "Bob3" is tried as
    // "Bob2", "Bob3", "Bob4"; "Bob12" becomes "Bob1" and is tried as "Bob12", "Bob13"; "7" stays
    // and is tried as "72".
    int const len = candidate.VisibleLen();
    if (len >= 2 && std::isdigit(static_cast<unsigned char>(candidate.c_str()[len - 1])))
        candidate = candidate.SubStr(0, len - 1);
    for (int n = 2; n <= 999; ++n)
    {
        tString trial = candidate;
        trial << n;
        // Cutting at the front keeps the number, which is what makes the trial differ.
        // "ABCDEFGHIJKLMNOP" with 2 has 17 characters and becomes "BCDEFGHIJKLMNOP2".
        if (trial.VisibleLen() > 16)
            trial = trial.SubStr(trial.VisibleLen() - 16);
        // The trial is turned into user name form first, since that is the form se_IsNameTaken
        // expects and compares with.
        if (!se_IsNameTaken(se_UnauthenticatedUserName(trial), player))
            return trial;
    }
    return candidate;
}
} // namespace

// Works in a fixed order: grant or refuse the wish, make the result unique, build the display
// forms, then settle the user name. Each step reads what the one before wrote. Running it again
// without new input leaves the names as they are.
void ePlayerNetID::UpdateName()
{
    nNetState const state = sn_GetNetState();
    bool const client = state == nCLIENT;
    // A player on the server with neither an object id nor a wished name has nothing to derive a
    // name from. Leaving before the messenger exists also keeps this case free of announcements.
    if (state == nSERVER && ID() == 0 && nameFromClient.Empty())
        return;

    // Has to be made before any name is touched, as it records the old ones.
    eNameMessenger messenger(*this);
    // whether this update starts where the last one ended
    bool const fromLastOutcome = !NameInputsDiffer(lastNameInputs, true);
    tAccessLevel const level = GetAccessLevel();

    // the granted name
    if (state != nSTANDALONE && (Owner() != 0 || client))
    {
        // On a client the names of other owners' players are the server's business. The rights
        // hook below is asked last, and just for humans away from a client, because asking it can
        // send refusal messages.
        bool refused = !IsHuman() || (client && Owner() != sn_myNetID);
        if (!refused && !client && !IsAllowedToRename())
        {
            refused = true;
            messenger.RenameRefused();
        }
        if (refused)
        {
            if (client)
            {
                // The client gives up its own idea of the name and takes over what the server last
                // sent.
                nameFromClient = nameFromServer;
                nameFromAdmin = nameFromClient;
            }
            else
            {
                // nameFromAdmin still holds the last granted name. Writing it over the wish as
                // well ends the request; otherwise the same refusal would come up again at the
                // next update.
                nameFromServer = nameFromAdmin;
                nameFromClient = nameFromServer;
            }
        }
        else
        {
            if (Owner() != 0)
            {
                // The optional filters work on a plain string, so the name goes through a copy and
                // back.
                tString filtered(nameFromClient);
                se_OptionalNameFilters(filtered, Owner());
                nameFromClient = filtered;
            }
            nameFromServer = nameFromClient;
            nameFromAdmin = nameFromServer;
        }
    }

    // a unique name
    tString candidate = tColoredString::RemoveColors(nameFromServer.c_str());
    // An update does not check an unchanged name against every other again
    // while no name changed: the check's outcome, free or numbered, is
    // kept. Whether a reserved name is taken depends on the player's login.
    if (!client)
    {
        static tString const anonymous;
        // A level below 20 means the player is logged in. For anyone else the login counts as
        // empty, so that a leftover authenticated name can't keep an outdated outcome valid.
        tString const &login = level < 20 ? rawAuthenticatedName : anonymous;
        // The kept outcome holds only while everything the check depends on is the same: the name,
        // the generation, the imposter setting and the login. A further dependency of
        // se_IsNameTaken would have to be added here and stored below.
        bool const known = candidate == checkedCandidate && checkedGeneration == se_nameGeneration &&
                           checkedImposters == se_allowImposters && login == checkedLogin;
        if (!known)
        {
            checkedCandidate = candidate;
            checkedTaken = se_IsNameTaken(se_UnauthenticatedUserName(candidate), this);
            checkedResult = checkedTaken ? se_NumberedName(candidate, this) : candidate;
            checkedLogin = login;
            checkedGeneration = se_nameGeneration;
            checkedImposters = se_allowImposters;
        }
        if (checkedTaken)
        {
            // The numbered form comes from the name without colours, so a renumbered player loses
            // the colour codes inside the name. If renames are allowed, nameFromClient keeps the
            // original wish, and the plain name is taken again once it is free.
            candidate = checkedResult;
            nameFromServer = candidate;
            nameFromAdmin = candidate;
        }
    }

    // the display forms
    float red, green, blue;
    Color(red, green, blue);
    // Rebuilt from scratch at each update, since the leading colour depends on the team as well as
    // on the player.
    coloredName = "";
    coloredName << tColoredString::ColorString(red, green, blue);
    coloredName += nameFromServer;
    se_RemoveTrailingColorCode(coloredName);

    // The level is part of the test because a player who logs out keeps the screen name but needs
    // the user name built from it again.
    if (name != candidate || nameAccessLevel != level)
    {
        name = candidate;
        userName = se_UnauthenticatedUserName(name);
        SetFilteredName();
        if (!client)
            RequestSync();
    }
    nameAccessLevel = level;

    if (level >= 20)
        rawAuthenticatedName = "";
    else
    {
        // For a logged-in player the account name replaces the user name just derived from the
        // screen name. This is done at each update, so a change of account at the same level is
        // noticed too.
        userName = GetFilteredAuthenticatedName();
        if (se_legacyLogNames)
            userName = tString("0:") + userName.c_str();
    }

    // Has to come before the comparison below: the raised generation makes that comparison fail,
    // so an update that changed a name is not settled and the next one runs in full.
    if (messenger.NamesChanged())
        se_NameChecksChanged();

    // an update that changed nothing changes nothing again until what it
    // reads changes (the vote was asked an instant ago)
    nameSettled = fromLastOutcome && !NameInputsDiffer(lastNameInputs, false);
    // Stores the state after the update, not before it. After a rename the next update starts from
    // this state, finds nothing to change and then settles the name.
    if (!nameSettled)
        StoreNameInputs(lastNameInputs);
}

// Packs the net state into the lowest three bits and each yes-or-no input into one bit from 8
// upwards. A setting that UpdateName reads but that is missing here would not reach players whose
// names are settled.
unsigned ePlayerNetID::NameInputFlags() const
{
    unsigned flags = static_cast<unsigned>(sn_GetNetState()) & 7u;
    unsigned bit = 8;
    for (bool const b : {ID() != 0, Owner() == sn_myNetID, IsHuman(), renameAllowed, silenced, se_filterColorNames,
                         se_filterDarkColorNames, se_stripNames, se_stripMiddle, se_allowImposters,
                         se_legacyLogNames})
    {
        if (b)
            flags |= bit;
        bit <<= 1;
    }
    return flags;
}

// Gives -1 where the vote has no say, else 1 for a rename held by the vote and 0 for one let
// through. The condition has to stay in step with the rename decision.
int ePlayerNetID::NameVoteInput() const
{
    // the vote is asked exactly when the rename decision reaches it
    bool const asked = sn_GetNetState() == nSERVER && Owner() != 0 && IsHuman() &&
                       !(nameFromServer == nameFromClient && nameFromServer == nameFromAdmin) &&
                       !nameFromServer.Empty() && nameFromServer == nameFromAdmin && renameAllowed && !silenced;
    if (!asked)
        return -1;
    return se_RenameHeldByVote(*this) ? 1 : 0;
}

// Writes the same fields that NameInputsDiffer compares, so a new input has to go into both.
void ePlayerNetID::StoreNameInputs(NameInputs &in) const
{
    in.fromClient = nameFromClient;
    in.fromServer = nameFromServer;
    in.fromAdmin = nameFromAdmin;
    in.rawAuthenticatedName = rawAuthenticatedName;
    in.generation = se_nameGeneration;
    Color(in.red, in.green, in.blue);
    in.level = GetAccessLevel();
    in.owner = Owner();
    in.flags = NameInputFlags();
    in.vote = NameVoteInput();
}

// Compares numbers first, then colours and strings, and asks the vote last and on request. Colours
// come from Color, so a change of the team's colour counts as well.
bool ePlayerNetID::NameInputsDiffer(NameInputs const &in, bool askVote) const
{
    if (in.generation != se_nameGeneration || in.level != GetAccessLevel() || in.owner != Owner())
        return true;
    float red, green, blue;
    Color(red, green, blue);
    if (in.red != red || in.green != green || in.blue != blue)
        return true;
    if (in.fromClient != nameFromClient || in.fromServer != nameFromServer || in.fromAdmin != nameFromAdmin ||
        in.rawAuthenticatedName != rawAuthenticatedName || in.flags != NameInputFlags())
        return true;
    return askVote && in.vote != NameVoteInput();
}

namespace
{
unsigned se_nameTakenChecks = 0;
}

unsigned se_NameTakenChecks()
{
    return se_nameTakenChecks;
}

// Expects the user name form and leaves the given player out. With imposters allowed, the names of
// other players don't count, but a reserved name is still refused. An empty name is never taken.
bool se_IsNameTaken(tString const &userName, ePlayerNetID const *player)
{
    ++se_nameTakenChecks;
    if (userName.Empty())
        return false;

    if (!se_allowImposters)
    {
        for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
        {
            ePlayerNetID const *other = se_PlayerNetIDs(i);
            if (!other || other == player)
                continue;
            // the filtered screen name is kept with the player, so that a
            // frame's name updates do not refilter every name
            if (other->GetUserName() == userName || other->filteredName == userName)
                return true;
        }
    }

    // the reservations are kept under filtered screen names, which the user
    // name form escapes
    return se_ScreenNameReservedForOther(se_legacyLogNames ? userName : se_UnEscapeName(userName), player);
}

// ------------------------------------------------------------ look-up

namespace
{
// Lets one search run over screen names or user names by passing the getter as a pointer to a
// member.
typedef tString const &(ePlayerNetID::*NameGetter)() const;
typedef tString (*NameFilter)(tString const &);

bool se_NoHide(ePlayerNetID const &, ePlayerNetID const *)
{
    return false;
}

// Used for the passes over user names, so that a hidden player can't be found there by the
// requester. The passes over screen names hide nobody.
bool se_HideFrom(ePlayerNetID const &p, ePlayerNetID const *requester)
{
    return se_Hide(&p, requester);
}

// The look-up core: an exact match ends the search; otherwise every name
// that contains the text counts, the one nearest the front of the list wins.
ePlayerNetID *se_CompareBufferToPlayerNames(tString const &buffer, int &matches, ePlayerNetID const *requester,
                                            NameGetter getter, NameFilter filter,
                                            bool (*hide)(ePlayerNetID const &, ePlayerNetID const *))
{
    matches = 0;
    ePlayerNetID *result = nullptr;
    // The text goes through the same filter as the names, otherwise the two could not be compared.
    tString const wanted = filter(buffer);
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
    {
        ePlayerNetID *p = se_PlayerNetIDs(i);
        if (!p || hide(*p, requester))
            continue;
        tString const candidate = filter((p->*getter)());
        if (candidate == wanted)
        {
            // Drops partial matches counted so far: with "Bobby" met before "Bob", the text "Bob"
            // still gives one match.
            matches = 1;
            return p;
        }
        if (Contains(wanted, candidate))
        {
            result = p;
            ++matches;
        }
    }
    return result;
}
} // namespace

// Tries filtered screen names, plain screen names, plain user names and filtered user names in
// turn, and returns a player as soon as a pass has a single match. Null means none or several.
ePlayerNetID *ePlayerNetID::FindPlayerByName(tString const &searched, ePlayerNetID *requester, bool print)
{
    int matches = 0;
    ePlayerNetID *found = se_CompareBufferToPlayerNames(searched, matches, requester, &ePlayerNetID::GetName,
                                                        &se_FilterName, &se_NoHide);
    if (found && matches == 1)
        return found;

    // Also runs when the filtered pass found several players, as the unfiltered names may tell
    // them apart. It resets the count, so the steps below judge by this pass.
    found = se_CompareBufferToPlayerNames(searched, matches, requester, &ePlayerNetID::GetName, &se_NameFilterID,
                                          &se_NoHide);
    // User names are tried only if no screen name fits. With "Dan" and "Jan" present, "an" counts
    // 2 here, skips the user names and ends in the message about too many matches.
    if (matches == 0)
        found = se_CompareBufferToPlayerNames(searched, matches, requester, &ePlayerNetID::GetUserName,
                                              &se_NameFilterID, &se_HideFrom);
    if (found && matches == 1)
        return found;

    if (matches == 0)
    {
        found = se_CompareBufferToPlayerNames(searched, matches, requester, &ePlayerNetID::GetUserName,
                                              &se_FilterName, &se_HideFrom);
        if (found && matches == 1)
            return found;
    }

    if (print)
    {
        // the searched text as it was typed, not taken for a colour code
        tOutput message(matches < 2 ? "$msg_nomatch" : "$msg_toomanymatches", st_ColorCodesShown(searched));
        if (requester)
            sn_ConsoleOut(message, requester->Owner());
        else
            con << message;
    }
    return nullptr;
}

// A positive number is first taken as the number of an owner. If no player has that owner, the
// same word is looked up as a name, so a player called "7" can still be found.
ePlayerNetID *ePlayerNetID::ReadPlayer(std::istream &s)
{
    tString word;
    s >> word;
    int const number = word.toInt();
    if (number > 0)
    {
        for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
        {
            ePlayerNetID *p = se_PlayerNetIDs(i);
            // The search runs from the back, so of several players with one owner the one nearest
            // the end of the list is returned.
            if (p && p->Owner() == number)
                return p;
        }
    }
    return FindPlayerByName(word, nullptr, true);
}

void se_TeamChangeMessage(ePlayerNetID const &player)
{
    eTeam *wish = player.NextTeam();
    if (!wish)
        return;
    tString const playerName = tColoredString::RemoveColors(player.GetName().c_str());
    tString const teamName = tColoredString::RemoveColors(wish->Name().c_str());
    // Colours are removed before comparing, so a team that carries its player's name gets the
    // shorter message even if the two are coloured differently.
    if (playerName != teamName)
        sn_ConsoleOut(tOutput("$player_joins_team", playerName, teamName));
    else
        sn_ConsoleOut(tOutput("$player_joins_team_solo", playerName));
}
