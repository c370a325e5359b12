#pragma once
// What one full run of the usage hub gives: the machine's snapshot, the first-format snapshot when one
// was produced or refreshed, which agents succeeded, which failed with what, and every refused path.

#include "kit/Usage/UsageSnapshot.hpp"
#include "kit/Usage/UsageSnapshotV2.hpp"

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

struct UsageHubOutput {
    struct Failure {
        std::string agent;
        std::exception_ptr error;
    };
    kit::UsageSnapshotV2 snapshot;
    std::optional<kit::UsageSnapshot> legacyV1;
    std::vector<std::string> succeededAgents;
    std::vector<Failure> failures;
    std::vector<std::string> deniedPaths;
};

} // namespace zentrova::app
