// Server information records, their network form, the server list and its
// ".srv" files, the score and the settings digest.

#include "nServerInfo.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nConnection.h"
#include "nDescriptor.h"
#include "nLogin.h"
#include "nMessage.h"
#include "nNetwork.h"
#include "nServerDirectory.h"
#include "nSocket.h"
#include "tConsole.h"
#include "tDirectories.h"
#include "tLocale.h"
#include "tRecorder.h"
#include "tSysTime.h"
#include "tVersion.h"

// ------------------------------------------------------------ state

nServerDirectoryState &sn_Directory()
{
    // never destroyed: the master list is deleted at program end, after
    // static objects of this file may already be gone
    static nServerDirectoryState *state = new nServerDirectoryState;
    return *state;
}

// When set, this replaces the system time for polling, deadlines and ping. The waiting loops in
// GetFromMaster and GetFromLAN read the system time directly and do not follow it.
static sn_DirectoryClock sn_directoryClock = nullptr;

double sn_DirectoryNow()
{
    return sn_directoryClock ? sn_directoryClock() : tSysTimeFloat();
}

void sn_SetDirectoryClock(sn_DirectoryClock clock)
{
    sn_directoryClock = clock;
}

unsigned int &nServerInfo::TransactionCounter()
{
    return sn_Directory().transactionCounter;
}

// A program that is not a master gets the same value each time. On a master, a counter at
// 0xFFFFFFFF hands that value out and goes on with 1, because RunMaster takes 0 to mean that the
// counter was never set.
unsigned int sn_NextTransactionNr()
{
    nServerDirectoryState &state = sn_Directory();
    unsigned int nr = state.transactionCounter;
    if (state.isMaster)
    {
        ++state.transactionCounter;
        if (state.transactionCounter == 0)
            state.transactionCounter = 1;
    }
    return nr;
}

void sn_SendToAddress(nMessage &message, const nAddress &address)
{
    // the slot of senders without a connection is borrowed for the send and
    // given back: the receive loop may be using it
    nAddress previousPeer = peers[33];
    const nSocket *previousSocket = sn_Connections[33].socket;
    const nSocket *socket = nullptr;
    // A server sends through its first listening socket. Otherwise, or if it has none, the socket
    // of connection 0 is used, and as a last resort one is opened. With no socket at all, nothing
    // is sent and the caller is not told.
    if (sn_GetNetState() == nSERVER)
    {
        const nSocketListener &listener = sn_BasicNetworkSystem.GetListener();
        if (listener.begin() != listener.end())
            socket = &*listener.begin();
    }
    if (!socket)
        socket = sn_Connections[0].socket;
    if (!socket)
        socket = sn_BasicNetworkSystem.Init();
    if (!socket)
        return;
    peers[33] = address;
    sn_Connections[33].socket = socket;
    message.SendImmediatelyAs(33, 0);
    // Has to run before the slot is given back, while it still holds the address the message is
    // meant for.
    nMessage::SendCollected(33);
    peers[33] = previousPeer;
    sn_Connections[33].socket = previousSocket;
}

// ------------------------------------------------------------ helpers

