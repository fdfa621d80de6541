#include "platform/Process.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "support/Exceptions.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "platform/UniqueFd.h"
#endif
#if defined(__linux__)
#include <sys/syscall.h>
#endif
#if defined(__APPLE__)
#include <libproc.h>
#include <mach-o/dyld.h>
#endif

#if !defined(_WIN32)
extern char** environ;
#endif

namespace twk {

std::string Process::ProgramFileName(std::string_view name) {
#if defined(_WIN32)
    return std::string(name) + ".exe";
#else
    return std::string(name);
#endif
}

namespace fs = std::filesystem;

struct Process::State {
    int Pid = -1;
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Exited = false;
    std::optional<int> ExitCode;
    std::optional<fs::path> MainModule;
    std::string Name;
    // A process we did not start has no exit watcher: its end is seen through this handle (Linux),
    // which also keeps a reused id from ever being signalled in its name.
    bool Child = true;
    int PidFd = -1;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State();
};

const std::optional<fs::path>& Process::MainModuleFileName() const {
    return state_->MainModule;
}

const std::string& Process::ProcessName() const {
    return state_->Name;
}

int Process::Id() const {
    return state_->Pid;
}

bool Process::HasExited() const {
    if (!state_->Child) {
        return WaitForExit(std::chrono::milliseconds::zero());
    }
    std::lock_guard lock(state_->Mutex);
    return state_->Exited;
}

std::optional<int> Process::WaitForExit() const {
    if (!state_->Child) {
        // Only the parent learns an exit code.
        while (!WaitForExit(std::chrono::hours(1))) {
        }
        return std::nullopt;
    }
    std::unique_lock lock(state_->Mutex);
    state_->Changed.wait(lock, [&] { return state_->Exited; });
    return state_->ExitCode;
}

fs::path Process::CurrentExecutableFolder() {
    return CurrentExecutablePath().parent_path();
}

#if defined(_WIN32)

// Only the POSIX branch is built and tested; on Windows the launcher would need CreateProcess with
// inheritable pipe handles, which nothing here provides yet.
Process Process::Start(const ProcessStartInfo&, ProcessEvents) {
    throw NotImplementedException("Starting processes is not implemented on this platform.");
}
void Process::Kill() const {}
Process::State::~State() = default;
bool Process::WaitForExit(std::chrono::milliseconds) const {
    return true;
}
Process Process::GetProcessById(int) {
    throw NotImplementedException("Listing processes is not implemented on this platform.");
}
std::vector<Process> Process::GetProcessesByName(std::string_view) {
    throw NotImplementedException("Listing processes is not implemented on this platform.");
}
int Process::CurrentId() {
    return static_cast<int>(GetCurrentProcessId());
}
void Process::IgnoreBrokenPipe() {} // no such signal here: a broken pipe is always a failed write
fs::path Process::CurrentExecutablePath() {
    wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
    return fs::path(std::wstring(buffer, n));
}
std::optional<std::string> Process::GetProcessName(int) {
    throw NotImplementedException("Listing processes is not implemented on this platform.");
}
std::vector<int> Process::GetProcessIdsByName(std::string_view) {
    throw NotImplementedException("Listing processes is not implemented on this platform.");
}

#else

namespace {


struct Pipe {
    UniqueFd Read;
    UniqueFd Write;
};

Pipe MakePipe() {
    int fds[2];
#if defined(__APPLE__)
    // No pipe2 here; nothing else can spawn between the two calls in a way that matters, because
    // every spawn closes all descriptors beyond the standard three.
    if (::pipe(fds) != 0) {
        ThrowIOError(errno, std::string("Could not create a pipe: ") + std::strerror(errno));
    }
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#else
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        ThrowIOError(errno, std::string("Could not create a pipe: ") + std::strerror(errno));
    }
#endif
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Splits a stream into lines the way the client's output is recorded: "\n", "\r\n" and "\r" all
// end a line, and a "\r\n" split across two reads still counts once.
void ReadLines(UniqueFd fd, const ProcessEvents::LinesHandler& onLines, const std::function<void()>& onEnd) {
    std::string carried; // the start of a line that the previous read did not finish
    std::string joined;  // that line completed, for the one call that delivers it
    std::vector<std::string_view> lines;
    bool afterCr = false;
    std::vector<char> buffer(65536);
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        std::string_view chunk(buffer.data(), static_cast<size_t>(n));
        if (afterCr && chunk.front() == '\n') {
            chunk.remove_prefix(1);
        }
        afterCr = false;
        lines.clear();
        while (!chunk.empty()) {
            const size_t end = chunk.find_first_of("\r\n");
            if (end == std::string_view::npos) {
                break;
            }
            if (carried.empty()) {
                lines.push_back(chunk.substr(0, end));
            } else {
                joined = carried;
                joined.append(chunk.substr(0, end));
                carried.clear();
                lines.push_back(joined);
            }
            const bool cr = chunk[end] == '\r';
            chunk.remove_prefix(end + 1);
            if (cr) {
                if (chunk.empty()) {
                    afterCr = true;
                } else if (chunk.front() == '\n') {
                    chunk.remove_prefix(1);
                }
            }
        }
        if (!lines.empty() && onLines) {
            onLines(lines);
        }
        carried.append(chunk);
    }
    fd.Reset();
    if (!carried.empty() && onLines) {
        const std::string_view last = carried;
        onLines(std::span<const std::string_view>(&last, 1));
    }
    if (onEnd) {
        onEnd();
    }
}

void RunDetached(std::function<void()> work) {
    std::thread([work = std::move(work)] {
        try {
            work();
        } catch (...) {
            // A callback's failure must not end the whole program from a worker thread.
        }
    }).detach();
}

std::optional<int> DecodeStatus(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return std::nullopt;
}

class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// The child starts with no blocked signals and every disposition at its default, except SIGPIPE
// when the caller asks for it to be ignored. Ignored dispositions survive exec, so without this a
// child would silently inherit whatever this process ignores.
void SetChildSignals(SpawnSetup& setup, bool ignoreBrokenPipe) {
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    sigset_t defaults;
    sigfillset(&defaults);
    if (ignoreBrokenPipe) {
        sigdelset(&defaults, SIGPIPE);
        // posix_spawn can only reset dispositions, so the child's ignore comes from ours. Ignoring
        // SIGPIPE here costs nothing: the programs ignore it from their start in any case.
        Process::IgnoreBrokenPipe();
    }
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
}

std::string ReadSmallFile(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        return {};
    }
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd.Get(), buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

std::string BaseName(std::string_view path) {
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace

Process Process::Start(const ProcessStartInfo& info, ProcessEvents events) {
    SpawnSetup setup;
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    SetChildSignals(setup, info.IgnoreBrokenPipe);

    Pipe out;
    Pipe err;
    if (info.RedirectStandardOutput) {
        out = MakePipe();
        posix_spawn_file_actions_adddup2(&setup.actions, out.Write.Get(), STDOUT_FILENO);
    }
    if (info.RedirectStandardError) {
        err = MakePipe();
        posix_spawn_file_actions_adddup2(&setup.actions, err.Write.Get(), STDERR_FILENO);
    }
    // Nothing but the three standard streams reaches the child: lock files above all must not
    // stay held by a client that outlives us, whatever flags their owner opened them with.
#if defined(__APPLE__)
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
    for (int fd = 0; fd <= 2; ++fd) {
        if (!(fd == STDOUT_FILENO && info.RedirectStandardOutput) &&
            !(fd == STDERR_FILENO && info.RedirectStandardError)) {
            posix_spawn_file_actions_addinherit_np(&setup.actions, fd);
        }
    }
#else
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
#endif
    if (!info.WorkingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&setup.actions, info.WorkingDirectory.c_str());
    }
    posix_spawnattr_setflags(&setup.attributes, flags);

    const std::string file = info.FileName.string();
    std::vector<char*> argv;
    argv.reserve(info.Arguments.size() + 2);
    argv.push_back(const_cast<char*>(file.c_str()));
    for (const auto& argument : info.Arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, file.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    if (rc != 0) {
        const std::string folder =
            info.WorkingDirectory.empty() ? fs::current_path().string() : info.WorkingDirectory.string();
        ThrowIOError(rc, "An error occurred trying to start process '" + file + "' with working directory '" +
                             folder + "'. " + std::strerror(rc));
    }
    out.Write.Reset();
    err.Write.Reset();

    auto state = std::make_shared<State>();
    state->Pid = pid;
    state->MainModule = fs::absolute(info.FileName);
    state->Name = info.FileName.filename().string();
    if (info.RedirectStandardOutput) {
        RunDetached([fd = std::make_shared<UniqueFd>(std::move(out.Read)), lines = std::move(events.OutputLines),
                     end = std::move(events.OutputEnd)]() mutable { ReadLines(std::move(*fd), lines, end); });
    }
    if (info.RedirectStandardError) {
        RunDetached([fd = std::make_shared<UniqueFd>(std::move(err.Read)), lines = std::move(events.ErrorLines),
                     end = std::move(events.ErrorEnd)]() mutable { ReadLines(std::move(*fd), lines, end); });
    }
    RunDetached([state, exited = std::move(events.Exited)] {
        // Wait without reaping first, so that Kill never signals a reaped (and maybe reused) id.
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(state->Pid), &info, WEXITED | WNOWAIT) != 0 &&
               errno == EINTR) {
        }
        std::optional<int> code;
        {
            std::lock_guard lock(state->Mutex);
            int status = 0;
            pid_t reaped;
            while ((reaped = ::waitpid(state->Pid, &status, 0)) < 0 && errno == EINTR) {
            }
            if (reaped == state->Pid) {
                code = DecodeStatus(status);
            }
            state->Exited = true;
            state->ExitCode = code;
        }
        state->Changed.notify_all();
        if (exited) {
            exited(code);
        }
    });
    return Process(std::move(state));
}

