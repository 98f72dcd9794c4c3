// Access levels: the current level and its scopes, level names, the required
// level of items, and the commands "ACCESS_LEVEL" and "CASACL".

#include "tAccessLevel.h"

#include <istream>
#include <limits>

#include "tConfiguration.h"
#include "tConsole.h"
#include "tError.h"
#include "tLocale.h"

// Nothing guarded runs until a scope grants a level.
tAccessLevel tCurrentAccessLevel::currentLevel_ = tAccessLevel_Nobody;

// The old level is remembered before the check, so the destructor is right even after a refusal.
// At current level 20, asking for 2 without elevation is refused, while 20 or 25 is accepted.
tCurrentAccessLevel::tCurrentAccessLevel(tAccessLevel level, bool allowElevation) : lastLevel_(currentLevel_)
{
    if (!allowElevation && level < currentLevel_)
    {
        // a scope without elevation rights asked for more than the caller has
        st_Breakpoint();
        return;
    }
    currentLevel_ = level;
}

tCurrentAccessLevel::tCurrentAccessLevel() : lastLevel_(currentLevel_) {}

tCurrentAccessLevel::~tCurrentAccessLevel()
{
    // Also undoes whatever SetAccessLevelUnscoped changed inside the scope, which is how the
    // effect of "CASACL" ends.
    currentLevel_ = lastLevel_;
}

tAccessLevel tCurrentAccessLevel::GetAccessLevel()
{
    return currentLevel_;
}

void tCurrentAccessLevel::SetAccessLevelUnscoped(tAccessLevel level)
{
    currentLevel_ = level;
}

tString tCurrentAccessLevel::GetName(tAccessLevel level)
{
    tString id("config_accesslevel_");
    id << level;
    tOutput o;
    o.AddLocale(id.c_str());
    return tString(o);
}

// Works on the item at once, so the item must already be constructed. Within one source file that
// means defining it above its setter, since static objects are initialised in order of definition.
tAccessLevelSetter::tAccessLevelSetter(tConfItemBase &item, tAccessLevel level)
{
    item.SetRequiredLevel(level);
}

// ---------------------------------------------------------------------------

static bool st_casaclPrevented = false;

// Sets the flag to the given value instead of only raising it, so an inner scope with false lifts
// the ban until its end, when the outer state returns.
tCasaclPreventer::tCasaclPreventer(bool prevent) : previous_(st_casaclPrevented)
{
    st_casaclPrevented = prevent;
}

tCasaclPreventer::~tCasaclPreventer()
{
    st_casaclPrevented = previous_;
}

bool tCasaclPreventer::InRInclude()
{
    return st_casaclPrevented;
}

// ---------------------------------------------------------------------------
// "ACCESS_LEVEL <item> <level>": changes the level an item requires.

class tConfItemLevel : public tConfItemBase
{
public:
    tConfItemLevel() : tConfItemBase("ACCESS_LEVEL")
    {
        requiredLevel = tAccessLevel_Owner;
    }

