// The wire encoding of messages, checked word by word against the protocol's
// own numbers (never against this program's encoder).

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "nDescriptor.h"
#include "nMessage.h"
#include "network/login_support.h"
#include "network/nTestSupport.h"
#include "tString.h"

namespace
{
void MessageHandler(nMessage &) {}
nDescriptor testDescriptor(397, &MessageHandler, "message test", false);

class MessageTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetNetwork(); }
    void TearDown() override { ResetNetwork(); }

    static tJUST_CONTROLLED_PTR<nMessage> NewMessage() { return new nMessage(testDescriptor); }

    static std::vector<unsigned short> Words(const nMessage &m) { return m.AllData(); }

    // an incoming message holding exactly these data words
    static tJUST_CONTROLLED_PTR<nMessage> Incoming(const std::vector<unsigned short> &data, short sender = 1)
    {
        std::vector<unsigned short> wire;
        wire.push_back(htons(397));
        wire.push_back(htons(0));
        wire.push_back(htons(static_cast<unsigned short>(data.size())));
        for (unsigned short w : data)
            wire.push_back(htons(w));
        const unsigned short *cursor = wire.data();
        return new nMessage(cursor, sender, static_cast<int>(wire.size()));
    }
};

TEST_F(MessageTest, IntsTravelLowWordFirst)
{
    struct Case
    {
        int value;
        std::vector<unsigned short> words;
    } cases[] = {
        {0, {0x0000, 0x0000}},
        {-2, {0xFFFE, 0xFFFF}},
        {0x12345678, {0x5678, 0x1234}},
        {65536, {0x0000, 0x0001}},
    };
    for (const Case &c : cases)
    {
        auto m = NewMessage();
        *m << c.value;
        EXPECT_EQ(Words(*m), c.words) << c.value;
        int back = 0;
        *Incoming(c.words) >> back;
        EXPECT_EQ(back, c.value);
    }
}

TEST_F(MessageTest, ShortsAndBools)
{
    auto m = NewMessage();
    *m << static_cast<short>(-1) << true << false;
    EXPECT_EQ(Words(*m), (std::vector<unsigned short>{0xFFFF, 1, 0}));

    bool b = false;
    *Incoming({7}) >> b; // any non-zero word reads as true
    EXPECT_TRUE(b);
}

TEST_F(MessageTest, FloatPacking)
{
    // mantissa bits 0-24, sign bit 25, exponent bits 26-31; then written as int
    struct Case
    {
        float value;
        unsigned int packed;
    } cases[] = {
        {1.0f, 0x1000000u | (1u << 26)},            // mantissa 0x1000000, exponent 1
        {0.5f, 0x1000000u | (0u << 26)},            // exponent 0
        {100.0f, 0x1900000u | (7u << 26)},          // 100 = 64 * 1.5625: exponent 6 + 1
        {-1.0f, 0x1000000u | (1u << 25) | (1u << 26)},
        {0.0f, 0u},
    };
    for (const Case &c : cases)
    {
        auto m = NewMessage();
        *m << c.value;
        EXPECT_EQ(Words(*m), (std::vector<unsigned short>{static_cast<unsigned short>(c.packed & 0xFFFF),
                                                           static_cast<unsigned short>(c.packed >> 16)}))
            << c.value;
        float back = 12345;
        *Incoming({static_cast<unsigned short>(c.packed & 0xFFFF), static_cast<unsigned short>(c.packed >> 16)}) >>
            back;
        EXPECT_FLOAT_EQ(back, c.value);
    }
}

TEST_F(MessageTest, FloatPackingKeepsLargeAndSmallValuesClose)
{
    const float values[] = {3.14159f, -2500.75f, 1e6f, 0.001f, 123456.5f};
    for (float v : values)
    {
        float back = sn_UnpackFloat(sn_PackFloat(v));
        EXPECT_NEAR(back, v, std::fabs(v) * 1e-5 + 1e-7) << v;
    }
    // not a number and infinity never make a mantissa out of range
    EXPECT_EQ(sn_PackFloat(std::nanf("")) & 0x1FFFFFF, 0);
    EXPECT_EQ(static_cast<unsigned int>(sn_PackFloat(INFINITY)) & 0x1FFFFFFu, 0x1FFFFFFu);
}

