// Resources: found locally, fetched from repositories over HTTP (a small
// server of the test's own on 127.0.0.1), failures of every kind, and the
// resource include.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "render/periphery_support.h"
#include "rScripts.h"
#include "tRecorder.h"
#include "support/http_responder.h"
#include "tHttpGet.h"
#include "tResourceManager.h"
#include "tToDo.h"

using periphery_test::CaptureConsole;
using periphery_test::RunLines;
using periphery_test::ScratchTree;

namespace
{
// Answers one request per connection, by path:
//   /resource/ok/...    200 with the body "content of " + path
//   /resource/cut/...   200 announcing 100000 bytes, then 500 and a hang-up
//   /resource/slow/...  200 announcing 100000 bytes, then one byte every
//                       20 ms for at most 60 s (or until the client leaves)
//   /resource/mute/...  the request is read, nothing is ever answered (60 s)
//   /resource/gate/...  as ok, but only once the test opened the gate
//   /resource/half/...  as ok, all but the last bytes at once, the rest once
//                       the test opened the gate
//   anything else       404
class TestHttpServer
{
public:
    TestHttpServer()
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
        listen(listener_, 16);
        socklen_t len = sizeof(addr);
        getsockname(listener_, reinterpret_cast<sockaddr *>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~TestHttpServer()
    {
        {
            std::lock_guard<std::mutex> lock(gateMutex_);
            stop_ = true;
        }
        gateOpened_.notify_all();
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
        for (std::thread &t : slow_)
            t.join();
    }

    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/resource/"; }
    int Port() const { return port_; }
    std::string Other() const { return "http://127.0.0.1:" + std::to_string(port_) + "/other/"; }
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    void OpenGate()
    {
        {
            std::lock_guard<std::mutex> lock(gateMutex_);
            gateOpen_ = true;
        }
        gateOpened_.notify_all();
    }

private:
    void Serve()
    {
        while (!stop_)
        {
            int c = accept(listener_, nullptr, nullptr);
            if (c < 0)
                return;
            std::string request;
            char buf[1024];
            while (request.find("\r\n\r\n") == std::string::npos)
            {
                ssize_t got = recv(c, buf, sizeof(buf), 0);
                if (got <= 0)
                    break;
                request.append(buf, static_cast<size_t>(got));
            }
            std::string path;
            size_t sp = request.find(' ');
            if (sp != std::string::npos)
                path = request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(path);
            }

            std::string answer;
            if (path.rfind("/resource/ok/", 0) == 0)
                answer = Content(path);
            else if (path.rfind("/resource/gate/", 0) == 0 || path.rfind("/resource/half/", 0) == 0)
            {
                std::lock_guard<std::mutex> lock(mutex_);
                slow_.emplace_back([this, c, path] { Gated(c, path); });
                continue;
            }
            else if (path.rfind("/resource/cut/", 0) == 0)
                answer = "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(500, 'x');
            else if (path.rfind("/resource/slow/", 0) == 0 || path.rfind("/resource/mute/", 0) == 0)
            {
                // served aside, so the other answers do not wait for it
                bool mute = path.rfind("/resource/mute/", 0) == 0;
                std::lock_guard<std::mutex> lock(mutex_);
                slow_.emplace_back([this, c, mute] { Trickle(c, mute); });
                continue;
            }
            else
                answer = "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found";
            send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            close(c);
        }
    }

    static std::string Content(std::string const &path)
    {
        std::string body = "content of " + path;
        return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nContent-Type: text/plain\r\n\r\n" + body;
    }

    void Gated(int c, std::string const &path)
    {
        std::string const answer = Content(path);
        // (a half answer: all but its last bytes before the gate)
        size_t const before = path.rfind("/resource/half/", 0) == 0 ? answer.size() - 4 : 0;
        send(c, answer.data(), before, MSG_NOSIGNAL);
        {
            std::unique_lock<std::mutex> lock(gateMutex_);
            gateOpened_.wait_for(lock, std::chrono::seconds(60), [this] { return gateOpen_ || stop_; });
        }
        send(c, answer.data() + before, answer.size() - before, MSG_NOSIGNAL);
        close(c);
    }

    void Trickle(int c, bool mute)
    {
        std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n";
        if (!mute && send(c, head.data(), head.size(), MSG_NOSIGNAL) < 0)
            stop_ = stop_.load();
        for (int i = 0; i < 3000 && !stop_; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!mute && send(c, "x", 1, MSG_NOSIGNAL) != 1)
                break;  // the client gave up
        }
        close(c);
    }

    int listener_;
    int port_;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> slow_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::mutex gateMutex_;
    std::condition_variable gateOpened_;
    bool gateOpen_ = false;
};

// A loopback port on which nothing listens.
std::string RefusedBase()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(s, reinterpret_cast<sockaddr *>(&addr), &len);
    close(s);
    return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/resource/";
}

// Where a download into file (relative to the scratch tree) is written
// until it is complete: a hidden name beside it.
std::string Temporary(std::string const &file)
{
    size_t const slash = file.rfind('/');
    return file.substr(0, slash + 1) + "." + file.substr(slash + 1) + ".download";
}

// The check of a fresh copy, a stand-in for the game's map check: a copy is
// usable when it is what the test's repositories serve as the resource
// itself ("content of /resource/" and its name). Each call is noted.
struct FreshCopyCall
{
    std::string path, name;
};
std::vector<FreshCopyCall> st_freshCopyCalls;
bool FreshCopyUsable(char const *path, char const *name)
{
    st_freshCopyCalls.push_back({path, name});
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str() == std::string("content of /resource/") + name;
}

// The console's turn while an include waits: none here, and the wait goes on
// unless a test says the program quits.
bool st_quitDuringWait = false;
bool WaitPass()
{
    return !st_quitDuringWait;
}

class Resources : public ::testing::Test
{
protected:
    Resources()
    {
        periphery_test::UseTestLanguage();
        // the fixture's tree sets the directories last
        tree.reset(new ScratchTree);
        unsetenv("http_proxy");
        unsetenv("HTTP_PROXY");
        Repositories(http.Base(), http.Base());
        st_quitDuringWait = false;
        previousPass_ = st_resourceWaitPass.Register(&WaitPass);
        st_freshCopyCalls.clear();
        previousCheck_ = st_freshCopyUsable.Register(&FreshCopyUsable);
    }
    ~Resources() override
    {
        st_freshCopyUsable.Register(previousCheck_);
        st_resourceWaitPass.Register(previousPass_);
        tResourceManager::resRepoServer = tString();
        tResourceManager::resRepoClient = tString();
    }

    static void Repositories(std::string const &server, std::string const &client)
    {
        tResourceManager::resRepoServer = tString(server.c_str());
        tResourceManager::resRepoClient = tString(client.c_str());
    }

    std::string Locate(std::string const &file, char const *uri = nullptr)
    {
        return tResourceManager::locateResource(uri, file.c_str()).c_str();
    }

    TestHttpServer http;
    std::unique_ptr<ScratchTree> tree;
    CaptureConsole console;
    bool (*previousPass_)() = nullptr;
    bool (*previousCheck_)(char const *, char const *) = nullptr;
};

TEST_F(Resources, LocalResourceIsOpenedWithoutDownload)
{
    tree->Write("data/resource/Me/maps/local-1.vxmap.xml", "<local/>");
    std::string path = Locate("Me/maps/local-1.vxmap.xml");
    EXPECT_EQ(path, tree->Path("data/resource/Me/maps/local-1.vxmap.xml"));
    EXPECT_EQ(console.Text(), "");
    EXPECT_TRUE(http.Requests().empty());
    // nothing was made in the download place
    EXPECT_FALSE(tree->Exists("download"));

    FILE *f = tResourceManager::openResource(nullptr, "Me/maps/local-1.vxmap.xml");
    ASSERT_NE(f, nullptr);
    char buf[16] = {};
    EXPECT_EQ(fread(buf, 1, sizeof(buf) - 1, f), 8u);
    fclose(f);
    EXPECT_STREQ(buf, "<local/>");
}