    // Two separate checks guard a change: the caller must have the rights the item requires now,
    // and must still have them afterwards. A caller at level 2 can move an item from 5 to 3, but
    // can neither touch one at 1 nor set one to 1.
    void ReadVal(std::istream &s) override
    {
        tString itemName;
        s >> itemName;
        int level = 0;
        bool haveLevel = false;
        // The level is read only after a name was found; a missing or non-numeric level ends in
        // the usage message.
        if (!itemName.Empty())
        {
            s >> level;
            haveLevel = !s.fail();
        }
        if (!haveLevel)
        {
            if (printErrors)
                con << tOutput("$access_level_usage");
            return;
        }

        // Lets the item be named in any case, so "kick" looks up "KICK".
        tToUpper(itemName);
        tConfItemBase *item = FindConfigItem(itemName);
        if (!item)
        {
            if (printErrors)
            {
                tOutput o;
                o.SetTemplateParameter(1, itemName.c_str());
                o << "$config_command_unknown";
                con << o;
            }
            return;
        }

        tAccessLevel const current = tCurrentAccessLevel::GetAccessLevel();
        if (item->GetRequiredLevel() < current)
        {
            // the caller may not touch the item at all
            tOutput o;
            o.SetTemplateParameter(1, itemName.c_str());
            o.SetTemplateParameter(2, tCurrentAccessLevel::GetName(item->GetRequiredLevel()).c_str());
            o.SetTemplateParameter(3, tCurrentAccessLevel::GetName(current).c_str());
            o << "$access_level_nochange_now";
            con << o;
            return;
        }
        if (level < current)
        {
            // the caller would lock the item beyond its own rights
            tOutput o;
            o.SetTemplateParameter(1, itemName.c_str());
            o.SetTemplateParameter(2, tCurrentAccessLevel::GetName(level).c_str());
            o.SetTemplateParameter(3, tCurrentAccessLevel::GetName(current).c_str());
            o << "$access_level_nochange_later";
            con << o;
            return;
        }
        // Setting the level the item already has changes nothing and prints nothing.
        if (level != item->GetRequiredLevel())
        {
            item->SetRequiredLevel(level);
            if (printChange)
            {
                tOutput o;
                o.SetTemplateParameter(1, itemName.c_str());
                o.SetTemplateParameter(2, tCurrentAccessLevel::GetName(level).c_str());
                o << "$access_level_change";
                con << o;
            }
        }
    }

    // This is a command with no value of its own, so there is nothing to write or save.
    void WriteVal(std::ostream &) override {}
    bool Writable() override { return false; }
    bool Save() override { return false; }
    bool CanSave() override { return false; }
};

static tConfItemLevel st_accessLevelItem;

// ---------------------------------------------------------------------------
// "CASACL <required> [<new>]": the running script demands the level
// <required> of its caller, then runs the rest of its lines at <new> (20 by
// default). The enclosing LoadAll restores the level.

class tCasacl : private tConfItemBase
{
public:
    tCasacl() : tConfItemBase("CASACL")
    {
        requiredLevel = tAccessLevel_Program;
    }

    // Every refusal leaves by throwing tAbortLoading, so the switch at the end is reached only
    // when all checks pass. "CASACL 2 0" run at level 2 continues at 0; run at level 20 it is
    // refused, because 2 is mightier than 20.
    void ReadVal(std::istream &s) override
    {
        int required = 0;
        s >> required;
        if (s.fail())
        {
            con << tOutput("$casacl_usage");
            throw tAbortLoading("CASACL");
        }
        int newLevel = tAccessLevel_Program;
        {
            // Read into a variable of its own, because a failed extraction can store 0 in its
            // target, and 0 as the new level would mean full rights instead of the default 20.
            int read = 0;
            s >> read;
            if (!s.fail())
                newLevel = read;
        }

        tAccessLevel const current = tCurrentAccessLevel::GetAccessLevel();
        if (required < current)
        {
            tOutput o;
            o.SetTemplateParameter(1, "CASACL");
            o.SetTemplateParameter(2, tCurrentAccessLevel::GetName(required).c_str());
            o.SetTemplateParameter(3, tCurrentAccessLevel::GetName(current).c_str());
            o << "$access_level_error";
            con << o;
            throw tAbortLoading("CASACL");
        }
        // The new level may be mightier than the caller's, so included resources that run under
        // the preventer must not get past this point.
        if (tCasaclPreventer::InRInclude())
        {
            con << tOutput("$casacl_not_allowed");
            throw tAbortLoading("CASACL");
        }

        // A missing second number leaves the stream failed, and ignore extracts nothing from a
        // failed stream, so the state is cleared first. Then the rest of the line is skipped.
        s.clear();
        s.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        // Set without a scope, because one declared here would restore the old level as soon as
        // this method returned.
        tCurrentAccessLevel::SetAccessLevelUnscoped(newLevel);
    }

    void WriteVal(std::ostream &) override {}
    bool Writable() override { return false; }
    bool Save() override { return false; }
    bool CanSave() override { return false; }
};

static tCasacl st_casaclItem;
