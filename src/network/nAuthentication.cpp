// The login process: one per client machine, from the request to the
// result callback. See nAuthentication.h for the threads.

#include "nAuthentication.h"

#include <atomic>
#include <netinet/in.h>
#include <deque>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include <zthread/Exceptions.h>
#include <zthread/FastMutex.h>
#include <zthread/Guard.h>
#include <zthread/LockedQueue.h>
#include <zthread/Runnable.h>
#include <zthread/Task.h>
#include <zthread/PoolExecutor.h>

#include "nConnection.h"
#include "nDescriptor.h"
#include "nLogin.h"
#include "nMachine.h"
#include "nMessage.h"
#include "nNetObject.h"
#include "nNetwork.h"
#include "nServerInfo.h"
#include "nServerMessages.h"
#include "nSocket.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tHttpGet.h"
#include "tRecorder.h"
#include "tReferencable.h"
#include "tSysTime.h"
#include "tToDo.h"

bool sn_globalID = false;
bool sn_trustLAN = false;
tString sn_authorityBlacklist;
tString sn_authorityWhitelist;
static tSettingItem<bool> sn_globalIDConf("GLOBAL_ID", sn_globalID);
static tSettingItem<bool> sn_trustLANConf("TRUST_LAN", sn_trustLAN);
static tConfItemLine sn_authorityBlacklistConf("AUTHORITY_BLACKLIST", sn_authorityBlacklist);
static tConfItemLine sn_authorityWhitelistConf("AUTHORITY_WHITELIST", sn_authorityWhitelist);
// the server's guard, not the game: a map may not change these
static tConfItemGuard const sn_guardedAuthenticationConf{&sn_authorityBlacklistConf, &sn_authorityWhitelistConf, &sn_globalIDConf,
                                           &sn_trustLANConf};

// 32 characters, beginning with a dot
char const *const sn_authorityDomainSuffix = ".authentication.velmorix.example";

float nAuthentication::loginTimeout = 120;
int const nAuthentication::loginWorkers;
// a worker and a lookup place for every client the server admits: as a
// machine runs one step at a time, whatever the other machines' steps wait
// for, a machine's step finds a worker, and its lookup a place, at once
static_assert(nAuthentication::loginWorkers == MAXCLIENTS, "a login worker for each client");
static_assert(nAuthentication::loginWorkers == tHttpGet::clientPlaces, "a login worker for each client lookup place");

namespace
{
nAuthentication::UserPasswordCallback *sn_passwordCallback = nullptr;
nAuthentication::LoginResultCallback *sn_resultCallback = nullptr;

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
} // namespace

nAuthorityName sn_ParseAuthority(const tString &written)
{
    nAuthorityName out;
    enum
    {
        Host,
        Port,
        Path
    } phase = Host;
    std::string host, port, path;
    bool dot = false, letter = false;
    long portNumber = 0;
    char const *c = written.c_str();
    for (int i = 0; i < written.VisibleLen(); ++i)
    {
        char ch = c[i];
        if (phase == Host)
        {
            if (ch == '.')
            {
                host += ch;
                dot = true;
            }
            else if (IsLetter(ch) || IsDigit(ch))
            {
                host += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                letter = letter || IsLetter(ch);
            }
            else if (ch == ':')
            {
                port += ch;
                phase = Port;
            }
            else if (ch == '/')
            {
                path += '/';
                phase = Path;
            }
            else if (ch == '+' || ch == '-' || ch == '=' || ch == '_')
                host += ch;
            else
            {
                out.error = "$login_error_invalidurl_illegal_hostname";
                return out;
            }
        }
        else if (phase == Port)
        {
            if (IsDigit(ch))
            {
                port += ch;
                if (portNumber < 100000)
                    portNumber = portNumber * 10 + (ch - '0');
            }
            else if (ch == '/')
            {
                path += '/';
                phase = Path;
            }
            else
            {
                out.error = "$login_error_invalidurl_illegal_port";
                return out;
            }
        }
        else
        {
            if (ch == '/' && !path.empty() && path.back() == '/')
            {
                out.error = "$login_error_invalidurl_slash";
                return out;
            }
            if (IsLetter(ch) || IsDigit(ch) || ch == '/' || ch == '.' || ch == '~' || ch == '+' || ch == '-' ||
                ch == '=' || ch == '_')
                path += ch;
            else
            {
                out.error = "$login_error_invalidurl_illegal_path";
                return out;
            }
        }
    }
    if (!path.empty() && path.back() == '/')
    {
        out.error = "$login_error_invalidurl_slash";
        return out;
    }
    if (portNumber == 80)
    {
        out.error = "$login_error_invalidurl_defaultport";
        return out;
    }
    if (!letter)
    {
        out.error = "$login_error_invalidurl_rawip";
        return out;
    }

    std::string authority = host + port;
    std::string full = authority;
    std::string const suffix = sn_authorityDomainSuffix;
    if (!host.empty() && !dot)
        full = host + suffix + port;
    else if (dot && host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0)
        authority = host.substr(0, host.size() - suffix.size()) + port;
    out.authority = tString((authority + path).c_str());
    out.fullAuthority = tString((full + path).c_str());
    out.host = tString(host.c_str());
    return out;
}

