/*
 * Runs the usage imports one after another and gathers their failures into one result. attempt
 * wraps each step, so an exception becomes a log entry and a problem name, and the next step still
 * runs. The collected names are finally joined into the activity line.
 */
#include "store/Import/LegacyUsageImports.hpp"

#include "db/Visibility/KXDBClock.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/Log.hpp"
#include "store/Import/LegacyUsageAlertImport.hpp"
#include "store/Import/LegacyUsageCacheImport.hpp"
#include "store/Import/LegacyUsageQuotaHistoryImport.hpp"

#include <exception>

namespace zentrova::store {

namespace {

const platform::Logger& logger() {
    static const platform::Logger log(platform::logSubsystem, "legacy-import");
    return log;
}

/// Runs one step; on failure logs it and names it among the problems.
template <typename Step>
void attempt(std::string_view name, std::vector<std::string>& problems, Step&& step) {
    try {
        step();
    } catch (const std::exception& error) {
        logger().error("usage import " + std::string(name) + " failed, retried next launch: " + error.what());
        problems.emplace_back(name);
    }
}

} // namespace

LegacyUsageImports::Locations LegacyUsageImports::Locations::defaults() {
    return {LegacyUsageQuotaHistoryImport::defaultFile(), LegacyUsageCacheImport::defaultFile(),
            std::nullopt};
}

LegacyUsageImports::Result LegacyUsageImports::run(db::KXDB& database, const std::string& machineID,
                                                   platform::DefaultsStore& defaults,
                                                   const Locations& locations,
                                                   const LegacyImport::Clock& now) {
    // The default argument is an empty function, which would throw when called, so the database
    // clock takes its place.
    const LegacyImport::Clock clock = now ? now : LegacyImport::Clock([] { return db::KXDBClock::nowMs(); });
    Result result;
    attempt(LegacyUsageAlertImport::importName, result.problems, [&] {
        LegacyUsageAlertImport::run(database, machineID, defaults, locations.backupDirectory, clock);
    });
    // With an empty machine id the step is left out altogether, so waiting is neither logged nor
    // named as a problem.
    if (!machineID.empty()) {
        attempt(LegacyUsageQuotaHistoryImport::importName, result.problems, [&] {
            const auto report =
                LegacyUsageQuotaHistoryImport::run(database, machineID, locations.quotaHistoryFile,
                                                   locations.backupDirectory, clock)
                    .second;
            // An unreadable history does not throw, so attempt sees a success; the note has to be
            // added here for the user to learn of it.
            if (report.undecodable)
                result.problems.push_back(
                    kit::KitResources::tr("usage_quota_history(无法解析，原文件保留在备份中)"));
        });
    }
    attempt(LegacyUsageCacheImport::importName, result.problems, [&] {
        LegacyUsageCacheImport::run(database, locations.usageCacheFile, locations.backupDirectory, clock);
    });
    if (!result.problems.empty()) {
        std::string joined;
        // The separator precedes every name but the first, as in "usage_alerts, usage_cache_v2".
        for (const auto& problem : result.problems)
            joined += (joined.empty() ? "" : ", ") + problem;
        result.activityLine =
            kit::KitResources::tr("用量数据迁移暂时失败（%@），将在下次启动时重试。", {joined});
    }
    return result;
}

} // namespace zentrova::store
