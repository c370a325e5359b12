#pragma once
// The thinned history of quota window levels in usage_window_sample. A series (machine, agent, window)
// gains a sample when the level moved by half a point, when the window started over, or after an hour
// without one; it holds at most 720 samples, and retention thins samples older than 48 hours to the
// newest of each UTC hour. The usage store records every window of every snapshot it writes; the
// quota history views read one level per local day back.
//
// Stateless; every operation runs on the caller's thread, inside the caller's transaction when there
// is one, and throws the database's errors.

#include "domain/Localization/AppCalendar.hpp"
#include "kit/Usage/UsageDate.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::db {
class KXDB;
}
namespace zentrova::kit {
struct UsageQuotaWindow;
}

namespace zentrova::store {

struct UsageQuotaSampler {
    /// Percentage points of change that justify a new sample.
    static constexpr double minChange = 0.5;
    /// After this long an unchanged level is sampled again.
    static constexpr std::int64_t unchangedHeartbeatMs = 3'600'000;
    /// Samples younger than this are never thinned.
    static constexpr std::int64_t denseWindowMs = 172'800'000;
    /// Most samples kept per series.
    static constexpr std::int64_t maxPerWindow = 720;

    /// The newest stored sample of a series.
    struct LastSample {
        std::int64_t observedMs = 0;
        double usedPercent = 0;
        std::optional<std::int64_t> resetsMs{};
        friend bool operator==(const LastSample&, const LastSample&) = default;
    };

    /// Stores the window's level at its observation time when the recording rule asks for it, then
    /// trims the series to its cap. Placeholders, unknown usage, a missing or non-finite level and a
    /// window without an observation time are never stored. `now` does not enter the decision.
    static void recordIfNeeded(db::KXDB& database, const std::string& machineID, const std::string& agentID,
                               const kit::UsageQuotaWindow& window, kit::UsageDate now);
    /// The recording rule alone.
    static bool shouldRecord(const std::optional<LastSample>& last, double usedPercent,
                             std::optional<std::int64_t> resetsMs, std::int64_t observedMs);
    static std::optional<LastSample> lastSample(db::KXDB& database, const std::string& machineID,
                                                const std::string& agentID, const std::string& windowID);
    /// Deletes every sample of the series that is not among its 720 newest.
    static void enforceCap(db::KXDB& database, const std::string& machineID, const std::string& agentID,
                           const std::string& windowID);
    /// Thins samples older than 48 hours to the newest of each series and UTC hour; rows removed.
    static std::int64_t downsample(db::KXDB& database, kit::UsageDate now);
    /// One level per local day of the last `days` days (every machine and agent with that window id);
    /// empty when the samples cannot be read.
    static std::vector<std::optional<double>> dailyLatest(db::KXDB& database, const std::string& windowID,
                                                          int days, kit::UsageDate now,
                                                          const domain::AppCalendar& calendar);
    /// The query plan of the last-sample query, one detail text per plan row.
    static std::vector<std::string> lastSampleQueryPlan(db::KXDB& database);
};

} // namespace zentrova::store
