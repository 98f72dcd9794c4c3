// The server directory's records: the score, the network form of the full
// information, the ".srv" files, the answers to queries with their quota
// and flood checks, and the master's list hand-out.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "login_support.h"
#include "nDescriptor.h"
#include "nLogin.h"
#include "nMachine.h"
#include "nServerInfo.h"
#include "nTestSupport.h"
#include "tDirectories.h"
#include "tRecorder.h"
#include "tools/test_support.h"
#include "tVersion.h"

namespace
{
// Exercises the server directory inside one process: records are scored, sorted, written to
// messages and list files, and queried as if over the network. NewMessage builds a message,
// Arrived turns it into a received one, and Deliver hands it to its handler; answers come back as
// datagrams at a LoopbackPeer, and Parse splits them. Type 52 asks for the short answer 50, and
// type 53 for the full answer 51. Server list, transaction counter, quota and flood settings are
// shared by the whole program, so the fixture resets the directory around each test. Machine
// records and directory run on one clock that the tests move by hand.
typedef std::vector<unsigned short> Words;

double s_now = 1000;
double DirectoryClock()
{
    return s_now;
}

// The message as it would arrive from sender: the outgoing message's type
// and data run through the receive side's parser.
tJUST_CONTROLLED_PTR<nMessage> Arrived(nMessage &out, int sender)
{
    Words words;
    // The header is three words: the type, a word left at 0, and the number of data words. They
    // are put in network byte order, like the data after them, because the receiving constructor
    // parses words as they come off the wire.
    words.push_back(htons(out.Descriptor()));
    words.push_back(htons(0));
    words.push_back(htons(static_cast<unsigned short>(out.DataLen())));
    for (int i = 0; i < out.DataLen(); ++i)
        words.push_back(htons(out.Data(i)));
    const unsigned short *cursor = words.data();
    return tJUST_CONTROLLED_PTR<nMessage>(new nMessage(cursor, static_cast<short>(sender), static_cast<int>(words.size())));
}

tJUST_CONTROLLED_PTR<nMessage> NewMessage(unsigned short type)
{
    // The type has to be a registered message number, since the result of Find is dereferenced at
    // once.
    return tJUST_CONTROLLED_PTR<nMessage>(new nMessage(*nDescriptor::Find(type)));
}

// the messages of received datagrams: type and data words
struct Got
{
    unsigned short type;
    Words data;
};
// Splits each datagram into its messages. The words are used as they are, without the byte
// swapping of Arrived, so types and data compare directly with plain numbers.
std::vector<Got> Parse(const std::vector<Words> &datagrams)
{
    std::vector<Got> out;
    for (const Words &d : datagrams)
    {
        size_t i = 0;
        // A datagram ends with one extra word after its messages, and the loop must not take it
        // for a header. A single message with two data words makes 3 + 2 + 1 = 6 words: at i = 0
        // the test is 3 < 6, then i becomes 5 and 8 < 6 ends the loop. A last message without data
        // still counts, as four words are left then.
        while (i + 3 < d.size())
        {
            Got g;
            g.type = d[i];
            unsigned short len = d[i + 2];
            g.data.assign(d.begin() + static_cast<long>(i) + 3, d.begin() + static_cast<long>(i) + 3 + len);
            out.push_back(g);
            i += 3 + len;
        }
    }
    return out;
}

class DirectoryTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { LoadEnglishOnce(); }
    void SetUp() override
    {
        ResetNetwork();
        nMachine::ClearAll();
        sn_ResetServerDirectory();
        s_now = 1000;
        nMachine::SetClock(&DirectoryClock);
        sn_SetDirectoryClock(&DirectoryClock);
        // A fatal check, so the directories below are not set to an empty path when no scratch
        // directory could be made.
        ASSERT_FALSE(scratch_.Path().empty());
        dir_ = scratch_.Path();
        // One scratch directory serves as var and as configuration directory, so WriteFile and
        // ReadFile reach the list files whichever of the two the directory code uses.
        tDirectories::SetVar(tString(dir_.c_str()));
        tDirectories::SetConfig(tString(dir_.c_str()));
    }
    void TearDown() override
    {
        sn_ResetServerDirectory();
        // Some tests change these two globals, and without this step the next test would run with
        // their flood limits.
        sn_pingFloodTime100 = 100;
        sn_pingFloodGlobal = 0.1f;
        nMachine::ClearAll();
        nMachine::SetClock(nullptr);
        sn_SetDirectoryClock(nullptr);
        ResetNetwork();
    }
    void WriteFile(const char *name, const std::string &text)
    {
        // Opening the stream empties an existing file, so a second call with the same name
        // replaces the list instead of adding to it.
        std::ofstream f(dir_ + "/" + name);
        f << text;
    }
    std::string ReadFile(const char *name)
    {
        // A file that is missing reads as an empty string, so a search for an expected entry fails
        // instead of stopping the test.
        std::ifstream f(dir_ + "/" + name);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // The new record enters the server list by itself, at the front, and stays there after the
    // return. Deleting it takes it out of the list again, and DeleteAll does so for the entries
    // that are left.
    static nServerInfo *Add(const char *host, unsigned int port, const char *name)
    {
        nServerInfo *s = new nServerInfo();
        s->SetConnectionName(host);
        s->SetPort(port);
        s->SetServerName(name);
        return s;
    }
    static int Count()
    {
        int n = 0;
        for (nServerInfo *s = nServerInfo::GetFirstServer(); s; s = s->Next())
            ++n;
        return n;
    }
    // hands the message to its handler as if it came from sender
    static void Deliver(nMessage &out, int sender, bool newPacket = true)
    {
        // Ends the packet before this one, so the message counts as the first of a new packet.
        // With newPacket false the message joins the previous one in its packet, which the flood
        // check treats as an offence of its own.
        if (newPacket)
            nCallbackReceivedComplete::ReceivedComplete();
        tJUST_CONTROLLED_PTR<nMessage> in = Arrived(out, sender);
        nDescriptor::HandleMessage(*in);
    }
    TempDir scratch_{"vx-directory"};
    std::string dir_;
};

// ------------------------------------------------------------ score

TEST_F(DirectoryTest, ScoreFollowsPingUsersVersionAndBias)
{
    // One player on a quick connection with this program's version scores 100, and the version
    // rows subtract from that. Each version of distance costs 10, on either side: two newer ones
    // leave 100 - 2 * 10 = 80. A range that does not overlap costs 400 more, so three newer ones
    // give 100 - 400 - 3 * 10 = -330.
    int myMax = sn_MyVersion().Max();
    struct Case
    {
        const char *name;
        float ping;
        int users, maxUsers;
        nVersion version;
        int bias;
        float score;
    } cases[] = {
        {"three players, quick, free slots", 0.05f, 3, 32, sn_MyVersion(), 0, 350},
        {"slow ping", 0.2f, 1, 32, sn_MyVersion(), 0, 70},
        {"empty", 0.05f, 0, 32, sn_MyVersion(), 0, 0},
        {"full", 0.05f, 4, 4, sn_MyVersion(), 0, 200},
        {"bias", 0.05f, 1, 32, sn_MyVersion(), 25, 125},
        {"newer, incompatible", 0.05f, 1, 32, nVersion(myMax + 1, myMax + 3), 0, 100 - 400 - 30},
        {"newer, compatible", 0.05f, 1, 32, nVersion(0, myMax + 2), 0, 80},
        {"oldest", 0.05f, 1, 32, nVersion(0, 0), 0, 100 - 10.0f * myMax},
        // counts outside the bonus table earn no bonus (and read nothing)
        {"negative count", 0.05f, -5, 32, sn_MyVersion(), 0, 100},
        {"huge count", 0.05f, 100000, 32, sn_MyVersion(), 0, -100},
    };
    for (const Case &c : cases)
    {
        nServerInfo s(false);
        s.SetPing(c.ping);
        s.SetUsers(c.users);
        s.SetMaxUsers(c.maxUsers);
        s.SetVersion(c.version);
        s.SetScoreBias(c.bias);
        // CalcScore works only on a record whose information has arrived. Without this flag the
        // score would stay at -10000, as for the unknown record below.
        s.SetInfoReceived(true);
        s.CalcScore();
        EXPECT_NEAR(s.Score(), c.score, 0.01) << c.name;
    }

    nServerInfo unknown(false);
    unknown.CalcScore();
    EXPECT_EQ(unknown.Score(), -10000) << "without information the score stays";
}

// ------------------------------------------------------------ network form

TEST_F(DirectoryTest, FullInformationTravelsWhole)
{
    nServerInfo sent(false);
    sent.SetConnectionName("example.invalid");
    sent.SetPort(4540);
    sent.SetServerName("Alpha");
    sent.SetUsers(3);
    sent.SetMaxUsers(16);
    sent.SetVersion(nVersion(2, 17));
    nServerInfo::SettingsDigest &d = sent.AccessSettings();
    d.SetFlag(nServerInfo::SettingsDigest::Flags_NeedLogin, true);
    d.minPlayTimeTotal_ = 7;
    d.minPlayTimeOnline_ = 8;
    d.minPlayTimeTeam_ = 9;
    d.cycleDelay_ = 0.1f;
    d.acceleration_ = 2;
    d.rubberWallHump_ = 3;
    d.rubberHitWallRatio_ = 4;
    d.wallsLength_ = 5;

    // The same message is written and then read back, so NetWrite and NetRead have to agree on the
    // order and the form of each field.
    tJUST_CONTROLLED_PTR<nMessage> m = NewMessage(51);
    sent.NetWrite(*m);
    nServerInfo got(false);
    got.NetRead(*m);

    EXPECT_EQ(got.GetPort(), 4540u);
    EXPECT_STREQ(got.GetServerName().c_str(), "Alpha");
    EXPECT_EQ(got.Users(), 3);
    EXPECT_EQ(got.MaxUsers(), 16);
    EXPECT_TRUE(got.Version() == nVersion(2, 17));
    EXPECT_TRUE(got.VersionKnown());
    // 0x0001 is the login flag set above, and 0x8000 is added when a digest is read. In the short
    // answers below, flags written as 0x0004 arrive as 0x8004, while an answer without a digest
    // leaves 0.
    EXPECT_EQ(got.GetSettings().GetFlags(), 0x8001);
    EXPECT_EQ(got.GetSettings().minPlayTimeTeam_, 9);
    EXPECT_FLOAT_EQ(got.GetSettings().wallsLength_, 5);
    EXPECT_TRUE(got.InfoReceived());
    // Reading full information counts as an answer, so the record starts again with no unanswered
    // queries.
    EXPECT_EQ(got.TimesNotAnswered(), 0);
}

TEST_F(DirectoryTest, AnAnswerFitsOneDatagramWhateverItsTextsHold)
{
    // a record as a master keeps it from a huge answer, relayed on: every
    // text at its longest, and more players than fit
    std::string const longName = std::string(195, 'a') + "0xff0000" + std::string(5000, 'b');
    // Each name line takes 16 characters, so 200 players make 3200 bytes of names alone, more than
    // twice what the datagram may hold. The writer therefore has to leave players out.
    std::string names, ids;
    for (int i = 0; i < 200; ++i)
    {
        char line[32];
        std::snprintf(line, sizeof(line), "Player%09d\n", i);
        names += line;
        // every third player hides its authenticated name
        ids += i % 3 ? std::string("user") + std::to_string(i) + "@authority.invalid" : std::string();
        // A hidden name leaves an empty line, so line n of the ids still belongs to player n. The
        // last line gets no line break, unlike the last line of the names.
        if (i < 199)
            ids += "\n";
    }
    // The fields go in the order in which NetRead takes them: port, connection name, server name,
    // users, version, release, largest number of users, player names, options, URL, authenticated
    // names, and then the settings digest. A field out of place would shift all that follow it.
    tJUST_CONTROLLED_PTR<nMessage> in = NewMessage(51);
    *in << 4534 << tString(std::string(300, 'h').c_str()) << tString(longName.c_str()) << 200 << nVersion(0, 17)
        << tString(std::string(500, 'r').c_str()) << 32 << tString(names.c_str())
        << tString(std::string(240, 'o').c_str()) << tString(std::string(75, 'u').c_str()) << tString(ids.c_str());
    nServerInfo::SettingsDigest().Write(*in);
    nServerInfo relayed(false);
    relayed.NetRead(*in);
    relayed.SetConnectionName(std::string(300, 'h').c_str());

    tJUST_CONTROLLED_PTR<nMessage> out = NewMessage(51);
    relayed.NetWrite(*out);
    // the message's three header words and the datagram's trailing one
    EXPECT_LE(2 * (out->DataLen() + 4), 1500);

    nServerInfo got(false);
    got.NetRead(*out);
    // The colour code behind the 195 letters is eight characters long and goes as a whole,
    // together with the 5000 letters after it.
    EXPECT_STREQ(got.GetServerName().c_str(), std::string(195, 'a').c_str()) << "no colour code cut in half";
    EXPECT_EQ(got.Users(), 200) << "the count stays true";
    // The release was sent with 500 characters and is cut to 64. Options and URL were sent at
    // exactly 240 and 75 characters and have to arrive uncut.
    EXPECT_EQ(got.Release().VisibleLen(), 64);
    EXPECT_EQ(got.Options().VisibleLen(), 240);
    EXPECT_EQ(got.Url().VisibleLen(), 75);

    // whole players from the first, each authenticated name with its player
    std::string const gotNames(got.UserNames().c_str());
    std::string const gotIDs(got.UserGlobalIDs().c_str());
    ASSERT_GT(gotNames.size(), 0u);
    EXPECT_EQ(names.compare(0, gotNames.size(), gotNames), 0);
    EXPECT_EQ(gotNames.back(), '\n');
    // Each player shown ends with one line break, so counting the breaks counts the players. The
    // bounds only ask that some were dropped and that more than ten remain, because the exact
    // number depends on the space the other texts leave.
    size_t const shown = static_cast<size_t>(std::count(gotNames.begin(), gotNames.end(), '\n'));
    EXPECT_LT(shown, 200u);
    EXPECT_GT(shown, 10u);
    EXPECT_EQ(ids.compare(0, gotIDs.size(), gotIDs), 0);
    size_t const last = shown - 1;
    std::string const lastID = last % 3 ? std::string("user") + std::to_string(last) + "@authority.invalid" : "";
    // The smaller of the two lengths keeps the start of the substring from going below zero when
    // fewer ids arrived than the expected ending is long.
    std::string const tail = gotIDs.substr(gotIDs.size() - std::min(gotIDs.size(), lastID.size()));
    if (!lastID.empty())
    {
        EXPECT_EQ(tail, lastID) << gotIDs;
    }

    // a host name longer than any is not sent: the reader takes the
    // sender's address
    out->ResetRead();
    int port = 0;
    tString connection;
    *out >> port >> connection;
    EXPECT_TRUE(connection.Empty());
}

TEST_F(DirectoryTest, ShortAnswersFillTheGaps)
{
    // a program that sends only name and users
    {
        tJUST_CONTROLLED_PTR<nMessage> m = NewMessage(51);
        *m << 4534 << tString("host") << tString("Old") << 2;
        nServerInfo got(false);
        got.NetRead(*m);
        EXPECT_STREQ(got.UserNames().c_str(), "No Info\n");
        EXPECT_STREQ(got.Options().c_str(), "No Info\n");
        EXPECT_STREQ(got.Url().c_str(), "No Info\n");
        EXPECT_FALSE(got.VersionKnown());
        EXPECT_EQ(got.GetSettings().GetFlags(), 0);
        EXPECT_STREQ(got.UserGlobalIDs().c_str(), "");
    }
    // a digest without the wall length; long options and URL are cut
    {
        tJUST_CONTROLLED_PTR<nMessage> m = NewMessage(51);
        std::string options(300, 'o'), url(100, 'u');
        *m << 4534 << tString("host") << tString("New") << 2 << nVersion(0, 17) << tString("rel") << 32
           << tString("Ann\nBob\n") << tString(options.c_str()) << tString(url.c_str()) << tString("ann@x\n");
        // The digest is written by hand: the flags, then three play times and four of the five
        // decimal numbers. The wall length would come last, so the reader finds the message at its
        // end there and leaves -1.
        m->Write(0x0004);
        *m << 1 << 2 << 3 << 0.5f << 1.5f << 2.5f << 3.5f;
        nServerInfo got(false);
        got.NetRead(*m);
        EXPECT_FLOAT_EQ(got.GetSettings().wallsLength_, -1);
        EXPECT_EQ(got.GetSettings().GetFlags(), 0x8004);
        EXPECT_EQ(got.Options().VisibleLen(), 240);
        EXPECT_EQ(got.Url().VisibleLen(), 75);
        // The code 0xffffff after each name sets the colour back to white, so a coloured name does
        // not tint what follows. Bob has no line among the ids and therefore gets no brackets.
        EXPECT_STREQ(got.UserNamesOneLine().c_str(), "Ann0xffffff (ann@x), Bob0xffffff");
    }
}

TEST_F(DirectoryTest, OwnRecordCarriesTheProgramsRelease)
{
    ConsoleCapture quiet;
    nServerInfo me(false);
    me.GetFrom(nullptr);
    EXPECT_STREQ(me.Release().c_str(), (std::string(VX_VERSION) + " unix dedicated").c_str());
    EXPECT_EQ(me.GetPort(), sn_GetServerPort());
    EXPECT_EQ(me.MaxUsers(), sn_MaxUsers());
}

// ------------------------------------------------------------ ".srv" files

TEST_F(DirectoryTest, ListFilesKeepOrderKeysAndFields)
{
    nServerInfo *a = Add("127.0.0.1", 4601, "First");
    a->AccessKey()[0] = 11;
    a->AccessKey()[1] = 22;
    a->AccessKey()[2] = 33;
    a->SetMethod(7);
    a->SetScoreBias(5);
    a->SetTimesNotAnswered(2);
    a->SetTransactionNr(99);
    Add("127.0.0.1", 4602, "Second");
    Add("127.0.0.1", 4603, "Third");
    // Saving starts from the back of the list, so the file holds First, Second, Third.
    nServerInfo::Save(tDirectories::Var(), "list.srv");
    nServerInfo::DeleteAll(false);
    ASSERT_EQ(Count(), 0);

    nServerInfo::Load(tDirectories::Var(), "list.srv");
    std::vector<std::string> names;
    for (nServerInfo *s = nServerInfo::GetFirstServer(); s; s = s->Next())
        names.push_back(s->GetServerName().c_str());
    // Loading puts each entry in front of the ones before it, so the first of the file ends up
    // last. Saving and loading reverse the order once each, and the list comes back as it was.
    EXPECT_EQ(names, (std::vector<std::string>{"Third", "Second", "First"}));
    nServerInfo *first = nServerInfo::GetFirstServer()->Next()->Next();
    ASSERT_EQ(first->Key().Len(), 3);
    EXPECT_EQ(first->Key()[0], 11u);
    EXPECT_EQ(first->Key()[2], 33u);
    // The method does not come back from the file: 7 was set above, and the loaded record has 0.
    // Score bias, unanswered queries and transaction number do come back.
    EXPECT_EQ(first->Method(), 0);
    EXPECT_EQ(first->ScoreBias(), 5);
    EXPECT_EQ(first->TimesNotAnswered(), 2);
    EXPECT_EQ(first->TransactionNr(), 99u);
    EXPECT_EQ(first->GetPort(), 4601u);
    EXPECT_STREQ(nServerInfo::LastLoadedFile().c_str(), "list.srv");
}

TEST_F(DirectoryTest, ListFilesWarnOnceAndDropDuplicates)
{
    WriteFile("list.srv", "ServerBegin\nconnection\t127.0.0.1\nport\t4601\ncolour\tred\nname\tOne\nServerEnd\t\n\n"
                          "ServerBegin\nconnection\t127.0.0.1\nport\t4601\nshape\tround\nname\tTwo\nServerEnd\t\n\n"
                          "ServerBegin\nconnection\t127.0.0.1\nport\t4602\nname\tThree\nServerEnd\t\n\n");
    ConsoleCapture console;
    nServerInfo::Load(tDirectories::Var(), "list.srv");
    // Three entries are in the file, two of them with port 4601, so two records remain. Of the two
    // unknown tags only the first one met is reported.
    EXPECT_EQ(Count(), 2);
    std::string text = console.Text();
    EXPECT_NE(text.find("Warning: unknown tag colour found in server config file.\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("unknown tag shape"), std::string::npos) << text;
    // the first of the two entries with one address stays
    EXPECT_STREQ(nServerInfo::GetFirstServer()->Next()->GetServerName().c_str(), "One");
}

TEST_F(DirectoryTest, AnEmptyListIsNotSavedOverAFile)
{
    WriteFile("list.srv", "ServerBegin\nconnection\t127.0.0.1\nport\t4601\nname\tKept\nServerEnd\t\n\n");
    nServerInfo::Load(tDirectories::Var(), "list.srv");
    while (nServerInfo *s = nServerInfo::GetFirstServer())
        delete s;
    // The argument true asks for the list to be saved as well. The loop above has emptied it,
    // since each delete takes the record out of the list, and saving it now would wipe the stored
    // servers.
    nServerInfo::DeleteAll(true);
    EXPECT_NE(ReadFile("list.srv").find("Kept"), std::string::npos);
}

TEST_F(DirectoryTest, ReadingTheMasterListLeavesTheServerListAndItsFileAlone)
{
    WriteFile("master.srv", "ServerBegin\nconnection\t127.0.0.1\nport\t4533\nname\tMaster\nServerEnd\t\n\n");
    std::string list;
    for (int port = 4601; port <= 4603; ++port)
        list += "ServerBegin\nconnection\t127.0.0.1\nport\t" + std::to_string(port) + "\nname\tGame" +
                std::to_string(port) + "\nServerEnd\t\n\n";
    WriteFile("list.srv", list);
    nServerInfo::Load(tDirectories::Var(), "list.srv");
    // Reading the master file in between must leave two shared things as they were: the server
    // list itself, and the name of the last loaded file, which decides where the list is saved at
    // the end.
    nServerInfo *masters = nServerInfo::GetMasters();
    ASSERT_NE(masters, nullptr);
    EXPECT_EQ(masters->GetPort(), 4533u);
    EXPECT_EQ(masters->Next(), nullptr);
    // every server stays (the first of the file the last of the list)
    std::vector<unsigned int> ports;
    for (nServerInfo *s = nServerInfo::GetFirstServer(); s; s = s->Next())
        ports.push_back(s->GetPort());
    EXPECT_EQ(ports, (std::vector<unsigned int>{4603, 4602, 4601}));
    EXPECT_STREQ(nServerInfo::LastLoadedFile().c_str(), "list.srv");
    // saving at exit writes the server list where it came from, whole and
    // in its order
    nServerInfo::DeleteAll(true);
    EXPECT_NE(ReadFile("master.srv").find("Master"), std::string::npos);
    EXPECT_EQ(ReadFile("master.srv").find("Game"), std::string::npos);
    std::string const saved = ReadFile("list.srv");
    size_t const first = saved.find("port\t4601\n"), second = saved.find("port\t4602\n"),
                 third = saved.find("port\t4603\n");
    // If the first or second port is missing, its position is the largest possible number and one
    // of the comparisons fails. A missing third port would pass both of them, so it needs its own
    // check.
    EXPECT_TRUE(first < second && second < third && third != std::string::npos) << saved;
}

TEST_F(DirectoryTest, MasterServersAreNamedByHostAndPort)
{
    // Without a number after the host, or with text in its place, the port is 4533. A number out
    // of range makes the line invalid, yet host and port are still filled in with what was read,
    // as the rows with 70000 and -3 show.
    struct Case
    {
        const char *line;
        bool valid;
        const char *host;
        int port;
    } cases[] = {
        {"127.0.0.1", true, "127.0.0.1", 4533},
        {"127.0.0.1 4600", true, "127.0.0.1", 4600},
        {"master.invalid junk", true, "master.invalid", 4533},
        {"", false, "", 4533},
        {"127.0.0.1 70000", false, "127.0.0.1", 70000},
        {"127.0.0.1 -3", false, "127.0.0.1", -3},
    };
    for (const Case &c : cases)
    {
        std::istringstream s(c.line);
        tString host;
        int port = 0;
        EXPECT_EQ(sn_ReadMasterServer(s, host, port), c.valid) << c.line;
        EXPECT_STREQ(host.c_str(), c.host) << c.line;
        EXPECT_EQ(port, c.port) << c.line;
    }
}

// ------------------------------------------------------------ answering

class DirectoryAnswerTest : public DirectoryTest
{
protected:
    void SetUp() override
    {
        DirectoryTest::SetUp();
        sn_SetNetStateRaw(nSERVER);
        stranger_ = new LoopbackPeer(33, 2, 50000);
    }
    void TearDown() override
    {
        // The peer goes first, before the base class resets the network whose slot it occupies.
        delete stranger_;
        DirectoryTest::TearDown();
    }
    // Takes the datagrams that have come in since the last call, so each call sees only new
    // answers. A call whose result is ignored throws away what has piled up.
    std::vector<Got> Answers() { return Parse(stranger_->Datagrams()); }
    LoopbackPeer *stranger_ = nullptr;
};

TEST_F(DirectoryAnswerTest, FullAnswersNeedAQuotaThatSmallAnswersGrant)
{
    ConsoleCapture quiet;
    tJUST_CONTROLLED_PTR<nMessage> big = NewMessage(53);
    tJUST_CONTROLLED_PTR<nMessage> small = NewMessage(52);

    Deliver(*big, 33);
    EXPECT_TRUE(Answers().empty()) << "a fresh server ignores full requests";

    // The quota after each short answer: it rises by 5, then 3, then 2, and stays at 10. A full
    // answer takes one off again, which gives the 9 further down.
    int expected[] = {5, 8, 10, 10};
    for (int q : expected)
    {
        // Time passes before each query, so the flood check does not get in the way of what the
        // quota alone decides.
        s_now += 5;
        Deliver(*small, 33);
        EXPECT_EQ(nServerInfo::BigRequestQuota(), q);
        std::vector<Got> got = Answers();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].type, 50);
    }

    s_now += 5;
    Deliver(*big, 33);
    std::vector<Got> got = Answers();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, 51);
    EXPECT_EQ(nServerInfo::BigRequestQuota(), 9);

