#ifndef VX_NOBSERVER_H
#define VX_NOBSERVER_H

// Observers of replicated objects: code that refers to an object without
// keeping it alive holds the object's observer, which points at the object
// while it exists and reads null once it is deleted.

#include "tReferencable.h"

class nNetObject;

class nObserver : public tReferencable<nObserver>
{
    friend class tReferencable<nObserver>;

public:
    nObserver() : object_(nullptr) {}

    const nNetObject *GetNetObject() const { return object_; }
    void SetObject(const nNetObject *object) { object_ = object; }

private:
    ~nObserver() = default;
    nObserver(const nObserver &) = delete;
    nObserver &operator=(const nObserver &) = delete;

    const nNetObject *object_; // not counted
};

// A pointer to a T that holds the object's observer, not the object.
// Dereferencing gives null when the object is gone or is not a T.
template <class T>
class nObserverPtr
{
public:
    nObserverPtr() = default;
    nObserverPtr(T *object) { Set(object); }
    nObserverPtr(const nObserverPtr &other) = default;
    nObserverPtr &operator=(const nObserverPtr &other) = default;
    nObserverPtr &operator=(T *object)
    {
        Set(object);
        return *this;
    }

    T *Get() const
    {
        if (!observer_)
            return nullptr;
        const nNetObject *object = observer_->GetNetObject();
        if (!object)
            return nullptr;
        return dynamic_cast<T *>(const_cast<nNetObject *>(object));
    }
    T *operator->() const { return Get(); }
    T &operator*() const { return *Get(); }
    operator T *() const { return Get(); }

    // the observer held (null when none)
    nObserver *GetObserver() const { return observer_; }

private:
    void Set(T *object);
    tJUST_CONTROLLED_PTR<nObserver> observer_;
};

// nObserverPtr<T>::Set is defined with nNetObject
#include "nNetObject.h"

#endif
