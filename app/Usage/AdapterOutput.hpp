#pragma once
// What one adapter's full read gives: its section of the machine's snapshot and, for the agent that
// still feeds the first format, the same usage as a first-format snapshot.

#include "kit/Usage/UsageAgentSection.hpp"
#include "kit/Usage/UsageSnapshot.hpp"

#include <optional>

namespace zentrova::app {

struct AdapterOutput {
    kit::UsageAgentSection section;
    std::optional<kit::UsageSnapshot> legacyV1;

    friend bool operator==(const AdapterOutput&, const AdapterOutput&) = default;
};

} // namespace zentrova::app