    // after an announcement every request is answered
    nServerInfo::BigRequestQuota() = -1;
    s_now += 5;
    Deliver(*small, 33);
    // -1 means that full requests are not limited, so a short answer must not count it up into an
    // ordinary quota.
    EXPECT_EQ(nServerInfo::BigRequestQuota(), -1);
}

TEST_F(DirectoryAnswerTest, TheShortAnswerNamesTheListeningPort)
{
    tJUST_CONTROLLED_PTR<nMessage> small = NewMessage(52);
    Deliver(*small, 33);
    std::vector<Got> got = Answers();
    ASSERT_EQ(got.size(), 1u);
    // port (an int in two words), the empty name, transaction 0
    tJUST_CONTROLLED_PTR<nMessage> answer = NewMessage(50);
    *answer << stranger_->Sender().GetAddress().GetPort() << tString("") << 0;
    // The expected answer is written with the same operators the program uses and compared word by
    // word, so an extra or missing field would show too.
    EXPECT_EQ(got[0].data, answer->AllData());
}

TEST_F(DirectoryAnswerTest, TwoQueriesInOnePacketBanTheSender)
{
    ConsoleCapture console;
    tJUST_CONTROLLED_PTR<nMessage> small = NewMessage(52);
    Deliver(*small, 33, true);
    Deliver(*small, 33, false);
    EXPECT_EQ(Answers().size(), 1u);
    EXPECT_TRUE(console.Contains("Flood protection bans 127.0.0.2 for sending multiple querty messages with one packet.\n"))
        << console.Text();
    // the receive loop's check of the sender holds off its next datagrams
    s_now += 1;
    EXPECT_TRUE(FloodProtection(nMachine::GetMachine(33), 1));
}

