#pragma once
// The one process-wide listener for the session and computer lists the sync engine refreshes. The
// slot holds the listener weakly, so it empties when the listener goes; publishing with no live
// listener does nothing and keeps nothing.

#include "kit/Sync/ConversationListSink.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zentrova::kit {

struct ConversationListJournal {
    /// Replaces the registered sink; nullptr empties the slot.
    static void registerSink(const std::shared_ptr<ConversationListSink>& sink);
    /// The registered sink while it is alive.
    static std::shared_ptr<ConversationListSink> sink();
    /// Hands the lists to the live sink, the assistant's own sessions left out, on the caller's thread
    /// and outside the slot's lock; `at` defaults to now in milliseconds since 1970.
    static void publish(const std::vector<SessionSummary>& sessions,
                        const std::vector<MachineSummary>& machines,
                        std::optional<std::int64_t> at = std::nullopt);
};

} // namespace zentrova::kit