// ---------------------------------------------------------------------------
// the process

namespace
{
class nLoginProcess;
typedef void (nLoginProcess::*nLoginStep)();

// Remembers whether the last login of a machine failed.
class nLoginPersistence : public nMachineDecorator
{
public:
    explicit nLoginPersistence(nMachine &machine) : nMachineDecorator(machine) {}
    void OnDestroy() override { delete this; }
    bool failed = false;

    static nLoginPersistence &Find(nMachine &machine)
    {
        nLoginPersistence *p = machine.GetDecorator<nLoginPersistence>();
        return p ? *p : *new nLoginPersistence(machine);
    }
};

// One step (a member function without arguments) of one process. It holds
// a reference to the process; a step run on a thread hands that reference to
// the main thread afterwards, so that a process is only ever destroyed on the
// main thread.
template <class T>
class nMemberFunctionRunnerTemplate : public ZThread::Runnable
{
public:
    typedef void (T::*Step)();

    nMemberFunctionRunnerTemplate(T *process, Step step) : process_(process), step_(step) { process_->AddRef(); }
    ~nMemberFunctionRunnerTemplate() override
    {
        // (after the worker's last use: see ran_)
        (void)ran_.load(std::memory_order_acquire);
        if (process_)
            process_->Release();
    }
    nMemberFunctionRunnerTemplate(const nMemberFunctionRunnerTemplate &) = delete;
    nMemberFunctionRunnerTemplate &operator=(const nMemberFunctionRunnerTemplate &) = delete;

    // on an executor thread
    void run() override;
    // runs the step on the main thread
    void RunHere()
    {
        if (step_)
            (process_->*step_)();
    }
    T *Process() const { return process_; }
    // the reference a step on a thread handed back: it ran no step here
    bool HandedBack() const { return !step_; }

private:
    // takes over a reference already counted; runs no step
    explicit nMemberFunctionRunnerTemplate(T *process) : process_(process), step_(nullptr) {}