TEST_F(DirectoryAnswerTest, TheGlobalCheckRefusesFastQueriesUnlessSwitchedOff)
{
    ConsoleCapture console;
    tJUST_CONTROLLED_PTR<nMessage> small = NewMessage(52);
    // Raised from the 0.1 that the fixture restores, so a dozen queries are enough. The clock
    // stands still meanwhile: eleven are answered, and the twelfth is refused.
    sn_pingFloodGlobal = 1;
    for (int i = 0; i < 12; ++i)
        Deliver(*small, 33);
    EXPECT_EQ(Answers().size(), 11u);
    EXPECT_TRUE(console.Contains("Flood protection bans everyone after 10 pings in 0.00 seconds.\n")) << console.Text();

    // The queries counted so far and the sender's record both have to go, or the first half would
    // still weigh on the second. With the setting at 0 the same twelve queries are all answered.
    sn_ResetServerDirectory();
    nMachine::ClearAll();
    sn_pingFloodTime100 = 0;
    for (int i = 0; i < 12; ++i)
        Deliver(*small, 33);
    EXPECT_EQ(Answers().size(), 12u);
}

TEST_F(DirectoryAnswerTest, TheGlobalCheckHoldsOffABrowserOnlyWhileTheSpansAreShort)
{
    // Forged queries from ever new addresses, twenty a second for seven
    // seconds and a half with the default settings, ban everybody through
    // the check over all senders. A browser that asks afterwards is refused
    // only while the last hundred queries span less than ten seconds: up to
    // five seconds after the flood, and not a moment longer.
    ConsoleCapture console;
    tJUST_CONTROLLED_PTR<nMessage> small = NewMessage(52);
    for (int i = 0; i < 150; ++i)
    {
        s_now += 0.05;
        Deliver(*small, 33);
    }
    EXPECT_TRUE(console.Contains("Flood protection bans everyone after 100 pings in ")) << console.Text();
    // Throws away the answers given during the flood, so the checks below see only the answers to
    // the late queries.
    Answers();
    double const end = s_now;

    // The last hundred queries of the flood span about 100 * 0.05 = 5 seconds. After 4.9 more
    // seconds that makes 9.9, still below ten, and after 5.1 it makes 10.1, which is enough.
    s_now = end + 4.9;
    Deliver(*small, 33);
    EXPECT_TRUE(Answers().empty());
    s_now = end + 5.1;
    Deliver(*small, 33);
    EXPECT_EQ(Answers().size(), 1u) << "answered as soon as the spans allow";
}

