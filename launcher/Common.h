#pragma once

#include <QFuture>
#include <QString>
#include <QUrl>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace twk::launcher {

// The launcher's helpers shared by its windows: the portal address, the client-folder picker, the
// child-process runner, the hand-off to the updater and the manual resource-database patch. Holds
// nothing between calls.
class Common {
public:
    static constexpr const char* UpdaterName = "TWK.Launcher.Updater";

    // The portal: "apiServer.txt" in the working folder when present, else the built-in address.
    // Raises InvalidDataException when that is not an absolute http or https address; an
    // unreadable file raises its read failure.
    static QUrl GetPortalAddress();

    // Asks for the client folder with a folder picker owned by topLevel; gives the local path of
    // the chosen folder, or the empty text when the picker was cancelled. Raises
    // ArgumentNullException for an absent owner.
    static QFuture<QString> ShowClientPathDialog(QWidget* topLevel);

    // Starts the program (a relative path is taken against the working folder) in its own folder
    // with the arguments, waits for it without a time limit and logs what it wrote. Blocks the
    // calling thread until the child has exited and both of its output streams have ended; gives
    // the exit code. A start failure is raised.
    static int RunProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments);

    // The program's file name on this platform (".exe" appended on Windows).
    static std::string GetProcessName(std::string_view name);

    // Starts the updater from the working folder with the launcher's process id as its one
    // argument and waits for it; the updater normally ends the launcher during the wait.
    static void UpdateLauncher(int launcherProcessId);

    // The client's "cd_image/rdb.db". Raises ArgumentException when the client folder, its
    // "cd_image" folder or the database is missing.
    static std::filesystem::path GetRdbFile(const std::filesystem::path& clientFolder);

    // Writes the patch file's records into the client's database and deletes the file. Raises
    // ArgumentException for a missing patch file, client folder or database, and the patch's own
    // failures; nothing is logged for them here.
    static void ApplyRdbPatch(const std::filesystem::path& clientFolder,
                              const std::filesystem::path& patchFile);

    // Paths between Qt's texts and the file system, UTF-8 on every platform.
    static std::filesystem::path ToPath(const QString& text);
    static QString FromPath(const std::filesystem::path& path);
};

} // namespace twk::launcher
