// The browser and the master roles of the server-list protocol: fetching
// the list from a master or the local network, polling the listed servers,
// sorting, and the master's step that collects announcements and hands
// its list out.

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

#include "nDescriptor.h"
#include "nLogin.h"
#include "nMessage.h"
#include "nNetwork.h"
#include "nServerDirectory.h"
#include "nServerInfo.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tDirectories.h"
#include "tLocale.h"
#include "tRandom.h"
#include "tSysTime.h"
#include "tToDo.h"

// Works on the shared list in nServerDirectoryState in three ways: a fetch fills it, a poll
// refreshes it and a master hands it out. A fetch loads the saved entries, sends a request and
// lets GetSmallServerInfo merge what arrives. For a poll, StartQueryAll must run first; DoQueryAll
// is then called until it returns false, and passes entries one by one to QueryServer. RunMaster
// is a step to be called again and again, and feeds each client slot from its own cursor.
// QueryServer may delete the entry it is called on, so code that walks the list moves on before
// calling it.
float sn_queryDelaySingle = 0.5f;
// The shortest time between two working steps of DoQueryAll, each of which starts at most one
// query: 0.025 seconds allows about 40 queries a second.
float sn_queryDelayGlobal = 0.025f;
int sn_numQueries = 3;
// Compared with timesNotAnswered_. A new record starts at 5, above the default of 4, and so counts
// as lost until it answers; a setting of 6 or more would make a master hand out servers that have
// not answered yet.
int sn_contactLoss = 4;

static tSettingItem<float> sn_queryDelaySingleConf("BROWSER_QUERY_DELAY_SINGLE", sn_queryDelaySingle);
static tSettingItem<float> sn_queryDelayGlobalConf("BROWSER_QUERY_DELAY_GLOBAL", sn_queryDelayGlobal);
static tSettingItem<int> sn_numQueriesConf("BROWSER_NUM_QUERIES", sn_numQueries);
static tSettingItem<int> sn_contactLossConf("BROWSER_CONTACTLOSS", sn_contactLoss);

namespace
{
// a is newer than b, transaction numbers wrapping
bool sn_Newer(unsigned int a, unsigned int b)
{
    // The unsigned difference read as signed gives the shorter way round the number circle: 2
    // against 0xFFFFFFFF gives 3, so 2 is newer. Equal numbers give 0, which is not newer.
    return static_cast<int>(a - b) > 0;
}

// An entry with an answer on record is judged by its failed rounds alone. One without an answer is
// also lost once a fourth query has gone out, even if its failed rounds are still below
// sn_contactLoss.
bool sn_Lost(const nServerInfo &s)
{
    if (s.Answered())
        return s.TimesNotAnswered() >= sn_contactLoss;
    return s.QueriesSent() > 3 || s.TimesNotAnswered() >= sn_contactLoss;
}

nDescriptor &sn_Descriptor(unsigned short id)
{
    // The id must belong to a registered descriptor, as the result is dereferenced at once. The
    // callers here pass 50, 52, 53 and 55, which are defined at the end of nServerInfo.cpp.
    return *nDescriptor::Find(id);
}

unsigned long long sn_AnswerKey(const nAddress &address)
{
    // The port fills the low 16 bits and the host the bits above, so two servers on one host get
    // different keys. A host value of 0x0A000001 with port 4534 (0x11B6) gives 0x0A00000111B6.
    return (static_cast<unsigned long long>(address.GetHost()) << 16) | (address.GetPort() & 0xFFFFu);
}

// How long after a full query its answer is taken without a cookie: the
// answer of a server that was slow or busy still counts.
const double sn_answerSeconds = 10;
// How many queries are remembered at once; the list of a master is polled
// a few at a time, so this is never reached in normal use.
const size_t sn_answersRemembered = 4096;

void sn_ExpectAnswer(const nAddress &address)
{
    std::map<unsigned long long, double> &expected = sn_Directory().expectedAnswers;
    double now = sn_DirectoryNow();
    // Expired notes are cleared out only when the map is full. If 4096 are still running after
    // that, the new query goes unnoted, which bounds the memory used.
    if (expected.size() >= sn_answersRemembered)
    {
        for (auto it = expected.begin(); it != expected.end();)
            it = it->second < now ? expected.erase(it) : std::next(it);
        if (expected.size() >= sn_answersRemembered)
            return;
    }
    // Asking the same address again overwrites its deadline, so the ten seconds run from the
    // latest query and an address holds one note at most.
    expected[sn_AnswerKey(address)] = now + sn_answerSeconds;
}

// prints the status line each time the count has grown by ten
void sn_ReportProgress(int &reported)
{
    int count = sn_Directory().smallServersReceived;
    if (count >= reported + 10)
    {
        // Rounds down to a full ten, so a burst prints one line: with 27 received and 10 reported,
        // the line says 20 and the next one is due at 30.
        reported = count / 10 * 10;
        con << tOutput("$network_master_status", reported);
    }
}
} // namespace

