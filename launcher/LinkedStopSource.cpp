/*
 * Builds a stop source that trips when any linked token stops, through stop_callbacks that each
 * hold a copy sharing source_'s state, or when an optional timer thread's wait ends.
 */
#include "LinkedStopSource.h"

#include "support/Exceptions.h"
#include "support/Wait.h"

namespace twk::launcher {

LinkedStopSource::LinkedStopSource(std::initializer_list<std::stop_token> tokens,
                                   std::optional<std::chrono::milliseconds> timeout) {
    for (const auto& token : tokens) {
        links_.emplace_back(token, Forward{source_});
    }
    if (timeout) {
        // Destroying timer_ stops its own token, which ends the wait early instead of stopping the
        // source.
        timer_ = std::jthread([source = source_, span = *timeout](std::stop_token own) mutable {
            try {
                Wait::For(span, own);
                source.request_stop();
            } catch (const OperationCanceledException&) {
                // The source went out of use before its time was up.
            }
        });
    }
}

LinkedStopSource::~LinkedStopSource() = default;

} // namespace twk::launcher