    T *process_;
    Step step_;
    // A task handed to the workers is freed by the last holder of ZThread's
    // Task, the worker or the main thread. That count is kept inside
    // ZThread, whose atomic instructions ThreadSanitizer does not see: a
    // task the main thread frees after the worker ran it would read as a
    // race with the worker's use of it. The worker's last word and the
    // destructor's first show the order the count gives; what either does
    // to the task beyond that order is still seen.
    std::atomic<bool> ran_{false};
};

typedef nMemberFunctionRunnerTemplate<nLoginProcess> nLoginTask;

// background steps running or queued on the executor
std::atomic<int> sn_background{0};

typedef ZThread::LockedQueue<nLoginTask *, ZThread::FastMutex> nForegroundQueue;

// never destroyed: a login thread may still finish while the program ends
nForegroundQueue &Pending()
{
    static nForegroundQueue *pending = new nForegroundQueue;
    return *pending;
}

// main thread only
std::deque<nLoginTask *> &PendingForBreak()
{
    static std::deque<nLoginTask *> queue;
    return queue;
}

// drops the steps waiting for a round break
void ForgetPendingForBreak()
{
    std::deque<nLoginTask *> &queue = PendingForBreak();
    while (!queue.empty())
    {
        delete queue.front();
        queue.pop_front();
    }
}

// The steps that may block (an authority's answers) run on a pool of
// nAuthentication::loginWorkers threads, started together when the first
// step needs one (growing the pool a thread at a time stalled the loop at
// every growth), so that nobody can make the process grow threads beyond
// that by logging in. A step waits for a worker in its
// machine's share (one running, one waiting at most), so that no machine's
// steps keep another's waiting for more than the steps running. Main
// thread only, like everything but the workers' steps and the pool's start.
struct nBackgroundSteps
{
    // never destroyed, like the queue; set once the pool runs (Pool)
    ZThread::PoolExecutor *executor = nullptr;
    // The pool is made on a thread of its own: each of its threads is
    // started only once the one before it ran, and on a busy machine the
    // loop would stand still while each waited for a core. Its deferred
    // call hands the steps that waited meanwhile to the pool.
    std::thread starter;
    std::atomic<ZThread::PoolExecutor *> made{nullptr};
    // every machine's waiting steps, the oldest first
    std::deque<nLoginTask *> waiting;
    int running = 0; // handed to the pool and not yet handed back
    struct Share
    {
        int running = 0;
        int waiting = 0;
    };
    std::map<std::string, Share> perMachine; // by host; none without a step
};

nBackgroundSteps &Background()
{
    static nBackgroundSteps *steps = new nBackgroundSteps;
    return *steps;
}

void FinishAll();
void DispatchBackground();
void BackgroundStepDone(nLoginProcess *process);

void ScheduleForegroundTask(nLoginTask *task)
{
    // LockedQueue throws Cancellation_Exception ("Canceled") once cancelled
    Pending().add(task);
    st_ToDo(&FinishAll);
}

void ScheduleForeground(nLoginProcess *process, nLoginStep step)
{
    ScheduleForegroundTask(new nLoginTask(process, step));
}

void ScheduleBackground(nLoginProcess *process, nLoginStep step);

void FinishAll()
{
    while (true)
    {
        nLoginTask *task = nullptr;
        {
            nForegroundQueue &pending = Pending();
            if (pending.empty())
                return;
            try
            {
                task = pending.next();
            }
            catch (ZThread::Synchronization_Exception &)
            {
                return;
            }
        }
        std::unique_ptr<nLoginTask> owned(task);
        owned->RunHere();
        if (owned->HandedBack())
            BackgroundStepDone(owned->Process());
    }
}

class nLoginProcess : public nMachineDecorator,
                      public nKrawall::nCheckResult,
                      public nKrawall::nPasswordCheckData,
                      public tReferencable<nLoginProcess, ZThread::FastMutex>
{
public:
    nLoginProcess(nMachine &machine, int owner)
        : nMachineDecorator(machine), owner_(owner), started_(nMachine::Now()), machineKey_(machine.GetIP().c_str())
    {
        clientMachine = machineKey_;
        // the self reference: kept while attached
        AddRef();
    }

    void OnDestroy() override
    {
        attached_ = false;
        DropWaitingSteps();
        DropSelf();
    }

    // takes the process off its machine without a result
    void Detach()
    {
        attached_ = false;
        DropWaitingSteps();
        if (IsLinked())
            Remove();
    }

    // the host whose bound the process's steps count against
    std::string const &MachineKey() const { return machineKey_; }

    bool Attached() const { return attached_; }
    int Owner() const { return owner_; }
    bool RequestSent() const { return requestSent_; }
    // a step on a thread owns the fields it writes until it is done
    bool TimedOut() const
    {
        return background_ == 0 && nMachine::Now() - started_ > nAuthentication::loginTimeout;
    }
    std::atomic<int> background_{0};

    void Start(const tString &authorityWritten, const tString &user, nNetObject &player, const tOutput &message)
    {
        this->user = &player;
        username = user;
        requestedUser_ = user;
        requestedUser_.NetFilter();
        message_ = tString(message);
        authority = authorityWritten;
        authorityWritten_ = authorityWritten;
        if (owner_ > 0 && owner_ < sn_numPeers)
            clientMethods_ = sn_Connections[owner_].supportedAuthenticationMethods_;
        // everything the threads read, taken now
        settings = nKrawall::nSettings::Current();
        globalID_ = sn_globalID;
        trustLAN_ = sn_trustLAN;
        serverDNS_ = sn_serverDNS;
        blacklist_ = sn_authorityBlacklist;
        whitelist_ = sn_authorityWhitelist;

        if (authority.Empty())
            ScheduleForeground(this, &nLoginProcess::FetchInfoFromAuthority);
        else
            ScheduleBackground(this, &nLoginProcess::FetchInfoFromAuthority);
    }

    // --- steps

    void FetchInfoFromAuthority()
    {
        method = nKrawall::nMethod("bmd5", tString(), tString());
        if (!attached_)
        {
            ScheduleForeground(this, &nLoginProcess::Finish);
            return;
        }

        // (a playback that reads its last section ends there: asked once)
        bool const playingBack = tRecorder::IsPlayingBack();
        bool ok = false;
        if (!playingBack)
            ok = authority.Empty() ? FetchInfoFromAuthorityLocal() : FetchInfoFromAuthorityRemote();

        // only ever on the main thread: no thread runs while the recorder does
        ArchiveInfo(ok);

        if (ok)
            ScheduleForeground(this, &nLoginProcess::QueryFromClient);
        else if (playingBack)
            ScheduleForeground(this, &nLoginProcess::Finish);
    }

    bool FetchInfoFromAuthorityLocal()
    {
        if (!nKrawall::nMethod::BestLocalMethod(clientMethods_, method, settings))
        {
            tString supported = nKrawall::nMethod::SupportedMethods(settings);
            return ReportAuthorityError("$login_error_nomethod", {clientMethods_, supported, supported});
        }
        return true;
    }

    bool FetchInfoFromAuthorityRemote()
    {
        tString const written = authority;
        if (!globalID_)
            return ReportAuthorityError("$login_error_noremote", {written});

        nAuthorityName name = sn_ParseAuthority(written);
        if (name.error)
            return ReportAuthorityError(name.error, {written});
        authority = name.authority;
        fullAuthority = name.fullAuthority;

        if (tIsInList(blacklist_, authority))
            return ReportAuthorityError("$login_error_blacklist", {written});
        if (!whitelist_.Empty() && !tIsInList(whitelist_, authority))
            return ReportAuthorityError("$login_error_whitelist", {written});
        // players must not make the server query its own network
        internalAuthorityAllowed = !whitelist_.Empty() && tIsInList(whitelist_, authority);

        std::ostringstream methods;
        int status =
            nKrawall::FetchURL(fullAuthority, "?query=methods", methods, 10000, internalAuthorityAllowed, machineKey_);
        if (status < 0)
            return ReportAuthorityError(nKrawall::FetchFailureText(status), {written});
        std::istringstream in(methods.str());
        std::string word;
        in >> word;
        tString first(word.c_str()), list;
        list.ReadLine(in);
        tToLower(first);
        tToLower(list);
        if (status != 200 || first != "methods")
        {
            tString code, got(first);
            code << status;
            got += " ";
            got += list;
            return ReportAuthorityError("$login_error_nomethodlist", {written, code, got});
        }

        tString best = nKrawall::nMethod::BestMethod(list, clientMethods_, settings);
        if (best.Empty())
            return ReportAuthorityError("$login_error_nomethod",
                                        {clientMethods_, nKrawall::nMethod::SupportedMethods(settings), list});

        std::string query = std::string("?query=params&method=") + nKrawall::EncodeString(best).c_str();
        std::ostringstream params;
        status = nKrawall::FetchURL(fullAuthority, query.c_str(), params, 10000, internalAuthorityAllowed, machineKey_);
        if (status < 0)
            return ReportAuthorityError(nKrawall::FetchFailureText(status), {written});
        if (status != 200)
        {
            tString code;
            code << status;
            return ReportAuthorityError("$login_error_nomethodproperties",
                                        {written, code, tString(params.str().c_str())});
        }
        std::istringstream answer(params.str());
        method = nKrawall::nMethod(best, answer);
        return true;
    }

    void QueryFromClient()
    {
        nNetObject *player = user.Get();
        if (!player)
        {
            // the player left: nobody to ask, nothing to report
            Abandon();
            return;
        }
        if (!attached_ || player->Owner() == 0)
            return;

        nKrawall::RandomSalt(salt);
        nLoginPersistence &persistence = nLoginPersistence::Find(nMachine::GetMachine(owner_));
        tJUST_CONTROLLED_PTR<nMessage> request(new nMessage(sn_PasswordRequestDescriptor()));
        nKrawall::WriteScrambledPassword(salt, *request);
        *request << username << message_ << persistence.failed << method.name << method.prefix << method.suffix;
        request->Send(owner_, 0, true);
        requestSent_ = true;

        tOutput responded;
        responded.SetTemplateParameter(1, owner_);
        responded.SetTemplateParameter(2, st_ColorCodesShown(username));
        responded.SetTemplateParameter(3, st_ColorCodesShown(method.name));
        // one line on the console: without the line ends at its end, cut
        // once (cutting one at a time costs the square of a long text)
        int shownLen = message_.VisibleLen();
        while (shownLen > 0 && message_.c_str()[shownLen - 1] == '\n')
            --shownLen;
        tString shown = message_.SubStr(0, shownLen);
        responded.SetTemplateParameter(4, shown);
        responded.AddLocale("login_message_responded");
        con << responded;
    }

    void ProcessClientAnswer(nMessage &message)
    {
        // everything is read before anything changes: a message cut short
        // is dropped and leaves the login waiting for a whole one
        nKrawall::nScrambledPassword answer;
        nKrawall::ReadScrambledPassword(message, answer);
        tString name, address;
        message.ReadRaw(name);
        name.NetFilter();
        bool abortedAnswer = false, automaticAnswer = false, addressSent = false;
        if (!message.End())
            message >> abortedAnswer;
        if (!message.End())
            message >> automaticAnswer;
        if (!message.End())
        {
            message >> address;
            addressSent = true;
        }

        success = false;
        answered_ = true;
        hash = answer;
        aborted = abortedAnswer;
        automatic = automaticAnswer;
        serverAddress = address;

        if (name != requestedUser_)
        {
            // an answer for another account than was asked about
            errorText.Set("$login_error_username_mismatch", {requestedUser_, name});
            ScheduleForeground(this, &nLoginProcess::Finish);
            return;
        }
        username = name;

        if (!addressSent)
        {
            serverAddress = sn_GetMyAddress();
            if (method.name != "bmd5")
                con << "WARNING, client did not send the server address. Password checks may fail.\n";
            else
                checkServerAddress_ = false;
        }

        const nSocket *socket = owner_ > 0 && owner_ < sn_numPeers ? sn_Connections[owner_].socket : nullptr;
        if (!socket)
        {
            errorText.Set("Internal error, no receiving socket of authentication message.");
            ScheduleForeground(this, &nLoginProcess::Finish);
            return;
        }
        receivingAddress_ = socket->GetAddress().ToString();
        receivingPort_ = socket->GetAddress().GetPort();
        sn_GetAdr(owner_, clientAddress_);
        ownAddress_ = sn_GetMyAddress();

        // an authority's answer is checked on a worker, a local account's on
        // the loop (see Authorize)
        if (authority.Empty())
            ScheduleForeground(this, &nLoginProcess::Authorize);
        else
            ScheduleBackground(this, &nLoginProcess::Authorize);
    }

    // Checks the answer. A local account is read on the loop, so its check
    // runs there, all but the lookup of the server's own name, which may
    // wait for a name server as long as an authority's query may: that
    // goes to a worker first (CheckServerNameThenPassword), so that no
    // login holds up the loop.
    void Authorize()
    {
        if (!attached_)
        {
            ScheduleForeground(this, &nLoginProcess::Finish);
            return;
        }
        if (aborted)
        {
            ReportAuthorityError("$login_error_aborted", {});
            return;
        }
        switch (CheckServerAddress())
        {
        case AddressCheck::Refused:
            return;
        case AddressCheck::ByName:
            if (authority.Empty())
            {
                ScheduleBackground(this, &nLoginProcess::CheckServerNameThenPassword);
                return;
            }
            if (!CheckServerName())
                return;
            break;
        case AddressCheck::Passed:
            break;
        }
        CheckPassword();
    }

    // a local account's step on a worker (at a round break while the
    // recorder runs)
    void CheckServerNameThenPassword()
    {
        if (!attached_)
            ScheduleForeground(this, &nLoginProcess::Finish);
        else if (CheckServerName())
            ScheduleForeground(this, &nLoginProcess::CheckPassword);
    }

    void CheckPassword()
    {
        if (!attached_)
        {
            ScheduleForeground(this, &nLoginProcess::Finish);
            return;
        }
        if (!tRecorder::IsPlayingBack())
            nKrawall::CheckScrambledPassword(*this, *this);
        ArchiveResult();
        ScheduleForeground(this, &nLoginProcess::Finish);
    }

    // What the server address the client answered for says without a
    // lookup: the server's, not the server's (the login failed), or only
    // the server's "SERVER_DNS" name can tell.
    enum class AddressCheck
    {
        Passed,
        Refused,
        ByName
    };
    AddressCheck CheckServerAddress()
    {
        if (!checkServerAddress_)
            return AddressCheck::Passed;
        if (serverAddress.StartsWith("*"))
            return Refuse("$login_error_pharm_cheap", {serverAddress});
        if (serverAddress == receivingAddress_)
            return AddressCheck::Passed;
        if (trustLAN_ && sn_IsLANAddress(clientAddress_) && sn_IsLANAddress(serverAddress))
            return AddressCheck::Passed;
        if (serverAddress == ownAddress_)
            return AddressCheck::Passed;
        if (serverDNS_.Empty())
            return Refuse("$login_error_pharm", {serverAddress, ownAddress_});
        return AddressCheck::ByName;
    }
    AddressCheck Refuse(const char *text, std::vector<tString> params)
    {
        Fail(text, std::move(params));
        return AddressCheck::Refused;
    }

    // Whether the address is the server's by its "SERVER_DNS" name, with the
    // receiving port; a name the server could not look up fails the login
    // as a check that could not be made. Not on the loop: the lookup waits.
    bool CheckServerName()
    {
        tString const dnsForm = ServerDNSForm();
        if (dnsForm.Empty())
            return FailUnknownServerName();
        if (serverAddress == dnsForm)
            return true;
        return Fail("$login_error_pharm", {serverAddress, dnsForm});
    }
    bool FailUnknownServerName() { return Fail("$login_error_serverdns", {st_ColorCodesShown(serverDNS_)}); }

    // The server's name as an address with the receiving port, empty when
    // the name has no IPv4 address, no lookup place came free or the
    // lookup did not end in time. The operator's own name: its lookup takes
    // the server's places, within the queries' bound, and is given up on
    // once the queries are cancelled (the program ends).
    tString ServerDNSForm() const
    {
        tHttpGet lookup(nKrawall::fetchDeadline, tHttpGet::Requester::Operator());
        lookup.SetCancel(&nKrawall::fetchesCancelled);
        std::vector<sockaddr_storage> found;
        if (lookup.LookUp(serverDNS_.c_str(), found) != tHttpGet::Done)
            return tString();
        for (sockaddr_storage const &a : found)
            if (a.ss_family == AF_INET)
            {
                nAddress address;
                auto const *in = reinterpret_cast<const struct sockaddr_in *>(&a);
                address.FromHostent(4, reinterpret_cast<const char *>(&in->sin_addr));
                address.SetPort(receivingPort_);
                return address.ToString();
            }
        return tString();
    }

    bool Fail(const char *text, std::vector<tString> params)
    {
        success = false;
        errorText.Set(text, std::move(params));
        ScheduleForeground(this, &nLoginProcess::Finish);
        return false;
    }

    bool ReportAuthorityError(const char *text, std::vector<tString> params) { return Fail(text, std::move(params)); }

    void Abort() { ScheduleForeground(this, &nLoginProcess::Finish); }

    // ends a login whose answer did not come in time
    void TimeOut()
    {
        success = false;
        errorText.Set("$login_error_timeout");
        Finish();
    }

    void Finish()
    {
        nNetObject *player = user.Get();
        if (!attached_)
            return;
        if (!player || player->Owner() == 0)
        {
            Abandon();
            return;
        }

        tJUST_CONTROLLED_PTR<nLoginProcess> keep(this);
        nCurrentSenderID sender(owner_);
        nLoginPersistence::Find(nMachine::GetMachine(owner_)).failed = !success;
        Detach();
        if (!success && errorText.Empty())
            errorText.Set("$login_error_unknown", {tString("0"), tString()});
        error = errorText.ToOutput();
        if (sn_resultCallback)
            sn_resultCallback(*this);
        DropSelf();
    }

    // detached without a result
    void Abandon()
    {
        tJUST_CONTROLLED_PTR<nLoginProcess> keep(this);
        Detach();
        DropSelf();
    }

private:
    // A client that leaves takes its waiting step with it.
    void DropWaitingSteps();

    void DropSelf()
    {
        if (selfHeld_)
        {
            selfHeld_ = false;
            Release();
        }
    }

    // Writes the values under the section while recording; reads them back
    // while playing back (true when they were read).
    template <class... T>
    static bool Archive(const char *section, T &...values)
    {
        if (tRecorder::IsRecording())
        {
            tRecordingBlock block;
            if (block.Initialize(section))
                (block << ... << values);
            return false;
        }
        tPlaybackBlock block;
        if (!block.Initialize(section))
            return false;
        (block >> ... >> values);
        return true;
    }

    void ArchiveInfo(bool &ok)
    {
        if (!tRecorder::IsRunning())
            return;
        tString errorString = ErrorString();
        if (Archive("AUTH_INFO", ok, method.name, method.prefix, method.suffix, authority, errorString))
            SetPlayedBackError(errorString);
    }

    void ArchiveResult()
    {
        if (!tRecorder::IsRunning())
            return;
        tString errorString = ErrorString();
        if (Archive("AUTH_RESULT", username, success, authority, errorString))
            SetPlayedBackError(errorString);
    }

    tString ErrorString() const { return errorText.Empty() ? tString() : tString(errorText.ToOutput()); }
    void SetPlayedBackError(const tString &text)
    {
        if (text.Empty())
            errorText = nKrawall::nErrorText();
        else
            errorText.Set(text.c_str());
    }

    int owner_;
    double started_;
    std::string machineKey_;
    tString authorityWritten_;
    std::atomic<bool> attached_{true};
    bool selfHeld_ = true;
    bool requestSent_ = false;
    bool answered_ = false;
    tString message_;
    tString clientMethods_;
    tString requestedUser_;
    tString receivingAddress_;
    tString clientAddress_;
    tString ownAddress_;
    tString serverDNS_;
    int receivingPort_ = 0;
    bool checkServerAddress_ = true;
    bool globalID_ = false;
    bool trustLAN_ = false;
    tString blacklist_;
    tString whitelist_;

public:
    bool Answered() const { return answered_; }
};

void ScheduleBackground(nLoginProcess *process, nLoginStep step)
{
    if (tRecorder::IsRunning())
    {
        PendingForBreak().push_back(new nLoginTask(process, step));
        return;
    }
    nBackgroundSteps &steps = Background();
    // (no bound to check: a machine has one login at a time, whose steps
    // follow one another, and a client that leaves takes its waiting step
    // with it, so a machine has one step running and one waiting at most)
    ++steps.perMachine[process->MachineKey()].waiting;
    steps.waiting.push_back(new nLoginTask(process, step));
    DispatchBackground();
}

// The pool, once it runs, else null; the first call starts making it.
// wait: until it runs (the exit, a caller that must see every step end;
// never inside a run of deferred calls, which the starter's last move
// waits for).
ZThread::PoolExecutor *Pool(bool wait)
{
    nBackgroundSteps &steps = Background();
    if (!steps.executor && !steps.starter.joinable())
        steps.starter = std::thread([] {
            // made before the call is queued: the call finds it
            Background().made.store(new ZThread::PoolExecutor(static_cast<size_t>(nAuthentication::loginWorkers)),
                                    std::memory_order_release);
            st_ToDo(&DispatchBackground);
        });
    if (wait && steps.starter.joinable())
        steps.starter.join();
    if (!steps.executor)
        steps.executor = steps.made.load(std::memory_order_acquire);
    return steps.executor;
}

// hands free workers the oldest waiting step of each machine that has none
// running
void DispatchBackground()
{
    nBackgroundSteps &steps = Background();
    if (steps.waiting.empty() || !Pool(false))
        return;  // (the pool's start dispatches once it runs)
    for (auto it = steps.waiting.begin(); steps.running < nAuthentication::loginWorkers && it != steps.waiting.end();)
    {
        nLoginTask *task = *it;
        nBackgroundSteps::Share &share = steps.perMachine[task->Process()->MachineKey()];
        if (share.running > 0)
        {
            ++it;
            continue;
        }
        it = steps.waiting.erase(it);
        --share.waiting;
        ++share.running;
        ++steps.running;
        ++sn_background;
        ++task->Process()->background_;
        steps.executor->execute(ZThread::Task(task));
    }
}

// a step of the process's machine no longer waits (running: no longer runs)
void ForgetStep(nLoginProcess *process, bool running)
{
    nBackgroundSteps &steps = Background();
    auto it = steps.perMachine.find(process->MachineKey());
    if (it == steps.perMachine.end())
        return;
    --(running ? it->second.running : it->second.waiting);
    if (it->second.running <= 0 && it->second.waiting <= 0)
        steps.perMachine.erase(it);
}

void BackgroundStepDone(nLoginProcess *process)
{
    --Background().running;
    ForgetStep(process, true);
    DispatchBackground();
}

void nLoginProcess::DropWaitingSteps()
{
    std::deque<nLoginTask *> &waiting = Background().waiting;
    std::vector<nLoginTask *> dropped;
    for (auto it = waiting.begin(); it != waiting.end();)
        if ((*it)->Process() == this)
        {
            dropped.push_back(*it);
            it = waiting.erase(it);
        }
        else
            ++it;
    // the caller holds a reference: the tasks' are not the last
    for (nLoginTask *task : dropped)
    {
        ForgetStep(this, false);
        delete task;
    }
}

template <class T>
void nMemberFunctionRunnerTemplate<T>::run()
{
    (process_->*step_)();
    --process_->background_;
    // the reference goes to the main thread with a task that does nothing
    nMemberFunctionRunnerTemplate *handOver = new nMemberFunctionRunnerTemplate(process_);
    process_ = nullptr;
    try
    {
        ScheduleForegroundTask(handOver);
    }
    catch (ZThread::Synchronization_Exception &)
    {
        // the program ends: the process is left to the end of the run
        handOver->process_ = nullptr;
        delete handOver;
    }
    --sn_background;
    ran_.store(true, std::memory_order_release);
}

nLoginProcess *FindProcess(int client)
{
    nMachine *machine = nMachine::PeekMachine(static_cast<unsigned short>(client));
    return machine ? machine->GetDecorator<nLoginProcess>() : nullptr;
}
} // namespace

