/*
 * Walks a patch line by line and tallies additions and removals by how each trimmed line begins.
 */
#include "kit/Git/UnifiedDiffStatistics.hpp"

#include "platform/text/Text.hpp"

#include <string>

namespace zentrova::kit {

namespace text = platform::text;

UnifiedDiffStatistics::Counts UnifiedDiffStatistics::count(std::string_view diff) {
    Counts counts;
    std::size_t begin = 0;
    // When the text is empty or ends in a newline, a last pass sees an empty line that counts for
    // neither side; begin then passes the size and ends the loop.
    while (begin <= diff.size()) {
        auto end = diff.find('\n', begin);
        if (end == std::string_view::npos)
            end = diff.size();
        const std::string line = text::trim(diff.substr(begin, end - begin), text::isSpaceOrTab);
        begin = end + 1;
        if (line.starts_with("+++") || line.starts_with("---") || line.starts_with("@@"))
            continue;
        if (line.starts_with('+'))
            ++counts.added;
        else if (line.starts_with('-'))
            ++counts.removed;
    }
    return counts;
}

} // namespace zentrova::kit
