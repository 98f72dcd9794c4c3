#ifndef VX_TCONFIGURATION_H
#define VX_TCONFIGURATION_H

// The setting registry.
//
// Every tunable value and every console command is a named item in one
// process-wide registry. Files of every subsystem declare their items as
// global objects:
//
//     static int  sg_limit = 10;                       // the default
//     static tConfItem<int>    s_limit("LIMIT", sg_limit);             // saved to user.cfg
//     static tSettingItem<int> s_other("OTHER", sg_other);             // never saved
//     static tConfItemLine     s_motd("MESSAGE_OF_DAY", sg_motd);      // rest of line
//     static tConfItemFunc     s_quit("QUIT", &sg_Quit);               // a command
//     static tConfItem<int>    s_pos("POSITIVE", sg_pos,
//                                    [](int const &v) { return v > 0; }); // validator
//
// Enumerations of other subsystems are read and written as integers:
//     static tConfItem<gGameType> s_type("GAME_TYPE", sg_gameType);
//
// The registry is created on first registration (a function-local static),
// so items may be constructed by static initialisers in any file order.
// A command line is run with tConfItemBase::LoadLine (one line) or LoadAll
// (a stream of lines, each in its own string stream); the first word names
// the item, case-insensitively, and the item reads the rest.
//
// Classes that derive from tConfItemBase through several paths (it is a
// virtual base of tConfItem<T>) must name it in their most derived
// constructor: `MyItem(char const *n, T &v) : tConfItemBase(n), tConfItem<T>(n, v) {}`.

#include <cctype>
#include <fstream>
#include <initializer_list>
#include <iosfwd>
#include <istream>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "tAccessLevel.h"
#include "tException.h"
#include "tString.h"

class tOutput;

// Stops the loading of one configuration file or stream; LoadAll catches it,
// prints its description and skips the rest of that stream.
class tAbortLoading : public tException
{
public:
    explicit tAbortLoading(char const *what);
    ~tAbortLoading() override;

protected:
    tString DoGetName() const override;        // "$abort_loading_name"
    tString DoGetDescription() const override; // "$abort_loading_description", \1 = what

private:
    tString what_;
};

// byte-wise (strcmp) order of item names
struct tConfItemNameLess
{
    bool operator()(tString const &a, tString const &b) const;
};

// A setting's value as it was when copied (tConfItemBase::CopyValue), to be
// put back: the settings of a map that is refused after they ran, say. It
// holds whatever else of the item a read may change besides the marks
// tConfItemBase keeps (an item of a layer above copies its own state with
// the value), and puts that back too.
class tConfItemValueCopy
{
public:
    virtual ~tConfItemValueCopy() = default;
    // Puts the copied value back, as the value it was in force needs no
    // validator's or range's consent, and reports the change as a read does
    // (WasChanged: synchronised settings reach the clients), printing
    // nothing. True when the value had changed since.
    virtual bool Restore() = 0;
    // Puts the copied value back as if it had never changed: no change is
    // reported (the end of a tConfItemTrial).
    virtual void PutBack() = 0;
};

// While one lives, the lines LoadLine runs change settings on trial only:
// each item a line reads has its value (with what its copy holds beside,
// CopyValue), its changed mark and the level it was set at put back when
// the scope ends, and no change is reported meanwhile (WasChanged: nothing
// reaches the clients or what follows a setting). For a check that must
// know what lines do without their doing it. A line for an item whose value
// cannot be put back (a command) is not run. Scopes nest. Main thread only.
class tConfItemTrial
{
public:
    tConfItemTrial();
    ~tConfItemTrial();
    tConfItemTrial(tConfItemTrial const &) = delete;
    tConfItemTrial &operator=(tConfItemTrial const &) = delete;

    static bool Active() { return innermost_ != nullptr; }

private:
    friend class tConfItemBase;
    // remembers the item before a line reads it; false when its value
    // cannot be put back
    bool Remember(tConfItemBase &item);