TEST_F(Resources, TheDownloadPlaceIsMadeOnlyForADownload)
{
    tree->Write("data/resource/Me/maps/local-1.vxmap.xml", "<local/>");
    tree->Write("blocker", "");
    struct Case
    {
        char const *what;
        std::string download;
        std::string repository;
        char const *file;
        bool found;
        std::string console;
    };
    std::string const blocked = tree->Path("blocker/download");
    Case const cases[] = {
        // a download place that can never be made does not hide what is there
        {"present, download place unwritable", blocked, http.Base(), "Me/maps/local-1.vxmap.xml", true, ""},
        // with nowhere to fetch from, a missing resource makes nothing
        {"missing, no repository", tree->Path("download"), "", "ok/b/map-1.vxmap.xml", false,
         "resource_not_cached_nowhere(ok/b/map-1.vxmap.xml)\n"},
        // to be fetched into a place that cannot be made: nothing is asked
        {"missing, download place unwritable", blocked, http.Base(), "ok/b/map-1.vxmap.xml", false,
         "resource_no_writepath\n"},
    };
    for (Case const &c : cases)
    {
        SCOPED_TRACE(c.what);
        console.Clear();
        tDirectories::SetAutoResource(tString(c.download.c_str()));
        Repositories(c.repository, c.repository);
        std::string path = Locate(c.file);
        EXPECT_EQ(!path.empty(), c.found) << path;
        EXPECT_FALSE(tree->Exists("download"));
        EXPECT_TRUE(http.Requests().empty());
        if (c.console.empty())
            EXPECT_EQ(console.Text(), "");
        else
            EXPECT_TRUE(console.Contains(c.console)) << console.Text();
    }
}

TEST_F(Resources, MissingResourceIsDownloadedOnceAndThenFoundLocally)
{
    std::string path = Locate("ok/a/map-1.vxmap.xml");
    EXPECT_EQ(path, tree->Path("download/ok/a/map-1.vxmap.xml"));
    EXPECT_EQ(tree->Read("download/ok/a/map-1.vxmap.xml"), "content of /resource/ok/a/map-1.vxmap.xml");
    // both settings name the same repository: it is tried once
    EXPECT_EQ(http.Requests(), std::vector<std::string>{"/resource/ok/a/map-1.vxmap.xml"});
    EXPECT_EQ(console.Text(), "resource_not_cached(ok/a/map-1.vxmap.xml)\n"
                              "resource_downloading(" +
                                  http.Base() + "ok/a/map-1.vxmap.xml)\nOK\n");

    console.Clear();
    EXPECT_EQ(Locate("ok/a/map-1.vxmap.xml"), path);
    EXPECT_EQ(http.Requests().size(), 1u);
    EXPECT_EQ(console.Text(), "");
}

TEST_F(Resources, FailingSourcesAreReportedAndTheNextOneTried)
{
    std::string const refused = RefusedBase();
    struct Case
    {
        char const *what;
        std::string server;
        std::string client;
        char const *file;
        bool found;
        std::vector<std::string> messages; // in order, each a piece of the console text
    } cases[] = {
        {"404 from both", http.Base(), http.Other(), "missing/m-1.xml", false,
         {"resource_not_cached(missing/m-1.xml)", "resource_downloading(" + http.Base() + "missing/m-1.xml)",
          "resource_fetcherror_404(404)", "resource_downloading(" + http.Other() + "missing/m-1.xml)",
          "resource_fetcherror_404(404)"}},
        {"refused, then a working repository", refused, http.Base(), "ok/r-1.xml", true,
         {"resource_downloading(" + refused + "ok/r-1.xml)", "resource_fetcherror_noconnect(" + refused + "ok/r-1.xml)",
          "resource_downloading(" + http.Base() + "ok/r-1.xml)", "OK\n"}},
        {"cut mid-body", http.Base(), http.Base(), "cut/c-1.xml", false,
         {"resource_downloading(" + http.Base() + "cut/c-1.xml)",
          "resource_fetcherror_incomplete(" + http.Base() + "cut/c-1.xml)"}},
    };
    for (Case const &c : cases)
    {
        console.Clear();
        Repositories(c.server, c.client);
        std::string path = Locate(c.file);
        EXPECT_EQ(!path.empty(), c.found) << c.what << ": " << console.Text();
        size_t at = 0;
        for (std::string const &m : c.messages)
        {
            size_t found = console.Text().find(m, at);
            EXPECT_NE(found, std::string::npos) << c.what << ": missing " << m << " in\n" << console.Text();
            if (found != std::string::npos)
                at = found + m.size();
        }
    }
    // nothing truncated is kept, not even the temporary file
    EXPECT_FALSE(tree->Exists("download/cut/c-1.xml"));
    EXPECT_FALSE(tree->Exists(Temporary("download/cut/c-1.xml")));
    EXPECT_FALSE(tree->Exists("download/missing/m-1.xml"));
}

TEST_F(Resources, ARepositoryThatTricklesOrNeverAnswersIsGivenUpAtTheDeadline)
{
    // no peer may hold the server for as long as it likes
    float const previous = tResourceManager::downloadDeadline;
    tResourceManager::downloadDeadline = 2;
    // one that answers and trickles is given up at the deadline, one that
    // never answers when its share of it passed (here the whole)
    // (the share a source had is the time left when it was tried, less
    // than the whole by what a busy machine took before: not compared)
    struct Case
    {
        char const *file, *line, *after;
    } const cases[] = {{"slow/s-1.xml", "resource_fetcherror_timeout(", ",2)"},
                       {"mute/m-1.xml", "resource_fetcherror_noanswer(", ","}};
    for (Case const &c : cases)
    {
        char const *file = c.file;
        console.Clear();
        EXPECT_EQ(Locate(file), "") << file;
        EXPECT_TRUE(console.Contains(c.line + http.Base() + file + c.after)) << file << ": " << console.Text();
        EXPECT_FALSE(tree->Exists(std::string("download/") + file));
        EXPECT_FALSE(tree->Exists(Temporary(std::string("download/") + file)));
    }
    tResourceManager::downloadDeadline = previous;
}

TEST_F(Resources, ADownloadIsBoundedInSizeAnnouncedOrNot)
{
    long long const most = tResourceManager::maxDownloadBytes;
    struct Case
    {
        char const *file;
        long long size;
        bool announced;
        bool fetched;
    } const cases[] = {
        {"announced-1.xml", most + 1, true, false},
        {"unannounced-1.xml", most + 1, false, false},
        {"at-the-bound-1.xml", most, false, true},
        {"small-1.xml", 5, false, true},
    };
    HttpResponder repository([&cases](std::string const &path) {
        for (Case const &c : cases)
            if (path == std::string("/resource/big/") + c.file)
                return HttpResponder::Reply{200, std::string(static_cast<size_t>(c.size), 'x'), c.announced};
        return HttpResponder::Reply{404, ""};
    });
    std::string const base = "http://" + repository.Authority() + "/resource/";
    Repositories(base, base);
    for (Case const &c : cases)
    {
        console.Clear();
        std::string const file = std::string("big/") + c.file;
        EXPECT_EQ(Locate(file).empty(), !c.fetched) << c.file << ": " << console.Text();
        std::string const refused =
            "resource_fetcherror_toolarge(" + base + file + "," + std::to_string(most) + ")";
        EXPECT_EQ(console.Contains(refused.c_str()), !c.fetched) << c.file << ": " << console.Text();
        EXPECT_EQ(tree->Exists("download/" + file), c.fetched) << c.file;
        EXPECT_FALSE(tree->Exists(Temporary("download/" + file))) << c.file;
    }
}