// ------------------------------------------------------------ master and browser

TEST_F(DirectoryAnswerTest, AMasterSendsItsWholeListToABrowser)
{
    ConsoleCapture console;
    LoopbackPeer browser(1, 3, 100000);
    nCallbackLoginLogout::UserLoggedIn(1);
    for (unsigned int port = 4601; port <= 4603; ++port)
    {
        nServerInfo *s = Add("127.0.0.1", port, "S");
        // The entries get the numbers 1, 2 and 3. A master that sent only what is newer than the
        // browser's number 3 would send nothing, so the three messages counted below show that the
        // number is not used to shorten the list.
        s->SetTransactionNr(port - 4600);
        s->SetTimesNotAnswered(0);
    }
    nServerInfo::RunMaster();
    ASSERT_TRUE(nServerInfo::IsMaster());

    // the browser knows everything up to number 3, and still gets all
    tJUST_CONTROLLED_PTR<nMessage> request = NewMessage(52);
    *request << 3;
    Deliver(*request, 1);
    EXPECT_TRUE(console.Contains("Giving server info to user 1\n"));
    nServerInfo::RunMaster();
    // (unacknowledged, a message may come twice)
    std::set<Words> smallServers;
    for (const Got &g : Parse(browser.Datagrams()))
        if (g.type == 50)
            smallServers.insert(g.data);
    EXPECT_EQ(smallServers.size(), 3u);
    nCallbackLoginLogout::UserLoggedOut(1);
}