// ---------------------------------------------------------------------------
// the interface

void nAuthentication::SetUserPasswordCallback(UserPasswordCallback *callback)
{
    sn_passwordCallback = callback;
}

void nAuthentication::SetLoginResultCallback(LoginResultCallback *callback)
{
    sn_resultCallback = callback;
}

bool nAuthentication::LoginInProcess(nNetObject *player)
{
    if (!player)
        return false;
    nLoginProcess *process = FindProcess(player->Owner());
    return process && process->Attached() && process->user.Get() == player;
}

bool nAuthentication::RequestLogin(const tString &authority, const tString &user, nNetObject &player,
                                   const tOutput &message)
{
    int const owner = player.Owner();
    if (owner == 0)
        return false;

    tOutput requested;
    requested.SetTemplateParameter(1, owner);
    requested.SetTemplateParameter(2, st_ColorCodesShown(user));
    requested.SetTemplateParameter(3, st_ColorCodesShown(authority));
    requested.AddLocale("login_message_requested");
    con << requested;

    nMachine &machine = nMachine::GetMachine(static_cast<unsigned short>(owner));
    if (nLoginProcess *running = machine.GetDecorator<nLoginProcess>())
    {
        if (!running->TimedOut())
            return false;
        tJUST_CONTROLLED_PTR<nLoginProcess> keep(running);
        running->TimeOut();
        // the result callback may have started the next login already
        if (machine.GetDecorator<nLoginProcess>())
            return false;
    }

    nLoginProcess *process = new nLoginProcess(machine, owner);
    tJUST_CONTROLLED_PTR<nLoginProcess> keep(process);
    if (tRecorder::IsRunning())
        sn_ConsoleOut(tOutput("$login_message_delayed"), owner);
    process->Start(authority, user, player, message);
    return true;
}

