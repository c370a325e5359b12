#pragma once
// The machine call "kx-history-page" that asks a session's computer for a page of its own history,
// newest first: the parameters text and the reading of the answer.

#include "kit/Sync/RelayHistoryFailure.hpp"
#include "kit/Sync/RelayHistoryPage.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct RelayHistoryCodec {
    static constexpr std::string_view method = "kx-history-page";
    static constexpr std::chrono::seconds deadline{30};
    static constexpr std::int64_t pageLimit = 50;
    static constexpr std::int64_t pageMaxBytes = 524288;

    /// Compact JSON with "sessionRef", "limit", "maxBytes" and, given one, "beforeCursor"; "{}" when it
    /// cannot be written.
    static std::string pageRequest(const std::string& sessionRef,
                                   const std::optional<std::string>& beforeCursor, std::int64_t limit,
                                   std::int64_t maxBytes);
    /// The page of an answer; throws RelayHistoryFailure for an answer that is not a JSON object
    /// ("bad-response") or carries no "page" object (the computer's code and message).
    static RelayHistoryPage decodePage(std::string_view reply);
};

} // namespace zentrova::kit
