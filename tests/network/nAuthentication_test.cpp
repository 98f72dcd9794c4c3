// The login process on a server: requests, the password request and answer
// messages, local and remote checks, refusals, the round-break queue,
// time-outs and the end of the program.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include <arpa/inet.h>
#include <dirent.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>

#include "logins_support.h"
#include "nAuthentication.h"
#include "nServerInfo.h"
#include "nLogin.h"
#include "nMachine.h"
#include "netobject_support.h"
#include "support/http_responder.h"
#include "tConfiguration.h"
#include "tHttpGet.h"
#include "tRandom.h"
#include "tools/test_support.h"
#include "tToDo.h"

namespace
{
using Bytes = nKrawall::nScrambledPassword;

std::vector<nKrawall::nCheckResult> s_results;
void Collect(const nKrawall::nCheckResult &result)
{
    s_results.push_back(result);
}

// A "password_request" as the client reads it.
struct Request
{
    Bytes salt;
    tString user, message, method, prefix, suffix;
    bool failedBefore = false;
};

// The messages of one type in datagrams as a peer receives them (messages,
// then the sender's id).
std::vector<SentMessage> MessagesOfType(std::vector<std::vector<unsigned short>> const &datagrams, unsigned short type)
{
    std::vector<SentMessage> out;
    for (std::vector<unsigned short> const &d : datagrams)
        for (size_t i = 0; i + 3 < d.size();)
        {
            size_t const len = d[i + 2];
            if (i + 3 + len > d.size())
                break;
            if (d[i] == type)
                out.push_back(SentMessage{d[i], d[i + 1],
                                          std::vector<unsigned short>(d.begin() + long(i) + 3,
                                                                      d.begin() + long(i + 3 + len))});
            i += 3 + len;
        }
    return out;
}

class LoginProcessTest : public ObjectsTest
{
protected:
    void SetUp() override
    {
        ObjectsTest::SetUp();
        UseLoginsLanguage();
        nMachine::ClearAll();
        nAuthentication::Reset();
        s_results.clear();
        saved_ = {sn_globalID, sn_trustLAN};
        savedLists_ = {sn_authorityBlacklist, sn_authorityWhitelist, sn_hashMethodBlacklist};
        sn_UserAccounts().clear();
        sn_TeamAccounts().clear();
        nAuthentication::SetLoginResultCallback(&Collect);
        Server();
        Connect(1);
        sn_Connections[1].supportedAuthenticationMethods_ = ", md5, bmd5";
        player_ = new TestObject(1);
    }
    void TearDown() override
    {
        nAuthentication::Reset();
        player_ = nullptr;
        sn_globalID = saved_[0];
        sn_trustLAN = saved_[1];
        sn_authorityBlacklist = savedLists_[0];
        sn_authorityWhitelist = savedLists_[1];
        sn_hashMethodBlacklist = savedLists_[2];
        sn_UserAccounts().clear();
        sn_TeamAccounts().clear();
        s_results.clear();
        nMachine::ClearAll();
        ObjectsTest::TearDown();
    }

    void NewMachineAt(int peer, int host);

    static void Console(const char *line)
    {
        ConsoleCapture quiet;
        tCurrentAccessLevel owner(0, true);
        std::istringstream s(line);
        tConfItemBase::LoadLine(s);
    }

    // the password requests sent to the peer since the last call
    std::vector<Request> Requests(int peer)
    {
        sn_SendPlanned();
        for (int p = 1; p < sn_numPeers; ++p)
            if (sn_Connections[p].socket)
                nMessage::SendCollected(p);
        std::vector<Request> out;
        for (auto &client : clients_)
        {
            if (client->Peer() != peer)
                continue;
            for (SentMessage const &m : MessagesOfType(client->Datagrams(), 40))
            {
                if (!seen_.insert(m.id).second)
                    continue; // resent copies count once
                tJUST_CONTROLLED_PTR<nMessage> in = Incoming(40, m.id, 0, m.data);
                Request r;
                nKrawall::ReadScrambledPassword(*in, r.salt);
                *in >> r.user >> r.message >> r.failedBefore >> r.method >> r.prefix >> r.suffix;
                out.push_back(r);
            }
        }
        return out;
    }

    // what a client with the password sends
    static Bytes ClientAnswer(Request const &r, const char *password, const char *serverAddress)
    {
        nKrawall::nMethod m(r.method, r.prefix, r.suffix);
        nKrawall::nScrambleInfo info(r.user);
        Bytes hash, salt = r.salt, out;
        m.ScramblePassword(info, password, hash);
        m.ScrambleSalt(salt, serverAddress);
        m.ScrambleWithSalt(info, hash, salt, out, nKrawall::nSettings());
        return out;
    }

    // delivers a "password_answer" from the sender; address null sends none
    void Answer(int sender, Bytes const &hash, const char *user, const char *address, bool aborted = false)
    {
        tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(sn_PasswordAnswerDescriptor()));
        nKrawall::WriteScrambledPassword(hash, *m);
        *m << tString(user);
        if (address || aborted)
            *m << aborted << false;
        if (address)
            *m << tString(address);
        Deliver(41, ++messageID_, sender, m->AllData());
    }

    // the server address a client on this machine sees
    static std::string ServerAddress() { return sn_Connections[1].socket->GetAddress().ToString().c_str(); }

    // starts a login and answers it with the password
    void Login(const char *authority, const char *user, const char *password, const char *address = nullptr)
    {
        ASSERT_TRUE(nAuthentication::RequestLogin(authority, user, *player_, tOutput("why")));
        nAuthentication::DeliverResults();
        std::vector<Request> requests = Requests(1);
        ASSERT_EQ(requests.size(), 1u);
        std::string server = address ? address : ServerAddress();
        Answer(1, ClientAnswer(requests[0], password, server.c_str()), requests[0].user, server.c_str());
        nAuthentication::DeliverResults();
    }