    struct Saved
    {
        tConfItemBase *item;
        std::unique_ptr<tConfItemValueCopy> value;
        bool changed;
        tAccessLevel setLevel;
    };
    std::vector<Saved> saved_;
    tConfItemTrial *outer_;
    static tConfItemTrial *innermost_;
};

class tConfItemBase
{
public:
    typedef std::map<tString, tConfItemBase *, tConfItemNameLess> tConfItemMap;

    // Help text: the language entry "$<lower-cased name>_help". For a setting
    // with a range, the text shows the range through its template
    // parameters: \1 is the lowest value accepted, \2 the highest, each in a
    // form that typed gives exactly that value; a side the type itself
    // bounds (a float's lowest or highest, an int's) is no bound: the text
    // says "at most \2" or "at least \1" then.
    explicit tConfItemBase(tString const &name);
    tConfItemBase(tString const &name, tOutput const &help);
    virtual ~tConfItemBase();

    // Reads the value (or the command's arguments) from the rest of the line.
    virtual void ReadVal(std::istream &s) = 0;
    // Writes the value in the form ReadVal reads back.
    virtual void WriteVal(std::ostream &s) = 0;
    // Writes the value as shown outside the configuration files (console
    // reports, scripts' environment): a text without the quotes it may be
    // saved in. The written form unless an item shows it otherwise.
    virtual void ShowVal(std::ostream &s) { WriteVal(s); }
    // Called after a read that changed the value.
    virtual void WasChanged() {}
    // May the value be changed now?
    virtual bool Writable() { return true; }
    // Is the item written to "user.cfg"?
    virtual bool Save() { return true; }
    // May the value be shown outside (to spawned scripts, for instance)?
    virtual bool CanSave() { return true; }
    // Does the item hold a value (a setting), rather than run a command?
    virtual bool IsSetting() const { return false; }
    // A copy of the value to put back later, with whatever else of the item
    // a read may change (see tConfItemValueCopy); none for items without one.
    virtual std::unique_ptr<tConfItemValueCopy> CopyValue() { return nullptr; }

    tString const &GetName() const { return name; }
    tOutput const &GetHelp() const;
    // Does the setting accept only a range of values (tConfItem::SetRange)?
    virtual bool HasRange() const { return false; }

    // set when a read changed the value; stays set until an owner clears it
    bool HasChanged() const { return changed; }
    void SetChanged(bool c) { changed = c; }

    // the level a caller needs to run this item (1 unless set otherwise)
    tAccessLevel GetRequiredLevel() const { return requiredLevel; }
    void SetRequiredLevel(tAccessLevel level) { requiredLevel = level; }
    // the level under which the item was last run
    tAccessLevel GetSetLevel() const { return setLevel; }

    // Items whose arguments are secret (passwords, password salts): the
    // console log, debug recordings, remote command echoes and vote texts
    // show their command word only.
    bool HasSecretArguments() const { return secretArguments; }
    void SetSecretArguments(bool secret = true) { secretArguments = secret; }
    // The command line as it may be shown: a line whose first word names an
    // item with secret arguments is cut to that word (as typed).
    static tString SecretSafeLine(tString const &line);

    // Items that guard the server rather than shape the game: who may do
    // what (access levels, accounts, authorities, passwords), how it defends
    // itself (flood and spoofing defences, file protection), where it
    // listens and how many it lets in, and which files it reads or writes.
    // A map's settings may change the game, never these.
    bool IsGuarded() const { return guarded; }
    void SetGuarded(bool g = true) { guarded = g; }

    // Texts meant to carry colours (server name, messages, team names, kick
    // reasons): the reports of their values keep the colour codes. Every
    // other value (a path, URL, host, authority, a list of names) is shown
    // as typed, every "0x" written "#": the console would take "0x" and
    // the six characters after it for a colour code and show the operator
    // another value than the one set.
    bool CarriesColors() const { return carriesColors; }
    void SetCarriesColors(bool c = true) { carriesColors = c; }

