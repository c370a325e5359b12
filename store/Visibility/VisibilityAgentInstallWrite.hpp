#pragma once
// Whether an agent is installed on one computer, as detected at a time.

#include <cstdint>
#include <string>

namespace zentrova::store {

struct VisibilityAgentInstallWrite {
    std::string machineID;
    std::string agentID;
    bool installed = false;
    std::int64_t detectedMs = 0;

    friend bool operator==(const VisibilityAgentInstallWrite&, const VisibilityAgentInstallWrite&) = default;
};

} // namespace zentrova::store
