/*
 * Works out which protocol versions may be used right now and answers whether a feature fits them.
 * sn_UpdateCurrentVersion starts from the range the settings admit, narrows it by the watched
 * settings and, on a server, by each connected peer, then stores and broadcasts the result. A
 * client takes over the range it receives in handle_version_control. Both paths end in the one
 * range behind sn_currentVersionRef, which the feature checks read, and both tell
 * nConfItemVersionWatcher about it.
 */
#include "nVersion.h"

#include <algorithm>
#include <climits>
#include <istream>
#include <ostream>

#include "nConfig.h"
#include "nConnection.h"
#include "nDescriptor.h"
#include "nMessage.h"
#include "nNetwork.h"
#include "tConfiguration.h"
#include "tError.h"
#include "tLocale.h"

// The larger minimum and the smaller maximum bound the overlap: 0..17 with 5..12 gives 5..12,
// while 0..4 with 5..17 gives 5 > 4 and fails. Both ends are worked out before either member is
// written, so a or b may be this object.
bool nVersion::Merge(const nVersion &a, const nVersion &b)
{
    int min = std::max(a.min_, b.min_);
    int max = std::min(a.max_, b.max_);
    if (min > max)
        return false;
    min_ = min;
    max_ = max;
    return true;
}

std::ostream &operator<<(std::ostream &s, const nVersion &version)
{
    return s << version.Min() << " " << version.Max();
}

std::istream &operator>>(std::istream &s, nVersion &version)
{
    // Read into locals first, so that a failed read leaves version as it was.
    int min = 0, max = 0;
    s >> min >> max;
    if (s)
        version = nVersion(min, max);
    return s;
}

// ------------------------------------------------------------ ranges

static const int sn_currentProtocolVersion = 17;

static const char *const sn_versionString[] = {
    "0.2.0",         "0.2.0",           "0.2.5.0",     "0.2.6.0",        "0.2.7.1",     "0.2.8_beta1",
    "0.2.8_beta1",   "0.2.8_beta2",     "0.2.8_beta3", "0.2.8_beta4",    "0.2.8_rc1",   "0.2.8.0",
    "0.2.8_alpha20060414", "0.2.8.2",   "0.2.8.3_alpha", "0.2.8.3_alpha_auth", "0.2.8.3.X", "0.2.9_alpha",
};

int sn_GetCurrentProtocolVersion()
{
    return sn_currentProtocolVersion;
}

const char *sn_GetVersionString(int version)
{
    if (version < 0)
    {
        tERR_ERROR_INT("Assertion version >= 0 failed");
        return "";
    }
    // The product is unsigned, so this bound relies on negative versions having been turned away
    // above. The table has 18 entries, which makes 17 the last valid index.
    if (version * sizeof(char *) >= sizeof sn_versionString)
    {
        // 18 has no name either; only numbers above it are reported
        if (version > 18)
            tERR_ERROR_INT("Assertion version * sizeof( char * ) < sizeof sn_versionString failed");
        return "";
    }
    return sn_versionString[version];
}

tOutput sn_GetClientVersionString(int version)
{
    if (version >= 0 && version <= sn_currentProtocolVersion)
        return tOutput(tString(sn_versionString[version]));
    return tOutput("$network_unknown_version", version);
}

// A function-local static is built on first use, so static initialisers elsewhere can ask for the
// range whatever their order.
static nVersion &sn_myVersionRef()
{
    static nVersion version(0, sn_currentProtocolVersion);
    return version;
}

static nVersion &sn_currentVersionRef()
{
    static nVersion version(0, sn_currentProtocolVersion);
    return version;
}

const nVersion &sn_MyVersion()
{
    return sn_myVersionRef();
}

const nVersion &sn_CurrentVersion()
{
    return sn_currentVersionRef();
}

void sn_SetCurrentVersion(const nVersion &version)
{
    sn_currentVersionRef() = version;
}

int sn_backwardCompatibility = 1000;
int sn_minProtocolVersion = 0;
int sn_maxProtocolVersion = 0;
int sn_newFeatureDelay = 0;

static tSettingItem<int> sn_backwardCompatibilityConf("BACKWARD_COMPATIBILITY", sn_backwardCompatibility);
static tSettingItem<int> sn_minProtocolVersionConf("MIN_PROTOCOL_VERSION", sn_minProtocolVersion);
static tSettingItem<int> sn_maxProtocolVersionConf("MAX_PROTOCOL_VERSION", sn_maxProtocolVersion);
static tSettingItem<int> sn_newFeatureDelayConf("NEW_FEATURE_DELAY", sn_newFeatureDelay);
// the server's guard, not the game: a map may not change these
static tConfItemGuard const sn_guardedVersionConf{&sn_backwardCompatibilityConf, &sn_minProtocolVersionConf,
                                           &sn_maxProtocolVersionConf, &sn_newFeatureDelayConf};

