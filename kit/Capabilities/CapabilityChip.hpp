#pragma once
// One capability shown as a chip on a custom agent, and whether the agent declared it.

#include <cstddef>
#include <string>

namespace zentrova::kit {

struct CapabilityChip {
    std::string title;
    bool confirmed = false;

    /// The title, followed by the "not confirmed" mark when the agent did not declare it.
    std::string label() const;
    std::size_t hash() const;
    friend bool operator==(const CapabilityChip&, const CapabilityChip&) = default;
};

} // namespace zentrova::kit
