#pragma once
// Normalises a growing session again and again, spending work only on the messages that are new since
// the previous call: when the sorted list merely extends the one the cached state has consumed (same
// options, no new send receipt), only the tail is fed; anything else rebuilds from a fresh state. Every
// result equals that of `MessageNormalizer::normalizeWithSubagents` for the same input. Shared between
// threads: one non-recursive mutex serialises the calls, and nothing run under it calls back out.

#include "kit/Messages/MessageNormalizationResult.hpp"
#include "kit/Messages/NormalizationState.hpp"
#include "kit/Messages/RawChatMessage.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace zentrova::kit {

class IncrementalMessageNormalizer {
public:
    struct Stats {
        /// How many messages the last call normalised.
        std::int64_t processed = 0;
        /// How many messages the last call was given.
        std::int64_t total = 0;
        /// The last call started from a fresh state.
        bool fullRebuild = false;
        friend bool operator==(const Stats&, const Stats&) = default;
    };

    IncrementalMessageNormalizer() = default;
    IncrementalMessageNormalizer(const IncrementalMessageNormalizer&) = delete;
    IncrementalMessageNormalizer& operator=(const IncrementalMessageNormalizer&) = delete;

    MessageNormalizationResult normalize(const std::vector<RawChatMessage>& messages,
                                         const MessageNormalizationOptions& options = {});
    /// Forgets the cached work; the stored options and the last stats stay.
    void reset();
    /// The stats of the last `normalize` call, all three fields from that one call.
    Stats lastStats() const;

private:
    bool canReuse(const std::vector<RawChatMessage>& sorted,
                  const MessageNormalizationOptions& options) const;

    mutable std::mutex lock_;
    Stats lastStats_;
    std::optional<NormalizationState> state_;
    std::vector<RawChatMessage> processedMessages_;
    MessageNormalizationOptions options_;
    std::vector<ChatItem> cachedItems_;
};

} // namespace zentrova::kit
