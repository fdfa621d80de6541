/*
 * Installs, updates, uninstalls and lists the addons of one game-client folder, keeping the live
 * addon folder and the receipt file inside it in step. Every public operation first takes the
 * operation lock through Begin. When the client is closed, Begin also puts back or deletes a
 * folder left over from an earlier commit. Install and Uninstall check the receipts and the
 * release, copy the live folder into a staging folder, make their change there, write the new
 * receipts into it and swap it in with two renames in Commit. RejectLinks and RejectTreeLinks are
 * run on the paths these steps read, move or delete, so that the steps do not go through symbolic
 * links.
 */
#include "addons/AddonInstallation.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "addons/AddonCompatibility.h"
#include "addons/AddonExtraction.h"
#include "addons/AddonJsonContext.h"
#include "client/ClientDataDirectory.h"
#include "client/GameClientService.h"
#include "platform/FileHandle.h"
#include "platform/UniqueFd.h"
#include "support/Exceptions.h"
#include "support/Sha256.h"
#include "support/Text.h"
#include "support/TextFile.h"
#include "support/Unicode.h"
#include "support/Xml.h"

namespace twk::addons {

namespace fs = std::filesystem;

namespace {

// Uses lstat, so a link is reported as a link instead of being followed. A missing path, or any
// other lstat failure, counts as not a link, which is why missing elements pass RejectLinks.
bool IsLink(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

} // namespace

void AddonInstallation::RejectLinks(const fs::path& path) {
    // Lexical normalisation resolves ".." in the text before anything is looked at. For example
    // "/x/a/../b" becomes "/x/b", and the walk then checks "/x/b", "/x" and "/".
    fs::path current = fs::absolute(path).lexically_normal();
    // A trailing separator leaves an empty filename ("/x/y/"). Its parent_path is "/x/y", so
    // stripping it makes the first check land on the folder itself.
    if (!current.has_filename() && current.has_relative_path()) {
        current = current.parent_path();
    }
    for (;;) {
        if (IsLink(current)) {
            throw IOException("Addon paths cannot traverse symbolic links: " + path.string(), ELOOP);
        }
        // The root has no relative path and is its own parent, so stopping here after checking it
        // is what ends the loop.
        if (!current.has_relative_path()) {
            return;
        }
        current = current.parent_path();
    }
}

void AddonInstallation::RejectTreeLinks(const fs::path& folder) {
    RejectLinks(folder);
    // The folders above each entry have been checked by the time the walk reaches it, and links
    // are never followed while descending, so looking at the entry itself is enough.
    std::error_code error;
    // The default options do not follow directory links, so a link is met as an entry and refused
    // before anything below it could be walked.
    fs::recursive_directory_iterator it(folder, error);
    // The error_code overloads stop the walk at the first failure. That failure is then raised
    // after the loop instead of being skipped.
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (IsLink(it->path())) {
            throw IOException("Addon paths cannot traverse symbolic links: " + it->path().string(), ELOOP);
        }
    }
    if (error) {
        ThrowIOError(error.value(), DescribeIOError(error.value(), folder.string()));
    }
}

} // namespace twk::addons

