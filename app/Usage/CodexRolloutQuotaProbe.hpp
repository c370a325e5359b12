#pragma once
// The Codex quota probe: the newest token-count event with rate limits in the newest rollouts, read
// backwards from each file's end in steps (4 MiB per observation at most), its windows as quota
// windows "codex.<key>".

#include "app/Usage/UsageQuotaProbe.hpp"
#include "kit/Usage/UsageQuotaWindow.hpp"
#include "platform/JsonFwd.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

class CodexRolloutQuotaProbe final : public UsageQuotaProbe {
public:
    using Date = std::chrono::system_clock::time_point;
    static constexpr int lookBackDays = 7;
    static constexpr std::size_t filesExamined = 5;
    static constexpr std::int64_t observationBudget = 4'194'304;
    static constexpr std::int64_t stepBytes = 262'144;
    static constexpr const char* notObserved = "codex-not-observed";
    static constexpr const char* notOffered = "not-offered";

    struct Observation {
        /// The event's "rate_limits"; an empty object when it held no object.
        std::shared_ptr<const platform::Json> limits;
        Date observedAt;
    };
    struct Found {
        std::optional<Observation> observation;
        std::int64_t bytesRead = 0;
    };

    explicit CodexRolloutQuotaProbe(std::string agentID = "codex")
        : agentID_(std::move(agentID)) {}

    std::string agentID() const override { return agentID_; }
    /// The Codex home and the quota directory.
    std::vector<std::string> roots(const AdapterEnvironment& env) const override;
    platform::Async<UsageQuotaObservation> observe(AdapterEnvironment env) const override;

    /// The newest qualifying event of one file, read from its end, and the bytes read.
    static Found lastRateLimits(const std::string& path, std::int64_t size, std::int64_t maxBytes,
                                const UsageFileSystem& fileSystem);
    static std::optional<Observation> observation(std::string_view line);
    static std::vector<kit::UsageQuotaWindow> windows(const platform::Json& limits, Date observedAt,
                                                      const std::optional<std::string>& accountRef);

private:
    std::string agentID_;
};

} // namespace zentrova::app
