// Configuration files: the fixed load order, includes, "user.cfg", the reload
// on SIGHUP, the extra configuration file of the command line and the
// version migrations.

#include "tConfigFiles.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <vector>

#include "tCommandLine.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tDirectories.h"
#include "tLocale.h"
#include "tRecorder.h"
#include "tToDo.h"

bool st_FirstUse = true;
static tConfItem<bool> st_firstUseConf("FIRST_USE", st_FirstUse);
// saved, and steers what the next start does first
static tConfItemGuard const st_guardedConfigFilesConf{&st_firstUseConf};

tString &st_ExtraConfigFile()
{
    static tString file("NONE");
    return file;
}

// set when the configuration came from a playback: then "user.cfg" must not
// be overwritten with it
static bool st_settingsFromRecording = false;
static bool st_sigHupInstalled = false;

// ---------------------------------------------------------------------------
// loading

static bool st_Load(tPath const &path, char const *name)
{
    std::ifstream s;
    if (!path.Open(s, name))
        return false;
    tConfItemBase::LoadAll(s, true);
    return true;
}

// The file of "-e" is named by its operator on purpose: unlike the fixed
// files, its absence is said (a name the path check refuses is reported by
// that check).
static void st_LoadExtraConfig(tString const &name)
{
    if (!tPath::IsValidPath(name.c_str()))
        return;
    if (!st_Load(tDirectories::Config(), name.c_str()))
        con << tOutput("$config_extra_not_found", st_ColorCodesShown(name),
                       st_ColorCodesShown(tDirectories::Config().GetPathLine()));
}

namespace
{
// puts the registry's report switches back, also when an exception passes
struct tReportSwitches
{
    ~tReportSwitches()
    {
        tConfItemBase::printErrors = true;
        tConfItemBase::printChange = true;
    }
};
} // namespace

void st_LoadConfig(bool printChange)
{
    tCurrentAccessLevel level(tAccessLevel_Owner, true);

    if (!st_sigHupInstalled)
    {
        st_sigHupInstalled = true;
        std::signal(SIGHUP, st_HandleSigHup);
    }

    tReportSwitches switches;
    tConfItemBase::printChange = printChange;
    tConfItemBase::printErrors = false;

    // names left over from other versions are ignored silently here
    st_Load(tDirectories::Var(), "user.cfg");
    tConfItemBase::printErrors = true;

    st_Load(tDirectories::Config(), "settings.cfg");
    st_Load(tDirectories::Config(), "settings_dedicated.cfg");
    if (st_ExtraConfigFile() != "NONE")
        st_LoadExtraConfig(st_ExtraConfigFile());
    st_Load(tDirectories::Data(), "moviepack/settings.cfg");
    st_Load(tDirectories::Config(), "autoexec.cfg");
    st_Load(tDirectories::Var(), "autoexec.cfg");

    tConfItemBase::LoadPlayback(false);

    st_settingsFromRecording = tRecorderBase::IsPlayingBack();
    tConfItemBase::printChange = true;
}

void st_LoadConfig()
{
    st_LoadConfig(false);
}

// ---------------------------------------------------------------------------
// saving

static void st_ReportWriteError()
{
    tString text(tOutput("$config_file_write_error"));
    con << text;
    std::cerr << text;
    if (text.VisibleLen() == 0 || text.c_str()[text.VisibleLen() - 1] != '\n')
        std::cerr << '\n';
    std::cerr.flush();
}

tCallbackOr *tConfigHoldsSecrets::anchor_ = nullptr;

tConfigHoldsSecrets::tConfigHoldsSecrets(BOOLRETFUNC *function) : tCallbackOr(anchor_, function) {}

bool tConfigHoldsSecrets::Exec()
{
    return tCallbackOr::Exec(anchor_);
}

void st_SaveConfig()
{
    if (st_settingsFromRecording)
        return;

    // Replaced durably, so that a full disk, a crash or a power cut never
    // leaves a truncated user.cfg behind. The file can hold password hashes:
    // it is created owner-only, and always so while it holds stored ones.
    std::ostringstream s;
    tConfItemBase::SaveAll(s);
    bool const protect = st_protectFiles;
    if (tConfigHoldsSecrets::Exec())
        st_protectFiles = true;
    bool const replaced = tDirectories::Var().Replace("user.cfg", s.str(), true);
    st_protectFiles = protect;
    if (!replaced)
        st_ReportWriteError();
}

// ---------------------------------------------------------------------------
// including

static void st_Include(std::istream &s, bool complain)
{
    // the included file may use "CASACL" even when its includer may not
    tCasaclPreventer allowCasacl(false);

    tString file;
    s >> file;
    if (!tPath::IsValidPath(file.c_str()))
        return;

    if (tRecorderBase::IsPlayingBack())
    {
        // the recording holds the included lines; a "CASACL" among them ends
        // with the include
        tCurrentAccessLevel levelRestorer;
        tConfItemBase::LoadPlayback(false);
    }
    else
    {
        bool opened = false;
        if (st_StringEndsWith(file, ".cfg"))
            opened = st_Load(tDirectories::Var(), file.c_str());
        if (!opened)
            opened = st_Load(tDirectories::Config(), file.c_str());
        if (!opened && complain)
        {
            tOutput o;
            o.SetTemplateParameter(1, st_ColorCodesShown(file));
            o << "$config_include_not_found";
            con << o;
        }
    }

    tRecorder::Record("INCLUDE_END");
    tRecorder::PlaybackStrict("INCLUDE_END");
}

