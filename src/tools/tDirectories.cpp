// Search paths, the path safety check, directory creation for writes,
// directory listings and the directories' command-line options.

#include "tDirectories.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <dirent.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "tCommandLine.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tDurableFile.h"
#include "tError.h"
#include "tLocale.h"
#include "tLocation.h"

// Turns relative file names into full paths by searching ordered lists of directories. The
// directory variables live in one shared Variables object, which starts with defaults and is
// changed by the setters and the command-line options; the Paths methods build their lists from it
// at call time, lowest priority first. A read checks the name with IsValidPath and then tries the
// list from its end. A write checks it the same way, takes a single directory and has the missing
// folders created. The remaining functions match, list and sort directory entries and report the
// paths in use.
bool st_checkPathAbsolute = true;
// Each st_checkPath flag enables one test in IsValidPath. The --path-no-... switches clear them,
// and nothing below sets them back, so a cleared test stays off for later reads and writes alike.
bool st_checkPathRelative = true;
bool st_checkPathHidden = true;
bool st_protectFiles = true;

// st_protectFiles is consulted at each sensitive write, so a changed value applies from the next
// Open or Replace on; files already written keep their mode until then.
static tSettingItem<bool> st_protectFilesConf("PROTECT_SENSITIVE_FILES", st_protectFiles);
// the server's guard, not the game: a map may not change these
static tConfItemGuard const st_guardedDirectoriesConf{&st_protectFilesConf};

namespace
{
// Backslashes count as separators too, so a name like "a\..\b" is split into components and judged
// like "a/../b".
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::string HomeOfUser(std::string const &user)
{
    // An empty user name means the account that runs the process.
    struct passwd *pw = nullptr;
    if (user.empty())
        pw = getpwuid(getuid());
    else
        pw = getpwnam(user.c_str());
    // The passwd record sits in storage that the next lookup may overwrite, so the directory is
    // copied into a string here. An unknown user or a missing entry gives an empty string.
    if (pw && pw->pw_dir)
        return pw->pw_dir;
    return std::string();
}

// The directory variables. Reached through a function so that they exist
// before any static initialiser of another file asks for a path.
struct Variables
{
    tString data;
    tString userData;
    tString config;
    tString userConfig;
    tString var;
    tString screenshot;
    tString resource;
    tString autoResource;
    tString includedResource;

    Variables()
        : data(".")
    {
        // This runs while Vars() is still constructing its static object, so st_ExpandHome must
        // not call Vars(): entering that initialisation again is undefined behaviour.
        userData = st_ExpandHome(tString("~/.velmorix-wip-dedicated"));
    }
};

Variables &Vars()
{
    static Variables vars;
    return vars;
}

// An empty string stands for "not set" throughout: optional directories are left out of the search
// lists, and an empty path returned by a lookup means failure.
bool IsSet(tString const &s) { return static_cast<char const *>(s)[0] != '\0'; }

std::string Str(tString const &s) { return std::string(static_cast<char const *>(s)); }

// Writes to the index just past the end, relying on tArray to grow when indexed there.
void Push(tArray<tString> &out, std::string const &dir) { out[out.Len()] = tString(dir.c_str()); }
} // namespace

