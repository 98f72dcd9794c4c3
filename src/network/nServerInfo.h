#ifndef VX_NSERVERINFO_H
#define VX_NSERVERINFO_H

// The server directory: what a server tells about itself, the server list
// that masters and browsers keep (and store in ".srv" files), the messages
// of the server-list protocol (50 to 55, all accepted from senders without
// a connection), the announcement to master servers, the answering of
// queries with its flood protection, and the browser and master roles.

#include <iosfwd>
#include <memory>

#include "nVersion.h"
#include "tArray.h"
#include "tCallback.h"
#include "tLinkedList.h"
#include "tString.h"

class nMachine;
class nMessage;
class nSocket;
class nAddress;
class nDescriptor;
class tPath;

// A server's address: connection name (host name or dotted address) and
// port, with the resolved address cached.
class nServerInfoBase
{
public:
    nServerInfoBase();
    nServerInfoBase(const tString &name, unsigned int port);
    virtual ~nServerInfoBase();
    nServerInfoBase(const nServerInfoBase &other);
    nServerInfoBase &operator=(const nServerInfoBase &other);

    const tString &GetConnectionName() const { return connectionName_; }
    unsigned int GetPort() const { return port_; }
    void SetConnectionName(const tString &name)
    {
        connectionName_ = name;
        ClearAddress();
    }
    void SetPort(unsigned int port)
    {
        port_ = port;
        ClearAddress();
    }

    void NetWrite(nMessage &message) const { DoNetWrite(message); }
    void NetRead(nMessage &message) { DoNetRead(message); }
    // fills the record about this server as answered through socket (may be null)
    void GetFrom(const nSocket *socket) { DoGetFrom(socket); }
    tString GetName() const { return DoGetName(); }

    // port and connection name
    void CopyFrom(const nServerInfoBase &other);

    // resolves name and port on first use and caches the result; on a
    // master only numeric names and the names of its master list (see
    // LookUpNames)
    const nAddress &AccessAddress() const;
    void ClearAddress() const;
    void GetAddress(nAddress &address) const;
    void SetAddress(const nAddress &address);
    // logs in to the resolved address; sn_Connect's result, 2 when unresolved
    int Connect(int loginType, const nSocket *socket = nullptr);

    // true when both addresses are resolved, equal, and the ports are equal
    bool operator==(const nServerInfoBase &other) const;
    bool operator!=(const nServerInfoBase &other) const { return !(*this == other); }

    // the sender's address text and port
    static void GetSenderData(const nMessage &message, tString &name, int &port);

    // A record of this program's own configuration (a master of the master
    // list): its host name is looked up whatever LookUpNames says.
    void SetConfigured()
    {
        configured_ = true;
        ClearAddress();
    }

    // The server that sent the message describes itself: its host is the
    // sender's, at the record's port. For a record whose name is no
    // address the program may take without a lookup.
    void TakeSenderHost(const nMessage &message);

protected:
    virtual void DoNetWrite(nMessage &message) const;
    virtual void DoNetRead(nMessage &message);
    virtual void DoGetFrom(const nSocket *socket);
    virtual tString DoGetName() const;

    // reads port and connection name (the address part of every message)
    void NetReadThis(nMessage &message);
    void NetWriteThis(nMessage &message) const;

private:
    tString connectionName_;
    unsigned int port_;
    bool configured_;
    mutable std::unique_ptr<nAddress> address_;
};

// "connection name:port"
tString ToString(const nServerInfoBase &info);

// The server a refused client is sent to.
class nServerInfoRedirect : public nServerInfoBase
{
public:
    nServerInfoRedirect(const tString &name, unsigned int port) : nServerInfoBase(name, port) {}
};

// One entry of the server list.
class nServerInfo : public tListItem<nServerInfo>, public nServerInfoBase
{
public:
    // how the browser polls an entry: 0 always, 1 score bias >= 0, 2 bias > 0, else never
    // (a fixed type: a setting may hold any number)
    enum QueryType : int
    {
        QUERY_ALL = 0,
        QUERY_OPTOUT = 1,
        QUERY_OPTIN = 2,
        QUERY_NONE = 3
    };
    // the sort key
    enum PrimaryKey
    {
        KEY_NAME = 0,
        KEY_PING = 1,
        KEY_USERS = 2,
        KEY_SCORE = 3
    };

