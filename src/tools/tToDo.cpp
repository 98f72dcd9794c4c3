#include "tToDo.h"

#include <zthread/FastRecursiveMutex.h>
#include <zthread/Guard.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace
{
// Function-local statics: deferred calls may be queued from constructors of
// other files' globals, before this file's globals would exist.
ZThread::FastRecursiveMutex &st_ToDoMutex()
{
    static ZThread::FastRecursiveMutex mutex;
    return mutex;
}

typedef std::vector<tTODO_FUNC> tToDos;

tToDos &st_ToDos()
{
    static tToDos todos;
    return todos;
}

// the function now running (only touched with the queue lock held)
tTODO_FUNC st_ToDoRunning = nullptr;

// The one slot a signal handler may fill. A lock-free atomic pointer is
// safe to touch from a handler; nothing else is.
std::atomic<tTODO_FUNC> st_ToDoSignal{nullptr};
static_assert(std::atomic<tTODO_FUNC>::is_always_lock_free,
              "the signal slot must be lock-free to be written from a signal handler");
} // namespace

void st_ToDo(tTODO_FUNC func)
{
    if (!func)
        return;
    ZThread::Guard<ZThread::FastRecursiveMutex> lock(st_ToDoMutex());
    st_ToDos().push_back(func);
}

void st_ToDoOnce(tTODO_FUNC func)
{
    if (!func)
        return;
    ZThread::Guard<ZThread::FastRecursiveMutex> lock(st_ToDoMutex());
    if (func == st_ToDoRunning)
        return;
    tToDos &todos = st_ToDos();
    if (std::find(todos.begin(), todos.end(), func) != todos.end())
        return;
    todos.push_back(func);
}

void st_ToDo_Signal(tTODO_FUNC func)
{
    // only an empty slot is filled: a second signal before the next run is
    // dropped
    tTODO_FUNC expected = nullptr;
    st_ToDoSignal.compare_exchange_strong(expected, func);
}

namespace
{
// restores the note of the running function on every path, also when a
// deferred call throws
class tToDoRunningNote
{
public:
    explicit tToDoRunningNote(tTODO_FUNC func) : previous_(st_ToDoRunning) { st_ToDoRunning = func; }
    ~tToDoRunningNote() { st_ToDoRunning = previous_; }

private:
    tTODO_FUNC previous_;
};
} // namespace

void st_DoToDo()
{
    tTODO_FUNC signalled = st_ToDoSignal.exchange(nullptr);
    if (signalled)
        st_ToDo(signalled);

    // held for the whole run: other threads wait until it is over
    ZThread::Guard<ZThread::FastRecursiveMutex> lock(st_ToDoMutex());
    tToDos &todos = st_ToDos();
    while (!todos.empty())
    {
        tTODO_FUNC func = todos.back();
        todos.pop_back();
        tToDoRunningNote note(func);
        func();
    }
}
