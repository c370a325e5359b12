#pragma once
// Claude Code's limit reset from the usage-limit errors it records in its newest transcripts; also
// where those transcripts live.

#include "app/Usage/UsageQuotaProbe.hpp"
#include "platform/JsonFwd.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::app {

class ClaudeLimitHintProbe final : public UsageQuotaProbe {
public:
    using Date = std::chrono::system_clock::time_point;

    explicit ClaudeLimitHintProbe(std::string agentID = "claude")
        : agentID_(std::move(agentID)) {}

    std::string agentID() const override { return agentID_; }
    std::vector<std::string> roots(const AdapterEnvironment& env) const override {
        return {projectsDirectory(env)};
    }
    /// The latest future reset among the four newest transcripts of the last five hours.
    platform::Async<UsageQuotaObservation> observe(AdapterEnvironment env) const override;

    /// CLAUDE_CONFIG_DIR (a plain absolute path) + "/projects", else home + "/.claude/projects".
    static std::string projectsDirectory(const AdapterEnvironment& env);
    /// The latest reset after `now` named by a limit line of the bytes.
    static std::optional<Date> limitReset(std::string_view bytes, Date now);
    /// Depth first: "resetsAt", then "resets_at", then the members and elements in order.
    static std::optional<Date> firstResetDate(const platform::Json& value);
    /// An ISO 8601 text, or a positive number of seconds (milliseconds above 1e11).
    static std::optional<Date> date(const platform::Json& value);

private:
    std::string agentID_;
};

} // namespace zentrova::app
