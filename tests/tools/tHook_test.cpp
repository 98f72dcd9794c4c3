// Hooks from a lower layer into a higher one: a registered function is
// called; a call while none is registered is reported as an internal error
// and answered with the hook's safe answer.

#include <gtest/gtest.h>

#include <string>

#include "tHook.h"

namespace
{
tHook<int(int)> s_answer("the test's answer", -1);
tHook<void(int &)> s_notice("the test's notice");

int Double(int x)
{
    return 2 * x;
}
void Count(int &n)
{
    ++n;
}

TEST(Hook, UnregisteredCallsAreInternalErrors)
{
    struct Case
    {
        char const *what;
        bool registered;
        int answer;
        int notices;
    } const cases[] = {{"nothing registered", false, -1, 0}, {"both registered", true, 42, 1}};
    for (Case const &c : cases)
    {
        s_answer.Register(c.registered ? &Double : nullptr);
        s_notice.Register(c.registered ? &Count : nullptr);
        EXPECT_EQ(s_answer.Registered(), c.registered) << c.what;
        int notices = 0;
        testing::internal::CaptureStderr();
        int answer = s_answer(21);
        s_notice(notices);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer, c.answer) << c.what;
        EXPECT_EQ(notices, c.notices) << c.what;
        bool const reported = err.find("Internal error") != std::string::npos;
        EXPECT_EQ(reported, !c.registered) << c.what << ": " << err;
        if (!c.registered)
        {
            EXPECT_NE(err.find("Nothing is registered for the test's answer."), std::string::npos) << err;
            EXPECT_NE(err.find("Nothing is registered for the test's notice."), std::string::npos) << err;
        }
    }
}

TEST(Hook, RegisterHandsBackTheFunctionItReplaces)
{
    s_answer.Register(nullptr);
    EXPECT_EQ(s_answer.Register(&Double), nullptr);
    EXPECT_EQ(s_answer.Register(nullptr), &Double);
    EXPECT_FALSE(s_answer.Registered());
}
} // namespace
