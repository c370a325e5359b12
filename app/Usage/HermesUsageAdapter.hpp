#pragma once
// Hermes's usage from its "state.db" databases (its home and each profile): per-model usage rows dated
// by their session's start when that table is readable, else the sessions' own totals, read read-only
// and priced through the record sections.

#include "app/Usage/ReadOnlySQLite.hpp"
#include "app/Usage/UsageAdapter.hpp"
#include "app/Usage/UsageRecord.hpp"

#include <string>
#include <vector>

namespace zentrova::app {

class HermesUsageAdapter final : public UsageAdapter {
public:
    explicit HermesUsageAdapter(std::string agentID = "hermes")
        : agentID_(std::move(agentID)) {}

    std::string agentID() const override { return agentID_; }
    std::vector<std::string> roots(const AdapterEnvironment& env) const override { return {root(env)}; }
    platform::Async<AdapterAvailability> detect(AdapterEnvironment env) const override;
    platform::Async<std::optional<std::string>> fingerprint(AdapterEnvironment env) const override;
    platform::Async<AdapterOutput> collect(AdapterEnvironment env) const override;

    /// HERMES_HOME (a plain absolute path), else ~/.hermes.
    static std::string root(const AdapterEnvironment& env);
    /// The home database first, then each profile's, by profile name.
    static std::vector<std::string> databases(const AdapterEnvironment& env);
    /// Throws SQLiteReadError (queryFailed when neither table is readable or all of a table's rows
    /// are bad).
    static std::vector<UsageRecord> records(const ReadOnlySQLite& database,
                                            std::chrono::system_clock::time_point since);

private:
    std::string agentID_;
};

} // namespace zentrova::app