    std::string LastError()
    {
        return s_results.empty() ? "(none)" : std::string(tString(s_results.back().error).c_str());
    }

    tJUST_CONTROLLED_PTR<TestObject> player_;
    std::vector<bool> saved_;
    std::vector<tString> savedLists_;
    unsigned short messageID_ = 100;
    std::set<unsigned short> seen_;
};
} // namespace

TEST_F(LoginProcessTest, LocalAccountLogin)
{
    Console("LOCAL_USER joe secret");
    ASSERT_TRUE(nAuthentication::RequestLogin("", "joe", *player_, tOutput("please")));
    EXPECT_TRUE(nAuthentication::LoginInProcess(player_));
    EXPECT_FALSE(nAuthentication::RequestLogin("", "joe", *player_, tOutput("again"))) << "one login per machine";

    nAuthentication::DeliverResults();
    std::vector<Request> requests = Requests(1);
    ASSERT_EQ(requests.size(), 1u);
    Request const &r = requests[0];
    EXPECT_EQ(std::string(r.user.c_str()), "joe");
    EXPECT_EQ(std::string(r.method.c_str()), "md5") << "the best method both sides have";
    EXPECT_EQ(std::string(r.message.c_str()), "please");
    EXPECT_FALSE(r.failedBefore);

    // an answer cut short is dropped; the login waits for a whole one
    Deliver(41, ++messageID_, 1, {1, 2, 3});
    nAuthentication::DeliverResults();
    EXPECT_TRUE(s_results.empty());

    std::string const server = ServerAddress();
    Answer(1, ClientAnswer(r, "secret", server.c_str()), "joe", server.c_str());
    nAuthentication::DeliverResults();
    ASSERT_EQ(s_results.size(), 1u);
    EXPECT_TRUE(s_results[0].success) << LastError();
    EXPECT_EQ(s_results[0].accessLevel, 12);
    EXPECT_EQ(s_results[0].user.Get(), player_.operator->());
    EXPECT_FALSE(nAuthentication::LoginInProcess(player_));

    // a wrong password fails, and the next request says so
    Login("", "joe", "wrong");
    ASSERT_EQ(s_results.size(), 2u);
    EXPECT_FALSE(s_results[1].success);
    EXPECT_NE(LastError().find("login_error_local_password(joe)"), std::string::npos) << LastError();
    ASSERT_TRUE(nAuthentication::RequestLogin("", "joe", *player_, tOutput("why")));
    nAuthentication::DeliverResults();
    requests = Requests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].failedBefore);
}

TEST_F(LoginProcessTest, AnswersOnlyFromTheOwnerForTheRequestedUser)
{
    Console("LOCAL_USER joe secret");
    Console("LOCAL_USER eve evil");
    LoopbackPeer &other = Connect(2); // the same machine (127.0.0.1), another client
    (void)other;
    ASSERT_TRUE(nAuthentication::RequestLogin("", "joe", *player_, tOutput("why")));
    nAuthentication::DeliverResults();
    std::vector<Request> requests = Requests(1);
    ASSERT_EQ(requests.size(), 1u);
    std::string const server = ServerAddress();

    // an answer before any request, or from another client, is ignored
    Answer(2, ClientAnswer(requests[0], "secret", server.c_str()), "joe", server.c_str());
    nAuthentication::DeliverResults();
    EXPECT_TRUE(s_results.empty());
    EXPECT_TRUE(nAuthentication::LoginInProcess(player_));

    // the owner answering for another account fails the login
    Request forEve = requests[0];
    forEve.user = "eve";
    Answer(1, ClientAnswer(forEve, "evil", server.c_str()), "eve", server.c_str());
    nAuthentication::DeliverResults();
    ASSERT_EQ(s_results.size(), 1u);
    EXPECT_FALSE(s_results[0].success);
    EXPECT_NE(LastError().find("login_error_username_mismatch(joe,eve)"), std::string::npos) << LastError();

    // sixteen zero bytes never pass
    ASSERT_TRUE(nAuthentication::RequestLogin("", "joe", *player_, tOutput("why")));
    nAuthentication::DeliverResults();
    ASSERT_EQ(Requests(1).size(), 1u);
    Answer(1, Bytes(), "joe", server.c_str());
    nAuthentication::DeliverResults();
    ASSERT_EQ(s_results.size(), 2u);
    EXPECT_FALSE(s_results[1].success);
}

// One login a case, answered for the given server address.
struct AddressCase
{
    const char *what;
    std::string address; // "" sends none
    bool trustLAN;
    const char *blacklist; // "md5" leaves bmd5
    const char *serverDNS;
    bool success;
    std::string error;
};

class ServerAddressTest : public LoginProcessTest
{
protected:
    void Run(std::vector<AddressCase> const &cases)
    {
        Console("LOCAL_USER joe secret");
        for (AddressCase const &c : cases)
        {
            s_results.clear();
            sn_trustLAN = c.trustLAN;
            sn_hashMethodBlacklist = c.blacklist;
            sn_serverDNS = c.serverDNS;
            Login("", "joe", "secret", c.address.empty() ? nullptr : c.address.c_str());
            ASSERT_EQ(s_results.size(), 1u) << c.what;
            EXPECT_EQ(s_results[0].success, c.success) << c.what << ": " << LastError();
            EXPECT_NE(LastError().find(c.error), std::string::npos) << c.what << ": " << LastError();
        }
        sn_serverDNS = "";
    }
};

