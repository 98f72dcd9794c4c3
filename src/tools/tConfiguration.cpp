// The setting registry: registration, command lines, value reading and
// writing, the documentation dump and the saved-settings writer.

#include "tConfiguration.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <vector>

#include "tConsole.h"
#include "tError.h"
#include "tLocale.h"
#include "tRecorder.h"

bool tConfItemBase::printErrors = true;
bool tConfItemBase::printChange = true;

// ---------------------------------------------------------------------------
// tAbortLoading

tAbortLoading::tAbortLoading(char const *what) : what_(what) {}

tAbortLoading::~tAbortLoading() {}

tString tAbortLoading::DoGetName() const
{
    return tString(tOutput("$abort_loading_name"));
}

tString tAbortLoading::DoGetDescription() const
{
    tOutput o;
    o.SetTemplateParameter(1, what_.c_str());
    o << "$abort_loading_description";
    return tString(o);
}

// ---------------------------------------------------------------------------
// the registry

bool tConfItemNameLess::operator()(tString const &a, tString const &b) const
{
    return std::strcmp(a.c_str(), b.c_str()) < 0;
}

// Items are constructed by static initialisers in unspecified order, so the
// registry must exist before any of them runs and must survive until the
// last of them is destroyed: a pointer (constant-initialised) to a map that
// is created on first use and freed when the last item leaves.
static tConfItemBase::tConfItemMap *&st_ConfItemMapPointer()
{
    static tConfItemBase::tConfItemMap *map = nullptr;
    return map;
}

tConfItemBase::tConfItemMap &tConfItemBase::ConfItemMap()
{
    tConfItemMap *&map = st_ConfItemMapPointer();
    if (!map)
        map = new tConfItemMap;
    return *map;
}

tConfItemBase *tConfItemBase::FindConfigItem(tString const &name)
{
    tConfItemMap &map = ConfItemMap();
    tConfItemMap::iterator found = map.find(name);
    return found == map.end() ? nullptr : found->second;
}

tConfItemBase::tConfItemBase(tString const &n)
    : name(n), help(nullptr), shownHelp_(nullptr), changed(false), requiredLevel(tAccessLevel_Default), setLevel(0),
      secretArguments(false), guarded(false), carriesColors(false)
{
    Register();
}

tConfItemBase::tConfItemBase(tString const &n, tOutput const &h)
    : name(n), help(new tOutput(h)), shownHelp_(nullptr), changed(false), requiredLevel(tAccessLevel_Default),
      setLevel(0),
      secretArguments(false), guarded(false), carriesColors(false)
{
    Register();
}

void tConfItemBase::Register()
{
    tConfItemMap &map = ConfItemMap();
    if (map.find(name) != map.end())
        tERR_ERROR_INT("Two tConfItems with the same name " << name.c_str() << "!");
    map[name] = this;
}

tConfItemBase::~tConfItemBase()
{
    tConfItemMap *&map = st_ConfItemMapPointer();
    if (map)
    {
        // a later item of the same name replaced this one: leave its entry
        tConfItemMap::iterator found = map->find(name);
        if (found != map->end() && found->second == this)
            map->erase(found);
        if (map->empty())
        {
            delete map;
            map = nullptr;
        }
    }
    delete help;
    delete shownHelp_;
}

tConfItemGuard::tConfItemGuard(std::initializer_list<tConfItemBase *> items)
{
    for (tConfItemBase *item : items)
        item->SetGuarded();
}

tConfItemColors::tConfItemColors(std::initializer_list<tConfItemBase *> items)
{
    for (tConfItemBase *item : items)
        item->SetCarriesColors();
}

tOutput const &tConfItemBase::GetHelp() const
{
    if (!help)
    {
        tString id(name);
        tToLower(id);
        id << "_help";
        help = new tOutput;
        help->AddLocale(id.c_str());
    }
    if (!shownHelp_)
    {
        shownHelp_ = new tOutput;
        // the range's bounds come first, for the text to show
        tString lowest, highest;
        if (RangeTexts(lowest, highest))
        {
            shownHelp_->SetTemplateParameter(1, lowest.c_str());
            shownHelp_->SetTemplateParameter(2, highest.c_str());
        }
        shownHelp_->Append(*help);
    }
    return *shownHelp_;
}

void tConfItemBase::RangeChanged()
{
    delete shownHelp_;
    shownHelp_ = nullptr;
}

// ---------------------------------------------------------------------------
// reports