TEST_F(MessageTest, EveryExponentScalesByItsPowerOfTwo)
{
    // mantissa 0x1800000 is 0.75; exponents 0 to 63 multiply it by 2^e
    for (unsigned int e = 0; e < 64; ++e)
    {
        float back = sn_UnpackFloat(static_cast<int>(0x1800000u | (e << 26)));
        EXPECT_EQ(back, std::ldexp(0.75f, static_cast<int>(e))) << e;
        float negative = sn_UnpackFloat(static_cast<int>(0x1800000u | (1u << 25) | (e << 26)));
        EXPECT_EQ(negative, -std::ldexp(0.75f, static_cast<int>(e))) << e;
    }
}

TEST_F(MessageTest, PackingPicksTheLeastExponentThatBringsTheValueBelowOne)
{
    // at every power of two: 2^(e-1) is half of 2^e, the float just below
    // 2^e fills the mantissa but for its last bit; from 2^63 on the
    // exponent stays 63 and the mantissa saturates
    for (int e = 0; e <= 64; ++e)
    {
        const float power = std::ldexp(1.0f, e);
        const unsigned int exponent = static_cast<unsigned int>(std::min(e, 63)) << 26;
        const float below = std::nextafter(power, 0.0f);
        const unsigned int belowMantissa = e <= 63 ? 0x1FFFFFEu : 0x1FFFFFFu;
        EXPECT_EQ(static_cast<unsigned int>(sn_PackFloat(below)), exponent | belowMantissa) << e;
        EXPECT_EQ(static_cast<unsigned int>(sn_PackFloat(-below)), exponent | belowMantissa | (1u << 25)) << e;
        if (e >= 1 && e <= 63)
        {
            EXPECT_EQ(static_cast<unsigned int>(sn_PackFloat(power / 2)), exponent | 0x1000000u) << e;
        }
    }
    struct Case
    {
        float value;
        unsigned int packed;
    } cases[] = {
        {0.0f, 0},
        {std::ldexp(1.0f, -149), 0},   // the least subnormal: nothing of it is left
        {std::ldexp(1.0f, -25), 1},    // the least value the mantissa holds
        {std::ldexp(1.0f, 100), (63u << 26) | 0x1FFFFFFu},
        {INFINITY, (63u << 26) | 0x1FFFFFFu},
        {-INFINITY, (63u << 26) | 0x1FFFFFFu | (1u << 25)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(static_cast<unsigned int>(sn_PackFloat(c.value)), c.packed) << c.value;
}

TEST_F(MessageTest, StringBytesAsSignedPairs)
{
    struct Case
    {
        const char *text;
        std::vector<unsigned short> words;
    } cases[] = {
        {"\xE9", {2, 0xFFE9}},           // byte 0xE9 and the terminator
        {"ab", {3, 0x6261, 0x0000}},     // a final odd byte alone
        {"A\xC3", {3, 0xC341, 0x0000}},  // 65 + 256 * (-61)
        {"\xE9" "A", {3, 0x40E9, 0x0000}}, // a first byte above 0x7F lowers the high half by one
        {"\xFF\xFF", {3, 0xFEFF, 0x0000}},  // -1 + 256 * (-1)
    };
    for (const Case &c : cases)
    {
        auto m = NewMessage();
        *m << tString(c.text);
        EXPECT_EQ(Words(*m), c.words) << c.text;

        tString back;
        Incoming(c.words)->ReadRaw(back);
        EXPECT_STREQ(back.c_str(), c.text);
        EXPECT_EQ(back.Len(), static_cast<int>(c.words[0]));
    }
}

TEST_F(MessageTest, EveryBytePairSurvivesTheReaderArithmetic)
{
    // the reader: first byte = low half; second = high half of (word - first as signed)
    for (int b0 = 1; b0 < 256; b0 += 7)
        for (int b1 = 1; b1 < 256; b1 += 5)
        {
            int first = static_cast<signed char>(b0), second = static_cast<signed char>(b1);
            unsigned short w = static_cast<unsigned short>((first + 256 * second) & 0xFFFF);
            tString back;
            Incoming({4, w, 0})->ReadRaw(back);
            ASSERT_EQ(back.Len(), 4);
            EXPECT_EQ(static_cast<unsigned char>(back[0]), b0);
            EXPECT_EQ(static_cast<unsigned char>(back[1]), b1);
        }
}

TEST_F(MessageTest, TrailingZerosBeyondTheTerminatorDoNotTravel)
{
    tString s("ab");
    s.SetLen(4); // "ab" followed by two zero bytes
    s[2] = 0;
    s[3] = 0;
    auto m = NewMessage();
    *m << s;
    EXPECT_EQ(Words(*m), (std::vector<unsigned short>{3, 0x6261, 0x0000}));
}

TEST_F(MessageTest, EmptyStringHasTwoForms)
{
    // the current range reaches the zero-length-string feature (version 1 on)
    sn_SetCurrentVersion(nVersion(0, 17));
    auto m = NewMessage();
    *m << tString("");
    EXPECT_EQ(Words(*m), (std::vector<unsigned short>{0}));

    // only version 0 is in use: count 1 and one zero word
    sn_SetCurrentVersion(nVersion(0, 0));
    auto old = NewMessage();
    *old << tString("");
    tString zeroLength;
    zeroLength.SetLen(0); // a stored length of 0 is written as the empty string
    *old << zeroLength;
    EXPECT_EQ(Words(*old), (std::vector<unsigned short>{1, 0, 1, 0}));

    tString back("x");
    Incoming({0})->ReadRaw(back);
    EXPECT_TRUE(back.Empty());
    Incoming({1, 0})->ReadRaw(back);
    EXPECT_TRUE(back.Empty());
}

TEST_F(MessageTest, ReceivedStringAlwaysEndsInATerminator)
{
    tString back;
    Incoming({3, 0x6261, 0x0063})->ReadRaw(back); // the peer sent "abc" with no zero
    EXPECT_EQ(back.Len(), 3);
    EXPECT_STREQ(back.c_str(), "ab");
}

TEST_F(MessageTest, ReadingPastTheEndDropsTheMessage)
{
    ConsoleCapture console;
    auto m = Incoming({5}, 3);
    int value = 0;
    EXPECT_THROW(*m >> value, nIgnore);
    EXPECT_TRUE(console.Contains("network_error_shortmessage") || console.Contains("ended before"));

    // a string whose byte count runs past the message
    tString text;
    EXPECT_THROW(Incoming({60000, 0x4141})->ReadRaw(text), nIgnore);
}

TEST_F(MessageTest, ShortMessageReportsAreOneLineASecondPerSender)
{
    static double now;
    now = 100;
    sn_SetShortMessageReportClock([] { return now; });
    LoadEnglishOnce();
    ConsoleCapture console;
    struct Step
    {
        double time;
        int sender;   // -1: a flush, as each receive pass makes
        int lines;    // console lines the step prints
        const char *text; // in the last line, when it prints one
    } steps[] = {
        {100.0, 1, 1, "A message from peer 1 ended"},
        {100.2, 1, 0, ""},
        {100.5, 1, 0, ""},
        {100.6, 2, 1, "A message from peer 2 ended"}, // each sender has its own second
        {100.9, -1, 0, ""},                            // the second of peer 1 is not over
        {101.0, 1, 1, "3 messages from peer 1 ended"}, // the two held back and this one
        {101.5, 1, 0, ""},
        {101.7, 1, 0, ""},
        {102.1, -1, 1, "2 messages from peer 1 ended"},
        {110.0, -1, 0, ""}, // nothing left to tell
        {110.0, 1, 1, "A message from peer 1 ended"},
    };
    for (const Step &step : steps)
    {
        now = step.time;
        if (step.sender < 0)
            sn_FlushShortMessageReports();
        else
            sn_ReportShortMessage(step.sender);
        std::string text = console.Text();
        console.Clear();
        // Text() completes the last line with one more line break
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), step.lines + 1) << step.time << ": " << text;
        if (step.lines)
        {
            EXPECT_NE(text.find(step.text), std::string::npos) << step.time << ": " << text;
        }
    }
}

