#include "nAntiSpoof.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>

#include <md5.h>

#include "nAck.h"
#include "nMachine.h"
#include "nMessage.h"
#include "nNetwork.h"
#include "nReceive.h"
#include "nServerInfo.h"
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

// The flood records of a host's proven ports, one each (records of their
// own outside the machine table, named by address and port). Only ports
// proven now have one: a record whose proof has lapsed makes room, so a
// host holds no more of them than it has proven ports.
class nProvenPorts : public nMachineDecorator
{
public:
    explicit nProvenPorts(nMachine &host) : nMachineDecorator(host), host_(host) {}

    void OnDestroy() override { delete this; }

    nMachine &Port(const nAddress &address)
    {
        unsigned int const port = static_cast<unsigned int>(address.GetPort());
        auto found = ports_.find(port);
        if (found != ports_.end())
            return *found->second;
        for (auto it = ports_.begin(); it != ports_.end();)
            it = host_.IsTrusted(it->first) ? std::next(it) : ports_.erase(it);
        std::unique_ptr<nMachine> &record = ports_[port];
        record.reset(new nMachine);
        record->SetIP(address.ToString());
        return *record;
    }

private:
    nMachine &host_;
    std::map<unsigned int, std::unique_ptr<nMachine>> ports_;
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
    nProvenPorts *ports = host.GetDecorator<nProvenPorts>();
    if (!ports)
        ports = new nProvenPorts(host);
    return FloodProtection(ports->Port(address), sn_HostFactor(factor));
}

// the "ack" handler hands cookie answers here
static struct nSynInstaller
{
    nSynInstaller() { sn_SetCookieAnswerHandler(&sn_SynCookieAnswer); }
} sn_synInstaller;
