#ifndef VX_RSCRIPTS_H
#define VX_RSCRIPTS_H

// External scripts. A console command starts a program from a "scripts"
// folder of the data directories as a child process. Every line the script
// prints on its standard output runs as a console command with access level
// 0; every ladder-log line is written to its standard input. Scripts receive
// an environment that names the server's directories, version, encoding and
// settings ("VELMORIX_" variables).
//
// Scripts are started without a shell, with every descriptor but the two
// pipes closed. Writes towards a script never block the server: its input
// pipe is non-blocking, and lines that do not fit wait in a bounded queue of
// the script's own that later passes flush; past the bound, lines are
// dropped and standard error says so once, naming the script. SIGPIPE is
// ignored from start-up on, so a script that exits cannot end the server.
// Finished scripts are collected whether or not a SIGCHLD handler is
// installed (daemon mode has none).

#include <deque>
#include <map>
#include <string>
#include <vector>
#include <sys/types.h>

#include "rConsoleInput.h"
#include "tArray.h"
#include "tString.h"

// One running script.
class rScriptStream : public rInputStream
{
public:
    // readDescriptor: the script's output pipe (made non-blocking here);
    // name: the whole argument line that started it; writeDescriptor: the
    // script's input pipe; pid: the child's process id.
    rScriptStream(int readDescriptor, tString const &name, int writeDescriptor, pid_t pid);
    ~rScriptStream() override;

    // Runs the script's output lines; keeps the stream only while the
    // process still exists (lines printed before it ended run first).
    bool HandleInput() override;

    // Writes one line to the script's standard input, or queues it behind
    // the lines still waiting for room in the pipe.
    void Output(char const *line) override;

    // Bytes of ladder-log lines a script may have waiting for room in its
    // input pipe; lines beyond it are dropped.
    static constexpr size_t maxQueuedBytes = 1 << 18;
    size_t QueuedBytes() const { return queuedBytes_; }

    // Closes both pipes and empties the name (the process gets no signal).
    void Stop();

    int WriteDescriptor() const { return writeDescriptor_; }
    pid_t Pid() const { return pid_; }

private:
    bool FlushPending();
    void FailWrite(int error);
    bool ProcessAlive();

    int writeDescriptor_;
    pid_t pid_;
    bool reaped_;
    // lines waiting for room in the pipe, oldest first; the first may be the
    // unwritten rest of a line that only partly fitted, so the script only
    // ever sees whole lines
    std::deque<std::string> pending_;
    size_t queuedBytes_ = 0;
    // lines were dropped since the queue last ran empty (reported once)
    bool dropping_ = false;
    // a write towards the script failed: its name is already gone, but what
    // it printed is still run (under that name) before its output pipe is
    // closed at the next read pass, so a script that ended early loses none
    // of its commands to a ladder-log line that could not reach it
    bool killPending_ = false;
    tString killedName_;
};

// The script environment as handed to execve: "NAME=value" strings and the
// pointer array (null-terminated) that refers to them.
class rEnvironment
{
public:
    void Add(char const *name, tString const &value);
    char *const *Get();  // valid until the next Add
    int Len() const { return static_cast<int>(entries_.size()); }
    std::string const &At(int i) const { return entries_[i]; }

private:
    std::vector<std::string> entries_;
    std::vector<char *> pointers_;
};

// Builds the environment of a script started now (PATH, VELMORIX_ variables,
// SCRIPT_ENV entries, one VELMORIX_ variable per exportable setting).
void sr_BuildScriptEnvironment(rEnvironment &env);

// The variables set with "SCRIPT_ENV".
std::map<tString, tString> &sr_ScriptEnvironmentTable();

// Starts a script from the argument line (command word and arguments).
void sr_SpawnScript(tString const &line);
// Stops the script started with exactly that argument line.
void sr_KillScript(tString const &name, bool report);
// The running script started with exactly that argument line, or null.
rScriptStream *sr_FindScriptStream(tString const &name);
// Hands a line (with its newline) to every running script.
void sr_InputForScripts(char const *line);

// Creates the two pipes and the child; see rScripts.cpp. Returns the child's
// process id, or a negative value when no process was started.
pid_t SpawnProcess(char const *path, char *const argv[], int *inFd, int *outFd, char *const envp[]);

// Collects finished script processes without blocking.
void sr_ReapScripts();

#endif
