// Synchronised settings: the "transfer config" layout, broadcasting changes,
// receiving values on a client and the version watchers.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "nConfig.h"
#include "nDescriptor.h"
#include "network/nTestSupport.h"
#include "support/echo_language.h"
#include "tAccessLevel.h"

namespace
{
int vxa = 0;
float vxf = 10;
tString vxs("hi");
bool vxw = false;
bool vxr = false;
nSettingItem<int> vxaConf("VXA", vxa);
nSettingItem<float> vxfConf("VXF", vxf);
nSettingItem<tString> vxsConf("VXS", vxs);
nSettingItemWatched<bool> vxwConf("VXW", vxw, nConfItemVersionWatcher::Group_Cheating, 15);
nSettingItemWatched<bool> vxrConf("VXR", vxr, nConfItemVersionWatcher::Group_Bumpy, 16);
// a watched setting whose values tell apart which one came back
int vxn = 4;
nSettingItemWatched<int> vxnConf("VXN", vxn, nConfItemVersionWatcher::Group_Bumpy, 16);
tString vxl("");
nConfItemLine vxlConf("VXL", vxl);

// The messages of this file show their identifiers and parameters, whatever
// languages the other tests of the program loaded before.
void UseConfigTestLanguage()
{
    LoadEchoLanguage("config_test.txt",
                     EchoLanguageText("ConfigTest", {{"nconfig_error_unknown", 1},
                                                     {"nconfig_error_nonet", 1},
                                                     {"nconfig_error_ignoreold", 1},
                                                     {"nconfig_value_changed", 3},
                                                     {"setting_legacy_change_blocked", 1},
                                                     {"setting_legacy_clientblock", 3},
                                                     {"setting_legacy_ignore", 3},
                                                     {"setting_legacy_revert", 3},
                                                     {"setting_legacy_unreachable", 3}}),
                     "ConfigTest");
}

double clockNow = 0;
double ConfigClock() { return clockNow; }

void RunLine(const char *line)
{
    tCurrentAccessLevel owner(tAccessLevel_Owner, true); // as console input
    std::istringstream s(line);
    tConfItemBase::LoadLine(s);
}

class ConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseConfigTestLanguage();
        ResetNetwork();
        nConfItemVersionWatcher::ResetState();
        sn_SetSendClock(&ConfigClock);
        vxa = 0;
        vxf = 10;
        vxs = "hi";
        vxw = false;
        vxr = false;
        vxn = 4;
        vxl = "";
        for (nConfItemBase *item : {static_cast<nConfItemBase *>(&vxaConf), static_cast<nConfItemBase *>(&vxfConf),
                                    static_cast<nConfItemBase *>(&vxsConf)})
        {
            item->ResetLastChange();
            item->SetChanged(false);
        }
        sn_legacyBehavior[nConfItemVersionWatcher::Group_Cheating] = nConfItem_block;
        sn_legacyBehavior[nConfItemVersionWatcher::Group_Bumpy] = nConfItem_block;
    }
    void TearDown() override
    {
        for (int i = 1; i <= 32; ++i)
            if (sn_Connections[i].socket == &dummy_)
                sn_Connections[i].socket = nullptr;
        sn_SetNetStateRaw(nSTANDALONE);
        vxw = vxr = false;
        ResetNetwork();
    }

    // the messages of one send pass to the peer, as (type, data words)
    static std::vector<std::vector<unsigned short>> Messages(LoopbackPeer &peer)
    {
        clockNow += 0.1;
        // no assumed loss: it would resend early into the same datagram
        for (int i = 0; i < sn_numPeers; ++i)
            sn_Connections[i].packetLoss_.Set(10, 0, 0, 100);
        sn_SendPlanned();
        std::vector<std::vector<unsigned short>> all;
        for (auto &d : peer.Datagrams())
            for (size_t pos = 0; pos + 3 < d.size(); pos += 3 + d[pos + 2])
                all.push_back(std::vector<unsigned short>(d.begin() + pos, d.begin() + pos + 3 + d[pos + 2]));
        return all;
    }

    // the setting name in a "transfer config" message's words
    static std::string NameOf(const std::vector<unsigned short> &message)
    {
        std::vector<unsigned short> wire;
        for (unsigned short w : message)
            wire.push_back(htons(w));
        const unsigned short *cursor = wire.data();
        tJUST_CONTROLLED_PTR<nMessage> m = new nMessage(cursor, 0, static_cast<int>(wire.size()));
        tString name;
        m->ReadRaw(name);
        return name.c_str();
    }

    // a "transfer config" from the server with the message id
    static tJUST_CONTROLLED_PTR<nMessage> FromServer(unsigned short id, std::vector<unsigned short> data)
    {
        std::vector<unsigned short> wire = {htons(60), htons(id), htons(static_cast<unsigned short>(data.size()))};
        for (unsigned short w : data)
            wire.push_back(htons(w));
        const unsigned short *cursor = wire.data();
        return new nMessage(cursor, 0, static_cast<int>(wire.size()));
    }

    void ConnectOld(int slot, int min, int max)
    {
        sn_Connections[slot].socket = &dummy_;
        sn_Connections[slot].version = nVersion(min, max);
    }

    nSocket dummy_;
};

