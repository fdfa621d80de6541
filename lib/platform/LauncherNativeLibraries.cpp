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

LauncherNativeLibraries::Handle OpenPath(const std::string& path) {
#if defined(_WIN32)
    return reinterpret_cast<LauncherNativeLibraries::Handle>(LoadLibraryA(path.c_str()));
#else
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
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

} // namespace twk
