#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

// The failure kinds of the system. Callers classify failures by kind (the download engine and
// the file retry do), so every failure the core raises is one of these, carrying its fixed message.
namespace twk {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message, std::exception_ptr inner = nullptr)
        : std::runtime_error(message), inner_(std::move(inner)) {}
    // Short type name used when a failure is written to the log.
    virtual const char* Kind() const noexcept { return "Exception"; }
    const std::exception_ptr& Inner() const noexcept { return inner_; }

private:
    std::exception_ptr inner_;
};

#define TWK_EXCEPTION_KIND(Name, Base)                                                                       \
    class Name : public Base {                                                                               \
    public:                                                                                                  \
        using Base::Base;                                                                                    \
        const char* Kind() const noexcept override { return #Name; }                                         \
    };

// An I/O failure, with the operating-system error code (errno) when one caused it.
class IOException : public Exception {
public:
    explicit IOException(const std::string& message, int errorCode = 0, std::exception_ptr inner = nullptr)
        : Exception(message, std::move(inner)), errorCode_(errorCode) {}
    const char* Kind() const noexcept override { return "IOException"; }
    int ErrorCode() const noexcept { return errorCode_; }

private:
    int errorCode_;
};

TWK_EXCEPTION_KIND(FileNotFoundException, IOException)
TWK_EXCEPTION_KIND(DirectoryNotFoundException, IOException)
TWK_EXCEPTION_KIND(PathTooLongException, IOException)
TWK_EXCEPTION_KIND(EndOfStreamException, IOException)
TWK_EXCEPTION_KIND(DownloadInProgressException, IOException)
TWK_EXCEPTION_KIND(DownloadDiskFullException, IOException)
TWK_EXCEPTION_KIND(TransientDownloadException, IOException)

class ArgumentException : public Exception {
public:
    ArgumentException(const std::string& message, std::string paramName = {}, std::exception_ptr inner = nullptr)
        : Exception(message, std::move(inner)), paramName_(std::move(paramName)) {}
    const char* Kind() const noexcept override { return "ArgumentException"; }
    const std::string& ParamName() const noexcept { return paramName_; }

private:
    std::string paramName_;
};

class ArgumentNullException : public ArgumentException {
public:
    explicit ArgumentNullException(std::string paramName, const std::string& message = "Value cannot be null.")
        : ArgumentException(message, std::move(paramName)) {}
    const char* Kind() const noexcept override { return "ArgumentNullException"; }
};

class ArgumentOutOfRangeException : public ArgumentException {
public:
    ArgumentOutOfRangeException(std::string paramName, const std::string& message,
                                std::optional<std::string> actualValue = std::nullopt)
        : ArgumentException(message, std::move(paramName)), actualValue_(std::move(actualValue)) {}
    const char* Kind() const noexcept override { return "ArgumentOutOfRangeException"; }
    // The rejected value in its text form, when the thrower had one.
    const std::optional<std::string>& ActualValue() const noexcept { return actualValue_; }

private:
    std::optional<std::string> actualValue_;
};

TWK_EXCEPTION_KIND(FormatException, Exception)
TWK_EXCEPTION_KIND(OverflowException, Exception)
TWK_EXCEPTION_KIND(InvalidDataException, Exception)
TWK_EXCEPTION_KIND(InvalidOperationException, Exception)
TWK_EXCEPTION_KIND(NotImplementedException, Exception)
TWK_EXCEPTION_KIND(UnauthorizedAccessException, Exception)
TWK_EXCEPTION_KIND(JsonException, Exception)
// A malformed or refused XML document (a document type declaration, a document over its size cap).
TWK_EXCEPTION_KIND(XmlException, Exception)
// A value of the wrong type for its target (a typed property setter of the Qt layer).
TWK_EXCEPTION_KIND(InvalidCastException, Exception)
// An absent value where a value is required (a property that cannot hold "nothing").
TWK_EXCEPTION_KIND(NullReferenceException, Exception)

class OperationCanceledException : public Exception {
public:
    explicit OperationCanceledException(const std::string& message = "The operation was canceled.")
        : Exception(message) {}
    const char* Kind() const noexcept override { return "OperationCanceledException"; }
};

class HttpRequestException : public Exception {
public:
    explicit HttpRequestException(const std::string& message, std::optional<int> statusCode = std::nullopt,
                                  bool timedOut = false, std::exception_ptr inner = nullptr)
        : Exception(message, std::move(inner)), statusCode_(statusCode), timedOut_(timedOut) {}
    const char* Kind() const noexcept override { return "HttpRequestException"; }
    // The response status when the failure is a status outside 200 to 299.
    const std::optional<int>& StatusCode() const noexcept { return statusCode_; }
    // True when the request's own time-out (or stall limit) ended it.
    bool TimedOut() const noexcept { return timedOut_; }

private:
    std::optional<int> statusCode_;
    bool timedOut_;
};

#undef TWK_EXCEPTION_KIND

// Raises the failure kind that matches an operating-system error code (errno):
// ENOENT and ENOTDIR as not-found kinds, EACCES/EPERM as access denied, ENAMETOOLONG as a
// too-long path, everything else as a plain I/O failure carrying the code.
[[noreturn]] void ThrowIOError(int errorCode, const std::string& message);

// The message for an errno, followed by the path in quotes, as the file operations report it.
std::string DescribeIOError(int errorCode, const std::string& path);

// "Kind: message" for a failure of any type, followed by its inner failures, one per line.
std::string DescribeException(const std::exception& ex);

} // namespace twk