namespace twk::addons {

namespace {

// Shared by Begin and Commit, which both refuse to change folders while the client runs.
constexpr const char* CloseClientMessage = "Close Emberhold before managing addons.";

// Turns a std::filesystem error code into the project's IO exception, naming the path involved.
[[noreturn]] void ThrowFileSystem(const std::error_code& error, const fs::path& path) {
    ThrowIOError(error.value(), DescribeIOError(error.value(), path.string()));
}

// Whether anything has the name; a link is looked at itself, never followed.
bool Exists(const fs::path& path) {
    std::error_code error;
    // symlink_status gives the status of the link itself, so a dangling link still counts as
    // existing.
    const auto status = fs::symlink_status(path, error);
    // A missing element or a file used as a folder inside the path both mean "absent". Any other
    // failure, such as a denied permission, is raised instead of being read as absence.
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
        ThrowFileSystem(error, path);
    }
    return fs::exists(status);
}

bool IsFolder(const fs::path& path) {
    std::error_code error;
    // The error is dropped: a status that could not be read is not a directory, so failure and
    // links both give false.
    return fs::is_directory(fs::symlink_status(path, error));
}

void CreateFolders(const fs::path& folder) {
    std::error_code error;
    // Succeeds without error when the folder already exists, so callers can call it every time.
    fs::create_directories(folder, error);
    if (error) {
        ThrowFileSystem(error, folder);
    }
}

void Move(const fs::path& from, const fs::path& to) {
    std::error_code error;
    // The error names the source path, not the target.
    fs::rename(from, to, error);
    if (error) {
        ThrowFileSystem(error, from);
    }
}

void DeleteTree(const fs::path& folder) {
    std::error_code error;
    // Callers run RejectTreeLinks before this, so the tree being removed holds no links.
    fs::remove_all(folder, error);
    if (error) {
        ThrowFileSystem(error, folder);
    }
}

// The folders directly inside a folder, in the order the file system lists them. A link to a
// folder counts as a folder, so that the caller's link refusal sees it.
std::vector<fs::path> SubFolders(const fs::path& folder) {
    std::vector<fs::path> folders;
    std::error_code error;
    // Errors stop the listing and are raised after the loop.
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code statusError;
        // directory_entry::is_directory follows links, which is how a link to a folder gets
        // listed. An entry whose status cannot be read is left out, because statusError is never
        // checked.
        if (it->is_directory(statusError)) {
            folders.push_back(it->path());
        }
    }
    if (error) {
        ThrowFileSystem(error, folder);
    }
    return folders;
}

// Copies one file to a new name (never over an existing one). The copy's own errors (a full disk)
// are reported as they are, naming the file being written. Only regular files are copied: reading
// a pipe or a device in an addon folder would hang or never end.
void CopyFile(const fs::path& source, const fs::path& target) {
    // O_NOFOLLOW makes the open fail on a link. O_NONBLOCK keeps the open of a pipe from blocking
    // before fstat can refuse it.
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!in.IsOpen()) {
        ThrowIOError(errno, DescribeIOError(errno, source.string()));
    }
    struct stat info {};
    // The type is checked on the descriptor already open, so the file that passes the check is the
    // one that gets read.
    if (::fstat(in.Get(), &info) != 0) {
        ThrowIOError(errno, DescribeIOError(errno, source.string()));
    }
    if (!S_ISREG(info.st_mode)) {
        ThrowIOError(EINVAL, "Not a regular file : '" + source.string() + "'");
    }
    // CreateNew is the mode that keeps the copy from writing over an existing file.
    FileHandle out = FileHandle::Open(target, FileHandle::Mode::CreateNew);
    std::vector<char> buffer(65536);
    for (;;) {
        // Reads in 64 KiB blocks. An interrupted read is retried, and a read of 0 bytes marks the
        // end of the file.
        const ssize_t n = ::read(in.Get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowIOError(errno, DescribeIOError(errno, source.string()));
        }
        if (n == 0) {
            break;
        }
        out.Write(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    (void)!::fchmod(out.Native(), info.st_mode & 07777);
    out.Close();
}

std::optional<std::string> ReadManifestId(const fs::path& file) {
    // Only the root element is read, and reading is bounded by MaxManifestCharacters. A manifest
    // without an id attribute gives nullopt.
    const auto root = Xml::ReadRootElementFile(file, AddonExtraction::MaxManifestCharacters);
    const auto id = root.Attribute("id");
    return id ? std::optional<std::string>(*id) : std::nullopt;
}

// Dereferences Packages() and each Id() without checks, so it needs a release that has already
// passed ValidatePackages.
std::vector<std::string> PackageIdsOf(const AddonRelease& release) {
    std::vector<std::string> ids;
    for (const auto& package : *release.Packages()) {
        ids.push_back(*package->Id());
    }
    return ids;
}

bool Contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Dereferences each id without checks, which ReadReceipts makes possible by refusing receipts with
// null or invalid ids.
std::vector<std::string> OwnedIds(const InstalledAddon& receipt) {
    std::vector<std::string> ids;
    for (const auto& id : *receipt.PackageIds()) {
        ids.push_back(*id);
    }
    return ids;
}

} // namespace

