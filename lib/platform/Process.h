#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace twk {

struct ProcessStartInfo {
    std::filesystem::path FileName;         // the executable itself: no search of PATH, no shell
    std::vector<std::string> Arguments;     // each passed as one argument, never split or quoted
    std::filesystem::path WorkingDirectory; // empty: the caller's
    bool RedirectStandardOutput = false;
    bool RedirectStandardError = false;
    // For a child whose output pipes may outlive their reader (it keeps running after we exit):
    // it starts with SIGPIPE ignored, so a write into the orphaned pipe fails instead of killing it.
    // Without it the child gets the default disposition whatever this process has set.
    bool IgnoreBrokenPipe = false;
};

// Callbacks of a started process. Each stream's lines and its end arrive in order on that stream's
// reader thread; the exit arrives on a third thread. The three run concurrently with each other.
// Lines end at "\n", "\r\n" or "\r"; a last line without an end is still delivered. Lines come
// as soon as they are read, all the complete lines of one read in one call (at least one line);
// the texts are valid only during the call.
struct ProcessEvents {
    using LinesHandler = std::function<void(std::span<const std::string_view> lines)>;
    LinesHandler OutputLines;
    std::function<void()> OutputEnd;
    LinesHandler ErrorLines;
    std::function<void()> ErrorEnd;
    // The exit code, 128 + the signal number for a child ended by a signal, or none when the
    // status cannot be read.
    std::function<void(std::optional<int> exitCode)> Exited;
};

// A child process, or a process this one did not start (GetProcessById, GetProcessesByName).
// A child gets standard input and the environment; no other descriptor of this process reaches
// the child, whether or not it was opened close-on-exec. The readers and the exit watcher own what
// they need: dropping the object neither stops nor waits for the child, and the child is always
// reaped.
class Process {
public:
    // Raises the I/O failure kind of the error when the program cannot be started.
    static Process Start(const ProcessStartInfo& info, ProcessEvents events = {});

    // A running process of this machine. The object keeps hold of that very process: once it has
    // ended, its id may be reused without Kill or WaitForExit ever reaching the newcomer. Raises
    // ArgumentException when no process has the id.
    static Process GetProcessById(int pid);
    // The current user's processes whose program name is exactly this one, as listed; a process
    // that ends or changes its program while they are listed is left out.
    static std::vector<Process> GetProcessesByName(std::string_view name);

    int Id() const;
    bool HasExited() const;
    // The exit code as ProcessEvents::Exited reports it.
    std::optional<int> WaitForExit() const;
    // False when the child still runs after the time-out.
    bool WaitForExit(std::chrono::milliseconds timeout) const;
    // SIGKILL; a process that has already exited is left alone. Raises UnauthorizedAccessException
    // for a process this one may not signal.
    void Kill() const;

    // The program file and its name as they were when the object was made: empty for a process
    // whose program cannot be read (ended, or another user's). For a child, the file it was started
    // from.
    const std::optional<std::filesystem::path>& MainModuleFileName() const;
    const std::string& ProcessName() const;

    static int CurrentId();
    // A program's file name on this platform: the name, with ".exe" appended on Windows.
    static std::string ProgramFileName(std::string_view name);
    // From now on a write into a pipe or socket whose reader is gone fails (EPIPE) instead of
    // ending this process with SIGPIPE. Both programs do this first thing: the updater's console is
    // a pipe to the launcher it stops, and a closed connection must not end either program.
    static void IgnoreBrokenPipe();
    // The running program's own file, and the folder that holds it.
    static std::filesystem::path CurrentExecutablePath();
    static std::filesystem::path CurrentExecutableFolder();

    // The full name of a process's program (not the 15-character name Linux keeps in
    // /proc/PID/comm), or none when the process is gone or cannot be inspected.
    static std::optional<std::string> GetProcessName(int pid);
    // The current user's processes whose program name is exactly this one.
    static std::vector<int> GetProcessIdsByName(std::string_view name);

private:
    struct State;
    explicit Process(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

} // namespace twk