TEST_F(ServerAddressTest, ReceivingOwnAndLANAddresses)
{
    Run({
        {"the receiving address", ServerAddress(), false, "", "", true, ""},
        {"a cheap forgery", "*.*.*.*:4534", true, "", "", false, "login_error_pharm_cheap(*.*.*.*:4534)"},
        {"another server", "8.8.8.8:4534", false, "", "", false, "login_error_pharm(8.8.8.8:4534,"},
        {"another LAN server, not trusted", "10.0.0.1:4534", false, "", "", false, "login_error_pharm(10.0.0.1:4534"},
        {"another LAN server, trusted", "10.0.0.1:4534", true, "", "", true, ""},
        {"none with bmd5: not checked", "", false, "md5", "", true, ""},
    });
}

namespace
{
// the resolver of a name service that knows this server as 127.0.0.3
int OwnNameLookup(const char *, const char *port, const struct addrinfo *hints, struct addrinfo **found)
{
    return getaddrinfo("127.0.0.3", port, hints, found);
}
} // namespace

// The name set in "SERVER_DNS", with the port the login came in on, is
// this server too, as an address or as a host name looked up; a mismatch
// names that form.
TEST_F(ServerAddressTest, TheAnnouncedName)
{
    std::string const server = ServerAddress();
    std::string const port = server.substr(server.rfind(':'));
    Run({
        {"the name the server announces", "127.0.0.3" + port, false, "", "127.0.0.3", true, ""},
        {"that name on another port", "127.0.0.3:1", false, "", "127.0.0.3", false,
         "login_error_pharm(127.0.0.3:1,127.0.0.3" + port + ")"},
        {"another server with a name set", "8.8.8.8:4534", false, "", "127.0.0.3", false,
         "login_error_pharm(8.8.8.8:4534,127.0.0.3" + port + ")"},
    });
    tHttpGet::SetResolver(&OwnNameLookup);
    Run({
        {"the host name the server announces", "127.0.0.3" + port, false, "", "own.example", true, ""},
        {"another server with a host name set", "8.8.8.8:4534", false, "", "own.example", false,
         "login_error_pharm(8.8.8.8:4534,127.0.0.3" + port + ")"},
    });
    tHttpGet::SetResolver(nullptr);
}

namespace
{
// the resolver of a name service that knows no address for any name
int NoAddressLookup(const char *, const char *, const struct addrinfo *, struct addrinfo **)
{
    return EAI_NONAME;
}
} // namespace

// A "SERVER_DNS" name that cannot be looked up leaves the check undone: the
// login fails with a text that says so, the name shown as the console shows
// it, whatever the account and whoever vouches for it.
TEST_F(LoginProcessTest, AServerNameThatCannotBeLookedUpFailsEveryLogin)
{
    HttpResponder authority([](std::string const &path) -> HttpResponder::Reply {
        if (path == "/velmauth/0.1/?query=methods")
            return {200, "METHODS md5\n"};
        if (path == "/velmauth/0.1/?query=params&method=md5")
            return {200, "prefix \nsuffix \n"};
        return {200, "PASSWORD_OK\n"};
    });
    std::string const remote = "0x7f.0.0.1:" + std::to_string(authority.Port());
    sn_globalID = true;
    sn_authorityWhitelist = remote.c_str();
    tHttpGet::SetResolver(&NoAddressLookup);
    sn_serverDNS = "own0xff0000.example";
    struct Case
    {
        const char *what;
        std::string authority;
        const char *user, *password;
        bool accounts;
    } const cases[] = {
        {"a local account", "", "joe", "secret", true},
        {"a wrong password", "", "joe", "wrong", true},
        {"an unknown name", "", "eve", "secret", true},
        {"no local accounts", "", "joe", "secret", false},
        {"an authority's account", remote, "joe", "secret", true},
    };
    for (Case const &c : cases)
    {
        s_results.clear();
        sn_UserAccounts().clear();
        if (c.accounts)
            Console("LOCAL_USER joe secret");
        Login(c.authority.c_str(), c.user, c.password, "8.8.8.8:4534");
        ASSERT_EQ(s_results.size(), 1u) << c.what;
        EXPECT_FALSE(s_results[0].success) << c.what;
        EXPECT_NE(LastError().find("login_error_serverdns(own#ff0000.example)"), std::string::npos)
            << c.what << ": " << LastError();
    }
    EXPECT_EQ(authority.Paths().size(), 2u) << "the authority was not asked to check the password";
    tHttpGet::SetResolver(nullptr);
    sn_serverDNS = "";
}

TEST_F(LoginProcessTest, AuthoritySyntax)
{
    struct Case
    {
        std::string written, authority, full;
        const char *error;
    } const cases[] = {
        {"Forum.Example.ORG/Path/Sub", "forum.example.org/Path/Sub", "forum.example.org/Path/Sub", nullptr},
        {"forum:8080", "forum:8080", std::string("forum") + sn_authorityDomainSuffix + ":8080", nullptr},
        {"host:80", "", "", "$login_error_invalidurl_defaultport"},
        {"1.2.3.4", "", "", "$login_error_invalidurl_rawip"},
        {"", "", "", "$login_error_invalidurl_rawip"},
        {"a.b/x//y", "", "", "$login_error_invalidurl_slash"},
        {"a.b/x/", "", "", "$login_error_invalidurl_slash"},
        {"a.b/", "", "", "$login_error_invalidurl_slash"},
        {"a b", "", "", "$login_error_invalidurl_illegal_hostname"},
        {"a.b:8x", "", "", "$login_error_invalidurl_illegal_port"},
        {"a.b/x?y", "", "", "$login_error_invalidurl_illegal_path"},
        {"0x7f.0.0.1:9", "0x7f.0.0.1:9", "0x7f.0.0.1:9", nullptr},
    };
    for (Case const &c : cases)
    {
        nAuthorityName name = sn_ParseAuthority(c.written.c_str());
        EXPECT_EQ(std::string(name.error ? name.error : ""), std::string(c.error ? c.error : "")) << c.written;
        if (!c.error)
        {
            EXPECT_EQ(std::string(name.authority.c_str()), c.authority) << c.written;
            EXPECT_EQ(std::string(name.fullAuthority.c_str()), c.full) << c.written;
        }
    }
    std::string suffixed = std::string("forum") + sn_authorityDomainSuffix;
    EXPECT_EQ(std::string(sn_ParseAuthority(suffixed.c_str()).authority.c_str()), "forum")
        << "the domain suffix is dropped from the authority only";
    EXPECT_EQ(std::string(sn_authorityDomainSuffix).size(), 32u);
}

