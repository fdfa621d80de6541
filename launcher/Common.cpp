#include "Common.h"

#include "BuildConfig.h"
#include "patching/RDBController.h"
#include "platform/Process.h"
#include "status/PortalAddress.h"
#include "support/Exceptions.h"
#include "support/Log.h"

#include <QFileDialog>
#include <QPromise>

#include <latch>
#include <memory>

namespace twk::launcher {

namespace fs = std::filesystem;

namespace {

std::string WithoutTrailingBackslashes(std::string_view argument) {
    while (!argument.empty() && argument.back() == '\\') {
        argument.remove_suffix(1);
    }
    return std::string(argument);
}

// A list of texts as the log shows one: ["a", "b"], each quoted with its own quotes escaped.
std::string RenderTextList(const std::vector<std::string>& texts) {
    std::string rendered = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) {
            rendered += ", ";
        }
        rendered += '"';
        for (const char c : texts[i]) {
            if (c == '"') {
                rendered += '\\';
            }
            rendered += c;
        }
        rendered += '"';
    }
    return rendered + "]";
}

// What the child wrote, kept until both of its streams have ended. Each buffer is written by its
// own stream's reader only and read once the latch has opened.
struct CapturedOutput {
    std::string standardOutput;
    std::string standardError;
    std::latch ended{2};
};

void Append(std::string& buffer, std::span<const std::string_view> lines) {
    for (const std::string_view line : lines) {
        buffer += line;
        buffer += '\n';
    }
}

} // namespace

QUrl Common::GetPortalAddress() {
    const std::string text = PortalAddress::ReadText(BuildConfig::PortalUrl);
    QUrl address(QString::fromStdString(text), QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.isRelative() || address.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        throw InvalidDataException("apiServer.txt must contain an absolute HTTP or HTTPS portal URL.");
    }
    address.setScheme(scheme);
    if (address.path().isEmpty()) {
        address.setPath(QStringLiteral("/"));
    }
    return address;
}

QFuture<QString> Common::ShowClientPathDialog(QWidget* topLevel) {
    if (!topLevel) {
        throw ArgumentNullException("topLevel");
    }
    auto* dialog = new QFileDialog(topLevel, QStringLiteral("Select Tarnwick Client Folder"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAttribute(Qt::WA_DeleteOnClose);

    auto promise = std::make_shared<QPromise<QString>>();
    promise->start();
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, promise](int result) {
        const QList<QUrl> chosen = result == QDialog::Accepted ? dialog->selectedUrls() : QList<QUrl>();
        // The local form of the address undoes its percent escapes (a blank in a folder name) and
        // leaves a "+" as it is.
        promise->addResult(chosen.size() == 1 ? chosen.front().toLocalFile() : QString());
        promise->finish();
    });
    dialog->open();
    return promise->future();
}

int Common::RunProcess(const fs::path& executable, const std::vector<std::string>& arguments) {
    std::vector<std::string> quoted;
    std::vector<std::string> passed;
    for (const std::string& argument : arguments) {
        passed.push_back(WithoutTrailingBackslashes(argument));
        quoted.push_back('"' + passed.back() + '"');
    }
    Log::Information("Starting process {Path} {Args}", executable, RenderTextList(quoted));

    ProcessStartInfo info;
    info.FileName = fs::absolute(executable);
    info.WorkingDirectory = info.FileName.parent_path();
    // Each argument goes to the child as one argument, just as the quoted command line would be
    // split, without a shell or a second round of splitting in between.
    info.Arguments = std::move(passed);
    info.RedirectStandardOutput = true;
    info.RedirectStandardError = true;

    auto output = std::make_shared<CapturedOutput>();
    ProcessEvents events;
    events.OutputLines = [output](std::span<const std::string_view> lines) {
        Append(output->standardOutput, lines);
    };
    events.OutputEnd = [output] { output->ended.count_down(); };
    events.ErrorLines = [output](std::span<const std::string_view> lines) {
        Append(output->standardError, lines);
    };
    events.ErrorEnd = [output] { output->ended.count_down(); };

    const Process process = Process::Start(info, std::move(events));
    // A status that cannot be read is reported as -1, a code no normal exit gives here.
    const int exitCode = process.WaitForExit().value_or(-1);
    output->ended.wait();

    Log::Information("Process exited with code {ExitCode}, STDOUT: {StdOut}, STDERR: {StdErr}", exitCode,
                     output->standardOutput, output->standardError);
    return exitCode;
}

std::string Common::GetProcessName(std::string_view name) {
    return Process::ProgramFileName(name);
}

void Common::UpdateLauncher(int launcherProcessId) {
    Log::Information("Starting launcher update process");
    // The updater tells how the update went in its own window and log, not by its exit code.
    RunProcess(GetProcessName(UpdaterName), {std::to_string(launcherProcessId)});
}

fs::path Common::GetRdbFile(const fs::path& clientFolder) {
    const std::string shown = clientFolder.string();
    if (!fs::is_directory(clientFolder)) {
        throw ArgumentException("Client directory " + shown + " does not exist");
    }
    const fs::path imageFolder = clientFolder / "cd_image";
    if (!fs::is_directory(imageFolder)) {
        throw ArgumentException("Client directory " + shown + " does not contain cd_image directory");
    }
    const fs::path database = imageFolder / "rdb.db";
    if (!fs::is_regular_file(database)) {
        throw ArgumentException("Client directory " + shown + " does not contain rdb.db");
    }
    return database;
}

void Common::ApplyRdbPatch(const fs::path& clientFolder, const fs::path& patchFile) {
    const fs::path fullPatch = fs::absolute(patchFile);
    const fs::path fullClient = fs::absolute(clientFolder);
    Log::Information("Applying resource database patch found at {Patch} to client installed at {Dir}",
                     fullPatch, fullClient);
    if (!fs::is_regular_file(patchFile)) {
        throw ArgumentException("Patch file " + patchFile.string() + " does not exist, unable to patch");
    }
    const fs::path database = GetRdbFile(clientFolder);
    if (!fs::is_regular_file(database)) {
        throw ArgumentException("Unable to find rdb.db in " + clientFolder.string() + ", unable to patch");
    }
    RDBController::ApplyRDBPatch(fullClient, fullPatch);
    Log::Information("Resource database patch applied");
}

fs::path Common::ToPath(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.constData()),
                                  static_cast<std::size_t>(utf8.size())));
}

QString Common::FromPath(const fs::path& path) {
    const std::u8string utf8 = path.u8string();
    return QString::fromUtf8(reinterpret_cast<const char*>(utf8.data()), static_cast<qsizetype>(utf8.size()));
}

} // namespace twk::launcher