    // The registry (created when needed).
    static tConfItemMap &ConfItemMap();
    static tConfItemMap &GetConfItemMap() { return ConfItemMap(); }
    // The item registered under exactly this name, or null.
    static tConfItemBase *FindConfigItem(tString const &name);

    // Report unregistered names and bad usage (true at start).
    static bool printErrors;
    // Report value changes and suggest names for unregistered ones (true at start).
    static bool printChange;

    // Executes one command line held by the stream.
    static void LoadLine(std::istream &s);
    // The word LoadLine takes a line's item from: blanks and line breaks
    // skipped, quotes and escapes resolved, in upper case. Whoever must know
    // what a line will run asks this rather than reading the word itself.
    static tString ReadCommandWord(std::istream &s);
    // Executes every line of the stream, each in its own string stream.
    // With record, lines go into the debug recording as "CONFIG" sections
    // (passwords and comments left out); during a playback the recording
    // supplies them instead. The access level is restored on return.
    static void LoadAll(std::istream &s, bool record = false);
    static void LoadAll(std::ifstream &s, bool record = false);
    // During a playback: runs the "CONFIG" lines the recording holds at this
    // point (printing "Playback input : <line>" when print). False when no
    // playback runs.
    static bool LoadPlayback(bool print = false);
    // Skips blanks and tabs (not newlines); returns the character that
    // stopped it, left in the stream.
    static int EatWhitespace(std::istream &s);
    // The documentation dump ("--doc").
    static void DocAll(std::ostream &s);
    // The names the dump lists whose help text has no text in the loaded
    // languages (the dump shows the bare identifier), in name order.
    static std::vector<tString> UndocumentedNames();
    // Writes the saved items in the layout of "user.cfg".
    static void SaveAll(std::ostream &s);

    // Where OpenFile looks: the configuration directories, and for names
    // ending in ".cfg" the var directories.
    enum SearchPath
    {
        Config = 1,
        Var = 2,
        All = 3
    };
    // Opens a configuration file for ReadFile; the result passes the debug
    // recorder ("INCLUDE_VOTE").
    static bool OpenFile(std::ifstream &s, tString const &name, SearchPath path);
    // Executes an opened file (during a playback, the recorded lines instead).
    static void ReadFile(std::ifstream &s);

protected:
    // Console reports shared by the value readers. The values they quote
    // are shown as ShownValue shows them.
    void ReportInfo(tString const &value) const;
    // for what cannot be shown, as a secret's arguments; a value is refused
    // with ReportNotChanged
    static void ReportReadError(tString const &name);
    // "NAME stays OLD: the value NEW is not accepted.", NEW as typed: its
    // "0x" written "#", so that what was typed is shown rather than taken
    // for a colour code
    void ReportNotChanged(tString const &value, tString const &refused) const;
    // the first word of a rest of line (blanks around it left out)
    static tString TypedWord(std::string const &rest);
    // "NAME changed from OLD to NEW.", end (a colour code) after each value
    void ReportChanged(tString const &oldValue, tString const &newValue, char const *end = "") const;
    static void ReportProtected(tString const &name);
    // A value as the reports quote it: cut as tSingleLineValues::Quoted
    // cuts, and as typed (st_ColorCodesShown) unless the item carries
    // colours.
    tString ShownValue(tString const &value) const;

    // The bounds of the range as the help text shows them; false without one.
    virtual bool RangeTexts(tString &lowest, tString &highest) const { return false; }
    // The range changed: the help text shown is built again when next asked.
    void RangeChanged();