TEST_F(LoginProcessTest, RemoteRefusals)
{
    HttpResponder authority([](std::string const &) { return HttpResponder::Reply{200, "methods md5\n"}; });
    std::string const local = "0x7f.0.0.1:" + std::to_string(authority.Port());
    struct Case
    {
        const char *what;
        bool globalID;
        std::string blacklist, whitelist, authority;
        const char *error;
    } const cases[] = {
        {"no remote logins", false, "", "", "forum.example.org", "login_error_noremote(forum.example.org)"},
        {"bad syntax", true, "", "", "1.2.3.4", "login_error_invalidurl_rawip(1.2.3.4)"},
        {"blacklisted", true, "x, forum.example.org", "", "Forum.example.org", "login_error_blacklist("},
        {"not whitelisted", true, "", "other.org", "forum.example.org", "login_error_whitelist("},
        {"internal, not whitelisted", true, "", "", local, "login_error_internal_address("},
    };
    for (Case const &c : cases)
    {
        s_results.clear();
        sn_globalID = c.globalID;
        sn_authorityBlacklist = c.blacklist.c_str();
        sn_authorityWhitelist = c.whitelist.c_str();
        ASSERT_TRUE(nAuthentication::RequestLogin(c.authority.c_str(), "joe", *player_, tOutput("why"))) << c.what;
        nAuthentication::DeliverResults();
        EXPECT_TRUE(Requests(1).empty()) << c.what;
        ASSERT_EQ(s_results.size(), 1u) << c.what;
        EXPECT_FALSE(s_results[0].success);
        EXPECT_NE(LastError().find(c.error), std::string::npos) << c.what << ": " << LastError();
    }
    EXPECT_TRUE(authority.Paths().empty()) << "no refused authority was asked";
}

TEST_F(LoginProcessTest, RemoteLogin)
{
    tString expectedHash;
    HttpResponder authority([&](std::string const &path) -> HttpResponder::Reply {
        if (path == "/velmauth/0.1/?query=methods")
            return {200, "METHODS bmd5, md5\n"};
        if (path == "/velmauth/0.1/?query=params&method=md5")
            return {200, "prefix %u-\nsuffix !\n"};
        if (path.find("/velmauth/0.1/?query=check&method=md5&user=joe&salt=") == 0)
        {
            bool right = path.find(std::string("&hash=") + expectedHash.c_str()) != std::string::npos;
            return {200, right ? "PASSWORD_OK\nCLAN red\n" : "PASSWORD_FAIL\n"};
        }
        return {404, "unknown"};
    });
    std::string const written = "0x7F.0.0.1:" + std::to_string(authority.Port());
    std::string const normal = "0x7f.0.0.1:" + std::to_string(authority.Port());
    sn_globalID = true;
    sn_authorityWhitelist = normal.c_str();

    for (const char *password : {"secret", "wrong"})
    {
        s_results.clear();
        ASSERT_TRUE(nAuthentication::RequestLogin(written.c_str(), "joe", *player_, tOutput("why")));
        nAuthentication::DeliverResults();
        std::vector<Request> requests = Requests(1);
        ASSERT_EQ(requests.size(), 1u) << LastError();
        Request const &r = requests[0];
        EXPECT_EQ(std::string(r.method.c_str()), "md5");
        EXPECT_EQ(std::string(r.prefix.c_str()), "%u-");
        EXPECT_EQ(std::string(r.suffix.c_str()), "!");

        // what the authority expects: the client's answer to the salt bound
        // to the address
        std::string const server = ServerAddress();
        expectedHash = nKrawall::EncodeScrambledPassword(ClientAnswer(r, "secret", server.c_str()));
        Answer(1, ClientAnswer(r, password, server.c_str()), "joe", server.c_str());
        nAuthentication::DeliverResults();
        ASSERT_EQ(s_results.size(), 1u);
        nKrawall::nCheckResult const &result = s_results[0];
        if (std::string(password) == "secret")
        {
            EXPECT_TRUE(result.success) << LastError();
            EXPECT_EQ(result.accessLevel, 15);
            EXPECT_EQ(std::string(result.authority.c_str()), normal);
            EXPECT_EQ(result.blurb, std::vector<tString>{tString("CLAN red")});
        }
        else
        {
            EXPECT_FALSE(result.success);
            EXPECT_NE(LastError().find("login_error_password(PASSWORD_FAIL)"), std::string::npos) << LastError();
        }
    }
}

