#pragma once
// An agent's snapshot section built from the usage records its adapter read: today's and the week's
// totals, a series of the last 14 local days, model rows of the week, the 50 most recent sessions
// (by hash only) and costs from the price table. Pure; never fails.

#include "app/Usage/AdapterEnvironment.hpp"
#include "app/Usage/UsageRecord.hpp"
#include "kit/Usage/UsageAgentSection.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

struct UsageRecordSection {
    UsageRecordSection() = delete;

    /// `tool` names the reader in the section's source ("zentrova-sqlite").
    static kit::UsageAgentSection make(const std::string& agent, const std::vector<UsageRecord>& records,
                                       const AdapterEnvironment& env, const std::string& tool,
                                       kit::UsageDailyQuality dailyQuality);
    /// The sum of `requests`; nothing for no records or as soon as one record has none.
    static std::optional<std::int64_t> requestCount(const std::vector<const UsageRecord*>& records);
    static std::optional<std::int64_t> requestCount(const std::vector<UsageRecord>& records);
    /// The last component of a working directory; nothing for an empty path or "/".
    static std::optional<std::string> projectName(std::string_view cwd);
};

} // namespace zentrova::app