Process::State::~State() {
    if (PidFd >= 0) {
        ::close(PidFd);
    }
}

bool Process::WaitForExit(std::chrono::milliseconds timeout) const {
    if (state_->Child) {
        std::unique_lock lock(state_->Mutex);
        return state_->Changed.wait_for(lock, timeout, [&] { return state_->Exited; });
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int wait = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60000));
#if defined(__linux__)
        pollfd handle{state_->PidFd, POLLIN, 0};
        const int ready = ::poll(&handle, 1, wait);
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            ThrowIOError(errno, std::string("Could not wait for process ") + std::to_string(state_->Pid) +
                                    ": " + std::strerror(errno));
        }
#else
        // No process handles here: probe the id. Not tested; the Linux branch is the one built.
        if (::kill(state_->Pid, 0) != 0 && errno == ESRCH) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(wait, 50)));
#endif
        if (left.count() <= 0) {
            return false;
        }
    }
}

void Process::Kill() const {
    if (!state_->Child) {
#if defined(__linux__)
        const int rc = static_cast<int>(::syscall(SYS_pidfd_send_signal, state_->PidFd, SIGKILL, nullptr, 0));
#else
        const int rc = ::kill(state_->Pid, SIGKILL);
#endif
        if (rc != 0 && errno != ESRCH) {
            const int err = errno;
            ThrowIOError(err,
                         "Could not stop process " + std::to_string(state_->Pid) + ": " + std::strerror(err));
        }
        return;
    }
    std::lock_guard lock(state_->Mutex);
    if (!state_->Exited) {
        ::kill(state_->Pid, SIGKILL);
    }
}