TEST_F(MessageTest, HeaderLengthPastTheDatagramKillsTheSender)
{
    // [type][id][length 5] but only one data word before the trailing word
    std::vector<unsigned short> wire = {htons(397), htons(20), htons(5), htons(1)};
    const unsigned short *cursor = wire.data();
    EXPECT_THROW(tJUST_CONTROLLED_PTR<nMessage>(new nMessage(cursor, 1, 4)), nKillHim);

    // fewer words than a header
    std::vector<unsigned short> stub = {htons(397), htons(20)};
    cursor = stub.data();
    EXPECT_THROW(tJUST_CONTROLLED_PTR<nMessage>(new nMessage(cursor, 1, 2)), nKillHim);

    // an exact fit parses and leaves the cursor behind the message
    wire = {htons(397), htons(20), htons(1), htons(0xABCD), htons(7)};
    cursor = wire.data();
    tJUST_CONTROLLED_PTR<nMessage> m = new nMessage(cursor, 1, 4);
    EXPECT_EQ(cursor, wire.data() + 4);
    EXPECT_EQ(m->Descriptor(), 397);
    EXPECT_EQ(m->MessageID(), 20);
    EXPECT_EQ(m->Data(0), 0xABCD);
}

TEST_F(MessageTest, MessageIdsStartAt17AndWrapTo17)
{
    struct Case
    {
        unsigned short counter;
        unsigned short next;
    } cases[] = {{1, 17}, {17, 18}, {100, 101}, {65534, 65535}, {65535, 17}, {15, 17}};
    for (const Case &c : cases)
    {
        current_id = c.counter;
        auto m = NewMessage();
        EXPECT_EQ(m->MessageID(), c.next) << c.counter;
        EXPECT_EQ(current_id, c.next);
    }
}

