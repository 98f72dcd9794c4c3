#ifndef VX_TREFERENCABLE_H
#define VX_TREFERENCABLE_H

// Intrusive reference counting and the pointers that hold one reference.
//
// tReferencable<T, Mutex> gives T (which derives from it) a reference count
// starting at 0; each counted pointer holding the object adds 1. Release()
// destroys the object when the count was 1 or less: the count is first set
// to -1000 (marks an object being destroyed), then the object is deleted
// through its virtual destructor. With a Mutex other than tNonMutex (the
// login processes use ZThread::FastMutex) the count changes under the
// object's lock; the lock is never held around the destruction.
//
// tJUST_CONTROLLED_PTR<T> and tControlledPTR<T> call the object's own
// AddRef() / Release(), so types with their own (virtual) counting, such as
// the replicated network objects, are counted their own way.

#include "tArray.h"
#include "tError.h"

#include <cstddef>
#include <type_traits>
#include <utility>

// The "no lock" lock.
class tNonMutex
{
public:
    void acquire() {}
    void release() {}
};

template <class T>
class tStackObject;

template <class T, class Mutex = tNonMutex>
class tReferencable
{
public:
    tReferencable() : refCtr_(0) {}
    // a copy is a new object: it starts uncounted
    tReferencable(const tReferencable &) : refCtr_(0) {}
    tReferencable &operator=(const tReferencable &) { return *this; }

    void AddRef() const
    {
        if constexpr (std::is_same<Mutex, tNonMutex>::value)
        {
            ++refCtr_;
        }
        else
        {
            mutex_.acquire();
            ++refCtr_;
            mutex_.release();
        }
    }

    void Release() const
    {
        if constexpr (std::is_same<Mutex, tNonMutex>::value)
        {
            if (refCtr_ <= 1)
                Destroy();
            else
                --refCtr_;
        }
        else
        {
            mutex_.acquire();
            int before = refCtr_--;
            mutex_.release();
            if (before <= 1)
                Destroy();
        }
    }

    int GetRefcount() const { return refCtr_; }

protected:
    ~tReferencable() = default;

private:
    template <class U>
    friend class tStackObject;

    void Destroy() const
    {
        refCtr_ = -1000;
        delete static_cast<const T *>(this);
    }

    mutable int refCtr_;
    mutable Mutex mutex_;
};

// What both counted pointers share: the held pointer, its reference and the
// comparisons. Self is the pointer class itself, so that two pointers of one
// kind compare with each other. Only the pointer classes below construct it.
template <class T, class Self>
class tCountedPtrBase
{
public:
    // releases the held object, if any; the pointer becomes null
    void Release()
    {
        T *old = target_;
        target_ = nullptr;
        if (old)
            old->Release();
    }

    T *operator->() const { return target_; }
    T &operator*() const { return *target_; }
    operator T *() const { return target_; }
    T *GetPointer() const { return target_; }

    // Raw pointers of any constness or derived class match these exactly:
    // an overload taking const T * ties, for a T *, with the built-in
    // comparison through the conversion above and with the one through the
    // pointer classes' converting constructor.
    template <class U> bool operator==(U *other) const { return target_ == other; }
    template <class U> bool operator!=(U *other) const { return target_ != other; }
    bool operator==(std::nullptr_t) const { return target_ == nullptr; }
    bool operator!=(std::nullptr_t) const { return target_ != nullptr; }
    bool operator==(const Self &other) const { return target_ == other.GetPointer(); }
    bool operator!=(const Self &other) const { return target_ != other.GetPointer(); }

protected:
    tCountedPtrBase() : target_(nullptr) {}
    explicit tCountedPtrBase(T *target) : target_(target) { Add(); }
    ~tCountedPtrBase() { Release(); }

    // the pointer classes copy through their own constructors and Set()
    tCountedPtrBase(const tCountedPtrBase &) = delete;
    tCountedPtrBase &operator=(const tCountedPtrBase &) = delete;

    void Set(T *target)
    {
        if (target == target_)
            return;
        Release();
        target_ = target;
        Add();
    }

private:
    void Add()
    {
        if (target_)
            target_->AddRef();
    }