TEST_F(DirectoryAnswerTest, AMasterLearnsOfNewServers)
{
    ConsoleCapture console;
    nServerInfo::RunMaster();
    tJUST_CONTROLLED_PTR<nMessage> small = NewMessage(50);
    *small << 4555 << tString("") << 0;
    Deliver(*small, 33);
    EXPECT_TRUE(console.Contains("Received new server: 127.0.0.2:4555\n")) << console.Text();
    ASSERT_EQ(Count(), 1);
    // A master that has only heard of a server starts it with five unanswered queries. A browser,
    // in a later test, starts such an entry with 0.
    EXPECT_EQ(nServerInfo::GetFirstServer()->TimesNotAnswered(), 5);
    // told again: the same entry
    Deliver(*small, 33);
    EXPECT_EQ(Count(), 1);
}

TEST_F(DirectoryAnswerTest, AMasterLooksNoNameUp)
{
    // "localhost" would be found at once by a lookup (at 127.0.0.1); a
    // master takes what a datagram names as a name, and a host only from
    // the sender of a server's own words
    ConsoleCapture quiet;
    nServerInfo::RunMaster();
    // (after the master's step, which lets go of clients that ask nothing)
    LoopbackPeer announcer(1, 4);
    struct Case
    {
        int sender;
        unsigned int port;
        unsigned int host; // of the entry's address; 0: none
    } cases[] = {
        {33, 4555, 0},          // relayed by another master
        {1, 4556, 0x7F000004u}, // announced by a server that logged in
    };
    for (const Case &c : cases)
    {
        tJUST_CONTROLLED_PTR<nMessage> small = NewMessage(50);
        *small << static_cast<int>(c.port) << tString("localhost") << 0;
        Deliver(*small, c.sender);
        // The two messages name different ports, so each one makes an entry of its own, and the
        // newest is at the front.
        nServerInfo *entry = nServerInfo::GetFirstServer();
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->GetConnectionName().c_str(), "localhost");
        EXPECT_EQ(entry->GetPort(), c.port);
        EXPECT_EQ(entry->AccessAddress().IsSet(), c.host != 0) << c.port;
        if (c.host)
        {
            EXPECT_EQ(entry->AccessAddress().GetHost(), c.host);
            // The host comes from the sender, but the port is the one named in the message, which
            // need not be the port the datagram left from.
            EXPECT_EQ(entry->AccessAddress().GetPort(), static_cast<int>(c.port));
        }
    }

    // a server answering about itself under a host name is the entry at
    // the address the answer came from
    nAddress const from = peers[33];
    nServerInfo *polled = Add("127.0.0.2", static_cast<unsigned int>(from.GetPort()), "Old");
    tJUST_CONTROLLED_PTR<nMessage> big = NewMessage(51);
    *big << from.GetPort() << tString("localhost") << tString("New") << 0;
    Deliver(*big, 33);
    EXPECT_STREQ(polled->GetServerName().c_str(), "New");
    EXPECT_STREQ(polled->GetConnectionName().c_str(), "127.0.0.2");

    // the program's own master list is looked up
    WriteFile("master.srv", "ServerBegin\nconnection\tlocalhost\nport\t4533\nServerEnd\t\n\n");
    nServerInfo *master = nServerInfo::GetMasters();
    ASSERT_NE(master, nullptr);
    EXPECT_TRUE(master->AccessAddress().IsSet());
}