    tString name;
    mutable tOutput *help; // built on first use (or given at construction)
    mutable tOutput *shownHelp_; // help with the range's parameters, built on first use
    bool changed;
    tAccessLevel requiredLevel;
    tAccessLevel setLevel;
    bool secretArguments;
    bool guarded;
    bool carriesColors;

private:
    tConfItemBase(tConfItemBase const &) = delete;
    tConfItemBase &operator=(tConfItemBase const &) = delete;
    void Register();
    friend class tConfItemTrial;
};

// Marks the listed items as guarded (see tConfItemBase::IsGuarded); a
// static object declared after the items it names, in their own file:
//     static tConfItemGuard const s_guard{&s_port, &s_password};
class tConfItemGuard
{
public:
    tConfItemGuard(std::initializer_list<tConfItemBase *> items);
};

// Marks the listed items as carrying colours (see
// tConfItemBase::CarriesColors), as tConfItemGuard marks guarded ones:
//     static tConfItemColors const s_colors{&s_motd};
class tConfItemColors
{
public:
    tConfItemColors(std::initializer_list<tConfItemBase *> items);
};

// While one lives, the texts settings read keep to one line: a line break
// (written as the escape "\n") becomes a blank. For lines whose author may
// not start console lines of their own, as a map's settings: their texts are
// printed in reports and messages, and a line of theirs could pass for one
// the server printed. The reports of their reads quote the values cut, as
// every console line that quotes their author's text. Scopes nest.
class tSingleLineValues
{
public:
    tSingleLineValues();
    ~tSingleLineValues();
    tSingleLineValues(tSingleLineValues const &) = delete;
    tSingleLineValues &operator=(tSingleLineValues const &) = delete;

    static bool Active();
    // turns the line breaks of a text read into blanks while a scope lives
    static void Apply(tString &text);

    // the most bytes of such a text that one console line quotes
    static size_t const quotedBytes = 200;
    // a value as a report quotes it: cut after quotedBytes (st_CutText)
    // while a scope lives, whole otherwise
    static tString Quoted(tString const &value);
};

// How values of each type are read from and written to configuration lines.
// Numbers by stream extraction, bools as 0 or 1 only, enumerations as their
// integer value, strings as one token (quotes allowed).
template <class T, class Enable = void>
struct tConfItemValue
{
    static bool Read(std::istream &s, T &v)
    {
        s >> v;
        return !s.fail();
    }
    static void Write(std::ostream &s, T const &v) { s << v; }
};

// A number that the enumeration's underlying type cannot hold is a read
// error rather than a silently different value. An enumeration bound to a
// setting should have a fixed underlying type (`enum eMode : int`): without
// one, only the values between its enumerators' bit limits are valid, and a
// typed number beyond them would be undefined behaviour.
template <class T>
struct tConfItemValue<T, typename std::enable_if<std::is_enum<T>::value>::type>
{
    static bool Read(std::istream &s, T &v)
    {
        typedef typename std::underlying_type<T>::type U;
        long long i = 0;
        s >> i;
        if (s.fail())
            return false;
        if (std::is_unsigned<U>::value)
        {
            if (i < 0 || static_cast<unsigned long long>(i) >
                             static_cast<unsigned long long>(std::numeric_limits<U>::max()))
                return false;
        }
        else if (i < static_cast<long long>(std::numeric_limits<U>::min()) ||
                 i > static_cast<long long>(std::numeric_limits<U>::max()))
            return false;
        v = static_cast<T>(static_cast<U>(i));
        return true;
    }
    static void Write(std::ostream &s, T const &v) { s << static_cast<long long>(v); }
};

// Unsigned numbers: a negative number or one beyond the type is a number
// the setting cannot hold, which the stream's own reading would wrap ("-1"
// becoming the largest value) or report as no number at all. Character
// types are left out: their stream form is a character, not a number.
template <class T>
struct tConfItemIsUnsignedNumber
    : std::integral_constant<bool, std::is_same<T, unsigned short>::value || std::is_same<T, unsigned int>::value ||
                                       std::is_same<T, unsigned long>::value ||
                                       std::is_same<T, unsigned long long>::value>
{
};

