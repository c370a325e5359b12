// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Usage/OpenClawUsageAdapter.hpp"

#include "app/Usage/AdapterError.hpp"
#include "app/Usage/CCUsageRunner.hpp"
#include "app/Usage/ClaudeUsageAdapter.hpp"
#include "app/Usage/UsageReportBuilder.hpp"
#include "kit/Usage/UsageAgentID.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/Cancellation.hpp"

#include <algorithm>

namespace zentrova::app {

namespace json = platform::json;
using platform::Json;

namespace {

// The single way out for a report of unexpected shape. Being noreturn, it lets callers use a value
// right after testing it.
[[noreturn]] void incompatible() {
    throw AdapterError(AdapterError::Code::parseIncompatible);
}

Json parseObject(const std::string& bytes) {
    auto parsed = json::tryParse(bytes);
    if (!parsed || !parsed->is_object())
        incompatible();
    return std::move(*parsed);
}

// A missing, non-numeric or unconvertible counter fails the whole report instead of counting as
// zero, which would make the totals silently too low.
std::int64_t integer(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        incompatible();
    auto value = json::truncatedNumber(*found);
    if (!value)
        incompatible();
    return *value;
}

} // namespace

// A configured folder replaces the three defaults rather than joining them, and detect, sources
// and collect all rely on this choice.
std::vector<std::string> OpenClawUsageAdapter::directories(const AdapterEnvironment& env) {
    if (auto configured = env.folderVariable("OPENCLAW_DIR"))
        return {*configured};
    return {env.home + "/.openclaw", env.home + "/.moltbot", env.home + "/.moldbot"};
}

std::vector<UsageFileEntry> OpenClawUsageAdapter::sources(const AdapterEnvironment& env) {
    std::vector<UsageFileEntry> out;
    for (const auto& directory : directories(env))
        for (const auto& agent : env.fileSystem->list(directory + "/agents")) {
            if (!agent.isDirectory)
                continue;
            // ".jsonl" may stand anywhere in the name, so "a.jsonl.old" is counted as well.
            for (auto& entry : env.fileSystem->list(agent.path + "/sessions"))
                if (!entry.isDirectory && entry.name.find(".jsonl") != std::string::npos)
                    out.push_back(std::move(entry));
            // A prefix test, so companions such as "openclaw-agent.sqlite-wal" count too. In
            // write-ahead mode SQLite writes there first, and the main file may stay unchanged for
            // a while.
            for (auto& entry : env.fileSystem->list(agent.path + "/agent"))
                if (!entry.isDirectory && entry.name.rfind("openclaw-agent.sqlite", 0) == 0)
                    out.push_back(std::move(entry));
        }
    return out;
}

// The first directory with an "agents" entry settles the answer. Directories that exist without
// one give unsupported, and noSource is left for when none exists.
platform::Async<AdapterAvailability> OpenClawUsageAdapter::detect(AdapterEnvironment env) const {
    bool any = false;
    for (const auto& directory : directories(env)) {
        if (!env.fileSystem->exists(directory))
            continue;
        any = true;
        if (env.fileSystem->exists(directory + "/agents"))
            co_return AdapterAvailability::available();
    }
    co_return any ? AdapterAvailability::unsupported("no-token-data") : AdapterAvailability::noSource();
}

platform::Async<std::optional<std::string>> OpenClawUsageAdapter::fingerprint(AdapterEnvironment env) const {
    auto files = sources(env);
    std::int64_t newest = 0, bytes = 0;
    for (const auto& file : files) {
        newest = std::max<std::int64_t>(
            newest,
            std::chrono::duration_cast<std::chrono::seconds>(file.modified.time_since_epoch()).count());
        bytes += file.size;
    }
    // The day and time zone are part of the key because section's windows move with them even when
    // no file changes. Two files of 100 and 50 bytes, modified at seconds 1000 and 2000, start it
    // with "n=2;m=2000;b=150".
    co_return "n=" + std::to_string(files.size()) + ";m=" + std::to_string(newest) +
        ";b=" + std::to_string(bytes) + ";d=" + env.localDay(env.now) + ";z=" + env.calendar.timeZoneID;
}

std::vector<OpenClawUsageAdapter::DayRow> OpenClawUsageAdapter::parseDaily(const std::string& bytes) {
    Json report = parseObject(bytes);
    auto daily = report.find("daily");
    auto totals = report.find("totals");
    // The numbers in "totals" are not used, but the object must be present for the report to be
    // accepted.
    if (daily == report.end() || !daily->is_array() || totals == report.end() || !totals->is_object())
        incompatible();
    std::vector<DayRow> rows;
    for (const auto& day : *daily) {
        if (!day.is_object())
            incompatible();
        auto date = json::tolerantString(day, "date");
        if (!date)
            incompatible();
        // Values go in by position, so the order here must follow DayRow's fields; swapped
        // counters would still compile.
        rows.push_back({*date, integer(day, "inputTokens"), integer(day, "outputTokens"),
                        integer(day, "cacheReadTokens"), integer(day, "cacheCreationTokens"),
                        integer(day, "totalTokens")});
    }
    return rows;
}

std::vector<OpenClawUsageAdapter::Session> OpenClawUsageAdapter::parseSessions(const std::string& bytes) {
    Json report = parseObject(bytes);
    auto sessions = report.find("sessions");
    if (sessions == report.end() || !sessions->is_array())
        incompatible();
    std::vector<Session> out;
    for (const auto& row : *sessions) {
        if (!row.is_object())
            incompatible();
        auto id = json::tolerantString(row, "sessionId");
        auto lastText = json::tolerantString(row, "lastActivity");
        // A missing and an unparsable time end alike, with the report refused, since section sorts
        // sessions by this value.
        auto last = lastText ? kit::UsageSnapshotCodec::parseDate(*lastText) : std::nullopt;
        if (!id || !last)
            incompatible();
        out.push_back({*id, *last, integer(row, "totalTokens")});
    }
    return out;
}

// Turns "[openclaw] model-a " into "model-a". A name without the prefix comes back untouched,
// blanks included, and the bare prefix gives an empty string.
std::string OpenClawUsageAdapter::modelName(const std::string& name) {
    static constexpr std::string_view prefix = "[openclaw]";
    if (name.rfind(prefix, 0) != 0)
        return name;
    auto rest = name.substr(prefix.size());
    auto first = rest.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    auto last = rest.find_last_not_of(" \t");
    return rest.substr(first, last - first + 1);
}

// Joins two readings of the daily report with the session list: token counts come from
// parseDaily's rows, while costs and models come from the breakdown. Either report being malformed
// throws before any part of the section is built.
kit::UsageAgentSection OpenClawUsageAdapter::section(const std::string& dailyData,
                                                     const std::string& sessionData,
                                                     const AdapterEnvironment& env) {
    auto rows = parseDaily(dailyData);
    auto sessions = parseSessions(sessionData);
    const std::string today = env.localDay(env.now);
    // Both spans include today: 7 days for the week and 14 for the window. On the 20th they start
    // on the 14th and the 7th.
    const std::string weekStart = env.localDay(env.nowPlusDays(-6));
    const std::string windowStart = env.localDay(env.nowPlusDays(-13));
    std::vector<DayRow> window;
    // Days are compared as text, which needs report dates in the same zero-padded, year-first form
    // as the day keys.
    for (const auto& row : rows)
        if (row.date >= windowStart && row.date <= today)
            window.push_back(row);
    std::stable_sort(window.begin(), window.end(),
                     [](const auto& a, const auto& b) { return a.date < b.date; });
    // Reads the same bytes again, with modelName passed in to strip the prefix from model names.
    auto b = ClaudeUsageAdapter::breakdown(dailyData, env, false, &modelName);

    // An empty list gives zero counters, not absent ones, so a day without usage still reports 0
    // tokens.
    auto totals = [](const std::vector<const DayRow*>& list, const std::string& start,
                     const ClaudeUsageAdapter::CostTotals& cost) {
        kit::UsageTotalsV2 out;
        out.start = start;
        std::int64_t input = 0, output = 0, cacheRead = 0, cacheWrite = 0, total = 0;
        for (const DayRow* row : list) {
            input += row->input;
            output += row->output;
            cacheRead += row->cacheRead;
            cacheWrite += row->cacheWrite;
            // Taken from the report's own total, not summed from the four counters above.
            total += row->total;
        }
        out.inputTokens = input;
        out.outputTokens = output;
        out.cacheReadTokens = cacheRead;
        out.cacheWriteTokens = cacheWrite;
        out.totalTokens = total;
        out.costUSD = cost.usd;
        // Without a cost there is nothing to call partial, so the flag keeps its default.
        if (cost.usd)
            out.costPartial = cost.partial;
        return out;
    };
    // These point into window, which must not grow, shrink or be sorted again from here on.
    std::vector<const DayRow*> week, todays;
    kit::UsageAgentSection section;
    for (const auto& row : window) {
        if (row.date >= weekStart)
            week.push_back(&row);
        if (row.date == today)
            todays.push_back(&row);
        kit::UsageSeriesPoint point;
        point.bucket = "day";
        point.start = row.date;
        point.totalTokens = row.total;
        // Cache reads are left out: input 100, output 50, cache write 30 and cache read 900 give
        // 180 fresh tokens. Days missing from the report get no point, so the series can have
        // gaps.
        point.freshTokens = row.input + row.output + row.cacheWrite;
        section.series.push_back(std::move(point));
    }
    // Must come before the cut to 50, which would otherwise drop recent sessions. Equal times keep
    // the report's order.
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const auto& x, const auto& y) { return x.last > y.last; });
    if (sessions.size() > 50)
        sessions.resize(50);
    for (const auto& s : sessions) {
        kit::UsageSessionV2 session;
        // The section carries a short hash in place of the session id itself.
        session.ref = UsageReportBuilder::shortHash(s.id);
        session.lastActivityAt = s.last;
        session.totalTokens = s.total;
        section.sessions.push_back(std::move(session));
    }
    section.agent = std::string(kit::UsageAgentID::openclaw);
    section.status = kit::UsageAgentStatus::ok;
    section.observedAt = env.now;
    kit::UsageSource source;
    source.kind = kit::UsageSourceKind::localLog;
    source.tool = "ccusage";
    source.via = "openclaw";
    source.coverage = kit::UsageSource::Coverage{windowStart, today, std::nullopt};
    section.source = std::move(source);
    section.dailyQuality = kit::UsageDailyQuality::exact;
    section.today = totals(todays, today, b.today);
    section.week = totals(week, weekStart, b.week);
    section.models = b.models;
    // A price date and source are given only when at least one of the two totals has a cost.
    if (b.today.usd || b.week.usd) {
        section.pricesAsOf = b.pricesAsOf;
        section.priceSource = "official API prices";
    }
    return section;
}

