// Authority queries against a responder on 127.0.0.1: the fetch with its
// cap, deadline and internal-address rule, and the remote password check's
// reading of the answers.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "logins_support.h"
#include "nKrawall.h"
#include "support/http_responder.h"

namespace
{
using Bytes = nKrawall::nScrambledPassword;

// Runs the real fetch and password check against small HTTP responders on this machine, so that
// each test picks the status and body an authority returns and can inspect the paths it was asked
// for. The deadline and the cancel flag are globals of nKrawall shared by all the tests, so a test
// may change them freely but TearDown has to put them back. Check() fills in one fixed login,
// which lets tests compare whole queries and results.
class KrawallCheckTest : public ::testing::Test
{
protected:
    void SetUp() override { UseLoginsLanguage(); }
    void TearDown() override
    {
        nKrawall::fetchDeadline = deadline_;
        // If the flag stayed set, later fetches would end with -1 without ever connecting.
        nKrawall::fetchesCancelled = false;
    }

    // a remote check of joe at the authority with a bmd5 answer
    static nKrawall::nCheckResultBase Check(HttpResponder &responder, const char *askedAuthority = "host",
                                            const char *method = "bmd5")
    {
        // The result is input and output at once: it goes in with the user and authority as asked
        // for, and the check may replace both. The asked name is kept apart from the responder's
        // real address, so expected results and error texts can say "host" whatever port the
        // responder got.
        nKrawall::nCheckResultBase result;
        result.username = "joe";
        result.authority = askedAuthority;
        nKrawall::nPasswordCheckData data;
        data.fullAuthority = responder.Authority().c_str();
        // The responder sits on a loopback address, which FetchURL refuses with -2 unless this is
        // set.
        data.internalAuthorityAllowed = true;
        data.method = nKrawall::nMethod(method, "", "");
        // Salt 00 to 0f and hash ff down to f0 are easy to recognize as hex in the query, and a
        // swapped or reversed field would show.
        for (int i = 0; i < 16; ++i)
        {
            data.salt[i] = static_cast<unsigned char>(i);
            data.hash[i] = static_cast<unsigned char>(255 - i);
        }
        // Only matters for md5, which binds the salt to this address. TheCheckQuery repeats the
        // same string to work out the expected salt.
        data.serverAddress = "1.2.3.4:4534";
        nKrawall::CheckScrambledPassword(result, data);
        return result;
    }

    // Read when the fixture object is built, before the test body can change the deadline. A new
    // object is made for each test, so this holds the value TearDown must restore.
    float deadline_ = nKrawall::fetchDeadline;
};
} // namespace

TEST_F(KrawallCheckTest, FetchCapsTheAnswer)
{
    // The body is two and a half times the cap of 10000. An answer that is too long is cut, not
    // refused: the status stays 200 and exactly 10000 bytes arrive.
    HttpResponder responder([](std::string const &) { return HttpResponder::Reply{200, std::string(25000, 'x')}; });
    std::ostringstream out;
    EXPECT_EQ(nKrawall::FetchURL(responder.Authority().c_str(), "?query=methods", out, 10000, true, "127.0.0.2"), 200);
    EXPECT_EQ(out.str().size(), 10000u);
    ASSERT_EQ(responder.Paths().size(), 1u);
    // The caller passes only the query; FetchURL puts the fixed path in front of it.
    EXPECT_EQ(responder.Paths()[0], "/velmauth/0.1/?query=methods");
}