// "VXA" travels as byte count 4 and the words 'V' + 256 'X', 'A'
const std::vector<unsigned short> vxaName = {4, 0x5856, 0x0041};

TEST_F(ConfigTest, TransferConfigLayout)
{
    sn_SetNetStateRaw(nSERVER);
    LoopbackPeer peer(1);
    vxa = 70000;
    vxaConf.SendConfig(true, 1);
    auto messages = Messages(peer);
    ASSERT_EQ(messages.size(), 1u);
    const std::vector<unsigned short> &m = messages[0];
    EXPECT_EQ(m[0], 60);
    EXPECT_NE(m[1], 0); // acknowledged
    EXPECT_EQ(std::vector<unsigned short>(m.begin() + 3, m.end()),
              (std::vector<unsigned short>{4, 0x5856, 0x0041, 0x1170, 0x0001})); // 70000: low word first
}

TEST_F(ConfigTest, LoginSendsEverySynchronisedSettingInNameOrder)
{
    sn_SetNetStateRaw(nSERVER);
    LoopbackPeer peer(1);
    // every setting of the program goes out, more than one pass's usual budget
    sn_Connections[1].bandwidthControl_.SetBudgets(100000, 100000);
    nConfItemBase::s_SendConfig(true, 1);
    std::vector<std::string> names;
    for (auto &m : Messages(peer))
        if (m[0] == 60)
            names.push_back(NameOf(m));
    ASSERT_GE(names.size(), 5u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    for (const char *name : {"VXA", "VXF", "VXR", "VXS", "VXW"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    // the behaviour settings themselves are not synchronised
    EXPECT_EQ(std::find(names.begin(), names.end(), "VXW_OVERRIDE"), names.end());

    // without force only changed settings go out
    nConfItemBase::s_SendConfig(false, 1);
    EXPECT_TRUE(Messages(peer).empty());
}

TEST_F(ConfigTest, LoginSettingsKeepNameOrderAcrossSendPassesAndResends)
{
    sn_SetNetStateRaw(nSERVER);
    LoopbackPeer peer(1);
    // a slow client whose acknowledgements are lost for three seconds
    sn_Connections[1].bandwidthControl_.SetBudgets(200, 200);
    sn_Connections[1].bandwidthControl_.SetRate(2);
    nConfItemBase::s_SendConfig(true, 1);

    std::vector<std::string> expected;
    for (auto &entry : tConfItemBase::GetConfItemMap())
        if (dynamic_cast<nConfItemBase *>(entry.second))
            expected.push_back(entry.second->GetName().c_str());

    std::vector<std::string> firstCopies;
    std::set<unsigned short> seen;
    int passes = 0, repeats = 0;
    for (; passes < 1000 && (sn_QueueLen(1) > 0 || nWaitForAck::NumPending() > 0); ++passes)
    {
        clockNow += 0.1;
        netTime = clockNow;
        sn_SendPlanned();
        // in one pass, the new settings and the repeated ones each go in name order
        std::vector<std::string> fresh, repeated;
        for (auto &d : peer.Datagrams())
            for (size_t pos = 0; pos + 3 < d.size(); pos += 3 + d[pos + 2])
            {
                std::vector<unsigned short> m(d.begin() + pos, d.begin() + pos + 3 + d[pos + 2]);
                if (m[0] != 60)
                    continue;
                (seen.insert(m[1]).second ? fresh : repeated).push_back(NameOf(m));
            }
        EXPECT_TRUE(std::is_sorted(fresh.begin(), fresh.end())) << "pass " << passes;
        EXPECT_TRUE(std::is_sorted(repeated.begin(), repeated.end())) << "pass " << passes;
        firstCopies.insert(firstCopies.end(), fresh.begin(), fresh.end());
        repeats += static_cast<int>(repeated.size());

        if (clockNow > 3)
            for (unsigned short id : seen)
                nWaitForAck::Ackt(id, 1);
    }
    EXPECT_GT(passes, 3);
    EXPECT_GT(repeats, 0); // the case this is about
    EXPECT_EQ(firstCopies, expected);
}

TEST_F(ConfigTest, ASettingChangedDuringASlowLoginTransferGoesOutWithItsNewValueOnly)
{
    ConsoleCapture console;
    sn_SetNetStateRaw(nSERVER);
    LoopbackPeer peer(1);
    sn_Connections[1].bandwidthControl_.SetBudgets(200, 200);
    sn_Connections[1].bandwidthControl_.SetRate(2);
    nConfItemBase::s_SendConfig(true, 1);
    RunLine("VXS changed");
    RunLine("VXA 7");

    // the values of VXS and VXA in the order they go out
    std::vector<std::string> sent;
    for (int passes = 0; passes < 1000 && (sn_QueueLen(1) > 0 || nWaitForAck::NumPending() > 0); ++passes)
        for (auto &m : Messages(peer))
        {
            if (m[0] != 60)
                continue;
            nWaitForAck::Ackt(m[1], 1);
            std::string const name = NameOf(m);
            if (name != "VXS" && name != "VXA")
                continue;
            std::vector<unsigned short> wire;
            for (unsigned short w : m)
                wire.push_back(htons(w));
            const unsigned short *cursor = wire.data();
            tJUST_CONTROLLED_PTR<nMessage> in = new nMessage(cursor, 0, static_cast<int>(wire.size()));
            tString skipped, text;
            in->ReadRaw(skipped);
            int number = 0;
            if (name == "VXS")
                in->ReadRaw(text);
            else
                *in >> number;
            sent.push_back(name + "=" + (name == "VXS" ? std::string(text.c_str()) : std::to_string(number)));
        }
    EXPECT_EQ(sent, (std::vector<std::string>{"VXA=7", "VXS=changed"}));
}

TEST_F(ConfigTest, ChangingOnTheConsoleBroadcastsAtOnce)
{
    ConsoleCapture console;
    sn_SetNetStateRaw(nSERVER);
    LoopbackPeer one(1), two(2);
    RunLine("VXA 5");
    EXPECT_EQ(vxa, 5);
    EXPECT_EQ(sn_QueueLen(1), 1);
    EXPECT_EQ(sn_QueueLen(2), 1);
    EXPECT_FALSE(vxaConf.HasChanged());
    RunLine("VXA 5"); // the value it already has
    EXPECT_EQ(sn_QueueLen(1), 1);
}

TEST_F(ConfigTest, FloatChangeMustPassOnePartInAThousand)
{
    ConsoleCapture console;
    sn_SetNetStateRaw(nCLIENT);
    struct Case
    {
        float received;
        float expected;
    } cases[] = {{10.005f, 10}, {10.02f, 10}, {10.03f, 10.03f}};
    unsigned short id = 100;
    for (const Case &c : cases)
    {
        vxf = 10;
        unsigned int packed = static_cast<unsigned int>(sn_PackFloat(c.received));
        std::vector<unsigned short> data = {4, 0x5856, 0x0046, static_cast<unsigned short>(packed & 0xFFFF),
                                            static_cast<unsigned short>(packed >> 16)};
        nDescriptor::HandleMessage(*FromServer(id++, data));
        EXPECT_FLOAT_EQ(vxf, c.expected) << c.received;
    }
}

TEST_F(ConfigTest, OlderMessagesAreIgnoredForAHundredSeconds)
{
    ConsoleCapture console;
    sn_SetNetStateRaw(nCLIENT);
    sn_ResetMessageIDExpanders();
    auto value = [](int v) {
        std::vector<unsigned short> d = vxaName;
        d.push_back(static_cast<unsigned short>(v));
        d.push_back(0);
        return d;
    };
    netTime = 1000;
    nDescriptor::HandleMessage(*FromServer(200, value(1)));
    EXPECT_EQ(vxa, 1);
    netTime = 1005;
    nDescriptor::HandleMessage(*FromServer(150, value(2))); // older id
    EXPECT_EQ(vxa, 1);
    EXPECT_TRUE(console.Contains("nconfig_error_ignoreold(VXA)"));
    nDescriptor::HandleMessage(*FromServer(210, value(3))); // newer id
    EXPECT_EQ(vxa, 3);
    netTime = 1106;
    nDescriptor::HandleMessage(*FromServer(160, value(4))); // old, but long after
    EXPECT_EQ(vxa, 4);
}

TEST_F(ConfigTest, ReceivingOnTheServerDisconnectsTheSender)
{
    sn_SetNetStateRaw(nSERVER);
    LoopbackPeer peer(3);
    std::vector<unsigned short> wire = {htons(60), htons(30), htons(3)};
    for (unsigned short w : vxaName)
        wire.push_back(htons(w));
    const unsigned short *cursor = wire.data();
    tJUST_CONTROLLED_PTR<nMessage> m = new nMessage(cursor, 3, static_cast<int>(wire.size()));
    ConsoleCapture console;
    nDescriptor::HandleMessage(*m);
    EXPECT_EQ(sn_Connections[3].socket, nullptr);
}

TEST_F(ConfigTest, UnknownSettingIsReportedOnce)
{
    ConsoleCapture console;
    sn_SetNetStateRaw(nCLIENT);
    std::vector<unsigned short> unknown = {4, 0x5A5A, 0x005A}; // "ZZZ"
    nDescriptor::HandleMessage(*FromServer(300, unknown));
    nDescriptor::HandleMessage(*FromServer(301, unknown));
    std::string text = console.Text();
    size_t first = text.find("nconfig_error_unknown(ZZZ)");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("nconfig_error_unknown", first + 1), std::string::npos);
}

TEST_F(ConfigTest, ClientsNeverChangeSynchronisedSettingsLocally)
{
    ConsoleCapture console;
    sn_SetNetStateRaw(nCLIENT);
    RunLine("VXA 9");
    EXPECT_EQ(vxa, 0);
}

TEST_F(ConfigTest, WatchedSettingRegistersItsOverride)
{
    tConfItemBase *item = tConfItemBase::FindConfigItem(tString("VXW_OVERRIDE"));
    ASSERT_NE(item, nullptr);
    std::ostringstream value;
    item->WriteVal(value);
    EXPECT_EQ(value.str(), "3");
    EXPECT_FALSE(item->Save());
}

TEST_F(ConfigTest, BlockingBehaviourNarrowsTheRangeOfferedToClients)
{
    ConsoleCapture console;
    sn_SetNetStateRaw(nSERVER);
    sn_UpdateCurrentVersion();
    EXPECT_EQ(sn_CurrentVersion(), nVersion(0, 17));
    RunLine("VXW 1");
    EXPECT_EQ(sn_CurrentVersion(), nVersion(15, 17));
    EXPECT_TRUE(console.Contains("setting_legacy_clientblock(VXW,"));
    RunLine("VXW 0");
    EXPECT_EQ(sn_CurrentVersion(), nVersion(0, 17));

    // the override beats the group's behaviour
    RunLine("VXW_OVERRIDE 0");
    RunLine("VXW 1");
    EXPECT_EQ(sn_CurrentVersion(), nVersion(0, 17));
    RunLine("VXW 0");
    RunLine("VXW_OVERRIDE 3");
}

TEST_F(ConfigTest, RevertingBehaviourFollowsTheConnectedClients)
{
    ConsoleCapture console;
    sn_SetNetStateRaw(nSERVER);
    sn_legacyBehavior[nConfItemVersionWatcher::Group_Bumpy] = nConfItem_revert;
    RunLine("VXR 1");
    EXPECT_TRUE(vxr);

    ConnectOld(7, 0, 12); // an older client connects
    sn_UpdateCurrentVersion();
    EXPECT_FALSE(vxr);
    EXPECT_TRUE(vxrConf.Watcher().IsReverted());

    // while it is there, changes are refused
    RunLine("VXR 1");
    EXPECT_FALSE(vxr);
    EXPECT_TRUE(console.Contains("setting_legacy_change_blocked(VXR)"));

    sn_Connections[7].socket = nullptr; // only newer clients left
    sn_UpdateCurrentVersion();
    EXPECT_TRUE(vxr);
    EXPECT_FALSE(vxrConf.Watcher().IsReverted());
    RunLine("VXR 0");
}

TEST_F(ConfigTest, LineSettingTakesTheRestOfTheLine)
{
    ConsoleCapture console;
    sn_SetNetStateRaw(nSERVER);
    LoopbackPeer peer(1);
    RunLine("VXL two words");
    EXPECT_STREQ(vxl.c_str(), "two words");
    EXPECT_EQ(sn_QueueLen(1), 1); // broadcast at once
    vxl = "ends in \\";
    std::ostringstream saved;
    vxlConf.WriteVal(saved);
    EXPECT_EQ(saved.str(), "ends in \\\\"); // a final backslash is doubled
    RunLine("VXL");
    EXPECT_STREQ(vxl.c_str(), "");
    // the transfer still waiting carries the newest value when it goes
    EXPECT_EQ(sn_QueueLen(1), 1);
}

TEST_F(ConfigTest, SavedLineSettingReadsBackAsOneLine)
{
    // a saved line break must not end the line: the rest would run as a command on the next start
    const char *values[] = {"a\nVXA 7", "  leading blanks", "back\\slash \\n not a break", "ends in \\", ""};
    for (const char *value : values)
    {
        vxl = value;
        std::ostringstream saved;
        vxlConf.WriteVal(saved);
        EXPECT_EQ(saved.str().find('\n'), std::string::npos) << value;
        vxl = "other";
        std::istringstream back(saved.str());
        vxlConf.ReadVal(back);
        EXPECT_STREQ(vxl.c_str(), value);
    }
    EXPECT_EQ(vxa, 0);
}

TEST_F(ConfigTest, LegacyBehaviourOutsideItsNamesActsAsBlockWithoutWarnings)
{
    // the behaviour settings take any int typed at the console; a value
    // beyond the named ones must still drive every watcher path within its
    // tables (the sanitizer build stops on an overrun), and do what "block"
    // does, for the same setting and clients
    for (const char *behaviour : {"2", "9"})
    {
        ConsoleCapture console;
        sn_SetNetStateRaw(nSERVER);
        RunLine((std::string("SETTING_LEGACY_BEHAVIOR_CHEATING ") + behaviour).c_str());
        RunLine("VXW 1");
        EXPECT_TRUE(vxw) << behaviour;
        EXPECT_EQ(sn_CurrentVersion(), nVersion(15, 17)) << behaviour << ": old clients are kept out";

        ConnectOld(7, 0, 12); // one that got in before the change
        sn_UpdateCurrentVersion();
        EXPECT_TRUE(vxw) << behaviour;
        EXPECT_FALSE(vxwConf.Watcher().IsReverted()) << behaviour;
        EXPECT_FALSE(console.Contains("setting_legacy_revert") || console.Contains("setting_legacy_ignore"))
            << behaviour << console.Text();

        sn_Connections[7].socket = nullptr;
        RunLine("VXW 0");
        EXPECT_EQ(sn_CurrentVersion(), nVersion(0, 17)) << behaviour;
    }
    RunLine("SETTING_LEGACY_BEHAVIOR_CHEATING 2");
}

// "MAX_PROTOCOL_VERSION" 5 admits no client that understands VXW (15 and up):
// blocking older clients while VXW is changed would leave none at all. The
// block is taken whenever it comes, and the changed setting keeps its
// default, told once, until the protocol settings admit clients that
// understand it: the same end in whichever order the lines come.
TEST_F(ConfigTest, ABlockThatWouldShutOutEveryClientLeavesTheSettingAtItsDefaultInAnyOrder)
{
    struct Case
    {
        const char *what;
        std::vector<const char *> lines;
    } const cases[] = {
        {"the block last", {"VXW 1", "MAX_PROTOCOL_VERSION 5", "SETTING_LEGACY_BEHAVIOR_CHEATING 2"}},
        {"the block first", {"SETTING_LEGACY_BEHAVIOR_CHEATING 2", "MAX_PROTOCOL_VERSION 5", "VXW 1"}},
        {"the protocol last", {"SETTING_LEGACY_BEHAVIOR_CHEATING 2", "VXW 1", "MAX_PROTOCOL_VERSION 5"}},
        {"the setting first", {"VXW 1", "SETTING_LEGACY_BEHAVIOR_CHEATING 2", "MAX_PROTOCOL_VERSION 5"}},
    };
    for (const Case &c : cases)
    {
        ConsoleCapture console;
        sn_SetNetStateRaw(nSERVER);
        RunLine("SETTING_LEGACY_BEHAVIOR_CHEATING 0");
        for (const char *line : c.lines)
        {
            RunLine(line);
            // the protocol settings take effect at the next login; the
            // behaviour and the watched setting at once
            if (std::string(line).find("MAX_PROTOCOL_VERSION") == 0)
                sn_UpdateCurrentVersion();
        }
        EXPECT_EQ(sn_legacyBehavior[nConfItemVersionWatcher::Group_Cheating], nConfItem_block) << c.what;
        EXPECT_FALSE(vxw) << c.what;
        EXPECT_TRUE(vxwConf.Watcher().IsReverted()) << c.what;
        EXPECT_EQ(sn_CurrentVersion(), nVersion(0, 5)) << c.what << ": the admitted clients stay admitted";
        std::string const text = console.Text();
        std::string const told = "setting_legacy_unreachable(VXW,Cheating,";
        size_t const first = text.find(told);
        EXPECT_NE(first, std::string::npos) << c.what << text;
        EXPECT_EQ(text.find(told, first + 1), std::string::npos) << c.what << ": told once\n" << text;
        // changed again while it waits, it waits again
        RunLine("VXW 0");
        RunLine("VXW 1");
        EXPECT_FALSE(vxw) << c.what;

        // once the protocol settings admit clients that understand it, the
        // setting takes the changed value and older clients are kept out
        RunLine("MAX_PROTOCOL_VERSION 0");
        sn_UpdateCurrentVersion();
        EXPECT_TRUE(vxw) << c.what;
        EXPECT_EQ(sn_CurrentVersion(), nVersion(15, 17)) << c.what;
        EXPECT_FALSE(console.Contains("Internal Error")) << c.what << text;

        RunLine("VXW 0");
        sn_UpdateCurrentVersion();
        EXPECT_EQ(sn_CurrentVersion(), nVersion(0, 17)) << c.what;
    }
    RunLine("SETTING_LEGACY_BEHAVIOR_CHEATING 2");
}

// VXN (default 4) is understood from version 16 on. While it waits at its
// default for clients that understand it, the newest behaviour and the
// newest value the operator chose decide at once what it holds, and what it
// takes once it waits no more. "+old" / "-old": an older client (0 to 12)
// logs in / out; "update": the next login takes the protocol settings. The
// other lines take effect on their own. What lines only try (a
// tConfItemTrial's, "trial:") or run and undo (a refused map's, VXN's copy
// restored after them, "undone:") chooses nothing: the setting waits on,
// for the value chosen before them.
TEST_F(ConfigTest, ASettingThatWaitsFollowsTheNewestBehaviourAndValue)
{
    struct Step
    {
        const char *line;
        int value; // of VXN afterwards
    };
    struct Case
    {
        const char *what;
        std::vector<Step> steps;
    } const cases[] = {
        {"the override reverts and restores at once",
         {{"SETTING_LEGACY_BEHAVIOR_BUMPY 0", 4}, {"VXN 5", 5}, {"+old", 5}, {"VXN_OVERRIDE 1", 4},
          {"VXN_OVERRIDE 0", 5}, {"VXN_OVERRIDE 1", 4}, {"VXN_OVERRIDE 3", 5}, {"-old", 5}}},
        {"the group switched to ignore restores",
         {{"SETTING_LEGACY_BEHAVIOR_BUMPY 0", 4}, {"VXN 5", 5}, {"+old", 5}, {"SETTING_LEGACY_BEHAVIOR_BUMPY 1", 4},
          {"SETTING_LEGACY_BEHAVIOR_BUMPY 0", 5}}},
        {"set to its default while it waits, it keeps it when the older client leaves",
         {{"SETTING_LEGACY_BEHAVIOR_BUMPY 1", 4}, {"VXN 5", 5}, {"+old", 4}, {"VXN 4", 4}, {"-old", 4}}},
        {"set to its default while it waits, it keeps it when older clients are tolerated",
         {{"SETTING_LEGACY_BEHAVIOR_BUMPY 1", 4}, {"VXN 5", 5}, {"+old", 4}, {"VXN 4", 4},
          {"SETTING_LEGACY_BEHAVIOR_BUMPY 0", 4}}},
        {"a change refused while it waits is not taken later",
         {{"SETTING_LEGACY_BEHAVIOR_BUMPY 1", 4}, {"VXN 5", 5}, {"+old", 4}, {"VXN 9", 4}, {"-old", 5}}},
        {"no client admitted understands it: changed again, the newest value comes",
         {{"MAX_PROTOCOL_VERSION 12", 4}, {"update", 4}, {"VXN 5", 4}, {"VXN 9", 4}, {"MAX_PROTOCOL_VERSION 0", 4},
          {"update", 9}}},
        {"no client admitted understands it: set to its default, it keeps it",
         {{"MAX_PROTOCOL_VERSION 12", 4}, {"update", 4}, {"VXN 5", 4}, {"VXN 4", 4}, {"MAX_PROTOCOL_VERSION 0", 4},
          {"update", 4}}},
        {"no client admitted understands it: tolerated, it takes its value at once",
         {{"MAX_PROTOCOL_VERSION 12", 4}, {"update", 4}, {"VXN 5", 4}, {"VXN_OVERRIDE 0", 5}}},
        {"set to its default on trial while it waits, it comes back when the older client leaves",
         {{"SETTING_LEGACY_BEHAVIOR_BUMPY 1", 4}, {"VXN 5", 5}, {"+old", 4}, {"trial:VXN 4", 4}, {"-old", 5}}},
        {"set to its default on trial while it waits, it comes back when older clients are tolerated",
         {{"SETTING_LEGACY_BEHAVIOR_BUMPY 1", 4}, {"VXN 5", 5}, {"+old", 4}, {"trial:VXN 4", 4},
          {"SETTING_LEGACY_BEHAVIOR_BUMPY 0", 5}}},
        {"no client admitted understands it: set to its default on trial, it still takes its value",
         {{"MAX_PROTOCOL_VERSION 12", 4}, {"update", 4}, {"VXN 5", 4}, {"trial:VXN 4", 4},
          {"MAX_PROTOCOL_VERSION 0", 4}, {"update", 5}}},
        {"set to its default by lines undone while it waits, it comes back when the older client leaves",
         {{"SETTING_LEGACY_BEHAVIOR_BUMPY 1", 4}, {"VXN 5", 5}, {"+old", 4}, {"undone:VXN 4", 4}, {"-old", 5}}},
        {"a behaviour on trial reverts and restores nothing",
         {{"SETTING_LEGACY_BEHAVIOR_BUMPY 0", 4}, {"VXN 5", 5}, {"+old", 5},
          {"trial:SETTING_LEGACY_BEHAVIOR_BUMPY 1", 5}, {"trial:VXN_OVERRIDE 1", 5}, {"VXN_OVERRIDE 1", 4},
          {"trial:VXN_OVERRIDE 0", 4}, {"-old", 5}}},
    };
    for (const Case &c : cases)
    {
        ConsoleCapture console;
        sn_SetNetStateRaw(nSERVER);
        sn_UpdateCurrentVersion();
        for (const Step &step : c.steps)
        {
            std::string const line = step.line;
            if (line == "+old" || line == "-old")
                sn_Connections[7].socket = nullptr;
            if (line == "+old")
                ConnectOld(7, 0, 12);
            std::string const trial = "trial:", undone = "undone:";
            if (line == "+old" || line == "-old" || line == "update")
                sn_UpdateCurrentVersion();
            else if (line.compare(0, trial.size(), trial) == 0)
            {
                tConfItemTrial const tried;
                RunLine(line.c_str() + trial.size());
            }
            else if (line.compare(0, undone.size(), undone) == 0)
            {
                std::unique_ptr<tConfItemValueCopy> const before = vxnConf.CopyValue();
                RunLine(line.c_str() + undone.size());
                before->Restore();
            }
            else
                RunLine(step.line);
            EXPECT_EQ(vxn, step.value) << c.what << ", after " << line;
        }
        EXPECT_FALSE(console.Contains("Internal Error")) << c.what << console.Text();

        sn_Connections[7].socket = nullptr;
        for (const char *line : {"VXN_OVERRIDE 3", "SETTING_LEGACY_BEHAVIOR_BUMPY 2", "MAX_PROTOCOL_VERSION 0", "VXN 4"})
            RunLine(line);
        sn_UpdateCurrentVersion();
        ASSERT_EQ(vxn, 4) << c.what;
        ASSERT_FALSE(vxnConf.Watcher().IsReverted()) << c.what;
        ASSERT_EQ(sn_CurrentVersion(), nVersion(0, 17)) << c.what;
    }
}

TEST(ConfigUpdateTest, NewerIdsWin)
{
    unsigned long long stored = 0;
    EXPECT_TRUE(sn_Update(stored, 500)); // a stored 0 always accepts
    EXPECT_FALSE(sn_Update(stored, 400));
    EXPECT_FALSE(sn_Update(stored, 500));
    EXPECT_TRUE(sn_Update(stored, 0x10005));
    EXPECT_EQ(stored, 0x10005u);
}
} // namespace