static void st_IncludeCommand(std::istream &s)
{
    st_Include(s, true);
}

static void st_SIncludeCommand(std::istream &s)
{
    st_Include(s, false);
}

static tConfItemFunc st_includeConf("INCLUDE", &st_IncludeCommand);
static tConfItemFunc st_sincludeConf("SINCLUDE", &st_SIncludeCommand);

bool tConfItemBase::OpenFile(std::ifstream &s, tString const &name, SearchPath path)
{
    bool opened = false;
    if (path & Config)
        opened = tDirectories::Config().Open(s, name.c_str());
    if (!opened && (path & Var) && st_StringEndsWith(name, ".cfg"))
    {
        s.clear();
        opened = tDirectories::Var().Open(s, name.c_str());
    }

    tRecorder::Playback("INCLUDE_VOTE", opened);
    tRecorder::Record("INCLUDE_VOTE", opened);
    return opened;
}

void tConfItemBase::ReadFile(std::ifstream &s)
{
    if (tRecorderBase::IsPlayingBack())
        LoadPlayback(false);
    else
        LoadAll(s, true);
}

// ---------------------------------------------------------------------------
// hang-up: save and reload

void st_HandleSigHup(int)
{
    // only record the request; the work happens in the next deferred calls
    st_ToDo_Signal(&st_DoHandleSigHup);
}

void st_DoHandleSigHup()
{
    con << tOutput("$config_sighup");
    st_SaveConfig();
    st_LoadConfig(false);
}

// ---------------------------------------------------------------------------
// "-e" / "--extraconfig"

class tExtraConfigCommandLineAnalyzer : public tCommandLineAnalyzer
{
public:
    tExtraConfigCommandLineAnalyzer() : tCommandLineAnalyzer(tCommandLineRankExtraConfig) {}

    bool DoAnalyze(tCommandLineParser &parser, int pass) override
    {
        if (pass != 0)
            return false;
        return parser.GetOption(st_ExtraConfigFile(), "--extraconfig", "-e");
    }

    void DoHelp(std::ostream &s) override
    {
        s << "-e, --extraconfig            : open an extra configuration file after\n";
        s << "                               settings_dedicated.cfg; its name is relative to the\n";
        s << "                               configuration directories (no .. or hidden parts),\n";
        s << "                               and a name found in none of them is reported\n";
    }
};

static tExtraConfigCommandLineAnalyzer st_extraConfigAnalyzer;

// ---------------------------------------------------------------------------
// commands of older versions, accepted and ignored so that old files load
// without complaints

static void st_IgnoreLine(std::istream &s)
{
    tString rest;
    rest.ReadLine(s);
}

static tConfItemFunc st_legacyCommands[] = {
    {"MOVIEPACK_HACK", &st_IgnoreLine},
    {"ARENA_WALL_SHADOW_NEAR", &st_IgnoreLine},
    {"ARENA_WALL_SHADOW_DIST", &st_IgnoreLine},
    {"ARENA_WALL_SHADOW_SIDEDIST", &st_IgnoreLine},
    {"ARENA_WALL_SHADOW_SIZE", &st_IgnoreLine},
    {"BUG_TRANSPARENCY_DEMAND", &st_IgnoreLine},
    {"BUG_TRANSPARENCY", &st_IgnoreLine},
    {"SHOW_OWN_NAME", &st_IgnoreLine},
    {"FADEOUT_NAME_DELAY", &st_IgnoreLine},
    {"FLOOR_MIRROR_INT", &st_IgnoreLine},
    {"SIMULATE_RECEIVE_PACKET_LOSS", &st_IgnoreLine},
    {"SIMULATE_SEND_PACKET_LOSS", &st_IgnoreLine},
};

// ---------------------------------------------------------------------------
// migrations

static std::vector<tConfigMigration::Callback> &st_Migrations()
{
    static std::vector<tConfigMigration::Callback> migrations;
    return migrations;
}

tConfigMigration::tConfigMigration(Callback callback)
{
    st_Migrations().push_back(callback);
}

void tConfigMigration::Migrate(tString const &savedVersion)
{
    std::vector<Callback> &migrations = st_Migrations();
    for (size_t i = 0; i < migrations.size(); ++i)
        if (migrations[i])
            migrations[i](savedVersion);
}

static bool st_IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

static int st_DigitRun(char const *s)
{
    int n = 0;
    while (st_IsDigit(s[n]))
        ++n;
    return n;
}

bool tConfigMigration::SavedBefore(char const *a, char const *b)
{
    if (!a)
        a = "";
    if (!b)
        b = "";

    while (*a && *a == *b)
    {
        ++a;
        ++b;
    }

    unsigned char const ca = static_cast<unsigned char>(*a);
    unsigned char const cb = static_cast<unsigned char>(*b);
    if (!ca && !cb)
        return false;
    if (!ca)
        return cb < ':'; // b goes on with a digit or a separator: a later release of a
    if (!cb)
        return ca > '9'; // a goes on with a suffix such as "_alpha": a pre-release of b

    if (st_IsDigit(*a) && st_IsDigit(*b))
    {
        int const runA = st_DigitRun(a);
        int const runB = st_DigitRun(b);
        if (runA != runB)
            return runA < runB;
    }
    return ca < cb;
}