    // A digest of the server's gameplay settings.
    class SettingsDigest
    {
    public:
        enum Flags
        {
            Flags_NeedLogin = 0x0001,
            Flags_NondefaultMap = 0x0002,
            Flags_TeamPlay = 0x0004,
            Flags_SettingsDigestSent = 0x8000
        };

        SettingsDigest();
        void SetFlag(Flags flag, bool on);
        bool GetFlag(Flags flag) const { return (flags_ & flag) != 0; }
        unsigned short GetFlags() const { return flags_; }

        void Write(nMessage &message) const;
        void Read(nMessage &message);

        unsigned short flags_;
        int minPlayTimeTotal_;
        int minPlayTimeOnline_;
        int minPlayTimeTeam_;
        float cycleDelay_;
        float acceleration_;
        float rubberWallHump_;
        float rubberHitWallRatio_;
        float wallsLength_;
    };

    // A list kept apart from the server list (the master list).
    typedef nServerInfo *List;

    explicit nServerInfo(bool addToList = true);
    ~nServerInfo() override;

    nServerInfo *Prev();
    static nServerInfo *GetFirstServer();

    // the factory: the browser installs one that makes its own subclass
    typedef nServerInfo *Creator();
    static Creator *SetCreator(Creator *creator);
    static nServerInfo *CreateServerInfo();

    virtual void CalcScore();
    virtual void Save(std::ostream &s) const;
    virtual void Load(std::istream &s);
    virtual void Alive();

    static void CalcScoreAll();

    // ".srv" files
    static void Save(const tPath &path, const char *filename);
    static void Load(const tPath &path, const char *filename);
    static void Save();
    static void DeleteAll(bool save = true);
    // the last loaded file name ("" after DeleteAll)
    static const tString &LastLoadedFile();

    bool Reachable() const;
    bool Polling() const;
    int Compatibility() const;

    // fields
    const tString &GetServerName() const { return name_; }
    void SetServerName(const tString &name) { name_ = name; }
    int Users() const { return users_; }
    int MaxUsers() const { return maxUsers_; }
    const tString &UserNames() const { return userNames_; }
    const tString &UserGlobalIDs() const { return userGlobalIDs_; }
    const tString &UserNamesOneLine() const { return userNamesOneLine_; }
    const tString &Options() const { return options_; }
    const tString &Url() const { return url_; }
    const tString &Release() const { return release_; }
    const nVersion &Version() const { return version_; }
    bool VersionKnown() const { return versionKnown_; }
    float Ping() const { return ping_; }
    float Score() const { return score_; }
    int ScoreBias() const { return scoreBias_; }
    void SetScoreBias(int bias) { scoreBias_ = bias; }
    int TimesNotAnswered() const { return timesNotAnswered_; }
    bool InfoReceived() const { return infoReceived_; }
    bool Answered() const { return answered_; }
    bool Listed() const { return listed_; }
    unsigned int TransactionNr() const { return transactionNr_; }
    int Method() const { return method_; }
    const tArray<unsigned int> &Key() const { return key_; }
    tArray<unsigned int> &AccessKey() { return key_; }
    void SetMethod(int method) { method_ = method; }
    int QueriesSent() const { return queried_; }
    QueryType GetQueryType() const { return queryType_; }
    const SettingsDigest &GetSettings() const { return settings_; }
    SettingsDigest &AccessSettings() { return settings_; }
    int PollID() const { return pollID_; }

    // for tests and the browser: ping and the query time
    void SetPing(float ping) { ping_ = ping; }
    void SetUsers(int users) { users_ = users; }
    void SetUserNames(const tString &names)
    {
        userNames_ = names;
        BuildUserNamesOneLine();
    }
    void SetMaxUsers(int maxUsers) { maxUsers_ = maxUsers; }
    void SetVersion(const nVersion &version) { version_ = version; }
    void SetInfoReceived(bool received) { infoReceived_ = received; }
    void SetTimesNotAnswered(int times) { timesNotAnswered_ = times; }
    void SetTransactionNr(unsigned int nr) { transactionNr_ = nr; }