Process Process::GetProcessById(int pid) {
    const std::string notRunning = "Process with an Id of " + std::to_string(pid) + " is not running.";
    if (pid <= 0) {
        throw ArgumentException(notRunning, "processId");
    }
    auto state = std::make_shared<State>();
    state->Pid = pid;
    state->Child = false;
#if defined(__linux__)
    // Called directly: older C libraries have no wrapper for it.
    state->PidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (state->PidFd < 0) {
        if (errno == ESRCH) {
            throw ArgumentException(notRunning, "processId");
        }
        const int err = errno;
        ThrowIOError(err, "Could not open process " + std::to_string(pid) + ": " + std::strerror(err));
    }
    std::error_code ec;
    if (auto exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec); !ec) {
        state->MainModule = std::move(exe);
    }
#else
    if (::kill(pid, 0) != 0 && errno == ESRCH) {
        throw ArgumentException(notRunning, "processId");
    }
    char path[PROC_PIDPATHINFO_MAXSIZE];
    if (proc_pidpath(pid, path, sizeof path) > 0) {
        state->MainModule = fs::path(path);
    }
#endif
    state->Name = GetProcessName(pid).value_or(std::string());
    Process process(std::move(state));
    // What was read under the id belongs to this process only if it still runs: once it has
    // ended, the id may already name another program.
    if (process.HasExited()) {
        process.state_->MainModule.reset();
        process.state_->Name.clear();
    }
    return process;
}

