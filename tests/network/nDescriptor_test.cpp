// The registry of message types: dispatch by type id, the types accepted
// from senders without a slot, handler exceptions and duplicate ids.

#include <gtest/gtest.h>

#include <iostream>

#include "nDescriptor.h"
#include "nMessage.h"
#include "network/login_support.h"
#include "network/nTestSupport.h"

namespace
{
// Handlers are plain functions with no fixture to write to, so they report through these three
// globals, which SetUp resets before each test. The senders start at -1 because 0 is what GetID()
// gives outside a dispatch, so a handler that never ran can't be mistaken for one that saw sender
// 0.
int handled = 0;
int senderSeen = -1;
int senderInsideNested = -1;

// Reads nothing from the message, so one handler serves types with and without data, and a message
// dropped for being too short can't be put down to a failed read in here.
void CountingDescriptorHandler(nMessage &m)
{
    ++handled;
    senderSeen = nCurrentSenderID::GetID();
}
void IgnoringHandler(nMessage &) { throw nIgnore(); }
void KillingHandler(nMessage &) { throw nKillHim(); }
// The test sends this type with no data at all, so reading runs past the end and the read error
// leaves the handler as an exception.
void ReadsTooMuch(nMessage &m)
{
    int a;
    m >> a >> a;
}

// Each descriptor registers itself under its id when constructed, before any test runs. An id must
// be unused, since a second registration ends the process. The last flag decides whether senders
// without a slot may use the type; of these, only 381 allows it.
nDescriptor closedType(380, &CountingDescriptorHandler, "closed test type", false);
nDescriptor freeType(381, &CountingDescriptorHandler, "free test type", true);
nDescriptor ignoringType(382, &IgnoringHandler, "ignoring test type", false);
nDescriptor killingType(383, &KillingHandler, "killing test type", false);
nDescriptor shortType(384, &ReadsTooMuch, "short test type", false);

// needs two words before it does anything
nDescriptor twoWordType(379, &CountingDescriptorHandler, "two-word test type", false, 2);

// Declared ahead because the descriptor needs the handler's address, while the body uses
// Received(), which is defined further down.
void NestedHandler(nMessage &m);
nDescriptor nestedType(385, &NestedHandler, "nested test type", false);

// a message of the type as if received from the sender
tJUST_CONTROLLED_PTR<nMessage> Received(unsigned short type, short sender, std::vector<unsigned short> data = {})
{
    // Header of type, message id and data length, then the data, all in network byte order. The
    // length word counts data words only: type 379 with {1, 2} becomes 379, 0, 2, 1, 2.
    std::vector<unsigned short> wire = {htons(type), htons(0), htons(static_cast<unsigned short>(data.size()))};
    for (unsigned short w : data)
        wire.push_back(htons(w));
    // The constructor is given the count of all words, header included, unlike the length word
    // inside the message.
    const unsigned short *cursor = wire.data();
    return new nMessage(cursor, sender, static_cast<int>(wire.size()));
}

// Dispatches a message from sender 7 while another sender's message is still being handled. The id
// is read after the inner dispatch returns, because that is when a sender that was not restored
// would show.
void NestedHandler(nMessage &m)
{
    auto inner = Received(380, 7);
    nDescriptor::HandleMessage(*inner);
    senderInsideNested = nCurrentSenderID::GetID();
}

class DescriptorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetNetwork();
        handled = 0;
        senderSeen = -1;
        senderInsideNested = -1;
        sn_SetNetStateRaw(nSERVER);
    }
    void TearDown() override { ResetNetwork(); }
};

TEST_F(DescriptorTest, DispatchesByTypeIdAndSetsTheSender)
{
    nDescriptor::HandleMessage(*Received(380, 4));
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(senderSeen, 4);
    EXPECT_EQ(nCurrentSenderID::GetID(), 0); // restored afterwards
}

TEST_F(DescriptorTest, UnknownTypesAreDroppedSilently)
{
    // 396 would still fit the table, which refuses 400 in the death test below, but nothing is
    // registered there. 12000 must be caught by a range check before any lookup.
    nDescriptor::HandleMessage(*Received(396, 4));   // nothing registered
    nDescriptor::HandleMessage(*Received(12000, 4)); // beyond the table
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(nCurrentSenderID::GetID(), 0);
}

TEST_F(DescriptorTest, SendersWithoutSlotReachOnlyFreeTypes)
{
    // The boundary lies between 32 and 33: type 380 is handled from sender 32 but not from 33,
    // while the free type 381 gets through from 33 as well.
    struct Case
    {
        unsigned short type;
        short sender;
        int expected;
    } cases[] = {
        {380, 33, 0}, // like "Chat" from an address that has not logged in
        {381, 33, 1}, // like "login2" or "ack"
        {380, 32, 1},
        {381, 1, 1},
    };
    for (const Case &c : cases)
    {
        // The counter would otherwise add up over the cases.
        handled = 0;
        nDescriptor::HandleMessage(*Received(c.type, c.sender));
        EXPECT_EQ(handled, c.expected) << c.type << " from " << c.sender;
    }
}

