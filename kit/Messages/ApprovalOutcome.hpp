#pragma once
// How the user answered one permission request, as the caller of a normalisation pass knows it.

#include "kit/Messages/ApprovalState.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

struct ApprovalOutcome {
    ApprovalState state = ApprovalState::pending;
    std::optional<std::string> reason;

    friend bool operator==(const ApprovalOutcome&, const ApprovalOutcome&) = default;
};

} // namespace zentrova::kit