// Prints the message with its template parameters \1, \2, ... in order.
static void st_PrintMessage(char const *message, std::initializer_list<char const *> parameters)
{
    tOutput o;
    int n = 1;
    for (char const *parameter : parameters)
        o.SetTemplateParameter(n++, parameter);
    o << message;
    con << o;
}

tString tConfItemBase::ShownValue(tString const &value) const
{
    tString const quoted = tSingleLineValues::Quoted(value);
    return carriesColors ? quoted : st_ColorCodesShown(quoted);
}

void tConfItemBase::ReportInfo(tString const &value) const
{
    st_PrintMessage("$config_message_info", {name.c_str(), ShownValue(value).c_str()});
}

void tConfItemBase::ReportReadError(tString const &name)
{
    st_PrintMessage("$config_error_read", {name.c_str()});
}

void tConfItemBase::ReportNotChanged(tString const &value, tString const &refused) const
{
    st_PrintMessage("$config_value_not_changed",
                    {name.c_str(), ShownValue(value).c_str(),
                     st_ColorCodesShown(tSingleLineValues::Quoted(refused)).c_str()});
}

tString tConfItemBase::TypedWord(std::string const &rest)
{
    char const *const blanks = " \t\r\n";
    size_t const start = rest.find_first_not_of(blanks);
    if (start == std::string::npos)
        return tString();
    size_t const end = rest.find_first_of(blanks, start);
    return tString(rest.substr(start, end == std::string::npos ? std::string::npos : end - start).c_str());
}

void tConfItemBase::ReportChanged(tString const &oldValue, tString const &newValue, char const *end) const
{
    // the end after the cut, so that a colour's code is not cut away with
    // the text
    tString oldText(ShownValue(oldValue)), newText(ShownValue(newValue));
    oldText << end;
    newText << end;
    st_PrintMessage("$config_value_changed", {name.c_str(), oldText.c_str(), newText.c_str()});
}

void tConfItemBase::ReportProtected(tString const &name)
{
    st_PrintMessage("$nconfig_error_protected", {name.c_str()});
}

// ---------------------------------------------------------------------------
// executing lines

static void st_ConsumeLine(std::istream &s)
{
    s.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
}

// Prints the unknown-name report and, with printChange, the registered names
// that contain the typed word.
static void st_ReportUnknown(tString const &word)
{
    st_PrintMessage("$config_command_unknown", {st_ColorCodesShown(word).c_str()});
    if (!tConfItemBase::printChange)
    {
        con << "\n";
        return;
    }

    std::vector<tConfItemBase *> matches;
    int width = 0;
    tConfItemBase::tConfItemMap &map = tConfItemBase::ConfItemMap();
    for (tConfItemBase::tConfItemMap::iterator i = map.begin(); i != map.end(); ++i)
    {
        if (i->first.StrPos(word) >= 0)
        {
            matches.push_back(i->second);
            if (i->first.VisibleLen() > width)
                width = i->first.VisibleLen();
        }
    }
    if (matches.empty())
        return;

    // short words match much: 3 L^3 lines at most (3 for one letter, 24 for two)
    long long length = word.VisibleLen();
    if (length > 1000)
        length = 1000;
    long long const maxLines = 3 * length * length * length;

    con << tOutput("$config_command_other");
    long long printed = 0;
    for (size_t i = 0; i < matches.size() && printed < maxLines; ++i, ++printed)
    {
        tString line(matches[i]->GetName());
        while (line.VisibleLen() < width + 1)
            line << ' ';
        line << "(" << matches[i]->GetHelp() << ")\n";
        con << line;
    }
    if (printed < static_cast<long long>(matches.size()))
        con << tOutput("$config_command_more");
}

tString tConfItemBase::ReadCommandWord(std::istream &s)
{
    tString word;
    s >> word;
    tToUpper(word);
    return word;
}

