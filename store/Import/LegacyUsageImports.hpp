#pragma once
// The three usage imports the application runs once the account database is open, in their order
// (alerts, quota history, usage cache), each whatever became of the one before. The caller gets the
// names of the problems and, when there are any, the one activity line to show.

#include "store/Import/LegacyImport.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::store {

struct LegacyUsageImports {
    struct Locations {
        std::filesystem::path quotaHistoryFile;
        std::filesystem::path usageCacheFile;
        /// Nothing: the framework's default folder.
        std::optional<std::filesystem::path> backupDirectory{};
        /// The earlier application's files in Application Support.
        static Locations defaults();
    };

    struct Result {
        /// The name of each step that failed, and the localised note of an unreadable quota history.
        std::vector<std::string> problems{};
        /// The localised activity line naming the problems; nothing when there are none.
        std::optional<std::string> activityLine{};
    };

    /// Runs on the caller's thread and never throws; each failure is logged and named. The quota
    /// history waits while `machineID` is empty.
    static Result run(db::KXDB& database, const std::string& machineID, platform::DefaultsStore& defaults,
                      const Locations& locations = Locations::defaults(),
                      const LegacyImport::Clock& now = {});
};

} // namespace zentrova::store