void nAuthentication::HandlePasswordAnswer(nMessage &message)
{
    if (sn_GetNetState() != nSERVER)
        return;
    int const sender = message.SenderID();
    nLoginProcess *process = FindProcess(sender);
    // only the client the login belongs to answers, and only once, and only
    // after it was asked
    if (!process || process->Owner() != sender || !process->RequestSent() || process->Answered() ||
        !process->Attached())
        return;
    tJUST_CONTROLLED_PTR<nLoginProcess> keep(process);
    process->ProcessClientAnswer(message);
}

// ---------------------------------------------------------------------------
// the client side

namespace
{
struct nClientRequest
{
    bool inUse = false;
    nKrawall::nPasswordRequest request;
    nKrawall::nPasswordAnswer answer;
    nKrawall::nScrambledPassword salt;
} sn_clientRequest;

void FinishHandlePasswordRequest()
{
    nClientRequest &r = sn_clientRequest;
    if (sn_passwordCallback)
        sn_passwordCallback(r.request, r.answer);
    else
        r.answer.aborted = true;
    // the server's address as this client addressed it
    sn_GetAdr(0, r.answer.serverAddress);
    nKrawall::nMethod method(r.request.method, r.request.prefix, r.request.suffix);
    method.ScrambleSalt(r.salt, r.answer.serverAddress);
    nKrawall::nScrambledPassword salted;
    method.ScrambleWithSalt(nKrawall::nScrambleInfo(r.answer.username), r.answer.scrambled, r.salt, salted,
                            nKrawall::nSettings::Current());
    r.answer.scrambled.Clear();

    tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(sn_PasswordAnswerDescriptor()));
    nKrawall::WriteScrambledPassword(salted, *m);
    *m << r.answer.username << r.answer.aborted << r.answer.automatic << r.answer.serverAddress;
    m->Send(0, 0, true);
    r.inUse = false;
}
} // namespace

