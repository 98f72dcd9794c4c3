/*
 * Manages the raw storage beneath a growing array: a block of bytes, the length in use and the
 * allocated size. The base does not record the element size or whether malloc or new[] supplied
 * the block, so callers must pass the same values each time. New storage is zeroed, and growth
 * moves elements as plain bytes without running constructors.
 */
#include "tArray.h"

#include <cstdlib>
#include <cstring>

// Adds a quarter as reserve, but at most 4096 elements: 100 gives 126, 20000 gives 24097. The sums
// use long long so that they cannot overflow before the comparison.
int GrowingArrayBase::GrowthFor(int n)
{
    long long grown = ((long long)n + 1) + ((long long)n + 1) / 4;
    long long capped = (long long)n + 4097;
    return (int)(grown < capped ? grown : capped);
}

void *GrowingArrayBase::AllocateBase(int elements, int elementSize, bool useMalloc)
{
    size_t bytes = (size_t)elements * (size_t)elementSize;
    void *storage;
    if (useMalloc)
    {
        storage = std::malloc(bytes ? bytes : 1);
        if (!storage)
        {
            tERR_ERROR("Error Allocating " << bytes << " bytes.");
            throw std::bad_alloc();
        }
    }
    else
    {
        storage = new char[bytes ? bytes : 1];
    }
    std::memset(storage, 0, bytes);
    return storage;
}

void GrowingArrayBase::FreeBase(void *storage, bool useMalloc)
{
    if (!storage)
        return;
    if (useMalloc)
        std::free(storage);
    else
        delete[] static_cast<char *>(storage);
}

GrowingArrayBase::GrowingArrayBase(int firstLength, int elementSize, bool useMalloc)
    : len_(firstLength < 0 ? 0 : firstLength), size_(0), base_(nullptr)
{
    size_ = len_ > 0 ? len_ : 1;
    base_ = AllocateBase(size_, elementSize, useMalloc);
}

GrowingArrayBase::~GrowingArrayBase()
{
    // the typed array frees its storage itself; this covers direct users of
    // the untyped base with the default storage flavour
    Delete(false);
}

void GrowingArrayBase::ResizeBase(int n, int elementSize, bool useMalloc)
{
    // Storage never shrinks here, and len_ is left for the caller to set.
    if (n <= size_)
        return;
    if (n > kMaxIndex + 1)
    {
        // the growth rule would overflow int
        tERR_ERROR_INT("Array length too large: " << n);
        throw std::bad_alloc();
    }
    int newSize = GrowthFor(n);
    size_t oldBytes = (size_t)size_ * (size_t)elementSize;
    size_t newBytes = (size_t)newSize * (size_t)elementSize;
    void *fresh;
    if (useMalloc)
    {
        // On failure realloc leaves the old block intact, so base_ is replaced only after success.
        fresh = std::realloc(base_, newBytes);
        if (!fresh)
        {
            tERR_ERROR("Error reallocating " << newBytes << " bytes.");
            throw std::bad_alloc();
        }
        std::memset(static_cast<char *>(fresh) + oldBytes, 0, newBytes - oldBytes);
    }
    else
    {
        fresh = new char[newBytes];
        if (base_ && oldBytes)
            std::memcpy(fresh, base_, oldBytes);
        std::memset(static_cast<char *>(fresh) + oldBytes, 0, newBytes - oldBytes);
        delete[] static_cast<char *>(base_);
    }
    base_ = fresh;
    size_ = newSize;
}

// Clearing the fields makes a second call harmless, so the base destructor can follow a typed
// array that has already freed its storage.
void GrowingArrayBase::Delete(bool useMalloc)
{
    FreeBase(base_, useMalloc);
    base_ = nullptr;
    len_ = 0;
    size_ = 0;
}

// Exchanges only the bookkeeping, so both arrays must share element size and storage flavour.
void GrowingArrayBase::Swap(GrowingArrayBase &other)
{
    int l = len_, s = size_;
    void *b = base_;
    len_ = other.len_;
    size_ = other.size_;
    base_ = other.base_;
    other.len_ = l;
    other.size_ = s;
    other.base_ = b;
}

void GrowingArrayBase::ComplainIfFull()
{
    if (len_ > 0)
        tERR_ERROR("Array should be empty.");
}
