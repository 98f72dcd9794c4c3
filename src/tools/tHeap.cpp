/*
 * Maintains a binary heap in an array. Each element records its own index, and Put writes the
 * slot, the copied key and that index together, so the three agree after every move. SetVal
 * inserts a new element or repositions a held one, and both paths end in sinking up or down until
 * the order holds again.
 */
#include "tHeap.h"

#include "tError.h"

#define tHEAP_NOT_IN_THIS                                                                  \
    "Element is not in this heap! (Note: this usually is a followup error when the system " \
    "fails to recover from another error. When reporting, please also include whatever "    \
    "happened before this.)"

// The derived part is already gone here and Heap() is pure virtual again, so removal has to happen
// in the derived destructor.
tHeapElement::~tHeapElement() = default;

void tHeapElement::SetVal(float value, tHeapBase &heap)
{
    value_ = value;
    if (hID_ < 0)
        heap.Insert(this);
    else
        heap.Replace(this);
}

void tHeapElement::RemoveFromHeap()
{
    if (hID_ < 0)
        return;
    tHeapBase *heap = Heap();
    if (heap)
        heap->Remove(this);
}

tHeapBase::tHeapBase() = default;

tHeapBase::~tHeapBase()
{
    while (Len() > 0)
        Remove(0);
}

bool tHeapBase::Holds(const tHeapElement *e) const
{
    int i = e->hID_;
    return i >= 0 && i < Len() && list_[i] == e;
}

void tHeapBase::Put(int i, tHeapElement *e)
{
    list_[i] = e;
    // Insert passes i equal to Len(), one past the last key.
    if (static_cast<size_t>(i) >= keys_.size())
        keys_.resize(i + 1);
    keys_[i] = e->value_;
    e->hID_ = i;
}

void tHeapBase::SwapIndices(int a, int b)
{
    tHeapElement *ea = list_[a];
    tHeapElement *eb = list_[b];
    Put(a, eb);
    Put(b, ea);
}

void tHeapBase::SinkUp(int i)
{
    while (i > 0)
    {
        int parent = (i - 1) / 2;
        if (keys_[parent] > keys_[i])
        {
            SwapIndices(parent, i);
            i = parent;
        }
        else
            break;
    }
}

void tHeapBase::SinkDown(int i)
{
    for (;;)
    {
        int left = 2 * i + 1;
        int right = left + 1;
        if (left >= Len())
            return;
        int child = left;
        // The smaller child must move up, or it would end below a larger parent; on a tie the
        // right one is taken.
        if (right < Len() && keys_[right] <= keys_[left])
            child = right;
        if (keys_[i] > keys_[child])
        {
            SwapIndices(i, child);
            i = child;
        }
        else
            return;
    }
}

void tHeapBase::Place(int i)
{
    if (i < 0 || i >= Len())
        return;
    // One direction is enough: a key above its parent's can only be too large for its children,
    // and any other key already fits them.
    if (i == 0 || keys_[i] > keys_[(i - 1) / 2])
        SinkDown(i);
    else
        SinkUp(i);
}

void tHeapBase::Insert(tHeapElement *e)
{
    if (!e || e->hID_ >= 0)
        return;
    int i = Len();
    Put(i, e);
    SinkUp(i);
}

tHeapElement *tHeapBase::Remove(int index)
{
    if (index < 0 || index >= Len())
        return nullptr;
    tHeapElement *taken = list_[index];
    taken->hID_ = -1;
    int last = Len() - 1;
    // The filler may have to rise: in keys 1 5 2 6 7 3, removing index 3 puts 3 below 5, and Place
    // swaps them.
    if (index < last)
        Put(index, list_[last]);
    // Shrink before Place, so that SinkDown no longer counts the vacated slot as a child.
    list_[last] = nullptr;
    list_.SetLen(last);
    keys_.resize(last);
    if (index < last)
        Place(index);
    return taken;
}

void tHeapBase::Remove(tHeapElement *e)
{
    if (!e || e->hID_ < 0)
        return;
    if (!Holds(e))
    {
        // acting on the recorded position would tear an element out of a
        // heap that does not own it; report and leave both heaps alone
        tERR_ERROR_INT(tHEAP_NOT_IN_THIS);
        return;
    }
    Remove(e->hID_);
}

void tHeapBase::Replace(int index)
{
    if (index < 0 || index >= Len())
        return;
    // Sorting reads only keys_, so the copy must be refreshed first.
    keys_[index] = list_[index]->value_; // the element's value changed
    Place(index);
}

void tHeapBase::Replace(tHeapElement *e)
{
    if (!e || e->hID_ < 0)
        return;
    if (!Holds(e))
    {
        tERR_ERROR_INT(tHEAP_NOT_IN_THIS);
        return;
    }
    Replace(e->hID_);
}

void tHeapBase::CheckHeap() const
{
    for (int i = 0; i < Len(); ++i)
    {
        tHeapElement *e = list_[i];
        if (i > 0 && e->value_ < list_[(i - 1) / 2]->value_)
            tERR_ERROR_INT("Heap structure corrupt!");
        if (e->hID_ != i)
            tERR_ERROR_INT("Heap list structure corrupt!");
    }
}