void nAuthentication::HandlePasswordRequest(nMessage &message)
{
    if (sn_GetNetState() != nCLIENT)
    {
        // only a server asks for passwords
        nNetObject::Cheater(message.SenderID());
        return;
    }
    if (message.SenderID() != 0)
        return;

    nClientRequest &r = sn_clientRequest;
    if (r.inUse)
        return;
    r.request = nKrawall::nPasswordRequest();
    r.answer = nKrawall::nPasswordAnswer();
    nKrawall::ReadScrambledPassword(message, r.salt);
    message.ReadRaw(r.request.username);
    r.request.username.NetFilter();
    r.answer.username = r.request.username;
    message >> r.request.message;
    r.request.failureOnLastTry = true;
    if (!message.End())
        message >> r.request.failureOnLastTry;
    if (!message.End())
    {
        message >> r.request.method;
        message.ReadRaw(r.request.prefix);
        message.ReadRaw(r.request.suffix);
        r.request.prefix.NetFilter();
        r.request.suffix.NetFilter();
    }
    r.inUse = true;
    st_ToDo(&FinishHandlePasswordRequest);
}

// ---------------------------------------------------------------------------
// queues

void nAuthentication::OnBreak()
{
    std::deque<nLoginTask *> &queue = PendingForBreak();
    while (!queue.empty())
    {
        sn_Receive();
        nNetObject::SyncAll();
        tAdvanceFrame(0);
        sn_SendPlanned();
        std::unique_ptr<nLoginTask> task(queue.front());
        queue.pop_front();
        task->RunHere();
    }
    st_DoToDo();
}