bool nServerInfo::IsMaster()
{
    return sn_Directory().isMaster;
}

// Takes back the three flags that RunMaster sets on each step, so it has an effect only once
// RunMaster is no longer called. The list and the transaction counter stay as they are.
void nServerInfo::StopMaster()
{
    sn_Directory().isMaster = false;
    sn_Directory().acceptBroadcast = false;
    sn_Directory().lookUpNames = true;
}

tString nServerInfo::MasterFile(const char *suffix)
{
    tString name("frommaster");
    name += suffix;
    name += ".srv";
    return name;
}

// ------------------------------------------------------------ receiving the list

void nServerInfo::GetSmallServerInfo(nMessage &message)
{
    // A server that is not a master ignores announcements. A browser and a master both come
    // through here, but part ways below over trust in the entry, saving and the transaction
    // number.
    nServerDirectoryState &state = sn_Directory();
    if (sn_GetNetState() == nSERVER && !state.isMaster)
        return;

    nServerInfoBase base;
    base.NetRead(message);
    ++state.smallServersReceived;

    nServerInfo *entry = nullptr;
    int otherPorts = 0;
    for (nServerInfo *s = GetFirstServer(); s; s = s->Next())
    {
        // An entry is the same server when name and port both agree. Entries with the same name
        // and another port are counted, and the 34th of them is taken over for the new port, so
        // one name cannot grow the list without end.
        if (s->GetConnectionName() != base.GetConnectionName())
            continue;
        if (s->GetPort() == base.GetPort())
        {
            entry = s;
            break;
        }
        // one name may stand for many servers; past that many, entries
        // are reused
        if (++otherPorts > 33)
        {
            entry = s;
            break;
        }
    }
    // With no match by name, an entry whose known address is the sender's is taken instead, so a
    // server that changed its name keeps its record.
    if (!entry && !message.End())
    {
        const nAddress &sender = peers[message.SenderID() < 34 ? message.SenderID() : 33];
        for (nServerInfo *s = GetFirstServer(); s; s = s->Next())
            if (s->AccessAddress().IsSet() && nAddress::Compare(s->AccessAddress(), sender) == 0)
            {
                entry = s;
                break;
            }
    }

    if (entry)
    {
        // Must come before the record is changed: it looks at the failed rounds to decide whether
        // a master gives the entry a new transaction number.
        entry->Alive();
        if (entry->GetConnectionName() != base.GetConnectionName() && ToString(*entry) != ToString(base))
        {
            if (state.isMaster)
                con << "Updated server: " << st_ColorCodesShown(ToString(base)) << "\n";
        }
    }
    else
    {
        entry = CreateServerInfo();
        if (state.isMaster)
            con << "Received new server: " << st_ColorCodesShown(ToString(base)) << "\n";
        // A master starts a new server with 5 failed rounds, which holds it back from browsers and
        // triggers the query below. A browser starts it at 0, because a master leaves lost servers
        // out of what it sends.
        entry->timesNotAnswered_ = state.isMaster ? 5 : 0;
    }

    entry->CopyFrom(base);
    // A server announcing itself to a master (it logged in to do so) is at
    // the host it speaks from: a master looks no name up. A server relayed
    // by another master keeps its name alone until it announces itself.
    int const sender = message.SenderID();
    if (state.isMaster && sender >= 1 && sender <= MAXCLIENTS && !entry->AccessAddress().IsSet())
        entry->TakeSenderHost(message);
    // GetFromMaster looks at this mark when the transfer is over; entries that came from the file
    // do not have it.
    entry->listed_ = true;
    if (entry->name_.Empty())
        entry->name_ = ToString(base);
    // Starts a new round, so the next query counts towards timesNotAnswered_ again.
    entry->queried_ = 0;

    if (state.isMaster)
    {
        if (entry->timesNotAnswered_ > 0)
        {
            // There is one slot for a server to be asked soon. An earlier occupant is queried now
            // instead of being forgotten, and the slot is emptied first because that query may
            // delete it. The new entry waits until RunMaster finds its five seconds over.
            nServerInfo *previous = state.querySoon;
            state.querySoon = nullptr;
            if (previous && previous != entry)
                previous->QueryServer();
            state.querySoon = entry;
            state.querySoonLimit = sn_DirectoryNow() + 5;
        }
        if (!message.End())
        {
            // The number another master sent belongs to that master's own count. It is read past
            // and dropped, and the entry keeps the number taken from this master's counter.
            int dropped = 0;
            message >> dropped;
        }
        if (!state.lastLoaded.Empty())
            Save();
    }
    else if (!message.End())
    {
        // A browser keeps the master's number. The newest one it holds goes out with the next
        // request, so the master can tell which entries have changed since.
        int nr = 0;
        message >> nr;
        entry->transactionNr_ = static_cast<unsigned int>(nr);
    }
}

