#ifndef VX_THOOK_H
#define VX_THOOK_H

// A call from a lower layer into a higher one.
//
// Headers are included downwards only (tools; render and network; ui;
// engine; vorn), so where lower code needs an answer that only a higher
// layer has, the lower layer declares a tHook and the higher layer registers
// its function at start-up. A call while nothing is registered means the
// program was put together wrongly: it is reported as an internal error
// (and the hook's safe answer is returned), never quietly answered.
//
// The hook is constant-initialised, so registering from a global object's
// constructor is safe whatever the order of static initialisation. A
// registration that other global objects' constructors depend on is made by
// a global object marked tHOOK_EARLY, which is built before all unmarked ones.

#include "tError.h"

// What both forms of tHook share: the registered function and the report.
#define tHOOK_EARLY __attribute__((init_priority(1000)))

template <typename F> class tHookSlot
{
public:
    typedef F Function;

    // Registers f (null unregisters); returns the function registered before.
    Function Register(Function f)
    {
        Function before = function_;
        function_ = f;
        return before;
    }
    bool Registered() const { return function_ != nullptr; }

protected:
    // name: what the hook is for, in the report of an unregistered call
    explicit constexpr tHookSlot(char const *name) : name_(name), function_(nullptr) {}

    // The registered function; null after reporting that there is none.
    Function Target() const
    {
        if (!function_)
            tERR_ERROR_INT("Nothing is registered for " << name_ << ".");
        return function_;
    }

private:
    char const *name_;
    Function function_;
};

template <typename Signature> class tHook;

template <typename R, typename... Args> class tHook<R(Args...)> : public tHookSlot<R (*)(Args...)>
{
public:
    // whenUnset: the answer after the report of an unregistered call
    constexpr tHook(char const *name, R whenUnset) : tHookSlot<R (*)(Args...)>(name), whenUnset_(whenUnset) {}

    R operator()(Args... args) const
    {
        R (*f)(Args...) = this->Target();
        return f ? f(args...) : whenUnset_;
    }

private:
    R whenUnset_;
};

template <typename... Args> class tHook<void(Args...)> : public tHookSlot<void (*)(Args...)>
{
public:
    explicit constexpr tHook(char const *name) : tHookSlot<void (*)(Args...)>(name) {}

    void operator()(Args... args) const
    {
        void (*f)(Args...) = this->Target();
        if (f)
            f(args...);
    }
};

#endif
