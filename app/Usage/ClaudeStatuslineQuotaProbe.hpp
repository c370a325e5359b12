#pragma once
// Claude Code's five-hour and seven-day windows from the quota file its status-line command writes.

#include "app/Usage/UsageQuotaProbe.hpp"
#include "platform/JsonFwd.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::app {

class ClaudeStatuslineQuotaProbe final : public UsageQuotaProbe {
public:
    explicit ClaudeStatuslineQuotaProbe(std::string agentID = "claude")
        : agentID_(std::move(agentID)) {}

    std::string agentID() const override { return agentID_; }
    /// The quota directory, and Claude Code's own account file for the account reference.
    std::vector<std::string> roots(const AdapterEnvironment& env) const override;
    platform::Async<UsageQuotaObservation> observe(AdapterEnvironment env) const override;

    /// The windows of the file; none for a file that does not parse, has no positive capture time or
    /// was captured more than 300 s after `now`.
    static std::vector<kit::UsageQuotaWindow> windows(std::string_view bytes, kit::UsageDate now,
                                                      const std::optional<std::string>& accountRef);
    /// A finite number that is not a Boolean.
    static std::optional<double> number(const platform::Json* value);

private:
    std::string agentID_;
};

} // namespace zentrova::app