TEST_F(MessageTest, MessageIdExpansionGrowsAcrossTheWrap)
{
    const unsigned short ids[] = {100, 0x5000, 0x9000, 0xD000, 0x0010, 0x5000, 0x9000, 0xD000, 0x0001};
    const unsigned long long expanded[] = {100,     0x5000,  0x9000,  0xD000, 0x10010,
                                           0x15000, 0x19000, 0x1D000, 0x20001};
    for (size_t i = 0; i < sizeof(ids) / sizeof(ids[0]); ++i)
        EXPECT_EQ(sn_ExpandMessageID(ids[i], 5), expanded[i]) << i;

    // another sender has its own expanders
    EXPECT_EQ(sn_ExpandMessageID(0x0010, 6), 0x10u);
}

TEST_F(MessageTest, DatagramSplitsBefore147Words)
{
    sn_SetNetStateRaw(nSERVER);
    LoopbackPeer peer(1);
    for (int k = 0; k < 3; ++k)
    {
        auto m = NewMessage();
        for (int i = 0; i < 50; ++i)
            *m << static_cast<short>(k * 100 + i);
        m->SendImmediately(1, false);
    }
    nMessage::SendCollected(1);

    auto datagrams = peer.Datagrams();
    ASSERT_EQ(datagrams.size(), 2u);
    // two messages of 3 + 50 words and the trailing own id (0 on the server)
    ASSERT_EQ(datagrams[0].size(), 107u);
    EXPECT_EQ(datagrams[0][0], 397);
    EXPECT_EQ(datagrams[0][2], 50);
    EXPECT_EQ(datagrams[0][3], 0);
    EXPECT_EQ(datagrams[0][53], 397);
    EXPECT_EQ(datagrams[0][56], 100);
    EXPECT_EQ(datagrams[0][106], 0);
    // the third message starts a datagram of its own
    ASSERT_EQ(datagrams[1].size(), 54u);
    EXPECT_EQ(datagrams[1][3], 200);
}

TEST_F(MessageTest, OneLargeMessageTravelsWhole)
{
    sn_SetNetStateRaw(nSERVER);
    LoopbackPeer peer(2);
    auto m = NewMessage();
    for (int i = 0; i < 300; ++i)
        *m << static_cast<short>(i);
    m->SendImmediately(2, false);
    nMessage::SendCollected(2);
    auto datagrams = peer.Datagrams();
    ASSERT_EQ(datagrams.size(), 1u);
    EXPECT_EQ(datagrams[0].size(), 304u);
}

TEST_F(MessageTest, SendQueuesSharedReferencesAndDropsWhatNobodyHolds)
{
    sn_SetNetStateRaw(nSERVER);
    nMessage *m = new nMessage(testDescriptor);
    unsigned short id = m->MessageID();
    m->AddRef(); // the test's own reference
    m->Send(3, 0, true);
    m->Send(4, 0, true);
    EXPECT_EQ(m->GetRefcount(), 3); // the test and two queues
    EXPECT_EQ(sn_QueueLen(3), 1);
    sn_ClearPlannedSends(3);
    sn_ClearPlannedSends(4);
    EXPECT_EQ(m->GetRefcount(), 1);

    // to a peer above 33, to the server itself with ack, or while standalone: discarded
    m->Send(34, 0, true);
    m->Send(0, 0, true);
    EXPECT_EQ(sn_QueueLen(0), 0);
    sn_SetNetStateRaw(nSTANDALONE);
    m->Send(5, 0, false);
    EXPECT_EQ(sn_QueueLen(5), 0);
    // the unreliable copy travels without id; the message keeps its own
    EXPECT_EQ(m->MessageID(), id);
    m->Release();
}

TEST_F(MessageTest, SendCollectedRefusesInvalidPeers)
{
    ConsoleCapture console;
    testing::internal::CaptureStderr();
    nMessage::SendCollected(40);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Invalid peer!"), std::string::npos);
}
} // namespace
