#pragma once
// OpenCode's usage from its own SQLite databases: every assistant message of the last 16 days, read
// read-only with SQLite's JSON functions, once across databases, priced through the record sections.

#include "app/Usage/ReadOnlySQLite.hpp"
#include "app/Usage/UsageAdapter.hpp"
#include "app/Usage/UsageRecord.hpp"

#include <set>
#include <string>
#include <vector>

namespace zentrova::app {

class OpenCodeUsageAdapter final : public UsageAdapter {
public:
    explicit OpenCodeUsageAdapter(std::string agentID = "opencode")
        : agentID_(std::move(agentID)) {}

    static const std::set<std::string>& messageColumns();
    static const std::string& usageQuery();

    std::string agentID() const override { return agentID_; }
    std::vector<std::string> roots(const AdapterEnvironment& env) const override {
        return {dataDirectory(env)};
    }
    platform::Async<AdapterAvailability> detect(AdapterEnvironment env) const override;
    platform::Async<std::optional<std::string>> fingerprint(AdapterEnvironment env) const override;
    platform::Async<AdapterOutput> collect(AdapterEnvironment env) const override;

    /// OPENCODE_DATA_DIR, else XDG_DATA_HOME + "/opencode", else ~/.local/share/opencode.
    static std::string dataDirectory(const AdapterEnvironment& env);
    /// "opencode.db" and "opencode-*.db" files of the data directory, by name.
    static std::vector<UsageFileEntry> databaseFiles(const AdapterEnvironment& env);
    /// The assistant messages since the window's start; ids in `seen` are skipped and added. Throws
    /// SQLiteReadError (queryFailed for a schema or message layout it does not read).
    static std::vector<UsageRecord> records(const ReadOnlySQLite& database, double sinceMilliseconds,
                                            std::set<std::string>& seen);

    /// Seconds since 1970, or milliseconds above 1e11.
    static std::optional<std::chrono::system_clock::time_point> timestamp(const SQLValue& value);
    static std::optional<std::int64_t> tokenCount(const SQLValue& value);

private:
    std::string agentID_;
};

} // namespace zentrova::app