tString st_ExpandHome(tString const &dirIn)
{
    // Expansion happens only at the very start of the text; a '~' or "${" further in stays as it
    // is. With HOME set to "/home/u", both "~/x" and "${HOME}/x" become "/home/u/x".
    std::string dir = Str(dirIn);
    if (dir.size() >= 1 && dir[0] == '~')
    {
        size_t end = 1;
        while (end < dir.size() && !IsSeparator(dir[end]))
            ++end;
        std::string user = dir.substr(1, end - 1);
        std::string home;
        char const *env = getenv("HOME");
        if (env)
            home = env;
        else
            home = HomeOfUser(user);
        // A HOME that is set counts even when it is empty. The input comes back unexpanded only
        // when there is no HOME and the account lookup found nothing either.
        if (env || !home.empty())
            return tString((home + dir.substr(end)).c_str());
        return dirIn;
    }
    if (dir.size() >= 2 && dir[0] == '$' && dir[1] == '{')
    {
        // Without a closing brace the text is no variable reference and is returned unchanged.
        size_t close = dir.find('}', 2);
        if (close == std::string::npos)
            return dirIn;
        std::string inner = dir.substr(2, close - 2);
        std::string name = inner, user;
        // The part after a colon names the user whose home directory is looked up when HOME is not
        // in the environment: "${HOME:bob}/x" splits into name "HOME" and user "bob".
        size_t colon = inner.find(':');
        if (colon != std::string::npos)
        {
            name = inner.substr(0, colon);
            user = inner.substr(colon + 1);
        }
        // A variable that is not in the environment expands to nothing, HOME excepted: "${X}/y"
        // then gives "/y", an absolute path.
        std::string value;
        char const *env = getenv(name.c_str());
        if (env)
            value = env;
        else if (name == "HOME")
            value = HomeOfUser(user);
        return tString((value + dir.substr(close + 1)).c_str());
    }
    return dirIn;
}

// ---------------------------------------------------------------------------
// tPath

tPath::~tPath() {}

// Works on the text alone and never touches the disk. The first failing test prints its message to
// the console and ends the check, so a caller only has to give up on false.
bool tPath::IsValidPath(char const *name)
{
    if (!name || !name[0])
    {
        con << tOutput("$directory_path_null");
        return false;
    }
    std::string n(name);
    // A colon is refused anywhere in the name, not just after a drive letter. The name is known to
    // hold at least one character here, so n[0] exists.
    if (st_checkPathAbsolute && (IsSeparator(n[0]) || n.find(':') != std::string::npos))
    {
        con << tOutput("$directory_path_absolute", st_ColorCodesShown(name));
        return false;
    }
    if (st_checkPathRelative)
    {
        for (size_t i = 0; i + 1 < n.size(); ++i)
        {
            // Only a whole component of two dots counts. In "a/../b" the match is at i = 2, with
            // separators at 1 and 4; "a..b" passes because the character before the dots is no
            // separator.
            if (n[i] == '.' && n[i + 1] == '.' && (i == 0 || IsSeparator(n[i - 1])) &&
                (i + 2 == n.size() || IsSeparator(n[i + 2])))
            {
                con << tOutput("$directory_path_relative", st_ColorCodesShown(name));
                return false;
            }
        }
    }
    if (st_checkPathHidden)
    {
        for (size_t i = 0; i < n.size(); ++i)
        {
            // Skips everything but a dot at the start of a component, so the dot in "map.xml" is
            // fine. A lone "." component is refused as hidden, which means "./x" fails as well.
            if (n[i] != '.' || (i > 0 && !IsSeparator(n[i - 1])))
                continue;
            // a component starting here with a dot; ".." alone is the relative check's business
            bool dotdot = i + 1 < n.size() && n[i + 1] == '.' &&
                          (i + 2 == n.size() || IsSeparator(n[i + 2]));
            if (!dotdot)
            {
                con << tOutput("$directory_path_hidden", st_ColorCodesShown(name));
                return false;
            }
        }
    }
    return true;
}