// An empty running check is replaced by GameClientService::IsClientRunning, so ClientRuns always
// has something to call.
AddonInstallation::AddonInstallation(const fs::path& clientFolder, RunningCheck isClientRunning)
    : clientFolder_(fs::absolute(clientFolder).lexically_normal()),
      isClientRunning_(isClientRunning ? std::move(isClientRunning)
                                       : RunningCheck(GameClientService::IsClientRunning)) {
    // Same trailing-separator handling as RejectLinks, so "/games/client/" gives
    // "/games/client/UI/Addons" and not a path with an empty element.
    if (!clientFolder_.has_filename() && clientFolder_.has_relative_path()) {
        clientFolder_ = clientFolder_.parent_path();
    }
    addonFolder_ = clientFolder_ / "UI" / "Addons";
    managerFolder_ = clientFolder_ / ".addon-manager";
}

bool AddonInstallation::ClientRuns() const {
    return isClientRunning_();
}

// Examples: "my.addon" and "ui_kit-2.core" pass. "abc" fails (no dot), "a..b" fails, "My.addon"
// fails (upper case) and "twk.ui" fails (reserved prefix).
bool AddonInstallation::ValidId(std::optional<std::string_view> id) {
    if (!AddonExtraction::ValidSegment(id)) {
        return false;
    }
    const std::string_view text = *id;
    if (text.size() < 3 || text.size() > 128 || text.find('.') == std::string_view::npos ||
        text.front() == '.' || text.back() == '.' || text.find("..") != std::string_view::npos ||
        (text.size() >= 4 && text.starts_with("twk."))) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    });
}

void AddonInstallation::ValidatePackages(const AddonRelease& release) {
    // The release version must parse under the strict version rule, and that rule's own exception
    // propagates.
    AddonCompatibility::ParseVersion(release.Version());
    const auto& packages = release.Packages();
    // An absent list fails like an empty one.
    if (!packages || packages->empty() || packages->size() > MaxPackages) {
        throw InvalidDataException("A release must contain between 1 and 32 packages.");
    }
    for (const auto& package : *packages) {
        // An absent entry is metadata the installer cannot use, like an invalid one.
        if (!package || !ValidId(package->Id()) || package->Version() != release.Version() ||
            !AddonExtraction::ValidSegment(package->Folder())) {
            throw InvalidDataException("The catalog returned invalid package metadata.");
        }
        AddonCompatibility::ParseVersion(package->ApiVersion());
    }
    // This pass runs only after every entry has been shown to be non-null with a valid id and
    // folder, so the dereferences below are safe.
    std::set<std::string> ids;
    std::set<std::string> folders;
    for (const auto& package : *packages) {
        if (!ids.insert(*package->Id()).second ||
            !folders.insert(Unicode::FoldCase(*package->Folder())).second) {
            throw InvalidDataException("The release contains duplicate packages.");
        }
    }
    // Each package needs a non-null requirement list whose entries are all ids of this same
    // release. An empty list passes. For example, a package requiring "lib.core" fails unless some
    // package of the release has that id.
    for (const auto& package : *packages) {
        const auto& requirements = package->Requirements();
        const bool satisfied =
            requirements &&
            std::all_of(requirements->begin(), requirements->end(),
                        [&](const auto& requirement) { return requirement && ids.contains(*requirement); });
        if (!satisfied) {
            throw InvalidDataException("The release has dependencies missing from its ZIP.");
        }
    }
}

