#ifndef VX_THEAP_H
#define VX_THEAP_H

// Priority heap of elements keyed by a float, smallest value at the root.
// The parent of index i is (i - 1) / 2, its children 2i + 1 and 2i + 2.
// Equal values never swap, so among equal values the earlier-placed element
// stays nearer the root. A heap does not own its elements: destroying it
// takes every element out (position -1); destroying an element does NOT take
// it out of its heap, so every element kind removes itself in its own
// destructor (RemoveFromHeap()).

#include <vector>

#include "tArray.h"

class tHeapBase;

class tHeapElement
{
public:
    tHeapElement() : hID_(-1), value_(0) {}
    virtual ~tHeapElement();

    // the heap that holds elements of this kind
    virtual tHeapBase *Heap() const = 0;

    // stores the value; an element in no heap is inserted into heap, one in a
    // heap is moved to its place there
    void SetVal(float value, tHeapBase &heap);

    float Val() const { return value_; }
    int GetHeapPos() const { return hID_; }

    // removes the element from the heap named by Heap(), if it is in one
    void RemoveFromHeap();

private:
    friend class tHeapBase;
    tHeapElement(const tHeapElement &) = delete;
    tHeapElement &operator=(const tHeapElement &) = delete;

    int hID_;     // index in the heap, -1 when in none
    float value_; // the key
};

class tHeapBase
{
public:
    tHeapBase();
    virtual ~tHeapBase();

    // appends an element in no heap and moves it toward the root; an element
    // already in a heap stays where it is
    void Insert(tHeapElement *e);

    // takes out the element at index (null when out of range)
    tHeapElement *Remove(int index);
    // takes out the element; one in no heap is ignored, one of another heap is
    // an internal error
    void Remove(tHeapElement *e);

    // puts an element whose value changed back in its place
    void Replace(int index);
    void Replace(tHeapElement *e);

    // verifies heap order and positions; reports internal errors
    void CheckHeap() const;

    int Len() const { return list_.Len(); }
    tHeapElement *Root() const { return Len() > 0 ? list_[0] : nullptr; }
    // the element at index i (null when out of range)
    tHeapElement *operator()(int i) const { return i >= 0 && i < Len() ? list_[i] : nullptr; }

private:
    tHeapBase(const tHeapBase &) = delete;
    tHeapBase &operator=(const tHeapBase &) = delete;

    void Put(int i, tHeapElement *e); // stores e at i and sets its position
    void SwapIndices(int a, int b);
    void SinkUp(int i);   // toward the root
    void SinkDown(int i); // toward the leaves
    void Place(int i);    // either way
    bool Holds(const tHeapElement *e) const;

    // the elements; each element's position is its index here
    tArray<tHeapElement *> list_;
    // each element's key at its index: ordering the heap reads only this
    // array, not the elements, which lie anywhere in memory
    std::vector<float> keys_;
};

// A heap of one element kind, with typed access.
template <class T>
class tHeap : public tHeapBase
{
public:
    T *Root() const { return static_cast<T *>(tHeapBase::Root()); }
    T *operator()(int i) const { return static_cast<T *>(tHeapBase::operator()(i)); }
    T *Remove(int index) { return static_cast<T *>(tHeapBase::Remove(index)); }
    void Remove(T *e) { tHeapBase::Remove(e); }
};

#endif
