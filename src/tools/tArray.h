#ifndef VX_TARRAY_H
#define VX_TARRAY_H

// Growable arrays.
//
// GrowingArrayBase is the untyped storage: a length (elements in use), a
// capacity (slots allocated) and the storage. When a length n larger than the
// capacity is needed, the new capacity is (n + 1) + (n + 1) / 4, but at most
// n + 4097; new bytes are zero and storage never shrinks while the array
// lives.
//
// tArray<T> keeps every slot of its capacity constructed; indexing at or past
// the length makes the array longer (up to that index).
//
// Relocation: the untyped base moves its bytes with a plain byte copy. tArray
// uses that byte copy only for trivially copyable element types; any other
// element type is moved into the new storage with its move constructor, so
// types that point into themselves (std::string, for one) are safe too.

#include <climits>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "tError.h"

class GrowingArrayBase
{
public:
    // the largest index an array accepts (keeps the growth rule inside int)
    static constexpr int kMaxIndex = INT_MAX - 8200;

    // the capacity after growing for a needed length n
    static int GrowthFor(int n);

    GrowingArrayBase(int firstLength, int elementSize, bool useMalloc = false);
    ~GrowingArrayBase();

    // grows by the growth rule for n (bytewise copy); the length stays
    void ResizeBase(int n, int elementSize, bool useMalloc = false);

    // frees the storage; length and capacity become 0. Harmless twice.
    void Delete(bool useMalloc = false);

    // exchanges length, capacity and storage
    void Swap(GrowingArrayBase &other);

    // reports "Array should be empty." when the length is positive
    void ComplainIfFull();

    int Len() const { return len_; }
    int Size() const { return size_; } // capacity in elements

protected:
    // storage helpers used by the typed array
    static void *AllocateBase(int elements, int elementSize, bool useMalloc);
    static void FreeBase(void *storage, bool useMalloc);

    // sets the length without growing; callers make sure n <= capacity
    void SetLenRaw(int n) { len_ = n; }
    void SetSizeRaw(int n) { size_ = n; }
    void *Base() const { return base_; }
    void SetBase(void *b) { base_ = b; }

private:
    GrowingArrayBase(const GrowingArrayBase &) = delete;
    GrowingArrayBase &operator=(const GrowingArrayBase &) = delete;

    int len_;
    int size_;
    void *base_;
};

template <class T, bool MALLOC = false>
class tArray : public GrowingArrayBase
{
    static_assert(!MALLOC || std::is_trivially_copyable<T>::value,
                  "malloc storage is only for plain element types");

public:
    explicit tArray(int firstLength = 0)
        : GrowingArrayBase(firstLength, sizeof(T), MALLOC)
    {
        ConstructSlots(0, Size());
    }

    tArray(const tArray &other)
        : GrowingArrayBase(other.Len(), sizeof(T), MALLOC)
    {
        ConstructSlots(0, Size());
        for (int i = other.Len() - 1; i >= 0; --i)
            Data()[i] = other.Data()[i];
    }

    tArray &operator=(const tArray &other)
    {
        if (this == &other)
            return *this;
        SetLen(other.Len());
        for (int i = other.Len() - 1; i >= 0; --i)
            Data()[i] = other.Data()[i];
        return *this;
    }

    ~tArray()
    {
        DestroySlots(0, Size());
        Delete(MALLOC);
    }

    // Grows (when needed) so that index i exists; i must not be negative.
    // A negative index is reported as an internal error and yields a
    // throw-away element instead of touching memory before the storage.
    T &operator[](int i)
    {
        if (i < 0 || i > kMaxIndex)
        {
            tERR_ERROR_INT((i < 0 ? "Negative array index " : "Array index too large: ") << i);
            return Dummy();
        }
        if (i >= Len())
            SetLen(i + 1);
        return Data()[i];
    }

    // Reading never grows: an index inside the capacity reads its constructed
    // slot; anything else is an internal error and reads a default element.
    const T &operator[](int i) const
    {
        if (i < 0 || i >= Size())
        {
            tERR_ERROR_INT("Array index " << i << " out of range");
            return Dummy();
        }
        return Data()[i];
    }

    T &operator()(int i) { return (*this)[i]; }
    const T &operator()(int i) const { return (*this)[i]; }

    // Setting the length beyond the capacity grows first; a shorter length
    // only changes the length (slots stay constructed).
    void SetLen(int n)
    {
        if (n < 0)
            n = 0;
        if (n > kMaxIndex + 1)
        {
            tERR_ERROR_INT("Array length too large: " << n);
            throw std::bad_alloc();
        }
        if (n > Size())
            resize(n);
        SetLenRaw(n);
    }

    // Grows the storage by the growth rule for n and constructs the new
    // slots; the length is not changed. Never shrinks.
    void resize(int n)
    {
        if (n <= Size())
            return;
        if (n > kMaxIndex + 1)
        {
            // the growth rule would overflow int
            tERR_ERROR_INT("Array length too large: " << n);
            throw std::bad_alloc();
        }
        int oldSize = Size();
        if (std::is_trivially_copyable<T>::value)
        {
            ResizeBase(n, sizeof(T), MALLOC);
        }
        else
        {
            int newSize = GrowthFor(n);
            T *fresh = static_cast<T *>(AllocateBase(newSize, sizeof(T), MALLOC));
            T *old = Data();
            for (int i = oldSize - 1; i >= 0; --i)
            {
                new (fresh + i) T(std::move(old[i]));
                old[i].~T();
            }
            FreeBase(old, MALLOC);
            SetBase(fresh);
            SetSizeRaw(newSize);
        }
        ConstructSlots(oldSize, Size());
    }

    T *Data() { return static_cast<T *>(Base()); }
    const T *Data() const { return static_cast<const T *>(Base()); }

    // exchanges the contents of two arrays of the same type
    void Swap(tArray &other) { GrowingArrayBase::Swap(other); }

private:
    void ConstructSlots(int from, int to)
    {
        T *d = Data();
        for (int i = to - 1; i >= from; --i)
            new (d + i) T();
    }
    void DestroySlots(int from, int to)
    {
        T *d = Data();
        for (int i = to - 1; i >= from; --i)
            d[i].~T();
    }
    static T &Dummy()
    {
        static T dummy;
        dummy = T();
        return dummy;
    }
};

#endif