FileLock AddonInstallation::Begin(bool requireClosed) const {
    // The checks follow the order of use: the client folder is checked before the manager folder
    // is created inside it, and the lock file's path is checked before the lock is opened.
    RejectLinks(clientFolder_);
    CreateFolders(managerFolder_);
    RejectLinks(managerFolder_);
    const fs::path lockFile = managerFolder_ / LockFileName;
    RejectLinks(lockFile);
    // From here the lock goes with any failure, as the object unwinds.
    FileLock lock = FileLock::Acquire(lockFile);

    // Asked only once the lock is held, so the answer covers the whole locked operation up to
    // Commit's own second check.
    const bool running = ClientRuns();
    if (requireClosed && running) {
        throw IOException(CloseClientMessage);
    }
    const fs::path previous = PreviousFolder();
    RejectLinks(addonFolder_);
    RejectLinks(previous);
    // Returns before any Exists, Move or DeleteTree call, so a running client never sees its addon
    // folder moved.
    if (running) {
        // The client may be loading the addon folder right now: leave every folder as it is.
        return lock;
    }
    if (!Exists(addonFolder_) && Exists(previous)) {
        // A commit stopped between its two moves: the old folder is the one to put back.
        CreateFolders(addonFolder_.parent_path());
        Move(previous, addonFolder_);
    }
    // If both folders exist, the live one is kept and the leftover previous folder is removed. Its
    // links are checked first so that the deletion stays inside it.
    if (Exists(previous)) {
        RejectTreeLinks(previous);
        DeleteTree(previous);
    }
    return lock;
}

std::vector<InstalledAddon> AddonInstallation::ReadReceipts() const {
    const fs::path file = addonFolder_ / ReceiptFileName;
    RejectLinks(file);
    // A client folder without a receipt file has no managed addons, which gives an empty list.
    if (!Exists(file)) {
        return {};
    }
    std::error_code error;
    const auto length = fs::file_size(file, error);
    if (error) {
        ThrowFileSystem(error, file);
    }
    // The size is checked before reading so a huge file is never loaded.
    if (length > static_cast<std::uintmax_t>(MaxReceiptBytes)) {
        throw InvalidDataException("The addon installation record is too large.");
    }
    const std::string text = TextFile::ReadAll(file);
    // Checked again on the text itself, since the file can change between the size query and the
    // read.
    if (text.size() > static_cast<std::size_t>(MaxReceiptBytes)) {
        throw InvalidDataException("The addon installation record is too large.");
    }
    const auto parsed = AddonJsonContext::ReadReceipts(text);
    // A null element would be a receipt without identities; refuse it like a null record.
    if (!parsed ||
        std::any_of(parsed->begin(), parsed->end(), [](const auto& r) { return !r.has_value(); })) {
        throw InvalidDataException("The addon installation record is invalid.");
    }

    std::vector<InstalledAddon> receipts;
    std::set<Guid> listings;
    for (const auto& receipt : *parsed) {
        const auto& ids = receipt->PackageIds();
        // Each receipt needs a listing id unseen so far and a non-empty list of ids that all pass
        // ValidId.
        if (!listings.insert(receipt->ListingId()).second || !ids || ids->empty() ||
            !std::all_of(ids->begin(), ids->end(), [](const auto& id) { return ValidId(id); })) {
            throw InvalidDataException("The addon installation record contains invalid identities.");
        }
        receipts.push_back(*receipt);
    }
    // Across all receipts, each package id may have only one owner, which is what lets
    // RemovePackages delete a receipt's folders without touching another addon's.
    std::set<std::string> owned;
    for (const auto& receipt : receipts) {
        for (const auto& id : *receipt.PackageIds()) {
            if (!owned.insert(*id).second) {
                throw InvalidDataException(
                    "The addon installation record contains duplicate package ownership.");
            }
        }
    }
    return receipts;
}

void AddonInstallation::WriteReceipts(const fs::path& folder, const std::vector<InstalledAddon>& receipts) {
    // Written into the given folder, the staging one during ApplyStaged, so the receipts move
    // together with the folders they describe.
    TextFile::WriteAll(folder / ReceiptFileName, AddonJsonContext::WriteReceipts(receipts));
}