namespace
{
int ThreadsOfThisProcess()
{
    int count = 0;
    if (DIR *d = opendir("/proc/self/task"))
    {
        while (dirent *e = readdir(d))
            count += e->d_name[0] != '.';
        closedir(d);
    }
    return count;
}

// An authority that takes connections (the kernel does, for the listening
// socket) and never answers.
struct SilentAuthority : QuietListener
{
    SilentAuthority() : QuietListener(64) {}
};
} // namespace

// The client at peer leaves, its step running on, and a client of another
// machine (127.0.0.<host>) takes its slot.
void LoginProcessTest::NewMachineAt(int peer, int host)
{
    nCallbackLoginLogout::UserLoggedOut(peer);
    clients_.emplace_back(new LoopbackPeer(peer, host));
}

// As many machines as the server admits ask an authority that never
// answers: each step finds a worker of the pool. Once clients
// that left hold workers with their steps, more machines asking wait for a
// worker, none is refused (no place that all machines share fills up), and
// the threads are the workers' alone. The clients whose steps wait leave
// and take them along; the running ones end at their deadline, each told
// that the authority gave no answer.
TEST_F(LoginProcessTest, BlockingStepsRunOnABoundedPool)
{
    SilentAuthority silent;
    std::string const written = "0x7F.0.0.1:" + std::to_string(silent.port);
    sn_globalID = true;
    sn_authorityWhitelist = ("0x7f.0.0.1:" + std::to_string(silent.port)).c_str();
    // the deadline covers everything asked before the steps are expected to
    // end (37 logins, 32 threads started, on a busy machine under the
    // sanitizers a second or more): the running steps must not end before
    float const deadline = nKrawall::fetchDeadline;
    nKrawall::fetchDeadline = 10.0f;
    // a thread started and ended first: a sanitizer's own background
    // thread, which comes with a process's first thread, is then counted
    // before the login workers come
    std::thread([] {}).join();
    int const before = ThreadsOfThisProcess();

    // each client on a machine of its own, every client slot taken
    ASSERT_TRUE(nAuthentication::RequestLogin(written.c_str(), "joe", *player_, tOutput("why")));
    EXPECT_LE(ThreadsOfThisProcess(), before + nAuthentication::loginWorkers);
    std::vector<tJUST_CONTROLLED_PTR<TestObject>> players;
    for (int peer = 2; peer <= MAXCLIENTS; ++peer)
    {
        clients_.emplace_back(new LoopbackPeer(peer, peer));
        players.emplace_back(new TestObject(peer));
        ASSERT_TRUE(nAuthentication::RequestLogin(written.c_str(), "joe", *players.back(), tOutput("why")));
        EXPECT_LE(ThreadsOfThisProcess(), before + nAuthentication::loginWorkers);
    }
    EXPECT_EQ(nAuthentication::BackgroundStepsWaiting(), 0) << "a machine waits though its server admits no more";

    // clients leave, their steps running on, and clients of other machines
    // take their slots and ask: their steps wait for a worker
    int const beyond = 5;
    for (int peer = 2; peer < 2 + beyond; ++peer)
    {
        NewMachineAt(peer, 100 + peer);
        players.emplace_back(new TestObject(peer));
        ASSERT_TRUE(nAuthentication::RequestLogin(written.c_str(), "joe", *players.back(), tOutput("why")));
        EXPECT_LE(ThreadsOfThisProcess(), before + nAuthentication::loginWorkers);
    }
    EXPECT_EQ(nAuthentication::BackgroundStepsWaiting(), beyond);
    st_DoToDo();
    EXPECT_TRUE(s_results.empty()) << "refused: " << LastError();

    // the clients whose steps wait leave: their steps go with them
    for (int peer = 2; peer < 2 + beyond; ++peer)
        nCallbackLoginLogout::UserLoggedOut(peer);
    EXPECT_EQ(nAuthentication::BackgroundStepsWaiting(), 0);

    // the running ones end at their deadline with a result each, but for
    // those whose clients left
    nAuthentication::DeliverResults();
    EXPECT_EQ(s_results.size(), static_cast<size_t>(nAuthentication::loginWorkers - beyond));
    // (the authority as the console shows it: "0x" written "#")
    EXPECT_NE(LastError().find("login_error_noanswer(#" + written.substr(2) + ")"), std::string::npos) << LastError();
    EXPECT_LE(ThreadsOfThisProcess(), before + nAuthentication::loginWorkers);
    nKrawall::fetchDeadline = deadline;
}

// What a machine asks for waits in its own share: one of its steps runs at
// a time. A machine that leaves while its step waits for an authority that
// never answers, comes back and asks again holds one worker: its new step
// waits though workers are free, and another machine's step, asked for
// later, passes it and runs at once.
TEST_F(LoginProcessTest, AMachinesStepsWaitInItsOwnShare)
{
    SilentAuthority silent;
    HttpResponder answering([](std::string const &path) -> HttpResponder::Reply {
        if (path == "/velmauth/0.1/?query=methods")
            return {200, "METHODS md5\n"};
        return {200, "prefix \nsuffix \n"};
    });
    std::string const silentName = "0x7f.0.0.1:" + std::to_string(silent.port);
    std::string const answeringName = "0x7f.0.0.1:" + std::to_string(answering.Port());
    sn_globalID = true;
    sn_authorityWhitelist = (silentName + " " + answeringName).c_str();
    // (the first step must still run when the other machine asks)
    float const deadline = nKrawall::fetchDeadline;
    nKrawall::fetchDeadline = 2.0f;

    clients_.emplace_back(new LoopbackPeer(2, 2));
    tJUST_CONTROLLED_PTR<TestObject> first(new TestObject(2));
    ASSERT_TRUE(nAuthentication::RequestLogin(silentName.c_str(), "joe", *first, tOutput("why")));
    nCallbackLoginLogout::UserLoggedOut(2);
    tJUST_CONTROLLED_PTR<TestObject> again(new TestObject(2));
    ASSERT_TRUE(nAuthentication::RequestLogin(silentName.c_str(), "joe", *again, tOutput("why")));
    // (a step ends only once the loop has taken its result: the count is
    // exact)
    EXPECT_EQ(nAuthentication::BackgroundStepsWaiting(), 1) << "the machine's second step runs beside its first";
    ASSERT_TRUE(nAuthentication::RequestLogin(answeringName.c_str(), "joe", *player_, tOutput("why")));
    EXPECT_EQ(nAuthentication::BackgroundStepsWaiting(), 1) << "the other machine's step waits behind it";

    nAuthentication::DeliverResults();
    EXPECT_EQ(Requests(1).size(), 1u) << LastError();
    // the machine's steps both ran, one after the other; the login it left
    // has no result
    ASSERT_EQ(s_results.size(), 1u);
    EXPECT_EQ(s_results[0].user.Get(), again.operator->());
    EXPECT_NE(LastError().find("login_error_noanswer("), std::string::npos) << LastError();
    nKrawall::fetchDeadline = deadline;
}

