// The HTTP client's host-name lookup is bounded by the fetch's deadline: a
// resolver that never answers costs the fetch its deadline and no more, the
// lookups given up on end by themselves, and no more than maxResolvers run
// at once.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <netdb.h>

#include "support/http_responder.h"
#include "tHttpGet.h"

namespace
{
// A resolver that holds every lookup until the test lets go (but those of
// the name quick, answered at once), and answers every name with 127.0.0.1.
struct HeldResolver
{
    std::mutex mutex;
    std::condition_variable released;
    bool hold = true;
    int calls = 0;
    std::string quick = "quick.example";
};
HeldResolver *st_held = nullptr;

int Held(const char *name, const char *port, const struct addrinfo *hints, struct addrinfo **found)
{
    {
        std::unique_lock<std::mutex> lock(st_held->mutex);
        ++st_held->calls;
        if (st_held->quick != name)
            st_held->released.wait(lock, [] { return !st_held->hold; });
    }
    return getaddrinfo("127.0.0.1", port, hints, found);
}

class HttpGetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        st_held = &held_;
        tHttpGet::SetResolver(&Held);
    }
    void TearDown() override
    {
        Release();
        // the lookups given up on end before their state goes
        for (int i = 0; i < 10000 && tHttpGet::ResolversRunning() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(tHttpGet::ResolversRunning(), 0);
        tHttpGet::SetResolver(nullptr);
        st_held = nullptr;
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(held_.mutex);
        held_.hold = false;
        held_.released.notify_all();
    }
    int Calls()
    {
        std::lock_guard<std::mutex> lock(held_.mutex);
        return held_.calls;
    }
    // a lookup's thread counts its call once it runs: waited for, within
    // ten seconds
    void WaitForCalls(int calls)
    {
        for (int i = 0; i < 10000 && Calls() < calls; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    HeldResolver held_;
};
} // namespace

TEST_F(HttpGetTest, ALookupThatHangsEndsTheFetchAtItsDeadline)
{
    tHttpGet http(0.2);
    EXPECT_EQ(http.Open("http://authority.example:8080/x"), tHttpGet::TimedOut);
    // the lookup is still running, held in the resolver (which its thread
    // enters when it gets to run): the fetch did not wait for it
    EXPECT_EQ(tHttpGet::ResolversRunning(), 1);
    WaitForCalls(1);
    EXPECT_EQ(Calls(), 1);
    EXPECT_EQ(tHttpGet::ResolversRunning(), 1);
}

TEST_F(HttpGetTest, LookupsRunningAtOnceAreBounded)
{
    for (int i = 0; i < tHttpGet::maxResolvers; ++i)
    {
        tHttpGet http(0.05);
        EXPECT_EQ(http.Open("http://authority" + std::to_string(i) + ".example:8080/x"), tHttpGet::TimedOut) << i;
    }
    // every resolver is busy: the next lookup waits for a place until its
    // deadline and never starts
    tHttpGet http(0.1);
    EXPECT_EQ(http.Open("http://another.example:8080/x"), tHttpGet::TimedOut);
    EXPECT_EQ(tHttpGet::ResolversRunning(), tHttpGet::maxResolvers);
    for (int i = 0; i < 10000 && Calls() < tHttpGet::maxResolvers; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(Calls(), tHttpGet::maxResolvers);
}

// A name that never resolves holds one lookup place however many fetches
// ask for it, and leaves the others to other names.
TEST_F(HttpGetTest, FetchesOfOneNameShareItsLookup)
{
    HttpResponder responder([](std::string const &) { return HttpResponder::Reply{200, "hello"}; });
    std::string const port = std::to_string(responder.Port());
    for (int i = 0; i < 2 * tHttpGet::maxResolvers; ++i)
    {
        tHttpGet http(0.02);
        EXPECT_EQ(http.Open("http://slow.example:" + port + "/x"), tHttpGet::TimedOut) << i;
    }
    // fetches waiting for it at once, each on a thread of its own
    std::vector<std::thread> waiting;
    for (int i = 0; i < 4; ++i)
        waiting.emplace_back([&port] {
            tHttpGet http(0.2);
            EXPECT_EQ(http.Open("http://slow.example:" + port + "/x"), tHttpGet::TimedOut);
        });
    for (std::thread &t : waiting)
        t.join();
    EXPECT_EQ(tHttpGet::ResolversRunning(), 1);
    WaitForCalls(1);
    EXPECT_EQ(Calls(), 1);

    tHttpGet quick(30);
    ASSERT_EQ(quick.Open("http://quick.example:" + port + "/y"), tHttpGet::Done);
    EXPECT_EQ(quick.Status(), 200);

    // once the name answers, the next fetch of it looks it up afresh
    Release();
    for (int i = 0; i < 10000 && tHttpGet::ResolversRunning() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    tHttpGet again(30);
    ASSERT_EQ(again.Open("http://slow.example:" + port + "/z"), tHttpGet::Done);
    EXPECT_EQ(Calls(), 3);
}

TEST_F(HttpGetTest, ANameThatResolvesInTimeIsFetched)
{
    HttpResponder responder([](std::string const &) { return HttpResponder::Reply{200, "hello"}; });
    Release();
    tHttpGet http(30);
    ASSERT_EQ(http.Open("http://authority.example:" + std::to_string(responder.Port()) + "/x"), tHttpGet::Done);
    EXPECT_EQ(http.Status(), 200);
    std::string body;
    char buffer[16];
    ssize_t got;
    while ((got = http.Read(buffer, sizeof(buffer))) > 0)
        body.append(buffer, static_cast<size_t>(got));
    EXPECT_EQ(body, "hello");

    // a numeric host is read without the resolver
    tHttpGet numeric(30);
    EXPECT_EQ(numeric.Open("http://127.0.0.1:" + std::to_string(responder.Port()) + "/y"), tHttpGet::Done);
    EXPECT_EQ(Calls(), 1);
}

// Every form the system reads as a numeric address is one: it is read in
// place, with no resolver thread and no lookup place, so that a caller that
// writes its address in such a form starts no thread it did not count.
TEST_F(HttpGetTest, EveryNumericFormIsReadWithoutTheResolver)
{
    struct Case
    {
        char const *host;
        char const *address; // null: a name, for the resolver
    };
    Case const cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"127.1", "127.0.0.1"},
        {"127.0.1", "127.0.0.1"},
        {"0x7f.0.0.1", "127.0.0.1"},
        {"0X7F.0.0.1", "127.0.0.1"},
        {"2130706433", "127.0.0.1"},
        {"0x7f000001", "127.0.0.1"},
        {"0177.0.0.1", "127.0.0.1"},
        {"017700000001", "127.0.0.1"},
        {"::1", "::1"},
        {"fe80::1%lo", "fe80::1%lo"},
        {"authority.example", nullptr},
        {"127.0.0.256", nullptr},
        {"1.2.3.4.5", nullptr},
        {"08.0.0.1", nullptr},
        {"127.0.0.1 x", nullptr},
        {"4294967296", nullptr},
        {"", nullptr},
    };
    for (Case const &c : cases)
    {
        std::string address;
        bool const numeric = tHttpGet::NumericHost(c.host, address);
        EXPECT_EQ(numeric, c.address != nullptr) << c.host;
        if (numeric && c.address)
        {
            EXPECT_EQ(address, c.address) << c.host;
        }
    }

    // and a fetch from such a host connects with every resolver held
    HttpResponder responder([](std::string const &) { return HttpResponder::Reply{200, "hello"}; });
    for (char const *host : {"127.1", "0X7F.0.0.1", "2130706433", "0177.0.0.1"})
    {
        tHttpGet http(30);
        EXPECT_EQ(http.Open("http://" + std::string(host) + ":" + std::to_string(responder.Port()) + "/y"),
                  tHttpGet::Done)
            << host;
        EXPECT_EQ(http.Status(), 200) << host;
    }
    EXPECT_EQ(Calls(), 0);
    EXPECT_EQ(tHttpGet::ResolversRunning(), 0);
}

// Answers are read strictly and each way one can go wrong is told apart:
// the header with CR LF or bare LF line ends, a length that is a plain
// number only, a body that ends at its announced length even when the
// connection stays open, and bytes beyond that length reported as such.
TEST(HttpGetAnswers, EachAnswerIsReadOrRefusedForWhatItIs)
{
    struct Case
    {
        char const *what;
        std::string raw;
        bool keepOpen;
        tHttpGet::Result opened;
        int status;
        std::string body;  // what Read hands out before it ends
        ssize_t end;       // what Read answers at the end
    };
    Case const cases[] = {
        {"complete, connection kept open", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", true, tHttpGet::Done,
         200, "hello", 0},
        {"empty body, connection kept open", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true, tHttpGet::Done,
         200, "", 0},
        {"bare LF line ends", "HTTP/1.0 200 OK\nContent-Length: 5\n\nhello", false, tHttpGet::Done, 200, "hello", 0},
        {"mixed line ends", "HTTP/1.0 404 Nope\r\nContent-Length: 2\n\r\nno", false, tHttpGet::Done, 404, "no", 0},
        {"no length: to the end", "HTTP/1.0 200\r\n\r\nhello", false, tHttpGet::Done, 200, "hello", 0},
        {"longer than announced", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nhello", true, tHttpGet::Done, 200,
         "hel", tHttpGet::readTooLong},
        {"shorter than announced", "HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nhello", false, tHttpGet::Done, 200,
         "hello", 0},
        {"length with letters after it", "HTTP/1.0 200 OK\r\nContent-Length: 768abc\r\n\r\nx", false,
         tHttpGet::Malformed, 0, "", 0},
        {"negative length", "HTTP/1.0 200 OK\r\nContent-Length: -1\r\n\r\nx", false, tHttpGet::Malformed, 0, "", 0},
        {"empty length", "HTTP/1.0 200 OK\r\nContent-Length:\r\n\r\nx", false, tHttpGet::Malformed, 0, "", 0},
        {"two lengths that differ", "HTTP/1.0 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nx", false,
         tHttpGet::Malformed, 0, "", 0},
        {"length beyond any number", "HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nx", false,
         tHttpGet::Malformed, 0, "", 0},
        {"no HTTP status line", "hello there\r\n\r\n", false, tHttpGet::Malformed, 0, "", 0},
        {"status of two digits", "HTTP/1.0 20 OK\r\n\r\n", false, tHttpGet::Malformed, 0, "", 0},
        {"status with letters", "HTTP/1.0 200x OK\r\n\r\n", false, tHttpGet::Malformed, 0, "", 0},
        {"header line without a colon", "HTTP/1.0 200 OK\r\nnonsense\r\n\r\n", false, tHttpGet::Malformed, 0, "", 0},
        {"closed before the header ended", "HTTP/1.0 200 OK\r\nContent-Len", false, tHttpGet::BrokenOff, 0, "", 0},
        {"header beyond its bound", "HTTP/1.0 200 OK\r\nX: " + std::string(70000, 'x') + "\r\n\r\n", false,
         tHttpGet::Malformed, 0, "", 0},
    };
    for (Case const &c : cases)
    {
        SCOPED_TRACE(c.what);
        HttpResponder responder([&c](std::string const &) {
            HttpResponder::Reply reply{200, ""};
            reply.raw = c.raw;
            reply.keepOpen = c.keepOpen;
            return reply;
        });
        // a kept connection must not cost the deadline: the test would then
        // take 30 s a case (and ctest's bound)
        tHttpGet http(30);
        ASSERT_EQ(http.Open("http://" + responder.Authority() + "/x"), c.opened);
        if (c.opened != tHttpGet::Done)
            continue;
        EXPECT_EQ(http.Status(), c.status);
        std::string body;
        char buffer[2];
        ssize_t got;
        while ((got = http.Read(buffer, sizeof(buffer))) > 0)
            body.append(buffer, static_cast<size_t>(got));
        EXPECT_EQ(body, c.body);
        EXPECT_EQ(got, c.end);
    }
}
