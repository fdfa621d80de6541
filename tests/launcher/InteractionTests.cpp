#include <QFuture>
#include <QPromise>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Interaction.h"
#include "UiTestApp.h"

using namespace twk;
using namespace twk::launcher;

namespace {

using TextInteraction = Interaction<std::string, int>;

QFuture<void> Done() {
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

template <class T> void AwaitFinished(const QFuture<T>& future) {
    for (int i = 0; i < 500 && !future.isFinished(); ++i) {
        QTest::qWait(10);
    }
    ASSERT_TRUE(future.isFinished());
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
    auto newer = interaction.RegisterHandler([&](auto context) {
        asked.push_back("newer:" + context->Input());
        return Done(); // declines
    });

    const QFuture<int> answer = interaction.Handle("folder");
    AwaitFinished(answer);
    EXPECT_EQ(answer.result(), 6);
    EXPECT_EQ(asked, (std::vector<std::string>{"newer:folder", "older:folder"}));
}

TEST(InteractionTest, AnswerMayComeLaterFromTheEventLoop) {
    twk::test::TestApp();
    TextInteraction interaction;
    auto registration = interaction.RegisterHandler([](auto context) {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        QTimer::singleShot(20, [context, promise] {
            context->SetOutput(42);
            promise->finish();
        });
        return promise->future();
    });
    const QFuture<int> answer = interaction.Handle("later");
    EXPECT_FALSE(answer.isFinished());
    AwaitFinished(answer);
    EXPECT_EQ(answer.result(), 42);
}

TEST(InteractionTest, WithoutAnswerOrWithAFailingHandlerTheRequestFails) {
    twk::test::TestApp();
    TextInteraction interaction;
    {
        auto registration = interaction.RegisterHandler([](auto context) {
            context->SetOutput(1);
            return Done();
        });
    } // the registration ends with its scope
    QFuture<int> unanswered = interaction.Handle("nobody");
    AwaitFinished(unanswered);
    EXPECT_THROW(unanswered.waitForFinished(), UnhandledInteractionException);

    auto failing =
        interaction.RegisterHandler([](auto) -> QFuture<void> { throw IOException("picker gone"); });
    QFuture<int> failed = interaction.Handle("broken");
    AwaitFinished(failed);
    EXPECT_THROW(failed.waitForFinished(), IOException);
}

TEST(InteractionTest, RegistrationOutlivingItsInteractionIsHarmless) {
    TextInteraction::Registration registration;
    {
        TextInteraction interaction;
        registration = interaction.RegisterHandler([](auto) { return Done(); });
    }
    registration.Dispose();
    SUCCEED();
}

} // namespace
