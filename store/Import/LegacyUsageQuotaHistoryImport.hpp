#pragma once
// The one-time import of the earlier application's quota history file (observed quota percentages
// over time) into usage_window_sample. Rows the database already holds always win; each series that
// received rows keeps only its newest 720 afterwards.

#include "store/Import/LegacyImport.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrova::store {

struct LegacyUsageQuotaHistoryImport {
    static constexpr std::string_view importName = "usage_quota_history";
    /// The file source, also the backup's entry for the file.
    static constexpr std::string_view fileSource = "quota-history.json";
    /// The newest samples of one (machine, agent, window) series that survive the import.
    static constexpr std::int64_t seriesLimit = 720;

    struct Sample {
        std::string agentID;
        std::string windowID;
        double usedPercent = 0;
        std::optional<std::int64_t> windowMinutes{};
        /// "resetsAt" as read; truncated to epoch milliseconds when stored.
        std::optional<double> resetsAt{};
        double observedAt = 0;
        std::optional<std::string> planType{};
        std::optional<std::string> sourceKind{};
        friend bool operator==(const Sample&, const Sample&) = default;
    };

    struct File {
        std::int64_t version = 0;
        std::vector<Sample> samples{};
        /// Throws JsonError when a required member is missing or of another kind, in the file or in
        /// any one sample.
        static File decode(std::string_view text);
    };

    struct Report {
        /// New rows inserted.
        std::int64_t imported = 0;
        /// The file was there but is no readable version-1 history (it is backed up and removed).
        bool undecodable = false;
        friend bool operator==(const Report&, const Report&) = default;
    };

    /// Application Support/Zentrova/quota-history.json.
    static std::filesystem::path defaultFile();

    /// With an empty machine id the step does not run at all: no marker, the file stays for a run that
    /// knows the machine, and the outcome is `deferred` with 1 when the file exists (else 0). Throws the
    /// framework's and the database's errors; nothing is marked or removed then.
    static std::pair<LegacyImport::Outcome, Report>
    run(db::KXDB& database, const std::string& machineID, const std::filesystem::path& file,
        const std::optional<std::filesystem::path>& backupDirectory, const LegacyImport::Clock& now);
};

} // namespace zentrova::store
