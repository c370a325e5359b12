#pragma once
// A (computer, agent) pair whose usage may be shown.

#include <string>

namespace zentrova::db {

struct KXUsageScope {
    std::string machineID;
    std::string agentID;

    friend bool operator==(const KXUsageScope&, const KXUsageScope&) = default;
};

} // namespace zentrova::db
