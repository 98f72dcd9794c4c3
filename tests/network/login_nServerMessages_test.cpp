// Console and centre messages to clients, and the decoration of the
// server's own console lines.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "login_support.h"
#include "nDescriptor.h"
#include "nServerMessages.h"
#include "nTestSupport.h"

namespace
{
// Each test picks the slot its LoopbackPeer occupies and passes the same number as the receiver.
// TearDown resets the network again, so no queue or connection reaches the next test.
class ServerMessagesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { LoadEnglishOnce(); }
    void SetUp() override
    {
        ResetNetwork();
        sn_SetNetStateRaw(nSERVER);
    }
    void TearDown() override { ResetNetwork(); }

    // the strings of the "sn_ConsoleOut" messages the peer received, each
    // message once (resends left out)
    std::set<unsigned short> seen_;
    // Runs one send pass itself and then reads what arrived, so a caller only has to queue text
    // first. A message held back by the budget turns up in a later call.
    std::vector<std::string> Texts(LoopbackPeer &peer, unsigned short type = 8)
    {
        sn_SendPlanned();
        std::vector<std::string> texts;
        for (auto &d : peer.Datagrams())
        {
            size_t pos = 0;
            // Each message is three header words (type, id, data length) plus its data, and one
            // trailing word closes the datagram. Even an empty message leaves four words, so three
            // or fewer means no message is left.
            while (d.size() - pos > 3)
            {
                unsigned short desc = d[pos], len = d[pos + 2];
                // The type is tested first, so ids of other message types never enter seen_.
                if (desc == type && seen_.insert(d[pos + 1]).second)
                {
                    std::string s;
                    // The first data word is the string length including the terminator; the
                    // characters follow, two to a word.
                    int n = d[pos + 3];
                    for (int i = 0; i < n; ++i)
                    {
                        unsigned short w = d[pos + 4 + i / 2];
                        unsigned char first = w & 0xFF;
                        // The low character was added as a signed value, so one above 127 borrowed
                        // from the high byte. Subtracting it signed undoes that: bytes 0xE9 and
                        // 0x41 travel as 0x40E9, and 0x40E9 + 23 = 0x4100 gives 0x41 back.
                        unsigned char second = static_cast<unsigned char>((static_cast<unsigned short>(w - static_cast<signed char>(first))) >> 8);
                        s += static_cast<char>(i % 2 ? second : first);
                    }
                    if (!s.empty())
                        s.pop_back(); // terminator
                    texts.push_back(s);
                }
                pos += 3 + len;
            }
        }
        return texts;
    }
};
} // namespace

TEST_F(ServerMessagesTest, LongTextIsCutIntoPiecesOf1400)
{
    ConsoleCapture quiet;
    LoopbackPeer peer(3);
    tString text;
    for (int i = 0; i < 3000; ++i)
        text += 'a';
    sn_ConsoleOutString(text, 3);
    // send passes until everything went out (the budget limits one pass)
    std::vector<std::string> texts;
    for (int i = 0; i < 20 && texts.size() < 3; ++i)
    {
        auto more = Texts(peer);
        texts.insert(texts.end(), more.begin(), more.end());
        for (int p = 0; p < 34; ++p)
            sn_Connections[p].bandwidthControl_.SetBudgets(1000, 1000);
    }
    ASSERT_EQ(texts.size(), 3u);
    // 3000 characters split into 1400, 1400 and 200. The suffix is added to every piece and does
    // not count towards the 1400.
    EXPECT_EQ(texts[0], std::string(1400, 'a') + "0xffffff");
    EXPECT_EQ(texts[1], std::string(1400, 'a') + "0xffffff");
    EXPECT_EQ(texts[2], std::string(200, 'a') + "0xffffff");
}