TEST_F(KrawallCheckTest, FetchFailures)
{
    HttpResponder responder([](std::string const &) { return HttpResponder::Reply{200, "ok"}; });
    std::ostringstream out;
    // A refusal for an internal address has its own code, -2, apart from the -1 of a failed
    // connection. It has to come before anything is sent, so the responder must not have seen a
    // path.
    EXPECT_EQ(nKrawall::FetchURL(responder.Authority().c_str(), "?q", out, 10000, false, "127.0.0.2"), -2)
        << "a loopback authority needs permission";
    EXPECT_TRUE(responder.Paths().empty());

    // To get a port with nobody listening, a responder is started just long enough to learn its
    // port and is destroyed at the end of the block.
    int closedPort = 0;
    {
        HttpResponder gone([](std::string const &) { return HttpResponder::Reply{200, ""}; });
        closedPort = gone.Port();
    }
    std::string closed = "127.0.0.1:" + std::to_string(closedPort);
    EXPECT_EQ(nKrawall::FetchURL(closed.c_str(), "?q", out, 10000, true, "127.0.0.2"), -1);
    // Neither failure may leave anything in the output stream.
    EXPECT_TRUE(out.str().empty());
}

TEST_F(KrawallCheckTest, FetchHasADeadline)
{
    HttpResponder silent([](std::string const &) { return HttpResponder::Reply{0, ""}; });
    // Short, so that the test doesn't wait for the normal deadline. Running out of time is
    // reported as fetchNoAnswer.
    nKrawall::fetchDeadline = 0.3f;
    std::ostringstream out;
    EXPECT_EQ(nKrawall::FetchURL(silent.Authority().c_str(), "?q", out, 10000, true, "127.0.0.2"),
              nKrawall::fetchNoAnswer);
}

// The end of the program: a query that waits for its answer ends once the
// queries are cancelled, long before its deadline, and none begins after.
TEST_F(KrawallCheckTest, CancelledFetchesEnd)
{
    HttpResponder silent([](std::string const &) { return HttpResponder::Reply{0, ""}; });
    // Far longer than the test allows for the whole run, so an early end can only come from the
    // cancellation.
    nKrawall::fetchDeadline = 100;
    // Written by the fetching thread and read only after join(), so it needs no lock.
    int status = 0;
    std::thread fetch([&] {
        std::ostringstream out;
        status = nKrawall::FetchURL(silent.Authority().c_str(), "?q", out, 10000, true, "127.0.0.2");
    });
    auto const start = std::chrono::steady_clock::now();
    // Cancelling must hit a query that is already waiting for its answer; set too early, the flag
    // would only test the case of a query that never begins. The 30 s limit keeps the loop from
    // hanging if the request never arrives.
    while (silent.Paths().empty() && std::chrono::steady_clock::now() < start + std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(silent.Paths().size(), 1u);
    nKrawall::fetchesCancelled = true;
    fetch.join();
    EXPECT_EQ(status, -1);
    // (a tenth of a second by design; the deadline is 100 s)
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(50));

    std::ostringstream out;
    // The flag is still set, so a new query has to fail before it connects. The responder's count
    // staying at one proves it.
    EXPECT_EQ(nKrawall::FetchURL(silent.Authority().c_str(), "?q", out, 10000, true, "127.0.0.2"), -1);
    EXPECT_EQ(silent.Paths().size(), 1u) << "a cancelled query still connected";
}

