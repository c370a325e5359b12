#pragma once
// Added and removed line counts of a unified diff, for replies that send the patch without counts.

#include <cstdint>
#include <string_view>

namespace zentrova::kit {

struct UnifiedDiffStatistics {
    struct Counts {
        std::int64_t added = 0;
        std::int64_t removed = 0;
        friend bool operator==(const Counts&, const Counts&) = default;
    };

    /// Lines that begin with "+" or "-" once trimmed of spaces and tabs; file headers ("+++", "---") and
    /// hunk headers ("@@") do not count.
    static Counts count(std::string_view diff);
};

} // namespace zentrova::kit
