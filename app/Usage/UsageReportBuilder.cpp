/*
 * Converts the three JSON reports of the usage tool into one snapshot. `build` parses all of them
 * first, and a missing required field throws a `UsageReportError` naming the report and field, so
 * a caller gets a whole snapshot or none. Daily rows feed today, the week and the 14-day list;
 * session rows are merged with their sub-agent rows, sorted, cut to 50 and matched against the
 * hints; the blocks report yields the active block. Day limits are compared as text with the
 * tool's dates. Session ids and folders leave as short hashes, apart from an allowed project name.
 */
#include "app/Usage/UsageReportBuilder.hpp"

#include "app/Usage/ProjectNameResolver.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "platform/Json.hpp"
#include "platform/crypto/Digest.hpp"
#include "platform/text/ZoneCalendar.hpp"

#include <algorithm>
#include <cstdio>

namespace zentrova::app {

namespace json = platform::json;
using platform::Json;
using Date = UsageReportBuilder::Date;

namespace {

// A report as an object. The tool prints a bare empty array for a report without rows (a home with no
// usage yet): that is the report with an empty `member`.
Json parseReport(const std::string& bytes, const char* label, const char* member) {
    auto parsed = json::tryParse(bytes);
    // Only an empty array is accepted in place of the object; one with elements fails the check
    // below.
    if (parsed && parsed->is_array() && parsed->empty())
        return Json{{member, Json::array()}};
    if (!parsed || !parsed->is_object())
        throw UsageReportError(label);
    return std::move(*parsed);
}

// The pointers refer into `object`, which must outlive them and stay unchanged. A missing member
// is reported as "session.sessions", a row that is not an object as "session.row".
std::vector<const Json*> array(const Json& object, const char* member, const std::string& report) {
    auto found = object.find(member);
    if (found == object.end() || !found->is_array())
        throw UsageReportError(report + "." + member);
    std::vector<const Json*> rows;
    for (const auto& row : *found) {
        if (!row.is_object())
            throw UsageReportError(report + ".row");
        rows.push_back(&row);
    }
    return rows;
}

// Returns a reference into `object`. A number written as a string is refused, not converted.
const Json& requireNumber(const Json& object, const char* member, const std::string& report) {
    auto found = object.find(member);
    if (found == object.end() || !found->is_number())
        throw UsageReportError(report + "." + member);
    return *found;
}

// A number that cannot be converted counts as 0 here; it does not fail the report.
std::int64_t integer(const Json& number) {
    return json::truncatedNumber(number).value_or(0);
}
double money(const Json& number) {
    return json::finiteNumber(number).value_or(0.0);
}

// A missing, non-text or unreadable time all give nothing, and the caller decides whether that is
// an error.
std::optional<Date> instant(const Json& object, const char* member) {
    auto found = object.find(member);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return kit::UsageSnapshotCodec::parseDate(found->get<std::string>());
}

// Checks the shape only: "2024-13-99" passes. The digit check is what lets `lastInstantOfDay` call
// `std::stoi` without it throwing.
bool isDayText(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// The tool's own session report names a day, not an instant: its last local instant stands for it.
std::optional<Date> lastInstantOfDay(std::string_view text, const domain::AppCalendar& calendar) {
    if (!isDayText(text))
        return std::nullopt;
    int year = std::stoi(std::string(text.substr(0, 4)));
    int month = std::stoi(std::string(text.substr(5, 2)));
    int day = std::stoi(std::string(text.substr(8, 2)));
    // Going back from the start of the next day also suits days that are not 24 hours long. For
    // "2024-01-31" this asks for January 32, so `startOfDay` has to carry the day into the next
    // month.
    auto start = calendar.startOfDay(year, month, day + 1);
    if (!start)
        return std::nullopt;
    return *start - std::chrono::milliseconds(1);
}

// A folder name as the tool encodes project folders: letters, digits and "-" only.
bool isEncodedFolder(std::string_view text) {
    // Needed because `std::all_of` is true for an empty range.
    if (text.empty())
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

// Reads the six members without checking them; `build` runs `requireNumber` over the same names
// first. A member added here has to be added to that list too.
kit::UsageSnapshot::Totals totals(const Json& row, const std::string& periodStart) {
    kit::UsageSnapshot::Totals out;
    out.periodStart = periodStart;
    out.inputTokens = integer(row["inputTokens"]);
    out.outputTokens = integer(row["outputTokens"]);
    out.cacheCreationTokens = integer(row["cacheCreationTokens"]);
    out.cacheReadTokens = integer(row["cacheReadTokens"]);
    out.totalTokens = integer(row["totalTokens"]);
    out.estimatedCostUSD = money(row["totalCost"]);
    return out;
}

// One row of the session report while rows are merged and sorted. `build` fills it by position, so
// the field order matters.
struct SessionRow {
    Date first;
    Date last;
    std::string sessionId;
    std::string folder;
    std::int64_t tokens = 0;
    double cost = 0;
};

// The tool names a row by the folder that holds its transcripts: the row of a session's sub-agent
// transcripts (<folder>/<session>/subagents/*.jsonl) is "subagents", with "<folder>/<session>" as its
// project path.
constexpr std::string_view subagentsSession = "subagents";

} // namespace

// Writes the first 6 digest bytes as 12 hex digits. Each `snprintf` adds two digits and a
// terminator that the next one overwrites, hence the 13th byte of the buffer.
std::string UsageReportBuilder::shortHash(std::string_view text) {
    auto digest = platform::Digest::sha256(text);
    char out[13];
    for (int i = 0; i < 6; ++i)
        std::snprintf(out + 2 * i, 3, "%02x", digest[static_cast<std::size_t>(i)]);
    return std::string(out, 12);
}

// The day in the calendar's time zone. The zero padding makes text order equal date order, on
// which the range checks and the sort in `build` depend.
std::string UsageReportBuilder::dayKey(Date date, const domain::AppCalendar& calendar) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    auto day = platform::text::ZoneCalendar::gregorianDay(ms, calendar.timeZoneID);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", day.year, day.month, day.day);
    return buffer;
}

// Takes the first row that is active and not a gap, and nothing when there is none. A flag that is
// missing or not a boolean counts as false.
std::optional<kit::UsageSnapshot::ActivityBlock> UsageReportBuilder::activeBlock(const Json& blocks) {
    for (const Json* row : array(blocks, "blocks", "blocks")) {
        auto active = row->find("isActive");
        auto gap = row->find("isGap");
        bool isActive = active != row->end() && active->is_boolean() && active->get<bool>();
        bool isGap = gap != row->end() && gap->is_boolean() && gap->get<bool>();
        if (!isActive || isGap)
            continue;
        auto start = instant(*row, "startTime");
        auto end = instant(*row, "endTime");
        // Times and numbers are required only of the chosen block; a row skipped above may lack
        // them without failing the report.
        if (!start || !end)
            throw UsageReportError("blocks.time");
        const Json& tokens = requireNumber(*row, "totalTokens", "blocks");
        const Json& cost = requireNumber(*row, "costUSD", "blocks");
        kit::UsageSnapshot::ActivityBlock block;
        block.startAt = *start;
        block.endAt = *end;
        // Optional, unlike the start and end: it stays absent when the tool gives no usable time.
        block.lastActivityAt = instant(*row, "actualEndTime");
        block.totalTokens = integer(tokens);
        block.estimatedCostUSD = money(cost);
        // The burn rate and the projection are extras: when either is missing, its fields stay
        // empty and the block is still returned.
        if (auto burn = json::tolerantObject(*row, "burnRate"))
            block.tokensPerMinute = json::tolerantDouble(*burn, "tokensPerMinute");
        if (auto projection = json::tolerantObject(*row, "projection")) {
            auto remaining = projection->find("remainingMinutes");
            if (remaining != projection->end() && remaining->is_number())
                block.remainingMinutes = json::truncatedNumber(*remaining);
            auto projected = projection->find("totalTokens");
            if (projected != projection->end() && projected->is_number())
                block.projectedTokens = json::truncatedNumber(*projected);
            block.projectedCostUSD = json::tolerantDouble(*projection, "totalCost");
        }
        block.isLocalEstimate = true;
        return block;
    }
    return std::nullopt;
}

kit::UsageSnapshot UsageReportBuilder::build(const CCUsageReports& reports, const std::string& machineId,
                                             Date now, const domain::AppCalendar& calendar,
                                             bool showProjectNames,
                                             const std::optional<std::vector<PeltoSessionHint>>& peltoHints,
                                             const ProjectNameLookup& projectName) {
    Json daily = parseReport(reports.daily, "daily", "daily");
    Json sessions = parseReport(reports.sessions, "session", "sessions");
    Json blocks = parseReport(reports.blocks, "blocks", "blocks");

    const std::string today = dayKey(now, calendar);
    // If the calendar cannot step back, the fallback to `now` shrinks the span to today alone.
    const std::string weekStart = dayKey(calendar.addingDays(-6, now).value_or(now), calendar);
    const std::string windowStart = dayKey(calendar.addingDays(-13, now).value_or(now), calendar);

    std::vector<kit::UsageSnapshot::Totals> rows;
    for (const Json* row : array(daily, "daily", "daily")) {
        auto date = row->find("date");
        if (date == row->end() || !date->is_string())
            throw UsageReportError("daily.date");
        // All six are checked before `totals` reads them, so a bad row throws instead of being
        // counted as 0.
        for (const char* member : {"inputTokens", "outputTokens", "cacheCreationTokens", "cacheReadTokens",
                                   "totalTokens", "totalCost"})
            requireNumber(*row, member, "daily");
        rows.push_back(totals(*row, date->get<std::string>()));
    }
    // Oldest first, which is also the order of the snapshot's daily list.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.periodStart < b.periodStart; });

    kit::UsageSnapshot snapshot;
    snapshot.schemaVersion = 1;
    snapshot.machineId = machineId;
    snapshot.collectedAt = now;
    snapshot.collector = {"ccusage", reports.version, "offline"};
    // Set before the search, so a day without a row still carries its date.
    snapshot.today.periodStart = today;
    for (const auto& row : rows)
        if (row.periodStart == today) {
            snapshot.today = row;
            break;
        }
    snapshot.week.periodStart = weekStart;
    for (const auto& row : rows) {
        // Both ends are inclusive. With today at 2024-03-10 the week runs from 2024-03-04, and a
        // row dated 2024-03-11 is left out.
        if (row.periodStart < weekStart || row.periodStart > today)
            continue;
        snapshot.week.inputTokens += row.inputTokens;
        snapshot.week.outputTokens += row.outputTokens;
        snapshot.week.cacheCreationTokens += row.cacheCreationTokens;
        snapshot.week.cacheReadTokens += row.cacheReadTokens;
        snapshot.week.totalTokens += row.totalTokens;
        snapshot.week.estimatedCostUSD += row.estimatedCostUSD;
    }
    for (const auto& row : rows)
        if (row.periodStart >= windowStart && row.periodStart <= today)
            snapshot.daily.push_back(row);
    // Both the totals object and the list of unpriced models may be missing, which leaves the
    // snapshot's list as it was.
    if (auto totalsObject = json::tolerantObject(daily, "totals"))
        if (auto unpriced = json::optionalStrings(*totalsObject, "unpricedModels"); unpriced)
            snapshot.unpricedModels = *unpriced;

    std::vector<SessionRow> sessionRows;
    std::vector<SessionRow> subagentRows;
    for (const Json* row : array(sessions, "sessions", "session")) {
        auto lastText = row->find("lastActivity");
        auto sessionId = row->find("sessionId");
        auto projectPath = row->find("projectPath");
        std::optional<Date> last;
        if (lastText != row->end() && lastText->is_string()) {
            const auto& text = lastText->get_ref<const std::string&>();
            // A full instant is tried first; only text that is not one is read as a bare day.
            last = kit::UsageSnapshotCodec::parseDate(text);
            if (!last)
                last = lastInstantOfDay(text, calendar);
        }
        if (!last || sessionId == row->end() || !sessionId->is_string() || projectPath == row->end() ||
            !projectPath->is_string())
            throw UsageReportError("session.fields");
        const Json& tokens = requireNumber(*row, "totalTokens", "session");
        const Json& cost = requireNumber(*row, "totalCost", "session");
        // Without a first activity the session shrinks to its last instant, which narrows the time
        // match against the hints below.
        SessionRow entry{instant(*row, "firstActivity").value_or(*last),
                         *last,
                         sessionId->get<std::string>(),
                         projectPath->get<std::string>(),
                         integer(tokens),
                         money(cost)};
        if (entry.sessionId == subagentsSession) {
            // Sub-agents count toward the session and the project folder that hold them.
            const auto slash = entry.folder.find('/');
            // "proj/abc" becomes session "abc" in folder "proj"; "proj/abc/more" gives the same.
            // The id has to be copied out before `resize` cuts the path. Without a slash, both
            // fields stay as they are.
            if (slash != std::string::npos) {
                const auto next = entry.folder.find('/', slash + 1);
                entry.sessionId =
                    entry.folder.substr(slash + 1, next == std::string::npos ? next : next - slash - 1);
                entry.folder.resize(slash);
            }
            // Held back because the row of its session may come later in the report.
            subagentRows.push_back(std::move(entry));
            continue;
        }
        // Reports that group by project folder name it in "sessionId" and leave the path a placeholder.
        if (!isEncodedFolder(entry.folder) && isEncodedFolder(entry.sessionId))
            entry.folder = entry.sessionId;
        sessionRows.push_back(std::move(entry));
    }
    // A sub-agents row joins the row of its session or, where the tool groups a folder's own
    // transcripts into one row named after the folder, that row; else it stands for its session.
    for (auto& agents : subagentRows) {
        // Searched anew for each row, since the `push_back` below can invalidate iterators.
        auto holder = std::find_if(sessionRows.begin(), sessionRows.end(), [&](const SessionRow& row) {
            return row.folder == agents.folder &&
                   (row.sessionId == agents.sessionId || row.sessionId == agents.folder);
        });
        if (holder == sessionRows.end()) {
            // Once added, this row can itself be the holder for a later sub-agents row of the same
            // session.
            sessionRows.push_back(std::move(agents));
            continue;
        }
        // The span grows to cover both rows, so activity of a sub-agent can make the session more
        // recent.
        holder->first = std::min(holder->first, agents.first);
        holder->last = std::max(holder->last, agents.last);
        holder->tokens += agents.tokens;
        holder->cost += agents.cost;
    }
    // Has to follow the merge, which can change `last`. Rows with equal times keep their order.
    std::stable_sort(sessionRows.begin(), sessionRows.end(),
                     [](const SessionRow& a, const SessionRow& b) { return a.last > b.last; });
    if (sessionRows.size() > 50)
        sessionRows.resize(50);

    for (const auto& entry : sessionRows) {
        const Date first = entry.first;
        kit::UsageSnapshot::Session session;
        if (peltoHints)
            for (const auto& hint : *peltoHints) {
                // The empty check keeps a hint with a blank id from matching a row whose id is
                // blank too.
                bool byId = hint.claudeSessionId && !hint.claudeSessionId->empty() &&
                            *hint.claudeSessionId == entry.sessionId;
                // The folder must match and the two time spans must overlap, with 120 seconds of
                // slack at each end. For a hint updated at 10:00:00, a session that began at
                // 10:01:59 can match, one that began at 10:02:01 cannot.
                bool byPath = ProjectNameResolver::encode(hint.path) == entry.folder &&
                              first <= hint.updatedAt + std::chrono::seconds(120) &&
                              entry.last >= hint.createdAt - std::chrono::seconds(120);
                if (byId || byPath) {
                    session.managedByPelto = true;
                    break;
                }
            }
        // For a sub-agents row that stands alone this hashes the session id taken from its path,
        // so the reference is that of the session.
        session.ref = shortHash(entry.sessionId);
        session.projectRef = shortHash(entry.folder);
        // Needs both the setting and a usable lookup; otherwise only the hashed reference
        // identifies the folder.
        if (showProjectNames && projectName)
            session.projectName = projectName(entry.folder);
        session.lastActivityAt = entry.last;
        session.totalTokens = entry.tokens;
        session.estimatedCostUSD = entry.cost;
        snapshot.recentSessions.push_back(std::move(session));
    }
    // A malformed active block throws here, and the snapshot filled so far is lost with it.
    snapshot.activeBlock = activeBlock(blocks);
    return snapshot;
}

} // namespace zentrova::app