// ------------------------------------------------------------ polling

void nServerInfo::SetQueryType(QueryType type)
{
    queryType_ = type;
}

void nServerInfo::ClearInfoFlags()
{
    infoReceived_ = false;
    answered_ = false;
    ping_ = 10;
}

void nServerInfo::SetFromMaster()
{
    ping_ = 0.999f;
    users_ = 0;
    userNames_ = "Sever polled over master server, no reliable user data available.";
    userNamesOneLine_ = userNames_;
    userGlobalIDs_ = "";
    infoReceived_ = true;
    CalcScore();
}

void nServerInfo::QueryServer()
{
    nServerDirectoryState &state = sn_Directory();

    bool direct = queryType_ == QUERY_ALL || (queryType_ == QUERY_OPTOUT && scoreBias_ >= 0) ||
                  (queryType_ == QUERY_OPTIN && scoreBias_ > 0);
    bool viaMaster = false;
    if (!direct)
    {
        // The name is still the "host:port" text and no answer has come, so nothing is known about
        // the server yet: the first master in the list is asked for its details.
        if (name_ == ToString(*this) && !answered_)
            viaMaster = true;
        else if (timesNotAnswered_ == 0)
        {
            // With no failed round on record, a draw below 0.9 settles for the master's word. The
            // remaining draws, and entries that did fail, fall through to a direct query even
            // though the query type did not ask for one.
            static tReproducibleRandomizer *randomizer = new tReproducibleRandomizer();
            if (randomizer->Get() < 0.9f)
            {
                SetFromMaster();
                return;
            }
        }
    }

    if (timesNotAnswered_ > (state.isMaster ? 30 : 10))
    {
        // the newest transaction number must survive, or a browser asking
        // for changes since it would miss some
        nServerInfo *highest = nullptr;
        for (nServerInfo *s = GetFirstServer(); s; s = s->Next())
            if (s != this && (!highest || sn_Newer(s->transactionNr_, highest->transactionNr_)))
                highest = s;
        if (highest && sn_Newer(transactionNr_, highest->transactionNr_))
            highest->transactionNr_ = transactionNr_;
        if (state.isMaster)
            con << "Deleted unreachable server: " << st_ColorCodesShown(ToString(*this)) << "\n";
        // The entry is gone after this. Nothing below may run, and no caller may touch the entry
        // once QueryServer has returned.
        delete this;
        return;
    }

    // pollID_ is the entry's index in the polling vector. An entry that is asked again while still
    // waiting keeps its slot instead of getting a second one.
    if (pollID_ < 0)
    {
        pollID_ = static_cast<int>(state.polling.size());
        state.polling.push_back(this);
    }

    if (viaMaster)
    {
        nServerInfo *master = state.masterList;
        if (master && master->AccessAddress().IsSet())
        {
            tJUST_CONTROLLED_PTR<nMessage> request(new nMessage(sn_Descriptor(55)));
            nServerInfoBase::NetWriteThis(*request);
            sn_SendToAddress(*request, master->AccessAddress());
        }
    }
    else if (AccessAddress().IsSet())
    {
        tJUST_CONTROLLED_PTR<nMessage> request(new nMessage(sn_Descriptor(53)));
        sn_SendToAddress(*request, AccessAddress());
        sn_ExpectAnswer(AccessAddress());
    }

    // This part runs even when no address was known and nothing was sent, so an entry whose name
    // does not resolve also collects failed rounds and is dropped in the end.
    timeQuerySent_ = sn_DirectoryNow();
    // Only the first query of a round counts as a failure, and the answer sets the count back to
    // 0. Three queries to a silent server therefore add 1, not 3.
    if (queried_ == 0)
    {
        ++timesNotAnswered_;
        if (state.isMaster)
        {
            if (timesNotAnswered_ == sn_contactLoss)
                con << "Lost contact with server: " << st_ColorCodesShown(ToString(*this)) << "\n";
            else if (timesNotAnswered_ == 2)
                con << "Starting to lose contact with server: " << st_ColorCodesShown(ToString(*this)) << ", name \"" << name_
                    << "\"\n";
        }
    }
    ++queried_;
}

