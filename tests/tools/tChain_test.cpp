/*
 * Exercises intrusive linked chains and the callback chains built on the same head insertion. The
 * first half links small nodes on the stack through an anchor pointer, then reads the chain back
 * as a string of names to check inserting, removing, moving and sorting. The second half registers
 * functions that append a tag to one shared vector, so the vector shows which callbacks ran and in
 * what order. That vector outlives each test, so it has to be cleared before a chain is run and
 * compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tCallback.h"
#include "tLinkedList.h"

// ---------------------------------------------------------------------------
// intrusive chains

namespace
{
struct Node : public tListItem<Node>
{
    int key;
    char name;
    Node(Node *&anchor, char n, int k = 0) : tListItem<Node>(anchor), key(k), name(n) {}
    explicit Node(char n, int k = 0) : key(k), name(n) {}
};

// An empty chain, with a null head, gives an empty string, so callers need no check of their own.
std::string Names(Node *head)
{
    std::string out;
    for (Node *n = head; n; n = n->Next())
        out += n->name;
    return out;
}

// positive when a belongs before b: ascending keys
int ByKey(const tListItemBase *a, const tListItemBase *b)
{
    // With keys 1 for a and 5 for b this gives 5 - 1 = 4, positive, so a goes first. The cast
    // passes through tListItem<Node> because the base pointer is two levels above Node. The
    // subtraction relies on keys small enough not to overflow an int.
    return static_cast<const Node *>(static_cast<const tListItem<Node> *>(b))->key -
           static_cast<const Node *>(static_cast<const tListItem<Node> *>(a))->key;
}
} // namespace

TEST(tListItem, ItemsLinkAtTheHead)
{
    Node *anchor = nullptr;
    Node a(anchor, 'a'), b(anchor, 'b'), c(anchor, 'c');
    EXPECT_EQ("cba", Names(anchor));
    EXPECT_EQ(3, anchor->Len());
    // Len counts from the item it is called on to the tail, so the oldest item, a, reports 1.
    EXPECT_EQ(1, a.Len());
}

TEST(tListItem, RemoveAndDestructionUnlink)
{
    Node *anchor = nullptr;
    Node a(anchor, 'a'), c(anchor, 'c');
    {
        Node b('b');
        b.Insert(anchor);
        EXPECT_EQ("bca", Names(anchor));
        c.Remove();
        EXPECT_EQ("ba", Names(anchor));
        c.Remove(); // unlinked: nothing happens
        EXPECT_FALSE(c.IsLinked());
    }
    EXPECT_EQ("a", Names(anchor)) << "the destroyed head left the chain";
    a.Remove();
    EXPECT_EQ(nullptr, anchor);
}

TEST(tListItem, InsertMovesBetweenChains)
{
    Node *first = nullptr;
    Node *second = nullptr;
    Node a(first, 'a'), b(first, 'b'), c(first, 'c');
    Node x(second, 'x');
    // b sits between c and a, so the move has to join its two old neighbours as well as make b the
    // new head of the second chain.
    b.Insert(second);
    EXPECT_EQ("ca", Names(first));
    EXPECT_EQ("bx", Names(second));
    x.Remove();
    EXPECT_EQ("b", Names(second));
    a.Remove();
    EXPECT_EQ("c", Names(first));
}

TEST(tListItem, SortOrdersTheWholeChainAndKeepsLinksSound)
{
    Node *anchor = nullptr;
    Node n1(anchor, 'a', 5), n2(anchor, 'b', 1), n3(anchor, 'c', 4), n4(anchor, 'd', 2),
        n5(anchor, 'e', 3);
    // The chain starts as e3 d2 c4 b1 a5, and ascending keys turn it into b1 d2 e3 c4 a5.
    anchor->Sort(ByKey);
    EXPECT_EQ("bdeca", Names(anchor));
    // links and anchors must still let items leave cleanly
    n3.Remove();
    // n3 left from the middle and n2 is now the head, so both unlinking cases run on links that
    // the sort rewrote.
    n2.Remove();
    EXPECT_EQ("dea", Names(anchor));
    Node late('z', 0);
    late.Insert(anchor);
    EXPECT_EQ("zdea", Names(anchor));
}

TEST(tListItem, SortPutsTheSecondHalfFirstOnTies)
{
    Node *anchor = nullptr;
    Node first(anchor, 'p', 1), second(anchor, 'q', 1);
    ASSERT_EQ("qp", Names(anchor));
    // Equal keys make ByKey return 0, and the merge then takes the second half first, turning "qp"
    // into "pq".
    anchor->Sort(ByKey);
    EXPECT_EQ("pq", Names(anchor));
}

// ---------------------------------------------------------------------------
// callback chains

namespace
{
std::vector<std::string> calls;

void CallA() { calls.push_back("a"); }
void CallB() { calls.push_back("b"); }
bool True1() { calls.push_back("t1"); return true; }
bool True2() { calls.push_back("t2"); return true; }
bool False1() { calls.push_back("f1"); return false; }
tString TextX() { calls.push_back("x"); return tString("x"); }
tString TextY() { calls.push_back("y"); return tString("y"); }
} // namespace

TEST(tCallback, PlainChainRunsFromTheHead)
{
    calls.clear();
    tCallback *anchor = nullptr;
    // Running a chain with a null anchor is allowed and calls nothing.
    tCallback::Exec(anchor);
    tCallback a(anchor, CallA);
    tCallback b(anchor, CallB);
    tCallback::Exec(anchor);
    EXPECT_EQ((std::vector<std::string>{"b", "a"}), calls);
}

TEST(tCallback, AndOrStopEarly)
{
    tCallbackAnd *andAnchor = nullptr;
    tCallbackOr *orAnchor = nullptr;
    EXPECT_TRUE(tCallbackAnd::Exec(andAnchor));
    EXPECT_FALSE(tCallbackOr::Exec(orAnchor));

    calls.clear();
    tCallbackAnd a1(andAnchor, True1);
    tCallbackAnd a2(andAnchor, False1);
    tCallbackAnd a3(andAnchor, True2); // head
    // a3 returns true, a2 returns false and settles the result, so a1 is not called.
    EXPECT_FALSE(tCallbackAnd::Exec(andAnchor));
    EXPECT_EQ((std::vector<std::string>{"t2", "f1"}), calls);

    calls.clear();
    tCallbackOr o1(orAnchor, True1);
    tCallbackOr o2(orAnchor, False1); // head
    EXPECT_TRUE(tCallbackOr::Exec(orAnchor));
    EXPECT_EQ((std::vector<std::string>{"f1", "t1"}), calls);

    calls.clear();
    a2.Remove();
    EXPECT_TRUE(tCallbackAnd::Exec(andAnchor));
    EXPECT_EQ((std::vector<std::string>{"t2", "t1"}), calls);
}

TEST(tCallback, StringChainJoinsHeadFirstCallingTailFirst)
{
    tCallbackString *anchor = nullptr;
    EXPECT_STREQ("", tCallbackString::Exec(anchor));
    calls.clear();
    tCallbackString y(anchor, TextY);
    tCallbackString x(anchor, TextX); // head
    // y is called before x, yet the text reads "xy": each result is put in front of what the later
    // items gave.
    EXPECT_STREQ("xy", tCallbackString::Exec(anchor));
    EXPECT_EQ((std::vector<std::string>{"y", "x"}), calls);
}

namespace
{
// a hook kind with its own chain head, as subsystems declare them
class tTestHook : public tCallback
{
public:
    explicit tTestHook(AA_VOIDFUNC *f) : tCallback(anchor, f) {}
    static void Exec() { tCallback::Exec(anchor); }

private:
    static tCallback *anchor;
};
// A null pointer initializer is constant initialization, so the head is ready before a hook with
// static storage could link itself to it.
tCallback *tTestHook::anchor = nullptr;

int initCalls = 0, exitCalls = 0;
void Init() { ++initCalls; }
void Exit() { ++exitCalls; }
} // namespace

TEST(tCallback, HookKindsKeepTheirOwnChains)
{
    calls.clear();
    tTestHook h(CallA);
    tCallback *other = nullptr;
    tCallback unrelated(other, CallB);
    tTestHook::Exec();
    EXPECT_EQ((std::vector<std::string>{"a"}), calls);
}

TEST(tInitExit, CallsBothEnds)
{
    initCalls = exitCalls = 0;
    {
        tInitExit both(Init, Exit);
        EXPECT_EQ(1, initCalls);
        EXPECT_EQ(0, exitCalls);
        // Null functions are accepted at both ends, and the exit count of 1 below belongs to the
        // other object alone.
        tInitExit none(nullptr, nullptr);
    }
    EXPECT_EQ(1, exitCalls);
}