    // ---- messages (handlers)
    static void GetSmallServerInfo(nMessage &message);
    static void GiveSmallServerInfo(nMessage &message);
    static void GetBigServerInfo(nMessage &message);
    static void GiveBigServerInfo(nMessage &message);
    static void GetBigServerInfoMaster(nMessage &message);
    static void GiveBigServerInfoMaster(nMessage &message);
    static nServerInfo *GetBigServerInfoCommon(nMessage &message);
    static void GiveBigServerInfoCommon(nMessage &message, const nServerInfo &info, const nDescriptor &descriptor);

    // ---- masters and announcement
    static nServerInfo *GetMasters();
    static nServerInfo *GetRandomMaster();
    // Announces this server to the master, or to every master of the list
    // (null): logs in to it, sends its small server information and waits
    // for the master to acknowledge it (20 seconds at most). Every wait
    // gives the console its turn (tConsole::Idle); once that says to give
    // up (the server quits), the announcement ends at once, no further
    // master is told, and the answer is false.
    static bool TellMasterAboutMe(nServerInfoBase *master = nullptr);
    // deletes every master (program end)
    static void DeleteMasters();

    // ---- browsing
    static void GetFromMaster(nServerInfoBase *master = nullptr, const char *suffix = "");
    static void GetFromLAN(unsigned int firstPort = 4534, unsigned int lastPort = 4544);
    static void GetFromLANContinuously(unsigned int firstPort = 4534, unsigned int lastPort = 4544);
    static void GetFromLANContinuouslyStop();
    static void StartQueryAll(QueryType queryType = QUERY_ALL);
    static bool DoQueryAll(int simultaneous);
    void QueryServer();
    void SetFromMaster();
    static void Sort(PrimaryKey key);
    void SetQueryType(QueryType type);
    void ClearInfoFlags();
    static tString MasterFile(const char *suffix);

    // ---- master role
    static void RunMaster();
    static bool IsMaster();
    // Whether a master takes a datagram from an address without a slot that
    // has not answered a cookie, by the type of its first message: the
    // answer ("big_server") to a full query it sent that address shortly
    // before (taken once), or a server ("small_server") relayed by a master
    // of its master list.
    static bool ExpectsAnswer(unsigned short descriptor, const nAddress &from);
    // Whether the address and port are those of a master of the master list
    // as it was last read (the list is not read again for the question).
    static bool IsListedMaster(const nAddress &from);
    // leaves the master role (tests)
    static void StopMaster();

    // the transaction counter (tests)
    static unsigned int &TransactionCounter();
    // the full-answer quota: -1 unlimited, 0 none, else answers left
    static int &BigRequestQuota();

    // Whether the host names of the server list are looked up (true at
    // start). A master's are not: they come from datagrams, or from a file
    // of what datagrams named, and anybody may send a name whose lookup
    // takes seconds. Its entries are then found by their names and
    // numeric addresses, and a server that describes itself is taken at
    // the address it speaks from.
    static void LookUpNames(bool lookUp);

protected:
    void DoNetWrite(nMessage &message) const override;
    void DoNetRead(nMessage &message) override;
    void DoGetFrom(const nSocket *socket) override;
    tString DoGetName() const override;

    void NetWriteThis(nMessage &message) const;
    void NetReadThis(nMessage &message);

private:
    friend class nServerInfoBrowse;
    void RemoveFromPolling();
    void BuildUserNamesOneLine();
    void TakeNewTransactionNr();

    int pollID_;
    unsigned int transactionNr_;
    int method_;
    tArray<unsigned int> key_;
    bool infoReceived_;
    bool answered_;
    int queried_;
    double timeQuerySent_;
    float ping_;
    nVersion version_;
    tString release_;
    bool versionKnown_;
    int timesNotAnswered_;
    bool listed_;
    tString name_;
    int users_;
    int maxUsers_;
    tString userNames_;
    tString userGlobalIDs_;
    tString userNamesOneLine_;
    tString options_;
    tString url_;
    float score_;
    int scoreBias_;
    QueryType queryType_;
    SettingsDigest settings_;
};

std::ostream &operator<<(std::ostream &s, const nServerInfo &info);
std::istream &operator>>(std::istream &s, nServerInfo &info);

// Functions run while this server's own record is filled; the digest being
// filled is reachable through SettingsDigest() for the duration.
class nCallbackFillServerInfo : public tCallback
{
public:
    explicit nCallbackFillServerInfo(AA_VOIDFUNC *function);
    static void FillServerInfo(nServerInfo::SettingsDigest &digest);
    static nServerInfo::SettingsDigest *SettingsDigest() { return digest_; }

private:
    static tCallback *s_anchor;
    static nServerInfo::SettingsDigest *digest_;
};