void AddonInstallation::CheckConflicts(const AddonRelease& release, const InstalledAddon* existing,
                                       const std::vector<InstalledAddon>& receipts) const {
    const std::vector<std::string> newIds = PackageIdsOf(release);
    for (const auto& receipt : receipts) {
        // The listing being updated is skipped: its packages are about to be replaced, so sharing
        // ids with it is not a conflict.
        if (existing != nullptr && receipt.ListingId() == existing->ListingId()) {
            continue;
        }
        for (const auto& id : *receipt.PackageIds()) {
            if (Contains(newIds, *id)) {
                throw IOException("Another installed addon owns a package in this release.");
            }
        }
    }
    const std::vector<std::string> ownedNames =
        existing != nullptr ? OwnedIds(*existing) : std::vector<std::string>{};

    // Two roots are scanned: the live addon folder and "ui-packages" in the client data directory.
    // Only the first gets the owned-name skip and the unmanaged-folder check.
    const fs::path roots[] = {addonFolder_, ClientDataDirectory::GetPath() / "ui-packages"};
    for (const auto& root : roots) {
        // Compares addresses to tell whether this is the first array element.
        const bool isAddonFolder = &root == &roots[0];
        RejectLinks(root);
        if (!Exists(root)) {
            continue;
        }
        for (const auto& folder : SubFolders(root)) {
            RejectLinks(folder);
            const std::string name = folder.filename().string();
            // Folders named after ids the updated receipt owns are skipped, since RemovePackages
            // deletes them in the staging copy.
            if (isAddonFolder && Contains(ownedNames, name)) {
                continue;
            }
            const fs::path manifest = folder / "package.xml";
            RejectLinks(manifest);
            if (Exists(manifest)) {
                const auto id = ReadManifestId(manifest);
                // A manifest whose id matches a new package means that package is already
                // installed in a folder no receipt owns.
                if (id && Contains(newIds, *id)) {
                    throw IOException(
                        "Package '" + *id +
                        "' is already installed outside this managed addon: " + folder.string());
                }
            }
            // A folder in the addon root named like a new package id, but owned by no receipt, is
            // refused as well.
            if (isAddonFolder && Contains(newIds, name)) {
                throw IOException("An unmanaged directory already exists: " + folder.string());
            }
        }
    }
}

// Copies recursively, creating each folder before copying its contents into it.
void AddonInstallation::CopyTree(const fs::path& source, const fs::path& destination) {
    RejectLinks(source);
    std::error_code error;
    fs::directory_iterator it(source, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const fs::path& entry = it->path();
        // Each entry is checked before it is copied, so a link anywhere in the tree stops the
        // copy.
        RejectLinks(entry);
        const fs::path target = destination / entry.filename();
        if (IsFolder(entry)) {
            std::error_code createError;
            // create_directory returns false without an error when the target already exists. That
            // case is reported as file_exists so an existing folder is never merged into.
            if (!fs::create_directory(target, createError)) {
                ThrowFileSystem(createError ? createError : std::make_error_code(std::errc::file_exists),
                                target);
            }
            CopyTree(entry, target);
        } else {
            // Anything that is not a folder goes to CopyFile, which refuses all but regular files.
            CopyFile(entry, target);
        }
    }
    if (error) {
        ThrowFileSystem(error, source);
    }
}

fs::path AddonInstallation::PrepareSnapshot() const {
    const fs::path staging = StagingFolder();
    // A staging folder left by an interrupted operation is removed first, after its links are
    // checked.
    if (Exists(staging)) {
        RejectTreeLinks(staging);
        DeleteTree(staging);
    }
    std::error_code error;
    // As in CopyTree, a false result with no error means the folder already exists.
    if (!fs::create_directory(staging, error)) {
        ThrowFileSystem(error ? error : std::make_error_code(std::errc::file_exists), staging);
    }
    // Without a live addon folder, the snapshot stays empty and the commit creates the addon
    // folder from it.
    if (Exists(addonFolder_)) {
        CopyTree(addonFolder_, staging);
    }
    return staging;
}

void AddonInstallation::RemovePackages(const fs::path& folder, const InstalledAddon* receipt) {
    // A null receipt means a first install, so there is nothing to remove.
    if (receipt == nullptr) {
        return;
    }
    for (const auto& id : *receipt->PackageIds()) {
        const fs::path package = folder / *id;
        // Deletes folder/<id> for each owned id. An id with no such folder, or one that is not a
        // real folder, is skipped.
        if (IsFolder(package)) {
            RejectTreeLinks(package);
            DeleteTree(package);
        }
    }
}

