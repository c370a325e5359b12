#pragma once
// The agent a new task starts with, and whether it is the caller's earlier choice.

#include <optional>
#include <string>

namespace zentrova::store {

struct VisibilityDefaultAgent {
    std::optional<std::string> agentID{};
    bool fromLegacy = false;

    friend bool operator==(const VisibilityDefaultAgent&, const VisibilityDefaultAgent&) = default;
};

} // namespace zentrova::store