std::vector<Process> Process::GetProcessesByName(std::string_view name) {
    std::vector<Process> found;
    for (const int pid : GetProcessIdsByName(name)) {
        try {
            Process process = GetProcessById(pid);
            if (process.ProcessName() == name) {
                found.push_back(std::move(process));
            }
        } catch (const ArgumentException&) {
            // Ended between the listing and the look-up.
        }
    }
    return found;
}

int Process::CurrentId() {
    return static_cast<int>(::getpid());
}

void Process::IgnoreBrokenPipe() {
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
        std::signal(SIGPIPE, SIG_IGN);
    }
}

#if defined(__APPLE__)

fs::path Process::CurrentExecutablePath() {
    uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string buffer(size, '\0');
    _NSGetExecutablePath(buffer.data(), &size);
    return fs::weakly_canonical(fs::path(buffer.c_str()));
}

std::optional<std::string> Process::GetProcessName(int pid) {
    char path[PROC_PIDPATHINFO_MAXSIZE];
    if (proc_pidpath(pid, path, sizeof path) <= 0) {
        return std::nullopt;
    }
    return BaseName(path);
}

std::vector<int> Process::GetProcessIdsByName(std::string_view name) {
    std::vector<pid_t> pids(4096);
    const int bytes =
        proc_listpids(PROC_UID_ONLY, getuid(), pids.data(), static_cast<int>(pids.size() * sizeof(pid_t)));
    std::vector<int> found;
    for (int i = 0; i < bytes / static_cast<int>(sizeof(pid_t)); ++i) {
        if (pids[i] > 0 && GetProcessName(pids[i]) == name) {
            found.push_back(pids[i]);
        }
    }
    return found;
}

#else

fs::path Process::CurrentExecutablePath() {
    return fs::read_symlink("/proc/self/exe");
}

namespace {

// An exited process whose parent has not collected it yet (a zombie) still has its /proc entry and
// name; it runs no more and can't be signalled, so it must not count as running.
bool HasEnded(int pid) {
    const std::string stat = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) {
        return true; // gone while we looked
    }
    const char state = stat[close + 2];
    return state == 'Z' || state == 'X' || state == 'x';
}

} // namespace

std::optional<std::string> Process::GetProcessName(int pid) {
    const std::string dir = "/proc/" + std::to_string(pid);
    std::string comm = ReadSmallFile(dir + "/comm");
    if (comm.empty()) {
        return std::nullopt;
    }
    if (comm.back() == '\n') {
        comm.pop_back();
    }
    // The kernel cuts the name at 15 characters; a name of that length may be the start of a longer
    // one, which the command line's first argument or the executable's file name still carries.
    if (comm.size() < 15) {
        return comm;
    }
    const std::string cmdline = ReadSmallFile(dir + "/cmdline");
    if (const std::string first = BaseName(cmdline.c_str()); first.starts_with(comm)) {
        return first;
    }
    std::error_code ec;
    const auto exe = fs::read_symlink(dir + "/exe", ec);
    if (const std::string fromExe = BaseName(exe.string()); !ec && fromExe.starts_with(comm)) {
        return fromExe;
    }
    return comm;
}

std::vector<int> Process::GetProcessIdsByName(std::string_view name) {
    std::vector<int> found;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), &::closedir);
    if (!proc) {
        return found;
    }
    const uid_t me = ::getuid();
    while (const dirent* entry = ::readdir(proc.get())) {
        const std::string_view id(entry->d_name);
        if (id.empty() || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        struct stat st {};
        if (::fstatat(::dirfd(proc.get()), entry->d_name, &st, 0) != 0 || st.st_uid != me) {
            continue;
        }
        const int pid = std::stoi(std::string(id));
        if (GetProcessName(pid) == name && !HasEnded(pid)) {
            found.push_back(pid);
        }
    }
    return found;
}

#endif
#endif

} // namespace twk