namespace
{
// a coloured text from the network made safe
tString sn_ReadFiltered(nMessage &message)
{
    tColoredString text;
    message >> text;
    tString filtered(text);
    filtered.NetFilter();
    return filtered;
}

// cuts a text to at most max visible characters
void sn_Cut(tString &text, int max)
{
    // The limit counts visible characters, so colour codes do not use it up.
    if (text.VisibleLen() > max)
        text = text.SubStr(0, max);
}

// An answer about a server fits one ordinary datagram whatever its texts
// hold (a name may be as long as a setting line, a master relays what
// others sent): a forged query must not draw thousands of bytes.
const int sn_answerBytes = 1500;
// the datagram's own words: the message header (3) and the sender id (1)
const int sn_answerDataWords = (sn_answerBytes - 2 * 4) / 2;
// the longest host name there is; a longer one is no name
const int sn_hostNameMax = 253;
// the server name and the release are cut to these many characters;
// options and URL as where they are set
const int sn_serverNameMax = 200;
// These limits apply on writing, to copies of the texts. The ones for options and URL, 240 and 75,
// are the same numbers that NetReadThis cuts to on reading.
const int sn_releaseMax = 64;
const int sn_optionsMax = 240;
const int sn_urlMax = 75;
// words of everything but the texts: users, version, max users, digest
const int sn_answerNumberWords = 2 + 4 + 2 + (1 + 3 * 2 + 5 * 2);

// The words a text takes in a message (an empty one counted in its longer
// form, for peers that do not know zero-length strings).
int sn_TextWords(const tString &text)
{
    // One word for the length and one for each two characters, where Len() includes the closing
    // zero: "abc" has Len 4 and takes 1 + 2 = 3 words, "abcd" has Len 5 and takes 1 + 3 = 4.
    int const len = text.Len();
    return len <= 1 ? 2 : 1 + (len + 1) / 2;
}

// text cut to at most max characters, a colour code cut in half dropped
tString sn_CutForAnswer(const tString &text, int max)
{
    if (text.VisibleLen() <= max)
        return text;
    tColoredString cut(text.SubStr(0, max));
    cut.RemoveTrailingColor();
    return cut;
}

// The lines of a text ("\n" separated; a last line without one counts).
std::vector<std::string> sn_Lines(const tString &text)
{
    // Empty lines inside the text are kept, which the pairing of players and authenticated names
    // by line number depends on. "a\n\nb\n" gives three lines, an empty text none.
    std::vector<std::string> lines;
    std::istringstream in(text.c_str());
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// The player lists of an answer within words: whole players, from the
// first, as many as fit; a player's authenticated name goes or stays with
// its name, and empty lines after the last one shown are not written, as
// the provider writes them.
void sn_FitPlayers(const tString &userNames, const tString &globalIDs, int words, tString &namesOut,
                   tString &idsOut)
{
    // Line i of one list belongs to line i of the other. With names "Ann\nBob\nCy\n", ids
    // "\nbob1\n" and 10 words, Ann and Bob take 6 words plus 4 for "\nbob1" and just fit; adding
    // Cy would need 11, so Cy is left out.
    std::vector<std::string> const names = sn_Lines(userNames);
    std::vector<std::string> const ids = sn_Lines(globalIDs);
    std::string keptNames, keptIDs, pendingIDs;
    for (size_t i = 0; i < names.size(); ++i)
    {
        std::string const tryNames = keptNames + names[i] + "\n";
        // Line breaks for players without an authenticated name wait here, and are written only
        // when a later player has one. This keeps the lines in step without leaving empty ones at
        // the end.
        std::string tryPending = pendingIDs;
        if (i > 0)
            tryPending += "\n";
        tryPending += i < ids.size() ? ids[i] : std::string();
        std::string tryIDs = keptIDs;
        if (i < ids.size() && !ids[i].empty())
        {
            tryIDs += tryPending;
            tryPending.clear();
        }
        // Checked before anything is kept, so a player goes in whole or not at all. When the room
        // is too small for even the first player, or negative, both lists come out empty.
        if (sn_TextWords(tString(tryNames.c_str())) + sn_TextWords(tString(tryIDs.c_str())) > words)
            break;
        keptNames = tryNames;
        keptIDs = tryIDs;
        pendingIDs = tryPending;
    }
    namesOut = tString(keptNames.c_str());
    idsOut = tString(keptIDs.c_str());
}

// a master replaces names in this domain by the sender's address: anybody
// can point such a name at any host
const char *const sn_dynamicDomain = ".dynamic.invalid";

bool sn_EndsWith(const tString &text, const char *suffix)
{
    // Compares letter case exactly. A text shorter than the suffix does not match; one that equals
    // the suffix does.
    std::string t(text.c_str());
    std::string s(suffix);
    return t.size() >= s.size() && t.compare(t.size() - s.size(), s.size(), s) == 0;
}
} // namespace

// ------------------------------------------------------------ base record

nServerInfoBase::nServerInfoBase() : port_(0), configured_(false) {}

nServerInfoBase::nServerInfoBase(const tString &name, unsigned int port)
    : connectionName_(name), port_(port), configured_(false)
{
}

nServerInfoBase::~nServerInfoBase() = default;

// Copies name and port only. The new object works out its address itself when first asked, and
// does not take over configured_.
nServerInfoBase::nServerInfoBase(const nServerInfoBase &other)
    : connectionName_(other.connectionName_), port_(other.port_), configured_(false)
{
}

nServerInfoBase &nServerInfoBase::operator=(const nServerInfoBase &other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

// The kept address has to go with the old name, or AccessAddress would still return the previous
// host. configured_ stays as the target had it.
void nServerInfoBase::CopyFrom(const nServerInfoBase &other)
{
    connectionName_ = other.connectionName_;
    port_ = other.port_;
    ClearAddress();
}

// The address is worked out on first use and then kept, even when it stayed unset because lookups
// were off or failed. A later change of the lookup setting therefore has no effect on this object
// until ClearAddress is called.
const nAddress &nServerInfoBase::AccessAddress() const
{
    if (!address_)
    {
        address_.reset(new nAddress);
        // a name that starts with a digit is read as a numeric address,
        // never looked up
        char const first = connectionName_.c_str()[0];
        bool const numeric = first >= '0' && first <= '9';
        if (!connectionName_.Empty() && (numeric || configured_ || sn_Directory().lookUpNames))
            address_->SetHostname(connectionName_.c_str());
        address_->SetPort(static_cast<int>(port_));
    }
    return *address_;
}

void nServerInfoBase::ClearAddress() const
{
    address_.reset();
}

void nServerInfoBase::GetAddress(nAddress &address) const
{
    address = AccessAddress();
}

void nServerInfoBase::SetAddress(const nAddress &address)
{
    // Called for its side effect: it makes sure that address_ exists before it is written to. The
    // address set here lasts until the next ClearAddress, so CopyFrom and a network read both
    // discard it.
    AccessAddress();
    *address_ = address;
}

int nServerInfoBase::Connect(int loginType, const nSocket *socket)
{
    const nAddress &address = AccessAddress();
    // Without an address no attempt is made. GetFromMaster shows the result 2 as a denied login.
    if (!address.IsSet())
        return 2;
    return sn_Connect(address, static_cast<nLoginType>(loginType), socket);
}

bool nServerInfoBase::operator==(const nServerInfoBase &other) const
{
    // A record without an address equals nothing, not even itself, so two servers whose names were
    // not looked up are not taken for one another. Code that needs to match those compares name
    // and port.
    const nAddress &mine = AccessAddress();
    if (!mine.IsSet())
        return false;
    return nAddress::Compare(mine, other.AccessAddress()) == 0 && port_ == other.port_;
}

void nServerInfoBase::TakeSenderHost(const nMessage &message)
{
    unsigned short const sender = static_cast<unsigned short>(message.SenderID());
    // Keeps the index inside the peers that can have sent the message; for any other id the
    // address is left alone.
    if (sender > MAXCLIENTS + 1)
        return;
    nAddress host = peers[sender];
    // The sender's own port is replaced by the one the record names, so that later queries go to
    // the announced port on the sender's host.
    host.SetPort(static_cast<int>(port_));
    SetAddress(host);
}

void nServerInfoBase::GetSenderData(const nMessage &message, tString &name, int &port)
{
    sn_GetAdr(message.SenderID(), name);
    port = static_cast<int>(sn_GetPort(message.SenderID()));
}

void nServerInfoBase::DoNetWrite(nMessage &message) const
{
    NetWriteThis(message);
}

void nServerInfoBase::DoNetRead(nMessage &message)
{
    NetReadThis(message);
}

void nServerInfoBase::NetWriteThis(nMessage &message) const
{
    // Port first, then name: NetReadThis reads them in this order.
    message << static_cast<int>(port_);
    // an overlong name is no host name: the reader takes the sender's
    // address instead, as for an empty one
    message << (connectionName_.VisibleLen() > sn_hostNameMax ? tString() : connectionName_);
}

void nServerInfoBase::NetReadThis(nMessage &message)
{
    int port = 0;
    message >> port;
    tString name = sn_ReadFiltered(message);

    const nServerDirectoryState &state = sn_Directory();
    bool keep = !name.Empty() && ((state.isMaster && !sn_EndsWith(name, sn_dynamicDomain)) ||
                                  state.acceptBroadcast || state.acceptMaster);
    if (!keep)
    {
        tString address;
        sn_GetAdr(message.SenderID(), address);
        // The sender's text form may carry a port, which is cut off because port_ comes from the
        // message: "hostA:4534" becomes "hostA".
        int colon = address.StrPos(":");
        if (colon >= 0)
            address = address.SubStr(0, colon);
        name = address;
    }
    connectionName_ = name;
    port_ = static_cast<unsigned int>(port);
    // Name and port have changed, so an address worked out earlier no longer belongs to them.
    ClearAddress();
}

void nServerInfoBase::DoGetFrom(const nSocket *socket)
{
    connectionName_ = sn_serverDNS;
    // With a socket, its actual port is announced; without one, the configured server port.
    port_ = socket ? static_cast<unsigned int>(socket->GetAddress().GetPort()) : sn_GetServerPort();
    ClearAddress();
}

tString nServerInfoBase::DoGetName() const
{
    return ToString(*this);
}

// The "name:port" form. Besides being printed, it stands in as the name of a server that has not
// told its own, and QueryServer compares against it to recognise such an entry.
tString ToString(const nServerInfoBase &info)
{
    std::ostringstream s;
    s << info.GetConnectionName().c_str() << ":" << info.GetPort();
    return tString(s.str().c_str());
}

// ------------------------------------------------------------ digest

nServerInfo::SettingsDigest::SettingsDigest()
    : flags_(0), minPlayTimeTotal_(0), minPlayTimeOnline_(0), minPlayTimeTeam_(0), cycleDelay_(0),
      acceleration_(0), rubberWallHump_(0), rubberHitWallRatio_(0), wallsLength_(0)
{
}

void nServerInfo::SettingsDigest::SetFlag(Flags flag, bool on)
{
    if (on)
        flags_ |= flag;
    else
        flags_ &= static_cast<unsigned short>(~flag);
}

// The order of the fields is the network format: Read takes them in the same order, and the count
// of words in sn_answerNumberWords has to follow any change.
void nServerInfo::SettingsDigest::Write(nMessage &message) const
{
    message.Write(flags_);
    message << minPlayTimeTotal_ << minPlayTimeOnline_ << minPlayTimeTeam_;
    message << cycleDelay_ << acceleration_ << rubberWallHump_ << rubberHitWallRatio_ << wallsLength_;
}

void nServerInfo::SettingsDigest::Read(nMessage &message)
{
    unsigned short flags = 0;
    message.Read(flags);
    // Marks the digest as received, whatever flags the sender set. NetReadThis sets the flags to 0
    // when a message ends before the digest, so the two cases can be told apart.
    flags_ = flags | Flags_SettingsDigestSent;
    message >> minPlayTimeTotal_ >> minPlayTimeOnline_ >> minPlayTimeTeam_;
    message >> cycleDelay_ >> acceleration_ >> rubberWallHump_ >> rubberHitWallRatio_;
    // The last field may be absent. -1 then stands for a length that was not told, which a real 0
    // could not.
    if (!message.End())
        message >> wallsLength_;
    else
        wallsLength_ = -1.0f;
}

// ------------------------------------------------------------ callbacks

tCallback *nCallbackFillServerInfo::s_anchor = nullptr;
// The callbacks take no argument and find the digest to fill here. It is set only while
// FillServerInfo runs.
nServerInfo::SettingsDigest *nCallbackFillServerInfo::digest_ = nullptr;

nCallbackFillServerInfo::nCallbackFillServerInfo(AA_VOIDFUNC *function) : tCallback(s_anchor, function) {}

void nCallbackFillServerInfo::FillServerInfo(nServerInfo::SettingsDigest &digest)
{
    // The previous pointer is put back instead of null, so a callback that starts another fill
    // finds its own digest again afterwards.
    nServerInfo::SettingsDigest *previous = digest_;
    digest_ = &digest;
    tCallback::Exec(s_anchor);
    digest_ = previous;
}

tCallbackString *nCallbackCanPlayOnServer::s_anchor = nullptr;
const nServerInfo::SettingsDigest *nCallbackCanPlayOnServer::digest_ = nullptr;

nCallbackCanPlayOnServer::nCallbackCanPlayOnServer(STRINGRETFUNC *function) : tCallbackString(s_anchor, function)
{
}

tString nCallbackCanPlayOnServer::CantPlayReasons(const nServerInfo::SettingsDigest &digest)
{
    // The same scheme as in FillServerInfo: the digest is handed over through the static pointer
    // for the length of the call, and nested calls restore it.
    const nServerInfo::SettingsDigest *previous = digest_;
    digest_ = &digest;
    tString reasons = tCallbackString::Exec(s_anchor);
    digest_ = previous;
    return reasons;
}

// ------------------------------------------------------------ provider

static nServerInfoAdmin *sn_serverInfoAdmin = nullptr;

nServerInfoAdmin::nServerInfoAdmin()
{
    // The provider created last is the one in use. The program holds a plain pointer, not
    // ownership.
    sn_serverInfoAdmin = this;
}

nServerInfoAdmin::~nServerInfoAdmin()
{
    // Only the provider in use clears the pointer, so an older one that is destroyed later does
    // not unregister its successor. An earlier provider is not brought back.
    if (sn_serverInfoAdmin == this)
        sn_serverInfoAdmin = nullptr;
}

nServerInfoAdmin *nServerInfoAdmin::GetAdmin()
{
    return sn_serverInfoAdmin;
}

// ------------------------------------------------------------ entries

nServerInfo::nServerInfo(bool addToList)
    : pollID_(-1), transactionNr_(sn_NextTransactionNr()), method_(0), infoReceived_(false), answered_(false),
      queried_(0), timeQuerySent_(0), ping_(10), release_("pre_0.2.5"), versionKnown_(true), timesNotAnswered_(5),
      listed_(false), users_(0), maxUsers_(MAXCLIENTS), score_(-10000), scoreBias_(0), queryType_(QUERY_ALL)
{
    // The shared list holds the entry from here on, and the destructor takes it out again. Its
    // failed rounds start at 5, so with the default sn_contactLoss it is not Reachable before an
    // answer has come.
    if (addToList)
        Insert(sn_Directory().serverList);
}

// Must run before any other code can follow a stale pointer: the cursors of clients and of the
// poll step on to the next entry, and a planned query is dropped. Next() is read first because
// Remove unlinks the entry.
nServerInfo::~nServerInfo()
{
    nServerDirectoryState &state = sn_Directory();
    RemoveFromPolling();
    nServerInfo *next = Next();
    for (nServerInfo *&cursor : state.transmitCursor)
        if (cursor == this)
            cursor = next;
    if (state.queryCursor == this)
        state.queryCursor = next;
    if (state.querySoon == this)
        state.querySoon = nullptr;
    Remove();
}

void nServerInfo::RemoveFromPolling()
{
    if (pollID_ < 0)
        return;
    std::vector<nServerInfo *> &polling = sn_Directory().polling;
    int id = pollID_;
    // Cleared before the check, so the entry counts as not polled even if the vector was emptied
    // meanwhile.
    pollID_ = -1;
    if (id >= static_cast<int>(polling.size()) || polling[id] != this)
        return;
    // the last polled entry takes the place
    nServerInfo *last = polling.back();
    polling.pop_back();
    if (last != this)
    {
        polling[id] = last;
        last->pollID_ = id;
    }
}

nServerInfo *nServerInfo::GetFirstServer()
{
    return sn_Directory().serverList;
}

// Walks from the head each time, so the cost grows with the list. The first entry and an entry
// outside the server list both give null.
nServerInfo *nServerInfo::Prev()
{
    nServerInfo *previous = nullptr;
    for (nServerInfo *s = GetFirstServer(); s; s = s->Next())
    {
        if (s == this)
            return previous;
        previous = s;
    }
    return nullptr;
}

// Returns the creator that was set before, so a caller can put it back when done.
nServerInfo::Creator *nServerInfo::SetCreator(Creator *creator)
{
    Creator *previous = sn_Directory().creator;
    sn_Directory().creator = creator;
    return previous;
}

nServerInfo *nServerInfo::CreateServerInfo()
{
    Creator *creator = sn_Directory().creator;
    // A creator lets the program put its own derived type into the list. All entries made while
    // loading and receiving come through here, so the two kinds do not mix by accident.
    return creator ? creator() : new nServerInfo();
}

void nServerInfo::LookUpNames(bool lookUp)
{
    sn_Directory().lookUpNames = lookUp;
}

void nServerInfo::TakeNewTransactionNr()
{
    nServerDirectoryState &state = sn_Directory();
    bool wasMaster = state.isMaster;
    // The counter advances only for a master, so the flag is raised for this one call and then put
    // back. Without it, the same number would be handed out twice.
    state.isMaster = true;
    transactionNr_ = sn_NextTransactionNr();
    state.isMaster = wasMaster;
}

// A master leaves lost servers out when it sends its list. The new number makes the entry look
// changed, so browsers that ask only for changes are sent it again once it is no longer lost.
void nServerInfo::Alive()
{
    if (sn_Directory().isMaster && timesNotAnswered_ >= sn_contactLoss)
        TakeNewTransactionNr();
}

bool nServerInfo::Reachable() const
{
    return answered_ && timesNotAnswered_ < sn_contactLoss;
}

bool nServerInfo::Polling() const
{
    // True while an answer may still come: up to three queries sent, none answered and contact not
    // yet lost.
    return !answered_ && queried_ <= 3 && timesNotAnswered_ < sn_contactLoss;
}

// Each side supports a range of versions, and overlapping ranges give 0. A server with 5 to 10
// against our 12 to 20 gives 1, the server being too old; the reverse gives 2.
int nServerInfo::Compatibility() const
{
    const nVersion &mine = sn_MyVersion();
    if (version_.Max() < mine.Min())
        return 1;
    if (mine.Max() < version_.Min())
        return 2;
    return 0;
}

void nServerInfo::CalcScore()
{
    // Without details the score is left alone, so the value loaded from the file still serves to
    // sort the list for the next poll.
    if (!infoReceived_)
        return;

    static const int userScore[8] = {-100, 0, 100, 250, 300, 300, 250, 100};

    // A ping of 0.2 seconds gives 100 - 0.1 * 300 = 70; three users add 250, which makes 320 for a
    // compatible server with the same highest version. A full server loses 200 and an incompatible
    // one 400. Pings up to 0.1 cost nothing.
    score_ = 100;
    if (ping_ > 0.1f)
        score_ = 100 - (ping_ - 0.1f) * 300;
    // the count comes from the remote server: only a count inside the
    // table earns a bonus
    if (users_ >= 0 && users_ < 8)
        score_ += userScore[users_];
    if (users_ >= maxUsers_)
        score_ -= 200;
    if (Compatibility() != 0)
        score_ -= 400;
    // Each step between the highest versions costs 10 points, in either direction, on top of the
    // penalty for incompatible ranges.
    score_ -= 10 * std::abs(static_cast<float>(version_.Max()) - static_cast<float>(sn_MyVersion().Max()));
    score_ += scoreBias_;
}

void nServerInfo::CalcScoreAll()
{
    for (nServerInfo *s = GetFirstServer(); s; s = s->Next())
        s->CalcScore();
}

// ------------------------------------------------------------ own record

void nServerInfo::DoGetFrom(const nSocket *socket)
{
    nServerInfoBase::DoGetFrom(socket);

    users_ = sn_NumRealUsers();
    version_ = sn_CurrentVersion();
    release_ = tString(VX_VERSION) + " unix" + " dedicated";
    versionKnown_ = true;
    maxUsers_ = sn_MaxUsers();
    name_ = sn_serverName;
    name_.NetFilter();

    // The player lists, options and URL come from the registered provider. Without one, fixed
    // texts are used, so the answer keeps its full form.
    if (nServerInfoAdmin *admin = nServerInfoAdmin::GetAdmin())
    {
        userNames_ = admin->GetUsers();
        userGlobalIDs_ = admin->GetGlobalIDs();
        options_ = admin->GetOptions();
        url_ = admin->GetUrl();
    }
    else
    {
        userNames_ = "UNKNOWN";
        userGlobalIDs_ = "";
        options_ = "UNKNOWN";
        url_ = "UNKNOWN";
    }

    // Other parts of the program fill in the settings through the registered callbacks.
    nCallbackFillServerInfo::FillServerInfo(settings_);
}

tString nServerInfo::DoGetName() const
{
    return name_;
}

// ------------------------------------------------------------ network form

void nServerInfo::DoNetWrite(nMessage &message) const
{
    // Address first, then details. GetBigServerInfoCommon relies on this split: it reads the
    // address on its own to find the entry, which then reads the rest.
    nServerInfoBase::NetWriteThis(message);
    NetWriteThis(message);
}

void nServerInfo::DoNetRead(nMessage &message)
{
    nServerInfoBase::NetReadThis(message);
    NetReadThis(message);
}

// Builds the answer from shortened copies. The players get what is left of the 746 data words:
// with 20 already written, 25 for the numbers and four texts of 7 words each, that is 746 - 20 -
// 25 - 28 = 673.
void nServerInfo::NetWriteThis(nMessage &message) const
{
    tString const name = sn_CutForAnswer(name_, sn_serverNameMax);
    tString const release = sn_CutForAnswer(release_, sn_releaseMax);
    tString const options = sn_CutForAnswer(options_, sn_optionsMax);
    tString const url = sn_CutForAnswer(url_, sn_urlMax);
    // the players take the room the rest leaves
    int const room = sn_answerDataWords - message.DataLen() - sn_answerNumberWords - sn_TextWords(name) -
                     sn_TextWords(release) - sn_TextWords(options) - sn_TextWords(url);
    tString userNames, globalIDs;
    sn_FitPlayers(userNames_, userGlobalIDs_, room, userNames, globalIDs);

    // This order is the network format, which NetReadThis follows field by field. The
    // authenticated names and the settings come last, as a reader may meet messages that end
    // before them.
    message << name;
    message << users_;
    message << version_;
    message << release;
    message << maxUsers_;
    message << userNames;
    message << options;
    message << url;
    message << globalIDs;
    settings_.Write(message);
}

void nServerInfo::BuildUserNamesOneLine()
{
    std::istringstream names(userNames_.c_str());
    std::istringstream ids(userGlobalIDs_.c_str());
    std::string name, id;
    tString line;
    bool first = true;
    while (std::getline(names, name))
    {
        // The list of authenticated names may be shorter than that of the players; a missing line
        // counts as empty.
        if (!std::getline(ids, id))
            id.clear();
        if (!first)
            line += ", ";
        first = false;
        line += name.c_str();
        // Sets the colour back to white after each name, so that one player's colour does not run
        // on into the next. Ann and Bob, with bob1 as Bob's authenticated name, give "Ann0xffffff,
        // Bob0xffffff (bob1)".
        line += "0xffffff";
        if (!id.empty())
        {
            line += " (";
            line += id.c_str();
            line += ")";
        }
    }
    userNamesOneLine_ = line;
}

void nServerInfo::NetReadThis(nMessage &message)
{
    // Kept for the message about a changed name, as the next line overwrites it.
    tString oldName = name_;

    name_ = sn_ReadFiltered(message);
    message >> users_;

    // A message may stop after the user count, the release or the maximum of users. The checks for
    // its end let shorter forms through, and complete tells whether the texts arrived or the "No
    // Info" lines have to stand in.
    bool complete = false;
    if (!message.End())
    {
        message >> version_;
        release_ = sn_ReadFiltered(message);
        versionKnown_ = true;
        if (!message.End())
        {
            message >> maxUsers_;
            if (!message.End())
            {
                message >> userNames_;
                message >> options_;
                url_ = sn_ReadFiltered(message);
                sn_Cut(options_, 240);
                sn_Cut(url_, 75);
                complete = true;
            }
        }
    }
    else
        versionKnown_ = false;

    if (!complete)
    {
        userNames_ = "No Info\n";
        options_ = "No Info\n";
        url_ = "No Info\n";
    }

    if (!message.End())
        message >> userGlobalIDs_;
    else
        userGlobalIDs_ = "";

    if (!message.End())
        settings_.Read(message);
    else
        settings_.flags_ = 0;

    BuildUserNamesOneLine();

    nServerDirectoryState &state = sn_Directory();
    // Only the first answer since the details were last cleared counts for ping, failed rounds and
    // messages. A further one refreshes the texts and numbers above and leaves these alone.
    if (!infoReceived_)
    {
        if (state.isMaster)
        {
            if (!answered_)
            {
                con << "Acknowledged server: " << st_ColorCodesShown(ToString(*this)) << ", name: \""
                    << tColoredString::RemoveColors(name_.c_str()) << "\"\n";
                // Saved as soon as a server answers for the first time, provided that the list
                // belongs to a file.
                if (!state.lastLoaded.Empty())
                    Save();
            }
            else if (oldName != name_)
            {
                con << "Name of server " << st_ColorCodesShown(ToString(*this)) << " changed from \""
                    << tColoredString::RemoveColors(oldName.c_str()) << "\" to \""
                    << tColoredString::RemoveColors(name_.c_str()) << "\"\n";
            }

            // the other masters learn about the server
            for (nServerInfo *master = state.masterList; master; master = master->Next())
            {
                // A master whose address is not known is passed over. The others get a
                // small_server message with a 0 in place of the transaction number, since a
                // receiving master reads that number and drops it.
                const nAddress &address = master->AccessAddress();
                if (!address.IsSet())
                    continue;
                nDescriptor *small = nDescriptor::Find(50);
                if (!small)
                    break;
                tJUST_CONTROLLED_PTR<nMessage> tell(new nMessage(*small));
                nServerInfoBase::NetWriteThis(*tell);
                *tell << 0;
                sn_SendToAddress(*tell, address);
            }
        }

        // Set before CalcScore, which would otherwise return without a result. The ping is
        // measured from the latest query, so after a repeated query it does not include the
        // earlier wait.
        infoReceived_ = true;
        answered_ = true;
        timesNotAnswered_ = 0;
        ping_ = static_cast<float>(sn_DirectoryNow() - timeQuerySent_);
        CalcScore();
    }

    // Ends the round and frees the slot, so that DoQueryAll can ask another server.
    queried_ = 0;
    RemoveFromPolling();
}

// ------------------------------------------------------------ ".srv" files

void nServerInfo::Save(std::ostream &s) const
{
    s << "connection\t" << GetConnectionName().c_str() << "\n";
    s << "port\t" << GetPort() << "\n";
    s << "method\t" << method_ << "\n";
    s << "key\t" << key_.Len() << "  ";
    // Written from the last word to the first: a key of 7, 8, 9 is saved as "3 9 8 7", and Load
    // turns it round again.
    for (int i = key_.Len() - 1; i >= 0; --i)
        s << "\t" << key_[i];
    s << "\n";
    s << "transaction\t" << transactionNr_ << "\n";
    s << "version\t" << version_ << "\n";
    s << "release\t" << release_.c_str() << "\n";
    s << "url\t" << url_.c_str() << "\n";
    // Has to stand before the score: Load sets the score to the bias when it meets this tag, and
    // the score line that follows then puts the saved value in place.
    s << "scorebias\t" << scoreBias_ << "\n";
    s << "score\t" << score_ << "\n";
    s << "name\t" << name_.c_str() << "\n";
    s << "tna\t" << timesNotAnswered_ << "\n";
}

void nServerInfo::Load(std::istream &s)
{
    static bool warned = false;
    std::string tag;
    // The tags may come in any number, and fields whose tag is missing keep their values. An entry
    // ends at "ServerEnd" or with the file.
    while (s >> tag)
    {
        if (tag == "ServerEnd")
            break;
        if (tag == "ServerBegin")
            continue;
        tString value;
        if (tag == "connection")
        {
            // The texts are read to the end of the line because they may contain spaces; numbers
            // are read as single words.
            value.ReadLine(s);
            SetConnectionName(value);
        }
        else if (tag == "release")
            release_.ReadLine(s);
        else if (tag == "url")
            url_.ReadLine(s);
        else if (tag == "name")
            name_.ReadLine(s);
        else if (tag == "port")
        {
            unsigned int port = 0;
            // A number that cannot be read leaves the port as it was.
            if (s >> port)
                SetPort(port);
        }
        else if (tag == "transaction")
            s >> transactionNr_;
        else if (tag == "tna")
            s >> timesNotAnswered_;
        else if (tag == "score")
            s >> score_;
        else if (tag == "scorebias")
        {
            s >> scoreBias_;
            // A file that holds a bias but no score still gives a useful order this way.
            score_ = static_cast<float>(scoreBias_);
        }
        else if (tag == "version")
            s >> version_;
        else if (tag == "key")
        {
            int count = 0;
            s >> count;
            // the count comes from a file: it sizes nothing before the
            // words are actually there
            key_.SetLen(0);
            std::vector<unsigned int> words;
            // Stops as soon as a word cannot be read, so a count of 1000000 followed by three
            // words stores three.
            for (int i = 0; i < count && s; ++i)
            {
                unsigned int word = 0;
                if (s >> word)
                    words.push_back(word);
            }
            int n = static_cast<int>(words.size());
            for (int i = 0; i < n; ++i)
                key_[n - 1 - i] = words[i];
        }
        else if (tag == "method")
        {
            int ignored = 0;
            s >> ignored;
        }
        else
        {
            // Said once per program run, however many unknown tags or files there are. The rest of
            // the line is skipped, so files with additional tags still load.
            if (!warned)
            {
                warned = true;
                con << "Warning: unknown tag " << st_ColorCodesShown(tag.c_str()) << " found in server config file.\n";
            }
            value.ReadLine(s);
        }
        // For "port none" the number fails and the stream is cleared; "none" is then read as an
        // unknown tag and skipped with its line. At the end of the file the stream is not cleared,
        // which lets the loop end.
        if (!s && !s.eof())
            s.clear(); // a bad number: the rest of the entry is still read
    }
    // What a file says is not an answer: the entry has to be polled before it counts as answered
    // or its score is worked out anew.
    queried_ = 0;
    infoReceived_ = false;
    answered_ = false;
}

std::ostream &operator<<(std::ostream &s, const nServerInfo &info)
{
    info.Save(s);
    return s;
}

std::istream &operator>>(std::istream &s, nServerInfo &info)
{
    info.Load(s);
    return s;
}

const tString &nServerInfo::LastLoadedFile()
{
    return sn_Directory().lastLoaded;
}

void nServerInfo::Save(const tPath &path, const char *filename)
{
    // During a playback the files stay untouched.
    if (tRecorder::IsPlayingBack())
        return;
    std::ofstream s;
    if (!path.Open(s, filename))
        return;
    // last to first: loading inserts at the front, so the order is kept
    std::vector<const nServerInfo *> entries;
    for (const nServerInfo *info = GetFirstServer(); info; info = info->Next())
        entries.push_back(info);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    {
        s << "ServerBegin\n";
        (*it)->Save(s);
        s << "ServerEnd\t\n\n";
    }
}

namespace
{
// one direction of the debug recording: values go into a recording block
// or come out of a playback block
struct sn_RecordEntry
{
    tRecordingBlock &block;
    template <class T>
    sn_RecordEntry &operator&(T &value)
    {
        block << value;
        return *this;
    }
    // Preferred over the template for texts, which are recorded as lines and not as single values.
    sn_RecordEntry &operator&(tString &line)
    {
        block << tLineString(line);
        return *this;
    }
};
// The reading counterpart. Both types offer the same operator, so sn_ArchiveEntry serves both
// directions and their field orders cannot drift apart.
struct sn_PlaybackEntry
{
    tPlaybackBlock &block;
    template <class T>
    sn_PlaybackEntry &operator&(T &value)
    {
        block >> value;
        return *this;
    }
    sn_PlaybackEntry &operator&(tString &line)
    {
        block >> tLineString(line);
        return *this;
    }
};

// the fields of a loaded entry as the debug recording keeps them
template <class Archive>
void sn_ArchiveEntry(Archive archive, tString &connection, unsigned int &port, unsigned int &transaction,
                     int &versionMin, int &versionMax, tString &release, tString &url, int &scoreBias, float &score,
                     tString &name, int &tna)
{
    // The order of the fields is the format of the recording. Changing it makes existing
    // recordings unreadable.
    archive &connection &port &transaction &versionMin &versionMax &scoreBias &score &tna &release &url &name;
}
} // namespace

void nServerInfo::Load(const tPath &path, const char *filename)
{
    nServerDirectoryState &state = sn_Directory();
    // Set before the file is opened, so the name holds even if the file does not exist yet, and a
    // later Save() creates it.
    state.lastLoaded = filename;

    auto keep = [](nServerInfo *entry) {
        // The new entry is already in the list when it is checked, so it has to skip itself. On a
        // match by address or by name and port the new one is deleted, and the entry loaded first
        // stays.
        entry->AccessAddress();
        // a name that is not looked up stands for its address
        for (nServerInfo *other = GetFirstServer(); other; other = other->Next())
            if (other != entry && (*other == *entry || (other->GetPort() == entry->GetPort() &&
                                                        other->GetConnectionName() == entry->GetConnectionName())))
            {
                delete entry;
                return;
            }
    };

    // In a playback the entries come from the recording and the file is not opened. They pass
    // through keep as well, so the same duplicates are dropped as in the recorded run.
    if (tRecorder::IsPlayingBack())
    {
        for (;;)
        {
            tPlaybackBlock block;
            if (!block.Initialize("SERVERINFO"))
                break;
            tString connection, release, url, name;
            unsigned int port = 0, transaction = 0;
            int versionMin = 0, versionMax = 0, scoreBias = 0, tna = 0;
            float score = 0;
            sn_ArchiveEntry(sn_PlaybackEntry{block}, connection, port, transaction, versionMin, versionMax, release,
                            url, scoreBias, score, name, tna);
            nServerInfo *entry = CreateServerInfo();
            entry->SetConnectionName(connection);
            entry->SetPort(port);
            entry->transactionNr_ = transaction;
            entry->version_ = nVersion(versionMin, versionMax);
            entry->release_ = release;
            entry->url_ = url;
            entry->scoreBias_ = scoreBias;
            entry->score_ = score;
            entry->name_ = name;
            entry->timesNotAnswered_ = tna;
            keep(entry);
        }
        // The marker written at the end of the recorded load must come next; if it does not, the
        // playback has come out of step and goes on as desynced.
        if (!tRecorder::PlaybackStrict("SERVERINFOEND"))
            tRecorder::ActivateDesyncedPlayback();
        return;
    }

    std::ifstream s;
    if (path.Open(s, filename))
    {
        std::string word;
        while (s >> word)
        {
            if (word != "ServerBegin")
                continue;
            nServerInfo *entry = CreateServerInfo();
            entry->Load(s);
            {
                // Recorded before keep decides, so the recording also holds the entries that are
                // then dropped as duplicates.
                tRecordingBlock block;
                if (block.Initialize("SERVERINFO"))
                {
                    tString connection = entry->GetConnectionName();
                    unsigned int port = entry->GetPort();
                    int versionMin = entry->version_.Min(), versionMax = entry->version_.Max();
                    sn_ArchiveEntry(sn_RecordEntry{block}, connection, port, entry->transactionNr_, versionMin, versionMax,
                                    entry->release_, entry->url_, entry->scoreBias_, entry->score_, entry->name_,
                                    entry->timesNotAnswered_);
                }
            }
            keep(entry);
        }
    }
    // Written even when the file could not be opened, because the playback expects the marker
    // either way.
    tRecorder::Record("SERVERINFOEND");
}

// Writes back to the file that was loaded last. Without a name, as after DeleteAll or for a list
// from the local network, it does nothing.
void nServerInfo::Save()
{
    const tString &file = sn_Directory().lastLoaded;
    if (!file.Empty())
        Save(tDirectories::Var(), file.c_str());
}

void nServerInfo::DeleteAll(bool save)
{
    nServerDirectoryState &state = sn_Directory();
    // a list that was never loaded, or has been emptied, is not written over
    // the file: it would replace a master's list with nothing
    if (save && !state.lastLoaded.Empty() && GetFirstServer())
        Save();
    // Cleared after saving and before the entries go, so that a Save() from here on cannot write a
    // half-deleted list.
    state.lastLoaded = "";
    // Each destructor unlinks its entry, so the head changes every time and the loop ends with an
    // empty list.
    while (nServerInfo *s = GetFirstServer())
        delete s;
}

// ------------------------------------------------------------ full answers

nServerInfo *nServerInfo::GetBigServerInfoCommon(nMessage &message)
{
    // Takes just the address part of the message, leaving the details to be read by the entry that
    // is found.
    nServerInfoBase address;
    address.NetRead(message);
    // A master looks no name up (it would wait on whatever name the answer
    // carries): the server answers about itself, so its host is the one
    // the answer came from. Only a server it asked, at the address it
    // asked, gets an answer past the receive loop's gate.
    if (sn_Directory().isMaster && !address.AccessAddress().IsSet())
        address.TakeSenderHost(message);

    for (nServerInfo *s = GetFirstServer(); s; s = s->Next())
        if (*s == address)
        {
            s->NetReadThis(message);
            s->Alive();
            s->CalcScore();
            return s;
        }

    // A master only notes an answer that matches no entry. A browser makes an entry for it and
    // queries that server itself; the details in this message are not used. Both cases return
    // null.
    if (sn_Directory().isMaster)
    {
        tString sender;
        sn_GetAdr(message.SenderID(), sender);
        tOutput text("$network_browser_unidentified");
        text.SetTemplateParameter(1, ToString(address));
        text.SetTemplateParameter(2, sender);
        con << text;
    }
    else
    {
        nServerInfo *entry = CreateServerInfo();
        entry->CopyFrom(address);
        entry->name_ = ToString(address);
        entry->QueryServer();
    }
    return nullptr;
}

void nServerInfo::GetBigServerInfo(nMessage &message)
{
    if (sn_GetNetState() == nSERVER && !sn_Directory().isMaster)
        return;
    // The returned entry is not needed: the answer came from the server itself, so the measured
    // ping stands.
    GetBigServerInfoCommon(message);
}

void nServerInfo::GetBigServerInfoMaster(nMessage &message)
{
    if (sn_GetNetState() == nSERVER)
        return;
    // These details were relayed by a master, so the time measured is the master's and not the
    // server's. SetFromMaster replaces the ping and the user data with its fixed values. An
    // unknown server gives null and is left as it is.
    if (nServerInfo *info = GetBigServerInfoCommon(message))
        info->SetFromMaster();
}

void nServerInfo::GiveBigServerInfoCommon(nMessage &message, const nServerInfo &info, const nDescriptor &descriptor)
{
    tJUST_CONTROLLED_PTR<nMessage> answer(new nMessage(descriptor));
    // Writes address and details through the virtual form of info. The answer is sent and flushed
    // at once to the slot the request came from.
    info.NetWrite(*answer);
    answer->SendImmediatelyAs(message.SenderID(), 0);
    nMessage::SendCollected(message.SenderID());
}

// ------------------------------------------------------------ message types

namespace
{
// The numbers are the protocol's message ids and must stay the same on all peers. 53 asks a server
// directly and draws 51, 55 asks a master about a server and draws 54, and 52 asks for the list,
// which comes as a series of 50.
nDescriptor sn_smallServerDescriptor(50, &nServerInfo::GetSmallServerInfo, "small_server", true);
nDescriptor sn_bigServerDescriptor(51, &nServerInfo::GetBigServerInfo, "big_server", true);
nDescriptor sn_smallRequestDescriptor(52, &nServerInfo::GiveSmallServerInfo, "small_request", true);
nDescriptor sn_bigRequestDescriptor(53, &nServerInfo::GiveBigServerInfo, "big_request", true);
nDescriptor sn_bigServerMasterDescriptor(54, &nServerInfo::GetBigServerInfoMaster, "big_server_master", true);
nDescriptor sn_bigRequestMasterDescriptor(55, &nServerInfo::GiveBigServerInfoMaster, "big_request_master", true);

// a browser that has not logged in anywhere takes the answers
bool sn_AcceptAnswers()
{
    // Only the three kinds of answers are let in this way; the requests 52, 53 and 55 are not
    // among them.
    unsigned short id = nCallbackAcceptPackedWithoutConnection::DescriptorID();
    return id == sn_smallServerDescriptor.ID() || id == sn_bigServerDescriptor.ID() ||
           id == sn_bigServerMasterDescriptor.ID();
}
nCallbackAcceptPackedWithoutConnection sn_acceptAnswers(&sn_AcceptAnswers);
} // namespace
