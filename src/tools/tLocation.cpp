// Executable location, the real installation prefix and the default data
// and configuration directories derived from it.

#include "tLocation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include <pthread.h>
#include <sys/stat.h>

#include "tCommandLine.h"
#include "tDirectories.h"
#include "tError.h"

// Start-up enters at st_DiscoverDirectories, which finds the path of the running file in the
// memory map or falls back to the parser's executable name, and stores it in tPathToExecutable.
// st_DiscoverDefaults then drops both prefix caches and probes candidate directories for known
// files, registering hits with tDirectories. GetPrefix and st_RelocatePath compute the prefix
// lazily from tPathToExecutable, so that variable must be set before either is first called. A
// tRunningInBuildDirectory exception from st_ComputePrefix carries the "not installed" case up to
// the callers, which choose other paths. The br_ functions work on plain C strings and hand out
// malloc'ed results.
tString tPathToExecutable;

// ---------------------------------------------------------------------------
// br_ functions

// Reports a missing argument on standard error
// ("** BinReloc (function): assertion condition failed") and returns value.
#define BR_RETURN_IF_FAIL(func, cond, text, value)                                  \
    do                                                                              \
    {                                                                               \
        if (!(cond))                                                                \
        {                                                                           \
            fprintf(stderr, "** BinReloc (%s): assertion %s failed\n", func, text); \
            return value;                                                           \
        }                                                                           \
    } while (0)

static br_locate_fallback_func br_fallback = nullptr;
static void *br_fallback_data = nullptr;

// A result of func is treated like that of br_locate: callers release it with free(), so it must
// come from malloc or be null.
void br_set_locate_fallback_func(br_locate_fallback_func func, void *data)
{
    br_fallback = func;
    br_fallback_data = data;
}

char *br_strndup(char const *s, size_t n)
{
    BR_RETURN_IF_FAIL("br_strndup", s != NULL, "s != (char *) NULL", (char *)NULL);
    // strnlen never looks past n bytes, so s needs no terminator within them; br_extract_dir and
    // br_extract_prefix rely on this to cut a piece out of a longer path.
    size_t len = strnlen(s, n);
    char *r = static_cast<char *>(malloc(len + 1));
    if (!r)
        return nullptr;
    memcpy(r, s, len);
    r[len] = '\0';
    return r;
}

// A null argument counts as an empty string, so the result is null only when memory runs out.
char *br_strcat(char const *a, char const *b)
{
    if (!a)
        a = "";
    if (!b)
        b = "";
    size_t la = strlen(a), lb = strlen(b);
    char *r = static_cast<char *>(malloc(la + lb + 1));
    if (!r)
        return nullptr;
    memcpy(r, a, la);
    memcpy(r + la, b, lb);
    r[la + lb] = '\0';
    return r;
}

char *br_locate_in(char const *mapsFile, void *symbol)
{
    BR_RETURN_IF_FAIL("br_locate", symbol != NULL, "symbol != NULL", (char *)NULL);
    FILE *f = mapsFile ? fopen(mapsFile, "r") : nullptr;
    if (!f)
    {
        // The fallback is asked only when the map cannot be opened. A readable map without a
        // matching line gives null instead.
        if (br_fallback)
            return br_fallback(symbol, br_fallback_data);
        return nullptr;
    }
    unsigned long address = reinterpret_cast<unsigned long>(symbol);
    char line[5000];
    char *result = nullptr;
    while (!result && fgets(line, sizeof(line), f))
    {
        // The symbol may lie in code (r-xp) or in read-only data (r--p), depending on how the
        // linker laid out the segments; writable mappings are passed over.
        if (!strstr(line, " r-xp ") && !strstr(line, " r--p "))
            continue;
        // The fields before the path (addresses, permissions, offset, device, inode) hold no
        // slash, so the first one starts the path. Anonymous mappings have none and are skipped.
        char *path = strchr(line, '/');
        if (!path)
            continue;
        unsigned long start = 0, end = 0;
        if (sscanf(line, "%lx-%lx ", &start, &end) != 2)
            continue;
        // The range is half open: for 1000-2000, address 1fff matches and 2000 belongs to the next
        // mapping.
        if (address < start || address >= end)
            continue;
        // The newline has to go first, or the suffix comparison below would never match.
        size_t len = strlen(path);
        if (len > 0 && path[len - 1] == '\n')
            path[--len] = '\0';
        // Linux appends this to the path when the file was unlinked or replaced while running, for
        // example by an upgrade. The length test keeps the comparison inside the string and leaves
        // at least one character of path.
        static char const deleted[] = " (deleted)";
        size_t dlen = sizeof(deleted) - 1;
        if (len > 10 && strcmp(path + len - dlen, deleted) == 0)
            path[len - dlen] = '\0';
        result = strdup(path);
    }
    fclose(f);
    return result;
}