// What a value's reading found: no value, a value the setting's type holds,
// or a number the type cannot hold.
enum class tConfItemRead
{
    unreadable,
    held,
    outside
};

template <class T>
struct tConfItemValue<T, typename std::enable_if<tConfItemIsUnsignedNumber<T>::value>::type>
{
    static tConfItemRead Parse(std::istream &s, T &v)
    {
        s >> std::ws;
        bool negative = false;
        if (s.peek() == '-')
        {
            s.get();
            negative = true;
            // the stream would take a second sign after this one
            if (!std::isdigit(s.peek()))
            {
                s.setstate(std::ios::failbit);
                return tConfItemRead::unreadable;
            }
        }
        unsigned long long u = 0;
        s >> u;
        if (s.fail())
            // a run of digits too long for any number is stored as the largest
            return u == std::numeric_limits<unsigned long long>::max() ? tConfItemRead::outside
                                                                       : tConfItemRead::unreadable;
        // "-0" is no negative number
        if ((negative && u != 0) || u > static_cast<unsigned long long>(std::numeric_limits<T>::max()))
            return tConfItemRead::outside;
        v = static_cast<T>(u);
        return tConfItemRead::held;
    }
    static bool Read(std::istream &s, T &v) { return Parse(s, v) == tConfItemRead::held; }
    static void Write(std::ostream &s, T const &v) { s << v; }
};

// Reads a setting's value and tells a number the type cannot hold from no
// value at all (for types whose reading knows the difference).
template <class T, class Enable = void>
struct tConfItemReader
{
    static tConfItemRead Read(std::istream &s, T &v)
    {
        return tConfItemValue<T>::Read(s, v) ? tConfItemRead::held : tConfItemRead::unreadable;
    }
};
template <class T>
struct tConfItemReader<T, typename std::enable_if<tConfItemIsUnsignedNumber<T>::value>::type>
{
    static tConfItemRead Read(std::istream &s, T &v) { return tConfItemValue<T>::Parse(s, v); }
};

// A number is read whole: it ends at a blank or at the end of the line.
// Characters glued to it ("15abc", "0x10", an integer typed as "1e3", a
// float typed as "1.5abc") make the value one the setting cannot hold, where
// the stream would quietly take the digits before them; they are taken into
// the refused text. Words after a blank are left to the caller, which ignores
// them. Texts are tokens of their own and have no such end.
template <class T>
tConfItemRead tConfItemReadWhole(std::istream &s, T &v)
{
    tConfItemRead const read = tConfItemReader<T>::Read(s, v);
    if (read == tConfItemRead::unreadable || !(std::is_arithmetic<T>::value || std::is_enum<T>::value))
        return read;
    auto const glued = [&s] {
        int const c = s.peek();
        return c != std::char_traits<char>::eof() && c != ' ' && c != '\t' && c != '\r' && c != '\n';
    };
    if (!glued())
        return read;
    while (glued())
        s.get();
    return tConfItemRead::outside;
}

template <>
struct tConfItemValue<bool>
{
    static bool Read(std::istream &s, bool &v);
    static void Write(std::ostream &s, bool const &v);
};

template <>
struct tConfItemValue<float>
{
    static bool Read(std::istream &s, float &v);
    static void Write(std::ostream &s, float const &v);
};

template <>
struct tConfItemValue<tString>
{
    static bool Read(std::istream &s, tString &v);
    static void Write(std::ostream &s, tString const &v);
};

// How a value is shown in console reports: the written form, except that a
// text is shown without the quotes it may be saved in.
template <class T>
void tConfItemShowValue(std::ostream &s, T const &v)
{
    tConfItemValue<T>::Write(s, v);
}
void tConfItemShowValue(std::ostream &s, tString const &v);

