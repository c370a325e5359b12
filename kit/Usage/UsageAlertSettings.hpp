#pragma once
// The user's usage alert settings: quota alerts on or off, daily cost alerts on or off, and the daily
// cost limits for all agents together and per agent.

#include <map>
#include <optional>
#include <string>

namespace zentrova::kit {

struct UsageAlertSettings {
    bool quotaEnabled = true;
    bool dailyCostEnabled = false;
    /// US dollars; absent means no total limit.
    std::optional<double> dailyCostTotalUSD{};
    /// Agent id to US dollars; an agent without an entry has no limit.
    std::map<std::string, double> dailyCostAgentUSD{};

    friend bool operator==(const UsageAlertSettings&, const UsageAlertSettings&) = default;
};

} // namespace zentrova::kit
