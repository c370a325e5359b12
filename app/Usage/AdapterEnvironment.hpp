#pragma once
// What every adapter and probe call receives: the home folder, the environment variables the adapters
// read, the file system they must read through, the run's instant and calendar, the project-name
// switch, the account context and the price table current at the start of the run.

#include "app/Sessions/UsageAccountContext.hpp"
#include "app/Usage/UsageFileSystem.hpp"
#include "domain/Localization/AppCalendar.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::app {

struct UsagePriceTable;

struct AdapterEnvironment {
    using Date = std::chrono::system_clock::time_point;

    std::string home;
    std::map<std::string, std::string> environment;
    /// Shared: the guard the hub puts here records refusals seen through every copy.
    std::shared_ptr<const UsageFileSystem> fileSystem;
    /// Adapters measure days and look-back windows from this instant and never read a clock.
    Date now{};
    domain::AppCalendar calendar;
    bool showProjectNames = false;
    UsageAccountContext context;
    /// Absent until a table has been loaded.
    std::shared_ptr<const UsagePriceTable> prices;
    std::map<std::string, std::string> sourceLogRoots;

    /// The day key "%04d-%02d-%02d" of `date` in `calendar`.
    std::string localDay(Date date) const;
    /// `now` moved by `days` local days, or `now` when the calendar cannot compute it.
    Date nowPlusDays(std::int64_t days) const;
    /// An environment variable naming an agent folder: set, beginning with "/", holding neither ","
    /// nor a line break; standardized.
    std::optional<std::string> folderVariable(const std::string& name) const;
};

} // namespace zentrova::app
