/*
 * Maps errno codes to failure kinds, formats errno messages with a path, and writes a failure
 * chain as text by following each Inner pointer.
 */
#include "support/Exceptions.h"

#include <cerrno>
#include <cstring>

namespace twk {

void ThrowIOError(int errorCode, const std::string& message) {
    switch (errorCode) {
    case ENOENT:
        throw FileNotFoundException(message, errorCode);
    case ENOTDIR:
        throw DirectoryNotFoundException(message, errorCode);
    case ENAMETOOLONG:
        throw PathTooLongException(message, errorCode);
    case EACCES:
    case EPERM:
        // The access-denied kind carries only the message; the errno is not kept.
        throw UnauthorizedAccessException(message);
    default:
        throw IOException(message, errorCode);
    }
}

std::string DescribeIOError(int errorCode, const std::string& path) {
    return std::string(std::strerror(errorCode)) + " : '" + path + "'";
}

namespace {

void Append(std::string& out, const std::exception& ex) {
    if (const auto* own = dynamic_cast<const Exception*>(&ex)) {
        out += own->Kind();
        out += ": ";
        out += own->what();
        // Rethrowing is the only way to reach the stored failure. An inner failure not derived
        // from std::exception is dropped silently and ends the chain.
        if (own->Inner()) {
            try {
                std::rethrow_exception(own->Inner());
            } catch (const std::exception& inner) {
                out += "\n ---> ";
                Append(out, inner);
            } catch (...) {
            }
        }
        return;
    }
    // A failure not of this system's kinds has no Inner, so the chain stops here.
    out += "std::exception: ";
    out += ex.what();
}

} // namespace

std::string DescribeException(const std::exception& ex) {
    std::string out;
    Append(out, ex);
    return out;
}

} // namespace twk