char *br_locate(void *symbol)
{
    BR_RETURN_IF_FAIL("br_locate", symbol != NULL, "symbol != NULL", (char *)NULL);
    return br_locate_in("/proc/self/maps", symbol);
}

char *br_extract_dir(char const *path)
{
    BR_RETURN_IF_FAIL("br_extract_dir", path != NULL, "path != (char *) NULL", (char *)NULL);
    char const *end = strrchr(path, '/');
    if (!end)
        return strdup(".");
    // Steps back over the separator and any doubled ones: "/usr//bin//prog" ends at the "n" of
    // "bin". It stops at the first character, so "/prog" leaves "/".
    while (end > path && *end == '/')
        --end;
    char *r = br_strndup(path, static_cast<size_t>(end - path + 1));
    if (r && (r[0] == '\0' || strcmp(r, "/") == 0 || (end == path && *end == '/')))
    {
        free(r);
        return strdup("/");
    }
    return r;
}

// Drops the last two components: "/usr/bin/prog" becomes "/usr/bin" in tmp, then "/usr".
// "/bin/prog" and "/prog" run out of components and give "/", as does the relative "bin/prog",
// while a name without a slash is returned unchanged.
char *br_extract_prefix(char const *path)
{
    BR_RETURN_IF_FAIL("br_extract_prefix", path != NULL, "path != (char *) NULL", (char *)NULL);
    if (!*path)
        return strdup("/");
    char const *end = strrchr(path, '/');
    if (!end)
        return strdup(path);
    char *tmp = br_strndup(path, static_cast<size_t>(end - path));
    if (!tmp)
        return nullptr;
    if (!*tmp)
    {
        free(tmp);
        return strdup("/");
    }
    end = strrchr(tmp, '/');
    if (!end)
    {
        free(tmp);
        return strdup("/");
    }
    char *result = br_strndup(tmp, static_cast<size_t>(end - tmp));
    free(tmp);
    if (result && !*result)
    {
        free(result);
        return strdup("/");
    }
    return result;
}

char *br_locate_prefix(void *symbol)
{
    BR_RETURN_IF_FAIL("br_locate_prefix", symbol != NULL, "symbol != NULL", (char *)NULL);
    char *path = br_locate(symbol);
    if (!path)
        return nullptr;
    char *prefix = br_extract_prefix(path);
    free(path);
    return prefix;
}

char *br_prepend_prefix(void *symbol, char const *path)
{
    BR_RETURN_IF_FAIL("br_prepend_prefix", symbol != NULL, "symbol != NULL", (char *)NULL);
    BR_RETURN_IF_FAIL("br_prepend_prefix", path != NULL, "path != (char *) NULL", (char *)NULL);
    char *prefix = br_locate_prefix(symbol);
    if (!prefix)
        return nullptr;
    // With the root as prefix, joining would turn "/share" into "//share", so path is copied
    // alone.
    char *result = strcmp(prefix, "/") == 0 ? strdup(path) : br_strcat(prefix, path);
    free(prefix);
    return result;
}