void nAuthentication::DeliverResults()
{
    do
    {
        // steps that wait for the pool's start are handed to it first
        if (!Background().waiting.empty() && Pool(true))
            DispatchBackground();
        if (Background().executor)
            Background().executor->wait();
        FinishAll();
    } while (!Pending().empty() || sn_background > 0 || !Background().waiting.empty());
}

int nAuthentication::BackgroundStepsWaiting()
{
    return static_cast<int>(Background().waiting.size());
}

void nAuthentication::Reset()
{
    DeliverResults();
    ForgetPendingForBreak();
    // every machine's login ends without a result
    for (nMachine::iterator it; it.Valid(); ++it)
        while (nLoginProcess *process = it->GetDecorator<nLoginProcess>())
            process->Abandon();
    for (int peer = 0; peer < sn_numPeers; ++peer)
        if (nLoginProcess *process = FindProcess(peer))
            process->Abandon();
    sn_passwordCallback = nullptr;
    sn_resultCallback = nullptr;
    nKrawall::fetchesCancelled = false;
}

void nAuthentication::Shutdown()
{
    nKrawall::fetchesCancelled = true;
    ForgetPendingForBreak();
    nBackgroundSteps &steps = Background();
    while (!steps.waiting.empty())
    {
        std::unique_ptr<nLoginTask> task(steps.waiting.front());
        steps.waiting.pop_front();
        ForgetStep(task->Process(), false);
    }
    // a pool being made is waited for, and so is its starter
    if (steps.executor || steps.starter.joinable())
        Pool(true);
    if (steps.executor)
        while (sn_background > 0)
            steps.executor->wait();
    nForegroundQueue &pending = Pending();
    while (!pending.empty())
    {
        std::unique_ptr<nLoginTask> task(pending.next());
        if (task->HandedBack())
            BackgroundStepDone(task->Process());
    }
}