namespace
{
// A folder opens for reading here but holds no lines: it counts as missing,
// so that nobody is told that it was read.
bool st_IsFolder(std::string const &full)
{
    // stat follows symbolic links, so a link to a folder counts as a folder. A path that cannot be
    // examined does not, and is left for the open attempt to reject.
    struct stat st;
    return stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
} // namespace

bool tPath::Open(std::ifstream &f, char const *name) const
{
    // Expects a stream that is not open yet: opening an open one fails, and the directory being
    // tried would be passed over.
    if (!IsValidPath(name))
        return false;
    tArray<tString> dirs;
    Paths(dirs);
    // Paths lists the directories from lowest to highest priority, so going backwards lets a
    // user's file hide the bundled one of the same name.
    for (int i = dirs.Len() - 1; i >= 0; --i)
    {
        std::string full = Str(dirs[i]) + "/" + name;
        if (st_IsFolder(full))
            continue;
        // Error bits left from the caller or from the previous directory would make good() false
        // even after a successful open.
        f.clear();
        f.open(full.c_str());
        if (f.is_open() && f.good())
            return true;
        if (f.is_open())
            f.close();
    }
    return false;
}

tString tPath::GetReadPath(char const *name) const
{
    // Same search order as Open, but returns the path instead of a stream. The trial stream closes
    // by itself, so the file is known to be readable only at that moment. Empty when the name is
    // refused or no directory has the file.
    if (!IsValidPath(name))
        return tString();
    tArray<tString> dirs;
    Paths(dirs);
    for (int i = dirs.Len() - 1; i >= 0; --i)
    {
        std::string full = Str(dirs[i]) + "/" + name;
        if (st_IsFolder(full))
            continue;
        std::ifstream f(full.c_str());
        if (f.is_open() && f.good())
            return tString(full.c_str());
    }
    return tString();
}

namespace
{
// Creates the missing directories of path; the file name itself is never
// created. baseLength is the length of the search directory in front of the
// relative name: no hidden directory may be created behind it.
bool CreateDirectoriesOf(std::string const &path, size_t baseLength)
{
    // Goes back from the deepest folder until mkdir succeeds or reports that the level exists,
    // then forward again over the levels skipped. For "/srv/d/a/b/f" with only "/srv/d" present,
    // making "/srv/d/a/b" fails, "/srv/d/a" is created, and the forward loop adds "/srv/d/a/b".
    size_t end = path.size();
    size_t inPlace = std::string::npos;
    // walk back until some level exists or could be created
    while (end > 0)
    {
        size_t sep = std::string::npos;
        // The index is unsigned: testing before the decrement visits position 0 and still ends the
        // loop without wrapping round.
        for (size_t i = end; i-- > 0;)
        {
            if (IsSeparator(path[i]))
            {
                sep = i;
                break;
            }
        }
        if (sep == std::string::npos)
            return false;
        // Position baseLength holds the slash that joins directory and name, so dots inside the
        // search directory itself, as in "~/.velmorix-wip-dedicated", are allowed. The first round
        // also looks at the file name, so a hidden file is refused here even when the check in
        // IsValidPath is off.
        if (sep >= baseLength && sep + 1 < path.size() && path[sep + 1] == '.')
            return false;
        std::string dir = path.substr(0, sep);
        // errno is read only after mkdir has failed, when it is meaningful. The empty string is
        // what remains in front of a leading slash and is not worth a try.
        if (!dir.empty() && (mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST))
        {
            inPlace = sep;
            break;
        }
        end = sep;
    }
    // Reached without a level in place when even the topmost folder could neither be found nor
    // made.
    if (inPlace == std::string::npos)
        return false;
    // walk forward again, creating each deeper level
    for (size_t i = inPlace + 1; i < path.size(); ++i)
    {
        if (!IsSeparator(path[i]))
            continue;
        std::string dir = path.substr(0, i);
        if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}
} // namespace

// Read only in GetWritePathIn. Open for writing, Replace and RemoveStaleTemporary all get their
// path through it, so this one flag stops them all.
static bool st_writesNothing = false;

void tDirectories::SetWritesNothing(bool nothing)
{
    st_writesNothing = nothing;
}

tString tPath::GetWritePathIn(tString const &directory, char const *name, bool localisedWarning) const
{
    // The flag is tested first, so in that mode nothing is printed and no folder is created. An
    // empty result is the sign of failure that callers test with IsSet.
    if (st_writesNothing || !IsValidPath(name))
        return tString();
    std::string dir = Str(directory);
    // Asking for a write path has a side effect: the missing folders are created now, even if the
    // caller never opens the file.
    std::string full = dir + "/" + name;
    if (!CreateDirectoriesOf(full, dir.size()))
    {
        // the operator's folders or a name given, not a fault of the
        // program: one plain line, however long the path
        if (localisedWarning)
            st_WarnPlain(static_cast<char const *>(
                tString(tOutput("$directory_path_nonwritable", st_ColorCodesShown(full.c_str())))));
        else
            st_WarnPlain("Could not create path to " + std::string(st_ColorCodesShown(full.c_str()).c_str()) +
                         ". Check your user's rights.");
        return tString();
    }
    return tString(full.c_str());
}

tString tPath::WriteDirectory() const
{
    // The last directory is also the first one tried when reading, so a file written there is the
    // one found afterwards.
    tArray<tString> dirs;
    Paths(dirs);
    if (dirs.Len() == 0)
        return tString();
    return dirs[dirs.Len() - 1];
}

tString tPath::GetWritePath(char const *name) const
{
    tString directory = WriteDirectory();
    if (!IsSet(directory))
        return tString();
    return GetWritePathIn(directory, name, false);
}

bool tPath::Open(std::ofstream &f, char const *name, std::ios::openmode mode, bool sensitive) const
{
    tString path = GetWritePath(name);
    if (!IsSet(path))
        return false;
    char const *p = path;
    if (sensitive && st_protectFiles)
    {
        // A stream creates files with mode 0666; under umask 077 that becomes 0600, so a new file
        // is private from the start instead of only after the chmod. The umask belongs to the
        // whole process, hence it is put back right away.
        mode_t previous = umask(077);
        f.open(p, mode | std::ios::out);
        // an existing file keeps its old mode when opened; tighten it as well
        chmod(p, 0600);
        umask(previous);
    }
    else
    {
        f.open(p, mode | std::ios::out);
    }
    return f.good();
}

bool tPath::Replace(char const *name, std::string const &contents, bool sensitive) const
{
    tString path = GetWritePath(name);
    if (!IsSet(path))
        return false;
    // Owner-only protection needs both the caller's request and the PROTECT_SENSITIVE_FILES
    // setting.
    return tDurableFile::Replace(path, contents, sensitive && st_protectFiles);
}

void tPath::RemoveStaleTemporary(char const *name) const
{
    // Goes through GetWritePath like a real write, so the clean-up looks beside the file that
    // Replace would write, and does nothing when writing is switched off.
    tString path = GetWritePath(name);
    if (IsSet(path))
        tDurableFile::RemoveStale(path);
}

tString tPath::GetPaths() const
{
    tArray<tString> dirs;
    Paths(dirs);
    std::string out;
    for (int i = 0; i < dirs.Len(); ++i)
    {
        // Drops a directory only when it equals its direct predecessor; one that recurs further
        // apart is listed again. GetPathLine drops every repeat.
        if (i > 0 && Str(dirs[i]) == Str(dirs[i - 1]))
            continue;
        out += " - " + Str(dirs[i]) + "\n";
    }
    return tString(out.c_str());
}

tString tPath::GetPaths(char const *separator, char const *lastSeparator) const
{
    tArray<tString> dirs;
    Paths(dirs);
    std::string out;
    for (int i = 0; i < dirs.Len(); ++i)
    {
        out += Str(dirs[i]);
        // The last separator follows the final entry instead of standing in front of it:
        // directories a and b with ":" and ";" give "a:b;". A null separator counts as empty text,
        // and duplicates stay in.
        out += (i + 1 < dirs.Len()) ? (separator ? separator : "") : (lastSeparator ? lastSeparator : "");
    }
    return tString(out.c_str());
}

tString tPath::GetPathLine() const
{
    tArray<tString> dirs;
    Paths(dirs);
    std::vector<std::string> seen;
    std::string out;
    for (int i = 0; i < dirs.Len(); ++i)
    {
        std::string const dir = Str(dirs[i]);
        // Compares with every directory seen so far, so the first occurrence fixes the place in
        // the line.
        if (std::find(seen.begin(), seen.end(), dir) != seen.end())
            continue;
        seen.push_back(dir);
        out += (out.empty() ? "" : ", ") + dir;
    }
    return tString(out.c_str());
}

// ---------------------------------------------------------------------------
// The five search paths

void tPathData::Paths(tArray<tString> &out) const
{
    // The order of the Push calls in these Paths methods is the priority: the last one wins when
    // reading and is what WriteDirectory returns. Reordering them changes both which file is found
    // and where new ones go.
    Variables const &v = Vars();
    Push(out, Str(v.data));
    if (IsSet(v.userData))
        Push(out, Str(v.userData));
}

void tPathConfig::Paths(tArray<tString> &out) const
{
    Variables const &v = Vars();
    // A directory given explicitly outranks the subfolder derived from its base: config beats
    // data's "config", and userConfig beats userData's.
    Push(out, Str(v.data) + "/config");
    if (IsSet(v.config))
        Push(out, Str(v.config));
    if (IsSet(v.userData))
        Push(out, Str(v.userData) + "/config");
    if (IsSet(v.userConfig))
        Push(out, Str(v.userConfig));
}

void tPathVar::Paths(tArray<tString> &out) const
{
    Variables const &v = Vars();
    Push(out, Str(v.data) + "/var");
    if (IsSet(v.userData))
        Push(out, Str(v.userData) + "/var");
    if (IsSet(v.var))
        Push(out, Str(v.var));
}

void tPathScreenshot::Paths(tArray<tString> &out) const
{
    Variables const &v = Vars();
    Push(out, Str(v.data) + "/screenshot");
    if (IsSet(v.userData))
        Push(out, Str(v.userData) + "/screenshot");
    if (IsSet(v.screenshot))
        Push(out, Str(v.screenshot));
}

tString tPathResource::GetDownloadDirectory()
{
    // The most specific setting wins: autoResource is used as it stands, while the others get
    // "automatic" appended, so that downloads stay apart from files placed by hand.
    Variables const &v = Vars();
    if (IsSet(v.autoResource))
        return v.autoResource;
    if (IsSet(v.resource))
        return tString((Str(v.resource) + "/automatic").c_str());
    if (IsSet(v.userData))
        return tString((Str(v.userData) + "/resource/automatic").c_str());
    return tString((Str(v.data) + "/resource/automatic").c_str());
}

tString tPathResource::GetIncluded()
{
    Variables const &v = Vars();
    if (Str(v.includedResource).size() >= 2)
        return v.includedResource;
    return tString((Str(v.data) + "/resource/included").c_str());
}

void tPathResource::Paths(tArray<tString> &out) const
{
    Variables const &v = Vars();
    // The download directory comes first and is therefore searched last, so a bundled or
    // hand-placed resource of the same name hides a downloaded one.
    Push(out, Str(GetDownloadDirectory()));
    Push(out, Str(v.data) + "/resource/included");
    if (IsSet(v.includedResource))
        Push(out, Str(v.includedResource));
    Push(out, Str(v.data) + "/resource");
    if (IsSet(v.userData))
        Push(out, Str(v.userData) + "/resource");
    if (IsSet(v.resource))
        Push(out, Str(v.resource));
}

tString tPathResource::GetWritePath(char const *name) const
{
    // Differs from the base, which writes to the last directory: resources go to the download
    // directory, and a failure is reported in the operator's language.
    return GetWritePathIn(GetDownloadDirectory(), name, true);
}

// ---------------------------------------------------------------------------
// tDirectories

tPath const &tDirectories::Data()
{
    // Built on first use, so static initialisers elsewhere can call these accessors. The
    // directories are not kept in the path: Paths reads the variables at each call, and a later
    // setter takes effect at once.
    static tPathData path;
    return path;
}
tPath const &tDirectories::Config()
{
    static tPathConfig path;
    return path;
}
tPath const &tDirectories::Var()
{
    static tPathVar path;
    return path;
}
tPath const &tDirectories::Screenshot()
{
    static tPathScreenshot path;
    return path;
}
tPathResource const &tDirectories::Resource()
{
    static tPathResource path;
    return path;
}

// The setters store the text as given: "~" is not expanded and the directory need not exist. The
// command-line code below calls st_ExpandHome itself before setting.
void tDirectories::SetData(tString const &dir) { Vars().data = dir; }
void tDirectories::SetUserData(tString const &dir) { Vars().userData = dir; }
void tDirectories::SetConfig(tString const &dir) { Vars().config = dir; }
void tDirectories::SetUserConfig(tString const &dir) { Vars().userConfig = dir; }
void tDirectories::SetVar(tString const &dir) { Vars().var = dir; }
void tDirectories::SetScreenshot(tString const &dir) { Vars().screenshot = dir; }
void tDirectories::SetResource(tString const &dir) { Vars().resource = dir; }
void tDirectories::SetAutoResource(tString const &dir) { Vars().autoResource = dir; }
void tDirectories::SetIncludedResource(tString const &dir) { Vars().includedResource = dir; }

// The getters hand out references to the live variables, so a reference that is kept shows the new
// value after a later setter call.
tString const &tDirectories::GetData() { return Vars().data; }
tString const &tDirectories::GetUserData() { return Vars().userData; }
tString const &tDirectories::GetConfig() { return Vars().config; }
tString const &tDirectories::GetUserConfig() { return Vars().userConfig; }
tString const &tDirectories::GetVar() { return Vars().var; }
tString const &tDirectories::GetScreenshot() { return Vars().screenshot; }
tString const &tDirectories::GetResource() { return Vars().resource; }
tString const &tDirectories::GetAutoResource() { return Vars().autoResource; }
tString const &tDirectories::GetIncludedResource() { return Vars().includedResource; }

bool tDirectories::FileMatchesWildcard(char const *name, char const *pattern, bool ignoreCase)
{
    if (!name || !pattern)
        return false;
    // tolower needs a value in the range of unsigned char; a plain char may be negative for bytes
    // above 127, which would be undefined.
    auto same = [ignoreCase](char a, char b) {
        if (ignoreCase)
            return tolower(static_cast<unsigned char>(a)) == tolower(static_cast<unsigned char>(b));
        return a == b;
    };
    // Greedy matching with one remembered star: linear in practice and never
    // exponential, whatever the pattern.
    char const *n = name;
    char const *p = pattern;
    char const *starP = nullptr;
    char const *starN = nullptr;
    while (*n)
    {
        // Lets the star match nothing at first and remembers the place. With name "aab" and
        // pattern "*ab", the second 'a' fails against 'b'; the star then takes in the first 'a'
        // and "ab" matches the rest.
        if (*p == '*')
        {
            starP = ++p;
            starN = n;
            continue;
        }
        if (*p)
        {
            bool ok = false;
            char const *next = p + 1;
            if (*p == '?')
                ok = true;
            else if (*p == '\\')
            {
                // A backslash makes the next pattern character literal, so "\*" matches a real
                // star. At the end of the pattern it stands for itself.
                char lit = p[1] ? p[1] : '\\';
                next = p[1] ? p + 2 : p + 1;
                ok = same(*n, lit);
            }
            else
                ok = same(*n, *p);
            if (ok)
            {
                ++n;
                p = next;
                continue;
            }
        }
        if (!starP)
            return false;
        // On a mismatch the latest star swallows one more character and matching resumes behind
        // it. Earlier stars need no second look, and without a star the mismatch is final.
        p = starP;
        n = ++starN;
    }
    // The name is used up; stars left over can match the empty rest, but anything else means
    // failure.
    while (*p == '*')
        ++p;
    return *p == '\0';
}

void tDirectories::FileNameToMenuName(char const *fileName, tString &out)
{
    if (!fileName)
    {
        out = tString();
        return;
    }
    // Names starting with '$' keep their dots and underscores.
    if (fileName[0] == '$')
    {
        out = tString(fileName);
        return;
    }
    std::string s(fileName, strnlen(fileName, 255));
    // The search starts at the second character, so a leading dot does not erase the whole name.
    // Everything from the first dot found is cut: "my_map.v1.xml" becomes "my map".
    size_t dot = s.find('.', 1);
    if (dot != std::string::npos)
        s.erase(dot);
    std::replace(s.begin(), s.end(), '_', ' ');
    out = tString(s.c_str());
}

void tDirectories::GetSpecList(tString const &fileSpec, tArray<tString> &out)
{
    // Patterns are separated by semicolons and appended to what out already holds. Empty pieces
    // are skipped, so "*.cfg;;*.txt" gives two patterns. Text beyond 255 bytes is ignored.
    std::string patterns = Str(fileSpec).substr(0, 255);
    size_t start = 0;
    while (start <= patterns.size())
    {
        size_t semi = patterns.find(';', start);
        if (semi == std::string::npos)
            semi = patterns.size();
        if (semi > start)
            Push(out, patterns.substr(start, semi - start));
        // Moves past the end once the last piece is done, which ends the loop even for an empty
        // specification.
        start = semi + 1;
    }
}

void tDirectories::SortFiles(tArray<tString> &list)
{
    std::vector<std::string> v;
    for (int i = 0; i < list.Len(); ++i)
        v.push_back(Str(list[i]));
    std::stable_sort(v.begin(), v.end(), [](std::string const &a, std::string const &b) {
        // Names that differ only in case are ordered by their bytes, so the result does not depend
        // on the order in which the directory was read.
        int c = strcasecmp(a.c_str(), b.c_str());
        if (c != 0)
            return c < 0;
        return a < b;
    });
    for (size_t i = 0; i < v.size(); ++i)
        list[static_cast<int>(i)] = tString(v[i].c_str());
}

void tDirectories::GetFiles(tString const &directory, tString const &fileSpec, tArray<tString> &out, int kind)
{
    // Emptied before anything can fail, so a directory that cannot be opened gives an empty list
    // and not the caller's old entries.
    out.SetLen(0);
    tArray<tString> specs;
    GetSpecList(fileSpec, specs);
    std::string dir = Str(directory);
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    while (struct dirent *e = readdir(d))
    {
        std::string name = e->d_name;
        // Leaves out "." and ".." along with hidden entries.
        if (name.empty() || name[0] == '.')
            continue;
        std::string full = dir;
        if (full.empty() || !IsSeparator(full[full.size() - 1]))
            full += "/";
        full += name;
        struct stat st;
        bool isDir = false;
        if (stat(full.c_str(), &st) == 0)
        {
            isDir = S_ISDIR(st.st_mode);
            // Kind 1 keeps files only, kind 2 folders only; other values keep both.
            if (kind == 1 && isDir)
                continue;
            if (kind == 2 && !isDir)
                continue;
        }
        bool match = false;
        // One matching pattern is enough, and case is ignored. An empty specification has no
        // patterns, so nothing is listed.
        for (int i = 0; i < specs.Len() && !match; ++i)
            match = FileMatchesWildcard(name.c_str(), specs[i], true);
        if (!match)
            continue;
        // Added after matching, so patterns see the bare name, while the caller can tell folders
        // by the trailing slash.
        if (isDir)
            name += "/";
        Push(out, name);
    }
    closedir(d);
    SortFiles(out);
}

// ---------------------------------------------------------------------------
// The path report

void st_PrintPathInfo(tOutput &buf)
{
    // Each heading is coloured and then reset, so the colour does not run on into the paths. The
    // first entry is where user.cfg was actually found and stays empty when there is none; the
    // others list whole search paths.
    tString const hcol("0xff8888");
    buf << hcol << "$path_info_user_cfg" << tString("0xRESETT\n   ")
        << st_ColorCodesShown(tDirectories::Var().GetReadPath("user.cfg")) << tString("\n");
    buf << hcol << "$path_info_config" << tString("0xRESETT\n") << st_ColorCodesShown(tDirectories::Config().GetPaths());
    buf << hcol << "$path_info_resource" << tString("0xRESETT\n") << st_ColorCodesShown(tDirectories::Resource().GetPaths());
    buf << hcol << "$path_info_data" << tString("0xRESETT\n") << st_ColorCodesShown(tDirectories::Data().GetPaths());
    buf << hcol << "$path_info_screenshot" << tString("0xRESETT\n") << st_ColorCodesShown(tDirectories::Screenshot().GetPaths());
    buf << hcol << "$path_info_var" << tString("0xRESETT\n") << st_ColorCodesShown(tDirectories::Var().GetPaths());
}

// ---------------------------------------------------------------------------
// Command line

namespace
{
class tDirectoriesCommandLineAnalyzer : public tCommandLineAnalyzer
{
public:
    tDirectoriesCommandLineAnalyzer()
        : tCommandLineAnalyzer(tCommandLineRankDirectories)
    {
    }

