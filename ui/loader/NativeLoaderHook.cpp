// The program's own dlopen. The executable exports it, so it stands before the loader's: every
// library opened at run time, by Qt's plugin loader or by any other library of the process, goes
// through the side-folder routing, which falls back to the loader's own rules.
#include <dlfcn.h>

#include "platform/LauncherNativeLibraries.h"

extern "C" void* dlopen(const char* file, int mode) noexcept {
    return twk::LauncherNativeLibraries::OpenAtRunTime(file, mode, __builtin_return_address(0));
}
