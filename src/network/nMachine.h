#ifndef VX_NMACHINE_H
#define VX_NMACHINE_H

// One record per remote host, whoever connects from it: bans with reason and
// end time, a decaying rate of kicks per hour that turns into automatic
// bans, the number of players the host has, the anti-spoofing trust mark and
// any number of decorators that other code attaches (flood statistics, spam
// counters, ...). Records survive disconnects and expire when nothing is left
// to remember; bans last across runs through "bans.txt" in the var directory.

#include <map>
#include <vector>

#include "nConnection.h"
#include "tLinkedList.h"
#include "tString.h"

class nMachine;
class nAddress;

// A link in one machine's decorator chain.
class nMachineDecorator : public tListItem<nMachineDecorator>
{
public:
    explicit nMachineDecorator(nMachine &machine);
    ~nMachineDecorator() override;

    // the machine was banned
    virtual void OnBan() {}
    // the machine record goes away; the decorator is already unlinked (a
    // decorator that owns itself deletes itself here)
    virtual void OnDestroy() {}

private:
    friend class nMachine;
    nMachineDecorator(const nMachineDecorator &) = delete;
    nMachineDecorator &operator=(const nMachineDecorator &) = delete;
};

class nMachine
{
public:
    nMachine();
    virtual ~nMachine();

    // The record of a peer (expiry runs first). Server: a connected client
    // slot's host (created when missing), the invalid-peer record for an
    // unconnected one; peer 0 outside client state: the server's own record;
    // everything else: the record shared by all peers of a client.
    static nMachine &GetMachine(unsigned short peer);
    // As GetMachine, but never creates a table record (null instead).
    static nMachine *PeekMachine(unsigned short peer);
    // Ages and removes records; at most once per 60 seconds.
    static void Expire();
    // Bans every connected spectator host after "NETWORK_SPECTATOR_TIME".
    static void KickSpectators();

    bool operator==(const nMachine &other) const { return this == &other; }
    bool operator!=(const nMachine &other) const { return this != &other; }

    // seconds of ban left (0 when not banned)
    float IsBanned() const;
    void Ban(float seconds);
    void Ban(float seconds, const tString &reason);
    const tString &GetBanReason() const { return banReason_; }
    // reports a kick; frequent kicks turn into bans
    void OnKick(float severity = 1);
    float GetKicksPerHour() const { return kph_.GetAverage(); }
    nAverager &AccessKicksPerHour() { return kph_; }
    const nAverager &GetKicksPerHourAverager() const { return kph_; }

    const tString &GetIP() const { return IP_; }
    void SetIP(const tString &ip);

    void AddPlayer();
    void RemovePlayer();
    int GetPlayerCount() const { return playerCount_; }

    // Anti-spoofing trust: the host answered a cookie at this port, at most
    // sn_trustSeconds ago. Only that port counts: anyone may forge a
    // datagram from another port of the same host (or from another machine
    // behind the same NAT), and a proof that never ends would let forged
    // traffic ride on one old answer.
    bool IsTrusted(unsigned int port) const;
    // the host answered a cookie at this port just now
    void SetTrusted(unsigned int port);

    double GetLastUsed() const { return lastUsed_; }
    float GetLastPlayerAction() const { return lastPlayerAction_; }
    // last-use (and last player change) become now
    void MarkUsed();
    void MarkPlayerAction();

    nMachineDecorator *GetDecorators() const { return decorators_; }
    // the first decorator of class T, or null
    template <class T>
    T *GetDecorator() const
    {
        for (nMachineDecorator *d = decorators_; d; d = d->Next())
            if (T *t = dynamic_cast<T *>(d))
                return t;
        return nullptr;
    }
    // the first decorator of class T, made when there is none (a decorator
    // that owns itself)
    template <class T>
    T &MakeDecorator()
    {
        T *t = GetDecorator<T>();
        return t ? *t : *new T(*this);
    }

    // Walks the machine table in its order.
    class iterator
    {
    public:
        iterator();
        bool Valid() const;
        iterator &operator++();
        nMachine &operator*() const;
        nMachine *operator->() const { return &**this; }

    private:
        std::map<unsigned int, nMachine *>::iterator it_;
    };

    // the table, keyed by the host in host byte order
    typedef std::map<unsigned int, nMachine *> Table;
    static Table &GetTable();
    // the record of a host, null when there is none
    static nMachine *Find(const nAddress &address);
    // deletes every table record and renews the records of this server, of
    // peers without a connection and of a client's server (tests, program end)
    static void ClearAll();

    // The time source of the records (the frame clock unless a test sets one).
    typedef double (*Clock)();
    static void SetClock(Clock clock);
    static double Now();
    // forgets the time of the last expiry run (tests)
    static void ResetExpiry();

    // "Ban" messages are off while the ban list loads.
    static bool banMessages;

private:
    friend class nMachineDecorator;
    friend nMachine &sn_LookupMachine(const nAddress &address);
    nMachine(const nMachine &) = delete;
    nMachine &operator=(const nMachine &) = delete;

    // unlinks every decorator and tells it
    void DestroyDecorators();
    // back to the state of a new record, in place: the records outside the
    // table are handed out by reference and must stay where they are
    void Renew();

    double lastUsed_;
    double banned_;
    tString banReason_;
    nAverager kph_;
    int playerCount_;
    float lastPlayerAction_;
    struct Proof
    {
        unsigned int port;
        double when; // of the answer
    };
    std::vector<Proof> trusted_; // at most sn_trustedPorts entries
    tString IP_;
    nMachineDecorator *decorators_;
};

// How long a cookie answer proves its address and port, in seconds.
extern double const sn_trustSeconds;
// How many proven ports of one host are remembered at once.
extern int const sn_trustedPorts;

// The record of a host, created when missing.
nMachine &sn_LookupMachine(const nAddress &address);
// The same for a dotted address text; null when the text is no dotted
// four-part address.
nMachine *sn_LookupMachine(const tString &dottedAddress);

// Whether a dotted address lies in a private or loopback range.
bool sn_IsLANAddress(const tString &address);

// Whether the text is a dotted four-part address (a.b.c.d, each 0 to 255).
bool sn_IsDottedAddress(const tString &text);

// "bans.txt": written whole, loaded when serving starts.
class nMachinePersistor
{
public:
    static void SaveMachines();
    static void LoadMachines();
};

// Writes the ban list when serving ends; changes are written at once only
// between loading the list and this call.
void sn_SaveBanList();

// Settings: "NETWORK_AUTOBAN_OFFSET", "NETWORK_AUTOBAN_FACTOR",
// "NETWORK_AUTOBAN_MAX_KPH", "NETWORK_SPECTATOR_TIME".
extern float sn_autobanOffset;
extern float sn_autobanFactor;
extern float sn_autobanMaxKPH;
extern float sn_spectatorTime;

#endif