void nServerInfo::StartQueryAll(QueryType queryType)
{
    nServerDirectoryState &state = sn_Directory();
    Sort(KEY_SCORE);
    // Set after Sort, which relinks the list: the poll has to begin at the entry with the best
    // score.
    state.queryCursor = GetFirstServer();
    // Ends because each call shortens the vector, which depends on each polled entry's pollID_
    // being its own index.
    while (!state.polling.empty())
        state.polling.back()->RemoveFromPolling();

    for (nServerInfo *s = GetFirstServer(); s; s = s->Next())
    {
        s->SetQueryType(queryType);
        // Drops the kept address and works it out again here, so that a changed name is noticed
        // and any waiting for a lookup happens before queries are timed.
        s->ClearAddress();
        s->AccessAddress();
        s->queried_ = 0;
        s->infoReceived_ = false;
        if (s->timesNotAnswered_ > 0)
            s->answered_ = false;
    }

    // servers that have not answered for a while are dropped, the worst
    // first, as long as there are too many of them
    int limit = state.isMaster ? 30 : 10;
    int maxCount = state.isMaster ? 10 : 5;
    int maxSum = state.isMaster ? 300 : 50;
    int lastSum = -1;
    for (;;)
    {
        int count = 0, sum = 0;
        bool allFailing = true;
        nServerInfo *worst = nullptr;
        for (nServerInfo *s = GetFirstServer(); s; s = s->Next())
        {
            if (s->timesNotAnswered_ <= 0)
                allFailing = false;
            if (s->timesNotAnswered_ < 1 || s->timesNotAnswered_ > limit)
                continue;
            ++count;
            sum += s->timesNotAnswered_;
            if (!worst || s->timesNotAnswered_ > worst->timesNotAnswered_)
                worst = s;
        }
        // When no entry has a clean count, nothing is trimmed, so a browser that is itself offline
        // does not empty its list here. Otherwise the entry with the most failures goes and the
        // counts are taken anew: a browser with 6 failing entries deletes one and stops at 5.
        if (allFailing || !worst || sum == lastSum)
            break;
        if (!(count > maxCount || (sum > maxSum && worst->timesNotAnswered_ >= sn_contactLoss)))
            break;
        lastSum = sum;
        delete worst;
    }
}

