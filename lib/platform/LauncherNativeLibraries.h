#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace twk {

// Native libraries that the programs ship in "launcher-native" beside the executable. Libraries
// linked at build time reach that folder through the executable's run path
// (cmake/NativeSideFolder.cmake); this class routes those opened at run time.
class LauncherNativeLibraries {
public:
    static constexpr const char* SideFolderName = "launcher-native";
    // The SQLite binding, always routed first: the binding of its library, libsqlite3.so.0.
    static constexpr const char* SqliteBinding = "sqlite3";

    using Handle = void*;
    // Answers a library handle for a requested name, or null to let loading go on.
    using Resolver = std::function<Handle(std::string_view libraryName)>;

    // With a side folder beside the executable (in baseFolder), makes it the resolver of the SQLite
    // binding and of each named binding (once each, in order), and the fallback for any library
    // that fails to load by the platform's rules. Without the folder nothing is installed.
    static void Load(const std::vector<std::string>& bindings);
    static void Load(const std::vector<std::string>& bindings, const std::filesystem::path& baseFolder);

    // Loads the library found by FindLibrary; null when there is none or it does not load.
    static Handle Resolve(const std::filesystem::path& sideFolder, std::string_view name);
    // The first of name, name.dll, name.dylib, libname.dylib, name.so, libname.so that exists as
    // a file in the side folder; only the last component of name counts.
    static std::optional<std::filesystem::path> FindLibrary(const std::filesystem::path& sideFolder,
                                                            std::string_view name);

    // A binding's own resolver; false (nothing changed) when it already has one.
    static bool SetResolver(std::string_view binding, Resolver resolver);
    // Opens a library for a binding: its resolver first, then the platform's rules, then the
    // fallback. Null when all fail.
    static Handle Open(std::string_view binding, std::string_view name);
    // A library that code of this process asks for at run time (the programs' loader hook passes
    // every such request here): the side folder's copy, opened with the requested mode through the
    // binding's resolver, then the fallback. The binding is the library that asked: its file name
    // without "lib" and without what follows ".so" (Qt6Core for "libQt6Core.so.6"). Null when
    // neither supplies it: the hook then hands the request to the loader as the caller made it, so
    // that the loader still looks it up as that library would have it looked up (its own run
    // path, "$ORIGIN" meaning its folder). The side folder therefore comes before the platform's
    // rules for every library opened at run time.
    static Handle OpenAtRunTime(const char* name, int mode, const void* caller);
#if !defined(_WIN32)
    // The C library's own dlopen, which takes its caller from its return address. Not the
    // process's dlopen: in the programs that is their loader hook, and a sanitizer's run-time
    // library stands between with one of its own that would make itself the caller.
    using LoaderFunction = void* (*)(const char* name, int mode);
    static LoaderFunction Loader();
#endif
    // The binding that a library file stands for.
    static std::string BindingOf(const std::filesystem::path& library);
};

} // namespace twk
