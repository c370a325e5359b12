/*
 * Builds a diff report, filling in missing line counts, and tells whether its diff is blank.
 */
#include "kit/Git/GitDiffReport.hpp"

#include "kit/Git/UnifiedDiffStatistics.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

GitDiffReport GitDiffReport::make(std::string path, std::string diff, std::optional<std::int64_t> added,
                                  std::optional<std::int64_t> removed) {
    // A given count wins over the scan: with added 5 and no removed, 5 stays and only removed is
    // taken from the diff.
    if (!added || !removed) {
        const auto counted = UnifiedDiffStatistics::count(diff);
        added = added.value_or(counted.added);
        removed = removed.value_or(counted.removed);
    }
    return {std::move(path), std::move(diff), *added, *removed};
}

bool GitDiffReport::isEmpty() const {
    return platform::text::isBlank(diff);
}

} // namespace zentrova::kit