bool nServerInfo::DoQueryAll(int simultaneous)
{
    nServerDirectoryState &state = sn_Directory();
    double now = sn_DirectoryNow();
    if (now < state.nextPollTime)
        return true;
    state.nextPollTime = now + sn_queryDelayGlobal;

    // queries that went unanswered too long make room
    std::vector<nServerInfo *> timedOut;
    // The entries are collected first because RemoveFromPolling reorders the vector that this loop
    // walks.
    for (nServerInfo *s : state.polling)
        if (s->timeQuerySent_ < now - sn_queryDelaySingle)
            timedOut.push_back(s);
    for (nServerInfo *s : timedOut)
        s->RemoveFromPolling();

    if (static_cast<int>(state.polling.size()) < simultaneous && state.queryCursor)
    {
        nServerInfo *entry = state.queryCursor;
        // The cursor moves on before the query, since QueryServer may delete the entry.
        state.queryCursor = entry->Next();
        if (!entry->infoReceived_ && entry->pollID_ < 0 && entry->queried_ <= sn_numQueries)
            entry->QueryServer();
    }

    sn_Receive();
    sn_SendPlanned();

    if (!state.queryCursor)
    {
        // The end of a pass. Another one starts while a query is still waiting or an entry without
        // details has been asked fewer than sn_numQueries times. Only when neither holds does the
        // caller get false.
        bool more = !state.polling.empty();
        for (nServerInfo *s = GetFirstServer(); s && !more; s = s->Next())
            if (!s->infoReceived_ && s->queried_ < sn_numQueries)
                more = true;
        Save();
        if (more)
        {
            state.queryCursor = GetFirstServer();
            return true;
        }
        return false;
    }
    return true;
}

// ------------------------------------------------------------ sorting

namespace
{
int sn_Compare(const nServerInfo &a, const nServerInfo &b, nServerInfo::PrimaryKey key)
{
    // Lost servers go to the end whatever the key. Within a group, a low ping comes first, while
    // high user counts and high scores come first.
    bool lostA = sn_Lost(a), lostB = sn_Lost(b);
    if (lostA != lostB)
        return lostA ? 1 : -1;
    switch (key)
    {
    case nServerInfo::KEY_NAME:
        if (lostA)
            return 0;
        return strcasecmp(tColoredString::RemoveColors(a.GetServerName().c_str()).c_str(),
                          tColoredString::RemoveColors(b.GetServerName().c_str()).c_str());
    case nServerInfo::KEY_PING:
        return a.Ping() < b.Ping() ? -1 : (a.Ping() > b.Ping() ? 1 : 0);
    case nServerInfo::KEY_USERS:
        return a.Users() > b.Users() ? -1 : (a.Users() < b.Users() ? 1 : 0);
    case nServerInfo::KEY_SCORE:
        return a.Score() > b.Score() ? -1 : (a.Score() < b.Score() ? 1 : 0);
    }
    return 0;
}
} // namespace