void tConfItemBase::LoadLine(std::istream &s)
{
    if (!s.good())
        return;

    tString const word = ReadCommandWord(s);

    // comments, and lines without a word
    if (word.Empty() || word.c_str()[0] == '#')
    {
        st_ConsumeLine(s);
        return;
    }

    tConfItemBase *item = FindConfigItem(word);
    if (!item)
    {
        st_ConsumeLine(s);
        if (printErrors)
            st_ReportUnknown(word);
        return;
    }

    tConfItemTrial *const trial = tConfItemTrial::innermost_;
    if (trial && !trial->Remember(*item))
    {
        st_ConsumeLine(s);
        return;
    }

    bool const wasChanged = item->changed;
    item->changed = false;

    tAccessLevel const current = tCurrentAccessLevel::GetAccessLevel();
    if (item->requiredLevel < current)
    {
        st_ConsumeLine(s);
        // a refused line must not lose a change that is still pending
        item->changed = wasChanged;

        st_PrintMessage("$access_level_error",
                        {item->name.c_str(), tCurrentAccessLevel::GetName(item->requiredLevel).c_str(),
                         tCurrentAccessLevel::GetName(current).c_str()});
        return;
    }

    item->setLevel = current;
    try
    {
        item->ReadVal(s);
    }
    catch (...)
    {
        if (!item->changed)
            item->changed = wasChanged;
        throw;
    }

    if (item->changed && !trial)
        item->WasChanged();
    else if (!item->changed)
        item->changed = wasChanged;
}

tConfItemTrial *tConfItemTrial::innermost_ = nullptr;

tConfItemTrial::tConfItemTrial() : outer_(innermost_)
{
    innermost_ = this;
}

tConfItemTrial::~tConfItemTrial()
{
    innermost_ = outer_;
    for (auto saved = saved_.rbegin(); saved != saved_.rend(); ++saved)
    {
        saved->value->PutBack();
        saved->item->changed = saved->changed;
        saved->item->setLevel = saved->setLevel;
    }
}

bool tConfItemTrial::Remember(tConfItemBase &item)
{
    for (Saved const &saved : saved_)
        if (saved.item == &item)
            return true;
    std::unique_ptr<tConfItemValueCopy> value = item.CopyValue();
    if (!value)
        return false;
    saved_.push_back(Saved{&item, std::move(value), item.changed, item.setLevel});
    return true;
}

// ---------------------------------------------------------------------------
// recording vetoes

// Never archived: comments and secrets.
static char const *const st_recordingVetoes[] = {"#", "PASSWORD", "ADMIN_PASS", "LOCAL_USER", "LOCAL_TEAM"};

// Taken from the live configuration during a playback (display, screen,
// sound and password settings), so never archived either.
static char const *const st_playbackVetoes[] = {
    "USE_DISPLAYLISTS", "CHECK_ERRORS", "ZDEPTH", "COLORDEPTH", "FULLSCREEN ",
    "VELMORANDE_LAST_WINDOWSIZE", "VELMORANDE_WINDOWSIZE", "VELMORANDE_LAST_SCREENMODE",
    "VELMORANDE_SCREENMODE", "CUSTOM_SCREEN", "SOUND", "PASSWORD", "ADMIN_PASS", "ZTRICK",
    "MOUSE_GRAB", "PNG_SCREENSHOT", "KEEP_WINDOW_ACTIVE", "TEXTURE_MODE", "TEXTURES_HI",
    "LAG_O_METER", "INFINITY_PLANE", "SKY_WOBBLE", "LOWER_SKY", "UPPER_SKY", "DITHER",
    "HIGH_RIM", "FLOOR_DETAIL", "FLOOR_MIRROR", "SHOW_FPS", "SHOW_RECORDING_TIME", "TEXT_OUT",
    "SMOOTH_SHADING", "ALPHA_BLEND", "PERSP_CORRECT", "POLY_ANTIALIAS", "LINE_ANTIALIAS",
    "FAST_FORWARD_MAXSTEP", "DEBUG_GNUPLOT", "FLOOR_", "MOVIEPACK_", "RIM_WALL_"};

template <size_t N>
static bool st_StartsWithAny(tString const &line, char const *const (&prefixes)[N])
{
    for (size_t i = 0; i < N; ++i)
        if (line.StartsWith(prefixes[i]))
            return true;
    return false;
}

// The line as the vetoes see it: the command word as the line runs it (so
// quotes or case change nothing), then the rest of the line in upper case,
// without "LAST_".
static tString st_VetoForm(tString const &line)
{
    std::istringstream s(line.c_str());
    tString form = tConfItemBase::ReadCommandWord(s);
    if (s.good())
    {
        std::string rest((std::istreambuf_iterator<char>(s)), std::istreambuf_iterator<char>());
        tString upperRest(rest.c_str());
        tToUpper(upperRest);
        form << upperRest;
    }
    if (form.StartsWith("LAST_"))
        form = form.SubStr(5);
    return form;
}

static bool st_PlaybackVetoed(tString const &line)
{
    return st_StartsWithAny(st_VetoForm(line), st_playbackVetoes);
}