TEST_F(Resources, LocationInTheNameIsFollowedOnlyUnderARepository)
{
    // under the repository: tried before the repositories themselves
    std::string file = "ok/p-1.xml(" + http.Base() + "ok/elsewhere/p-1.xml)";
    EXPECT_EQ(Locate(file), tree->Path("download/ok/p-1.xml"));
    EXPECT_EQ(http.Requests(), std::vector<std::string>{"/resource/ok/elsewhere/p-1.xml"});

    // outside every repository, or climbing out of one: ignored with a
    // warning; the repositories are used instead
    for (std::string url : {http.Other() + "ok/q-1.xml", http.Base() + "../other/ok/q-1.xml"})
    {
        console.Clear();
        std::string name = "ok/q" + std::to_string(url.size()) + ".xml";
        EXPECT_EQ(Locate(name + "(" + url + ")"), tree->Path("download/" + name));
        EXPECT_TRUE(console.Contains("resource_url_refused(" + url + ")")) << console.Text();
        EXPECT_EQ(http.Requests().back(), "/resource/" + name);
    }
    for (std::string const &r : http.Requests())
        EXPECT_EQ(r.find("other"), std::string::npos) << r;

    // the caller's own source comes before the repositories
    Repositories("", "");
    EXPECT_EQ(Locate("ok/u-1.xml", (http.Base() + "ok/u-1.xml").c_str()), tree->Path("download/ok/u-1.xml"));
    EXPECT_EQ(Locate("ok/v-1.xml", "0"), "");
}

TEST_F(Resources, SourceListsAreSplitAtSemicolons)
{
    // each entry of a location list in the name is checked on its own
    std::string file = "ok/s-1.xml(" + http.Other() + "ok/s-1.xml ; " + http.Base() + "ok/elsewhere/s-1.xml)";
    EXPECT_EQ(Locate(file), tree->Path("download/ok/s-1.xml"));
    EXPECT_TRUE(console.Contains("resource_url_refused(" + http.Other() + "ok/s-1.xml)")) << console.Text();
    EXPECT_EQ(http.Requests(), std::vector<std::string>{"/resource/ok/elsewhere/s-1.xml"});

    // the caller's own list: tried entry by entry, before the repositories
    Repositories("", "");
    console.Clear();
    std::string const refused = RefusedBase();
    std::string uri = refused + "ok/t-1.xml;;" + http.Base() + "ok/t-1.xml";
    EXPECT_EQ(Locate("ok/t-1.xml", uri.c_str()), tree->Path("download/ok/t-1.xml"));
    EXPECT_TRUE(console.Contains("resource_fetcherror_noconnect(" + refused + "ok/t-1.xml)\nresource_downloading(" +
                                 http.Base() + "ok/t-1.xml)\nOK\n"))
        << console.Text();
}

TEST_F(Resources, LookalikeOrEscapedLocationsAreRefused)
{
    // every one of these reaches the test server's "ok" tree, outside the
    // configured repository, if it is followed
    std::string const host = "http://127.0.0.1:" + std::to_string(http.Port());
    struct Case
    {
        char const *what;
        std::string repository;
        std::string url;
    } cases[] = {
        {"escaped parent component", http.Base() + "x/", http.Base() + "x/%2e%2e/ok/e-1.xml"},
        {"escaped parent and slash", http.Base() + "x/", http.Base() + "x/..%2Fok/e-2.xml"},
        {"escaped zero hiding a parent", http.Base() + "x/", http.Base() + "x/%00/%2e%2e/ok/e-3.xml"},
        {"prefix of a longer port", host.substr(0, host.size() - 1), http.Base() + "ok/e-4.xml"},
        {"prefix of a longer path component", host + "/reso", http.Base() + "ok/e-5.xml"},
    };
    for (Case const &c : cases)
    {
        console.Clear();
        Repositories(c.repository, c.repository);
        std::string name = std::string("ok/") + c.url.substr(c.url.size() - 9);
        EXPECT_EQ(Locate(name + "(" + c.url + ")"), "") << c.what;
        EXPECT_TRUE(console.Contains("resource_url_refused(" + c.url + ")")) << c.what << ": " << console.Text();
    }
    for (std::string const &r : http.Requests())
        EXPECT_EQ(r.rfind("/resource/ok/", 0), std::string::npos) << r;

    // a "%" in the resource name itself is a character of the name: it is
    // requested escaped, so the repository cannot read "%2e%2e" as ".."
    Repositories(http.Base() + "x/", http.Base() + "x/");
    EXPECT_EQ(Locate("a/%2e%2e/%2e%2e/ok/e-6.xml"), "");
    ASSERT_FALSE(http.Requests().empty());
    EXPECT_EQ(http.Requests().back(), "/resource/x/a/%252e%252e/%252e%252e/ok/e-6.xml");
}

TEST_F(Resources, UnsafeNamesAreNeverFetched)
{
    struct Case
    {
        char const *file;
        char const *message;
    } cases[] = {
        {"", "resource_no_filename"},
        {"(http://127.0.0.1/resource/x)", "resource_no_filename"},
        {"/etc/passwd", "resource_abs_path"},
        {"\\x", "resource_abs_path"},
        {"ok/../../escape.xml", "directory_path_relative"},
        {"ok/.hidden.xml", "directory_path_hidden"},
        {"ok/c:x.xml", "directory_path_absolute"},
    };
    for (Case const &c : cases)
    {
        console.Clear();
        EXPECT_EQ(Locate(c.file), "") << c.file;
        EXPECT_TRUE(console.Contains(c.message)) << c.file << ": " << console.Text();
    }
    EXPECT_TRUE(http.Requests().empty());
}

