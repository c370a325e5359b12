/*
 * Reads an answer leniently by looking its lower-cased form up in a small table of synonyms, with
 * pending as the result for a missing or unlisted word.
 */
#include "kit/Messages/ApprovalState.hpp"

#include "platform/text/Text.hpp"

#include <array>
#include <utility>

namespace zentrova::kit {

ApprovalState approvalStateFromWire(std::optional<std::string_view> wire) {
    static constexpr std::array<std::pair<std::string_view, ApprovalState>, 8> words{{
        {"approved", ApprovalState::approved},
        {"allow", ApprovalState::approved},
        {"allowed", ApprovalState::approved},
        {"denied", ApprovalState::denied},
        {"deny", ApprovalState::denied},
        {"canceled", ApprovalState::canceled},
        {"cancelled", ApprovalState::canceled},
        {"expired", ApprovalState::canceled},
    }};
    if (!wire)
        return ApprovalState::pending;
    const std::string lower = platform::text::lowercased(*wire);
    // The whole word must match: "Allowed" becomes "allowed" and approves, while "allowed_once"
    // finds no entry and stays pending.
    for (const auto& [word, state] : words)
        if (word == lower)
            return state;
    return ApprovalState::pending;
}

} // namespace zentrova::kit
