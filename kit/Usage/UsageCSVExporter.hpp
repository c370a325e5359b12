#pragma once
// The usage window's CSV export: per agent section its day lines from the first day of a range on,
// then its model lines. Header "day,agent,model,tokens,cost,requests"; LF line ends; no quoting, so
// every written field is checked to hold no separator and nothing a spreadsheet would run.

#include "domain/Localization/AppCalendar.hpp"
#include "kit/Usage/UsageDate.hpp"
#include "kit/Usage/UsageRange.hpp"
#include "kit/Usage/UsageSnapshotV2.hpp"

#include <string>
#include <string_view>

namespace zentrova::kit {

struct UsageCSVExporter {
    static constexpr std::string_view header = "day,agent,model,tokens,cost,requests";

    /// Never fails. Day points whose day is not a "YYYY-MM-DD" text are left out; a text field that
    /// starts with "=", "+", "-" or "@" is written after a "'".
    static std::string csv(const UsageSnapshotV2& snapshot, UsageRange range, UsageDate now,
                           const domain::AppCalendar& calendar);
};

} // namespace zentrova::kit