TEST_F(LoginProcessTest, LoggingOutEndsTheLoginWithoutResult)
{
    Console("LOCAL_USER joe secret");
    ASSERT_TRUE(nAuthentication::RequestLogin("", "joe", *player_, tOutput("why")));
    nAuthentication::DeliverResults();
    ASSERT_EQ(Requests(1).size(), 1u);
    nCallbackLoginLogout::UserLoggedOut(1);
    EXPECT_FALSE(nAuthentication::LoginInProcess(player_));
    Answer(1, Bytes(), "joe", ServerAddress().c_str());
    nAuthentication::DeliverResults();
    EXPECT_TRUE(s_results.empty());

    // a player that went away gets nothing either, and frees the machine
    ASSERT_TRUE(nAuthentication::RequestLogin("", "joe", *player_, tOutput("why")));
    player_ = nullptr;
    nAuthentication::DeliverResults();
    EXPECT_TRUE(s_results.empty());
    tJUST_CONTROLLED_PTR<TestObject> next(new TestObject(1));
    EXPECT_TRUE(nAuthentication::RequestLogin("", "joe", *next, tOutput("why")));
}

namespace
{
// A resolver that holds every lookup until the test lets go, then answers
// 127.0.0.3.
std::atomic<int> sn_heldLookups{0};
std::shared_future<void> sn_lookupsReleased;

int HeldLookup(const char *, const char *port, const struct addrinfo *hints, struct addrinfo **found)
{
    ++sn_heldLookups;
    sn_lookupsReleased.wait();
    return getaddrinfo("127.0.0.3", port, hints, found);
}

// waits (ten seconds at most) until the condition holds
template <class Condition>
bool Eventually(Condition condition)
{
    for (int i = 0; i < 1000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}
} // namespace

// The end of the program: whatever the steps on the workers wait for (an
// authority that never answers, a resolver that never answers the lookup of
// the server's own name), Shutdown ends them long before their deadline,
// drops the steps that wait for a worker, and delivers no result.
TEST_F(LoginProcessTest, ShutdownEndsEveryStep)
{
    std::promise<void> release;
    sn_lookupsReleased = release.get_future().share();
    sn_heldLookups = 0;
    tHttpGet::SetResolver(&HeldLookup);
    HttpResponder answering([](std::string const &path) -> HttpResponder::Reply {
        if (path == "/velmauth/0.1/?query=methods")
            return {200, "METHODS md5\n"};
        return {200, "prefix \nsuffix \n"};
    });
    HttpResponder silent([](std::string const &) { return HttpResponder::Reply{0, ""}; });
    std::string const answeringName = "0x7f.0.0.1:" + std::to_string(answering.Port());
    std::string const silentName = "0x7f.0.0.1:" + std::to_string(silent.Port());
    sn_globalID = true;
    sn_authorityWhitelist = (answeringName + " " + silentName).c_str();
    sn_serverDNS = "own.example";
    float const deadline = nKrawall::fetchDeadline;
    nKrawall::fetchDeadline = 100;

    // the first client answers for another address than this one's: the
    // check looks the server's own name up, and the resolver holds it
    ASSERT_TRUE(nAuthentication::RequestLogin(answeringName.c_str(), "joe", *player_, tOutput("why")));
    nAuthentication::DeliverResults();
    std::vector<Request> requests = Requests(1);
    ASSERT_EQ(requests.size(), 1u) << LastError();
    Answer(1, ClientAnswer(requests[0], "secret", "8.8.8.8:4534"), "joe", "8.8.8.8:4534");
    EXPECT_TRUE(Eventually([] { return sn_heldLookups == 1; }));

    // the others ask the silent authority, each from a machine of its own:
    // they take the other workers; two of them leave, their steps running
    // on, and two machines that take their slots wait for a worker
    std::vector<tJUST_CONTROLLED_PTR<TestObject>> players;
    int const others = nAuthentication::loginWorkers - 1;
    for (int peer = 2; peer < 2 + others; ++peer)
    {
        clients_.emplace_back(new LoopbackPeer(peer, peer));
        players.emplace_back(new TestObject(peer));
        ASSERT_TRUE(nAuthentication::RequestLogin(silentName.c_str(), "joe", *players.back(), tOutput("why")));
    }
    for (int peer = 2; peer < 4; ++peer)
    {
        NewMachineAt(peer, 100 + peer);
        players.emplace_back(new TestObject(peer));
        ASSERT_TRUE(nAuthentication::RequestLogin(silentName.c_str(), "joe", *players.back(), tOutput("why")));
    }
    EXPECT_TRUE(Eventually([&] { return static_cast<int>(silent.Paths().size()) == others; }));
    EXPECT_EQ(nAuthentication::BackgroundStepsWaiting(), 2);

    auto const start = std::chrono::steady_clock::now();
    nAuthentication::Shutdown();
    // (a tenth of a second by design; the steps' deadline is 100 s)
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(50));
    EXPECT_EQ(nAuthentication::BackgroundStepsWaiting(), 0);
    st_DoToDo();
    EXPECT_TRUE(s_results.empty()) << LastError();
    EXPECT_EQ(static_cast<int>(silent.Paths().size()), others) << "a step that waited for a worker ran";