void nServerInfo::Sort(PrimaryKey key)
{
    std::vector<nServerInfo *> entries;
    for (nServerInfo *s = GetFirstServer(); s; s = s->Next())
        entries.push_back(s);
    std::stable_sort(entries.begin(), entries.end(),
                     [key](const nServerInfo *a, const nServerInfo *b) { return sn_Compare(*a, *b, key) < 0; });
    nServerDirectoryState &state = sn_Directory();
    for (nServerInfo *s : entries)
        s->Remove();
    // Insert puts an entry at the front, so going from last to first leaves the first sorted entry
    // at the head. The entries are relinked, not copied, so pointers to them stay valid.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        (*it)->Insert(state.serverList);
}

// ------------------------------------------------------------ fetching

void nServerInfo::GetFromMaster(nServerInfoBase *master, const char *suffix)
{
    nServerDirectoryState &state = sn_Directory();
    state.acceptMaster = true;
    if (!master)
        master = GetRandomMaster();
    if (!master)
    {
        state.acceptMaster = false;
        return;
    }

    // Saves the current list under its old file name and empties it before the master's file is
    // loaded; otherwise entries of the two lists would mix.
    DeleteAll(true);
    tString file = MasterFile(suffix);
    Load(tDirectories::Var(), file.c_str());
    bool known = GetFirstServer() != nullptr;
    unsigned int newest = 0;
    for (nServerInfo *s = GetFirstServer(); s; s = s->Next())
        if (s == GetFirstServer() || sn_Newer(s->transactionNr_, newest))
            newest = s->transactionNr_;

    con << tOutput("$network_master_connecting", st_ColorCodesShown(master->GetConnectionName()));
    int result = master->Connect(Login_Post0252);
    if (result == 2)
    {
        tConsole::Message(tOutput("$network_master_denied_title"), tOutput("$network_master_denied_inter"), 20);
        state.acceptMaster = false;
        return;
    }
    if (result == 3)
    {
        state.acceptMaster = false;
        return;
    }
    if (result == 1)
    {
        if (nServerInfo *dead = GetRandomMaster())
            delete dead;
        if (state.masterList)
        {
            con << tOutput("$network_master_timeout_retry");
            GetFromMaster(nullptr, "");
            return;
        }
        tConsole::Message(tOutput("$network_master_timeout_title"), tOutput("$network_master_timeout_inter"), 3600);
        state.acceptMaster = false;
        return;
    }

    con << tOutput("$network_master_reqlist");
    tJUST_CONTROLLED_PTR<nMessage> request(new nMessage(sn_Descriptor(52)));
    // The number is sent only when the file held entries. Without it the request carries no point
    // to count changes from.
    if (known)
        *request << static_cast<int>(newest);
    request->BroadCast(true);
    state.smallServersReceived = 0;
    int reported = 0;
    double start = tSysTimeFloat();
    // Normally ends when the master hangs up, which RunMaster does shortly after the last entry
    // has gone through. The 60 seconds bound the wait if it does not.
    while (sn_GetNetState() == nCLIENT && tSysTimeFloat() - start < 60)
    {
        sn_Receive();
        sn_SendPlanned();
        tAdvanceFrame(100000);
        st_DoToDo();
        sn_ReportProgress(reported);
    }

    con << tOutput("$network_master_finish", state.smallServersReceived);
    std::vector<nServerInfo *> unlisted;
    for (nServerInfo *s = GetFirstServer(); s; s = s->Next())
        if (!s->listed_ && s->scoreBias_ <= 0)
            unlisted.push_back(s);
    for (nServerInfo *s : unlisted)
        delete s;
    Save(tDirectories::Var(), file.c_str());
    sn_SetNetState(nSTANDALONE);
    state.acceptMaster = false;
}

namespace
{
void sn_BroadcastRequests(unsigned int firstPort, unsigned int lastPort)
{
    // The check against 65535 also ends the loop when lastPort is larger than any real port. A
    // lastPort below firstPort sends nothing.
    for (unsigned int port = firstPort; port <= lastPort && port <= 65535; ++port)
    {
        tJUST_CONTROLLED_PTR<nMessage> request(new nMessage(sn_Descriptor(52)));
        request->SendImmediatelyAs(0, 0);
        nMessage::BroadcastCollected(0, port);
        tDelay(1000);
    }
}
} // namespace