TEST_F(DirectoryTest, UnreachableEntriesGoAtTheirNextQuery)
{
    ConsoleCapture console;
    LoopbackPeer target(1, 4);
    nAddress at = target.Receiver().GetAddress();
    struct Case
    {
        bool master;
        int tna;
        // An entry survives ten unanswered queries, or thirty on a master; one more and it goes at
        // the next query.
        bool kept;
    } cases[] = {{false, 10, true}, {false, 11, false}, {true, 30, true}, {true, 31, false}};
    for (const Case &c : cases)
    {
        // The rows for a master come last because the program stays a master from here on.
        if (c.master)
        {
            sn_SetNetStateRaw(nSERVER);
            nServerInfo::RunMaster();
        }
        nServerInfo *s = Add("127.0.0.4", static_cast<unsigned int>(at.GetPort()), "X");
        s->SetTimesNotAnswered(c.tna);
        // QueryServer deletes an entry beyond the limit, so s must not be used after this call.
        // The check goes by the length of the list instead.
        s->QueryServer();
        EXPECT_EQ(Count(), c.kept ? 1 : 0) << c.tna;
        nServerInfo::DeleteAll(false);
    }
    EXPECT_TRUE(console.Contains("Deleted unreachable server: 127.0.0.4:")) << console.Text();
}