namespace
{
// Each thread keeps one string under this key; free, registered as its destructor, releases the
// string when the thread exits.
pthread_key_t br_key;
pthread_once_t br_key_once = PTHREAD_ONCE_INIT;

void br_delete_key() { pthread_key_delete(br_key); }

void br_create_key()
{
    if (pthread_key_create(&br_key, free) == 0)
        atexit(br_delete_key);
}
} // namespace

// Storing a string frees the one this thread stored before, so a pointer returned earlier is dead
// after the next call. Storing the same pointer again is allowed and frees nothing.
char const *br_thread_local_store(char *s)
{
    pthread_once(&br_key_once, br_create_key);
    char *old = static_cast<char *>(pthread_getspecific(br_key));
    if (old && old != s)
        free(old);
    pthread_setspecific(br_key, s);
    return s;
}

// ---------------------------------------------------------------------------
// The prefix

namespace
{
// Existence means it can be opened for reading; a file without read permission counts as absent.
bool FileExists(std::string const &path)
{
    std::ifstream f(path.c_str());
    return f.is_open();
}

// The executable's directory marks a build directory when it holds the
// build system's own file: "Makefile", or "build.ninja" for this project's
// Ninja builds.
bool IsBuildDirectory(std::string const &dir)
{
    return FileExists(dir + "/Makefile") || FileExists(dir + "/build.ninja");
}

// The flag is separate from the prefix because an empty prefix is a valid result, for an
// executable in "/bin".
struct PrefixCache
{
    bool set = false;
    tString prefix;
};
PrefixCache &GetPrefixCache()
{
    static PrefixCache cache;
    return cache;
}
PrefixCache &RelocateCache()
{
    static PrefixCache cache;
    return cache;
}
} // namespace

tString st_ComputePrefix(tString const &executablePath)
{
    std::string exe(static_cast<char const *>(executablePath));
    size_t cut = exe.find_last_of("/:\\");
    std::string dir = cut == std::string::npos ? std::string() : exe.substr(0, cut);
    // Without a directory part there is nothing to derive from, so an empty path, a bare name or
    // "/prog" gives the compiled prefix.
    if (dir.empty())
        return tString(VX_COMPILED_PREFIX);

    // the compiled executable directory without the compiled prefix and its separator
    std::string const binPart = std::string(VX_COMPILED_BINDIR).substr(sizeof(VX_COMPILED_PREFIX));
    if (dir.size() < binPart.size() || dir.compare(dir.size() - binPart.size(), binPart.size(), binPart) != 0)
    {
        // Tested only after the name check failed, so a directory ending in "bin" counts as
        // installed even if it holds a build file.
        if (IsBuildDirectory(dir))
            throw tRunningInBuildDirectory();
        tERR_ERROR("Relocation error. The binary was supposed to be installed into " VX_COMPILED_BINDIR
                   " and found itself in "
                   << dir << " and could not find out what this means for the prefix " VX_COMPILED_PREFIX ".");
    }
    // "/opt/velmorix/bin" loses 4 characters and gives "/opt/velmorix"; "/bin" gives the empty
    // string, so that relocated paths start directly with their own slash.
    size_t const cutLen = binPart.size() + 1; // "/bin"
    std::string prefix = dir.size() > cutLen ? dir.substr(0, dir.size() - cutLen) : std::string();
    return tString(prefix.c_str());
}

tString GetPrefix()
{
    PrefixCache &cache = GetPrefixCache();
    if (!cache.set)
    {
        // If this throws, set stays false and the next call computes, and throws, again.
        cache.prefix = st_ComputePrefix(tPathToExecutable);
        cache.set = true;
    }
    return cache.prefix;
}

