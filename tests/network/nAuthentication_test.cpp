// The login entry points answered by the local layer that refuses every
// request, and the text forms of login data.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "nAuthentication.h"
#include "netobject_support.h"
#include "tToDo.h"

namespace
{
std::vector<nKrawall::nCheckResult> s_results;
void Collect(const nKrawall::nCheckResult &result)
{
    s_results.push_back(result);
}

class AuthenticationTest : public ObjectsTest
{
protected:
    void SetUp() override
    {
        ObjectsTest::SetUp();
        nAuthentication::Reset();
        s_results.clear();
    }
    void TearDown() override
    {
        nAuthentication::Reset();
        s_results.clear();
        ObjectsTest::TearDown();
    }
};
} // namespace

TEST_F(AuthenticationTest, EveryRequestIsAnsweredByARefusal)
{
    Server();
    Connect(3);
    tJUST_CONTROLLED_PTR<TestObject> player(new TestObject(3));
    tJUST_CONTROLLED_PTR<TestObject> other(new TestObject(3));
    nAuthentication::SetLoginResultCallback(&Collect);

    EXPECT_FALSE(nAuthentication::LoginInProcess(player));
    EXPECT_TRUE(nAuthentication::RequestLogin("forum", "alice", *player, tOutput("hello")));
    EXPECT_TRUE(nAuthentication::LoginInProcess(player));
    EXPECT_FALSE(nAuthentication::LoginInProcess(other)) << "only for exactly that player";
    EXPECT_FALSE(nAuthentication::RequestLogin("forum", "alice", *player, tOutput("again")))
        << "one login at a time per player";

    st_DoToDo(); // results arrive with the deferred calls
    ASSERT_EQ(s_results.size(), 1u);
    nKrawall::nCheckResult const &r = s_results[0];
    EXPECT_FALSE(r.success);
    EXPECT_EQ(std::string(r.username.c_str()), "alice");
    EXPECT_EQ(std::string(r.authority.c_str()), "forum");
    EXPECT_EQ(r.user.Get(), player.operator->());
    EXPECT_EQ(r.accessLevel, 19);
    EXPECT_FALSE(r.automatic);
    EXPECT_FALSE(nAuthentication::LoginInProcess(player));

    // a callback set again replaces the first; none at all drops the result
    nAuthentication::SetLoginResultCallback(nullptr);
    EXPECT_TRUE(nAuthentication::RequestLogin("", "bob", *other, tOutput("x")));
    nAuthentication::DeliverResults();
    EXPECT_EQ(s_results.size(), 1u);
}

TEST_F(AuthenticationTest, ResultForAPlayerThatLeftNamesNoPlayer)
{
    nAuthentication::SetLoginResultCallback(&Collect);
    {
        tJUST_CONTROLLED_PTR<TestObject> player(new TestObject());
        nAuthentication::RequestLogin("", "carol", *player, tOutput("x"));
    }
    nAuthentication::DeliverResults();
    ASSERT_EQ(s_results.size(), 1u);
    EXPECT_EQ(s_results[0].user.Get(), nullptr);
}

TEST(KrawallText, UserNamesSplitAtTheLastAt)
{
    struct Case
    {
        char const *full, *user, *authority;
    } const cases[] = {
        {"a@b", "a", "b"}, {"a@b@c", "a@b", "c"}, {"plain", "plain", ""}, {"a@", "a", ""}, {"@x", "", "x"}, {"", "", ""},
    };
    for (Case const &c : cases)
    {
        tString user("junk"), authority("junk");
        nKrawall::SplitUserName(c.full, user, authority);
        EXPECT_EQ(std::string(user.c_str()), c.user) << c.full;
        EXPECT_EQ(std::string(authority.c_str()), c.authority) << c.full;
    }
}

TEST(KrawallText, ScrambledPasswordsAsText)
{
    nKrawall::nScrambledPassword p;
    for (int i = 0; i < 16; ++i)
        p[i] = static_cast<unsigned char>(i * 17);
    std::ostringstream o;
    nKrawall::WriteScrambledPassword(p, o);
    EXPECT_EQ(o.str(), "0 17 34 51 68 85 102 119 136 153 170 187 204 221 238 255");

    nKrawall::nScrambledPassword back;
    std::istringstream in(o.str() + " rest");
    nKrawall::ReadScrambledPassword(in, back);
    EXPECT_FALSE(in.fail());
    EXPECT_TRUE(back == p);

    for (char const *bad : {"1 2 3", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 -1", "x"})
    {
        nKrawall::nScrambledPassword untouched = p;
        std::istringstream s(bad);
        nKrawall::ReadScrambledPassword(s, untouched);
        EXPECT_TRUE(s.fail()) << bad;
        EXPECT_TRUE(untouched == p) << bad;
    }
}