TEST_F(KrawallCheckTest, InternalAddresses)
{
    struct Case
    {
        const char *address;
        bool internal;
    } const cases[] = {
        // every special-purpose range, at its first and last address
        {"0.0.0.0", true},          {"0.255.255.255", true},    {"10.0.0.0", true},
        {"10.255.255.255", true},   {"100.64.0.0", true},       {"100.127.255.255", true},
        {"127.0.0.1", true},        {"169.254.3.4", true},      {"172.16.0.1", true},
        {"172.31.255.255", true},   {"192.0.0.0", true},        {"192.0.0.255", true},
        {"192.0.2.0", true},        {"192.0.2.255", true},      {"192.31.196.1", true},
        {"192.52.193.1", true},     {"192.88.99.1", true},      {"192.168.1.1", true},
        {"192.175.48.1", true},     {"198.18.0.0", true},       {"198.19.255.255", true},
        {"198.51.100.0", true},     {"198.51.100.255", true},   {"203.0.113.0", true},
        {"203.0.113.255", true},    {"224.0.0.1", true},        {"239.255.255.255", true},
        {"240.0.0.0", true},        {"255.255.255.255", true},
        // their neighbours are ordinary hosts
        {"1.0.0.0", false},         {"9.255.255.255", false},   {"11.0.0.0", false},
        {"100.63.255.255", false},  {"100.128.0.0", false},     {"126.255.255.255", false},
        {"128.0.0.0", false},       {"169.253.255.255", false}, {"172.15.255.255", false},
        {"172.32.0.1", false},      {"191.255.255.255", false}, {"192.0.1.0", false},
        {"192.0.3.0", false},       {"192.167.255.255", false}, {"192.169.0.0", false},
        {"198.17.255.255", false},  {"198.20.0.0", false},      {"198.51.99.255", false},
        {"198.51.101.0", false},    {"203.0.112.255", false},   {"203.0.114.0", false},
        {"223.255.255.255", false}, {"8.8.8.8", false},
        // IPv6: its own ranges, and IPv4 addresses carried inside it
        {"::", true},               {"::1", true},              {"::127.0.0.1", true},
        {"64:ff9b:1::1", true},     {"100::1", true},           {"2001::1", true},
        {"2001:2::1", true},        {"2001:1ff:ffff::1", true}, {"2001:db8::1", true},
        {"2620:4f:8000::1", true},  {"3fff::1", true},          {"5f00::1", true},
        {"fd00::1", true},          {"fc00::1", true},          {"fe80::1", true},
        {"fec0::1", true},          {"ff02::1", true},          {"::ffff:127.0.0.1", true},
        {"::ffff:198.18.0.1", true}, {"64:ff9b::10.0.0.1", true}, {"2002:c000:0201::1", true},
        {"::ffff:8.8.8.8", false},  {"64:ff9b::8.8.8.8", false}, {"2002:0808:0808::1", false},
        {"2001:200::1", false},     {"2001:db9::1", false},     {"2620:4f:8001::1", false},
        {"2606:4700::1111", false}, {"2a00:1450::1", false},
    };
    for (Case const &c : cases)
    {
        // Large enough for either family, and zeroed so that the fields not set below, such as the
        // port, have a defined value.
        sockaddr_storage storage{};
        if (std::string(c.address).find(':') == std::string::npos)
        {
            auto *a = reinterpret_cast<sockaddr_in *>(&storage);
            a->sin_family = AF_INET;
            inet_pton(AF_INET, c.address, &a->sin_addr);
        }
        else
        {
            auto *a = reinterpret_cast<sockaddr_in6 *>(&storage);
            a->sin6_family = AF_INET6;
            inet_pton(AF_INET6, c.address, &a->sin6_addr);
        }
        EXPECT_EQ(nKrawall::IsInternalAddress(reinterpret_cast<sockaddr *>(&storage)), c.internal) << c.address;
    }
}

