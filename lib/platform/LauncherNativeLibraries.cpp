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

// A binding's own resolver and the process-wide fallback, either of them empty.
struct Route {
    LauncherNativeLibraries::Resolver Own;
    LauncherNativeLibraries::Resolver Fallback;
};

Route RouteOf(std::string_view binding) {
    auto& routes = Routes();
    std::lock_guard lock(routes.Mutex);
    Route route{{}, routes.Fallback};
    if (const auto it = routes.Bindings.find(binding); it != routes.Bindings.end()) {
        route.Own = it->second;
    }
    return route;
}

// The resolver that Load installs. A type of its own, so that a request is not taken to the same
// folder twice (once by a binding's resolver, once by the fallback): a library there that does
// not load would be reported twice.
struct SideFolderResolver {
    fs::path Folder;
    LauncherNativeLibraries::Handle operator()(std::string_view name) const {
        return LauncherNativeLibraries::Resolve(Folder, name);
    }
};

bool SameFolder(const LauncherNativeLibraries::Resolver& a, const LauncherNativeLibraries::Resolver& b) {
    const auto* first = a.target<SideFolderResolver>();
    const auto* second = b.target<SideFolderResolver>();
    return first != nullptr && second != nullptr && first->Folder == second->Folder;
}

#if !defined(_WIN32)
// The mode of the run-time request being served on this thread; the default for the others.
thread_local int requestedMode = RTLD_NOW | RTLD_LOCAL;
#endif

LauncherNativeLibraries::Handle OpenPath(const std::string& path) {
#if defined(_WIN32)
    return reinterpret_cast<LauncherNativeLibraries::Handle>(LoadLibraryA(path.c_str()));
#else
    return LauncherNativeLibraries::Loader()(path.c_str(), requestedMode);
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
    const Resolver resolver = SideFolderResolver{sideFolder};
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
    const Route route = RouteOf(binding);
    if (route.Own) {
        if (Handle handle = route.Own(name)) {
            return handle;
        }
    }
    if (Handle handle = OpenPath(std::string(name))) {
        return handle;
    }
    return route.Fallback ? route.Fallback(name) : nullptr;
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
        return nullptr;
    }
    std::string binding;
    Dl_info info{};
    if (caller != nullptr && ::dladdr(caller, &info) != 0 && info.dli_fname != nullptr) {
        binding = BindingOf(info.dli_fname);
    }
    const Route route = RouteOf(binding);
    const int outer = requestedMode;
    requestedMode = mode;
    Handle handle = route.Own ? route.Own(name) : nullptr;
    if (handle == nullptr && route.Fallback && !SameFolder(route.Own, route.Fallback)) {
        handle = route.Fallback(name);
    }
    requestedMode = outer;
    return handle;
#endif
}

#if !defined(_WIN32)
LauncherNativeLibraries::LoaderFunction LauncherNativeLibraries::Loader() {
    static const LoaderFunction loader = [] {
        // Found in the C library itself. The next dlopen after this program (the C library's, or
        // the sanitizer's) is good enough to ask for that library's handle: a request that loads
        // nothing needs no caller.
        const auto next = reinterpret_cast<LoaderFunction>(::dlsym(RTLD_NEXT, "dlopen"));
        void* library = next != nullptr ? next("libc.so.6", RTLD_LAZY | RTLD_NOLOAD) : nullptr;
        const auto own =
            library != nullptr ? reinterpret_cast<LoaderFunction>(::dlsym(library, "dlopen")) : nullptr;
        if (own != nullptr) {
            return own;
        }
        return next != nullptr ? next : &::dlopen;
    }();
    return loader;
}
#endif

} // namespace twk
