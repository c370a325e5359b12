#include "kit/Usage/UsageCSVExporter.hpp"

#include "kit/Usage/UsageAgentID.hpp"
#include "kit/Usage/UsageText.hpp"

#include <charconv>
#include <cmath>

namespace zentrova::kit {

namespace {

/// Exactly four, two and two digits between two "-": anything else could carry a comma or a line
/// break into the file.
bool isDayText(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

/// A spreadsheet runs a cell that starts with one of these as a formula; the "'" makes it text.
std::string cellText(std::string text) {
    if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@'))
        return "'" + text;
    return text;
}

std::string integer(const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) : std::string();
}

/// Two decimals with a "." whatever the process locale, rounded as "%.2f" rounds.
std::string money(const std::optional<double>& value) {
    if (!value || !std::isfinite(*value))
        return {};
    char buffer[400];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, *value, std::chars_format::fixed, 2);
    if (error != std::errc())
        return {};
    return std::string(buffer, end);
}

} // namespace

std::string UsageCSVExporter::csv(const UsageSnapshotV2& snapshot, UsageRange range, UsageDate now,
                                  const domain::AppCalendar& calendar) {
    const auto start = calendar.addingDays(-(days(range) - 1), now).value_or(now);
    const auto firstDay = UsageAgentSection::localDay(start, calendar.timeZoneID);
    std::string out(header);
    out += '\n';
    for (const auto& section : snapshot.agents) {
        const auto agent = cellText(UsageAgentID::isValid(section.agent) ? section.agent : "unknown");
        for (const auto& point : section.daySeries()) {
            if (!isDayText(point.start) || point.start < firstDay)
                continue;
            out += point.start + "," + agent + ",," + integer(point.headlineTokens()) + ",," +
                   integer(point.requestCount) + "\n";
        }
        for (const auto& model : section.models) {
            const auto name = UsageText::modelName(model.model);
            out += "," + agent + "," + (name ? cellText(*name) : std::string()) + "," +
                   integer(model.totalTokens) + "," + money(model.costUSD) + "," +
                   integer(model.requestCount) + "\n";
        }
    }
    return out;
}

} // namespace zentrova::kit
