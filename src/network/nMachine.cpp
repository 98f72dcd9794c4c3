#include "nMachine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "nConnection.h"
#include "nLogin.h"
#include "nNetwork.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tDirectories.h"
#include "tError.h"
#include "tLocale.h"
#include "tRecorder.h"
#include "tSysTime.h"

float sn_autobanOffset = 5;
float sn_autobanFactor = 10;
float sn_autobanMaxKPH = 30;
float sn_spectatorTime = 0;

static tSettingItem<float> sn_autobanOffsetConf("NETWORK_AUTOBAN_OFFSET", sn_autobanOffset);
static tSettingItem<float> sn_autobanFactorConf("NETWORK_AUTOBAN_FACTOR", sn_autobanFactor);
static tSettingItem<float> sn_autobanMaxKPHConf("NETWORK_AUTOBAN_MAX_KPH", sn_autobanMaxKPH);
static tSettingItem<float> sn_spectatorTimeConf("NETWORK_SPECTATOR_TIME", sn_spectatorTime);
// the server's guard, not the game: a map may not change these
static tConfItemGuard const sn_guardedMachineConf{&sn_autobanFactorConf, &sn_autobanMaxKPHConf, &sn_autobanOffsetConf,
                                           &sn_spectatorTimeConf};

bool nMachine::banMessages = true;

// ------------------------------------------------------------ time

static nMachine::Clock sn_machineClock = nullptr;

void nMachine::SetClock(Clock clock)
{
    sn_machineClock = clock;
}

double nMachine::Now()
{
    return sn_machineClock ? sn_machineClock() : tSysTimeFloat();
}

// ------------------------------------------------------------ decorators

nMachineDecorator::nMachineDecorator(nMachine &machine)
{
    Insert(machine.decorators_);
}

nMachineDecorator::~nMachineDecorator() = default;

// ------------------------------------------------------------ the table

// never destroyed: records may be looked up while the program ends
nMachine::Table &nMachine::GetTable()
{
    static Table *table = new Table;
    return *table;
}

// the three records that are never in the table
static nMachine &sn_ServerMachine()
{
    static nMachine *machine = new nMachine;
    return *machine;
}

static nMachine &sn_InvalidPeerMachine()
{
    static nMachine *machine = new nMachine;
    return *machine;
}

static nMachine &sn_ClientPeerMachine()
{
    static nMachine *machine = new nMachine;
    return *machine;
}

nMachine::nMachine()
    : lastUsed_(Now()), banned_(-1), playerCount_(0), lastPlayerAction_(static_cast<float>(Now())),
      decorators_(nullptr)
{
    kph_.Add(0, 0.1666f);
}

nMachine::~nMachine()
{
    DestroyDecorators();
}

void nMachine::DestroyDecorators()
{
    while (decorators_)
    {
        nMachineDecorator *decorator = decorators_;
        decorator->Remove();
        decorator->OnDestroy();
    }
}

nMachine *nMachine::Find(const nAddress &address)
{
    Table &table = GetTable();
    Table::iterator it = table.find(address.GetHost());
    return it == table.end() ? nullptr : it->second;
}

void nMachine::Renew()
{
    DestroyDecorators();
    lastUsed_ = Now();
    banned_ = -1;
    banReason_ = "";
    kph_.Reset();
    kph_.Add(0, 0.1666f);
    playerCount_ = 0;
    lastPlayerAction_ = static_cast<float>(Now());
    trusted_.clear();
    IP_ = "";
}

void nMachine::ClearAll()
{
    Table &table = GetTable();
    while (!table.empty())
    {
        nMachine *machine = table.begin()->second;
        table.erase(table.begin());
        delete machine;
    }
    // kicks, bans and decorators of these would otherwise outlive the clearing
    sn_ServerMachine().Renew();
    sn_InvalidPeerMachine().Renew();
    sn_ClientPeerMachine().Renew();
}

static double &sn_lastExpire()
{
    static double last = -1;
    return last;
}

