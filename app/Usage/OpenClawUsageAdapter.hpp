#pragma once
// OpenClaw's usage through the bundled usage report tool's "openclaw" reports: day rows, sessions, and
// per-model costs priced from the price table (the tool's own costs are never used).

#include "app/Usage/CCUsageReportRunning.hpp"
#include "app/Usage/UsageAdapter.hpp"

#include <memory>
#include <string>
#include <vector>

namespace zentrova::app {

class OpenClawUsageAdapter final : public UsageAdapter {
public:
    struct DayRow {
        std::string date;
        std::int64_t input = 0, output = 0, cacheRead = 0, cacheWrite = 0, total = 0;
        friend bool operator==(const DayRow&, const DayRow&) = default;
    };
    struct Session {
        std::string id;
        std::chrono::system_clock::time_point last;
        std::int64_t total = 0;
    };

    explicit OpenClawUsageAdapter(std::shared_ptr<const CCUsageReportRunning> runner,
                                  std::string agentID = "openclaw")
        : agentID_(std::move(agentID))
        , runner_(std::move(runner)) {}

    std::string agentID() const override { return agentID_; }
    std::vector<std::string> roots(const AdapterEnvironment& env) const override { return directories(env); }
    platform::Async<AdapterAvailability> detect(AdapterEnvironment env) const override;
    platform::Async<std::optional<std::string>> fingerprint(AdapterEnvironment env) const override;
    platform::Async<AdapterOutput> collect(AdapterEnvironment env) const override;

    /// OPENCLAW_DIR alone, else ~/.openclaw, ~/.moltbot and ~/.moldbot.
    static std::vector<std::string> directories(const AdapterEnvironment& env);
    /// Session transcripts and agent database files, for the fingerprint.
    static std::vector<UsageFileEntry> sources(const AdapterEnvironment& env);
    /// Throws AdapterError parseIncompatible for reports it does not read.
    static kit::UsageAgentSection section(const std::string& dailyData, const std::string& sessionData,
                                          const AdapterEnvironment& env);
    static std::vector<DayRow> parseDaily(const std::string& bytes);
    static std::vector<Session> parseSessions(const std::string& bytes);
    /// "[openclaw] model" as "model".
    static std::string modelName(const std::string& name);

private:
    std::string agentID_;
    std::shared_ptr<const CCUsageReportRunning> runner_;
};

} // namespace zentrova::app