// Runs the host loop's pass (deferred calls, the downloads' delivery) until
// done() holds; false when it did not within 30 s.
template <class Done>
bool DeliverUntil(Done done)
{
    for (int i = 0; i < 3000; ++i)
    {
        st_DoToDo();
        tResourceManager::DeliverDownloads();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(Resources, ADownloadRunsBesideTheCallerAndArrivesWhenTheLoopLooks)
{
    // the repository holds its answer: the caller goes on meanwhile
    tResourceFetch fetch(nullptr, "gate/a-1.xml");
    EXPECT_TRUE(fetch.Pending());
    EXPECT_EQ(fetch.Path(), tString());
    ASSERT_TRUE(DeliverUntil([this] { return http.Requests().size() == 1; }));
    EXPECT_TRUE(fetch.Pending());
    EXPECT_EQ(tResourceManager::DownloadsUnderWay(), 1);

    // asked for again meanwhile: the same download, not a second one
    {
        tResourceFetch again(nullptr, "gate/a-1.xml");
        EXPECT_TRUE(again.Pending());
    }
    http.OpenGate();
    ASSERT_TRUE(DeliverUntil([&fetch] { return !fetch.Pending(); })) << console.Text();
    EXPECT_EQ(std::string(fetch.Path().c_str()), tree->Path("download/gate/a-1.xml"));
    EXPECT_EQ(tree->Read("download/gate/a-1.xml"), "content of /resource/gate/a-1.xml");
    EXPECT_EQ(http.Requests(), std::vector<std::string>{"/resource/gate/a-1.xml"});
    // the worker's messages are printed by the main thread, in order
    EXPECT_EQ(console.Text(), "resource_not_cached(gate/a-1.xml)\nresource_downloading(" + http.Base() +
                                  "gate/a-1.xml)\nresource_not_cached(gate/a-1.xml)\nOK\n");
    EXPECT_EQ(tResourceManager::DownloadsUnderWay(), 0);
}

TEST_F(Resources, ADownloadNobodyWaitsForIsStoppedAndTriesNoFurtherSource)
{
    // the first source holds its answer, the second would serve at once
    Repositories(http.Base(), http.Other());
    tString const place(tree->Path("download/gate/b-1.xml").c_str());
    {
        tResourceFetch fetch(nullptr, "gate/b-1.xml");
        ASSERT_TRUE(DeliverUntil([this] { return http.Requests().size() == 1; }));
    }
    // stopped while the repository still holds its answer: its worker is
    // free again
    ASSERT_TRUE(DeliverUntil([] { return tResourceManager::DownloadsUnderWay() == 0; })) << console.Text();
    EXPECT_TRUE(console.Contains("resource_download_dropped(" + std::string(place.c_str()) + ")")) << console.Text();
    EXPECT_FALSE(console.Contains("OK"));
    EXPECT_FALSE(console.Contains("resource_fetcherror")) << console.Text();
    EXPECT_FALSE(tree->Exists("download/gate/b-1.xml"));
    EXPECT_FALSE(tree->Exists(Temporary("download/gate/b-1.xml")));
    EXPECT_EQ(http.Requests(), std::vector<std::string>{"/resource/gate/b-1.xml"});

    // a download asked for again before it ended is kept (or started anew)
    http.OpenGate();
    console.Clear();
    {
        tResourceFetch fetch(nullptr, "gate/c-1.xml");
    }
    tResourceFetch again(nullptr, "gate/c-1.xml");
    ASSERT_TRUE(DeliverUntil([&again] { return !again.Pending(); })) << console.Text();
    EXPECT_EQ(std::string(again.Path().c_str()), tree->Path("download/gate/c-1.xml"));
    for (std::string const &r : http.Requests())
        EXPECT_EQ(r.find("/other/"), std::string::npos) << r;
}

TEST_F(Resources, DownloadsBeyondTheWorkersWaitForOne)
{
    std::vector<std::unique_ptr<tResourceFetch>> fetches;
    int const n = tResourceManager::maxDownloads + 1;
    for (int i = 0; i < n; ++i)
        fetches.emplace_back(new tResourceFetch(nullptr, ("gate/w" + std::to_string(i) + "-1.xml").c_str()));
    EXPECT_EQ(tResourceManager::DownloadsUnderWay(), n);
    ASSERT_TRUE(DeliverUntil([this] { return static_cast<int>(http.Requests().size()) == n - 1; }));
    // one waiting that nobody wants any more goes without being asked for
    fetches.back().reset();
    EXPECT_EQ(tResourceManager::DownloadsUnderWay(), n - 1);
    http.OpenGate();
    ASSERT_TRUE(DeliverUntil([] { return tResourceManager::DownloadsUnderWay() == 0; })) << console.Text();
    for (int i = 0; i + 1 < n; ++i)
        EXPECT_FALSE(fetches[i]->Path().Empty()) << i;
    EXPECT_EQ(static_cast<int>(http.Requests().size()), n - 1);
}

TEST_F(Resources, ABlockingLookupGetsAWorkerThatStoppedDownloadsFree)
{
    // every worker busy with a download that is then no longer wanted
    {
        std::vector<std::unique_ptr<tResourceFetch>> fetches;
        for (int i = 0; i < tResourceManager::maxDownloads; ++i)
            fetches.emplace_back(new tResourceFetch(nullptr, ("gate/x" + std::to_string(i) + "-1.xml").c_str()));
        ASSERT_TRUE(DeliverUntil(
            [this] { return static_cast<int>(http.Requests().size()) == tResourceManager::maxDownloads; }));
    }
    // the lookup waits for a worker of those, not for its deadline
    EXPECT_EQ(Locate("ok/after-1.xml"), tree->Path("download/ok/after-1.xml")) << console.Text();
    ASSERT_TRUE(DeliverUntil([] { return tResourceManager::DownloadsUnderWay() == 0; }));
}

// What a deferred call of the next test found.
std::string st_foundInADeferredCall;
TestHttpServer *st_gatedServer = nullptr;

void DownloadInADeferredCall()
{
    // the repository answers only once it was asked: a worker that waited
    // for the deferred calls to end would never ask
    tResourceFetch fetch(nullptr, "gate/d-1.xml");
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (st_gatedServer->Requests().empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    st_gatedServer->OpenGate();
    while (fetch.Pending() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    st_foundInADeferredCall = fetch.Path().c_str();
}

TEST_F(Resources, ADownloadEndsWhileADeferredCallRuns)
{
    st_foundInADeferredCall = "not looked up";
    st_gatedServer = &http;
    st_ToDo(&DownloadInADeferredCall);
    st_DoToDo();
    st_gatedServer = nullptr;
    EXPECT_EQ(st_foundInADeferredCall, tree->Path("download/gate/d-1.xml")) << console.Text();
}

TEST_F(Resources, ABlockingLookupWaitsOneDeadlineAndStopsWhatItGaveUp)
{
    // three sources that never answer: the caller is held one deadline,
    // not one per source, and the download it gave up on stops there
    float const previous = tResourceManager::downloadDeadline;
    tResourceManager::downloadDeadline = 1;
    Repositories(http.Base(), http.Base() + "mute/");
    std::string const offered = http.Base() + "mute/offered/m-2.xml";
    auto const start = std::chrono::steady_clock::now();
    EXPECT_EQ(Locate("mute/m-2.xml", offered.c_str()), "");
    double const held = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // a source each would be three deadlines at the least
    EXPECT_LT(held, 2 * tResourceManager::downloadDeadline);
    ASSERT_TRUE(DeliverUntil([] { return tResourceManager::DownloadsUnderWay() == 0; })) << console.Text();
    // each source had its share of the deadline (the last one's may end as
    // the caller's does: it may not have been asked)
    ASSERT_GE(http.Requests().size(), 2u);
    EXPECT_LE(http.Requests().size(), 3u);
    EXPECT_EQ(http.Requests()[0], "/resource/mute/offered/m-2.xml");
    EXPECT_EQ(http.Requests()[1], "/resource/mute/m-2.xml");
    EXPECT_FALSE(tree->Exists("download/mute/m-2.xml"));
    EXPECT_FALSE(tree->Exists(Temporary("download/mute/m-2.xml")));
    tResourceManager::downloadDeadline = previous;
}

namespace
{
std::shared_future<void> st_lookupsReleased;

// holds the lookup of every name but repository.example, which it finds at
// 127.0.0.1, until the test lets go
int HeldButTheRepository(const char *name, const char *port, const struct addrinfo *hints, struct addrinfo **found)
{
    if (std::string(name) != "repository.example")
        st_lookupsReleased.wait();
    return getaddrinfo("127.0.0.1", port, hints, found);
}
} // namespace

// The operator's lookup places all held by names that never answer: a
// repository named by host is never asked, and its line says that it found
// no lookup place, not that it gave no answer. Once a place is free, it is
// asked.
TEST_F(Resources, ARepositoryThatGotNoLookupPlaceSaysSo)
{
    std::promise<void> release;
    st_lookupsReleased = release.get_future().share();
    tHttpGet::SetResolver(&HeldButTheRepository);
    for (int i = 0; i < tHttpGet::operatorPlaces; ++i)
    {
        tHttpGet held(0.01, tHttpGet::Requester::Operator());
        EXPECT_EQ(held.Open("http://held" + std::to_string(i) + ".example/"), tHttpGet::TimedOut) << i;
    }
    float const previous = tResourceManager::downloadDeadline;
    tResourceManager::downloadDeadline = 1;
    std::string const base = "http://repository.example:" + std::to_string(http.Port()) + "/resource/";
    Repositories(base, base);
    EXPECT_EQ(Locate("ok/p-1.xml"), "");
    ASSERT_TRUE(DeliverUntil([] { return tResourceManager::DownloadsUnderWay() == 0; })) << console.Text();
    EXPECT_TRUE(console.Contains("resource_fetcherror_noplace(" + base + "ok/p-1.xml,")) << console.Text();
    EXPECT_FALSE(console.Contains("resource_fetcherror_noanswer")) << console.Text();
    EXPECT_TRUE(http.Requests().empty());

    release.set_value();
    for (int i = 0; i < 10000 && tHttpGet::ResolversRunning() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(tHttpGet::ResolversRunning(), 0);
    EXPECT_EQ(Locate("ok/p-1.xml"), tree->Path("download/ok/p-1.xml")) << console.Text();
    tHttpGet::SetResolver(nullptr);
    tResourceManager::downloadDeadline = previous;
}

TEST_F(Resources, ABodyInAnEncodingNotReadIsRefusedAndNothingKept)
{
    struct Case
    {
        char const *file;
        std::string headers;
        char const *refused; // the encoding named, or null when fetched
    } const cases[] = {
        {"gzip-1.xml", "Content-Encoding: gzip\r\n", "gzip"},
        {"chunked-1.xml", "Transfer-Encoding: chunked\r\n", "chunked"},
        {"both-1.xml", "Content-Encoding:  deflate \r\nTransfer-Encoding: chunked\r\n", "deflate, chunked"},
        {"identity-1.xml", "Content-Encoding: identity\r\n", nullptr},
        {"plain-1.xml", "", nullptr},
    };
    HttpResponder repository([&cases](std::string const &path) {
        for (Case const &c : cases)
            if (path == std::string("/resource/enc/") + c.file)
                return HttpResponder::Reply{200, "<map/>", true, c.headers};
        return HttpResponder::Reply{404, ""};
    });
    std::string const base = "http://" + repository.Authority() + "/resource/";
    Repositories(base, base);
    for (Case const &c : cases)
    {
        console.Clear();
        std::string const file = std::string("enc/") + c.file;
        EXPECT_EQ(Locate(file).empty(), c.refused != nullptr) << c.file << ": " << console.Text();
        if (c.refused)
        {
            EXPECT_TRUE(console.Contains("resource_fetcherror_encoding(" + base + file + "," + c.refused + ")"))
                << c.file << ": " << console.Text();
        }
        EXPECT_EQ(tree->Exists("download/" + file), c.refused == nullptr) << c.file;
        EXPECT_FALSE(tree->Exists(Temporary("download/" + file))) << c.file;
    }
}

TEST_F(Resources, AnIncludeReachesASecondSourceWhenTheFirstNeverAnswers)
{
    // the first source never answers: it has half the deadline, the second
    // the rest, and the include runs what the second sent
    float const previous = tResourceManager::downloadDeadline;
    tResourceManager::downloadDeadline = 2;
    Repositories(http.Base() + "mute/", http.Base());
    auto const start = std::chrono::steady_clock::now();
    RunLines("RINCLUDE ok/i-1.cfg\n");
    double const held = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(held, tResourceManager::downloadDeadline + 1);
    EXPECT_EQ(http.Requests(), (std::vector<std::string>{"/resource/mute/ok/i-1.cfg", "/resource/ok/i-1.cfg"}));
    EXPECT_TRUE(console.Contains("resource_fetcherror_noanswer(" + http.Base() + "mute/ok/i-1.cfg,1)\n"))
        << console.Text();
    EXPECT_TRUE(tree->Exists("download/ok/i-1.cfg"));
    EXPECT_FALSE(console.Contains("config_rinclude_not_found")) << console.Text();
    tResourceManager::downloadDeadline = previous;

    // a quit during the wait ends it at once: nothing runs, nothing is
    // reported missing, and the download stops
    st_quitDuringWait = true;
    console.Clear();
    RunLines("RINCLUDE mute/q-1.cfg\n");
    EXPECT_FALSE(console.Contains("config_rinclude_not_found")) << console.Text();
    ASSERT_TRUE(DeliverUntil([] { return tResourceManager::DownloadsUnderWay() == 0; })) << console.Text();
    EXPECT_TRUE(console.Contains("resource_download_dropped")) << console.Text();
}

TEST_F(Resources, EveryWayAnAnswerFailsHasItsOwnLine)
{
    struct Case
    {
        char const *file;
        std::string raw;   // the answer; empty: the connection is closed at once
        bool keepOpen;
        char const *line;  // the failure's line, null: fetched
    };
    Case const cases[] = {
        {"open-1.xml", "HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\n<map/>", true, nullptr},
        {"lf-1.xml", "HTTP/1.0 200 OK\nContent-Length: 6\n\n<map/>", false, nullptr},
        {"length-1.xml", "HTTP/1.0 200 OK\r\nContent-Length: 6abc\r\n\r\n<map/>", false,
         "resource_fetcherror_malformed"},
        {"junk-1.xml", "<map/>\r\n\r\n", false, "resource_fetcherror_malformed"},
        {"long-1.xml", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\n<map/>", false, "resource_fetcherror_toolong"},
        {"short-1.xml", "HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\n<map/>", false,
         "resource_fetcherror_incomplete"},
        {"nothing-1.xml", "HTTP/1.0 200 OK\r\n", false, "resource_fetcherror_noheader"},
    };
    HttpResponder repository([&cases](std::string const &path) {
        HttpResponder::Reply reply{404, ""};
        for (Case const &c : cases)
            if (path == std::string("/resource/answer/") + c.file)
            {
                reply.raw = c.raw;
                reply.keepOpen = c.keepOpen;
            }
        return reply;
    });
    std::string const base = "http://" + repository.Authority() + "/resource/";
    Repositories(base, base);
    for (Case const &c : cases)
    {
        console.Clear();
        std::string const file = std::string("answer/") + c.file;
        EXPECT_EQ(Locate(file).empty(), c.line != nullptr) << c.file << ": " << console.Text();
        if (c.line)
        {
            EXPECT_TRUE(console.Contains(std::string(c.line) + "(" + base + file + ")\n"))
                << c.file << ": " << console.Text();
        }
        else
        {
            EXPECT_EQ(tree->Read("download/" + file), "<map/>") << c.file;
        }
        EXPECT_FALSE(console.Contains("resource_fetcherror_noconnect")) << c.file << ": " << console.Text();
        EXPECT_FALSE(tree->Exists(Temporary("download/" + file))) << c.file;
    }

    // a location that is no HTTP URL is not "could not connect"
    Repositories("ftp://127.0.0.1/resource/", "");
    console.Clear();
    EXPECT_EQ(Locate("answer/ftp-1.xml"), "");
    EXPECT_TRUE(console.Contains("resource_fetcherror_badurl(ftp://127.0.0.1/resource/answer/ftp-1.xml)"))
        << console.Text();
}

TEST_F(Resources, AnUnusableDownloadedCopyStaysUnlessAFreshOneReplacesIt)
{
    struct Case
    {
        char const *what;
        std::string repository;
        char const *file;     // under the scratch tree
        bool downloaded;      // the copy lies in the download folder
        char const *outcome;  // the last line, null: none
        bool replaced;
    };
    Case const cases[] = {
        // an operator's own file is never touched, nor fetched anew
        {"a shipped resource", http.Base(), "ok/shipped-1.xml", false, nullptr, false},
        {"no repository", "", "ok/alone-1.xml", true, "resource_broken_kept", false},
        {"a repository without it", http.Base(), "missing/dropped-1.xml", true, "resource_broken_kept_failed",
         false},
        {"a repository with a fresh copy", http.Base(), "ok/fresh-1.xml", true, "resource_broken_replaced", true},
    };
    for (Case const &c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string const place = std::string(c.downloaded ? "download/" : "data/resource/") + c.file;
        tree->Write(place, "garbage");
        Repositories(c.repository, c.repository);
        // spelled otherwise than it was found: the same copy
        std::string const spelling = std::string(c.file).insert(std::string(c.file).find('/'), "/");
        std::string const located = Locate(spelling);
        ASSERT_EQ(located, tree->Path(place));
        console.Clear();
        size_t const asked = http.Requests().size();

        tResourceFetch fresh(nullptr, spelling.c_str(), tString(located.c_str()));
        ASSERT_TRUE(DeliverUntil([&fresh] { return !fresh.Pending(); })) << console.Text();
        EXPECT_EQ(fresh.Path().Empty(), !c.replaced) << console.Text();
        EXPECT_EQ(tree->Read(place), c.replaced ? "content of /resource/" + std::string(c.file) : "garbage");
        EXPECT_FALSE(tree->Exists(Temporary(place)));
        if (!c.outcome)
        {
            EXPECT_FALSE(fresh.Started());
            EXPECT_EQ(console.Text(), "");
            EXPECT_EQ(http.Requests().size(), asked);
            continue;
        }
        std::string const line = std::string(c.outcome) + "(" + located + ")\n";
        EXPECT_TRUE(console.Text().size() >= line.size() &&
                    console.Text().compare(console.Text().size() - line.size(), line.size(), line) == 0)
            << console.Text();
        if (!c.repository.empty())
        {
            EXPECT_TRUE(console.Contains("resource_broken_refetch(" + located + ")")) << console.Text();
        }
    }
}

TEST_F(Resources, ACachedCopyGivesWayOnlyToAFreshCopyThatIsUsable)
{
    struct Case
    {
        char const *what;
        char const *file;
        std::string body;
        bool checked;  // whether a check is registered
        bool replaced;
    };
    Case const cases[] = {
        {"an empty body", "empty-1.xml", "", true, false},
        {"an error page", "page-1.xml", "<html><body>not found</body></html>", true, false},
        {"another resource", "other-1.xml", "content of /resource/fresh/else-1.xml", true, false},
        {"the resource", "good-1.xml", "content of /resource/fresh/good-1.xml", true, true},
        // the game registers the check: without it nothing is replaced
        {"no check registered", "unchecked-1.xml", "content of /resource/fresh/unchecked-1.xml", false, false},
    };
    HttpResponder repository([&cases](std::string const &path) {
        for (Case const &c : cases)
            if (path == std::string("/resource/fresh/") + c.file)
                return HttpResponder::Reply{200, c.body};
        return HttpResponder::Reply{404, ""};
    });
    std::string const base = "http://" + repository.Authority() + "/resource/";
    Repositories(base, base);
    for (Case const &c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string const name = std::string("fresh/") + c.file;
        std::string const place = "download/" + name;
        tree->Write(place, "garbage");
        console.Clear();
        st_freshCopyCalls.clear();
        st_freshCopyUsable.Register(c.checked ? &FreshCopyUsable : nullptr);
        testing::internal::CaptureStderr();
        // (spelled with a doubled "/": the check is given the name as stored)
        tResourceFetch fresh(nullptr, ("fresh//" + std::string(c.file)).c_str(), tString(tree->Path(place).c_str()));
        bool const ended = DeliverUntil([&fresh] { return !fresh.Pending(); });
        std::string const errors = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ended) << console.Text();
        EXPECT_EQ(errors.find("Internal error") != std::string::npos, !c.checked) << errors;
        EXPECT_EQ(tree->Read(place), c.replaced ? c.body : "garbage");
        EXPECT_EQ(fresh.Path().Empty(), !c.replaced);
        EXPECT_FALSE(tree->Exists(Temporary(place)));
        std::string const line = c.replaced ? "resource_broken_replaced(" : "resource_broken_kept_unusable(";
        EXPECT_TRUE(console.Contains(line + tree->Path(place) + ")\n")) << console.Text();
        if (c.checked)
        {
            // the copy checked is the fresh one, before it took the place
            ASSERT_EQ(st_freshCopyCalls.size(), 1u);
            EXPECT_EQ(st_freshCopyCalls[0].path, tree->Path(Temporary(place)));
            EXPECT_EQ(st_freshCopyCalls[0].name, name);
        }
    }
}

TEST_F(Resources, ANameThatNamesAFolderIsRefusedBeforeAnythingIsMadeOrFetched)
{
    // the repository would answer each with 200: stored, it would stand in
    // the way of every resource inside it for good
    for (char const *file : {"ok/probe/tw-1.0.vxmap.xml/", "ok/probe", "ok//probe//", "ok/probe/x.", "ok/probe/.",
                             "ok/probe/.."})
    {
        // (the last two pass the path's checks only where they are off)
        st_checkPathHidden = st_checkPathRelative = false;
        console.Clear();
        EXPECT_EQ(Locate(file), "") << file;
        st_checkPathHidden = st_checkPathRelative = true;
        EXPECT_TRUE(console.Contains("resource_no_file_part(")) << file << ": " << console.Text();
    }
    EXPECT_TRUE(http.Requests().empty());
    EXPECT_FALSE(tree->Exists("download"));
}

// What is no regular file, put at a name in the download folder.
enum class Obstacle
{
    File, // where a folder is needed
    Folder,
    Fifo,
    Link // to a file of the scratch tree's "elsewhere/"
};

// Puts kind at rel (under the scratch tree; its folder exists, except for a
// file); whether it could.
bool Plant(ScratchTree const &tree, Obstacle kind, std::string const &rel)
{
    std::string const at = tree.Path(rel);
    switch (kind)
    {
    case Obstacle::File:
        tree.Write(rel, "a file where a folder is needed");
        return true;
    case Obstacle::Folder:
        return mkdir(at.c_str(), 0700) == 0;
    case Obstacle::Fifo:
        return mkfifo(at.c_str(), 0600) == 0;
    case Obstacle::Link:
        tree.Write("elsewhere/target", "a file a link leads to");
        return symlink(tree.Path("elsewhere/target").c_str(), at.c_str()) == 0;
    }
    return false;
}

TEST_F(Resources, WhatStandsInAResourcesWayIsNamedAndBlocksThatResourceAlone)
{
    struct Case
    {
        char const *file;
        char const *obstacle; // under the download folder
        Obstacle kind;
    } const cases[] = {
        {"ok/probe/m-1.xml", "ok/probe", Obstacle::File},
        {"ok/folder-1.xml", "ok/folder-1.xml", Obstacle::Folder},
        {"ok/folder-2.xml", "ok/.folder-2.xml.download", Obstacle::Folder},
        {"ok/fifo-1.xml", "ok/fifo-1.xml", Obstacle::Fifo},
        {"ok/fifo-2.xml", "ok/.fifo-2.xml.download", Obstacle::Fifo},
        {"ok/link-1.xml", "ok/link-1.xml", Obstacle::Link},
        {"ok/link-2.xml", "ok/.link-2.xml.download", Obstacle::Link},
    };
    for (Case const &c : cases)
        ASSERT_TRUE(Plant(*tree, c.kind, std::string("download/") + c.obstacle)) << c.obstacle;
    for (Case const &c : cases)
    {
        console.Clear();
        EXPECT_EQ(Locate(c.file), "") << c.file;
        EXPECT_EQ(console.Text(), "resource_in_the_way(" + tree->Path(std::string("download/") + c.obstacle) + "," +
                                      tree->Path(std::string("download/") + c.file) + ")\n")
            << c.file;
        EXPECT_TRUE(tree->Exists(std::string("download/") + c.obstacle)) << c.file;
    }
    EXPECT_TRUE(http.Requests().empty());
    EXPECT_EQ(tree->Read("elsewhere/target"), "a file a link leads to");
    // every other resource is had as before
    EXPECT_EQ(Locate("ok/probe-1.xml"), tree->Path("download/ok/probe-1.xml")) << console.Text();

    // one put at a download's temporary name while the download was under
    // way: the download fails with the same line, and nothing waits on it
    size_t const asked = http.Requests().size();
    tResourceFetch fetch(nullptr, "gate/late-1.xml");
    ASSERT_TRUE(DeliverUntil([this, asked] { return http.Requests().size() == asked + 1; }));
    ASSERT_EQ(mkfifo(tree->Path(Temporary("download/gate/late-1.xml")).c_str(), 0600), 0);
    console.Clear();
    http.OpenGate();
    ASSERT_TRUE(DeliverUntil([&fetch] { return !fetch.Pending(); })) << console.Text();
    EXPECT_EQ(fetch.Path(), tString());
    EXPECT_TRUE(console.Contains("resource_in_the_way(" + tree->Path(Temporary("download/gate/late-1.xml")) + "," +
                                 tree->Path("download/gate/late-1.xml") + ")\n"))
        << console.Text();
    EXPECT_FALSE(tree->Exists("download/gate/late-1.xml"));
}

TEST_F(Resources, AFailedDownloadTakesBackTheFoldersMadeForIt)
{
    tree->Write("download/kept/before-1.xml", "");
    // (a 404)
    EXPECT_EQ(Locate("kept/new/deeper/m-1.xml"), "");
    EXPECT_TRUE(tree->Exists("download/kept"));
    EXPECT_FALSE(tree->Exists("download/kept/new"));
    // the download folder itself was made for it
    EXPECT_EQ(Locate("missing/m-1.xml"), "");
    EXPECT_FALSE(tree->Exists("download/missing"));
    EXPECT_TRUE(tree->Exists("download/kept/before-1.xml"));

    // a folder made for a download that fails, while another download
    // into it is under way, stays for that one
    std::string const shared = "download/gate/shared";
    size_t const asked = http.Requests().size();
    tResourceFetch first(nullptr, "gate/shared/a-1.xml");
    ASSERT_TRUE(DeliverUntil([this, asked] { return http.Requests().size() == asked + 1; }));
    Repositories(http.Other(), http.Other());
    EXPECT_EQ(Locate("gate/shared/b-1.xml"), "");
    Repositories(http.Base(), http.Base());
    EXPECT_TRUE(tree->Exists(shared));
    http.OpenGate();
    ASSERT_TRUE(DeliverUntil([&first] { return !first.Pending(); })) << console.Text();
    EXPECT_EQ(std::string(first.Path().c_str()), tree->Path(shared + "/a-1.xml")) << console.Text();

    // one nobody waits for any more before it started takes them back too
    tResourceManager::DeliverDownloads();
    {
        std::vector<std::unique_ptr<tResourceFetch>> held;
        for (int i = 0; i < tResourceManager::maxDownloads; ++i)
            held.emplace_back(new tResourceFetch(nullptr, ("mute/held/h" + std::to_string(i) + "-1.xml").c_str()));
        tResourceFetch waiting(nullptr, "mute/waiting/w-1.xml");
        EXPECT_TRUE(tree->Exists("download/mute/waiting"));
    }
    EXPECT_FALSE(tree->Exists("download/mute/waiting"));
    ASSERT_TRUE(DeliverUntil([] { return tResourceManager::DownloadsUnderWay() == 0; })) << console.Text();
    EXPECT_FALSE(tree->Exists("download/mute"));
}

TEST_F(Resources, OnlyRegularFilesAtUnfinishedNamesAreRemovedAtTheStartAndNothingWaits)
{
    tree->Write("download/a/.m-1.xml.download", "");
    struct Case
    {
        char const *left;
        Obstacle kind;
    } const cases[] = {{"download/a/.fifo-1.xml.download", Obstacle::Fifo},
                       {"download/a/.folder-1.xml.download", Obstacle::Folder},
                       {"download/a/.link-1.xml.download", Obstacle::Link}};
    for (Case const &c : cases)
        ASSERT_TRUE(Plant(*tree, c.kind, c.left)) << c.left;

    // (one opened as the file it seems would hold the start for good)
    EXPECT_EQ(tResourceManager::RemoveUnfinishedDownloads(), 1);
    EXPECT_FALSE(tree->Exists("download/a/.m-1.xml.download"));
    for (Case const &c : cases)
    {
        struct stat st;
        EXPECT_EQ(lstat(tree->Path(c.left).c_str(), &st), 0) << c.left;
        EXPECT_TRUE(console.Contains("resource_unfinished_in_the_way(" + tree->Path(c.left) + ")\n"))
            << c.left << ": " << console.Text();
    }
    EXPECT_EQ(tree->Read("elsewhere/target"), "a file a link leads to");
    EXPECT_TRUE(console.Contains("resource_unfinished_removed(1," + tree->Path("download") + ")\n"))
        << console.Text();
}

TEST_F(Resources, TwoSpellingsOfOneResourceShareOneDownloadAndOneFile)
{
    tResourceFetch first(nullptr, "gate/two/s-1.xml");
    ASSERT_TRUE(DeliverUntil([this] { return http.Requests().size() == 1; }));
    tResourceFetch second(nullptr, "gate//two///s-1.xml");
    EXPECT_EQ(tResourceManager::DownloadsUnderWay(), 1);
    http.OpenGate();
    ASSERT_TRUE(DeliverUntil([&second] { return !second.Pending(); })) << console.Text();
    EXPECT_FALSE(first.Pending());
    EXPECT_EQ(std::string(first.Path().c_str()), tree->Path("download/gate/two/s-1.xml"));
    EXPECT_EQ(std::string(second.Path().c_str()), tree->Path("download/gate/two/s-1.xml"));
    EXPECT_EQ(http.Requests(), std::vector<std::string>{"/resource/gate/two/s-1.xml"});
    EXPECT_FALSE(console.Contains("resource_no_write")) << console.Text();
}

TEST_F(Resources, WhatAKilledRunLeftUnfinishedIsRemovedAtTheStart)
{
    tree->Write("download/a/.m-1.xml.download", "");
    tree->Write("download/a/b/.n-1.xml.download", "half");
    // no unfinished download's name: a resource, or someone else's file
    tree->Write("download/a/m-1.xml.download", "x");
    tree->Write("download/a/.hidden", "x");
    tree->Write("download/a/m-1.xml", "x");
    // one a server beside this one is writing right now
    tree->Write("download/a/.busy-1.xml.download", "");
    int const busy = open(tree->Path("download/a/.busy-1.xml.download").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(busy, 0);
    ASSERT_EQ(flock(busy, LOCK_EX | LOCK_NB), 0);

    EXPECT_EQ(tResourceManager::RemoveUnfinishedDownloads(), 2);
    close(busy);
    EXPECT_FALSE(tree->Exists("download/a/.m-1.xml.download"));
    EXPECT_FALSE(tree->Exists("download/a/b/.n-1.xml.download"));
    for (char const *kept : {"download/a/m-1.xml.download", "download/a/.hidden", "download/a/m-1.xml",
                             "download/a/.busy-1.xml.download"})
        EXPECT_TRUE(tree->Exists(kept)) << kept;
    EXPECT_EQ(console.Text(), "resource_unfinished_removed(2," + tree->Path("download") + ")\n");
}

// A recording that keeps what it is given in memory.
class RecordingHere : public tRecording
{
protected:
    std::ostream &DoGetStream() override { return stream_; }

private:
    std::ostringstream stream_;
};

TEST_F(Resources, WhileTheRecorderRunsADownloadRunsAtOnceOnTheCaller)
{
    // a thread beside the recorded run would make a playback differ
    RecordingHere recording;
    tResourceFetch fetch(nullptr, "ok/recorded-1.xml");
    EXPECT_FALSE(fetch.Pending());
    EXPECT_EQ(tResourceManager::DownloadsUnderWay(), 0);
    EXPECT_EQ(std::string(fetch.Path().c_str()), tree->Path("download/ok/recorded-1.xml"));
    EXPECT_TRUE(console.Contains("OK\n")) << console.Text();
}

TEST_F(Resources, RIncludeRunsAResourceWithoutRightsOrScripts)
{
    tree->Write("data/resource/cfg/good.cfg", "SCRIPT_ENV FROM_RESOURCE 1\nCASACL 0 0\nSCRIPT_ENV AFTER_CASACL 1\n");
    tree->Write("data/resource/cfg/spawn.cfg", "SPAWN_SCRIPT x.sh\nSCRIPT_ENV AFTER_SPAWN 1\n");
    tree->Write("data/scripts/x.sh", "#!/bin/sh\n", 0700);
    sr_ScriptEnvironmentTable().clear();

    RunLines("RINCLUDE cfg/good.cfg\n");
    EXPECT_EQ(sr_ScriptEnvironmentTable().count(tString("FROM_RESOURCE")), 1u);
    EXPECT_TRUE(console.Contains("casacl_not_allowed")) << console.Text();
    EXPECT_EQ(sr_ScriptEnvironmentTable().count(tString("AFTER_CASACL")), 0u);
    EXPECT_FALSE(tCasaclPreventer::InRInclude());

    console.Clear();
    RunLines("RINCLUDE cfg/spawn.cfg\n");
    EXPECT_TRUE(console.Contains("Launching scripts from RINCLUDE or maps is not possible")) << console.Text();
    EXPECT_EQ(sr_ScriptEnvironmentTable().count(tString("AFTER_SPAWN")), 1u);
    EXPECT_EQ(sr_InputStreamCount(), 0);

    console.Clear();
    RunLines("RINCLUDE missing/nothing.cfg\n");
    EXPECT_TRUE(console.Contains("config_rinclude_not_found(missing/nothing.cfg)")) << console.Text();
}
TEST_F(Resources, TheOperatorsOwnResourcesAreHadByAnyNameADownloadOnlyByAFilesName)
{
    // what the operator put in a resource folder is had by the name it has
    tree->Write("data/resource/cfg/autoexec", "SCRIPT_ENV FROM_AUTOEXEC 1\n");
    tree->Write("data/resource/cfg/dir/", "");
    sr_ScriptEnvironmentTable().clear();
    RunLines("RINCLUDE cfg/autoexec\n");
    EXPECT_EQ(sr_ScriptEnvironmentTable().count(tString("FROM_AUTOEXEC")), 1u) << console.Text();
    EXPECT_EQ(Locate("cfg/autoexec"), tree->Path("data/resource/cfg/autoexec"));
    EXPECT_EQ(console.Text(), "");

    // where a download would write it, a name names a file: whether it is
    // to be fetched, or lies in the download folder already
    tree->Write("download/cfg/stored", "SCRIPT_ENV FROM_STORED 1\n");
    for (char const *name : {"ok/cfg/autoexec", "cfg/stored", "cfg/dir/"})
    {
        console.Clear();
        RunLines(std::string("RINCLUDE ") + name + "\n");
        EXPECT_TRUE(console.Contains(std::string("resource_no_file_part(") + name + ")\n")) << name << ": "
                                                                                           << console.Text();
        EXPECT_TRUE(console.Contains(std::string("config_rinclude_not_found(") + name + ")\n")) << console.Text();
    }
    EXPECT_EQ(sr_ScriptEnvironmentTable().count(tString("FROM_STORED")), 0u);
    EXPECT_TRUE(http.Requests().empty());
    EXPECT_FALSE(tree->Exists("download/ok"));
}

TEST_F(Resources, InTheDownloadFolderOnlyARegularFileIsOpenedThroughNoLinkAndNothingWaits)
{
    tree->Write("download/a/plain-1.cfg", "plain");
    tree->Write("data/resource/a/plain-1.cfg", "plain");
    struct Case
    {
        char const *at;
        Obstacle kind; // (File: a plain regular file)
        bool opened;
    } const cases[] = {
        {"download/a/plain-1.cfg", Obstacle::File, true},
        {"download/a/link-1.cfg", Obstacle::Link, false},
        {"download/a/fifo-1.cfg", Obstacle::Fifo, false},
        {"download/a/folder-1.cfg", Obstacle::Folder, false},
        // the operator's own folders may lead elsewhere
        {"data/resource/a/plain-1.cfg", Obstacle::File, true},
        {"data/resource/a/link-1.cfg", Obstacle::Link, true},
        {"data/resource/a/fifo-1.cfg", Obstacle::Fifo, false},
    };
    for (Case const &c : cases)
    {
        if (c.kind != Obstacle::File)
        {
            ASSERT_TRUE(Plant(*tree, c.kind, c.at)) << c.at;
        }
        FILE *f = tResourceManager::OpenRegularFile(tString(tree->Path(c.at).c_str()));
        EXPECT_EQ(f != nullptr, c.opened) << c.at;
        if (!f)
            continue;
        // a regular file reads as usual, waiting for what it holds
        EXPECT_EQ(fcntl(fileno(f), F_GETFL) & O_NONBLOCK, 0) << c.at;
        char text[8] = {};
        EXPECT_GT(fread(text, 1, sizeof(text) - 1, f), 0u) << c.at;
        fclose(f);
    }
}

// Whatever is put at a download's temporary name while it is written (a
// FIFO, a link to a file elsewhere, another file) once the file is there:
// the download's end finds it no longer the file written.
struct Swap
{
    ScratchTree *tree;
    TestHttpServer *http;
    std::string temporary; // under the scratch tree
    Obstacle kind;
    bool done;
};
Swap *st_swap = nullptr;

// Swaps once the temporary file is there, and lets the repository send the
// rest; the wait goes on.
bool SwapOnceWritten()
{
    Swap &s = *st_swap;
    if (s.done || !s.tree->Exists(s.temporary))
        return true;
    unlink(s.tree->Path(s.temporary).c_str());
    if (s.kind == Obstacle::File)
    {
        s.tree->Write(s.temporary, "SCRIPT_ENV SWAPPED_IN 1\n");
    }
    else
    {
        EXPECT_TRUE(Plant(*s.tree, s.kind, s.temporary)) << s.temporary;
    }
    // as configuration, the file the link leads to would say so
    s.tree->Write("elsewhere/target", "SCRIPT_ENV SWAPPED_IN 1\n");
    s.done = true;
    s.http->OpenGate();
    return true;
}

TEST_F(Resources, WhatIsPutAtADownloadsTemporaryNameIsNeitherMovedIntoPlaceNorRun)
{
    struct Case
    {
        char const *name;
        Obstacle kind;
        bool include; // asked for by RINCLUDE, whose wait does the swap
    } const cases[] = {
        {"half/fifo-1.cfg", Obstacle::Fifo, false}, {"half/link-1.cfg", Obstacle::Link, false},
        {"half/file-1.cfg", Obstacle::File, false}, {"half/fifo-2.cfg", Obstacle::Fifo, true},
        {"half/link-2.cfg", Obstacle::Link, true},  {"half/file-2.cfg", Obstacle::File, true},
    };
    for (Case const &c : cases)
    {
        // (a gate of its own)
        TestHttpServer repository;
        Repositories(repository.Base(), repository.Base());
        std::string const place = std::string("download/") + c.name;
        Swap swap{tree.get(), &repository, Temporary(place), c.kind, false};
        st_swap = &swap;
        sr_ScriptEnvironmentTable().clear();
        console.Clear();
        if (c.include)
        {
            st_resourceWaitPass.Register(&SwapOnceWritten);
            RunLines(std::string("RINCLUDE ") + c.name + "\n");
            st_resourceWaitPass.Register(&WaitPass);
            EXPECT_TRUE(console.Contains(std::string("config_rinclude_not_found(") + c.name + ")\n"))
                << c.name << ": " << console.Text();
        }
        else
        {
            tResourceFetch fetch(nullptr, c.name);
            ASSERT_TRUE(DeliverUntil([&fetch] { return SwapOnceWritten() && !fetch.Pending(); })) << console.Text();
            EXPECT_EQ(fetch.Path(), tString()) << c.name;
        }
        st_swap = nullptr;
        EXPECT_TRUE(swap.done) << c.name;
        EXPECT_TRUE(console.Contains("resource_temporary_replaced(" + tree->Path(swap.temporary) + "," +
                                     tree->Path(place) + ")\n"))
            << c.name << ": " << console.Text();
        EXPECT_FALSE(console.Contains("OK\n")) << c.name;
        // left as it is, in its place; nothing took the resource's
        struct stat st;
        ASSERT_EQ(lstat(tree->Path(swap.temporary).c_str(), &st), 0) << c.name;
        EXPECT_EQ(S_ISFIFO(st.st_mode), c.kind == Obstacle::Fifo) << c.name;
        EXPECT_EQ(S_ISLNK(st.st_mode), c.kind == Obstacle::Link) << c.name;
        EXPECT_NE(lstat(tree->Path(place).c_str(), &st), 0) << c.name;
        EXPECT_EQ(sr_ScriptEnvironmentTable().count(tString("SWAPPED_IN")), 0u) << c.name;
        unlink(tree->Path(swap.temporary).c_str());
    }
    // a download left alone still arrives
    Repositories(http.Base(), http.Base());
    EXPECT_EQ(Locate("ok/after-1.cfg"), tree->Path("download/ok/after-1.cfg")) << console.Text();
}

TEST_F(Resources, APathThatCannotBeMadeIsSaidInOnePlainLine)
{
    // 5000 characters: more than a path may hold
    std::string name;
    for (int i = 0; i < 20; ++i)
        name += std::string(249, 'a') + "/";
    name += "x.cfg";
    EXPECT_EQ(Locate(name), "");
    EXPECT_TRUE(console.Contains("directory_path_nonwritable(" + tree->Path("download/" + name) + ")\n"))
        << console.Text().substr(0, 300);
    std::istringstream lines(console.Text());
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(!line.empty() && line[0] != ' ' && line[0] != '\t') << line.substr(0, 300);
    EXPECT_TRUE(http.Requests().empty());
}
} // namespace