void nMachine::ResetExpiry()
{
    sn_lastExpire() = -1;
}

nMachine &sn_LookupMachine(const nAddress &address)
{
    nMachine::Table &table = nMachine::GetTable();
    unsigned int host = address.GetHost();
    nMachine *&machine = table[host];
    if (!machine)
        machine = new nMachine;
    if (machine->IP_.Len() < 3)
    {
        machine->IP_ = address.GetAddress();
        machine->lastUsed_ = nMachine::Now();
    }
    return *machine;
}

bool sn_IsDottedAddress(const tString &text)
{
    const char *p = text.c_str();
    for (int part = 0; part < 4; ++part)
    {
        if (part > 0)
        {
            if (*p != '.')
                return false;
            ++p;
        }
        int digits = 0;
        int value = 0;
        while (*p >= '0' && *p <= '9')
        {
            value = value * 10 + (*p - '0');
            ++p;
            if (++digits > 3)
                return false;
        }
        if (digits == 0 || value > 255)
            return false;
    }
    return *p == 0;
}

// the address of a dotted host text (checked by the caller)
static nAddress sn_DottedHost(const tString &dottedAddress)
{
    unsigned int a = 0, b = 0, c = 0, d = 0;
    std::sscanf(dottedAddress.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    nAddress address;
    address.SetHost((a << 24) | (b << 16) | (c << 8) | d);
    return address;
}

nMachine *sn_LookupMachine(const tString &dottedAddress)
{
    if (!sn_IsDottedAddress(dottedAddress))
        return nullptr;
    return &sn_LookupMachine(sn_DottedHost(dottedAddress));
}

// the record of a dotted host text, or null; never creates one
static nMachine *sn_FindMachine(const tString &dottedAddress)
{
    if (!sn_IsDottedAddress(dottedAddress))
        return nullptr;
    return nMachine::Find(sn_DottedHost(dottedAddress));
}

nMachine &nMachine::GetMachine(unsigned short peer)
{
    Expire();
    nMachine *machine = PeekMachine(peer);
    if (machine)
        return *machine;
    // a connected server peer whose record is missing
    return sn_LookupMachine(peers[peer]);
}

nMachine *nMachine::PeekMachine(unsigned short peer)
{
    nNetState state = sn_GetNetState();
    if (state == nSERVER)
    {
        if (peer > MAXCLIENTS + 1)
        {
            tERR_ERROR_INT("Assertion userID <= MAXCLIENTS+1 failed");
            return &sn_InvalidPeerMachine();
        }
        if (peer == 0)
            return &sn_ServerMachine();
        if (!sn_Connections[peer].socket)
            return &sn_InvalidPeerMachine();
        return Find(peers[peer]);
    }
    if (peer == 0 && state != nCLIENT)
        return &sn_ServerMachine();
    return &sn_ClientPeerMachine();
}

nMachine::iterator::iterator() : it_(GetTable().begin()) {}

bool nMachine::iterator::Valid() const
{
    return it_ != GetTable().end();
}

nMachine::iterator &nMachine::iterator::operator++()
{
    ++it_;
    return *this;
}

nMachine &nMachine::iterator::operator*() const
{
    return *it_->second;
}

// ------------------------------------------------------------ simple fields

float nMachine::IsBanned() const
{
    double left = banned_ - Now();
    return left >= 0 && banned_ >= 0 ? static_cast<float>(left) : 0;
}

void nMachine::SetIP(const tString &ip)
{
    IP_ = ip;
    lastUsed_ = Now();
}

void nMachine::MarkUsed()
{
    lastUsed_ = Now();
}

void nMachine::MarkPlayerAction()
{
    lastUsed_ = Now();
    lastPlayerAction_ = static_cast<float>(Now());
}

// Long enough for a client to finish its login after the cookie and to
// come back at once after leaving; short enough that an address which
// proved itself once is no lasting target for forged requests.
double const sn_trustSeconds = 120;
int const sn_trustedPorts = 16;

// whether a proof given at that time still holds now (a clock set back
// makes it void)
static bool sn_ProofHolds(double when, double now)
{
    return now >= when && now - when <= sn_trustSeconds;
}

bool nMachine::IsTrusted(unsigned int port) const
{
    double const now = Now();
    for (Proof const &proof : trusted_)
        if (proof.port == port)
            return sn_ProofHolds(proof.when, now);
    return false;
}

void nMachine::SetTrusted(unsigned int port)
{
    double const now = Now();
    MarkUsed();
    // expired proofs make room; a host that proves more ports than are
    // remembered loses its oldest proof
    trusted_.erase(std::remove_if(trusted_.begin(), trusted_.end(),
                                  [&](Proof const &p) { return p.port != port && !sn_ProofHolds(p.when, now); }),
                   trusted_.end());
    for (Proof &proof : trusted_)
        if (proof.port == port)
        {
            proof.when = now;
            return;
        }
    if (static_cast<int>(trusted_.size()) >= sn_trustedPorts)
        trusted_.erase(std::min_element(trusted_.begin(), trusted_.end(),
                                        [](Proof const &a, Proof const &b) { return a.when < b.when; }));
    trusted_.push_back(Proof{port, now});
}

void nMachine::AddPlayer()
{
    ++playerCount_;
    MarkPlayerAction();
}

void nMachine::RemovePlayer()
{
    if (playerCount_ > 0)
        --playerCount_;
    MarkPlayerAction();
}

// ------------------------------------------------------------ bans

// the ban list is written on every change, but only once it has been loaded
// for this serving period: writing before would replace the stored bans
static bool sn_banListLoaded = false;

static void sn_BanListChanged()
{
    if (sn_banListLoaded && nMachine::banMessages && sn_GetNetState() == nSERVER)
        nMachinePersistor::SaveMachines();
}

void nMachine::Ban(float seconds, const tString &reason)
{
    banReason_ = "";
    if (reason.Len() > 2) // at least 2 characters
        banReason_ = reason;
    Ban(seconds);
}

// The longest ban (about 1900 years): "for ever" in practice, and its whole
// minutes still fit the int of the ban messages.
static const float sn_longestBan = 6e10f;

void nMachine::Ban(float seconds)
{
    if (!(seconds == seconds))
        seconds = 0;
    else if (seconds > sn_longestBan)
        seconds = sn_longestBan;

    lastUsed_ = Now();
    banned_ = Now() + seconds;

    if (seconds > 0)
    {
        if (sn_GetNetState() == nSERVER)
            for (int slot = 1; slot <= MAXCLIENTS; ++slot)
                if (sn_Connections[slot].socket && PeekMachine(static_cast<unsigned short>(slot)) == this)
                    sn_DisconnectUser(slot, tOutput(banReason_));

        // a decorator may unlink itself while told
        nMachineDecorator *decorator = decorators_;
        while (decorator)
        {
            nMachineDecorator *next = decorator->Next();
            decorator->OnBan();
            decorator = next;
        }
    }

    // the list on disk first: a ban the operator saw confirmed must survive
    // a kill right after the confirmation
    sn_BanListChanged();

    if (banMessages)
    {
        if (seconds <= 0)
            con << tOutput("$network_noban", IP_);
        else
        {
            tOutput reason("$network_ban_noreason");
            if (banReason_.Len() > 2)
                reason = tOutput(banReason_);
            con << tOutput("$network_ban", IP_, static_cast<int>(seconds / 60), reason);
        }
    }
}

void nMachine::OnKick(float severity)
{
    // A shutdown disconnects every client and kicks nobody: whatever its
    // disconnections set off charges no host, or a server stopped daily
    // would push its regulars toward the automatic ban.
    if (IsBanned() > 0 || sn_ServingEnds())
        return;

    float kph = kph_.GetAverage();
    if (kph - sn_autobanOffset > 0)
        Ban((kph - sn_autobanOffset) * 60 * sn_autobanFactor, tString(tOutput("$network_ban_kick")));

    if (sn_autobanMaxKPH > 0)
        kph_.Add(severity * sn_autobanMaxKPH, 2 / sn_autobanMaxKPH);

    con << tOutput("$network_ban_kph", IP_, kph_.GetAverage());
}

void nMachine::KickSpectators()
{
    if (sn_GetNetState() != nSERVER || sn_spectatorTime <= 0)
        return;
    for (int slot = MAXCLIENTS; slot >= 1; --slot)
    {
        if (!sn_Connections[slot].socket)
            continue;
        nMachine &machine = GetMachine(static_cast<unsigned short>(slot));
        if (machine.GetPlayerCount() == 0 && machine.lastPlayerAction_ + sn_spectatorTime < Now())
            sn_KickUser(slot, tOutput("$network_kill_spectator"), 0);
    }
}

// ------------------------------------------------------------ expiry

void nMachine::Expire()
{
    double now = Now();
    double &last = sn_lastExpire();
    if (last < 0 || now < last)
    {
        last = now;
        return;
    }
    if (now - last < 60)
        return;

    float t = static_cast<float>((now - last) / 3600);
    last = now;

    Table &table = GetTable();
    for (Table::iterator it = table.begin(); it != table.end();)
    {
        nMachine &machine = *it->second;
        bool banned = machine.IsBanned() > 0;
        bool recent = now - machine.lastUsed_ <= 300;
        if (!banned && (recent || machine.playerCount_ > 0))
        {
            machine.kph_.Add(0, t);
            machine.kph_.Timestep(24 * t);
        }

        if (machine.playerCount_ == 0 && !recent && !banned &&
            (machine.kph_.GetWeight() <= 0 || machine.kph_.GetAverage() < 0.5f))
        {
            nMachine *gone = it->second;
            it = table.erase(it);
            delete gone;
        }
        else
            ++it;
    }
}

// ------------------------------------------------------------ ban list file

static const char *sn_banFile = "bans.txt";

void nMachinePersistor::SaveMachines()
{
    if (tRecorder::IsPlayingBack())
        return;

    tString path = tDirectories::Var().GetWritePath(sn_banFile);
    if (path.Empty())
        return;

    std::ostringstream out;
    for (nMachine::iterator it; it.Valid(); ++it)
    {
        nMachine &machine = *it;
        out << machine.GetIP() << " " << machine.IsBanned() << " " << machine.GetKicksPerHourAverager() << " "
            << machine.GetBanReason() << "\n";
    }
    // replaced durably: once this returns, a kill or a power cut keeps the
    // new list, and only then is a ban confirmed on the console
    if (!tDirectories::Var().Replace(sn_banFile, out.str()))
        con << "Could not write " << st_ColorCodesShown(path) << ".\n";
}

// Reads one line of the ban list; false when it names no valid address.
static bool sn_ParseBanLine(const tString &line, tString &ip, float &seconds, nAverager &kph, tString &reason)
{
    std::istringstream s(line.c_str());
    std::string word;
    s >> word;
    ip = word.c_str();
    seconds = 0;
    s >> seconds;
    if (s.fail())
    {
        s.clear();
        seconds = 0;
    }
    kph.Set(0, 0, 0, 0);
    while (s.peek() == ' ' || s.peek() == '\t')
        s.get();
    if (s.peek() == '(')
    {
        s >> kph;
        if (s.fail())
        {
            s.clear();
            kph.Set(0, 0, 0, 0);
        }
        while (s.peek() == ' ' || s.peek() == '\t')
            s.get();
    }
    std::string rest;
    std::getline(s, rest);
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n'))
        rest.pop_back();
    reason = rest.c_str();
    if (!(seconds == seconds)) // NaN; a long ban stays (Ban caps it)
        seconds = 0;
    return sn_IsDottedAddress(ip);
}

void nMachinePersistor::LoadMachines()
{
    nMachine::banMessages = false;
    tTextFileRecorder file;
    if (file.Open(tDirectories::Var(), sn_banFile))
    {
        while (!file.EndOfFile())
        {
            tString line = file.GetLine();
            tString ip, reason;
            float seconds;
            nAverager kph;
            if (!sn_ParseBanLine(line, ip, seconds, kph, reason))
                continue;
            // The list is loaded again each time serving starts (after every
            // round that emptied the server). A record still in memory that
            // the line leaves unbanned keeps its last use, or no record of a
            // host seen once would ever expire.
            nMachine *existing = sn_FindMachine(ip);
            if (existing && seconds <= 0 && existing->IsBanned() <= 0)
            {
                existing->AccessKicksPerHour() = kph;
                continue;
            }
            nMachine *machine = sn_LookupMachine(ip);
            if (!machine)
                continue;
            machine->Ban(seconds, reason);
            machine->AccessKicksPerHour() = kph;
        }
    }
    nMachine::banMessages = true;
    sn_banListLoaded = true;
}

// called when serving ends
void sn_SaveBanList()
{
    nMachinePersistor::SaveMachines();
    sn_banListLoaded = false;
}

// ------------------------------------------------------------ LAN addresses

bool sn_IsLANAddress(const tString &address)
{
    if (address.StartsWith("127.") || address.StartsWith("10.") || address.StartsWith("192.168."))
        return true;
    if (address.StartsWith("172.") && address.Len() > 7 && address[6] == '.')
    {
        int second = (address[4] - '0') * 10 + (address[5] - '0');
        if (address[4] >= '0' && address[4] <= '9' && address[5] >= '0' && address[5] <= '9' && second >= 16 &&
            second <= 31)
            return true;
    }
    return false;
}

// ------------------------------------------------------------ commands

static void sn_BanIP(std::istream &s)
{
    tString address;
    s >> address;
    // a text that is no dotted four-part address bans nobody
    if (!sn_IsDottedAddress(address))
    {
        con << "Usage: BAN_IP <ip> <time in minutes (defaults to 60)> <reason>\n";
        return;
    }

    int minutes = 60;
    tString reason;
    tConfItemBase::EatWhitespace(s);
    if (s.good() && s.peek() != '\n' && s.peek() != EOF)
    {
        std::streampos before = s.tellg();
        int read = 0;
        s >> read;
        if (s.fail())
        {
            s.clear();
            s.seekg(before);
        }
        else
            minutes = read;
        tConfItemBase::EatWhitespace(s);
        reason.ReadLine(s);
    }

    nMachine *machine = sn_LookupMachine(address);
    if (machine)
        machine->Ban(minutes * 60.0f, reason);
}

static void sn_UnbanIP(std::istream &s)
{
    tString address;
    s >> address;
    if (address.Empty())
    {
        con << "Usage: UNBAN_IP <ip>\n";
        return;
    }
    if (address.Len() < 8 || !sn_IsDottedAddress(address))
    {
        con << "Usage: UNBAN_IP <ip>, no or too short ip given.\n";
        return;
    }
    nMachine *machine = sn_LookupMachine(address);
    if (machine)
        machine->Ban(0);
}

static void sn_ListBanned(std::istream &)
{
    for (nMachine::iterator it; it.Valid(); ++it)
    {
        nMachine &machine = *it;
        float left = machine.IsBanned();
        if (left <= 0)
            continue;
        tOutput reason("$network_ban_noreason");
        if (machine.GetBanReason().Len() > 2)
            reason = tOutput(machine.GetBanReason());
        con << tOutput("$network_ban", machine.GetIP(), left / 60, reason);
    }
}

static tConfItemFunc sn_banConf("BAN_IP", &sn_BanIP);
static tConfItemFunc sn_unbanConf("UNBAN_IP", &sn_UnbanIP);
static tConfItemFunc sn_listBannedConf("BAN_LIST", &sn_ListBanned);
