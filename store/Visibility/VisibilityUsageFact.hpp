#pragma once
// Usage information of one agent on one computer.

#include <optional>
#include <string>

namespace zentrova::store {

struct VisibilityUsageFact {
    std::string machineID;
    std::string agentID;
    /// The usage reader's status text ("ok", "partial", ...).
    std::optional<std::string> status{};
    /// A real usage window whose amount is known.
    bool hasKnownQuotaWindow = false;
    /// A real usage window.
    bool hasDataWindow = false;

    friend bool operator==(const VisibilityUsageFact&, const VisibilityUsageFact&) = default;
};

} // namespace zentrova::store