static bool st_RecordingVetoed(tString const &line)
{
    tString form = st_VetoForm(line);
    return st_StartsWithAny(form, st_recordingVetoes) || st_StartsWithAny(form, st_playbackVetoes);
}

tString tConfItemBase::SecretSafeLine(tString const &line)
{
    // the word found exactly as the line would run: quoted, escaped or in
    // any case, a secret command is a secret command
    std::istringstream s(line.c_str());
    tConfItemBase const *item = FindConfigItem(ReadCommandWord(s));
    if (!item || !item->HasSecretArguments())
        return line;

    // what stands for the line: the command word as it was typed
    int const length = line.VisibleLen();
    int end = length;
    if (s.good())
    {
        std::streamoff const at = s.tellg();
        if (at >= 0 && at < length)
            end = static_cast<int>(at);
    }
    int start = 0;
    while (start < end && line.c_str()[start] && std::strchr(" \t\n\r", line.c_str()[start]))
        ++start;
    tString word(line.SubStr(start, end - start));
    // keep a line break the caller's text relies on
    if (line.VisibleLen() > 0 && line.c_str()[line.VisibleLen() - 1] == '\n')
        word << "\n";
    return word;
}

static void st_RecordConfigLine(tString const &line)
{
    if (!tRecorder::IsRecording() || st_RecordingVetoed(line))
        return;

    tString archived(tConfItemBase::SecretSafeLine(line));
    // An instant chat text that logs in carries a password: keep it out.
    // Compared without regard to case, as the line runs whatever the case of
    // its name.
    tString upper(line);
    tToUpper(upper);
    if (st_VetoForm(line).StartsWith("INSTANT_CHAT_STRING"))
    {
        int login = upper.StrPos("/LOGIN");
        if (login >= 0)
        {
            archived = line.SubStr(0, login);
            archived << "/login NONE";
        }
    }
    tRecorder::Record("CONFIG", archived);
}

// ---------------------------------------------------------------------------
// streams of lines

// Includes can nest (a file may include itself); every level of nesting
// costs stack, so the depth is bounded.
static int const st_maxLoadDepth = 32;
static int st_loadDepth = 0;

namespace
{
struct tLoadDepth
{
    tLoadDepth() { ++st_loadDepth; }
    ~tLoadDepth() { --st_loadDepth; }
};
} // namespace

static void st_ExecuteLine(tString const &line)
{
    std::istringstream stream(line.c_str());
    tConfItemBase::LoadLine(stream);
}

void tConfItemBase::LoadAll(std::istream &s, bool record)
{
    if (st_loadDepth >= st_maxLoadDepth)
    {
        con << tOutput("$config_include_too_deep");
        return;
    }
    tLoadDepth depth;

    // whatever the lines do to the level ("CASACL") ends with this stream
    tCurrentAccessLevel levelRestorer;

    while (s.good())
    {
        tString line;
        line.ReadLine(s, false);
        if (line.Empty())
            continue;

        // a trailing backslash joins the next line; a doubled one stands for
        // one literal backslash
        while (line.VisibleLen() > 0 && line.c_str()[line.VisibleLen() - 1] == '\\' && s.good())
        {
            line = line.SubStr(0, line.VisibleLen() - 1);
            if (line.VisibleLen() > 0 && line.c_str()[line.VisibleLen() - 1] == '\\')
                break;
            tString next;
            next.ReadLine(s, false);
            line += next;
        }
        if (line.Empty())
            continue;

        if (record)
        {
            st_RecordConfigLine(line);
            // a playback supplies the configuration itself
            if (tRecorder::IsPlayingBack() && !st_PlaybackVetoed(line))
                continue;
        }

        try
        {
            st_ExecuteLine(line);
        }
        catch (tAbortLoading const &e)
        {
            con << e.GetDescription() << "\n";
            break;
        }
    }
}

void tConfItemBase::LoadAll(std::ifstream &s, bool record)
{
    LoadAll(static_cast<std::istream &>(s), record);
}

bool tConfItemBase::LoadPlayback(bool print)
{
    if (!tRecorder::IsPlayingBack())
        return false;

    tCurrentAccessLevel levelRestorer;
    tString line;
    while (tRecorder::Playback("CONFIG", line))
    {
        tRecorder::Record("CONFIG", line);
        if (st_PlaybackVetoed(line))
            continue;
        if (print)
            con << "Playback input : " << line << "\n";
        try
        {
            st_ExecuteLine(line);
        }
        catch (tAbortLoading const &e)
        {
            con << e.GetDescription() << "\n";
        }
    }
    return true;
}

