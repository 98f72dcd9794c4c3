/*
 * Checks three building blocks: the growable array, the pointer list that stores each element's
 * position in the element itself, and the reference counts with their smart pointers. Small helper
 * types count constructions and destructions in static variables, which last as long as the
 * program, so tests that compare destruction counts first set them to 0. Where a misuse should be
 * reported, the test captures standard error and searches the text. Inner blocks end the life of
 * arrays, lists and pointers early, so that the effects of their destructors can be checked
 * afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <zthread/FastMutex.h>

#include "tArray.h"
#include "tList.h"
#include "tReferencable.h"
#include "tString.h"

// ---------------------------------------------------------------------------
// growable arrays

TEST(tArray, GrowthRule)
{
    // The spare room grows with the need (1 slot for 0, 2 for 3, 26 for 100) but is 4097 for both
    // 20000 and 100000, so big arrays do not waste a fixed share of their size.
    struct Case
    {
        int needed, capacity;
    } cases[] = {{0, 1}, {3, 5}, {7, 10}, {100, 126}, {100000, 104097}, {20000, 24097}};
    for (auto const &c : cases)
        EXPECT_EQ(c.capacity, GrowingArrayBase::GrowthFor(c.needed)) << c.needed;
}

TEST(tArray, IndexingPastTheEndGrowsWithZeroSlots)
{
    // An empty array already has storage for one element.
    tArray<int> a;
    EXPECT_EQ(0, a.Len());
    EXPECT_EQ(1, a.Size());
    // Merely naming a slot of a non-const array creates it: the length becomes 5 + 1 = 6, and the
    // growth rule turns that into a capacity of 8.
    a[5];
    EXPECT_EQ(6, a.Len());
    EXPECT_EQ(8, a.Size());
    // Runs to the capacity, not the length, as the spare slots must be zero as well.
    for (int i = 0; i < a.Size(); ++i)
        EXPECT_EQ(0, a.Data()[i]) << i;

    a[2] = 7;
    // Only the length drops. Slot 2 now lies behind the end but keeps its 7, which Data() can
    // still reach.
    a.SetLen(2);
    EXPECT_EQ(2, a.Len());
    EXPECT_EQ(8, a.Size()) << "storage never shrinks";
    EXPECT_EQ(7, a.Data()[2]);

    // A length given at construction is taken exactly, without spare room.
    tArray<int> sized(4);
    EXPECT_EQ(4, sized.Len());
    EXPECT_EQ(4, sized.Size());
}

TEST(tArray, ElementsSurviveRelocation)
{
    // std::string keeps short texts inside itself: a byte copy would leave it
    // pointing into freed storage
    tArray<std::string> strings;
    tArray<tString> own;
    // Filling one slot at a time outgrows the storage again and again, so early elements are moved
    // many times before they are compared.
    for (int i = 0; i < 300; ++i)
    {
        strings[i] = "s" + std::to_string(i);
        own[i] = tString("t") << i;
    }
    for (int i = 0; i < 300; ++i)
    {
        EXPECT_EQ("s" + std::to_string(i), strings[i]);
        EXPECT_EQ(std::string("t") + std::to_string(i), own[i].c_str());
    }
}

namespace
{
// Counts its living objects. Copy and move construction both add one, since the source of a move
// still has to be destroyed; assignment creates nothing and so leaves the count alone.
struct Counted
{
    static int alive;
    int value = 0;
    Counted() { ++alive; }
    Counted(const Counted &o) : value(o.value) { ++alive; }
    Counted(Counted &&o) noexcept : value(o.value) { ++alive; }
    Counted &operator=(const Counted &) = default;
    ~Counted() { --alive; }
};
int Counted::alive = 0;
} // namespace

TEST(tArray, EverySlotOfTheCapacityIsConstructedAndDestroyed)
{
    {
        tArray<Counted> a;
        a[40].value = 3;
        // Compared before the copy exists, because the count covers the objects of all arrays
        // together. It equals the capacity, not the length of 41.
        EXPECT_EQ(a.Size(), Counted::alive);
        tArray<Counted> copy(a);
        EXPECT_EQ(3, copy[40].value);
        EXPECT_EQ(41, copy.Len());
    }
    // A slot never destroyed would leave the count above 0, one destroyed twice would push it
    // below.
    EXPECT_EQ(0, Counted::alive);
}

TEST(tArray, BadIndicesAreReportedNotFollowed)
{
    tArray<int> a;
    // Reading through a const reference picks the const operator, which cannot grow the array: it
    // reports the index and yields 0.
    const tArray<int> &ca = a;
    testing::internal::CaptureStderr();
    a[-1] = 5;
    a[2147483647] = 6; // would overflow the growth rule
    int outside = ca[1000];
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(0, a.Len());
    EXPECT_EQ(0, outside);
    EXPECT_NE(std::string::npos, err.find("Negative array index -1"));
    EXPECT_NE(std::string::npos, err.find("Array index too large: 2147483647"));
    EXPECT_NE(std::string::npos, err.find("Array index 1000 out of range"));
    EXPECT_EQ(1, a.Size());

    // growing straight to a length beyond the limit is refused before the
    // growth rule can overflow
    testing::internal::CaptureStderr();
    // Unlike a bad index, which is only reported, a length that cannot be had also throws. The
    // capacity is still 1 afterwards.
    EXPECT_THROW(a.resize(2147483647), std::bad_alloc);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("Array length too large: 2147483647"));
    EXPECT_EQ(1, a.Size());
}

TEST(tArray, SwapAndMallocFlavour)
{
    // The variant chosen by the second template argument must index and grow alike: m[10] gives a
    // length of 11, which the swap hands to other in exchange for 0.
    tArray<int, true> m;
    m[10] = 4;
    EXPECT_EQ(4, m[10]);
    tArray<int, true> other;
    m.Swap(other);
    EXPECT_EQ(0, m.Len());
    EXPECT_EQ(11, other.Len());
    EXPECT_EQ(4, other[10]);
}

TEST(GrowingArrayBase, ComplainIfFull)
{
    // The complaint depends on the length: a new array has capacity 1 but length 0 and stays
    // silent, and writing a[0] is enough to trigger it.
    tArray<int> a;
    testing::internal::CaptureStderr();
    a.ComplainIfFull();
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    a[0] = 1;
    testing::internal::CaptureStderr();
    a.ComplainIfFull();
    std::string err = testing::internal::GetCapturedStderr();
    // Position 0 means that nothing is printed ahead of the report.
    EXPECT_EQ(0u, err.find("Error: Error in "));
    EXPECT_NE(std::string::npos, err.find(" : \n \tArray should be empty.\n"));
}

// ---------------------------------------------------------------------------
// pointer lists

namespace
{
// An element of a tList. The list writes the element's position into listID; -1 means that it is
// in no list.
struct Item
{
    int listID = -1;
    int tag;
    explicit Item(int t) : tag(t) {}
};
} // namespace

class tListTest : public testing::Test
{
protected:
    // The elements are declared before the list so that they outlive it: a list that goes away
    // still writes -1 into their listID.
    Item a{0}, b{1}, c{2};
    tList<Item> list;
    void SetUp() override
    {
        list.Add(&a, a.listID);
        list.Add(&b, b.listID);
        list.Add(&c, c.listID);
    }
};

TEST_F(tListTest, AddingRecordsPositions)
{
    EXPECT_EQ(3, list.Len());
    EXPECT_EQ(0, a.listID);
    EXPECT_EQ(2, c.listID);
    list.Add(&b, b.listID);
    EXPECT_EQ(3, list.Len()) << "an element already listed is not added twice";
    EXPECT_EQ(&b, list(1));
}

// The order of the list is not kept. Removing a from a, b, c moves c into slot 0 and changes its
// listID from 2 to 0, while b stays at 1.
TEST_F(tListTest, RemovingSwapsTheLastIntoTheGap)
{
    list.Remove(&a, a.listID);
    EXPECT_EQ(-1, a.listID);
    EXPECT_EQ(2, list.Len());
    EXPECT_EQ(&c, list(0));
    EXPECT_EQ(0, c.listID);
    EXPECT_EQ(1, b.listID);

    list.Remove(&b, b.listID); // the last: nothing moves
    EXPECT_EQ(1, list.Len());
    EXPECT_EQ(0, c.listID);

    list.Remove(&a, a.listID); // not listed: nothing happens
    EXPECT_EQ(1, list.Len());
}

// More room must not disturb the stored positions, so a removal afterwards still finds its slot
// and moves the last element.
TEST_F(tListTest, ReservingKeepsElementsAndPositions)
{
    list.Reserve(10000);
    EXPECT_GE(list.Capacity(), 10000);
    EXPECT_EQ(3, list.Len());
    EXPECT_EQ(&b, list(1));
    EXPECT_EQ(2, c.listID);
    list.Reserve(5); // never shrinks
    EXPECT_GE(list.Capacity(), 10000);
    list.Remove(&a, a.listID);
    EXPECT_EQ(&c, list(0));
    EXPECT_EQ(0, c.listID);
}

TEST_F(tListTest, RemovingWithAForeignPositionIsRefused)
{
    Item stranger(9);
    // Slot 1 holds b. The list must notice that the element there is not the stranger, or b would
    // be removed in its place.
    stranger.listID = 1;
    // Captured because the test program fails a test that lets an internal error through to
    // standard error.
    testing::internal::CaptureStderr();
    list.Remove(&stranger, stranger.listID);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(3, list.Len());
    EXPECT_EQ(&b, list(1));
    EXPECT_NE(std::string::npos, err.find("Internal Error"));
}

TEST(tList, DestructionDetachesElements)
{
    Item a(0), b(1);
    {
        tList<Item> list;
        list.Add(&a, a.listID);
        list.Add(&b, b.listID);
    }
    EXPECT_EQ(-1, a.listID);
    EXPECT_EQ(-1, b.listID);
}

// ---------------------------------------------------------------------------
// reference counting

namespace
{
// Counts destructions and keeps the reference count its destructor saw, as the object cannot be
// asked once it is gone.
struct Shared : public tReferencable<Shared>
{
    static int destroyed;
    static int countSeenByDestructor;
    virtual ~Shared()
    {
        ++destroyed;
        countSeenByDestructor = GetRefcount();
    }
};
int Shared::destroyed = 0;
int Shared::countSeenByDestructor = 0;

// The same counting with a mutex type as second argument; the rules for destruction must not
// differ.
struct Locked : public tReferencable<Locked, ZThread::FastMutex>
{
    static int destroyed;
    virtual ~Locked() { ++destroyed; }
};
int Locked::destroyed = 0;
} // namespace

TEST(tReferencable, ReleaseDestroysAtOneOrLess)
{
    Shared::destroyed = 0;
    Shared *one = new Shared;
    one->AddRef();
    one->AddRef();
    one->Release();
    EXPECT_EQ(1, one->GetRefcount());
    EXPECT_EQ(0, Shared::destroyed);
    one->Release();
    EXPECT_EQ(1, Shared::destroyed);
    // During destruction the count reads -1000, which no ordinary count of references looks like.
    EXPECT_EQ(-1000, Shared::countSeenByDestructor);

    Shared *zero = new Shared;
    // An object nobody ever referenced has count 0, and releasing it destroys it too.
    zero->Release();
    EXPECT_EQ(2, Shared::destroyed);

    Locked::destroyed = 0;
    Locked *l = new Locked;
    l->AddRef();
    l->AddRef();
    l->Release();
    EXPECT_EQ(1, l->GetRefcount());
    l->Release();
    EXPECT_EQ(1, Locked::destroyed);
}

TEST(tReferencable, CountedPointers)
{
    Shared::destroyed = 0;
    Shared *obj = new Shared;
    {
        tJUST_CONTROLLED_PTR<Shared> p(obj);
        EXPECT_EQ(1, obj->GetRefcount());
        tJUST_CONTROLLED_PTR<Shared> &same = p;
        // The object has one reference here. A pointer that let go of the old object before taking
        // the new one would delete what it is about to hold.
        p = same;
        p = obj;
        EXPECT_EQ(1, obj->GetRefcount()) << "assigning what is held changes nothing";
        tControlledPTR<Shared> q(obj);
        tControlledPTR<Shared> r(q);
        EXPECT_EQ(3, obj->GetRefcount());
        r.Release();
        EXPECT_EQ(nullptr, (Shared *)r);
        EXPECT_EQ(2, obj->GetRefcount());

        Shared *other = new Shared;
        // q swaps its reference: obj keeps only that of p, and other gets its first.
        q = other;
        EXPECT_EQ(1, obj->GetRefcount());
        EXPECT_EQ(1, other->GetRefcount());
        q = nullptr;
        EXPECT_EQ(1, Shared::destroyed) << "the last reference to other went";
    }
    EXPECT_EQ(2, Shared::destroyed);

    // These two live on the stack and are never released, so the counting does not try to delete
    // them.
    Shared copySource;
    copySource.AddRef();
    Shared copy(copySource);
    EXPECT_EQ(0, copy.GetRefcount()) << "a copy is a new, uncounted object";
}

TEST(tReferencable, HolderReleasesEveryEntry)
{
    Shared::destroyed = 0;
    {
        tReferenceHolder<Shared> holder;
        Shared *a = new Shared;
        Shared *b = new Shared;
        holder.Add(a);
        holder.Add(b);
        // A null pointer is ignored, hence the length of 2.
        holder.Add(nullptr);
        EXPECT_EQ(2, holder.Len());
        // Holds b beyond its removal: the holder's reference goes, this one remains, and b is
        // destroyed at the end of the block. The holder then destroys a, which makes two.
        tJUST_CONTROLLED_PTR<Shared> keep(b);
        EXPECT_TRUE(holder.Remove(b));
        EXPECT_FALSE(holder.Remove(b));
        EXPECT_EQ(1, b->GetRefcount());
    }
    EXPECT_EQ(2, Shared::destroyed);
}

namespace
{
struct Point : public tReferencable<Point>
{
    bool *unlinked;
    explicit Point(bool *flag) : unlinked(flag) {}
    virtual ~Point() {}
};
bool unlinkSawCountOne = false;
} // namespace

// Called for a stack object shortly before it is destroyed, while its count is still 1. It reports
// through a flag outside the object, so the test can read the result later.
void tStackObjectBeforeDestroy(Point &p)
{
    *p.unlinked = true;
    unlinkSawCountOne = p.GetRefcount() == 1;
}

TEST(tReferencable, StackObjectKeepsCountOneAndIsNeverDeleted)
{
    bool unlinked = false;
    {
        // The object starts with a reference of its own. The pointer takes the count from 1 to 2
        // and back to 1, so its release never meets the count of 1 at which an object is deleted.
        tStackObject<Point> p(&unlinked);
        EXPECT_EQ(1, p.GetRefcount());
        tJUST_CONTROLLED_PTR<Point> ptr(&p);
        EXPECT_EQ(2, p.GetRefcount());
        ptr = nullptr;
        EXPECT_EQ(1, p.GetRefcount()) << "a counted pointer going away does not delete it";
    }
    EXPECT_TRUE(unlinked);
    EXPECT_TRUE(unlinkSawCountOne);
}
