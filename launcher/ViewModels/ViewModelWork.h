#pragma once

#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrent>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

#include "support/Exceptions.h"

namespace twk::launcher {

// How the view models run their work: on a pool of their own, with every property change handed
// to the thread the view model lives on (the UI thread), so change signals never come from a pool
// thread.
class ViewModelWork {
public:
    // Runs fn on the owner's thread and gives its result or raises its failure. Called on that
    // thread it runs at once; from another thread the call is posted and waited for. Raises
    // OperationCanceledException when giveUp stops first (the owner is being destroyed): the owner
    // is destroyed on its own thread, which drops the posted call, so fn never runs after the
    // waiter has given up.
    template <class F>
    static std::invoke_result_t<F&> OnThreadOf(const QObject* owner, std::stop_token giveUp, F fn);

    // Runs fn on the pool; the future carries fn's result or its exception unchanged.
    template <class F> static QFuture<std::invoke_result_t<F&>> Start(QThreadPool& pool, F fn);
};

template <class F>
std::invoke_result_t<F&> ViewModelWork::OnThreadOf(const QObject* owner, std::stop_token giveUp, F fn) {
    using R = std::invoke_result_t<F&>;
    if (QThread::currentThread() == owner->thread()) {
        return fn();
    }
    struct Call {
        std::mutex Mutex;
        std::condition_variable_any Done;
        bool Finished = false;
        std::exception_ptr Failure;
        std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> Result{};
    };
    auto call = std::make_shared<Call>();
    QMetaObject::invokeMethod(
        const_cast<QObject*>(owner),
        [call, fn]() mutable {
            std::exception_ptr failure;
            try {
                if constexpr (std::is_void_v<R>) {
                    fn();
                } else {
                    call->Result.emplace(fn());
                }
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard lock(call->Mutex);
            call->Failure = failure;
            call->Finished = true;
            call->Done.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(call->Mutex);
    if (!call->Done.wait(lock, giveUp, [&call] { return call->Finished; })) {
        throw OperationCanceledException();
    }
    if (call->Failure) {
        std::rethrow_exception(call->Failure);
    }
    if constexpr (!std::is_void_v<R>) {
        return std::move(*call->Result);
    }
}

template <class F> QFuture<std::invoke_result_t<F&>> ViewModelWork::Start(QThreadPool& pool, F fn) {
    using R = std::invoke_result_t<F&>;
    return QtConcurrent::run(&pool, [fn = std::move(fn)](QPromise<R>& promise) mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                fn();
            } else {
                promise.addResult(fn());
            }
        } catch (...) {
            promise.setException(std::current_exception());
        }
    });
}

} // namespace twk::launcher
