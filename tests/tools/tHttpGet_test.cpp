// The HTTP client's host-name lookup is bounded by the fetch's deadline: a
// resolver that never answers costs the fetch its deadline and no more, the
// lookups given up on end by themselves, a name is looked up once whatever
// its port, and the lookups of the operator's fetches and of the clients'
// have places of their own, one client machine one place at most. An IPv6
// address in brackets is read in place.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <netdb.h>
#include <poll.h>
#include <unistd.h>
#include <sys/socket.h>

#include "support/http_responder.h"
#include "tHttpGet.h"

namespace
{
// A resolver that holds every lookup until the test lets go (but those of
// the names quick and missing, answered at once), and answers every name
// but missing with 127.0.0.1. It notes the names it is asked for, and
// whether it was asked for a port.
struct HeldResolver
{
    std::mutex mutex;
    std::condition_variable released;
    bool hold = true;
    int calls = 0;
    std::vector<std::string> names;
    bool portAsked = false;
    std::string quick = "quick.example";
    std::string missing = "missing.example";
};
HeldResolver *st_held = nullptr;

int Held(const char *name, const char *port, const struct addrinfo *hints, struct addrinfo **found)
{
    {
        std::unique_lock<std::mutex> lock(st_held->mutex);
        ++st_held->calls;
        st_held->names.push_back(name);
        st_held->portAsked = st_held->portAsked || port;
        if (st_held->missing == name)
            return EAI_NONAME;
        if (st_held->quick != name)
            st_held->released.wait(lock, [] { return !st_held->hold; });
    }
    return getaddrinfo("127.0.0.1", port, hints, found);
}

tHttpGet::Requester const st_operator = tHttpGet::Requester::Operator();

tHttpGet::Requester Machine(int i)
{
    return tHttpGet::Requester::Client("10.0.0." + std::to_string(i));
}

// Fetches the name within seconds: how the fetch ended.
tHttpGet::Result Fetch(tHttpGet::Requester const &requester, std::string const &name, double seconds = 0.05)
{
    tHttpGet http(seconds, requester);
    return http.Open("http://" + name + ":8080/x");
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
    std::vector<std::string> Names()
    {
        std::lock_guard<std::mutex> lock(held_.mutex);
        return held_.names;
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
    tHttpGet http(0.2, st_operator);
    EXPECT_EQ(http.Open("http://authority.example:8080/x"), tHttpGet::TimedOut);
    // the lookup is still running, held in the resolver (which its thread
    // enters when it gets to run): the fetch did not wait for it
    EXPECT_EQ(tHttpGet::ResolversRunning(), 1);
    WaitForCalls(1);
    EXPECT_EQ(Calls(), 1);
    EXPECT_EQ(tHttpGet::ResolversRunning(), 1);
}

// The lookups that hang hold their places: the operator's and the
// clients' are bounded apart, so that the clients' lookups, however many
// hang, never take the places the operator's fetches need (nor the reverse),
// and one client machine holds one place at most, leaving the others to the
// other machines. A lookup that finds no place of its kind waits for one
// until its deadline and never starts.
TEST_F(HttpGetTest, LookupPlacesAreBoundedByKindAndClientMachine)
{
    // one machine: one place, whatever it names next (but the name it
    // looks up already, which it joins)
    EXPECT_EQ(Fetch(Machine(1), "first.example"), tHttpGet::TimedOut);
    for (char const *name : {"second.example", "quick.example", "first.example"})
        EXPECT_EQ(Fetch(Machine(1), name), tHttpGet::TimedOut) << name;
    WaitForCalls(1);
    EXPECT_EQ(Names(), std::vector<std::string>{"first.example"});

    // the other machines take the rest of the clients' places; the machine
    // beyond them finds none
    for (int i = 2; i <= tHttpGet::clientPlaces; ++i)
        EXPECT_EQ(Fetch(Machine(i), "name" + std::to_string(i) + ".example"), tHttpGet::TimedOut) << i;
    EXPECT_EQ(Fetch(Machine(tHttpGet::clientPlaces + 1), "quick.example"), tHttpGet::TimedOut);
    EXPECT_EQ(tHttpGet::ResolversRunning(true), tHttpGet::clientPlaces);
    WaitForCalls(tHttpGet::clientPlaces);
    EXPECT_EQ(Calls(), tHttpGet::clientPlaces);

    // the operator's fetches still find theirs: a name that answers is
    // fetched, and those that hang fill the operator's places alone
    HttpResponder responder([](std::string const &) { return HttpResponder::Reply{200, "hello"}; });
    tHttpGet quick(30, st_operator);
    ASSERT_EQ(quick.Open("http://quick.example:" + std::to_string(responder.Port()) + "/y"), tHttpGet::Done);
    EXPECT_EQ(quick.Status(), 200);
    for (int i = 0; i < tHttpGet::operatorPlaces; ++i)
        EXPECT_EQ(Fetch(st_operator, "repository" + std::to_string(i) + ".example"), tHttpGet::TimedOut) << i;
    EXPECT_EQ(Fetch(st_operator, "another.example"), tHttpGet::TimedOut);
    EXPECT_EQ(tHttpGet::ResolversRunning(false), tHttpGet::operatorPlaces);
    EXPECT_EQ(tHttpGet::ResolversRunning(), tHttpGet::maxResolvers);
    WaitForCalls(tHttpGet::maxResolvers + 1);
    EXPECT_EQ(Calls(), tHttpGet::maxResolvers + 1);

    // a name being looked up is joined whoever looks it up, places or none
    EXPECT_EQ(Fetch(st_operator, "name2.example"), tHttpGet::TimedOut);
    EXPECT_EQ(Fetch(Machine(40), "repository0.example"), tHttpGet::TimedOut);
    EXPECT_EQ(Calls(), tHttpGet::maxResolvers + 1);
}

// A name that never resolves holds one lookup place however many fetches
// ask for it, and leaves the others to other names.
TEST_F(HttpGetTest, FetchesOfOneNameShareItsLookup)
{
    HttpResponder responder([](std::string const &) { return HttpResponder::Reply{200, "hello"}; });
    std::string const port = std::to_string(responder.Port());
    for (int i = 0; i < 2 * tHttpGet::maxResolvers; ++i)
    {
        tHttpGet http(0.02, st_operator);
        EXPECT_EQ(http.Open("http://slow.example:" + port + "/x"), tHttpGet::TimedOut) << i;
    }
    // fetches waiting for it at once, each on a thread of its own
    std::vector<std::thread> waiting;
    for (int i = 0; i < 4; ++i)
        waiting.emplace_back([&port] {
            tHttpGet http(0.2, st_operator);
            EXPECT_EQ(http.Open("http://slow.example:" + port + "/x"), tHttpGet::TimedOut);
        });
    for (std::thread &t : waiting)
        t.join();
    EXPECT_EQ(tHttpGet::ResolversRunning(), 1);
    WaitForCalls(1);
    EXPECT_EQ(Calls(), 1);

    tHttpGet quick(30, st_operator);
    ASSERT_EQ(quick.Open("http://quick.example:" + port + "/y"), tHttpGet::Done);
    EXPECT_EQ(quick.Status(), 200);

    // once the name answers, the next fetch of it looks it up afresh
    Release();
    for (int i = 0; i < 10000 && tHttpGet::ResolversRunning() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    tHttpGet again(30, st_operator);
    ASSERT_EQ(again.Open("http://slow.example:" + port + "/z"), tHttpGet::Done);
    EXPECT_EQ(Calls(), 3);
}

// A name is looked up once whatever its port and its letters' case, as the
// resolver reads it alike: one name at eight ports (or in capitals) asked
// by eight machines is one lookup, one place. The resolver is asked for
// the name alone, and each fetch connects to its own port.
TEST_F(HttpGetTest, ANameIsLookedUpOnceWhateverItsPort)
{
    for (int i = 0; i < 8; ++i)
    {
        tHttpGet http(0.05, Machine(i));
        std::string const name = i % 2 ? "ONE.Slow" : "one.slow";
        EXPECT_EQ(http.Open("http://" + name + ":" + std::to_string(1000 + i) + "/x"), tHttpGet::TimedOut) << i;
    }
    EXPECT_EQ(tHttpGet::ResolversRunning(true), 1);
    WaitForCalls(1);
    EXPECT_EQ(Names(), std::vector<std::string>{"one.slow"});

    // the name's addresses serve a fetch at any port: each connects to its own
    Release();
    HttpResponder first([](std::string const &) { return HttpResponder::Reply{200, "first"}; });
    HttpResponder second([](std::string const &) { return HttpResponder::Reply{200, "second"}; });
    for (HttpResponder *r : {&first, &second})
    {
        tHttpGet http(30, st_operator);
        ASSERT_EQ(http.Open("http://One.Slow:" + std::to_string(r->Port()) + "/y"), tHttpGet::Done);
        EXPECT_EQ(http.Status(), 200);
    }
    EXPECT_EQ(first.Paths(), std::vector<std::string>{"/y"});
    EXPECT_EQ(second.Paths(), std::vector<std::string>{"/y"});
    std::lock_guard<std::mutex> lock(held_.mutex);
    EXPECT_FALSE(held_.portAsked);
}

// A name the resolver has no address for is told apart from a connection
// that was refused and from a resolver that did not answer in time.
TEST_F(HttpGetTest, ANameWithoutAddressIsUnresolved)
{
    EXPECT_EQ(Fetch(st_operator, "missing.example", 30), tHttpGet::Unresolved);
    EXPECT_EQ(Fetch(Machine(1), "Missing.Example", 30), tHttpGet::Unresolved);
    EXPECT_EQ(Fetch(st_operator, "held.example"), tHttpGet::TimedOut);
    // a refused connection is none of these
    int closedPort = 0;
    {
        HttpResponder gone([](std::string const &) { return HttpResponder::Reply{200, ""}; });
        closedPort = gone.Port();
    }
    tHttpGet refused(30, st_operator);
    EXPECT_EQ(refused.Open("http://quick.example:" + std::to_string(closedPort) + "/"), tHttpGet::NoConnect);
}

namespace
{
// A listener whose queue of connections not yet taken is full: the system
// then drops a connection's first packet, so that the connection neither
// completes nor is refused until its caller gives up.
struct FullListener : QuietListener
{
    FullListener() : QuietListener(0)
    {
        // connections until one is left waiting (within a fifth of a second)
        for (int i = 0; i < 16 && !full; ++i)
        {
            int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            filling.push_back(c);
            if (connect(c, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0)
                continue;
            pollfd p{c, POLLOUT, 0};
            full = poll(&p, 1, 200) == 0;
        }
    }
    ~FullListener()
    {
        for (int c : filling)
            close(c);
    }
    bool full = false;
    std::vector<int> filling;
};
} // namespace

// A fetch whose deadline passed says where it was: a peer that was never
// asked (no lookup place came free, the lookup did not answer, the
// connection was not accepted) did not fail to answer.
TEST_F(HttpGetTest, AFetchThatTimedOutSaysWhereItWas)
{
    HttpResponder silent([](std::string const &) { return HttpResponder::Reply{0, ""}; });
    FullListener full;
    ASSERT_TRUE(full.full) << "the listener's queue never filled";
    // the first machine's place is held by a name that never answers
    ASSERT_EQ(Fetch(Machine(1), "first.example"), tHttpGet::TimedOut);
    std::string const silentPort = std::to_string(silent.Port()), fullPort = std::to_string(full.port);
    struct Case
    {
        char const *what;
        tHttpGet::Requester requester;
        std::string url;
        tHttpGet::Stage stage;
    } const cases[] = {
        {"the machine's place held", Machine(1), "http://quick.example:" + silentPort + "/", tHttpGet::WaitingForPlace},
        {"a lookup that hangs", st_operator, "http://held.example:" + silentPort + "/", tHttpGet::LookingUp},
        {"joining a lookup that hangs", Machine(2), "http://FIRST.example:" + silentPort + "/", tHttpGet::LookingUp},
        {"a full listener by name", Machine(3), "http://quick.example:" + fullPort + "/", tHttpGet::Connecting},
        {"a full listener by address", st_operator, "http://127.0.0.1:" + fullPort + "/", tHttpGet::Connecting},
        {"a silent peer by name", Machine(4), "http://quick.example:" + silentPort + "/", tHttpGet::Answering},
        {"a silent peer by address", st_operator, "http://127.0.0.1:" + silentPort + "/", tHttpGet::Answering},
    };
    for (Case const &c : cases)
    {
        tHttpGet http(0.3, c.requester);
        EXPECT_EQ(http.Open(c.url), tHttpGet::TimedOut) << c.what;
        EXPECT_EQ(http.TimedOutIn(), c.stage) << c.what;
    }
    // so does the lookup alone
    tHttpGet lookup(0.05, Machine(1));
    std::vector<sockaddr_storage> found;
    EXPECT_EQ(lookup.LookUp("other.example", found), tHttpGet::TimedOut);
    EXPECT_EQ(lookup.TimedOutIn(), tHttpGet::WaitingForPlace);
}

TEST_F(HttpGetTest, ANameThatResolvesInTimeIsFetched)
{
    HttpResponder responder([](std::string const &) { return HttpResponder::Reply{200, "hello"}; });
    Release();
    tHttpGet http(30, st_operator);
    ASSERT_EQ(http.Open("http://authority.example:" + std::to_string(responder.Port()) + "/x"), tHttpGet::Done);
    EXPECT_EQ(http.Status(), 200);
    std::string body;
    char buffer[16];
    ssize_t got;
    while ((got = http.Read(buffer, sizeof(buffer))) > 0)
        body.append(buffer, static_cast<size_t>(got));
    EXPECT_EQ(body, "hello");

    // a numeric host is read without the resolver
    tHttpGet numeric(30, st_operator);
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
        tHttpGet http(30, st_operator);
        EXPECT_EQ(http.Open("http://" + std::string(host) + ":" + std::to_string(responder.Port()) + "/y"),
                  tHttpGet::Done)
            << host;
        EXPECT_EQ(http.Status(), 200) << host;
    }
    EXPECT_EQ(Calls(), 0);
    EXPECT_EQ(tHttpGet::ResolversRunning(), 0);
}

// An IPv6 address in a URL stands in brackets, with a zone or without, and
// a port after them or none: it is read as the address it is. Anything else
// with a bracket is no URL, as is a port beyond 65535.
TEST(HttpGetUrls, BracketsHoldAnIPv6AddressAlone)
{
    struct Case
    {
        char const *url;
        char const *host; // null: no URL
        char const *port;
    };
    Case const cases[] = {
        {"http://[::1]:8080/x", "::1", "8080"},
        {"http://[::1]/x", "::1", "80"},
        {"http://[::1]", "::1", "80"},
        {"http://[fe80::1%lo]:81/x", "fe80::1%lo", "81"},
        {"http://[::ffff:127.0.0.1]:81/", "::ffff:127.0.0.1", "81"},
        {"http://::1:8080/x", "::1", "8080"},
        {"http://host.example:65535/", "host.example", "65535"},
        {"http://[::1/x", nullptr, nullptr},
        {"http://[::1]x/", nullptr, nullptr},
        {"http://[::1]:/", nullptr, nullptr},
        {"http://[::1]:8080:80/", nullptr, nullptr},
        {"http://[]/", nullptr, nullptr},
        {"http://[host.example]/", nullptr, nullptr},
        {"http://[127.0.0.1]/", nullptr, nullptr},
        {"http://[fe80::1%]/", nullptr, nullptr},
        {"http://[[::1]]/", nullptr, nullptr},
        {"http://x[::1]/", nullptr, nullptr},
        {"http://host]:80/", nullptr, nullptr},
        {"http://[::1]:65536/", nullptr, nullptr},
        {"http://host.example:99999/", nullptr, nullptr},
    };
    for (Case const &c : cases)
    {
        std::string host, port = "80", path;
        bool const read = tHttpGet::ParseUrl(c.url, host, port, path);
        EXPECT_EQ(read, c.host != nullptr) << c.url;
        if (read && c.host)
        {
            EXPECT_EQ(host, c.host) << c.url;
            EXPECT_EQ(port, c.port) << c.url;
        }
    }
}

// A bracketed address is fetched from with no lookup, and named in the
// request in brackets (without its zone, which means nothing to the peer).
TEST_F(HttpGetTest, ABracketedAddressIsFetchedWithoutALookup)
{
    HttpResponder responder([](std::string const &) { return HttpResponder::Reply{200, "hello"}; }, AF_INET6);
    std::string const port = std::to_string(responder.Port());
    for (std::string const host : {"[::1]", "[0:0::1]", "[::1%1]"})
    {
        tHttpGet http(30, Machine(1));
        ASSERT_EQ(http.Open("http://" + host + ":" + port + "/y"), tHttpGet::Done) << host;
        EXPECT_EQ(http.Status(), 200) << host;
    }
    std::vector<std::string> const requests = responder.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(requests[0].find("\r\nHost: [::1]:" + port + "\r\n"), std::string::npos) << requests[0];
    EXPECT_NE(requests[2].find("\r\nHost: [::1]:" + port + "\r\n"), std::string::npos) << requests[2];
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
        tHttpGet http(30, st_operator);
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
