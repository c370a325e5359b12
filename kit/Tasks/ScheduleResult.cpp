/*
 * Reduces a run's summary to one short line, collapsing white space first so that surplus blanks
 * do not use up the length limit.
 */
#include "kit/Tasks/ScheduleResult.hpp"

#include "platform/text/Text.hpp"

namespace zentrova::kit {

namespace text = platform::text;

std::optional<std::string> ScheduleResult::normalizeSummary(const std::optional<std::string>& summary) {
    if (!summary)
        return std::nullopt;
    auto collapsed = text::collapse(*summary, text::isWhiteSpace);
    if (collapsed.empty())
        return std::nullopt;
    return text::cutWithEllipsis(collapsed, summaryMaxLength);
}

} // namespace zentrova::kit
