#pragma once
// One capability shown as a chip on a custom agent, and whether the agent declared it.

#include "platform/JsonFwd.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace zentrova::kit {

struct CapabilityChip {
    std::string title;
    bool confirmed = false;

    /// The title, followed by the "not confirmed" mark when the agent did not declare it.
    std::string label() const;
    std::size_t hash() const;
    /// The chips of an agent's answer to the ACP "initialize" request: new session, resume session,
    /// switch model and image, then MCP when the agent takes MCP over HTTP or SSE.
    static std::vector<CapabilityChip> chips(const platform::Json& capabilities);
    friend bool operator==(const CapabilityChip&, const CapabilityChip&) = default;
};

} // namespace zentrova::kit
