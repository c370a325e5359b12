#pragma once
// Archives, with reason "auto", conversations idle for the configured number of days: oldest first,
// in batches that each commit on their own, so a long backlog never holds the database for more than
// one batch. Pinned, running, trashed, purged and waiting conversations are never taken, nor one the
// user brought back from the archive until it has new activity.

#include "store/Conversations/AutoArchiveRun.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::db {
class KXDB;
}

namespace zentrova::store {

class AutoArchiveJob {
public:
    using Clock = std::function<std::int64_t()>;
    static constexpr int defaultBatchSize = 500;
    static constexpr int maximumBatchSize = 5000;

    AutoArchiveJob(db::KXDB& database, std::string deviceID, Clock now = {});

    /// `autoDays` defaults to the setting; 0 or less does nothing. Throws database and document errors;
    /// batches committed before the error stay.
    AutoArchiveRun run(std::optional<std::int64_t> autoDays = std::nullopt,
                       std::optional<std::int64_t> now = std::nullopt, int batchSize = defaultBatchSize,
                       std::optional<int> maximumBatches = std::nullopt) const;
    std::vector<std::string> explainSelection(std::optional<std::int64_t> autoDays = std::nullopt,
                                              std::optional<std::int64_t> now = std::nullopt) const;

    /// `now` minus the days, saturating at the 64-bit floor.
    static std::int64_t cutoff(std::int64_t now, std::int64_t days);

private:
    db::KXDB* database_;
    std::string deviceID_;
    Clock now_;
};

} // namespace zentrova::store
