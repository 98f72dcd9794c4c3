#include "nAntiSpoof.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <set>

#include <md5.h>

#include "nAck.h"
#include "nMachine.h"
#include "nMessage.h"
#include "nNetwork.h"
#include "nReceive.h"
#include "nServerInfo.h"
#include "tConsole.h"
#include "tRandom.h"
#include "tRecorder.h"
#include "tString.h"

namespace
{
struct nSynState
{
    bool haveKey = false;
    unsigned char key[16] = {};
    bool haveOffset = false;
    int offset = 0;
};

nSynState &sn_Syn()
{
    static nSynState state;
    return state;
}

// Fills the buffer from the operating system's random source; false when
// that fails.
bool sn_OSRandom(unsigned char *buffer, size_t size)
{
    size_t done = 0;
    while (done < size)
    {
        ssize_t n = getrandom(buffer + done, size - done, 0);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    if (done == size)
        return true;

    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    while (done < size)
    {
        ssize_t n = read(fd, buffer + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    return done == size;
}

const char *sn_keySection = "SYN_COOKIE_KEY";

void sn_EnsureKey()
{
    nSynState &syn = sn_Syn();
    if (syn.haveKey)
        return;

    tString hex;
    bool played = tRecorder::Playback(sn_keySection, hex);
    if (played && hex.Len() == 33)
    {
        for (int i = 0; i < 16; ++i)
        {
            unsigned int byte = 0;
            std::sscanf(hex.c_str() + 2 * i, "%2x", &byte);
            syn.key[i] = static_cast<unsigned char>(byte);
        }
    }
    else if (!sn_OSRandom(syn.key, sizeof(syn.key)))
    {
        // no random source at all: fall back on the generator, still secret
        // enough to keep casual forgers out
        tRandomizer &random = tRandomizer::GetInstance();
        for (unsigned char &b : syn.key)
            b = static_cast<unsigned char>(random.GetRawRand() ^ (random.GetRawRand() >> 8));
    }
    syn.haveKey = true;

    hex = "";
    for (unsigned char b : syn.key)
    {
        char two[3];
        std::snprintf(two, sizeof(two), "%02x", b);
        hex += two;
    }
    tRecorder::Record(sn_keySection, hex);
}

void sn_HmacMD5(const unsigned char key[16], const unsigned char *data, size_t size, unsigned char digest[16])
{
    unsigned char pad[64];
    md5_state_t state;

    std::memset(pad, 0x36, sizeof(pad));
    for (int i = 0; i < 16; ++i)
        pad[i] ^= key[i];
    unsigned char inner[16];
    md5_init(&state);
    md5_append(&state, pad, sizeof(pad));
    md5_append(&state, data, size);
    md5_finish(&state, inner);

    std::memset(pad, 0x5c, sizeof(pad));
    for (int i = 0; i < 16; ++i)
        pad[i] ^= key[i];
    md5_init(&state);
    md5_append(&state, pad, sizeof(pad));
    md5_append(&state, inner, sizeof(inner));
    md5_finish(&state, digest);
}
} // namespace

void sn_SynSetKeyForTests(const unsigned char key[16], int offset)
{
    nSynState &syn = sn_Syn();
    std::memcpy(syn.key, key, 16);
    syn.haveKey = true;
    syn.offset = offset;
    syn.haveOffset = true;
}

void sn_SynResetForTests()
{
    sn_Syn() = nSynState();
}

int sn_SynTimestamp()
{
    nSynState &syn = sn_Syn();
    if (!syn.haveOffset)
    {
        // drawn from the reproducible generator so that a playback agrees
        syn.offset = static_cast<int>(tReproducibleRandomizer::GetInstance().GetRawRand() % 2147483647u);
        syn.haveOffset = true;
    }
    unsigned int windows = static_cast<unsigned int>(static_cast<long long>(nMachine::Now() / 16));
    return static_cast<int>(static_cast<unsigned int>(syn.offset) + windows);
}

void sn_SynGenerateCookie(int timestamp, const nAddress &address, nCookie &cookie)
{
    sn_EnsureKey();

    // time window, then the socket address as it travels: family in host
    // order, port and host in network order
    unsigned char data[12];
    unsigned int t = static_cast<unsigned int>(timestamp);
    for (int i = 0; i < 4; ++i)
        data[i] = static_cast<unsigned char>(t >> (8 * i));
    const sockaddr_in &in = address.GetSockaddrIn();
    unsigned short family = static_cast<unsigned short>(in.sin_family);
    std::memcpy(data + 4, &family, 2);
    std::memcpy(data + 6, &in.sin_port, 2);
    std::memcpy(data + 8, &in.sin_addr.s_addr, 4);

    unsigned char digest[16];
    sn_HmacMD5(sn_Syn().key, data, sizeof(data), digest);

    unsigned int a = digest[0] | (digest[1] << 8) | (digest[2] << 16) | (static_cast<unsigned int>(digest[3]) << 24);
    unsigned int b = digest[4] | (digest[5] << 8) | (digest[6] << 16) | (static_cast<unsigned int>(digest[7]) << 24);
    cookie.first = static_cast<unsigned short>(a % 65534 + 1);
    cookie.second = static_cast<unsigned short>(b % 32627 + 1);
}

bool sn_SynCheckCookie(const nAddress &address, unsigned short first, unsigned short second)
{
    int now = sn_SynTimestamp();
    for (int back = 0; back < 2; ++back)
    {
        nCookie cookie;
        sn_SynGenerateCookie(static_cast<int>(static_cast<unsigned int>(now) - back), address, cookie);
        if (cookie.first == first && cookie.second == second)
            return true;
    }
    return false;
}

void sn_SynCookieAnswer(nMessage &message)
{
    if (message.DataLen() != 2)
        return;
    if (sn_SynCheckCookie(peers[33], message.Data(0), message.Data(1)))
        sn_LookupMachine(peers[33]).SetTrusted(static_cast<unsigned int>(peers[33].GetPort()));
}

namespace
{
// the factor of the per-host test: five times more lenient in turtle mode
float sn_HostFactor(float factor)
{
    return sn_TurtleModeActive() ? factor * 0.2f : factor;
}

// How many port records one host keeps at most: its proven ports (at most
// sn_trustedPorts) and the ports whose flood ban still holds. A host that
// gets further ports banned faster than their bans run out shares one
// record among the ports beyond.
size_t const sn_portRecordsKept = 256;

class nPortRecords;

// the hosts whose counted console lines still wait for their second to end
std::set<nPortRecords *> &sn_WaitingReports()
{
    static std::set<nPortRecords *> *waiting = new std::set<nPortRecords *>;
    return *waiting;
}

// Console lines of one kind about one host's ports: the first of a second
// goes out at once, the later ones of that second are counted and go out
// as one line when the second is over. A host proving and flooding port
// after port thus writes a line or two a second, not two a port.
struct nBanLines
{
    int count = 0;           // events not yet on the console
    tString line;            // the whole line of the last of them
    double nextLine = -1e30; // no line before this time
};

// The flood records of single ports of one host, each a record of its own
// outside the machine table, named by address and port: those of its
// proven ports, and those of the ports at which a master of the master
// list sits.
class nPortRecords : public nMachineDecorator
{
public:
    explicit nPortRecords(nMachine &host) : nMachineDecorator(host), host_(host) {}
    ~nPortRecords() override { sn_WaitingReports().erase(this); }

    // the host's record goes, and its ports' bans with it
    void OnDestroy() override
    {
        double const now = nMachine::Now();
        Flush(now, true);
        int banned = 0;
        tString one;
        for (auto &entry : proven_)
            if (sn_DropFloodBan(*entry.second))
            {
                ++banned;
                one = entry.second->GetIP();
            }
        if (overflow_ && sn_DropFloodBan(*overflow_))
        {
            ++banned;
            one = overflow_->GetIP();
        }
        if (banned == 1)
            con << "Flood protection ban of " << one << " removed because machine is discarded.\n";
        else if (banned > 1)
            con << "Flood protection bans of " << banned << " ports of " << host_.GetIP()
                << " removed because machine is discarded.\n";
        delete this;
    }

    // The record of a proven port. Only ports proven now and ports whose
    // ban still holds have one: a ban lasts its time, whether or not the
    // port's proof is pushed out or renewed meanwhile.
    nMachine &Proven(const nAddress &address)
    {
        unsigned int const port = static_cast<unsigned int>(address.GetPort());
        auto found = proven_.find(port);
        if (found != proven_.end())
            return *found->second;
        Prune();
        if (proven_.size() >= sn_portRecordsKept)
        {
            if (!overflow_)
                overflow_ = Make(host_.GetIP() + " (other ports)");
            return *overflow_;
        }
        std::unique_ptr<nMachine> &record = proven_[port];
        record = Make(address.ToString());
        return *record;
    }

    // the record of the port at which a master of the master list sits
    nMachine &Master(const nAddress &address)
    {
        std::unique_ptr<nMachine> &record = masters_[static_cast<unsigned int>(address.GetPort())];
        if (!record)
            record = Make(address.ToString());
        return *record;
    }

    void ReportBan(const tString &line) { Report(bans_, line); }
    void ReportLift(const tString &line) { Report(lifts_, line); }

    // Prints the counts whose second is over (all of them when told to);
    // true while some still wait.
    bool Flush(double now, bool all = false)
    {
        bool waiting = false;
        for (bool ban : {true, false})
        {
            nBanLines &lines = ban ? bans_ : lifts_;
            if (lines.count == 0)
                continue;
            if (all || now >= lines.nextLine)
                Print(lines, ban, now);
            else
                waiting = true;
        }
        return waiting;
    }

private:
    static std::unique_ptr<nMachine> Make(const tString &name)
    {
        std::unique_ptr<nMachine> record(new nMachine);
        record->SetIP(name);
        return record;
    }

    // drops the records of ports neither proven nor banned any more
    void Prune()
    {
        for (auto it = proven_.begin(); it != proven_.end();)
        {
            if (host_.IsTrusted(it->first) || sn_FloodBanHolds(*it->second))
            {
                ++it;
                continue;
            }
            if (sn_DropFloodBan(*it->second))
                ReportLift(tString("Flood protection ban of ") + it->second->GetIP() + " removed.\n");
            it = proven_.erase(it);
        }
    }

    void Report(nBanLines &lines, const tString &line)
    {
        double const now = nMachine::Now();
        ++lines.count;
        lines.line = line;
        if (now >= lines.nextLine)
            Print(lines, &lines == &bans_, now);
        else
            sn_WaitingReports().insert(this);
    }

    void Print(nBanLines &lines, bool ban, double now)
    {
        if (lines.count == 1)
            con << lines.line;
        else if (ban)
            con << "Flood protection bans " << lines.count << " more ports of " << host_.GetIP() << ".\n";
        else
            con << "Flood protection bans of " << lines.count << " more ports of " << host_.GetIP() << " removed.\n";
        lines.count = 0;
        lines.nextLine = now + 1;
    }

    nMachine &host_;
    std::map<unsigned int, std::unique_ptr<nMachine>> proven_;
    std::unique_ptr<nMachine> overflow_;
    std::map<unsigned int, std::unique_ptr<nMachine>> masters_;
    nBanLines bans_;
    nBanLines lifts_;
};

} // namespace

bool IndividualConnectionFloodProtection(nMachine *machine, int peer, float factor)
{
    if (!machine)
        machine = &nMachine::GetMachine(static_cast<unsigned short>(peer));
    return FloodProtection(*machine, sn_HostFactor(factor));
}

bool ProvenConnectionFloodProtection(nMachine &host, const nAddress &address, float factor)
{
    nPortRecords &records = host.MakeDecorator<nPortRecords>();
    nMachine &port = records.Proven(address);
    nFloodVerdict const verdict = sn_JudgeFlood(port, sn_HostFactor(factor), true);
    if (verdict.banned)
        records.ReportBan(sn_FloodBanLine(port.GetIP(), verdict.count, verdict.span));
    if (verdict.lifted)
        records.ReportLift(tString("Flood protection ban of ") + port.GetIP() + " removed.\n");
    return verdict.refused;
}

bool ListedMasterFloodProtection(nMachine &host, const nAddress &address, float factor)
{
    return sn_JudgeFlood(host.MakeDecorator<nPortRecords>().Master(address), sn_HostFactor(factor), false).refused;
}

void sn_FlushFloodBanReports()
{
    std::set<nPortRecords *> &waiting = sn_WaitingReports();
    if (waiting.empty())
        return;
    double const now = nMachine::Now();
    for (auto it = waiting.begin(); it != waiting.end();)
        it = (*it)->Flush(now) ? std::next(it) : waiting.erase(it);
}

// the "ack" handler hands cookie answers here
static struct nSynInstaller
{
    nSynInstaller() { sn_SetCookieAnswerHandler(&sn_SynCookieAnswer); }
} sn_synInstaller;
