#ifndef VX_NVERSION_H
#define VX_NVERSION_H

// Protocol version ranges. Every program speaks a range of protocol versions;
// the server keeps the range all connected clients share (the current range),
// tells the clients about it ("version" messages) and lets code ask whether a
// feature introduced at some version is available.

#include <iosfwd>

class nMessage;
class tOutput;
class tString;

class nVersion
{
public:
    nVersion() : min_(0), max_(0) {}
    nVersion(int min, int max) : min_(min), max_(max) {}

    int Min() const { return min_; }
    int Max() const { return max_; }
    bool Supported(int version) const { return min_ <= version && version <= max_; }

    // sets this to the intersection of a and b and returns true; false (and
    // this unchanged) when the intersection is empty
    bool Merge(const nVersion &a, const nVersion &b);

    bool operator==(const nVersion &other) const { return min_ == other.min_ && max_ == other.max_; }
    bool operator!=(const nVersion &other) const { return !(*this == other); }

private:
    int min_;
    int max_;
};

// text form: min, one blank, max
std::ostream &operator<<(std::ostream &s, const nVersion &version);
std::istream &operator>>(std::istream &s, nVersion &version);

// A feature available from version min to max (-1: open on that side).
class nVersionFeature
{
public:
    nVersionFeature(int min, int max = -1) : min_(min), max_(max) {}

    // against the current range (every connected client has it)
    bool Supported() const;
    // against one peer's range; false for peers above 32 or negative
    bool Supported(int peer) const;
    // against a given range
    bool Supported(const nVersion &range) const;

private:
    int min_;
    int max_;
};

// This program's own range (0..17).
const nVersion &sn_MyVersion();
// The current range shared with all connected clients.
const nVersion &sn_CurrentVersion();
// Sets the current range (client side; tests).
void sn_SetCurrentVersion(const nVersion &version);
// The range the settings admit ("MIN_PROTOCOL_VERSION",
// "MAX_PROTOCOL_VERSION", "BACKWARD_COMPATIBILITY", "NEW_FEATURE_DELAY"),
// before watched settings or connected clients narrow it.
nVersion sn_ConfiguredVersion();
// Recomputes the current range; on the server disconnects clients that no
// longer fit and announces a change in a "version" message.
void sn_UpdateCurrentVersion();

int sn_GetCurrentProtocolVersion(); // 17
// the release name of a protocol version (0 to 17)
const char *sn_GetVersionString(int version);
// the release name, or "$network_unknown_version" for unknown numbers
tOutput sn_GetClientVersionString(int version);

// Settings: "BACKWARD_COMPATIBILITY", "MIN_PROTOCOL_VERSION",
// "MAX_PROTOCOL_VERSION", "NEW_FEATURE_DELAY".
extern int sn_backwardCompatibility;
extern int sn_minProtocolVersion;
extern int sn_maxProtocolVersion;
extern int sn_newFeatureDelay;

// Empty strings travel as byte count 0 from protocol version 1 on.
extern nVersionFeature sn_ZeroMessageCrashfix;

#endif
