#pragma once

// Waiting in the Qt test programs: the work under test hands its results to the UI thread, so the
// event loop keeps running while a test waits for them.

#include <QFuture>
#include <QTest>

#include <chrono>

#include <gtest/gtest.h>

namespace twk::test {

// Runs the event loop until the condition holds; false when it did not within the limit.
template <class F>
[[nodiscard]] bool WaitFor(F condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return QTest::qWaitFor(condition, static_cast<int>(limit.count()));
}

// Runs the event loop until the future is done, then passes on its failure.
template <class T> void Await(QFuture<T> future, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    ASSERT_TRUE(WaitFor([&] { return future.isFinished(); }, limit)) << "the work did not finish in time";
    future.waitForFinished();
}

} // namespace twk::test
