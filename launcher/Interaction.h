#pragma once

#include <QFuture>
#include <QPromise>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "support/Exceptions.h"

namespace twk::launcher {

// Raised through Handle's result when no registered handler answered the interaction.
class UnhandledInteractionException : public InvalidOperationException {
public:
    using InvalidOperationException::InvalidOperationException;
    const char* Kind() const noexcept override { return "UnhandledInteractionException"; }
};

// One request passing through an interaction: the view model's input, and the output a handler
// gives back.
template <class In, class Out> class InteractionContext {
public:
    explicit InteractionContext(In input) : input_(std::move(input)) {}

    const In& Input() const { return input_; }
    bool IsHandled() const { return output_.has_value(); }
    const Out& GetOutput() const {
        if (!output_) {
            throw InvalidOperationException("The interaction has no output yet.");
        }
        return *output_;
    }
    // A request is answered once; a second answer fails.
    void SetOutput(Out output) {
        if (output_) {
            throw InvalidOperationException("The interaction has already been answered.");
        }
        output_ = std::move(output);
    }

private:
    In input_;
    std::optional<Out> output_;
};

// How a view model asks its view for something only the view can do (show a dialog) without
// knowing the view. The view registers a handler while it is active and drops the registration
// when it is not; the view model calls Handle and waits for the output. Handlers are asked newest
// first; one that finishes without answering passes the request on to the next. Used on the UI
// thread.
template <class In, class Out> class Interaction {
public:
    using Context = InteractionContext<In, Out>;
    // Finishes when the handler is done with the request; a failure reaches Handle's result.
    using Handler = std::function<QFuture<void>(std::shared_ptr<Context> context)>;

private:
    struct Entry {
        std::uint64_t id;
        Handler handler;
    };
    struct State {
        std::vector<Entry> entries;
        std::uint64_t nextId = 1;
    };

public:
    // Removes its handler when disposed or destroyed; the interaction may already be gone.
    class Registration {
    public:
        Registration() = default;
        Registration(std::weak_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
        Registration(Registration&& other) noexcept
            : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}
        Registration& operator=(Registration&& other) noexcept {
            if (this != &other) {
                Dispose();
                state_ = std::move(other.state_);
                id_ = std::exchange(other.id_, 0);
            }
            return *this;
        }
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration() { Dispose(); }

        void Dispose() {
            if (auto state = state_.lock(); state && id_ != 0) {
                std::erase_if(state->entries, [this](const Entry& e) { return e.id == id_; });
            }
            state_.reset();
            id_ = 0;
        }

    private:
        std::weak_ptr<State> state_;
        std::uint64_t id_ = 0;
    };

    Interaction() = default;
    Interaction(const Interaction&) = delete;
    Interaction& operator=(const Interaction&) = delete;

    [[nodiscard]] Registration RegisterHandler(Handler handler) {
        const std::uint64_t id = state_->nextId++;
        state_->entries.push_back({id, std::move(handler)});
        return Registration(state_, id);
    }

    // The output of the first handler that answers; fails with UnhandledInteractionException when
    // none does, or with the failure of a handler.
    QFuture<Out> Handle(In input) {
        auto context = std::make_shared<Context>(std::move(input));
        auto promise = std::make_shared<QPromise<Out>>();
        QFuture<Out> result = promise->future();
        promise->start();
        std::vector<Handler> handlers;
        for (auto it = state_->entries.rbegin(); it != state_->entries.rend(); ++it) {
            handlers.push_back(it->handler);
        }
        Ask(std::make_shared<const std::vector<Handler>>(std::move(handlers)), 0, std::move(context),
            std::move(promise));
        return result;
    }

private:
    static void Ask(std::shared_ptr<const std::vector<Handler>> handlers, std::size_t index,
                    std::shared_ptr<Context> context, std::shared_ptr<QPromise<Out>> promise) {
        if (index == handlers->size()) {
            Fail(*promise, std::make_exception_ptr(
                               UnhandledInteractionException("No handler answered the interaction.")));
            return;
        }
        QFuture<void> step;
        try {
            step = (*handlers)[index](context);
        } catch (...) {
            Fail(*promise, std::current_exception());
            return;
        }
        step.then([handlers, index, context, promise](QFuture<void> done) {
            try {
                done.waitForFinished();
            } catch (...) {
                Fail(*promise, std::current_exception());
                return;
            }
            if (context->IsHandled()) {
                promise->addResult(context->GetOutput());
                promise->finish();
            } else {
                Ask(handlers, index + 1, context, promise);
            }
        });
    }

    static void Fail(QPromise<Out>& promise, std::exception_ptr failure) {
        promise.setException(failure);
        promise.finish();
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace twk::launcher
