#ifndef VX_TDIRECTORIES_H
#define VX_TDIRECTORIES_H

// Search paths. Files are never opened by a bare path: every file is named
// relative to one of five search paths (data, configuration, var, screenshot,
// resource). Reading searches from the most specific directory (the last of
// the list) to the most general one; writing goes to one fixed directory.
// Every relative name passes IsValidPath first, so that names from
// configuration files, maps or players cannot leave the search directories.

#include <fstream>
#include <ios>
#include <string>

#include "tArray.h"
#include "tString.h"

class tOutput;

class tPath
{
public:
    virtual ~tPath();

    // The safety check; prints the localised reason on the console and
    // returns false for a name that is empty, absolute, climbs up with ".."
    // or names a hidden component (each of the last three can be switched off).
    static bool IsValidPath(char const *name);

    // Opens name from the most specific directory that holds it.
    bool Open(std::ifstream &f, char const *name) const;
    // Opens GetWritePath(name) with mode | out. A sensitive file (only
    // "user.cfg") is created owner-only while "PROTECT_SENSITIVE_FILES" is on.
    bool Open(std::ofstream &f, char const *name,
              std::ios::openmode mode = std::ios::out, bool sensitive = false) const;

    // Replaces GetWritePath(name) with contents durably (tDurableFile): the
    // new file is on disk before this returns true. A sensitive file is
    // created owner-only while "PROTECT_SENSITIVE_FILES" is on.
    bool Replace(char const *name, std::string const &contents, bool sensitive = false) const;
    // Removes the temporary file an interrupted Replace of name left behind.
    void RemoveStaleTemporary(char const *name) const;

    tString GetReadPath(char const *name) const;   // "" when not found or invalid
    tString GetWritePath(char const *name) const;  // "" when invalid or not creatable
    // The directory GetWritePath writes into (the last of the list).
    tString WriteDirectory() const;

    tString GetPaths() const;  // " - dir\n" per directory, repeats left out
    tString GetPaths(char const *separator, char const *lastSeparator) const;
    // "dir, dir": every directory once, on one line (for a message that
    // says where a file was looked for)
    tString GetPathLine() const;

    // The directories of this search path, most general first.
    virtual void Paths(tArray<tString> &out) const = 0;

protected:
    tString GetWritePathIn(tString const &directory, char const *name, bool localisedWarning) const;
};

class tPathData : public tPath { public: void Paths(tArray<tString> &out) const override; };
class tPathConfig : public tPath { public: void Paths(tArray<tString> &out) const override; };
class tPathVar : public tPath { public: void Paths(tArray<tString> &out) const override; };
class tPathScreenshot : public tPath { public: void Paths(tArray<tString> &out) const override; };

class tPathResource : public tPath
{
public:
    void Paths(tArray<tString> &out) const override;
    // Writes go to the download directory (the first of the list).
    tString GetWritePath(char const *name) const;
    // The resources that come with the installation.
    static tString GetIncluded();
    // The download directory.
    static tString GetDownloadDirectory();
};

class tDirectories
{
public:
    static tPath const &Data();
    static tPath const &Config();
    static tPath const &Var();
    static tPath const &Screenshot();
    static tPathResource const &Resource();

    static void SetData(tString const &dir);
    static void SetUserData(tString const &dir);
    static void SetConfig(tString const &dir);
    static void SetUserConfig(tString const &dir);
    static void SetVar(tString const &dir);
    static void SetScreenshot(tString const &dir);
    static void SetResource(tString const &dir);
    static void SetAutoResource(tString const &dir);
    static void SetIncludedResource(tString const &dir);

    // While set, nothing is written anywhere: every write path (of every
    // search path) is "", given quietly and with no folder created, so that
    // opening a file for writing and Replace fail. For a run that only
    // prints ("--doc"), whatever its configuration turns on.
    static void SetWritesNothing(bool nothing);

    static tString const &GetData();
    static tString const &GetUserData();
    static tString const &GetConfig();
    static tString const &GetUserConfig();
    static tString const &GetVar();
    static tString const &GetScreenshot();
    static tString const &GetResource();
    static tString const &GetAutoResource();
    static tString const &GetIncludedResource();

    // Lists directory: entries matching one of the ";"-separated patterns of
    // fileSpec (case-insensitive), hidden entries left out; kind 0 keeps
    // files and directories, 1 files only, 2 directories only (those get a
    // trailing "/"). The list is sorted.
    static void GetFiles(tString const &directory, tString const &fileSpec,
                         tArray<tString> &out, int kind = 0);
    static bool FileMatchesWildcard(char const *name, char const *pattern, bool ignoreCase = true);
    static void FileNameToMenuName(char const *fileName, tString &out);
    static void GetSpecList(tString const &fileSpec, tArray<tString> &out);
    static void SortFiles(tArray<tString> &list);
};

// Expands a leading "~" / "~user" or "${VAR}" / "${VAR:user}" (see tDirectories.cpp).
tString st_ExpandHome(tString const &dir);

// Appends the search-path report.
void st_PrintPathInfo(tOutput &buf);

// The path safety switches, true at start; the command line clears them.
extern bool st_checkPathAbsolute;
extern bool st_checkPathRelative;
extern bool st_checkPathHidden;
// Bound to "PROTECT_SENSITIVE_FILES".
extern bool st_protectFiles;

#endif