void nServerInfo::GetFromLAN(unsigned int firstPort, unsigned int lastPort)
{
    nServerDirectoryState &state = sn_Directory();
    // With no file name set, Save() does nothing, so servers found on the local network do not
    // overwrite a master's file.
    state.lastLoaded = "";
    state.acceptBroadcast = true;
    sn_SetNetState(nCLIENT);
    con << tOutput("$network_master_reqlist");
    state.smallServersReceived = 0;
    sn_BroadcastRequests(firstPort, lastPort);

    int reported = 0;
    double start = tSysTimeFloat();
    while (tSysTimeFloat() - start < 1.5)
    {
        tAdvanceFrame(10000);
        sn_Receive();
        sn_ReportProgress(reported);
    }
    con << tOutput("$network_master_finish", state.smallServersReceived);
    state.acceptBroadcast = false;
    sn_SetNetState(nSTANDALONE);
}

// Sends the requests and returns without waiting. The caller has to keep receiving, and has to
// call GetFromLANContinuouslyStop to clear the flag and leave the client state.
void nServerInfo::GetFromLANContinuously(unsigned int firstPort, unsigned int lastPort)
{
    nServerDirectoryState &state = sn_Directory();
    state.lastLoaded = "";
    state.acceptBroadcast = true;
    sn_SetNetState(nCLIENT);
    sn_BroadcastRequests(firstPort, lastPort);
}

void nServerInfo::GetFromLANContinuouslyStop()
{
    sn_Directory().acceptBroadcast = false;
    sn_SetNetState(nSTANDALONE);
}

// ------------------------------------------------------------ master

bool nServerInfo::ExpectsAnswer(unsigned short descriptor, const nAddress &from)
{
    nServerDirectoryState &state = sn_Directory();
    if (!state.isMaster)
        return false;
    if (descriptor == 51)
    {
        auto it = state.expectedAnswers.find(sn_AnswerKey(from));
        if (it == state.expectedAnswers.end())
            return false;
        bool const due = sn_DirectoryNow() <= it->second;
        // One query lets one answer through: the note goes whether or not it was in time, so a
        // second answer from the same address finds none.
        state.expectedAnswers.erase(it);
        return due;
    }
    return descriptor == 50 && IsListedMaster(from);
}

// A master without a known address matches nobody.
bool nServerInfo::IsListedMaster(const nAddress &from)
{
    for (nServerInfo *master = sn_Directory().masterList; master; master = master->Next())
        if (master->AccessAddress().IsSet() && nAddress::Compare(master->AccessAddress(), from) == 0)
            return true;
    return false;
}

