#ifndef VX_TESTS_NETWORK_NETOBJECT_SUPPORT_H
#define VX_TESTS_NETWORK_NETOBJECT_SUPPORT_H

// Shared by the replicated-object tests: a small replicated class, a fake
// clock for the 60-second rules, incoming messages as the receive loop
// builds them, and a reset of the replication layer between tests.

#include <arpa/inet.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "nBarrier.h"
#include "nIdAllocator.h"
#include "nNetObject.h"
#include "nNetObjectInternal.h"
#include "nTestSupport.h"

// The replicated test class: one word of creation data, one of sync data.
class TestObject : public nNetObject
{
public:
    explicit TestObject(int owner = -1, unsigned short value = 0) : nNetObject(owner), value(value) { ++alive; }
    explicit TestObject(nMessage &message) : nNetObject(message), acceptClientSync(acceptByDefault)
    {
        message.Read(value);
        ++alive;
    }
    ~TestObject() override { --alive; }

    nDescriptor &CreatorDescriptor() const override;
    void WriteCreate(nMessage &message) override
    {
        nNetObject::WriteCreate(message);
        message.Write(value);
    }
    void WriteSync(nMessage &message) override { message.Write(syncValue); }
    void ReadSync(nMessage &message) override
    {
        nNetObject::ReadSync(message);
        if (strictSync || !message.End())
            message.Read(syncValue);
        ++reads;
    }
    bool AcceptClientSync() const override { return acceptClientSync; }
    static bool AcceptClientSyncStatic() { return true; }
    void ActionOnDelete() override { ++actionsOnDelete; }
    bool ActionOnQuit() override { return quitAnswer; }

    unsigned short value = 0;
    unsigned short syncValue = 0;
    bool acceptClientSync = true;
    bool quitAnswer = true;
    int actionsOnDelete = 0;
    int reads = 0;

    static inline int alive = 0;
    // what objects built from creation messages answer in AcceptClientSync
    static inline bool acceptByDefault = true;
    // ReadSync reads its word even from a message cut short (as real classes
    // do: the read throws)
    static inline bool strictSync = false;
};

// A class clients may not create (the default of the base).
class ServerOnlyObject : public nNetObject
{
public:
    explicit ServerOnlyObject(int owner = -1) : nNetObject(owner) {}
    explicit ServerOnlyObject(nMessage &message) : nNetObject(message) {}
    nDescriptor &CreatorDescriptor() const override;
};

inline nNOInitialisator<TestObject> &TestObjectInit()
{
    static nNOInitialisator<TestObject> init(391, "test_object");
    return init;
}
inline nNOInitialisator<ServerOnlyObject> &ServerOnlyInit()
{
    static nNOInitialisator<ServerOnlyObject> init(392, "server_only_object");
    return init;
}
inline nDescriptor &TestObject::CreatorDescriptor() const
{
    return TestObjectInit();
}
inline nDescriptor &ServerOnlyObject::CreatorDescriptor() const
{
    return ServerOnlyInit();
}

// The fake clock of the replication layer's time rules.
inline double &FakeNow()
{
    static double now = 1000;
    return now;
}
inline double FakeClock()
{
    return FakeNow();
}

// A message as the receive loop hands it to a handler: type, message id,
// sender and data words.
inline tJUST_CONTROLLED_PTR<nMessage> Incoming(unsigned short type, unsigned short messageID, int sender,
                                               const std::vector<unsigned short> &data)
{
    std::vector<unsigned short> wire;
    wire.push_back(htons(type));
    wire.push_back(htons(messageID));
    wire.push_back(htons(static_cast<unsigned short>(data.size())));
    for (unsigned short w : data)
        wire.push_back(htons(w));
    const unsigned short *cursor = wire.data();
    return tJUST_CONTROLLED_PTR<nMessage>(new nMessage(cursor, static_cast<short>(sender), static_cast<int>(wire.size())));
}

// Dispatches an incoming message as the receive loop does.
inline void Deliver(unsigned short type, unsigned short messageID, int sender, const std::vector<unsigned short> &data)
{
    tJUST_CONTROLLED_PTR<nMessage> message = Incoming(type, messageID, sender, data);
    nCurrentSenderID current(sender);
    nDescriptor::HandleMessage(*message);
}

// One message collected in a peer's send buffer.
struct SentMessage
{
    unsigned short type;
    unsigned short id;
    std::vector<unsigned short> data;
};

// The messages waiting in the peer's send buffer (not yet sent).
inline std::vector<SentMessage> Buffered(int peer)
{
    std::vector<SentMessage> out;
    const std::vector<unsigned short> &words = sn_Connections[peer].sendBuffer_.Words();
    size_t i = 0;
    while (i + 3 <= words.size())
    {
        SentMessage m;
        m.type = ntohs(words[i]);
        m.id = ntohs(words[i + 1]);
        int len = ntohs(words[i + 2]);
        for (int k = 0; k < len && i + 3 + k < words.size(); ++k)
            m.data.push_back(ntohs(words[i + 3 + k]));
        out.push_back(m);
        i += 3 + len;
    }
    return out;
}

inline std::vector<SentMessage> BufferedOfType(int peer, unsigned short type)
{
    std::vector<SentMessage> all = Buffered(peer), out;
    for (const SentMessage &m : all)
        if (m.type == type)
            out.push_back(m);
    return out;
}

// Puts the replication layer (and the network core) back to its start.
inline void ResetObjects()
{
    ResetObjectTable();
    FakeNow() = 1000;
    sn_SetObjectClock(&FakeClock);
    TestObjectInit();
    ServerOnlyInit();
    TestObject::alive = 0;
    TestObject::acceptByDefault = true;
    TestObject::strictSync = false;
}

// A test fixture with the layer reset before and after.
class ObjectsTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetObjects(); }
    void TearDown() override
    {
        ResetObjects();
        sn_SetObjectClock(nullptr);
    }

    // makes peer a connected client (ready for objects) in server state
    LoopbackPeer &Connect(int peer)
    {
        clients_.emplace_back(new LoopbackPeer(peer));
        is_ready_to_get_objects[peer] = true;
        sn_Connections[peer].bandwidthControl_.SetBudgets(1000, 1000);
        return *clients_.back();
    }

    void Server()
    {
        sn_SetNetStateRaw(nSERVER);
        sn_myNetID = 0;
    }

    std::vector<std::unique_ptr<LoopbackPeer>> clients_;
};

#endif