void AddonInstallation::Commit(const fs::path& staging) const {
    // The client may have been started since Begin; nothing has been moved yet.
    if (ClientRuns()) {
        throw IOException(CloseClientMessage);
    }
    CreateFolders(addonFolder_.parent_path());
    const fs::path previous = PreviousFolder();
    // Between this move and the next, no live addon folder exists. If the process stops there,
    // Begin's repair moves the previous folder back.
    if (Exists(addonFolder_)) {
        Move(addonFolder_, previous);
    }
    try {
        Move(staging, addonFolder_);
    } catch (...) {
        // The old folder is moved back only if it was moved away. A failed first move throws
        // before this try, so the live folder was never moved.
        if (Exists(previous)) {
            // Should this move fail too, the next Begin puts the folder back.
            std::error_code ignored;
            fs::rename(previous, addonFolder_, ignored);
        }
        throw;
    }
}

namespace {

// Deletes the staging folder when an operation ends early. The failure that ended it is the one
// to report, so a failure of this clean-up is left for the next staging to deal with.
void DiscardStaging(const fs::path& staging) noexcept {
    // Errors are dropped on purpose, so the original exception is the one that propagates.
    std::error_code ignored;
    fs::remove_all(staging, ignored);
}

} // namespace

// A change of the addon folders: made on a snapshot in the staging folder, which then takes the
// live folder's place in one commit, or is discarded whole.
void AddonInstallation::ApplyStaged(
    const std::function<std::vector<InstalledAddon>(const fs::path& staging)>& change) const {
    const fs::path staging = StagingFolder();
    try {
        // The order matters: a fresh snapshot, the caller's change, the new receipts written into
        // the snapshot, then the swap. A failure at any step discards the staging folder and
        // leaves the live one as it was.
        PrepareSnapshot();
        WriteReceipts(staging, change(staging));
        Commit(staging);
    } catch (...) {
        DiscardStaging(staging);
        throw;
    }
    // After a successful commit the staging folder has become the live one, so this normally finds
    // nothing.
    if (Exists(staging)) {
        DeleteTree(staging);
    }
}

void AddonInstallation::Install(const AddonListing& listing, std::string_view archive,
                                bool acceptWarning) const {
    // Begin(true) refuses to run while the client runs. The lock is released when this object goes
    // out of scope, at the end of Install or on any throw.
    FileLock lock = Begin(true);
    const auto& release = listing.LatestRelease();
    if (!release) {
        throw InvalidDataException("No release is available.");
    }
    ValidatePackages(*release);

    const fs::path apiFile = clientFolder_ / ApiVersionFileName;
    if (!Exists(apiFile)) {
        throw IOException("Update Emberhold before managing addons; addon API metadata is missing.");
    }
    // Surrounding white space is trimmed, so a trailing newline in the version file is ignored.
    const std::string clientApi(Unicode::Trim(TextFile::ReadAll(apiFile)));
    if (AddonCompatibility::NeedsWarning(clientApi, *release->Packages()) && !acceptWarning) {
        throw InvalidOperationException(
            "This addon targets a different addon API version. Confirmation is required.");
    }

    // Refuses archives over MaxArchiveBytes (32 MiB), a negative declared size, and any size other
    // than the declared one.
    if (archive.size() > static_cast<std::size_t>(MaxArchiveBytes) || release->Bytes() < 0 ||
        archive.size() != static_cast<std::uint64_t>(release->Bytes())) {
        throw InvalidDataException("The addon ZIP size does not match the release.");
    }
    // The digest is compared ignoring case, so a catalog value in upper-case hex still matches. A
    // missing catalog digest fails.
    const std::string digest = Sha256::Hex(Sha256::Of(archive));
    if (!release->Sha256() || !Text::EqualsIgnoreCase(digest, *release->Sha256())) {
        throw InvalidDataException("The addon ZIP checksum does not match the release.");
    }

    const std::vector<InstalledAddon> receipts = ReadReceipts();
    const auto found = std::find_if(receipts.begin(), receipts.end(),
                                    [&](const InstalledAddon& r) { return r.ListingId() == listing.Id(); });
    const InstalledAddon* existing = found != receipts.end() ? &*found : nullptr;
    // Only a strictly older release is refused, so reinstalling the same version is allowed.
    if (existing != nullptr && AddonCompatibility::ParseVersion(release->Version()) <
                                   AddonCompatibility::ParseVersion(existing->Version())) {
        throw InvalidDataException("The catalog release is older than your installed version.");
    }
    CheckConflicts(*release, existing, receipts);

    // Runs on the staging copy. The old package folders are removed before the archive is
    // extracted there, so files dropped by the new release do not remain.
    ApplyStaged([&](const fs::path& staging) {
        RemovePackages(staging, existing);
        AddonExtraction::Extract(archive, staging, *release);

        std::vector<InstalledAddon> updated;
        for (const auto& receipt : receipts) {
            // This listing's old receipt is dropped and the new one is appended, so an update
            // moves the receipt to the end of the stored order.
            if (receipt.ListingId() != listing.Id()) {
                updated.push_back(receipt);
            }
        }
        std::vector<std::optional<std::string>> packageIds;
        for (const auto& id : PackageIdsOf(*release)) {
            packageIds.emplace_back(id);
        }
        updated.emplace_back(listing.Id(), release->Id(), listing.Name(), release->Version(),
                             std::move(packageIds));
        return updated;
    });
}

