#pragma once
// The first-format usage snapshot built from the usage tool's daily, session and active-block reports:
// today, the week, the days of the last two weeks, unpriced models, the active block and the 50 most
// recent sessions, with session and project ids replaced by short hashes. Pure.

#include "app/Usage/CCUsageReports.hpp"
#include "app/Usage/PeltoSessionHint.hpp"
#include "app/Usage/UsageReportError.hpp"
#include "domain/Localization/AppCalendar.hpp"
#include "kit/Usage/UsageSnapshot.hpp"
#include "platform/JsonFwd.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

struct UsageReportBuilder {
    UsageReportBuilder() = delete;
    using Date = std::chrono::system_clock::time_point;
    using ProjectNameLookup = std::function<std::optional<std::string>(const std::string& encodedFolder)>;

    /// Throws UsageReportError naming the first defect ("daily.totalCost", "session.fields", …).
    static kit::UsageSnapshot build(const CCUsageReports& reports, const std::string& machineId, Date now,
                                    const domain::AppCalendar& calendar, bool showProjectNames,
                                    const std::optional<std::vector<PeltoSessionHint>>& peltoHints,
                                    const ProjectNameLookup& projectName);
    /// The first active block that is not a gap; nothing when there is none.
    static std::optional<kit::UsageSnapshot::ActivityBlock> activeBlock(const platform::Json& blocks);
    /// The 12 lower-case hex digits of the first 6 bytes of the text's SHA-256.
    static std::string shortHash(std::string_view text);
    /// The day key "%04d-%02d-%02d" of `date` in `calendar`.
    static std::string dayKey(Date date, const domain::AppCalendar& calendar);
};

} // namespace zentrova::app
