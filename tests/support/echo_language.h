#ifndef VX_TESTS_SUPPORT_ECHO_LANGUAGE_H
#define VX_TESTS_SUPPORT_ECHO_LANGUAGE_H

// Echo languages: language files in which every listed message shows its
// identifier and parameters ("resource_downloading(URL)"), so that tests can
// check which message was printed with which values.

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>

#include "tDirectories.h"
#include "tLocale.h"
#include "tString.h"
#include "support/temp_dir.h"

// One entry of an echo language: its identifier and how many template
// parameters it takes.
struct EchoLanguageEntry
{
    char const *id;
    int params;
};

// The text of a language file named language with the listed messages.
inline std::string EchoLanguageText(char const *language, std::vector<EchoLanguageEntry> const &entries)
{
    std::string text = std::string("language ") + language + "\n";
    for (EchoLanguageEntry const &e : entries)
    {
        text += e.id;
        text += " ";
        text += e.id;
        if (e.params > 0)
        {
            text += "(";
            for (int i = 1; i <= e.params; ++i)
                text += (i > 1 ? ",\\" : "\\") + std::to_string(i);
            text += ")";
        }
        text += "\\n\n";
    }
    text += "abort_loading_name ABORT\n";
    text += "abort_loading_description abort_loading_description(\\1)\n";
    return text;
}

enum class EchoFallback
{
    None,
    Bundled // the bundled languages are loaded first, so that English is there to fall back on
};

// Loads text as the language file named file (its entries join the
// language its first line names) and, unless firstLanguage is null, makes
// that language the first one. The data directory is set back afterwards.
//
// A file is read once, and read again after something cleared every
// language (tLocale::Clear, as the command line does before it quits), so a
// test never depends on what the tests before it did to the language table.
inline void LoadEchoLanguage(char const *file, std::string const &text, char const *firstLanguage,
                             EchoFallback fallback = EchoFallback::None)
{
    // one scratch directory for every language the test program loads
    static struct Scratch
    {
        std::string path;
        Scratch()
        {
            path = vxtest::MakeTempFolder("vx-language-");
            // (never a folder that is not ours, nor "/" that an empty path would
            // give: the destructor removes it)
            if (path.empty())
                path = vxtest::TempPattern("vx-language-");
        }
        ~Scratch()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } scratch;
    // the files read, each with the language it names
    static std::map<std::string, std::string> loaded;

    for (auto const &entry : loaded)
        if (!tLanguage::FindSloppy(tString(entry.second.c_str())))
        {
            loaded.clear(); // cleared: every file must be read again
            break;
        }

    if (!loaded.count(file))
    {
        std::string const head = text.substr(0, text.find('\n'));
        std::string const language = head.compare(0, 9, "language ") == 0 ? head.substr(9) : head;
        tString const data = tDirectories::GetData();
        if (fallback == EchoFallback::Bundled)
        {
            tDirectories::SetData(VX_DATA_DIR);
            tLocale::Load("languages.txt");
        }
        std::error_code ignored;
        std::filesystem::create_directories(scratch.path + "/language", ignored);
        std::ofstream(scratch.path + "/language/" + file, std::ios::out | std::ios::trunc) << text;
        tDirectories::SetData(tString(scratch.path.c_str()));
        tLocaleItem::Load(file, true);
        tDirectories::SetData(data);
        loaded[file] = language;
    }
    if (firstLanguage)
        tLanguage::Find(tString(firstLanguage))->SetFirstLanguage();
}

// The bundled languages with British English as the first choice, for tests
// that compare what an operator reads; whatever language an earlier test of
// the program chose is set aside. Leaves the data directory at the bundled
// data.
inline void UseBundledEnglish()
{
    tDirectories::SetData(VX_DATA_DIR);
    tLocale::Load("languages.txt");
    tLanguage::Find(tString("British English"))->SetFirstLanguage();
}

#endif