platform::Async<AdapterOutput> OpenClawUsageAdapter::collect(AdapterEnvironment env) const {
    // Asks with 16, more than the 14 days section keeps; its window filter drops the surplus daily
    // rows.
    const std::string since = CCUsageRunner::sinceArgument(env.now, 16, env.calendar);
    std::map<std::string, std::string> extra;
    // Hands a configured folder on to the tool, so that it reads the place sources looks at.
    auto configured = env.folderVariable("OPENCLAW_DIR");
    if (configured && directories(env) == std::vector<std::string>{*configured})
        extra["OPENCLAW_DIR"] = *configured;
    // The time zone is passed along so that the tool's day boundaries fit the day keys section
    // compares with.
    std::vector<std::string> daily{"openclaw", "daily", "--json",     "--offline",
                                   "--since",  since,   "--timezone", env.calendar.timeZoneID};
    std::vector<std::string> session{"openclaw", "session", "--json",     "--offline",
                                     "--since",  since,     "--timezone", env.calendar.timeZoneID};
    auto dailyData = co_await runner_->run(daily, extra);
    // Checked after each run, so a cancelled collection neither starts the second run nor builds a
    // section.
    co_await platform::throwIfCancelled();
    auto sessionData = co_await runner_->run(session, extra);
    co_await platform::throwIfCancelled();
    co_return AdapterOutput{section(dailyData, sessionData, env), std::nullopt};
}

} // namespace zentrova::app
