#pragma once
// The Codex agent's usage through the bundled usage report tool's Codex daily and session reports:
// today's and the week's totals with the tool's costs, a 14-day series, the week's models and the 50
// most recent sessions (hashed, with the project of their rollout's working directory). The rollouts
// themselves are only listed, checked for token events the tool missed and read for working folders.

#include "app/Usage/CCUsageReportRunning.hpp"
#include "app/Usage/UsageAdapter.hpp"
#include "app/Usage/UsageFileEntry.hpp"
#include "kit/Usage/UsageAgentSection.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

class CodexUsageAdapter final : public UsageAdapter {
public:
    /// One model's share of one day. Reports that carry one "cachedInputTokens" count inside
    /// "inputTokens" in place of the two cache counts are read as cache reads, input without them and
    /// no cache writes.
    struct ModelTokens {
        std::int64_t totalTokens = 0;
        std::int64_t input = 0;
        std::int64_t output = 0;
        std::int64_t cacheRead = 0;
        std::int64_t cacheWrite = 0;
        /// The tool priced this model with a fallback; a cost built on it is partial.
        bool isFallback = false;
        bool missingPricing = false;
        friend bool operator==(const ModelTokens&, const ModelTokens&) = default;
    };
    struct DailyRow {
        /// The local day "yyyy-MM-dd" (a report's "Jan 05, 2026" is read as "2026-01-05").
        std::string date;
        std::int64_t input = 0;
        std::int64_t output = 0;
        std::int64_t cacheRead = 0;
        std::int64_t cacheWrite = 0;
        std::int64_t reasoning = 0;
        std::int64_t total = 0;
        std::map<std::string, ModelTokens> models;
        /// Dollars; absent unless finite and not negative.
        std::optional<double> cost;
        friend bool operator==(const DailyRow&, const DailyRow&) = default;
    };
    struct SessionRow {
        /// The rollout's path below the sessions folder, without ".jsonl".
        std::string id;
        std::chrono::system_clock::time_point lastActivity;
        std::int64_t total = 0;
        friend bool operator==(const SessionRow&, const SessionRow&) = default;
    };

    static constexpr int lookBackDays = 16;
    static constexpr std::size_t sessionLimit = 50;
    static constexpr std::size_t crossCheckFiles = 5;
    static constexpr std::int64_t tailBytes = 65'536;
    static constexpr std::int64_t headBytes = 65'536;
    static constexpr std::size_t headLines = 20;

    explicit CodexUsageAdapter(std::shared_ptr<const CCUsageReportRunning> runner,
                               std::string agentID = "codex")
        : agentID_(std::move(agentID))
        , runner_(std::move(runner)) {}

    std::string agentID() const override { return agentID_; }
    /// The Codex home alone.
    std::vector<std::string> roots(const AdapterEnvironment& env) const override;
    /// Available when the home's "sessions" or "archived_sessions" folder exists.
    platform::Async<AdapterAvailability> detect(AdapterEnvironment env) const override;
    /// Count, newest modification, bytes of the rollouts of 16 days, the day and the zone.
    platform::Async<std::optional<std::string>> fingerprint(AdapterEnvironment env) const override;
    /// Throws the runner's errors, AdapterError parseIncompatible or a cancellation.
    platform::Async<AdapterOutput> collect(AdapterEnvironment env) const override;

    static std::string fingerprintOf(const AdapterEnvironment& env);
    /// Throws AdapterError parseIncompatible for any other shape.
    static std::vector<DailyRow> parseDaily(std::string_view data);
    static std::vector<SessionRow> parseSessions(std::string_view data);
    static kit::UsageAgentSection section(const std::vector<DailyRow>& daily,
                                          const std::vector<SessionRow>& sessions,
                                          const AdapterEnvironment& env,
                                          const std::optional<std::string>& toolVersion);
    /// Whether one of the five newest files' last 64 KiB mentions "token_count".
    static bool recentFilesMentionTokenCount(const std::vector<UsageFileEntry>& files,
                                             const AdapterEnvironment& env);
    /// The working directory of the first "session_meta" line among the first 20 lines.
    static std::optional<std::string> cwd(std::string_view head);
    /// The working directory of a reported session, from its rollout under "sessions" or, by file
    /// name, under "archived_sessions".
    static std::optional<std::string> sessionCwd(const std::string& sessionID, const AdapterEnvironment& env);
    /// "Jan 05, 2026" as "2026-01-05"; any other text as it is.
    static std::string dayKey(std::string_view date);

private:
    std::string agentID_;
    std::shared_ptr<const CCUsageReportRunning> runner_;
};

} // namespace zentrova::app
