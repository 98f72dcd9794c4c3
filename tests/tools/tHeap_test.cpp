/*
 * Drives tHeapBase through its public calls and checks that the element with the smallest value
 * stays at position 0. SetVal puts an element into the heap or moves it after a change of value,
 * Remove and Replace act on one already there, and an element in no heap reports position -1.
 * Faults inside the heap show up only as text on stderr, so the tests capture that stream around
 * the calls and compare what arrived.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tHeap.h"
#include "tRandom.h"

namespace
{
// an element kind whose heap is set by the test
struct Element : public tHeapElement
{
    tHeapBase *heap;
    explicit Element(tHeapBase *h = nullptr) : heap(h) {}
    // Done here because, once this destructor has finished, a virtual call no longer reaches this
    // Heap().
    ~Element() override { RemoveFromHeap(); }
    tHeapBase *Heap() const override { return heap; }
};
} // namespace

class tHeapTest : public testing::Test
{
protected:
    // Declared before the elements, so it is destroyed after them and their destructors still find
    // it.
    tHeapBase heap;
    Element e3{&heap}, e1{&heap}, e2{&heap};
    void SetUp() override
    {
        // The largest goes in first, so 1 has to displace 3 from the root.
        e3.SetVal(3, heap);
        e1.SetVal(1, heap);
        e2.SetVal(2, heap);
    }
    void ExpectSound()
    {
        testing::internal::CaptureStderr();
        heap.CheckHeap();
        EXPECT_EQ("", testing::internal::GetCapturedStderr());
    }
};

TEST_F(tHeapTest, SmallestValueAtTheRoot)
{
    EXPECT_EQ(&e1, heap.Root());
    EXPECT_EQ(3, heap.Len());
    EXPECT_EQ(&e1, heap.Remove(0));
    EXPECT_EQ(-1, e1.GetHeapPos());
    EXPECT_EQ(&e2, heap.Root());
    ExpectSound();
}

TEST_F(tHeapTest, RaisingTheRootMovesItToALeaf)
{
    // The values are now 10, 3 and 2, so 2 must rise; with three elements, each position above 0
    // is a leaf.
    e1.SetVal(10, heap);
    EXPECT_EQ(&e2, heap.Root());
    EXPECT_GT(e1.GetHeapPos(), 0);
    EXPECT_EQ(heap(e1.GetHeapPos()), &e1);
    e3.SetVal(0, heap);
    EXPECT_EQ(&e3, heap.Root());
    ExpectSound();
}

TEST_F(tHeapTest, RemoveOutOfRangeChangesNothing)
{
    EXPECT_EQ(nullptr, heap.Remove(heap.Len()));
    EXPECT_EQ(nullptr, heap.Remove(-1));
    EXPECT_EQ(3, heap.Len());
    Element outside(&heap);
    heap.Remove(&outside); // in no heap: ignored
    EXPECT_EQ(3, heap.Len());
    ExpectSound();
}

TEST_F(tHeapTest, ElementOfAnotherHeapIsAnInternalError)
{
    tHeapBase other;
    Element foreign(&other);
    // This puts foreign at position 0 of other, an index heap has too, so the position alone
    // cannot tell whose element it is.
    foreign.SetVal(5, other);
    testing::internal::CaptureStderr();
    heap.Remove(&foreign);
    heap.Replace(&foreign);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(0u, err.find("Internal Error: Internal error in "));
    EXPECT_NE(std::string::npos,
              err.find(" : \n \tElement is not in this heap! (Note: this usually is a followup error "
                       "when the system fails to recover from another error. When reporting, please "
                       "also include whatever happened before this.)\nPlease send a Bug report!\n"));
    EXPECT_EQ(3, heap.Len());
    EXPECT_EQ(&foreign, other.Root());
}

TEST_F(tHeapTest, DestroyingTheHeapDetachesItsElements)
{
    auto h = std::make_unique<tHeapBase>();
    Element a(h.get()), b(h.get());
    a.SetVal(1, *h);
    b.SetVal(2, *h);
    // The heap has to go before its elements, the reverse of scope order, hence the unique_ptr.
    h.reset();
    EXPECT_EQ(-1, a.GetHeapPos());
    EXPECT_EQ(-1, b.GetHeapPos());
}

TEST(tHeap, EqualValuesKeepTheEarlierNearerTheRoot)
{
    tHeapBase heap;
    Element first(&heap), second(&heap);
    first.SetVal(1, heap);
    second.SetVal(1, heap);
    EXPECT_EQ(&first, heap.Root());
    // With 1 against 1, a swap on equality would bring second to the root.
    heap.Replace(0);
    EXPECT_EQ(&first, heap.Root());
}

TEST(tHeap, RandomOperationsKeepHeapOrder)
{
    tHeapBase heap;
    std::vector<std::unique_ptr<Element>> elements;
    for (int i = 0; i < 200; ++i)
        elements.push_back(std::make_unique<Element>(&heap));
    tReproducibleRandomizer random(12345, 67890);
    testing::internal::CaptureStderr();
    for (int step = 0; step < 3000; ++step)
    {
        int i = random.Get(199); // 0 .. 199
        Element &e = *elements[i];
        // An element outside the heap goes to SetVal whatever the draw, which inserts it.
        if (random.Get() < 0.2f && e.GetHeapPos() >= 0)
            e.RemoveFromHeap();
        else
            e.SetVal(random.Get() * 100, heap);
        if (step % 100 == 0)
            heap.CheckHeap();
    }
    heap.CheckHeap();
    EXPECT_EQ("", testing::internal::GetCapturedStderr());

    // Below every value set above, so the first root passes; after that no root may be smaller
    // than the one before.
    float last = -1;
    while (heap.Len() > 0)
    {
        tHeapElement *root = heap.Remove(0);
        EXPECT_GE(root->Val(), last);
        last = root->Val();
    }
}

TEST(tHeap, CheckHeapReportsCorruption)
{
    tHeapBase heap, other;
    Element a(&heap), b(&heap);
    a.SetVal(1, heap);
    b.SetVal(2, heap);
    testing::internal::CaptureStderr();
    a.SetVal(5, other); // wrong heap: refused, but the value has changed in place
    std::string refused = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, refused.find("Element is not in this heap!"));
    EXPECT_EQ(0, other.Len());

    testing::internal::CaptureStderr();
    // At the root a now holds 5 above b's 2: the order is broken, but the list of positions is
    // not.
    heap.CheckHeap();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find(" : \n \tHeap structure corrupt!\nPlease send a Bug report!"));
    EXPECT_EQ(std::string::npos, err.find("Heap list structure corrupt!"));
    // Sifts a by its present value, which lets b rise and repairs the order.
    heap.Replace(&a);
    EXPECT_EQ(&b, heap.Root());
}
