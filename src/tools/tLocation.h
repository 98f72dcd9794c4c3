#ifndef VX_TLOCATION_H
#define VX_TLOCATION_H

// Where the executable lives and where it really got installed. The program
// is built for a fixed prefix but may be installed elsewhere; at start-up it
// finds its own path from the process memory map, derives the real prefix
// and looks for its data and configuration directories relative to it.

#include <cstddef>

#include "tString.h"

class tCommandLineParser;

// Compiled-in installation paths.
#define VX_COMPILED_PREFIX "/usr"
#define VX_COMPILED_BINDIR "/usr/bin"
#define VX_COMPILED_DATADIR "/usr/share/games/velmorix-wip-dedicated"
#define VX_COMPILED_CONFDIR "/usr/etc/games/velmorix-wip-dedicated"

// Thrown when the executable's directory holds a build file: the program
// runs from its build directory and is not installed at all.
class tRunningInBuildDirectory
{
};

// The executable's full path; empty when it could not be found.
extern tString tPathToExecutable;

// Executable location. Results are malloc'ed (free them) unless noted.
typedef char *(*br_locate_fallback_func)(void *symbol, void *data);
char *br_locate(void *symbol);
char *br_locate_prefix(void *symbol);
char *br_prepend_prefix(void *symbol, char const *path);
char *br_extract_dir(char const *path);
char *br_extract_prefix(char const *path);
char *br_strcat(char const *a, char const *b);
char *br_strndup(char const *s, size_t n);
char const *br_thread_local_store(char *s);  // takes ownership; not to be freed
void br_set_locate_fallback_func(br_locate_fallback_func func, void *data);
// br_locate reading a given maps file (the memory map of this process for br_locate).
char *br_locate_in(char const *mapsFile, void *symbol);

// The real prefix, computed on first use from tPathToExecutable. Throws
// tRunningInBuildDirectory (and caches nothing) in a build directory.
tString GetPrefix();
// The prefix for a given executable path (no caching); may throw
// tRunningInBuildDirectory. Prints the relocation error when the executable
// does not sit in a "bin" directory.
tString st_ComputePrefix(tString const &executablePath);
// path with a leading compiled prefix replaced by the real prefix.
tString st_RelocatePath(tString const &path);

bool TestPath(tString const &directory, char const *file);
bool TestDataPath(tString const &directory);
bool TestConfigurationPath(tString const &directory);

// The start-up discovery (run before any option is analysed).
void st_DiscoverDirectories(tCommandLineParser &parser);
// The same for a known executable path (steps after locating it).
void st_DiscoverDirectoriesFor(tString const &executablePath);
// "--prefix": prints the real prefix and ends the run with status 1.
[[noreturn]] void st_PrintPrefixAndQuit();

#endif
