#ifndef VX_TCALLBACK_H
#define VX_TCALLBACK_H

// Callback chains: global objects hook functions into a chain whose head is a
// static pointer of the hook's own subclass; a static function of the
// subclass runs the chain. Items link at the head, so within one source file
// the last constructed item runs first; across files the order of static
// construction is unspecified and no hook may rely on it.
//
// Typical hook kind:
//     class nLoginCallback : public tCallback {
//     public:
//         explicit nLoginCallback(AA_VOIDFUNC *f) : tCallback(anchor, f) {}
//         static void Exec() { tCallback::Exec(anchor); }
//     private:
//         static tCallback *anchor;
//     };

#include "tLinkedList.h"
#include "tString.h"

typedef void AA_VOIDFUNC();
typedef bool BOOLRETFUNC();
typedef tString STRINGRETFUNC();

class tCallback : public tListItem<tCallback>
{
public:
    tCallback(tCallback *&anchor, AA_VOIDFUNC *function);
    ~tCallback() override;

    // calls every function of the chain, from the head on
    static void Exec(tCallback *first);

private:
    AA_VOIDFUNC *function_;
};

class tCallbackAnd : public tListItem<tCallbackAnd>
{
public:
    tCallbackAnd(tCallbackAnd *&anchor, BOOLRETFUNC *function);
    ~tCallbackAnd() override;

    // false as soon as one function returns false; true for an empty chain
    static bool Exec(tCallbackAnd *first);

private:
    BOOLRETFUNC *function_;
};

class tCallbackOr : public tListItem<tCallbackOr>
{
public:
    tCallbackOr(tCallbackOr *&anchor, BOOLRETFUNC *function);
    ~tCallbackOr() override;

    // true as soon as one function returns true; false for an empty chain
    static bool Exec(tCallbackOr *first);

private:
    BOOLRETFUNC *function_;
};

class tCallbackString : public tListItem<tCallbackString>
{
public:
    tCallbackString(tCallbackString *&anchor, STRINGRETFUNC *function);
    ~tCallbackString() override;

    // the texts of all functions joined, the head's text first; the
    // functions are called from the tail back to the head
    static tString Exec(tCallbackString *first);

private:
    STRINGRETFUNC *function_;
};

// Ties a start-up and an exit function to a global object: construction calls
// the start-up function, destruction (at program exit) the exit function,
// each when set.
class tInitExit
{
public:
    tInitExit(AA_VOIDFUNC *initFunction, AA_VOIDFUNC *exitFunction = nullptr);
    ~tInitExit();

private:
    tInitExit(const tInitExit &) = delete;
    tInitExit &operator=(const tInitExit &) = delete;

    AA_VOIDFUNC *exit_;
};

#endif
