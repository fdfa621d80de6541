#include "platform/CreationMask.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/UniqueFd.h"

namespace twk::CreationMask {

namespace {

// umask() reads the mask only by setting it, and for the moment between setting and restoring it
// every file another thread creates would get the wrong bits. So it is called only here, while
// static objects are made before main() starts, when no thread of the program runs yet.
mode_t AtStartUp() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

const mode_t StartUpMask = AtStartUp();

#if defined(__linux__)
// Linux (since 4.7) shows the current mask in /proc/self/status without touching it, so a mask the
// program set after start-up is seen too.
bool ReadFromProc(mode_t& mask) {
    UniqueFd status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    if (!status.IsOpen()) {
        return false;
    }
    // The line comes early ("Name", "Umask", "State", ...): the first block holds it.
    char buffer[1024];
    ssize_t n = 0;
    do {
        n = ::read(status.Get(), buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        return false;
    }
    const std::string_view text(buffer, static_cast<std::size_t>(n));
    constexpr std::string_view Key = "\nUmask:";
    const auto at = text.find(Key);
    if (at == std::string_view::npos) {
        return false;
    }
    std::size_t i = at + Key.size();
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    mode_t value = 0;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '7'; ++i, ++digits) {
        value = static_cast<mode_t>(value * 8 + static_cast<mode_t>(text[i] - '0'));
    }
    if (digits == 0 || i == text.size() || text[i] != '\n') {
        return false;
    }
    mask = value & 0777;
    return true;
}
#endif

} // namespace

mode_t Current() {
#if defined(__linux__)
    if (mode_t mask = 0; ReadFromProc(mask)) {
        return mask;
    }
#endif
    return StartUpMask;
}

} // namespace twk::CreationMask
