#ifndef VX_TTODO_H
#define VX_TTODO_H

// Deferred calls: any thread (and a signal handler) may ask the main loop to
// run a function at its next run of deferred calls.

typedef void (*tTODO_FUNC)();

// Queue a function (any thread; blocks while a run is under way elsewhere).
void st_ToDo(tTODO_FUNC func);

// Queue a function unless it is already queued or is the one running now.
void st_ToDoOnce(tTODO_FUNC func);

// For signal handlers only: remembers one function in a single slot without
// locking or allocating; a second signal before the next run is dropped.
void st_ToDo_Signal(tTODO_FUNC func);

// Run queued functions, newest first, until none is left (main thread).
void st_DoToDo();

#endif