void AddonInstallation::Uninstall(const Guid& listingId) const {
    // The lock from Begin(true) is held for the whole uninstall.
    FileLock lock = Begin(true);
    const std::vector<InstalledAddon> receipts = ReadReceipts();
    const auto found = std::find_if(receipts.begin(), receipts.end(),
                                    [&](const InstalledAddon& r) { return r.ListingId() == listingId; });
    if (found == receipts.end()) {
        throw InvalidOperationException("This addon is not managed by the launcher.");
    }
    ApplyStaged([&](const fs::path& staging) {
        // &*found points into receipts, which lives until ApplyStaged returns.
        RemovePackages(staging, &*found);
        std::vector<InstalledAddon> remaining;
        for (const auto& receipt : receipts) {
            if (receipt.ListingId() != listingId) {
                remaining.push_back(receipt);
            }
        }
        return remaining;
    });
}

std::vector<InstalledAddon> AddonInstallation::Installed() const {
    // Begin(false) works while the client runs. It repairs and deletes leftovers only when the
    // client is closed.
    FileLock lock = Begin(false);
    return ReadReceipts();
}

std::vector<std::string> AddonInstallation::UnmanagedDirectories() const {
    FileLock lock = Begin(false);
    const std::vector<InstalledAddon> receipts = ReadReceipts();
    std::set<std::string> owned;
    for (const auto& receipt : receipts) {
        for (const auto& id : *receipt.PackageIds()) {
            owned.insert(*id);
        }
    }
    std::vector<std::string> unmanaged;
    if (!Exists(addonFolder_)) {
        return unmanaged;
    }
    // SubFolders also lists links to folders, so such a link appears here when no receipt owns its
    // name.
    for (const auto& folder : SubFolders(addonFolder_)) {
        if (!owned.contains(folder.filename().string())) {
            unmanaged.push_back(folder.string());
        }
    }
    // std::string comparison sorts by byte value, giving the ordinal order.
    std::sort(unmanaged.begin(), unmanaged.end());
    return unmanaged;
}

std::shared_ptr<void> AddonInstallation::GuardLaunch() {
    // A client folder in which no addon operation ever ran has no lock to honour.
    if (!Exists(managerFolder_)) {
        return nullptr;
    }
    // The FileLock is held inside the shared pointer and released when its last copy goes.
    return std::make_shared<FileLock>(Begin(false));
}

LaunchGuardFactory AddonInstallation::LaunchGuards() {
    // Each guard is a new installer with the default running check.
    return [](const std::string& clientFolder) -> std::unique_ptr<ILaunchGuard> {
        return std::make_unique<AddonInstallation>(clientFolder);
    };
}

} // namespace twk::addons