TEST_F(DirectoryTest, AMasterTakesUnprovenAnswersOnlyToItsOwnQueriesAndFromItsMasters)
{
    ConsoleCapture quiet;
    LoopbackPeer target(1, 4);
    nAddress const at = target.Receiver().GetAddress();
    nAddress otherPort = at;
    otherPort.SetPort(at.GetPort() + 1);

    sn_SetNetStateRaw(nSERVER);
    nServerInfo *s = Add("127.0.0.4", static_cast<unsigned int>(at.GetPort()), "X");
    s->QueryServer();
    EXPECT_FALSE(nServerInfo::ExpectsAnswer(51, at)) << "a browser is never asked";

    nServerInfo::RunMaster();
    s->QueryServer();
    // These refusals must not use up the expected answer, because the right type from the right
    // address is still accepted after them. Only the accepted answer ends the wait.
    EXPECT_FALSE(nServerInfo::ExpectsAnswer(51, otherPort)) << "another port of the host";
    EXPECT_FALSE(nServerInfo::ExpectsAnswer(50, at)) << "no master lists it";
    EXPECT_TRUE(nServerInfo::ExpectsAnswer(51, at));
    EXPECT_FALSE(nServerInfo::ExpectsAnswer(51, at)) << "one answer per query";

    // A new query is needed here, since the accepted answer has used up the last one. Without it
    // the check below would hold even if no time limit existed.
    s->QueryServer();
    s_now += 11;
    EXPECT_FALSE(nServerInfo::ExpectsAnswer(51, at)) << "an answer far too late";

    // a master of the master list relays servers
    WriteFile("master.srv", "ServerBegin\nconnection\t127.0.0.4\nport\t" + std::to_string(at.GetPort()) +
                                "\nServerEnd\t\n\n");
    nServerInfo::GetMasters();
    EXPECT_TRUE(nServerInfo::ExpectsAnswer(50, at));
    EXPECT_FALSE(nServerInfo::ExpectsAnswer(50, otherPort));
    // Being listed as a master allows only the short form, type 50. Full information still needs a
    // query that is waiting for it.
    EXPECT_FALSE(nServerInfo::ExpectsAnswer(51, at));
}

TEST_F(DirectoryTest, TransactionNumbersAdvanceOnlyOnAMasterAndSkipZero)
{
    nServerInfo::TransactionCounter() = 7;
    nServerInfo a(false), b(false);
    EXPECT_EQ(a.TransactionNr(), 7u);
    // The counter stands still as long as the program is no master, so both records carry the same
    // number.
    EXPECT_EQ(b.TransactionNr(), 7u);

    sn_SetNetStateRaw(nSERVER);
    {
        ConsoleCapture quiet;
        nServerInfo::RunMaster();
    }
    nServerInfo::TransactionCounter() = 4294967295u;
    nServerInfo c(false), d(false);
    EXPECT_EQ(c.TransactionNr(), 4294967295u);
    // 4294967295 is the largest number in 32 bits, so the next step wraps round to 0. That value
    // is passed over, and the second record gets 1.
    EXPECT_EQ(d.TransactionNr(), 1u);
}
TEST_F(DirectoryAnswerTest, ABrowserKeepsTheTransactionNumberOfAnAnswer)
{
    sn_SetNetStateRaw(nCLIENT);
    tJUST_CONTROLLED_PTR<nMessage> small = NewMessage(50);
    *small << 4556 << tString("claimed.invalid") << 42;
    Deliver(*small, 33);
    ASSERT_EQ(Count(), 1);
    nServerInfo *s = nServerInfo::GetFirstServer();
    // not asked for by this browser: the name is the sender's address
    EXPECT_STREQ(s->GetConnectionName().c_str(), "127.0.0.2");
    EXPECT_EQ(s->GetPort(), 4556u);
    EXPECT_EQ(s->TransactionNr(), 42u);
    EXPECT_EQ(s->TimesNotAnswered(), 0);
    EXPECT_TRUE(s->Listed());
    // The short message carries no server name, so the entry shows the sender's address with the
    // port from the message.
    EXPECT_STREQ(s->GetServerName().c_str(), "127.0.0.2:4556");
}