// A bound of a range as help texts show it: a number that, typed, reads as
// exactly this value (a float with as many digits as that needs, a whole one
// without an exponent).
template <class T>
tString tConfItemBoundText(T const &v)
{
    std::ostringstream o;
    tConfItemValue<T>::Write(o, v);
    return tString(o.str().c_str());
}
template <>
tString tConfItemBoundText<float>(float const &v);

// A setting bound to a global variable; written back to "user.cfg".
template <class T>
class tConfItem : virtual public tConfItemBase
{
public:
    // Accepts or refuses a proposed new value.
    typedef bool (*Validator)(T const &proposed);

    tConfItem(tString const &name, T &target, Validator validator = nullptr)
        : tConfItemBase(name), target(target), validator(validator)
    {
    }
    tConfItem(tString const &name, tOutput const &help, T &target, Validator validator = nullptr)
        : tConfItemBase(name, help), target(target), validator(validator)
    {
    }

    void ReadVal(std::istream &s) override;

    void WriteVal(std::ostream &s) override { tConfItemValue<T>::Write(s, target); }
    void ShowVal(std::ostream &s) override { tConfItemShowValue(s, target); }
    bool IsSetting() const override { return true; }

    std::unique_ptr<tConfItemValueCopy> CopyValue() override;

    T &Target() { return target; }
    T const &Target() const { return target; }

    // Accepts only values from lowest to highest, both included, besides
    // what the validator asks; any other value (a number that is none too)
    // is refused with a console line and the value stays.
    void SetRange(T const &lowest, T const &highest)
    {
        range_.reset(new Range{lowest, highest, &Range::Within});
        RangeChanged();
    }
    bool HasRange() const override { return range_ != nullptr; }

protected:
    static tString ValueText(T const &v)
    {
        std::ostringstream o;
        tConfItemShowValue(o, v);
        return tString(o.str().c_str());
    }
    static void ConsumeLine(std::istream &s)
    {
        s.clear();
        s.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    // what the read took of the line (the line without its trailing blanks
    // when the read position is lost)
    static tString TypedText(std::istringstream &line, std::string const &rest);
    bool RangeTexts(tString &lowest, tString &highest) const override;

    T &target;
    Validator validator;

private:
    // the comparison is made where a range is set, so that types without an
    // order (texts) need none
    struct Range
    {
        T lowest, highest;
        bool (*within)(Range const &range, T const &v);
        bool Holds(T const &v) const { return within(*this, v); }
        static bool Within(Range const &range, T const &v) { return v >= range.lowest && v <= range.highest; }
    };
    std::unique_ptr<Range> range_;
};

// The members that read, copy and show a value are defined out of the class:
// for the common types (below) they are compiled once, in tConfiguration.cpp,
// rather than in every file that declares a setting.
template <class T>
void tConfItem<T>::ReadVal(std::istream &s)
{
    int c = EatWhitespace(s);
    if (c == '\n' || !s.good())
    {
        ReportInfo(ValueText(target));
        ConsumeLine(s);
        return;
    }

    // the value is read from the rest of the line, so that a refusal
    // can show it as it was typed: the value read may be rounded
    // (1000001 reads as the float 1e+06, itself an accepted value)
    std::string rest;
    std::getline(s, rest);
    std::istringstream line(rest);
    T value = target;
    tConfItemRead const read = tConfItemReadWhole(line, value);
    if (read == tConfItemRead::unreadable)
    {
        // what no reading takes (letters, a number too large for any
        // type, "nan") is refused as a value out of range is, named by the
        // word typed
        tString const typed = TypedWord(rest);
        if (typed.Empty())
            ReportInfo(ValueText(target));
        else
            ReportNotChanged(ValueText(target), typed);
    }
    else if (read == tConfItemRead::outside)
        ReportNotChanged(ValueText(target), TypedText(line, rest));
    else if (!(value == target))
    {
        if (!Writable())
            ReportProtected(name);
        else if ((validator && !validator(value)) || (range_ && !range_->Holds(value)))
            ReportNotChanged(ValueText(target), TypedText(line, rest));
        else
        {
            if (printChange)
                ReportChanged(ValueText(target), ValueText(value));
            target = value;
            changed = true;
        }
    }
    // the rest of the line is read: the stream stands at the next one
}

template <class T>
std::unique_ptr<tConfItemValueCopy> tConfItem<T>::CopyValue()
{
    // the value itself, not its written form: a float written with six
    // digits would come back another
    class Copy : public tConfItemValueCopy
    {
    public:
        explicit Copy(tConfItem &item) : item_(item), value_(item.target) {}
        bool Restore() override
        {
            if (item_.target == value_)
                return false;
            item_.target = value_;
            item_.changed = true;
            item_.WasChanged();
            return true;
        }
        void PutBack() override { item_.target = value_; }

    private:
        tConfItem &item_;
        T value_;
    };
    return std::unique_ptr<tConfItemValueCopy>(new Copy(*this));
}

template <class T>
tString tConfItem<T>::TypedText(std::istringstream &line, std::string const &rest)
{
    line.clear();
    std::streamoff end = line.tellg();
    if (end < 0 || end > static_cast<std::streamoff>(rest.size()))
        end = static_cast<std::streamoff>(rest.size());
    std::string typed = rest.substr(0, static_cast<size_t>(end));
    typed.erase(typed.find_last_not_of(" \t\r") + 1);
    return tString(typed.c_str());
}

template <class T>
bool tConfItem<T>::RangeTexts(tString &lowest, tString &highest) const
{
    if (!range_)
        return false;
    lowest = tConfItemBoundText(range_->lowest);
    highest = tConfItemBoundText(range_->highest);
    return true;
}

extern template class tConfItem<bool>;
extern template class tConfItem<int>;
extern template class tConfItem<float>;
extern template class tConfItem<tString>;

// Gives a setting its range (tConfItem::SetRange) from a static object
// declared after it, in its own file:
//     static tConfItemRange<float> const s_speedRange(s_speed, 0, 1e6f);
template <class T>
class tConfItemRange
{
public:
    tConfItemRange(tConfItem<T> &item, T const &lowest, T const &highest) { item.SetRange(lowest, highest); }
};

// The same, but never written to "user.cfg" (it may still be shown outside).
template <class T>
class tSettingItem : public tConfItem<T>
{
public:
    typedef typename tConfItem<T>::Validator Validator;