nVersionFeature sn_ZeroMessageCrashfix(1);

static void handle_version_control(nMessage &message);
static nDescriptor sn_versionDescriptor(10, &handle_version_control, "version", false);

nVersion sn_ConfiguredVersion()
{
    // the settings take any int from the console: subtract in a wider type so
    // that no value overflows, then bring the ends back into the int range
    const nVersion &mine = sn_MyVersion();
    // The highest of three floors wins. With a maximum of 17, a backward compatibility of 5 gives
    // a floor of 12, while the default 1000 gives -983 and leaves the program's own minimum in
    // force.
    long long lower = std::max<long long>(sn_minProtocolVersion,
                                          std::max<long long>(mine.Min(), 0LL + mine.Max() - sn_backwardCompatibility));
    long long upper = 0LL + mine.Max() - sn_newFeatureDelay;
    // A value below 1 means no cap, and a cap can only lower the upper end.
    if (sn_maxProtocolVersion >= 1 && sn_maxProtocolVersion < upper)
        upper = sn_maxProtocolVersion;
    // The range is never empty: a delay of 20 would put the upper end at -3, which is raised to
    // the lower end.
    if (upper < lower)
        upper = lower;
    auto clampToInt = [](long long v) {
        return static_cast<int>(std::min<long long>(std::max<long long>(v, INT_MIN), INT_MAX));
    };
    return nVersion(clampToInt(lower), clampToInt(upper));
}

void sn_UpdateCurrentVersion()
{
    // set while a client found incompatible is being disconnected: the run
    // that the disconnection starts leaves other clients alone
    static bool disconnecting = false;

    nVersion range = sn_ConfiguredVersion();

    nConfItemVersionWatcher::AdaptVersion(range);

    if (sn_GetNetState() == nCLIENT)
    {
        sn_currentVersionRef() = range;
        return;
    }

    if (sn_GetNetState() == nSERVER)
    {
        // Each peer that fits narrows the range for those after it, so higher peer numbers take
        // precedence. If peer 3 speaks 5..10 and peer 2 speaks 12..17, the range is already 5..10
        // when peer 2 is reached, and peer 2 is disconnected. A failed merge leaves range
        // untouched.
        for (int peer = MAXCLIENTS; peer >= 1; --peer)
        {
            if (!sn_Connections[peer].socket)
                continue;
            nVersion merged;
            if (merged.Merge(range, sn_Connections[peer].version))
                range = merged;
            else if (!disconnecting)
            {
                disconnecting = true;
                sn_DisconnectUser(peer, tOutput("$network_kill_incompatible"));
                disconnecting = false;
            }
        }
    }

    // a setting that OnVersionChange reverts or restores runs this again;
    // that nested run has the newer range, which must stay
    static unsigned runs = 0;
    // A nested run raises the shared counter, so the outer run sees a number other than its own
    // and leaves without storing its older range.
    unsigned const run = ++runs;
    nConfItemVersionWatcher::OnVersionChange(range);
    if (run != runs)
        return;

    // Only a real change is stored and announced, so repeated calls with the same outcome send
    // nothing.
    if (range != sn_CurrentVersion())
    {
        sn_currentVersionRef() = range;
        if (sn_GetNetState() == nSERVER)
        {
            tJUST_CONTROLLED_PTR<nMessage> m = new nMessage(sn_versionDescriptor);
            *m << range;
            m->BroadCast(true);
        }
    }
}

static void handle_version_control(nMessage &message)
{
    // Only a client obeys this message; the server works out the range itself.
    if (sn_GetNetState() != nCLIENT)
        return;
    nVersion version;
    message >> version;
    sn_currentVersionRef() = version;
    nConfItemVersionWatcher::OnVersionChange(version);
}

// ------------------------------------------------------------ features

bool nVersionFeature::Supported(const nVersion &range) const
{
    // The feature's span and the range need only overlap: a feature from version 10 on fits 3..12
    // but not 3..9. A negative bound is open.
    if (min_ >= 0 && min_ > range.Max())
        return false;
    if (max_ < 0)
        return true;
    return max_ >= range.Min();
}

bool nVersionFeature::Supported() const
{
    return Supported(sn_CurrentVersion());
}

bool nVersionFeature::Supported(int peer) const
{
    if (peer < 0 || peer > MAXCLIENTS)
        return false;
    if (sn_GetNetState() == nCLIENT)
    {
        // A client answers for every valid peer number with the server's range. A maximum of 0, as
        // in a default nVersion, counts as not known, and the current range is used instead.
        const nVersion &server = sn_Connections[0].version;
        return Supported(server.Max() > 0 ? server : sn_CurrentVersion());
    }
    return Supported(sn_Connections[peer].version);
}