void nServerInfo::RunMaster()
{
    nServerDirectoryState &state = sn_Directory();
    state.isMaster = true;
    state.acceptBroadcast = true;
    state.lookUpNames = false;

    double now = sn_DirectoryNow();
    if (state.querySoon && now > state.querySoonLimit)
    {
        nServerInfo *entry = state.querySoon;
        state.querySoon = nullptr;
        entry->QueryServer();
    }

    // 0 means the counter has not been set yet. It starts one past the newest loaded number, so
    // changes made from now on look newer to browsers that hold the old list. A highest value of
    // 0xFFFFFFFF would give 0 and becomes 1.
    if (state.transactionCounter == 0)
    {
        unsigned int highest = 0;
        bool any = false;
        for (nServerInfo *s = GetFirstServer(); s; s = s->Next())
            if (!any || sn_Newer(s->transactionNr_, highest))
            {
                highest = s->transactionNr_;
                any = true;
            }
        state.transactionCounter = any ? highest + 1 : 1;
        if (state.transactionCounter == 0)
            state.transactionCounter = 1;
    }

    for (int client = MAXCLIENTS; client >= 1; --client)
    {
        if (!sn_Connections[client].socket)
            continue;
        int pending = sn_MessagesPending(client);
        // The list is through and nothing is outstanding, so the client goes in 0.2 seconds. The
        // minimum keeps the first deadline: set to 100.2 at time 100, it is still 100.2 at time
        // 100.1.
        if (state.requested[client] && !state.transmitCursor[client] && pending == 0)
            state.disconnectTime[client] = std::min(state.disconnectTime[client], now + 0.2);
        if (now > state.disconnectTime[client])
        {
            sn_DisconnectUser(client, tOutput("$network_kill_servercomplete"));
            continue;
        }
        // the login set the disconnect time 70 seconds ahead
        if (!state.requested[client] && now > state.disconnectTime[client] - 60)
        {
            sn_DisconnectUser(client, tOutput("$network_kill_timeout"));
            continue;
        }
        if (pending > 2)
            continue;
        // Tops the client up to 11 outstanding messages: with 2 pending, 9 more go out. Entries
        // that are skipped below use up none of this.
        int budget = 11 - pending;
        while (budget > 0 && state.transmitCursor[client])
        {
            nServerInfo *entry = state.transmitCursor[client];
            state.transmitCursor[client] = entry->Next();
            if (entry->timesNotAnswered_ >= sn_contactLoss)
                continue;
            if (!state.sendAll[client] && !sn_Newer(entry->transactionNr_, state.lastKnown[client]))
                continue;
            tJUST_CONTROLLED_PTR<nMessage> small(new nMessage(sn_Descriptor(50)));
            // Names the base class so that just port and name are written; the number that follows
            // is what GetSmallServerInfo reads on the other side.
            entry->nServerInfoBase::NetWriteThis(*small);
            *small << static_cast<int>(entry->transactionNr_);
            small->Send(client, 0, true);
            --budget;
        }
    }

    sn_Receive();
    sn_SendPlanned();
}

static void login_callback()
{
    int user = nCallbackLoginLogout::User();
    if (user < 1 || user > MAXCLIENTS)
        return;
    nServerDirectoryState &state = sn_Directory();
    // Clears what the slot's last user left behind. Until a request says otherwise the user is due
    // the whole list, and the 70 seconds are what RunMaster measures its limits against.
    state.transmitCursor[user] = nullptr;
    state.lastKnown[user] = 0;
    state.sendAll[user] = true;
    state.requested[user] = false;
    state.disconnectTime[user] = sn_DirectoryNow() + 70;
}
static nCallbackLoginLogout sn_masterLoginLogout(&login_callback);

// ------------------------------------------------------------ reset

void sn_ResetServerDirectory()
{
    // The entries go first, because their destructors still use the polling vector and the cursors
    // that are reset below. Nothing is saved.
    nServerInfo::DeleteAll(false);
    nServerInfo::DeleteMasters();
    nServerDirectoryState &state = sn_Directory();
    state.creator = nullptr;
    state.transactionCounter = 0;
    state.acceptBroadcast = false;
    state.acceptMaster = false;
    state.polling.clear();
    state.queryCursor = nullptr;
    state.smallServersReceived = 0;
    state.nextPollTime = 0;
    state.isMaster = false;
    state.lookUpNames = true;
    for (int i = 0; i < MAXCLIENTS + 2; ++i)
    {
        state.transmitCursor[i] = nullptr;
        state.lastKnown[i] = 0;
        state.sendAll[i] = false;
        state.requested[i] = false;
        state.disconnectTime[i] = 0;
    }
    state.querySoon = nullptr;
    state.querySoonLimit = 0;
    state.expectedAnswers.clear();
    state.bigRequestQuota = 0;
    state.firstQueryOfPacket = true;
    state.pollAnswersLogged = 0;
    state.mastersRead = false;
    state.mastersReadTime = 0;
    sn_ForgetGlobalQueries();
}