    tSettingItem(tString const &name, T &target, Validator validator = nullptr)
        : tConfItemBase(name), tConfItem<T>(name, target, validator)
    {
    }
    tSettingItem(tString const &name, tOutput const &help, T &target, Validator validator = nullptr)
        : tConfItemBase(name, help), tConfItem<T>(name, help, target, validator)
    {
    }

    bool Save() override { return false; }
};

// A string setting whose value is the whole rest of the line (escapes
// translated); an empty rest sets the empty string.
class tConfItemLine : public tConfItem<tString>, virtual public tConfItemBase
{
public:
    tConfItemLine(tString const &name, tString &target);
    tConfItemLine(tString const &name, tOutput const &help, tString &target);

    void ReadVal(std::istream &s) override;
    void WriteVal(std::ostream &s) override;

    // Writes a text in the form ReadVal reads back as the same text, on one
    // line (line breaks as "\n", the backslashes the reader would take for
    // escapes doubled, a leading blank escaped); for other line settings.
    static void WriteText(std::ostream &s, tString const &text);
};

// A console command: the function receives the stream positioned after the
// command name. Never saved.
class tConfItemFunc : public tConfItemBase
{
public:
    typedef void (*Function)(std::istream &s);

    tConfItemFunc(tString const &name, Function function);
    tConfItemFunc(tString const &name, tOutput const &help, Function function);

    void ReadVal(std::istream &s) override;
    void WriteVal(std::ostream &s) override;
    bool Save() override { return false; }

private:
    Function function_;
};

#endif
