// External scripts: spawning, feeding, listing and stopping child processes
// whose output lines are console commands.

#include "rScripts.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tAccessLevel.h"
#include "tConfiguration.h"
#include "tConsole.h"
#include "tDirectories.h"
#include "tLocale.h"
#include "tRecorder.h"
#include "tVersion.h"

namespace
{
// Process ids of scripts that were started and not yet collected. A stream
// that is stopped or dropped while its process still runs leaves its id
// here; the reaper stream below collects it later.
std::vector<pid_t> &Children()
{
    // never destroyed: streams destroyed at exit still look their ids up
    static std::vector<pid_t> *children = new std::vector<pid_t>;
    return *children;
}

void ForgetChild(pid_t pid)
{
    std::vector<pid_t> &c = Children();
    for (size_t i = 0; i < c.size(); ++i)
        if (c[i] == pid)
        {
            c[i] = c.back();
            c.pop_back();
            return;
        }
}

// Collects one child without blocking; true when it is gone (collected now,
// or earlier by someone else, such as the SIGCHLD handler).
bool ReapChild(pid_t pid)
{
    if (pid <= 0)
        return true;
    int status;
    pid_t r;
    do
        r = waitpid(pid, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == pid || (r < 0 && errno == ECHILD))
    {
        ForgetChild(pid);
        return true;
    }
    return false;
}

// A stream without input that only collects stopped scripts, so that no
// zombie is left behind when no SIGCHLD handler runs (daemon mode). It
// drops itself once nothing is left to collect.
class rScriptReaper : public rStream
{
public:
    static void Ensure()
    {
        if (!listed_)
        {
            listed_ = true;
            sr_AddInputStream(new rScriptReaper);
        }
    }
    ~rScriptReaper() override { listed_ = false; }
    bool HandleInput() override
    {
        sr_ReapScripts();
        return !Children().empty();
    }

private:
    static bool listed_;
};
bool rScriptReaper::listed_ = false;

void SetPipeNonBlocking(int fd)
{
    if (fd < 0)
        return;
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void CloseFd(int &fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// Reads the words of an argument line with the string's token reading.
std::vector<std::string> SplitWords(tString const &line)
{
    std::vector<std::string> words;
    std::istringstream s(line.c_str());
    while (true)
    {
        tString word;
        s >> word;
        if (word.Empty())
        {
            if (!s.good())
                break;
            // an empty quoted word is still an argument
            words.push_back(std::string());
            continue;
        }
        words.push_back(word.c_str());
        if (!s.good())
            break;
    }
    return words;
}

tString DirectoryWithoutSlash(tString dir)
{
    int len = dir.VisibleLen();
    while (len > 1 && (dir[len - 1] == '/' || dir[len - 1] == '\\'))
        --len;
    dir = dir.SubStr(0, len);
    if (dir.Empty())
        return tString("./");
    return dir;
}

tString LastDirectory(tPath const &path)
{
    tArray<tString> dirs;
    path.Paths(dirs);
    if (dirs.Len() == 0)
        return tString();
    return dirs[dirs.Len() - 1];
}
} // namespace

// ------------------------------------------------------------ the stream

rScriptStream::rScriptStream(int readDescriptor, tString const &name, int writeDescriptor, pid_t pid)
    : rInputStream(readDescriptor, nullptr, name), writeDescriptor_(writeDescriptor), pid_(pid), reaped_(false)
{
    SetPipeNonBlocking(descriptor_);
    SetPipeNonBlocking(writeDescriptor_);
}

rScriptStream::~rScriptStream()
{
    Stop();
    if (!reaped_ && pid_ > 0 && !ReapChild(pid_))
        rScriptReaper::Ensure();
}

void rScriptStream::Stop()
{
    if (!file_)
        CloseFd(descriptor_);
    CloseFd(writeDescriptor_);
    name_ = tString();
    pending_.clear();
    queuedBytes_ = 0;
    dropping_ = false;
    killPending_ = false;
    killedName_ = tString();
}

bool rScriptStream::ProcessAlive()
{
    if (reaped_ || pid_ <= 0)
        return false;
    if (ReapChild(pid_))
    {
        reaped_ = true;
        return false;
    }
    return kill(pid_, 0) == 0;
}

bool rScriptStream::HandleInput()
{
    if (killPending_)
    {
        // run what the script printed, then finish stopping it; what one
        // pass may not read waits for the next
        name_ = killedName_;
        bool more = descriptor_ >= 0 && rInputStream::HandleInput() && PassBudgetSpent();
        name_ = tString();
        if (more)
            return true;
        killPending_ = false;
        killedName_ = tString();
        Stop();
        return false;
    }

    FlushPending();
    bool keep = rInputStream::HandleInput();
    if (!keep)
        return false;
    if (PassBudgetSpent() || ProcessAlive())
        return true;
    // the process is gone: run what it printed before it ended (over as
    // many passes as that takes), then drop
    if (descriptor_ >= 0 && rInputStream::HandleInput() && PassBudgetSpent())
        return true;
    return false;
}

void rScriptStream::FailWrite(int error)
{
    std::cerr << "Error writing to input stream of script '" << name_ << "' : " << std::strerror(error)
              << ". Killing script.\n";
    // the output pipe stays open until the next read pass runs what is in it
    CloseFd(writeDescriptor_);
    if (descriptor_ >= 0 && !file_)
    {
        killPending_ = true;
        killedName_ = name_;
    }
    name_ = tString();
    pending_.clear();
    queuedBytes_ = 0;
}

// Writes queued lines while the pipe takes them; true when nothing is left
// queued afterwards.
bool rScriptStream::FlushPending()
{
    while (!pending_.empty() && writeDescriptor_ >= 0)
    {
        std::string &front = pending_.front();
        ssize_t w = write(writeDescriptor_, front.data(), front.size());
        if (w > 0)
        {
            front.erase(0, static_cast<size_t>(w));
            queuedBytes_ -= static_cast<size_t>(w);
            if (front.empty())
                pending_.pop_front();
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;
        FailWrite(w == 0 ? EPIPE : errno);
        return false;
    }
    if (pending_.empty())
        dropping_ = false;
    return pending_.empty();
}

void rScriptStream::Output(char const *line)
{
    if (!line || !*line || writeDescriptor_ < 0)
        return;

    // older lines go first
    FlushPending();
    if (writeDescriptor_ < 0)
        return;

    size_t len = std::strlen(line);
    if (queuedBytes_ + len > maxQueuedBytes)
    {
        // the script has not read its input for long: drop rather than let
        // the queue grow without end, and say so once until it catches up
        if (!dropping_)
        {
            dropping_ = true;
            std::cerr << "Input of script '" << name_
                      << "' is full: ladder-log lines for it are dropped until it reads again.\n";
        }
        return;
    }
    pending_.emplace_back(line, len);
    queuedBytes_ += len;
    FlushPending();
}

// ------------------------------------------------------------ environment

void rEnvironment::Add(char const *name, tString const &value)
{
    std::string e(name ? name : "");
    e += "=";
    e += value.c_str();
    entries_.push_back(e);
}

char *const *rEnvironment::Get()
{
    pointers_.clear();
    for (std::string &e : entries_)
        pointers_.push_back(&e[0]);
    pointers_.push_back(nullptr);
    return pointers_.data();
}

std::map<tString, tString> &sr_ScriptEnvironmentTable()
{
    static std::map<tString, tString> table;
    return table;
}

void sr_BuildScriptEnvironment(rEnvironment &env)
{
    tString path = tDirectories::Data().GetPaths("/scripts:", "/scripts:");
    path += tDirectories::Config().GetPaths(":", ":");
    char const *inherited = std::getenv("PATH");
    if (inherited)
        path += inherited;
    env.Add("PATH", path);

    env.Add("VELMORIX_DIR_VAR", DirectoryWithoutSlash(LastDirectory(tDirectories::Var())));
    env.Add("VELMORIX_DIR_RESOURCE", DirectoryWithoutSlash(tPathResource::GetDownloadDirectory()));
    env.Add("VELMORIX_DIR_RESOURCE_INCLUDED", tPathResource::GetIncluded());

    env.Add("VELMORIX_PATH_DATA", tDirectories::Data().GetPaths(":", ""));
    env.Add("VELMORIX_PATH_CONFIG", tDirectories::Config().GetPaths(":", ""));
    env.Add("VELMORIX_PATH_VAR", tDirectories::Var().GetPaths(":", ""));
    env.Add("VELMORIX_PATH_SCREENSHOT", tDirectories::Screenshot().GetPaths(":", ""));
    env.Add("VELMORIX_PATH_RESOURCE", tDirectories::Resource().GetPaths(":", ""));

    env.Add("VELMORIX_ENCODING", st_internalEncoding);
    env.Add("VELMORIX_VERSION", tString(VX_VERSION));

    for (auto const &entry : sr_ScriptEnvironmentTable())
        env.Add(entry.first.c_str(), entry.second);

    for (auto const &entry : tConfItemBase::ConfItemMap())
    {
        tConfItemBase *item = entry.second;
        if (!item || !item->CanSave())
            continue;
        tString const &name = item->GetName();
        if (name.StartsWith("PASSWORD"))
            continue;
        std::ostringstream value;
        // the plain text: a value saved in quotes reaches scripts without them
        item->ShowVal(value);
        tString var("VELMORIX_");
        var += name;
        env.Add(var.c_str(), tString(value.str().c_str()));
    }
}

// ------------------------------------------------------------ processes

pid_t SpawnProcess(char const *path, char *const argv[], int *inFd, int *outFd, char *const envp[])
{
    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0)
        return -1;
    if (pipe2(fromChild, O_CLOEXEC) != 0)
    {
        close(toChild[0]);
        close(toChild[1]);
        return -1;
    }

    // prepared before the fork: the child only makes async-signal-safe calls
    static char const prefix[] = "execve: ";

    pid_t pid = fork();
    if (pid == 0)
    {
        // move both ends above the standard descriptors first: when the
        // server runs with its standard input or output closed, a pipe end
        // may itself be 0 or 1, and dup2 onto itself would keep it
        // close-on-exec (or clobber the other end)
        int in = fcntl(toChild[0], F_DUPFD_CLOEXEC, 3);
        int out = fcntl(fromChild[1], F_DUPFD_CLOEXEC, 3);
        // dup2 clears close-on-exec on the copies it makes
        if (in < 0 || out < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0)
            _exit(1);
        // nothing of the server's but the two pipes reaches the script
        closefrom(3);
        // the server ignores SIGPIPE; the script gets the usual behaviour
        signal(SIGPIPE, SIG_DFL);
        execve(path, argv, envp);
        int e = errno;
        char const *text = std::strerror(e);
        ssize_t ignored = write(STDERR_FILENO, prefix, sizeof(prefix) - 1);
        ignored = write(STDERR_FILENO, text, std::strlen(text));
        ignored = write(STDERR_FILENO, "\n", 1);
        (void)ignored;
        _exit(1);
    }

    close(toChild[0]);
    close(fromChild[1]);
    if (pid < 0)
    {
        close(toChild[1]);
        close(fromChild[0]);
        return pid;
    }

    if (inFd)
        *inFd = toChild[1];
    else
        close(toChild[1]);
    if (outFd)
        *outFd = fromChild[0];
    else
        close(fromChild[0]);
    return pid;
}

void sr_ReapScripts()
{
    std::vector<pid_t> copy = Children();
    for (pid_t pid : copy)
        ReapChild(pid);
}

// ------------------------------------------------------------ commands

void sr_SpawnScript(tString const &line)
{
    if (tCasaclPreventer::InRInclude())
    {
        con << "Launching scripts from RINCLUDE or maps is not possible for security reasons. Work around it by "
               "delegating the actual script launch to a local configuration file.\n";
        return;
    }
    if (tRecorder::IsPlayingBack())
    {
        con << "Launching external command '" << st_ColorCodesShown(line) << "'...\n";
        return;
    }

    std::vector<std::string> words = SplitWords(line);
    if (words.empty() || words[0].empty())
    {
        con << "Error: provide a command to spawn.\n";
        return;
    }

    tString scriptName("scripts/");
    scriptName += words[0].c_str();
    tString fullPath = tDirectories::Data().GetReadPath(scriptName.c_str());
    if (fullPath.Empty())
    {
        con << "Command '" << st_ColorCodesShown(words[0].c_str()) << "' not found in <datadir>/scripts/.\n";
        return;
    }

    std::vector<std::string> args;
    args.push_back(fullPath.c_str());
    for (size_t i = 1; i < words.size(); ++i)
        args.push_back(words[i]);
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    con << "Launching external command '" << st_ColorCodesShown(fullPath) << "'...\n";

    rEnvironment env;
    sr_BuildScriptEnvironment(env);

    // already done at start-up; repeated for callers that skipped it
    st_IgnoreSigPipe();
    sr_ReapScripts();

    int inFd = -1, outFd = -1;
    pid_t pid = SpawnProcess(fullPath.c_str(), argv.data(), &inFd, &outFd, env.Get());
    if (pid < 0)
    {
        con << "Error: could not start '" << st_ColorCodesShown(fullPath) << "': " << std::strerror(errno) << ".\n";
        return;
    }

    Children().push_back(pid);

    // leading blanks of the argument line are not part of the name
    tString name(line);
    int start = 0;
    while (start < name.VisibleLen() && (name[start] == ' ' || name[start] == '\t'))
        ++start;
    if (start > 0)
        name = name.SubStr(start);

    sr_AddInputStream(new rScriptStream(outFd, name, inFd, pid));
}

rScriptStream *sr_FindScriptStream(tString const &name)
{
    if (name.Empty())
        return nullptr;
    for (int i = sr_InputStreamCount() - 1; i >= 0; --i)
    {
        rScriptStream *s = dynamic_cast<rScriptStream *>(sr_InputStreamAt(i));
        if (s && s->Name() == name)
            return s;
    }
    return nullptr;
}

void sr_KillScript(tString const &name, bool report)
{
    rScriptStream *s = sr_FindScriptStream(name);
    if (!s)
    {
        if (report)
            con << "No script named '" << st_ColorCodesShown(name) << "' running.\n";
        return;
    }
    con << "Killing script '" << st_ColorCodesShown(name) << "'.\n";
    s->Stop();
}

void sr_InputForScripts(char const *line)
{
    for (int i = sr_InputStreamCount() - 1; i >= 0; --i)
    {
        rStream *s = sr_InputStreamAt(i);
        if (s)
            s->Output(line);
    }
}

namespace
{
tString ReadArgumentLine(std::istream &s)
{
    tString line;
    line.ReadLine(s, false);
    return line;
}

void SpawnScriptCommand(std::istream &s)
{
    sr_SpawnScript(ReadArgumentLine(s));
}

void RespawnScriptCommand(std::istream &s)
{
    tString line = ReadArgumentLine(s);
    if (!sr_FindScriptStream(line))
        sr_SpawnScript(line);
}

void ForceRespawnScriptCommand(std::istream &s)
{
    tString line = ReadArgumentLine(s);
    sr_KillScript(line, false);
    sr_SpawnScript(line);
}

void KillScriptCommand(std::istream &s)
{
    sr_KillScript(ReadArgumentLine(s), true);
}

void ListScriptsCommand(std::istream &)
{
    bool any = false;
    for (int i = sr_InputStreamCount() - 1; i >= 0; --i)
    {
        rScriptStream *s = dynamic_cast<rScriptStream *>(sr_InputStreamAt(i));
        if (!s || s->Name().Empty())
            continue;
        any = true;
        con << "Script: " << st_ColorCodesShown(s->Name()) << "\n";
    }
    if (!any)
        con << "No scripts are currently running.\n";
}

void ScriptEnvCommand(std::istream &s)
{
    tString name, value;
    s >> name;
    if (s.good())
        s >> value;
    if (name.Empty())
        return;
    sr_ScriptEnvironmentTable()[name] = value;
}

tConfItemFunc s_spawnScript("SPAWN_SCRIPT", &SpawnScriptCommand);
tAccessLevelSetter s_spawnScriptLevel(s_spawnScript, 0);
tConfItemFunc s_respawnScript("RESPAWN_SCRIPT", &RespawnScriptCommand);
tAccessLevelSetter s_respawnScriptLevel(s_respawnScript, 0);
tConfItemFunc s_forceRespawnScript("FORCE_RESPAWN_SCRIPT", &ForceRespawnScriptCommand);
tAccessLevelSetter s_forceRespawnScriptLevel(s_forceRespawnScript, 0);
tConfItemFunc s_killScript("KILL_SCRIPT", &KillScriptCommand);
tAccessLevelSetter s_killScriptLevel(s_killScript, 0);
tConfItemFunc s_listScripts("LIST_SCRIPTS", &ListScriptsCommand);
tAccessLevelSetter s_listScriptsLevel(s_listScripts, 0);
tConfItemFunc s_scriptEnv("SCRIPT_ENV", &ScriptEnvCommand);
tAccessLevelSetter s_scriptEnvLevel(s_scriptEnv, 0);
} // namespace