TEST_F(ServerMessagesTest, CutAtTheLastLineBreak)
{
    ConsoleCapture quiet;
    LoopbackPeer peer(2);
    // 2000 characters in all, so one cut is needed. It falls at the break at index 1000 instead of
    // at 1400.
    std::string raw = std::string(1000, 'x') + "\n" + std::string(999, 'y');
    tString text(raw.c_str());
    sn_ConsoleOutString(text, 2);
    std::vector<std::string> texts;
    for (int i = 0; i < 20 && texts.size() < 2; ++i)
    {
        auto more = Texts(peer);
        texts.insert(texts.end(), more.begin(), more.end());
        for (int p = 0; p < 34; ++p)
            sn_Connections[p].bandwidthControl_.SetBudgets(1000, 1000);
    }
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], std::string(1000, 'x') + "0xffffff");
    // The line break is kept and opens the second piece.
    EXPECT_EQ(texts[1], "\n" + std::string(999, 'y') + "0xffffff");
}

TEST_F(ServerMessagesTest, AddressingEveryoneOneClientOrOnlyThisProgram)
{
    ConsoleCapture console;
    LoopbackPeer one(1), two(2);

    sn_ConsoleOut(tOutput("to everyone\n"), -1);
    EXPECT_TRUE(console.Contains("to everyone")) << "shown locally too";
    EXPECT_EQ(Texts(one).size(), 1u);
    // seen_ holds ids without regard to the peer, so an id already noted for the first client
    // would hide the same message at the second.
    seen_.clear();
    EXPECT_EQ(Texts(two).size(), 1u);

    console.Clear();
    sn_ConsoleOut(tOutput("only two\n"), 2);
    EXPECT_FALSE(console.Contains("only two"));
    auto texts = Texts(two);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "only two\n0xffffff");
    EXPECT_TRUE(Texts(one).empty());

    // Receiver 0 is this program itself: the text is printed here and nothing is sent.
    sn_ConsoleOut(tOutput("local\n"), 0);
    EXPECT_TRUE(console.Contains("local"));
    EXPECT_TRUE(Texts(one).empty());

    console.Clear();
    sn_CenterMessage(tOutput("centre"), -1);
    auto centre = Texts(one, 9);
    ASSERT_EQ(centre.size(), 1u);
    // Unlike console text, a centre message carries no colour suffix.
    EXPECT_EQ(centre[0], "centre");
}

TEST_F(ServerMessagesTest, ConsoleLinesCarryTheCurrentSender)
{
    ConsoleCapture console;
    struct Case
    {
        short id;
        short ip;
        bool time;
        int sender;
        const char *prefix;
    } cases[] = {
        {1, 0, false, 0, "[0] line"},
        {1, 0, false, 3, "[3] line"},
        {1, 1, false, 0, "[0] line"},
        {1, 1, false, 3, "[3 IP=127.0.0.1:"},
    };
    LoopbackPeer peer(3);
    for (const Case &c : cases)
    {
        sn_consoleDecorateID = c.id;
        sn_consoleDecorateIP = c.ip;
        sn_consoleDecorateTimestamp = c.time;
        console.Clear();
        {
            // The sender counts only while this object lives, so the line must be written inside
            // the block.
            nCurrentSenderID sender(c.sender);
            con << "line\n";
        }
        EXPECT_TRUE(console.Contains(c.prefix)) << c.prefix << " / " << console.Text();
    }

    // no decoration at all
    sn_consoleDecorateID = 0;
    sn_consoleDecorateIP = 1;
    sn_consoleDecorateTimestamp = true;
    console.Clear();
    {
        nCurrentSenderID sender(3);
        con << "line\n";
    }
    // Position 0 means nothing precedes the text: with the ID setting at 0, the address and
    // timestamp settings have no effect.
    EXPECT_EQ(console.Text().find("line"), 0u) << console.Text();

    sn_consoleDecorateID = 1;
    sn_consoleDecorateIP = 0;
    sn_consoleDecorateTimestamp = true;
    console.Clear();
    {
        nCurrentSenderID sender(3);
        con << "line\n";
    }
    std::string text = console.Text();
    EXPECT_EQ(text.find("[3 TS="), 0u) << text;
    sn_consoleDecorateTimestamp = false;
}