TEST_F(DescriptorTest, TellsWhichTypesAreAcceptedBeforeLogin)
{
    // the core's own: "ack" yes, "req_info", "login_ignore", "version", "transfer config" no
    EXPECT_TRUE(nDescriptor::AcceptedWithoutConnection(1));
    EXPECT_FALSE(nDescriptor::AcceptedWithoutConnection(2));
    EXPECT_FALSE(nDescriptor::AcceptedWithoutConnection(4));
    EXPECT_FALSE(nDescriptor::AcceptedWithoutConnection(10));
    EXPECT_FALSE(nDescriptor::AcceptedWithoutConnection(60));
    EXPECT_TRUE(nDescriptor::AcceptedWithoutConnection(381));
    EXPECT_FALSE(nDescriptor::AcceptedWithoutConnection(396)); // unregistered
    // Must be an ASSERT, as the next line dereferences the result.
    ASSERT_NE(nDescriptor::Find(60), nullptr);
    EXPECT_STREQ(nDescriptor::Find(60)->GetName(), "transfer config");
}

TEST_F(DescriptorTest, IgnoreKeepsTheSenderKillDisconnectsExactlyIt)
{
    ConsoleCapture console;
    // The second peer is there to show that a kill disconnects the sender of the message and
    // nobody else.
    LoopbackPeer five(5), six(6);

    nDescriptor::HandleMessage(*Received(382, 5));
    EXPECT_NE(sn_Connections[5].socket, nullptr);
    nDescriptor::HandleMessage(*Received(384, 5)); // a short message is only dropped
    EXPECT_NE(sn_Connections[5].socket, nullptr);
    EXPECT_EQ(nCurrentSenderID::GetID(), 0);

    // The handler leaves by an exception here, so the sender id checked at the end must be
    // restored on that path too, not just after a normal return.
    nDescriptor::HandleMessage(*Received(383, 5));
    EXPECT_EQ(sn_Connections[5].socket, nullptr);
    EXPECT_NE(sn_Connections[6].socket, nullptr);
    EXPECT_TRUE(console.Contains("network_error") || console.Contains("Network error"));
    EXPECT_EQ(nCurrentSenderID::GetID(), 0);
}

TEST_F(DescriptorTest, MessagesShorterThanTheTypeNeedsAreDroppedWithoutTheHandler)
{
    // The console check below looks for the English wording, so the language has to be loaded
    // first.
    LoadEnglishOnce();
    ConsoleCapture console;
    LoopbackPeer five(5);
    nDescriptor::HandleMessage(*Received(379, 5, {1}));
    EXPECT_EQ(handled, 0);
    EXPECT_NE(sn_Connections[5].socket, nullptr);
    EXPECT_EQ(nCurrentSenderID::GetID(), 0);
    EXPECT_TRUE(console.Contains("from peer 5 ended before")) << console.Text();

    // Exactly the two words the type asks for are enough: the minimum is inclusive.
    nDescriptor::HandleMessage(*Received(379, 5, {1, 2}));
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(senderSeen, 5);
}

TEST_F(DescriptorTest, NestedDispatchRestoresTheCallersSender)
{
    // Sender 3 is current, then 7 during the inner message, then 3 again for the rest of the outer
    // handler, and 0 once both are done.
    nDescriptor::HandleMessage(*Received(385, 3));
    EXPECT_EQ(senderSeen, 7);
    EXPECT_EQ(senderInsideNested, 3);
    EXPECT_EQ(nCurrentSenderID::GetID(), 0);
}

TEST_F(DescriptorTest, ReadErrorThrowsTheRightException)
{
    EXPECT_THROW(nReadError(true), nKillHim);
    EXPECT_THROW(nReadError(false), nIgnore);
    // EXPECT_THROW above would also accept a derived type. Catching nIgnore first shows that a
    // kill request can't be swallowed by code that only handles ignores.
    try
    {
        nReadError(true);
    }
    catch (nIgnore &)
    {
        FAIL() << "kill must not be an ignore";
    }
    catch (nKillHim &e)
    {
        EXPECT_STREQ(e.GetName().c_str(), "Connektion kill request");
    }
}

// The console device writes to standard output; a death test reads standard
// error, so the line goes there too.
class StderrConsole : public tConsole
{
protected:
    void DoPrint(tString const &text) override { std::cerr << text.c_str() << std::flush; }
};

TEST(DescriptorDeathTest, SecondRegistrationOfAnIdEndsTheProcess)
{
    // This style runs the death test in a freshly started copy of the test program instead of only
    // forking. The static descriptors inside the lambdas are constructed in that child alone, so
    // ids 8 and 400 are never touched in the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto registerTwice = []() {
        StderrConsole console;
        tConsole::RegisterBetterConsole(&console);
        static nDescriptor first(8, &CountingDescriptorHandler, "first", false);
        static nDescriptor second(8, &CountingDescriptorHandler, "second", false);
    };
    EXPECT_EXIT(registerTwice(), ::testing::ExitedWithCode(255), "Descriptor 8 already used!");

    auto registerTooHigh = []() {
        StderrConsole console;
        tConsole::RegisterBetterConsole(&console);
        static nDescriptor high(400, &CountingDescriptorHandler, "too high", false);
    };
    // An id beyond the table is refused with the same message and exit code as a duplicate.
    EXPECT_EXIT(registerTooHigh(), ::testing::ExitedWithCode(255), "Descriptor 400 already used!");
}
} // namespace
