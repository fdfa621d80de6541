#include "support/ZipArchive.h"

#include <cerrno>
#include <utility>
#include <zip.h>

#include "support/Exceptions.h"

namespace twk {

ZipArchive ZipArchive::OpenRead(const std::filesystem::path& path) {
    int error = 0;
    zip_t* handle = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (handle == nullptr) {
        zip_error_t info;
        zip_error_init_with_code(&info, error);
        const std::string reason = zip_error_strerror(&info);
        const int systemError = zip_error_code_system(&info);
        zip_error_fini(&info);
        if (error == ZIP_ER_NOENT) {
            throw FileNotFoundException("Could not find file '" + path.string() + "'.", ENOENT);
        }
        if (error == ZIP_ER_OPEN || error == ZIP_ER_READ || error == ZIP_ER_SEEK) {
            ThrowIOError(systemError, DescribeIOError(systemError, path.string()));
        }
        throw InvalidDataException("Cannot read ZIP archive '" + path.string() + "': " + reason);
    }
    return ZipArchive(handle, path);
}

ZipArchive ZipArchive::OpenMemory(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* handle = source == nullptr ? nullptr : zip_open_from_source(source, ZIP_RDONLY, &error);
    if (handle == nullptr) {
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        if (source != nullptr) {
            zip_source_free(source);
        }
        throw InvalidDataException("Cannot read ZIP archive: " + reason);
    }
    zip_error_fini(&error);
    return ZipArchive(handle, {});
}

ZipArchive::ZipArchive(ZipArchive&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) {
            zip_discard(handle_);
        }
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
    }
    return *this;
}

ZipArchive::~ZipArchive() {
    if (handle_ != nullptr) {
        zip_discard(handle_);
    }
}

} // namespace twk