tString st_RelocatePath(tString const &path)
{
    PrefixCache &cache = RelocateCache();
    if (!cache.set)
    {
        // Fetched before path is looked at, so in a build directory the exception comes even for a
        // path that needs no relocation.
        cache.prefix = GetPrefix();
        cache.set = true;
    }
    std::string p(static_cast<char const *>(path));
    std::string const compiled(VX_COMPILED_PREFIX);
    // With the real prefix "/opt/v", "/usr/share/x" becomes "/opt/v/share/x"; a path that does not
    // start with "/usr" is returned as it is.
    if (p.compare(0, compiled.size(), compiled) == 0)
        return tString((std::string(static_cast<char const *>(cache.prefix)) + p.substr(compiled.size())).c_str());
    return path;
}

bool TestPath(tString const &directory, char const *file)
{
    return FileExists(std::string(static_cast<char const *>(directory)) + "/" + file);
}

bool TestDataPath(tString const &directory)
{
    bool ok = TestPath(directory, "language/english_base.txt");
    // A directory already set to more than one character is kept, so an earlier choice wins. The
    // return value still tells only whether the file was found in the directory passed in.
    if (ok && strlen(tDirectories::GetData()) <= 1)
        tDirectories::SetData(directory);
    return ok;
}

bool TestConfigurationPath(tString const &directory)
{
    bool ok = TestPath(directory, "settings.cfg");
    if (ok && strlen(tDirectories::GetConfig()) <= 1)
        tDirectories::SetConfig(directory);
    return ok;
}

// ---------------------------------------------------------------------------
// Discovery

// Something inside this program's own read-only data: the memory map line
// that holds it names the executable.
static char const st_locationAnchor[] = "velmorix location anchor";

static void st_DiscoverDefaults()
{
    // a new executable path invalidates the cached prefixes
    GetPrefixCache().set = false;
    RelocateCache().set = false;
    try
    {
        // Data comes before configuration because the second configuration candidate is the
        // "config" folder below the data directory. In a build directory this first call throws,
        // before anything has been registered.
        TestDataPath(st_RelocatePath(tString(VX_COMPILED_DATADIR)));
        if (!TestConfigurationPath(st_RelocatePath(tString(VX_COMPILED_CONFDIR))) &&
            !TestConfigurationPath(tString((std::string(static_cast<char const *>(tDirectories::GetData())) + "/config").c_str())))
        {
            tERR_WARN("Could not determine path to configuration files. Using defaults or command line arguments.\n");
        }
    }
    catch (tRunningInBuildDirectory const &)
    {
        // Running from the build tree: use the source tree's data. What the
        // server writes (the var directory, downloaded resources) goes to the
        // user data directory as for an installed server, never into the
        // folder it happens to be started from.
        std::string const source = std::string(VX_SOURCE_DIR) + "/data";
        if (TestDataPath(tString(source.c_str())))
            TestConfigurationPath(tString((std::string(static_cast<char const *>(tDirectories::GetData())) + "/config").c_str()));
    }
}

void st_DiscoverDirectoriesFor(tString const &executablePath)
{
    // The path must be stored first, since the discovery recomputes the prefix from it.
    tPathToExecutable = executablePath;
    st_DiscoverDefaults();
}

void st_DiscoverDirectories(tCommandLineParser &parser)
{
    char *located = br_locate(const_cast<char *>(st_locationAnchor));
    char const *path = located ? br_thread_local_store(located) : nullptr;
    tString exe;
    if (path && path[0])
        exe = tString(path);
    else
    {
        char const *arg0 = parser.Executable();
        // A bare command name was found through the search path and says nothing about its
        // directory. exe then stays empty, which leads to the compiled prefix.
        if (arg0 && (strchr(arg0, '/') || strchr(arg0, '\\')))
            exe = tString(arg0);
    }
    st_DiscoverDirectoriesFor(exe);
}

void st_PrintPrefixAndQuit()
{
    tString prefix;
    try
    {
        prefix = GetPrefix();
    }
    catch (tRunningInBuildDirectory const &)
    {
        // not installed at all: the prefix it would be installed to
        prefix = tString(VX_COMPILED_PREFIX);
    }
    std::string text = std::string(static_cast<char const *>(prefix)) + "\n";
    quitWithMessage(text.c_str());
}