TEST_F(DirectoryTest, SortingPutsLostServersLast)
{
    // "aardvark" comes first by name, has the lowest ping and the most users. Its last place in
    // each order can therefore only come from the contact loss, which has to be compared before
    // the chosen key.
    struct Entry
    {
        const char *name;
        float ping;
        int users;
        float bias;
        bool lost;
    } entries[] = {
        {"bravo", 0.3f, 2, 10, false},
        {"Alpha", 0.2f, 1, 30, false},
        {"charlie", 0.1f, 3, 20, false},
        {"aardvark", 0.01f, 9, 99, true},
    };
    for (const Entry &e : entries)
    {
        nServerInfo *s = Add("127.0.0.1", 4600, e.name);
        s->SetPing(e.ping);
        s->SetUsers(e.users);
        s->SetScoreBias(static_cast<int>(e.bias));
        s->SetInfoReceived(true);
        s->CalcScore();
        s->SetTimesNotAnswered(e.lost ? sn_contactLoss : 0);
    }
    struct Case
    {
        nServerInfo::PrimaryKey key;
        std::vector<std::string> order;
    } cases[] = {
        {nServerInfo::KEY_NAME, {"Alpha", "bravo", "charlie", "aardvark"}},
        {nServerInfo::KEY_PING, {"charlie", "Alpha", "bravo", "aardvark"}},
        {nServerInfo::KEY_USERS, {"charlie", "bravo", "Alpha", "aardvark"}},
        {nServerInfo::KEY_SCORE, {"charlie", "bravo", "Alpha", "aardvark"}},
    };
    for (const Case &c : cases)
    {
        nServerInfo::Sort(c.key);
        std::vector<std::string> order;
        for (nServerInfo *s = nServerInfo::GetFirstServer(); s; s = s->Next())
            order.push_back(s->GetServerName().c_str());
        EXPECT_EQ(order, c.order) << c.key;
    }
}

TEST_F(DirectoryTest, ARoundDropsTheWorstOfManySilentServers)
{
    Add("127.0.0.1", 4600, "answers")->SetTimesNotAnswered(0);
    for (int tna = 1; tna <= 8; ++tna)
        Add("127.0.0.1", static_cast<unsigned int>(4600 + tna), "silent")->SetTimesNotAnswered(tna);
    // Of the eight silent servers those with 6, 7 and 8 unanswered queries go. The five with 1 to
    // 5 stay, and with the one that answers that makes six.
    nServerInfo::StartQueryAll();
    // five silent ones stay, the ones silent longest went
    EXPECT_EQ(Count(), 6);
    for (nServerInfo *s = nServerInfo::GetFirstServer(); s; s = s->Next())
        EXPECT_LE(s->TimesNotAnswered(), 5);
}
TEST_F(DirectoryTest, TheMasterListIsReadAgainAfterAMinute)
{
    WriteFile("master.srv", "ServerBegin\nconnection\t127.0.0.1\nport\t4533\nServerEnd\t\n\n");
    ASSERT_NE(nServerInfo::GetMasters(), nullptr);
    EXPECT_EQ(nServerInfo::GetMasters()->GetPort(), 4533u);

    WriteFile("master.srv", "ServerBegin\nconnection\t127.0.0.1\nport\t4534\nServerEnd\t\n\n");
    s_now += 59;
    EXPECT_EQ(nServerInfo::GetMasters()->GetPort(), 4533u) << "read less than a minute ago";
    // 59 + 2 = 61 seconds have passed since the first reading. The call at 59 seconds did not
    // start the minute again, or the old port would still be returned.
    s_now += 2;
    ASSERT_NE(nServerInfo::GetMasters(), nullptr);
    EXPECT_EQ(nServerInfo::GetMasters()->GetPort(), 4534u);
    EXPECT_EQ(nServerInfo::GetMasters()->Next(), nullptr);
}

TEST_F(DirectoryTest, ABanEndsWithItsMachineRecord)
{
    ConsoleCapture console;
    nAddress at;
    at.SetHost(0x0A000007u);
    nMachine &m = sn_LookupMachine(at);
    // No time passes between the calls, so twelve pings are enough for a ban.
    for (int i = 0; i < 12; ++i)
        FloodProtection(m, 1);
    ASSERT_TRUE(console.Contains("Flood protection bans 10.0.0.7 after ")) << console.Text();
    // The ban hangs on the machine record, so discarding the record ends it, and the end is
    // announced on the console.
    nMachine::ClearAll();
    EXPECT_TRUE(console.Contains("Flood protection ban of 10.0.0.7 removed because machine is discarded.\n"))
        << console.Text();
}
TEST_F(DirectoryTest, APlaybackLoadsTheRecordedListAndWritesNothing)
{
    WriteFile("list.srv", "ServerBegin\nconnection\t127.0.0.1\nport\t4601\nrelease\tr 1\nurl\thttp://x\n"
                          "scorebias\t3\nname\tOne server\ntna\t2\ntransaction\t9\nversion\t1 17\nServerEnd\t\n\n"
                          "ServerBegin\nconnection\t127.0.0.1\nport\t4602\nname\tTwo\nServerEnd\t\n\n");
    std::string recorded;
    {
        MemoryRecording recording;
        nServerInfo::Load(tDirectories::Var(), "list.srv");
        // The text has to be taken before the block ends and the recording with it.
        recorded = recording.Text();
    }
    // the recorded run goes on after the list
    recorded += "\nLATER 1\n";
    nServerInfo::DeleteAll(false);
    // With the file gone, the two entries loaded below can only come from the recording.
    std::remove((dir_ + "/list.srv").c_str());

    {
        MemoryPlayback playback(recorded);
        nServerInfo::Load(tDirectories::Var(), "list.srv");
        EXPECT_FALSE(tRecorder::DesyncedPlayback());
        ASSERT_EQ(Count(), 2);
        // The first entry of the file is the last of the list here too, as with an ordinary load.
        // Its texts contain spaces, which the recording has to keep.
        nServerInfo *one = nServerInfo::GetFirstServer()->Next();
        EXPECT_STREQ(one->GetServerName().c_str(), "One server");
        EXPECT_STREQ(one->Release().c_str(), "r 1");
        EXPECT_STREQ(one->Url().c_str(), "http://x");
        EXPECT_EQ(one->ScoreBias(), 3);
        EXPECT_EQ(one->TimesNotAnswered(), 2);
        EXPECT_EQ(one->TransactionNr(), 9u);
        EXPECT_TRUE(one->Version() == nVersion(1, 17));
        // the recorded run's files are left alone
        nServerInfo::Save();
    }
    // The file was removed before the playback, so finding it again would mean that the save
    // inside the playback had written it.
    EXPECT_EQ(access((dir_ + "/list.srv").c_str(), F_OK), -1);
}
} // namespace