    // the lookup given up on ends once the resolver answers
    release.set_value();
    EXPECT_TRUE(Eventually([] { return tHttpGet::ResolversRunning() == 0; }));
    tHttpGet::SetResolver(nullptr);
    sn_serverDNS = "";
    nKrawall::fetchDeadline = deadline;
}

// A query that fails tells the player why: an authority that was never
// asked (its machine's lookup place held, its name not found in time) did
// not fail to answer, and one that refused the connection could not be
// reached.
TEST_F(LoginProcessTest, AQueryThatFailsSaysWhy)
{
    std::promise<void> release;
    sn_lookupsReleased = release.get_future().share();
    sn_heldLookups = 0;
    tHttpGet::SetResolver(&HeldLookup);
    SilentAuthority silent;
    int closedPort = 0;
    {
        HttpResponder gone([](std::string const &) { return HttpResponder::Reply{200, ""}; });
        closedPort = gone.Port();
    }
    std::string const silentName = "0x7f.0.0.1:" + std::to_string(silent.port);
    std::string const closedName = "0x7f.0.0.1:" + std::to_string(closedPort);
    sn_globalID = true;
    sn_authorityWhitelist = ("held.example other.example " + silentName + " " + closedName).c_str();
    float const deadline = nKrawall::fetchDeadline;
    nKrawall::fetchDeadline = 0.3f;
    struct Case
    {
        std::string authority, error;
    } const cases[] = {
        {"held.example", "login_error_invalidurl_lookuptimeout(held.example)"},
        // the machine's place is still held by the lookup above
        {"other.example", "login_error_invalidurl_noplace(other.example)"},
        {silentName, "login_error_noanswer(#" + silentName.substr(2) + ")"},
        {closedName, "login_error_invalidurl_notfound(#" + closedName.substr(2) + ")"},
    };
    for (Case const &c : cases)
    {
        s_results.clear();
        ASSERT_TRUE(nAuthentication::RequestLogin(c.authority.c_str(), "joe", *player_, tOutput("why")));
        nAuthentication::DeliverResults();
        ASSERT_EQ(s_results.size(), 1u) << c.authority;
        EXPECT_NE(LastError().find(c.error), std::string::npos) << c.authority << ": " << LastError();
    }
    release.set_value();
    EXPECT_TRUE(Eventually([] { return tHttpGet::ResolversRunning() == 0; }));
    tHttpGet::SetResolver(nullptr);
    nKrawall::fetchDeadline = deadline;
}

// A local account's check leaves the lookup of the server's own name to a
// worker: the loop goes on while the name server is silent, and the login
// once the name is known; a client that leaves meanwhile gets nothing.
TEST_F(LoginProcessTest, ALocalLoginLooksUpTheServerNameOffTheLoop)
{
    Console("LOCAL_USER joe secret");
    tHttpGet::SetResolver(&HeldLookup);
    sn_serverDNS = "own.example";
    std::string const server = ServerAddress();
    std::string const named = "127.0.0.3" + server.substr(server.rfind(':'));

    for (bool const leaves : {false, true})
    {
        std::promise<void> release;
        sn_lookupsReleased = release.get_future().share();
        sn_heldLookups = 0;
        s_results.clear();
        ASSERT_TRUE(nAuthentication::RequestLogin("", "joe", *player_, tOutput("why")));
        nAuthentication::DeliverResults();
        std::vector<Request> requests = Requests(1);
        ASSERT_EQ(requests.size(), 1u);
        Answer(1, ClientAnswer(requests[0], "secret", named.c_str()), "joe", named.c_str());
        // the loop's turn ends with the lookup under way
        st_DoToDo();
        EXPECT_TRUE(Eventually([] { return sn_heldLookups == 1; }));
        EXPECT_TRUE(s_results.empty()) << LastError();
        EXPECT_TRUE(nAuthentication::LoginInProcess(player_));
        if (leaves)
            nCallbackLoginLogout::UserLoggedOut(1);

        release.set_value();
        nAuthentication::DeliverResults();
        if (leaves)
            EXPECT_TRUE(s_results.empty()) << LastError();
        else
        {
            ASSERT_EQ(s_results.size(), 1u);
            EXPECT_TRUE(s_results[0].success) << LastError();
        }
        EXPECT_FALSE(nAuthentication::LoginInProcess(player_));
        // (the resolver is done with the future before the next is set)
        EXPECT_TRUE(Eventually([] { return tHttpGet::ResolversRunning() == 0; }));
    }
    tHttpGet::SetResolver(nullptr);
    sn_serverDNS = "";
}

