#include "platform/LauncherNativeLibraries.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/Process.h"
#include "support/Log.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace twk {

namespace fs = std::filesystem;

namespace {

struct Routing {
    std::mutex Mutex;
    std::map<std::string, LauncherNativeLibraries::Resolver, std::less<>> Bindings;
    LauncherNativeLibraries::Resolver Fallback;
};

Routing& Routes() {
    // Never destroyed: a library may be opened from any thread until the very end.
    static auto* routing = new Routing();
    return *routing;
}

#if !defined(_WIN32)
// The mode of the run-time request being served on this thread; the default for the others.
thread_local int requestedMode = RTLD_NOW | RTLD_LOCAL;

// The loader's own dlopen: in a program whose loader hook is this process's dlopen, a plain call
// would come back to the hook.
using DlopenFunction = void* (*)(const char*, int);
DlopenFunction LoaderDlopen() {
    static const DlopenFunction loader = [] {
        auto next = reinterpret_cast<DlopenFunction>(::dlsym(RTLD_NEXT, "dlopen"));
        return next != nullptr ? next : &::dlopen;
    }();
    return loader;
}
#endif

LauncherNativeLibraries::Handle OpenPath(const std::string& path) {
#if defined(_WIN32)
    return reinterpret_cast<LauncherNativeLibraries::Handle>(LoadLibraryA(path.c_str()));
#else
    return LoaderDlopen()(path.c_str(), requestedMode);
#endif
}

} // namespace

void LauncherNativeLibraries::Load(const std::vector<std::string>& bindings) {
    Load(bindings, Process::CurrentExecutableFolder());
}

void LauncherNativeLibraries::Load(const std::vector<std::string>& bindings, const fs::path& baseFolder) {
    const fs::path sideFolder = baseFolder / SideFolderName;
    std::error_code ec;
    if (!fs::is_directory(sideFolder, ec)) {
        return;
    }
    const Resolver resolver = [sideFolder](std::string_view name) { return Resolve(sideFolder, name); };
    std::vector<std::string> routed{SqliteBinding};
    for (const auto& binding : bindings) {
        if (std::find(routed.begin(), routed.end(), binding) == routed.end()) {
            routed.push_back(binding);
        }
    }
    for (const auto& binding : routed) {
        if (!SetResolver(binding, resolver)) {
            Log::Warning("{Assembly} already has a native library resolver", binding);
        }
    }
    auto& routes = Routes();
    std::lock_guard lock(routes.Mutex);
    routes.Fallback = resolver;
}

std::optional<fs::path> LauncherNativeLibraries::FindLibrary(const fs::path& sideFolder,
                                                             std::string_view name) {
    const std::string n = fs::path(name).filename().string();
    for (const std::string& candidate :
         {n, n + ".dll", n + ".dylib", "lib" + n + ".dylib", n + ".so", "lib" + n + ".so"}) {
        const fs::path path = sideFolder / candidate;
        std::error_code ec;
        if (fs::is_regular_file(path, ec)) {
            return path;
        }
    }
    return std::nullopt;
}

LauncherNativeLibraries::Handle LauncherNativeLibraries::Resolve(const fs::path& sideFolder,
                                                                 std::string_view name) {
    const auto library = FindLibrary(sideFolder, name);
    if (!library) {
        return nullptr;
    }
    if (Handle handle = OpenPath(library->string())) {
        Log::Information("Native library {Name} loaded from {Library}", name, *library);
        return handle;
    }
    Log::Warning("Could not load native library {Library}", *library);
    return nullptr;
}

bool LauncherNativeLibraries::SetResolver(std::string_view binding, Resolver resolver) {
    auto& routes = Routes();
    std::lock_guard lock(routes.Mutex);
    return routes.Bindings.emplace(std::string(binding), std::move(resolver)).second;
}

LauncherNativeLibraries::Handle LauncherNativeLibraries::Open(std::string_view binding,
                                                              std::string_view name) {
    Resolver own;
    Resolver fallback;
    {
        auto& routes = Routes();
        std::lock_guard lock(routes.Mutex);
        if (const auto it = routes.Bindings.find(binding); it != routes.Bindings.end()) {
            own = it->second;
        }
        fallback = routes.Fallback;
    }
    if (own) {
        if (Handle handle = own(name)) {
            return handle;
        }
    }
    if (Handle handle = OpenPath(std::string(name))) {
        return handle;
    }
    return fallback ? fallback(name) : nullptr;
}

std::string LauncherNativeLibraries::BindingOf(const fs::path& library) {
    std::string name = library.filename().string();
    if (name.starts_with("lib")) {
        name.erase(0, 3);
    }
    if (const auto so = name.find(".so"); so != std::string::npos) {
        name.erase(so);
    } else if (const auto dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) {
        name.erase(dot); // ".dylib", ".dll"
    }
    return name;
}

LauncherNativeLibraries::Handle LauncherNativeLibraries::OpenAtRunTime(const char* name, int mode,
                                                                       const void* caller) {
#if defined(_WIN32)
    (void)mode;
    (void)caller;
    return name != nullptr ? Open({}, name) : nullptr;
#else
    // The process itself, and questions whether a library is loaded, are never routed.
    if (name == nullptr || (mode & RTLD_NOLOAD) != 0) {
        return LoaderDlopen()(name, mode);
    }
    std::string binding;
    Dl_info info{};
    if (caller != nullptr && ::dladdr(caller, &info) != 0 && info.dli_fname != nullptr) {
        binding = BindingOf(info.dli_fname);
    }
    const int outer = requestedMode;
    requestedMode = mode;
    Handle handle = Open(binding, name);
    requestedMode = outer;
    return handle;
#endif
}

} // namespace twk
