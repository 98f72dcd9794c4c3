#ifndef VX_NPOOL_H
#define VX_NPOOL_H

// Memory reuse for the objects the network layer makes and drops for every
// message: a free list of fixed-size blocks (messages, planned sends,
// pending-acknowledgement records) and a ring queue that keeps its storage.
// Main thread only, like the rest of the layer.

#include <cstddef>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VX_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define VX_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define VX_POOL_POISON(p, n) ((void)(p), (void)(n))
#define VX_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

// Blocks of Size bytes. A freed block is kept for the next allocation, up
// to a bound, so that a burst leaves no more behind than it may use again.
// Under the address sanitizer a kept block is poisoned but for its link, so
// a use after release is still reported.
template <std::size_t Size>
class nFixedPool
{
public:
    static_assert(Size >= sizeof(void *), "a block must hold the free-list link");

    static void *Allocate()
    {
        Link *block = free_;
        if (!block)
            return ::operator new(Size);
        VX_POOL_UNPOISON(block, Size);
        free_ = block->next;
        --kept_;
        return block;
    }

    static void Release(void *p)
    {
        if (!p)
            return;
        if (kept_ >= maxKept)
        {
            ::operator delete(p);
            return;
        }
        Link *block = static_cast<Link *>(p);
        block->next = free_;
        free_ = block;
        ++kept_;
        VX_POOL_POISON(reinterpret_cast<char *>(block) + sizeof(Link), Size - sizeof(Link));
    }

    static int Kept() { return kept_; }

private:
    enum
    {
        maxKept = 8192
    };
    struct Link
    {
        Link *next;
    };
    static inline Link *free_ = nullptr;
    static inline int kept_ = 0;
};

// Class-wide allocation through a pool for objects of exactly the class's
// own size; a larger subclass gets plain heap memory.
#define VX_POOLED_ALLOCATION(Class)                                                                               \
    static void *operator new(std::size_t size)                                                                   \
    {                                                                                                             \
        return size == sizeof(Class) ? nFixedPool<sizeof(Class)>::Allocate() : ::operator new(size);              \
    }                                                                                                             \
    static void operator delete(void *p, std::size_t size)                                                        \
    {                                                                                                             \
        if (size == sizeof(Class))                                                                                \
            nFixedPool<sizeof(Class)>::Release(p);                                                                \
        else                                                                                                      \
            ::operator delete(p);                                                                                 \
    }

// A first-in first-out queue in one growing array used as a ring: once it
// has grown to the traffic it sees, pushing and popping allocate nothing.
template <class T>
class nRing
{
public:
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    T &front() { return items_[head_]; }

    void push_back(const T &item)
    {
        if (size_ == items_.size())
            Grow();
        items_[(head_ + size_) % items_.size()] = item;
        ++size_;
    }

    void pop_front()
    {
        head_ = (head_ + 1) % items_.size();
        --size_;
    }

private:
    void Grow()
    {
        std::vector<T> grown(items_.empty() ? 64 : 2 * items_.size());
        for (std::size_t i = 0; i < size_; ++i)
            grown[i] = items_[(head_ + i) % items_.size()];
        items_.swap(grown);
        head_ = 0;
    }

    std::vector<T> items_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

#endif