// ---------------------------------------------------------------------------
// registration

nDescriptor &sn_PasswordRequestDescriptor()
{
    static nDescriptor descriptor(40, &nAuthentication::HandlePasswordRequest, "password_request");
    return descriptor;
}

nDescriptor &sn_PasswordAnswerDescriptor()
{
    static nDescriptor descriptor(41, &nAuthentication::HandlePasswordAnswer, "password_answer");
    return descriptor;
}

namespace
{
// the types exist from the start, not from their first use
struct nRegisterLoginMessages
{
    nRegisterLoginMessages()
    {
        sn_PasswordRequestDescriptor();
        sn_PasswordAnswerDescriptor();
    }
} sn_registerLoginMessages;

// a client that logs in or out ends the login of its machine without result
void sn_Reset()
{
    if (sn_GetNetState() != nSERVER)
        return;
    int const client = nCallbackLoginLogout::User();
    nLoginProcess *process = FindProcess(client);
    if (process && process->Owner() == client)
        process->Abandon();
}
nCallbackLoginLogout sn_resetLogins(&sn_Reset);

// no queued step outlives the program
struct nLoginCleanup
{
    // the queue is made first, so it is still there when this goes
    nLoginCleanup() { PendingForBreak(); }
    ~nLoginCleanup()
    {
        ForgetPendingForBreak();
        // threads still running hand nothing more to the main thread
        Pending().cancel();
    }
} sn_loginCleanup;
} // namespace
