#ifndef VX_TLIST_H
#define VX_TLIST_H

// tList<T>: an unordered list of pointers to elements that remember their own
// index. Each element carries a signed position member holding its index in
// the list, or -1 when it is in none; Add and Remove are given that member.
// Removing an element moves the last one into its slot, so the order is not
// kept and removal is constant time. The list does not own its elements;
// destroying it sets the position of every element still listed to -1.
//
// All elements of one list must use the same position member (the list
// remembers where it lies inside the element to reset it on destruction).

#include <cstddef>
#include <cstdint>

#include "tArray.h"
#include "tError.h"

template <class T, bool MALLOC = false, bool REFERENCE = false>
class tList
{
    static_assert(!REFERENCE, "counted lists are not used in this system");

public:
    tList() : offset_(kNoOffset) {}

    ~tList()
    {
        for (int i = list_.Len() - 1; i >= 0; --i)
        {
            T *element = list_[i];
            if (element && offset_ != kNoOffset)
                *reinterpret_cast<int *>(reinterpret_cast<char *>(element) + offset_) = -1;
        }
    }

    // Appends the element unless its position says it is listed already.
    void Add(T *element, int &position)
    {
        if (!element || position >= 0)
            return;
        Learn(element, position);
        position = list_.Len();
        list_[position] = element;
    }

    // Takes the element out: the last element moves into its slot.
    void Remove(T *element, int &position)
    {
        int i = position;
        if (i < 0)
            return;
        if (i >= list_.Len() || list_[i] != element)
        {
            tERR_ERROR_INT("Element is not in this list at position " << i);
            return;
        }
        position = -1;
        int last = list_.Len() - 1;
        if (i < last)
        {
            T *moved = list_[last];
            list_[i] = moved;
            if (moved && offset_ != kNoOffset)
                *reinterpret_cast<int *>(reinterpret_cast<char *>(moved) + offset_) = i;
        }
        list_[last] = nullptr;
        list_.SetLen(last);
    }

    int Len() const { return list_.Len(); }
    int Capacity() const { return list_.Size(); }
    // makes room for n elements at once (the array's growth rule for n):
    // a list that grows by tens of thousands need not be copied every few
    // thousand additions
    void Reserve(int n) { list_.resize(n); }

    // The i-th element; i must lie in 0 .. Len() - 1.
    T *operator()(int i) const
    {
        if (i < 0 || i >= list_.Len())
        {
            tERR_ERROR_INT("List index " << i << " out of range");
            return nullptr;
        }
        return list_[i];
    }
    T *operator[](int i) const { return (*this)(i); }

private:
    tList(const tList &) = delete;
    tList &operator=(const tList &) = delete;

    static constexpr std::ptrdiff_t kNoOffset = PTRDIFF_MIN;

    void Learn(T *element, int &position)
    {
        std::ptrdiff_t off = reinterpret_cast<char *>(&position) - reinterpret_cast<char *>(element);
        if (offset_ == kNoOffset)
            offset_ = off;
        else if (offset_ != off)
            tERR_ERROR_INT("tList elements must all use the same position member");
    }

    tArray<T *, MALLOC> list_;
    std::ptrdiff_t offset_; // where the position member lies in an element
};

#endif