int tConfItemBase::EatWhitespace(std::istream &s)
{
    int c = 0;
    while (true)
    {
        c = s.get();
        if (!s.good())
            return c;
        if (c != ' ' && c != '\t')
        {
            s.putback(static_cast<char>(c));
            return c;
        }
    }
}

// ---------------------------------------------------------------------------
// dump and save

// Items whose help text is this word are left out of the dump.
static bool st_HiddenFromDoc(tString const &helpText)
{
    return helpText == "UNDOCUMENTED";
}

void tConfItemBase::DocAll(std::ostream &s)
{
    tConfItemMap &map = ConfItemMap();
    for (tConfItemMap::iterator i = map.begin(); i != map.end(); ++i)
    {
        tString helpText(i->second->GetHelp());
        if (st_HiddenFromDoc(helpText))
            continue;
        tString line(i->first);
        do
            line << ' ';
        while (line.VisibleLen() < 29);
        s << line << helpText << "\n";
    }
}

std::vector<tString> tConfItemBase::UndocumentedNames()
{
    std::vector<tString> names;
    for (auto const &entry : ConfItemMap())
    {
        tOutput const &help = entry.second->GetHelp();
        if (!help.HasAllTexts() && !st_HiddenFromDoc(tString(help)))
            names.push_back(entry.first);
    }
    return names;
}

void tConfItemBase::SaveAll(std::ostream &s)
{
    tConfItemMap &map = ConfItemMap();
    for (tConfItemMap::iterator i = map.begin(); i != map.end(); ++i)
    {
        tConfItemBase *item = i->second;
        if (!item->Save())
            continue;
        for (int pad = i->first.VisibleLen(); pad < 28; ++pad)
            s << ' ';
        s << i->first << ' ';
        item->WriteVal(s);
        s << '\n';
    }
}

// ---------------------------------------------------------------------------
// value types

bool tConfItemValue<bool>::Read(std::istream &s, bool &v)
{
    int i = 0;
    s >> i;
    if (s.fail() || (i != 0 && i != 1))
        return false;
    v = (i == 1);
    return true;
}

void tConfItemValue<bool>::Write(std::ostream &s, bool const &v)
{
    s << (v ? "1" : "0");
}

bool tConfItemValue<float>::Read(std::istream &s, float &v)
{
    float f = 0;
    s >> f;
    if (s.fail())
        return false;
    v = f;
    return true;
}

template <>
tString tConfItemBoundText<float>(float const &v)
{
    std::ostringstream o;
    if (std::floor(v) == v && std::fabs(v) < 1e15f)
        // whole numbers in full: 1000000, not 1e+06
        o << std::fixed << std::setprecision(0) << v;
    else
    {
        // the fewest digits that read back as this very value
        for (int digits = 6; digits <= std::numeric_limits<float>::max_digits10; ++digits)
        {
            o.str("");
            o << std::setprecision(digits) << v;
            if (std::strtof(o.str().c_str(), nullptr) == v)
                break;
        }
    }
    return tString(o.str().c_str());
}

void tConfItemValue<float>::Write(std::ostream &s, float const &v)
{
    // always the default formatting (six significant digits), whatever the
    // target stream's precision
    std::ostringstream o;
    o << v;
    s << o.str();
}

static int st_singleLineScopes = 0;

tSingleLineValues::tSingleLineValues()
{
    ++st_singleLineScopes;
}

tSingleLineValues::~tSingleLineValues()
{
    --st_singleLineScopes;
}

bool tSingleLineValues::Active()
{
    return st_singleLineScopes > 0;
}

tString tSingleLineValues::Quoted(tString const &value)
{
    return Active() ? st_CutText(value.c_str(), quotedBytes) : value;
}

void tSingleLineValues::Apply(tString &text)
{
    if (!Active())
        return;
    for (int i = 0; i < text.VisibleLen(); ++i)
        if (text[i] == '\n' || text[i] == '\r')
            text[i] = ' ';
}

bool tConfItemValue<tString>::Read(std::istream &s, tString &v)
{
    tString token;
    s >> token;
    // a token that runs to the end of the line leaves the stream at its end
    if (s.fail() && !s.eof())
        return false;
    tSingleLineValues::Apply(token);
    v = token;
    return true;
}