// Asked on a client for the reasons why a digest forbids playing.
class nCallbackCanPlayOnServer : public tCallbackString
{
public:
    explicit nCallbackCanPlayOnServer(STRINGRETFUNC *function);
    static tString CantPlayReasons(const nServerInfo::SettingsDigest &digest);
    static const nServerInfo::SettingsDigest *SettingsDigest() { return digest_; }

private:
    static tCallbackString *s_anchor;
    static const nServerInfo::SettingsDigest *digest_;
};

// The provider of the texts only the game knows; the last one constructed
// is the one in use.
class nServerInfoAdmin
{
public:
    nServerInfoAdmin();
    virtual ~nServerInfoAdmin();
    static nServerInfoAdmin *GetAdmin();

    virtual tString GetUsers() const = 0;
    virtual tString GetGlobalIDs() const = 0;
    virtual tString GetOptions() const = 0;
    virtual tString GetUrl() const = 0;

private:
    nServerInfoAdmin(const nServerInfoAdmin &) = delete;
    nServerInfoAdmin &operator=(const nServerInfoAdmin &) = delete;
};

// ---- flood protection

// Per machine: the times of its last 101 queries.
class nQueryMessageStats;
nQueryMessageStats &GetQueryMessageStats(nMachine &machine);

// True when a query message must be refused (second query of one packet,
// or too many from its sender or from everyone together).
bool FloodProtection(nMessage &message);

// True when a query (or, for the receive loop, a datagram) from the machine
// must be dropped: the arrival times of its last 101 queries are checked
// against "PING_FLOOD_TIME_10", "_20", "_50", "_100", each times factor.
bool FloodProtection(nMachine &machine, float factor);

// What the same test found, without a console line: the datagram is
// refused; the machine was banned by it (a first flood) or its ban lifted
// (every span four times its minimum); the threshold that flooded and its
// span. Without mayBan a flood only refuses: the refused datagram is not
// counted and nothing is banned.
struct nFloodVerdict
{
    bool refused = false;
    bool banned = false;
    bool lifted = false;
    int count = 0;
    double span = 0;
};
nFloodVerdict sn_JudgeFlood(nMachine &machine, float factor, bool mayBan);
// "Flood protection bans <name> after <count> pings in <span> seconds.\n"
tString sn_FloodBanLine(const tString &name, int count, double span);
// Whether the machine's flood ban still holds: a datagram now would not
// lift it.
bool sn_FloodBanHolds(nMachine &machine);
// Ends the machine's flood ban without a word (its record is about to go,
// and its owner tells of that); false when it was not banned.
bool sn_DropFloodBan(nMachine &machine);

// Settings: "PING_FLOOD_TIME_10" .. "PING_FLOOD_TIME_100", "PING_FLOOD_GLOBAL".
extern float sn_pingFloodTime10;
extern float sn_pingFloodTime20;
extern float sn_pingFloodTime50;
extern float sn_pingFloodTime100;
extern float sn_pingFloodGlobal;
// "SERVER_DNS"
extern tString sn_serverDNS;
// "BROWSER_QUERY_DELAY_SINGLE", "BROWSER_QUERY_DELAY_GLOBAL",
// "BROWSER_NUM_QUERIES", "BROWSER_CONTACTLOSS"
extern float sn_queryDelaySingle;
extern float sn_queryDelayGlobal;
extern int sn_numQueries;
extern int sn_contactLoss;

// The "ADD_MASTER_SERVER" command: host name and optional port (4533).
void sn_AddMasterServer(std::istream &s);
// Its arguments; false when they name no master.
bool sn_ReadMasterServer(std::istream &s, tString &host, int &port);

// The machine record of the global query check (address text empty).
nMachine &sn_GlobalQueryMachine();

// The wall clock of the directory's timing (query times, pings, the master
// list's rereading, a master's time limits); tests install their own
// (null: the real one).
double sn_DirectoryNow();
typedef double (*sn_DirectoryClock)();
void sn_SetDirectoryClock(sn_DirectoryClock clock);

// Puts the directory's state back to its start (tests): empties the
// server and master lists, the quota, the per-packet flag and the roles.
void sn_ResetServerDirectory();

#endif
