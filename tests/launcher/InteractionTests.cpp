/*
 * Tests Interaction<std::string, int>. Handlers from RegisterHandler are asked newest first, and a
 * handler that finishes without setting an output passes the request to the next older one. A
 * handler's answer may arrive later through the event loop. A request that nobody answers fails
 * with UnhandledInteractionException, and a handler that throws fails it with that exception. A
 * registration ends with its scope or with Dispose, and may outlive its interaction.
 */
#include <QFuture>
#include <QPromise>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "EventLoopWait.h"
#include "Interaction.h"
#include "UiTestApp.h"

using namespace twk;
using namespace twk::launcher;
using twk::test::Await;

namespace {

using TextInteraction = Interaction<std::string, int>;

// Gives an already finished void future, the reply of a handler that is done at once, whether or
// not it set an output.
QFuture<void> Done() {
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

TEST(InteractionTest, NewestHandlerAnswersAndOneThatDoesNotPassesTheRequestOn) {
    twk::test::TestApp();
    TextInteraction interaction;
    std::vector<std::string> asked;
    auto older = interaction.RegisterHandler([&](auto context) {
        asked.push_back("older:" + context->Input());
        context->SetOutput(static_cast<int>(context->Input().size()));
        return Done();
    });
    // Registered after older, so Handle asks it first; returning without SetOutput makes Handle
    // move on to older.
    auto newer = interaction.RegisterHandler([&](auto context) {
        asked.push_back("newer:" + context->Input());
        return Done(); // declines
    });

    const QFuture<int> answer = interaction.Handle("folder");
    Await(answer);
    // "folder" has six characters, so older answers 6.
    EXPECT_EQ(answer.result(), 6);
    EXPECT_EQ(asked, (std::vector<std::string>{"newer:folder", "older:folder"}));
}

TEST(InteractionTest, AnswerMayComeLaterFromTheEventLoop) {
    twk::test::TestApp();
    TextInteraction interaction;
    auto registration = interaction.RegisterHandler([](auto context) {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        // The output is set and the promise finished only when the 20 ms timer fires on the event
        // loop, so Handle must hand back a future that is not yet finished.
        QTimer::singleShot(20, [context, promise] {
            context->SetOutput(42);
            promise->finish();
        });
        return promise->future();
    });
    const QFuture<int> answer = interaction.Handle("later");
    EXPECT_FALSE(answer.isFinished());
    Await(answer);
    EXPECT_EQ(answer.result(), 42);
}

TEST(InteractionTest, WithoutAnswerOrWithAFailingHandlerTheRequestFails) {
    twk::test::TestApp();
    TextInteraction interaction;
    {
        // This registration is destroyed at the end of the block, so its handler is gone before
        // Handle is called.
        auto registration = interaction.RegisterHandler([](auto context) {
            context->SetOutput(1);
            return Done();
        });
    } // the registration ends with its scope
    QFuture<int> unanswered = interaction.Handle("nobody");
    EXPECT_THROW(Await(unanswered), UnhandledInteractionException);

    auto failing =
        interaction.RegisterHandler([](auto) -> QFuture<void> { throw IOException("picker gone"); });
    QFuture<int> failed = interaction.Handle("broken");
    EXPECT_THROW(Await(failed), IOException);
}

TEST(InteractionTest, RegistrationOutlivingItsInteractionIsHarmless) {
    // Default constructed here, then assigned from an interaction that is destroyed at the end of
    // the block; Dispose afterwards must not touch the dead interaction.
    TextInteraction::Registration registration;
    {
        TextInteraction interaction;
        registration = interaction.RegisterHandler([](auto) { return Done(); });
    }
    registration.Dispose();
    SUCCEED();
}

} // namespace
