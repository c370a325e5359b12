/*
 * Hands an opening out at most once through `take`, and only against the key text it was made
 * from; a mismatch leaves the entry in the map.
 */
#include "kit/Sync/RestoredRecordOpenings.hpp"

namespace zentrova::kit {

std::optional<RestoredRecordOpening> RestoredRecordOpenings::take(const std::string& sessionId,
                                                                  const std::optional<std::string>& keyText) {
    auto found = byID_.find(sessionId);
    if (found == byID_.end() || !keyText || found->second.keyText != *keyText)
        return std::nullopt;
    RestoredRecordOpening opening = std::move(found->second);
    byID_.erase(found);
    return opening;
}

} // namespace zentrova::kit