TEST_F(KrawallCheckTest, RemoteAnswers)
{
    // The HTTP status is judged before the body: a 403 fails even when it says PASSWORD_OK. With
    // 200 the first word decides, in either case. A claim after it may move the user to a
    // sub-authority, host to host/sub, but not to a foreign one: ann@other is refused, with the
    // user name already taken over and the authority still host. Further lines become the blurb,
    // except a last one without a line end, so "cut" is dropped.
    struct Case
    {
        const char *what;
        int status;
        std::string body;
        bool success;
        const char *user, *authority; // after the check
        const char *error;
        std::vector<tString> blurb;
    } const cases[] = {
        {"plain ok", 200, "password_ok\n", true, "joe", "host", "", {}},
        {"upper case ok", 200, "PASSWORD_OK", true, "joe", "host", "", {}},
        {"ok with a claim", 200, "PASSWORD_OK joe@host/sub\n", true, "joe", "host/sub", "", {}},
        {"ok with lines", 200, "PASSWORD_OK\nA 1\nB 2\ncut", true, "joe", "host", "", {"A 1", "B 2"}},
        {"a claim it may not make", 200, "PASSWORD_OK ann@other\n", false, "ann", "host",
         "login_error_invalidclaim(host,ann@other)", {}},
        {"unknown user", 200, "UNKNOWN_USER joe\n", false, "joe", "host", "login_error_nouser(UNKNOWN_USER joe)", {}},
        {"wrong password", 200, "password_fail\n", false, "joe", "host", "login_error_password(password_fail)", {}},
        {"empty", 200, "", false, "joe", "host", "login_error_unexpected_answer(PASSWORD_OK ...,)", {}},
        {"other word", 200, "maybe\nlater\n", false, "joe", "host",
         "login_error_unexpected_answer(PASSWORD_OK ...,maybe later)", {}},
        {"403 whatever it says", 403, "PASSWORD_OK", false, "joe", "host", "login_error_password(PASSWORD_OK)", {}},
        {"401", 401, "no", false, "joe", "host", "login_error_password(no)", {}},
        {"404", 404, "who", false, "joe", "host", "login_error_nouser(who)", {}},
        {"500", 500, "oops\n", false, "joe", "host", "login_error_unknown(500,oops)", {}},
    };
    for (Case const &c : cases)
    {
        // A new responder for each row. Its handler refers to the row, which outlives it.
        HttpResponder responder([&](std::string const &) { return HttpResponder::Reply{c.status, c.body}; });
        nKrawall::nCheckResultBase r = Check(responder);
        EXPECT_EQ(r.success, c.success) << c.what << ": " << ErrorOf(r.errorText);
        EXPECT_EQ(r.accessLevel, c.success ? 15 : 19) << c.what;
        EXPECT_EQ(std::string(r.username.c_str()), c.user) << c.what;
        EXPECT_EQ(std::string(r.authority.c_str()), c.authority) << c.what;
        // Looks for the expected error as a part of the text, so anything around it doesn't
        // matter.
        EXPECT_NE(ErrorOf(r.errorText).find(c.error), std::string::npos) << c.what << ": " << ErrorOf(r.errorText);
        EXPECT_EQ(r.blurb, c.blurb) << c.what;
    }
}

TEST_F(KrawallCheckTest, TheCheckQuery)
{
    HttpResponder responder([](std::string const &) { return HttpResponder::Reply{200, "PASSWORD_OK"}; });
    // Both checks use the same user, salt and hash, so the salt in the two queries differs only
    // through what the method does to it.
    Check(responder, "host", "bmd5");
    Check(responder, "host", "md5");
    std::vector<std::string> paths = responder.Paths();
    ASSERT_EQ(paths.size(), 2u);
    // bmd5: the salt as it was sent; md5: bound to the server address
    EXPECT_EQ(paths[0], "/velmauth/0.1/?query=check&method=bmd5&user=joe"
                        "&salt=000102030405060708090a0b0c0d0e0f&hash=fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0");
    // ScrambleSalt changes its argument in place, so this has to start as the same plain salt that
    // Check() uses.
    Bytes bound;
    for (int i = 0; i < 16; ++i)
        bound[i] = static_cast<unsigned char>(i);
    nKrawall::nMethod("md5", "", "").ScrambleSalt(bound, "1.2.3.4:4534");
    // Only the salt is compared here; the layout of the whole query is already covered by the bmd5
    // case.
    EXPECT_NE(paths[1].find(std::string("&salt=") + nKrawall::EncodeScrambledPassword(bound).c_str()),
              std::string::npos)
        << paths[1];

    // an authority that cannot be reached
    nKrawall::nCheckResultBase result;
    result.username = "joe";
    result.authority = "host";
    nKrawall::nPasswordCheckData data;
    // The test counts on nothing listening on port 1. Method, salt and hash stay at their
    // defaults, as the connection fails before an answer could depend on them.
    data.fullAuthority = "127.0.0.1:1";
    data.internalAuthorityAllowed = true;
    nKrawall::CheckScrambledPassword(result, data);
    EXPECT_FALSE(result.success);
    // The error names the authority as the user asked for it, not the address that was tried.
    EXPECT_NE(ErrorOf(result.errorText).find("login_error_invalidurl_notfound(host)"), std::string::npos);
}
