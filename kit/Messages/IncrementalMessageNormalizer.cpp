/*
 * Sorts the incoming messages, asks canReuse whether the cached state still fits them, and feeds
 * that state either the tail or, after a rebuild, the whole list. The state accumulates across
 * calls, so the consumed messages and the options it was built with are kept beside it as the
 * evidence for reuse. Each result is read out of the state after feeding.
 */
#include "kit/Messages/IncrementalMessageNormalizer.hpp"

#include "kit/Messages/MessageNormalizer.hpp"

#include <algorithm>

namespace zentrova::kit {

// Reads the cached fields without locking, so the caller must already hold lock_.
bool IncrementalMessageNormalizer::canReuse(const std::vector<RawChatMessage>& sorted,
                                            const MessageNormalizationOptions& options) const {
    const std::size_t processed = processedMessages_.size();
    if (!state_ || !(options == options_) || sorted.size() < processed)
        return false;
    // The size test above guarantees that sorted has an element for each cached one, so this
    // comparison cannot run past its end.
    if (!std::equal(processedMessages_.begin(), processedMessages_.end(), sorted.begin()))
        return false;
    // A receipt also changes user messages that came before it, which the cached state has already shown.
    return std::none_of(
        sorted.begin() + static_cast<std::ptrdiff_t>(processed), sorted.end(),
        [](const RawChatMessage& message) { return MessageNormalizer::yieldsReceipt(message); });
}

MessageNormalizationResult
IncrementalMessageNormalizer::normalize(const std::vector<RawChatMessage>& messages,
                                        const MessageNormalizationOptions& options) {
    std::lock_guard guard(lock_);
    std::vector<RawChatMessage> sorted = MessageNormalizer::sorted(messages);
    const bool reuse = canReuse(sorted, options);
    if (!reuse) {
        state_.emplace(MessageNormalizer::freshState(options));
        // Receipts must be in the state before the loop feeds the user messages they affect.
        MessageNormalizer::fillReceipts(sorted, *state_);
        processedMessages_.clear();
        options_ = options;
    }
    // Zero after a rebuild; with 10 messages cached and 12 given, feeding starts at index 10 and
    // the stats become 2, 12 and false.
    const std::size_t from = processedMessages_.size();
    for (std::size_t i = from; i < sorted.size(); ++i)
        MessageNormalizer::normalize(sorted[i], *state_);
    processedMessages_ = std::move(sorted);
    cachedItems_ = state_->chatItems();
    lastStats_ = Stats{static_cast<std::int64_t>(processedMessages_.size() - from),
                       static_cast<std::int64_t>(processedMessages_.size()), !reuse};

    return MessageNormalizationResult{cachedItems_,
                                      state_->sourceMessageIDs,
                                      state_->subagentBuilder.snapshot(),
                                      state_->usage,
                                      state_->toolProjections,
                                      static_cast<std::int64_t>(state_->unfinishedSettledIds.size())};
}

void IncrementalMessageNormalizer::reset() {
    std::lock_guard guard(lock_);
    // An empty state alone makes canReuse refuse, so the options left behind cannot cause reuse.
    state_.reset();
    processedMessages_.clear();
    cachedItems_.clear();
}

IncrementalMessageNormalizer::Stats IncrementalMessageNormalizer::lastStats() const {
    std::lock_guard guard(lock_);
    return lastStats_;
}

} // namespace zentrova::kit
