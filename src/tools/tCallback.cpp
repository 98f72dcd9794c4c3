/*
 * Hooks functions into linked chains and runs them from a head the caller passes in. A constructor
 * stores its function and links the object through the caller's anchor; the static Exec functions
 * follow Next(), skip items without a function and combine the results by their own rule. The last
 * class needs no chain and calls its functions on construction and destruction.
 */
#include "tCallback.h"

tCallback::tCallback(tCallback *&anchor, AA_VOIDFUNC *function) : function_(function)
{
    Insert(anchor);
}

tCallback::~tCallback() = default;

void tCallback::Exec(tCallback *first)
{
    // Next() is read after the function returns, so a function must not destroy the item it was
    // called from.
    for (tCallback *item = first; item; item = item->Next())
        if (item->function_)
            item->function_();
}

tCallbackAnd::tCallbackAnd(tCallbackAnd *&anchor, BOOLRETFUNC *function) : function_(function)
{
    Insert(anchor);
}

tCallbackAnd::~tCallbackAnd() = default;

bool tCallbackAnd::Exec(tCallbackAnd *first)
{
    for (tCallbackAnd *item = first; item; item = item->Next())
        if (item->function_ && !item->function_())
            return false;
    return true;
}

tCallbackOr::tCallbackOr(tCallbackOr *&anchor, BOOLRETFUNC *function) : function_(function)
{
    Insert(anchor);
}

tCallbackOr::~tCallbackOr() = default;

bool tCallbackOr::Exec(tCallbackOr *first)
{
    for (tCallbackOr *item = first; item; item = item->Next())
        if (item->function_ && item->function_())
            return true;
    return false;
}

tCallbackString::tCallbackString(tCallbackString *&anchor, STRINGRETFUNC *function)
    : function_(function)
{
    Insert(anchor);
}

tCallbackString::~tCallbackString() = default;

namespace
{
// the tail's text is computed first; the head's text ends up in front
tString JoinFromTail(tCallbackString *item, STRINGRETFUNC *(*functionOf)(tCallbackString *))
{
    if (!item)
        return tString();
    // For a chain of two items returning "a" and "b", the second is called first, yet the result
    // is "ab".
    tString rest = JoinFromTail(item->Next(), functionOf);
    STRINGRETFUNC *f = functionOf(item);
    tString own = f ? f() : tString();
    own += rest;
    return own;
}
} // namespace

tString tCallbackString::Exec(tCallbackString *first)
{
    return JoinFromTail(first, [](tCallbackString *item) { return item->function_; });
}

tInitExit::tInitExit(AA_VOIDFUNC *initFunction, AA_VOIDFUNC *exitFunction) : exit_(exitFunction)
{
    if (initFunction)
        initFunction();
}

tInitExit::~tInitExit()
{
    if (exit_)
        exit_();
}
