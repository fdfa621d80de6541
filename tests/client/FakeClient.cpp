// Stands in for the game client "TWK.Client". It does what the script in the environment variable
// TWK_FAKE_CLIENT says, one step after the other, separated by ";":
//   args        each argument on stdout as "arg:<argument>"
//   out=TEXT    TEXT as a line on stdout          err=TEXT   the same on stderr
//   raw=TEXT    TEXT on stdout with "\r" and "\n" spelled as \r and \n and any byte as \xHH, no line
//               end added
//   late=TEXT   a background child writes TEXT on stdout 300 ms after this process has exited
//   sleep=MS    waits
//   orphan      waits until the process that started it has exited
//   fds         every open descriptor on stdout as "fd:<number>:<target>"
//   sigign      the "SigIgn:" line of /proc/self/status on stdout
//   spam=N      N numbered lines on each of stdout and stderr, as fast as possible
//   touch=PATH  writes "alive" into the file PATH
//   exit=N      ends with exit code N (default 0)
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

void WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return; // a closed pipe: the line is lost, the client goes on
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
}

void Line(int fd, std::string_view text) {
    std::string line(text);
    line += '\n';
    WriteAll(fd, line);
}

void Spam(long count) {
    std::string out;
    std::string err;
    out.reserve(1 << 16);
    err.reserve(1 << 16);
    for (long i = 0; i < count; ++i) {
        out += "out ";
        out += std::to_string(i);
        out += " the quick brown fox jumps over the lazy dog\n";
        err += "err ";
        err += std::to_string(i);
        err += " the quick brown fox jumps over the lazy dog\n";
        if (out.size() > 60000) {
            WriteAll(1, out);
            WriteAll(2, err);
            out.clear();
            err.clear();
        }
    }
    WriteAll(1, out);
    WriteAll(2, err);
}

std::string Unescape(std::string_view text) {
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'r' || text[i + 1] == 'n')) {
            result += text[++i] == 'r' ? '\r' : '\n';
        } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            result += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
            i += 3;
        } else {
            result += text[i];
        }
    }
    return result;
}

} // namespace

int main(int argc, char** argv) {
    const char* script = std::getenv("TWK_FAKE_CLIENT");
    std::string_view rest = script != nullptr ? script : "";
    const pid_t parent = ::getppid();
    int exitCode = 0;
    while (!rest.empty()) {
        const size_t end = rest.find(';');
        const std::string_view step = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const size_t eq = step.find('=');
        const std::string_view name = step.substr(0, eq);
        const std::string value(eq == std::string_view::npos ? std::string_view() : step.substr(eq + 1));
        if (name == "args") {
            for (int i = 1; i < argc; ++i) {
                Line(1, std::string("arg:") + argv[i]);
            }
        } else if (name == "out") {
            Line(1, value);
        } else if (name == "err") {
            Line(2, value);
        } else if (name == "raw") {
            WriteAll(1, Unescape(value));
        } else if (name == "late") {
            const pid_t client = ::getpid();
            if (::fork() == 0) {
                // Counted from the exit itself, which may come well after this step: a sanitized
                // build checks for leaks on its way out.
                for (int i = 0; i < 1000 && ::getppid() == client; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                Line(1, value);
                ::_exit(0);
            }
        } else if (name == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(value)));
        } else if (name == "orphan") {
            for (int i = 0; i < 1000 && ::getppid() == parent; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        } else if (name == "fds") {
            std::vector<std::string> lines;
            if (DIR* dir = ::opendir("/proc/self/fd")) {
                while (const dirent* entry = ::readdir(dir)) {
                    if (entry->d_name[0] == '.') {
                        continue;
                    }
                    char target[4096];
                    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
                    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
                    lines.push_back(std::string("fd:") + entry->d_name + ":" +
                                    (n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string()));
                }
                ::closedir(dir);
            }
            for (const auto& line : lines) {
                Line(1, line);
            }
        } else if (name == "sigign") {
            std::ifstream status("/proc/self/status");
            for (std::string line; std::getline(status, line);) {
                if (line.rfind("SigIgn:", 0) == 0) {
                    Line(1, line);
                }
            }
        } else if (name == "spam") {
            Spam(std::stol(value));
        } else if (name == "touch") {
            std::ofstream(value) << "alive";
        } else if (name == "exit") {
            exitCode = std::stoi(value);
        }
    }
    return exitCode;
}