    T *target_;
};

// A pointer that holds one reference to its object while not null.
template <class T>
class tJUST_CONTROLLED_PTR : public tCountedPtrBase<T, tJUST_CONTROLLED_PTR<T>>
{
    using Base = tCountedPtrBase<T, tJUST_CONTROLLED_PTR<T>>;

public:
    tJUST_CONTROLLED_PTR() {}
    tJUST_CONTROLLED_PTR(T *target) : Base(target) {}
    tJUST_CONTROLLED_PTR(const tJUST_CONTROLLED_PTR &other) : Base(other.GetPointer()) {}

    tJUST_CONTROLLED_PTR &operator=(const tJUST_CONTROLLED_PTR &other)
    {
        this->Set(other.GetPointer());
        return *this;
    }
    tJUST_CONTROLLED_PTR &operator=(T *target)
    {
        this->Set(target);
        return *this;
    }
};

// Same operations as tJUST_CONTROLLED_PTR; each user names which it needs.
template <class T>
class tControlledPTR : public tCountedPtrBase<T, tControlledPTR<T>>
{
    using Base = tCountedPtrBase<T, tControlledPTR<T>>;

public:
    tControlledPTR() {}
    tControlledPTR(T *target) : Base(target) {}
    tControlledPTR(const tControlledPTR &other) : Base(other.GetPointer()) {}

    tControlledPTR &operator=(const tControlledPTR &other)
    {
        this->Set(other.GetPointer());
        return *this;
    }
    tControlledPTR &operator=(T *target)
    {
        this->Set(target);
        return *this;
    }
};

// An array of pointers whose non-null entries each hold one reference.
// Destruction releases the entries from the last slot down, each set to null
// before its release, through the element's own Release().
template <class T>
class tReferenceHolder
{
public:
    tReferenceHolder() = default;
    ~tReferenceHolder()
    {
        for (int i = list_.Size() - 1; i >= 0; --i)
        {
            T *p = list_.Data()[i];
            list_.Data()[i] = nullptr;
            if (p)
                p->Release();
        }
    }

    // stores the pointer in the next slot and adds a reference to it
    void Add(T *p)
    {
        if (!p)
            return;
        p->AddRef();
        list_[list_.Len()] = p;
    }

    // drops the first entry holding p (the last entry moves into its slot)
    // and releases that reference; false when p is not held
    bool Remove(T *p)
    {
        for (int i = list_.Len() - 1; i >= 0; --i)
        {
            if (list_[i] == p)
            {
                int last = list_.Len() - 1;
                list_[i] = list_[last];
                list_[last] = nullptr;
                list_.SetLen(last);
                if (p)
                    p->Release();
                return true;
            }
        }
        return false;
    }

    int Len() const { return list_.Len(); }
    T *operator()(int i) const { return list_[i]; }
    T *operator[](int i) const { return list_[i]; }

private:
    tReferenceHolder(const tReferenceHolder &) = delete;
    tReferenceHolder &operator=(const tReferenceHolder &) = delete;

    tArray<T *> list_;
};

// Hook run just before a stack object is destroyed; types that must detach
// from something first (a grid point unlinks itself) overload it:
//     inline void tStackObjectBeforeDestroy(ePoint &p) { p.Unlink(); }
template <class T>
inline void tStackObjectBeforeDestroy(T &)
{
}

// A counted object living on the stack or as a member: the holder keeps its
// count at exactly 1 so counted pointers may point to it while it lives.
// Destruction expects the count to be 1 (st_Breakpoint otherwise), marks the
// object with -1000 and destroys it in place, never deleting it.
template <class T>
class tStackObject : public T
{
public:
    template <class... Args>
    explicit tStackObject(Args &&...args) : T(std::forward<Args>(args)...)
    {
        this->AddRef();
    }

    ~tStackObject()
    {
        if (this->GetRefcount() != 1)
            st_Breakpoint();
        tStackObjectBeforeDestroy(static_cast<T &>(*this));
        this->refCtr_ = -1000;
    }

private:
    tStackObject(const tStackObject &) = delete;
    tStackObject &operator=(const tStackObject &) = delete;
};

#endif