// Writes a text so that it reads back as one line: a line break inside it
// would otherwise end the saved line, and the rest would run as a command of
// its own the next time the file is loaded; a trailing backslash would join
// the next saved line. Both readers (token and escaped line) turn "\n" back
// into a line break and read a doubled final backslash as one.
static void st_WriteOneLine(std::ostream &s, tString const &v)
{
    char const *text = v.c_str();
    int len = v.VisibleLen();
    for (int i = 0; i < len && text[i]; ++i)
    {
        if (text[i] == '\n' || text[i] == '\r')
            s << "\\n";
        else
            s << text[i];
    }
    if (len > 0 && text[len - 1] == '\\')
        s << '\\';
}

// Whether a text reads back unchanged as a bare token: not empty, no blank or
// line end to end it early, no leading quote, and no backslash, which the
// token reader would take for the start of an escape.
static bool st_IsPlainToken(tString const &v)
{
    char const *text = v.c_str();
    int len = v.VisibleLen();
    if (len <= 0 || text[0] == '"' || text[0] == '\'')
        return false;
    for (int i = 0; i < len; ++i)
    {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\\' || c == '\0')
            return false;
    }
    return true;
}

// A one-word value is written as it is. Anything else (blanks, an empty text,
// a leading quote, a backslash, a line break) is written in double quotes
// with quote and backslash escaped and line breaks as "\n", the form the
// token reader turns back into the same text; written bare, a value with
// blanks would read back as its first word only.
void tConfItemValue<tString>::Write(std::ostream &s, tString const &v)
{
    if (st_IsPlainToken(v))
    {
        s << v.c_str();
        return;
    }
    char const *text = v.c_str();
    int len = v.VisibleLen();
    s << '"';
    for (int i = 0; i < len && text[i]; ++i)
    {
        char c = text[i];
        if (c == '\n' || c == '\r')
            s << "\\n";
        else if (c == '"' || c == '\\')
            s << '\\' << c;
        else
            s << c;
    }
    s << '"';
}

void tConfItemShowValue(std::ostream &s, tString const &v)
{
    st_WriteOneLine(s, v);
}

// ---------------------------------------------------------------------------
// line settings and commands

tConfItemLine::tConfItemLine(tString const &n, tString &target)
    : tConfItemBase(n), tConfItem<tString>(n, target)
{
}

tConfItemLine::tConfItemLine(tString const &n, tOutput const &h, tString &target)
    : tConfItemBase(n, h), tConfItem<tString>(n, h, target)
{
}

void tConfItemLine::ReadVal(std::istream &s)
{
    tString value;
    value.ReadLine(s, true);
    tSingleLineValues::Apply(value);
    if (value == target)
        return;

    // each value ends in the default colour
    if (printChange)
        ReportChanged(target, value, "0xffffff");
    target = value;
    changed = true;
}

void tConfItemLine::WriteVal(std::ostream &s)
{
    WriteText(s, target);
}

// The escaped line reader skips leading blanks and turns a backslash before
// n, a backslash, a quote, a blank or a line end into something else, so
// exactly those are escaped; every other character, other backslashes
// included, is written as it is.
void tConfItemLine::WriteText(std::ostream &s, tString const &v)
{
    char const *text = v.c_str();
    int len = v.VisibleLen();
    for (int i = 0; i < len && text[i]; ++i)
    {
        char c = text[i];
        if (c == '\n' || c == '\r')
            s << "\\n";
        else if (i == 0 && (c == ' ' || c == '\t'))
            s << '\\' << c;
        else if (c == '\\')
        {
            char d = i + 1 < len ? text[i + 1] : 0;
            // a final backslash is doubled too, so it does not join the next line
            if (d == 0 || d == 'n' || d == '\\' || d == '"' || d == '\'' || d == ' ' || d == '\t' || d == '\n' ||
                d == '\r')
                s << "\\\\";
            else
                s << c;
        }
        else
            s << c;
    }
}

tConfItemFunc::tConfItemFunc(tString const &n, Function function) : tConfItemBase(n), function_(function) {}

tConfItemFunc::tConfItemFunc(tString const &n, tOutput const &h, Function function)
    : tConfItemBase(n, h), function_(function)
{
}

void tConfItemFunc::ReadVal(std::istream &s)
{
    if (function_)
        function_(s);
}

void tConfItemFunc::WriteVal(std::ostream &) {}

template class tConfItem<bool>;
template class tConfItem<int>;
template class tConfItem<float>;
template class tConfItem<tString>;