    void DoInitialize(tCommandLineParser &parser) override { st_DiscoverDirectories(parser); }

    bool DoAnalyze(tCommandLineParser &parser, int pass) override
    {
        // These options are taken in the first pass only.
        if (pass > 0)
            return false;
        struct Option
        {
            char const *name;
            void (*set)(tString const &);
        };
        // Handles one option per call and reports true once it has taken one. A new directory
        // option needs a row here and its own text in DoHelp, which is not built from this table.
        static Option const options[] = {
            {"--datadir", &tDirectories::SetData},
            {"--userdatadir", &tDirectories::SetUserData},
            {"--configdir", &tDirectories::SetConfig},
            {"--userconfigdir", &tDirectories::SetUserConfig},
            {"--vardir", &tDirectories::SetVar},
            {"--resourcedir", &tDirectories::SetResource},
            {"--autoresourcedir", &tDirectories::SetAutoResource},
        };
        for (Option const &o : options)
        {
            tString value;
            if (parser.GetOption(value, o.name))
            {
                o.set(st_ExpandHome(value));
                return true;
            }
        }
        if (parser.GetSwitch("--path-no-absolutecheck"))
        {
            st_checkPathAbsolute = false;
            return true;
        }
        if (parser.GetSwitch("--path-no-relativecheck"))
        {
            st_checkPathRelative = false;
            return true;
        }
        if (parser.GetSwitch("--path-no-hiddencheck"))
        {
            st_checkPathHidden = false;
            return true;
        }
        if (parser.GetSwitch("--prefix"))
            st_PrintPrefixAndQuit();
        return false;
    }

    void DoHelp(std::ostream &s) override
    {
        s << "--datadir <Directory>        : read the server's data (language texts, default\n"
          << "                               configuration and bundled maps) from this directory\n"
          << "--userdatadir <Directory>    : read customized game data from this directory\n"
          << "--configdir <Directory>      : read game configuration (.cfg-files)\n"
          << "                               from this directory\n"
          << "--userconfigdir <Directory>  : read user game configuration from this directory\n"
          << "--vardir <Directory>         : save game logs and highscores in this directory\n\n"
          << "--resourcedir <Directory>    : look for resources in this directory\n\n"
          << "--autoresourcedir <Directory>: download missing resources into this directory\n\n"
          << "--path-no-absolutecheck      : disables security check against absolute paths\n"
          << "--path-no-hiddencheck        : disables security check against hidden paths\n"
          << "--path-no-relativecheck      : disables security check against relative paths.\n"
          << "                               Not recommended, this check is really important.\n\n"
          << "--prefix                     : prints the prefix the game was installed to\n";
    }
};

// Nothing refers to this object by name; constructing it is what passes the rank to the
// tCommandLineAnalyzer base, so it must stay although it looks idle.
tDirectoriesCommandLineAnalyzer st_directoriesAnalyzer;
} // namespace
