/*
 * Tests FileRetry::Execute. It runs an action up to a given number of tries, pauses between them,
 * and tells a callback the try number and failure before each retry. It rethrows the last try's
 * failure unchanged, and it passes on at once any failure that IsTransientLock rejects. The
 * value-returning Execute<T> is tested the same way. The helpers build an action that throws
 * IOException on its first n calls, and record the numbers the callback receives into a shared
 * Tries.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/file.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "files/FileRetry.h"
#include "support/Exceptions.h"
#include "support/TempDir.h"

using namespace twk;
using namespace std::chrono_literals;

namespace {

// Shared by the action and the callback: Calls counts runs of the action and Retried collects each
// attempt number the callback was given.
struct Tries {
    int Calls = 0;
    std::vector<int> Retried;
};

// An action that fails with a transient I/O failure on its first `failures` tries.
std::function<void()> FailingFirst(Tries& run, int failures) {
    // Captures the Tries by reference, so the Tries must outlive every call of the returned
    // function.
    return [&run, failures] {
        ++run.Calls;
        if (run.Calls <= failures) {
            // The call number in the message lets a test tell which try's failure escaped.
            throw IOException("busy " + std::to_string(run.Calls));
        }
    };
}

FileRetry::RetryCallback Record(Tries& run) {
    return [&run](int attempt, const std::exception&) { run.Retried.push_back(attempt); };
}

// Returns 1 to n; OneTo(0) is empty, which is the expected retry list when the first try succeeds.
std::vector<int> OneTo(int n) {
    std::vector<int> v;
    for (int i = 1; i <= n; ++i) {
        v.push_back(i);
    }
    return v;
}

} // namespace

TEST(FileRetry, CountsTriesNotRetries) {
    struct Case {
        int Attempts;
        int Failures;
        bool Succeeds;
        int Calls;
    };
    // Case{3, 1, true, 2} traces as: try 1 throws, the callback gets 1, try 2 succeeds, so Calls
    // is 2 and Retried is {1}. Case{60, 60, false, 60} runs all 60 tries, the callback gets 1 to
    // 59 but not 60, and "busy 60" propagates.
    for (const Case c : {Case{1, 0, true, 1}, Case{1, 1, false, 1}, Case{60, 59, true, 60},
                         Case{60, 60, false, 60}, Case{3, 1, true, 2}}) {
        SCOPED_TRACE(testing::Message() << "attempts " << c.Attempts << ", failures " << c.Failures);
        Tries run;
        if (c.Succeeds) {
            // A zero pause keeps the 60-try cases fast.
            FileRetry::Execute(FailingFirst(run, c.Failures), c.Attempts, 0ms, Record(run));
        } else {
            // The failure that propagates is the last try's own, unchanged.
            try {
                FileRetry::Execute(FailingFirst(run, c.Failures), c.Attempts, 0ms, Record(run));
                ADD_FAILURE() << "expected the last failure";
            } catch (const IOException& ex) {
                // The exact message shows that the last try's own exception escapes, not an
                // earlier one or a wrapper.
                EXPECT_STREQ(ex.what(), ("busy " + std::to_string(c.Attempts)).c_str());
            }
        }
        EXPECT_EQ(run.Calls, c.Calls);
        // The callback fires between tries only, so one number fewer than the calls.
        EXPECT_EQ(run.Retried, OneTo(c.Calls - 1));
    }
}

TEST(FileRetry, RefusesBadArgumentsWithoutRunning) {
    Tries run;
    // Zero and negative counts are refused before any try, naming the "attempts" parameter;
    // run.Calls staying 0 proves the action never ran.
    for (int attempts : {0, -5}) {
        try {
            FileRetry::Execute(FailingFirst(run, 0), attempts, 0ms);
            ADD_FAILURE() << "expected a refusal";
        } catch (const ArgumentOutOfRangeException& ex) {
            EXPECT_EQ(ex.ParamName(), "attempts");
        }
    }
    EXPECT_EQ(run.Calls, 0);
    try {
        // An empty std::function is refused as a null "action" rather than called.
        FileRetry::Execute(std::function<void()>{});
        ADD_FAILURE() << "expected a refusal";
    } catch (const ArgumentNullException& ex) {
        EXPECT_EQ(ex.ParamName(), "action");
    }
}

TEST(FileRetry, FinalFailurePropagatesAtOnce) {
    Tries run;
    const auto start = std::chrono::steady_clock::now();
    // FileNotFoundException is not transient, so it escapes after one call, with no callback and
    // no pause.
    EXPECT_THROW(FileRetry::Execute(
                     [&] {
                         ++run.Calls;
                         throw FileNotFoundException("gone", ENOENT);
                     },
                     Record(run)),
                 FileNotFoundException);
    EXPECT_EQ(run.Calls, 1);
    EXPECT_TRUE(run.Retried.empty());
    // 400ms allows for scheduling but would catch a pause taken before a final failure.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 400ms);
}

TEST(FileRetry, PausesBetweenTries) {
    Tries run;
    const auto start = std::chrono::steady_clock::now();
    // Two failures with 40ms pauses mean two pauses, so at least 80ms pass.
    FileRetry::Execute(FailingFirst(run, 2), 3, 40ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 80ms);
    EXPECT_EQ(run.Calls, 3);
}

TEST(FileRetry, ClassifiesFailures) {
    struct Case {
        const char* Name;
        std::exception_ptr Failure;
        bool Transient;
    };
    // Missing-path kinds, a full disk, access denied, arguments, cancellation and non-I/O
    // exceptions are not transient. A plain IOException, a derived I/O kind, and EBUSY, ETXTBSY or
    // EWOULDBLOCK are transient, even when they arrive as a std::system_error or filesystem_error.
    const Case cases[] = {
        {"file not found", std::make_exception_ptr(FileNotFoundException("x", ENOENT)), false},
        {"directory not found", std::make_exception_ptr(DirectoryNotFoundException("x", ENOTDIR)), false},
        {"path too long", std::make_exception_ptr(PathTooLongException("x", ENAMETOOLONG)), false},
        {"plain I/O failure", std::make_exception_ptr(IOException("x")), true},
        {"derived I/O kind", std::make_exception_ptr(EndOfStreamException("x")), true},
        {"busy file", std::make_exception_ptr(IOException("x", EBUSY)), true},
        {"running executable", std::make_exception_ptr(IOException("x", ETXTBSY)), true},
        {"lock would block", std::make_exception_ptr(IOException("x", EWOULDBLOCK)), true},
        {"disk full", std::make_exception_ptr(IOException("x", ENOSPC)), false},
        {"access denied", std::make_exception_ptr(UnauthorizedAccessException("x")), false},
        {"argument", std::make_exception_ptr(ArgumentException("x")), false},
        {"cancellation", std::make_exception_ptr(OperationCanceledException()), false},
        {"OS error busy", std::make_exception_ptr(std::system_error(EBUSY, std::generic_category())), true},
        {"OS error access denied",
         std::make_exception_ptr(std::system_error(EACCES, std::generic_category())), false},
        {"file system error busy",
         std::make_exception_ptr(
             std::filesystem::filesystem_error("x", std::error_code(EBUSY, std::generic_category()))),
         true},
        {"other", std::make_exception_ptr(std::runtime_error("x")), false},
    };
    for (const auto& c : cases) {
        try {
            // Rethrowing turns each stored exception back into a std::exception reference, the
            // form IsTransientLock takes.
            std::rethrow_exception(c.Failure);
        } catch (const std::exception& ex) {
            EXPECT_EQ(FileRetry::IsTransientLock(ex), c.Transient) << c.Name;
        }
    }
}

// A real advisory lock held by a second thread: the action's failure carries the OS's own code for
// a lock that would block, and the retry waits until the holder lets go.
TEST(FileRetry, WaitsForALockHeldByAnotherThread) {
    test::TempDir dir("retry");
    const auto file = dir.Write("held.bin", "x");
    std::atomic<bool> held{false};
    // The holder takes an exclusive advisory lock and keeps it about 250ms before closing, which
    // releases it.
    std::thread holder([&] {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ::flock(fd, LOCK_EX);
        held = true;
        std::this_thread::sleep_for(250ms);
        ::close(fd);
    });
    // Spinning until the flag is set guarantees the first try meets a held lock.
    while (!held) {
        std::this_thread::yield();
    }
    Tries run;
    FileRetry::Execute(
        [&] {
            ++run.Calls;
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            // LOCK_NB makes flock fail at once with EWOULDBLOCK instead of waiting, so the wait
            // comes from FileRetry's pauses.
            const int rc = ::flock(fd, LOCK_EX | LOCK_NB);
            // errno is saved before close, which could overwrite it.
            const int err = errno;
            ::close(fd);
            if (rc != 0) {
                // ThrowIOError turns the OS code into the matching IOException kind, which
                // IsTransientLock must count as transient for the retries to happen.
                ThrowIOError(err, DescribeIOError(err, file.string()));
            }
        },
        60, 50ms, Record(run));
    holder.join();
    // With the lock held about 250ms and 50ms between tries, more than two tries must have failed
    // before one got the lock.
    EXPECT_GT(run.Calls, 2);
    EXPECT_EQ(run.Retried, OneTo(run.Calls - 1));
}

TEST(FileRetryWithValue, GivesTheValueOfTheTryThatSucceeds) {
    struct Case {
        int Failures;
        int Expected;
    };
    // The returned value is run.Calls at the try that succeeded: Case{2, 3} fails twice, and the
    // third call returns 3.
    for (const Case c : {Case{0, 1}, Case{2, 3}}) {
        Tries run;
        const auto fail = FailingFirst(run, c.Failures);
        const int value = FileRetry::Execute<int>(
            [&] {
                fail();
                return run.Calls;
            },
            5, 0ms, Record(run));
        EXPECT_EQ(value, c.Expected);
        EXPECT_EQ(run.Retried, OneTo(c.Failures));
    }
    // A type without a default value comes back as the call made it.
    const auto text = FileRetry::Execute<std::unique_ptr<std::string>>(
        [] { return std::make_unique<std::string>("made"); }, FileRetry::RetryCallback{});
    EXPECT_EQ(*text, "made");
}

TEST(FileRetryWithValue, MissingFunctionOrFinalFailureIsPassedOn) {
    try {
        // The value form names its function parameter "func" when refusing an empty one.
        FileRetry::Execute<int>(std::function<int()>{});
        ADD_FAILURE() << "expected a refusal";
    } catch (const ArgumentNullException& ex) {
        EXPECT_EQ(ex.ParamName(), "func");
    }
    Tries run;
    // A non-transient failure in the value form also escapes after one call with no callback.
    EXPECT_THROW(FileRetry::Execute<int>(
                     [&]() -> int {
                         ++run.Calls;
                         throw FileNotFoundException("gone", ENOENT);
                     },
                     Record(run)),
                 FileNotFoundException);
    EXPECT_EQ(run.Calls, 1);
    EXPECT_TRUE(run.Retried.empty());
}
