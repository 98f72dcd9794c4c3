// The client side of the login: what a client accepts before its login is
// complete, the salt check of "login_accept", and "login_deny" with its
// reason and redirect.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/select.h>

#include <cstring>
#include <vector>

#include "login_support.h"
#include "nDescriptor.h"
#include "nLogin.h"
#include "nReceive.h"
#include "nServerInfo.h"
#include "nTestSupport.h"

namespace
{
typedef std::vector<unsigned short> Words;

int sn_handled = 0;
void CountingHandler(nMessage &)
{
    ++sn_handled;
}
nDescriptor sn_testDescriptor(398, &CountingHandler, "client test", false);

class ClientLoginTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { LoadEnglishOnce(); }
    void SetUp() override
    {
        ResetNetwork();
        sn_ResetReceiveState();
        server_.Open(Loopback());
        client_.Open(Loopback());
        sn_SetNetStateRaw(nCLIENT);
        sn_Connections[0].socket = &client_;
        peers[0] = server_.GetAddress();
        sn_handled = 0;
    }
    void TearDown() override
    {
        sn_Connections[0].socket = nullptr;
        delete sn_GetRedirectTo();
        sn_ResetReceiveState();
        ResetNetwork();
    }

    // the server sends one datagram; the client reads it
    void FromServer(Words words)
    {
        words.push_back(0);
        std::vector<unsigned short> net;
        for (unsigned short w : words)
            net.push_back(htons(w));
        server_.Write(reinterpret_cast<const char *>(net.data()), static_cast<int>(2 * net.size()),
                      client_.GetAddress());
        fd_set set;
        FD_ZERO(&set);
        FD_SET(client_.GetSocket(), &set);
        struct timeval tv = {0, 200000};
        select(client_.GetSocket() + 1, &set, nullptr, nullptr, &tv);
        rec_peer(0);
    }

    static Words String(const char *text)
    {
        Words w;
        int n = static_cast<int>(strlen(text)) + 1;
        w.push_back(static_cast<unsigned short>(n));
        for (int i = 0; i < n; i += 2)
        {
            signed char a = text[i];
            signed char b = i + 1 < n ? text[i + 1] : 0;
            w.push_back(static_cast<unsigned short>(a + 256 * b));
        }
        return w;
    }

    // "login_accept": id, version 0..17, address, salt echo of zeros + extra
    static Words Accept(unsigned short mid, unsigned short id, unsigned short saltWord)
    {
        Words w = {5, mid, 0, id, 0, 0, 17, 0};
        Words address = String("1.2.3.4:5");
        w.insert(w.end(), address.begin(), address.end());
        for (int i = 0; i < 8; ++i)
            w.push_back(i == 0 ? saltWord : 0);
        w[2] = static_cast<unsigned short>(w.size() - 3);
        return w;
    }

    nSocket server_;
    nSocket client_;
};
} // namespace

TEST_F(ClientLoginTest, BeforeLoginOnlyAcceptAndDenyAreHandled)
{
    ConsoleCapture quiet;
    FromServer({398, 0, 0});
    EXPECT_EQ(sn_handled, 0);
}

TEST_F(ClientLoginTest, AcceptWithAForeignSaltIsDropped)
{
    ConsoleCapture console;
    FromServer(Accept(20, 3, 0x1234));
    EXPECT_EQ(sn_myNetID, 0) << "salt echo differs from the request's";
    EXPECT_FALSE(sn_LoginSucceeded());

    FromServer(Accept(21, 3, 0));
    EXPECT_EQ(sn_myNetID, 3);
    EXPECT_TRUE(sn_LoginSucceeded());
    EXPECT_EQ(sn_Connections[0].version, nVersion(0, 17));
    EXPECT_EQ(sn_myAddress, "1.2.3.4:5");
    EXPECT_TRUE(console.Contains("Got address 1.2.3.4:5.")) << console.Text();

    // logged in, everything is handled
    FromServer({398, 0, 0});
    EXPECT_EQ(sn_handled, 1);
    sn_myNetID = 0;
}

TEST_F(ClientLoginTest, DenyGivesReasonAndRedirectAndEndsClientState)
{
    ConsoleCapture console;
    Words deny = {3, 0, 0};
    Words reason = String("go elsewhere");
    Words name = String("other.server");
    deny.insert(deny.end(), reason.begin(), reason.end());
    deny.insert(deny.end(), name.begin(), name.end());
    deny.push_back(4540);
    deny.push_back(0);
    deny[2] = static_cast<unsigned short>(deny.size() - 3);
    FromServer(deny);

    EXPECT_EQ(sn_DenyReason, "go elsewhere");
    ASSERT_NE(sn_PeekRedirectTo(), nullptr);
    EXPECT_EQ(sn_PeekRedirectTo()->GetConnectionName(), "other.server");
    EXPECT_EQ(sn_PeekRedirectTo()->GetPort(), 4540u);
    EXPECT_EQ(sn_GetNetState(), nSTANDALONE);
    EXPECT_TRUE(console.Contains("go elsewhere")) << console.Text();
}