TEST_F(LoginProcessTest, AnUnansweredLoginTimesOut)
{
    nMachine::SetClock(&FakeClock);
    Console("LOCAL_USER joe secret");
    ASSERT_TRUE(nAuthentication::RequestLogin("", "joe", *player_, tOutput("why")));
    nAuthentication::DeliverResults();
    FakeNow() += nAuthentication::loginTimeout - 1;
    EXPECT_FALSE(nAuthentication::RequestLogin("", "joe", *player_, tOutput("why")));
    FakeNow() += 2;
    EXPECT_TRUE(nAuthentication::RequestLogin("", "joe", *player_, tOutput("why")));
    ASSERT_EQ(s_results.size(), 1u);
    EXPECT_NE(LastError().find("login_error_timeout"), std::string::npos) << LastError();
    nMachine::SetClock(nullptr);
}

TEST_F(LoginProcessTest, TheServerNeverAnswersPasswordRequests)
{
    ConsoleCapture console;
    Deliver(40, 7, 1, std::vector<unsigned short>(8, 0));
    EXPECT_TRUE(console.Contains("tried to cheat")) << console.Text();
}

TEST_F(LoginProcessTest, WhileRecordingBlockingStepsWaitForTheBreak)
{
    // made before the recording starts, as in a real run: its seed would
    // otherwise be recorded here and never read back
    tReproducibleRandomizer::GetInstance();
    std::string recorded, error;
    {
        MemoryRecording recording;
        ASSERT_TRUE(nAuthentication::RequestLogin("forum.example.org", "joe", *player_, tOutput("why")));
        nAuthentication::DeliverResults();
        EXPECT_TRUE(s_results.empty()) << "no thread runs while recording";
        nAuthentication::OnBreak();
        ASSERT_EQ(s_results.size(), 1u);
        error = LastError();
        EXPECT_NE(error.find("login_error_noremote(forum.example.org)"), std::string::npos) << error;
        recorded = recording.Text();
        recording.Stop();
    }
    EXPECT_NE(recorded.find("AUTH_INFO"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("login_error_noremote(forum.example.org)"), std::string::npos) << recorded;

    // the playback takes the recorded outcome, whatever the settings say now
    sn_globalID = true;
    s_results.clear();
    MemoryPlayback playback(recorded);
    ASSERT_TRUE(nAuthentication::RequestLogin("forum.example.org", "joe", *player_, tOutput("why")));
    nAuthentication::DeliverResults();
    nAuthentication::OnBreak();
    ASSERT_EQ(s_results.size(), 1u);
    EXPECT_FALSE(s_results[0].success);
    EXPECT_EQ(LastError(), error);
}

// While the debug recorder runs, a local account's lookup of the server's
// name waits for the round break as every blocking step does, and the
// outcome is recorded.
TEST_F(LoginProcessTest, WhileRecordingALocalLoginLooksUpTheServerNameAtTheBreak)
{
    tReproducibleRandomizer::GetInstance();
    Console("LOCAL_USER joe secret");
    tHttpGet::SetResolver(&OwnNameLookup);
    sn_serverDNS = "own.example";
    std::string const server = ServerAddress();
    std::string const named = "127.0.0.3" + server.substr(server.rfind(':'));
    std::string recorded;
    {
        MemoryRecording recording;
        Login("", "joe", "secret", named.c_str());
        EXPECT_TRUE(s_results.empty()) << LastError();
        nAuthentication::OnBreak();
        ASSERT_EQ(s_results.size(), 1u);
        EXPECT_TRUE(s_results[0].success) << LastError();
        recorded = recording.Text();
        recording.Stop();
    }
    EXPECT_NE(recorded.find("AUTH_RESULT Ljoe\n 1"), std::string::npos) << recorded;
    tHttpGet::SetResolver(nullptr);
    sn_serverDNS = "";
}

namespace
{
void AnswerSecret(const nKrawall::nPasswordRequest &request, nKrawall::nPasswordAnswer &answer)
{
    nKrawall::nMethod(request.method, request.prefix, request.suffix)
        .ScramblePassword(nKrawall::nScrambleInfo(request.username), "secret", answer.scrambled);
    answer.automatic = true;
}
} // namespace

TEST_F(LoginProcessTest, AClientAnswersWithTheSaltedHash)
{
    sn_SetNetStateRaw(nCLIENT);
    LoopbackPeer server(0);
    tString serverAddress;
    sn_GetAdr(0, serverAddress);
    std::string const address = serverAddress.c_str();
    nAuthentication::SetUserPasswordCallback(&AnswerSecret);

    Request request;
    for (int i = 0; i < 16; ++i)
        request.salt[i] = static_cast<unsigned char>(i);
    request.user = "joe";
    request.method = "md5";
    request.prefix = "%u:";
    tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(sn_PasswordRequestDescriptor()));
    nKrawall::WriteScrambledPassword(request.salt, *m);
    *m << request.user << tString("hello") << false << request.method << request.prefix << tString("");
    Deliver(40, 9, 0, m->AllData());
    st_DoToDo();
    sn_SendPlanned();
    nMessage::SendCollected(0);

    bool found = false;
    for (SentMessage const &m : MessagesOfType(server.Datagrams(), 41))
    {
        tJUST_CONTROLLED_PTR<nMessage> in = Incoming(41, m.id, 0, m.data);
        Bytes hash;
        tString user, sentAddress;
        bool aborted = true, automatic = false;
        nKrawall::ReadScrambledPassword(*in, hash);
        *in >> user >> aborted >> automatic >> sentAddress;
        EXPECT_TRUE(hash == ClientAnswer(request, "secret", address.c_str()));
        EXPECT_EQ(std::string(user.c_str()), "joe");
        EXPECT_FALSE(aborted);
        EXPECT_TRUE(automatic);
        EXPECT_EQ(std::string(sentAddress.c_str()), address);
        found = true;
    }
    EXPECT_TRUE(found);

    sn_SetNetStateRaw(nSERVER);
}
