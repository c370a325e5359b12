// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Usage/CodexUsageAdapter.hpp"

#include "app/Usage/AdapterError.hpp"
#include "app/Usage/CCUsageError.hpp"
#include "app/Usage/CCUsageRunner.hpp"
#include "app/Usage/CodexRollouts.hpp"
#include "app/Usage/UsageModelRows.hpp"
#include "app/Usage/UsageMoney.hpp"
#include "app/Usage/UsagePriceTable.hpp"
#include "app/Usage/UsageRecordSection.hpp"
#include "app/Usage/UsageReportBuilder.hpp"
#include "kit/Usage/UsageAgentID.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zentrova::app {

namespace json = platform::json;
using platform::Json;

namespace {

// The one way this file refuses a report. Being noreturn, it lets callers use a value right after
// the check that guards it.
[[noreturn]] void incompatible() {
    throw AdapterError(AdapterError::Code::parseIncompatible);
}

Json parseObject(std::string_view data) {
    auto parsed = json::tryParse(data);
    if (!parsed || !parsed->is_object())
        incompatible();
    return std::move(*parsed);
}

// A member that must be a number, fractions cut off.
std::int64_t required(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        incompatible();
    // A number that cannot be brought into an integer refuses the report here, while optionalCount
    // below reads it as 0.
    auto value = json::truncatedNumber(*found);
    if (!value)
        incompatible();
    return *value;
}

// A member read as a count when it is a number, else 0.
std::int64_t optionalCount(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return 0;
    return json::truncatedNumber(*found).value_or(0);
}

bool has(const Json& object, const char* key) {
    return object.find(key) != object.end();
}

// The tool's own shape counts cached input inside "inputTokens" and has no cache-write count.
bool countsCachedInsideInput(const Json& object) {
    // Either of the two separate cache counts is enough to rule the combined shape out, even when
    // "cachedInputTokens" is there as well.
    if (has(object, "cacheReadTokens") || has(object, "cacheCreationTokens"))
        return false;
    auto cached = object.find("cachedInputTokens");
    return cached != object.end() && cached->is_number();
}

// Only "totalTokens" is demanded of a model; the other counts fall back to 0 and the flags to
// false. With "inputTokens" 1000 and "cachedInputTokens" 400 and no separate cache counts, the
// result is 600 input and 400 cache read, so cached tokens are not counted twice.
CodexUsageAdapter::ModelTokens modelTokens(const Json& model) {
    auto total = model.find("totalTokens");
    if (total == model.end() || !total->is_number())
        incompatible();
    CodexUsageAdapter::ModelTokens out;
    out.totalTokens = json::truncatedNumber(*total).value_or(0);
    out.input = optionalCount(model, "inputTokens");
    out.output = optionalCount(model, "outputTokens");
    if (countsCachedInsideInput(model)) {
        out.cacheRead = optionalCount(model, "cachedInputTokens");
        // Held at 0 for a report whose cached count exceeds its input.
        out.input = std::max<std::int64_t>(out.input - out.cacheRead, 0);
    } else {
        out.cacheRead = optionalCount(model, "cacheReadTokens");
        out.cacheWrite = optionalCount(model, "cacheCreationTokens");
    }
    out.isFallback = json::tolerantBool(model, "isFallback").value_or(false);
    out.missingPricing = json::tolerantBool(model, "missingPricing").value_or(false);
    return out;
}

// What a day cost: no value in usd means unknown, which is not the same as 0. The partial flag
// says that a given amount may not cover the whole day.
struct DayCost {
    std::optional<double> usd;
    bool partial = false;
};

// Sorts a day into three cases. Without tokens it costs exactly 0, whatever the report says. With
// tokens and a positive cost, that cost holds, but is partial when one of the models had a
// fallback price or none. With tokens and a cost of 0 or none at all, the cost is unknown, so that
// an unpriced day does not pass for a free one.
DayCost dayCost(const CodexUsageAdapter::DailyRow& row) {
    if (row.total < 1)
        return {0.0, false};
    if (row.cost && *row.cost > 0) {
        const bool flagged = std::any_of(row.models.begin(), row.models.end(), [](const auto& model) {
            return model.second.isFallback || model.second.missingPricing;
        });
        return {row.cost, flagged};
    }
    return {std::nullopt, true};
}

// Adds up the given days under the given start day, which is taken as it is and not checked
// against the rows. Days with an unknown cost go into the list of costs as empty values, so their
// tokens count even where their dollars are missing.
kit::UsageTotalsV2 totals(const std::vector<const CodexUsageAdapter::DailyRow*>& rows,
                          const std::string& start) {
    kit::UsageTotalsV2 out;
    out.start = start;
    std::int64_t input = 0, output = 0, cacheRead = 0, cacheWrite = 0, reasoning = 0, total = 0;
    std::vector<std::optional<double>> costs;
    bool partial = false;
    for (const auto* row : rows) {
        input += row->input;
        output += row->output;
        cacheRead += row->cacheRead;
        cacheWrite += row->cacheWrite;
        reasoning += row->reasoning;
        total += row->total;
        const DayCost cost = dayCost(*row);
        costs.push_back(cost.usd);
        // Once set, it stays set: a day of $1.50 next to a day of unknown cost makes the sum
        // partial.
        partial = partial || !cost.usd || cost.partial;
    }
    out.inputTokens = input;
    out.outputTokens = output;
    out.cacheReadTokens = cacheRead;
    out.cacheWriteTokens = cacheWrite;
    out.reasoningTokens = reasoning;
    out.totalTokens = total;
    out.costUSD = UsageMoney::sum(costs);
    // The partial flag describes an amount, so it is left unset when there is none.
    if (out.costUSD)
        out.costPartial = partial;
    return out;
}

std::string lastPathComponent(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::vector<std::string> CodexUsageAdapter::roots(const AdapterEnvironment& env) const {
    return {CodexRollouts::codexHome(env)};
}

platform::Async<AdapterAvailability> CodexUsageAdapter::detect(AdapterEnvironment env) const {
    const auto home = CodexRollouts::codexHome(env);
    if (env.fileSystem->exists(home + "/sessions") || env.fileSystem->exists(home + "/archived_sessions"))
        co_return AdapterAvailability::available();
    co_return AdapterAvailability::noSource();
}

// Changes whenever the listed rollouts do. Times are cut to whole seconds, so the byte sum is what
// shows a file that grew within the same second. The day and the time zone belong to it because
// the today, week and series windows move with them even when no file changes. Without files, the
// count, time and bytes are 0.
std::string CodexUsageAdapter::fingerprintOf(const AdapterEnvironment& env) {
    using namespace std::chrono;
    const auto files = CodexRollouts::rolloutFiles(env, lookBackDays);
    std::int64_t newest = 0, bytes = 0;
    for (const auto& file : files) {
        newest =
            std::max<std::int64_t>(newest, duration_cast<seconds>(file.modified.time_since_epoch()).count());
        bytes += file.size;
    }
    return "n=" + std::to_string(files.size()) + ";m=" + std::to_string(newest) +
           ";b=" + std::to_string(bytes) + ";d=" + env.localDay(env.now) + ";z=" + env.calendar.timeZoneID;
}

platform::Async<std::optional<std::string>> CodexUsageAdapter::fingerprint(AdapterEnvironment env) const {
    co_return fingerprintOf(env);
}

std::string CodexUsageAdapter::dayKey(std::string_view date) {
    static constexpr std::string_view months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char month[4] = {};
    int day = 0, year = 0, consumed = 0;
    const std::string text(date);
    // The %n stores how many characters were read and does not add to the result of 3. Comparing
    // it with the length rejects text that goes on after the year: "Jan 05, 2026" reads all 12
    // characters. A date already written as "2026-01-05" fails at the month and is returned
    // unchanged.
    if (std::sscanf(text.c_str(), "%3[A-Za-z] %2d, %4d%n", month, &day, &year, &consumed) != 3 ||
        consumed != static_cast<int>(text.size()) || day < 1 || day > 31 || year < 1000)
        return text;
    // The month must match in its exact spelling; "jan" finds no entry and the text is returned as
    // it came.
    for (int m = 0; m < 12; ++m)
        if (months[m] == month) {
            char key[40];
            std::snprintf(key, sizeof key, "%04d-%02d-%02d", year, m + 1, day);
            return key;
        }
    return text;
}

// Reads the daily report strictly: one day of the wrong shape refuses the whole report instead of
// leaving a gap in the totals. An empty "daily" array is valid and gives no rows, which collect
// then checks against the rollouts.
std::vector<CodexUsageAdapter::DailyRow> CodexUsageAdapter::parseDaily(std::string_view data) {
    const Json report = parseObject(data);
    auto daily = report.find("daily");
    // "totals" is only checked to be an object, as a sign of the expected shape; its numbers are
    // not used, since section adds up its own windows.
    auto totalsMember = report.find("totals");
    if (daily == report.end() || !daily->is_array() || totalsMember == report.end() ||
        !totalsMember->is_object())
        incompatible();
    std::vector<DailyRow> rows;
    for (const auto& day : *daily) {
        if (!day.is_object())
            incompatible();
        auto date = json::tolerantString(day, "date");
        if (!date)
            incompatible();
        DailyRow row;
        row.date = dayKey(*date);
        // The model split is optional: without it the day keeps its own counts, and members that
        // are not objects are skipped. A model object without a numeric "totalTokens" still
        // refuses the report.
        if (const Json* models = json::tolerantObject(day, "models"))
            for (const auto& [name, model] : models->items())
                if (model.is_object())
                    row.models[name] = modelTokens(model);
        row.input = required(day, "inputTokens");
        row.output = required(day, "outputTokens");
        // The day's shape is decided from its own members, separately from that of its models. In
        // the combined shape cacheWrite keeps its initial 0.
        if (countsCachedInsideInput(day)) {
            row.cacheRead = required(day, "cachedInputTokens");
            row.input = std::max<std::int64_t>(row.input - row.cacheRead, 0);
        } else {
            row.cacheRead = required(day, "cacheReadTokens");
            row.cacheWrite = required(day, "cacheCreationTokens");
        }
        row.reasoning = required(day, "reasoningOutputTokens");
        row.total = required(day, "totalTokens");
        // An unusable cost does not refuse the report; it is left out, and dayCost then treats a
        // day with tokens as one of unknown cost.
        if (auto cost = json::tolerantDouble(day, "costUSD"); cost && std::isfinite(*cost) && *cost >= 0)
            row.cost = cost;
        rows.push_back(std::move(row));
    }
    return rows;
}

// Each session needs an id, a readable time of last activity and a total; the lack of one refuses
// the whole report. The rows keep the report's order, and section sorts them.
std::vector<CodexUsageAdapter::SessionRow> CodexUsageAdapter::parseSessions(std::string_view data) {
    const Json report = parseObject(data);
    auto sessions = report.find("sessions");
    if (sessions == report.end() || !sessions->is_array())
        incompatible();
    std::vector<SessionRow> out;
    for (const auto& row : *sessions) {
        if (!row.is_object())
            incompatible();
        auto id = json::tolerantString(row, "sessionId");
        auto lastText = json::tolerantString(row, "lastActivity");
        auto last = lastText ? kit::UsageSnapshotCodec::parseDate(*lastText) : std::nullopt;
        if (!id || !last)
            incompatible();
        out.push_back({*id, *last, required(row, "totalTokens")});
    }
    return out;
}

// Relies on the order of rolloutFiles, newest first, to look at the latest files by taking the
// front of the list. A file that cannot be read counts as no mention and the search goes on.
bool CodexUsageAdapter::recentFilesMentionTokenCount(const std::vector<UsageFileEntry>& files,
                                                     const AdapterEnvironment& env) {
    const std::size_t count = std::min(files.size(), crossCheckFiles);
    for (std::size_t i = 0; i < count; ++i) {
        std::optional<std::string> tail;
        try {
            tail = env.fileSystem->readTail(files[i].path, tailBytes);
        } catch (const std::exception&) {
            continue;
        }
        // A tail cut at a byte count can begin in the middle of a character, so the bytes are made
        // valid text before the search.
        if (tail && platform::text::lossyUTF8(*tail).find("token_count") != std::string::npos)
            return true;
    }
    return false;
}

// Walks the lines of a file's beginning until a "session_meta" line gives an absolute directory.
// Empty lines do not count towards the limit of lines examined.
std::optional<std::string> CodexUsageAdapter::cwd(std::string_view head) {
    const auto text = platform::text::lossyUTF8(head);
    std::size_t examined = 0, start = 0;
    // With start equal to the size there is one last, empty line to pass over; after a line
    // without a newline start goes beyond the size, which ends the loop.
    while (start <= text.size() && examined < headLines) {
        auto end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        ++examined;
        // A plain text search first spares parsing lines that cannot match. It may also hit the
        // word inside other content, so the parsed "type" is checked afterwards.
        if (line.find("session_meta") == std::string_view::npos)
            continue;
        // The last line may be cut off where the head ends; it then fails to parse and is skipped
        // like other unreadable lines.
        auto object = json::tryParse(line);
        if (!object || !object->is_object() || json::tolerantString(*object, "type") != "session_meta")
            continue;
        const Json* payload = json::tolerantObject(*object, "payload");
        if (payload == nullptr)
            continue;
        // A relative or missing directory does not end the search; a later "session_meta" line may
        // still supply one.
        if (auto directory = json::tolerantString(*payload, "cwd"); directory && directory->starts_with('/'))
            return directory;
    }
    return std::nullopt;
}

// The id keeps its day folders under "sessions" but loses them in the archive, which is flat:
// "2026/01/05/rollout-a" is looked up as "sessions/2026/01/05/rollout-a.jsonl" and then as
// "archived_sessions/rollout-a.jsonl". The second is also tried when the first can be read but
// names no directory.
std::optional<std::string> CodexUsageAdapter::sessionCwd(const std::string& sessionID,
                                                         const AdapterEnvironment& env) {
    const auto home = CodexRollouts::codexHome(env);
    const std::string candidates[] = {home + "/sessions/" + sessionID + ".jsonl",
                                      home + "/archived_sessions/" + lastPathComponent(sessionID) + ".jsonl"};
    for (const auto& path : candidates) {
        std::optional<std::string> head;
        try {
            head = env.fileSystem->readHead(path, headBytes);
        } catch (const std::exception&) {
            continue;
        }
        if (!head)
            continue;
        if (auto directory = cwd(*head))
            return directory;
    }
    return std::nullopt;
}

// Builds the whole section from the parsed rows. The only files it reads are the heads of the
// sessions' rollouts, to find their projects.
kit::UsageAgentSection CodexUsageAdapter::section(const std::vector<DailyRow>& daily,
                                                  const std::vector<SessionRow>& sessions,
                                                  const AdapterEnvironment& env,
                                                  const std::optional<std::string>& toolVersion) {
    const std::string today = env.localDay(env.now);
    // Both ends count, so -6 gives 7 days and -13 gives 14: with today at 2026-01-20 the week
    // starts on 2026-01-14 and the window on 2026-01-07.
    const std::string weekStart = env.localDay(env.nowPlusDays(-6));
    const std::string windowStart = env.localDay(env.nowPlusDays(-13));

    // These hold pointers into daily, which must stay unchanged while they are in use.
    std::vector<const DailyRow*> window, week, todays;
    // Days in the form "yyyy-MM-dd" compare as text in calendar order. A date that dayKey left
    // beginning with a letter sorts after today and is dropped here, as are the older days that
    // the report's longer look-back brings in.
    for (const auto& row : daily)
        if (row.date >= windowStart && row.date <= today)
            window.push_back(&row);
    std::stable_sort(window.begin(), window.end(),
                     [](const auto* a, const auto* b) { return a->date < b->date; });
    for (const auto* row : window) {
        if (row->date >= weekStart)
            week.push_back(row);
        if (row->date == today)
            todays.push_back(row);
    }

    kit::UsageAgentSection section;
    section.agent = std::string(kit::UsageAgentID::codex);
    section.status = kit::UsageAgentStatus::ok;
    section.observedAt = env.now;
    kit::UsageSource source;
    source.kind = kit::UsageSourceKind::localLog;
    source.tool = "ccusage";
    source.toolVersion = toolVersion;
    source.coverage = kit::UsageSource::Coverage{windowStart, today, std::nullopt};
    section.source = std::move(source);
    section.dailyQuality = kit::UsageDailyQuality::exact;
    section.today = totals(todays, today);
    section.week = totals(week, weekStart);

    // A model's cost is known only where it was the day's one model and the day's cost is whole.
    struct ModelAcc {
        std::int64_t input = 0, output = 0, cacheRead = 0, cacheWrite = 0, total = 0;
        // Starts as a known 0 and is emptied by the first day that cannot be attributed to the
        // model. It then stays empty for the week, since later days add only to a value that is
        // still there.
        std::optional<double> cost = 0.0;
    };
    std::map<std::string, ModelAcc> models;
    for (const auto* row : week) {
        const DayCost cost = dayCost(*row);
        for (const auto& [name, tokens] : row->models) {
            ModelAcc& acc = models[name];
            acc.input += tokens.input;
            acc.output += tokens.output;
            acc.cacheRead += tokens.cacheRead;
            acc.cacheWrite += tokens.cacheWrite;
            acc.total += tokens.totalTokens;
            // A model without tokens that day neither adds to its cost nor makes it unknown.
            if (tokens.totalTokens <= 0)
                continue;
            // A day's cost is not divided among its models. If a model is alone on Monday at $2
            // and shares Tuesday with another, both end the week without a cost, though their
            // tokens are still summed.
            if (row->models.size() == 1 && cost.usd && !cost.partial && !tokens.missingPricing) {
                if (acc.cost)
                    *acc.cost += *cost.usd;
            } else {
                acc.cost.reset();
            }
        }
    }
    section.models = usageModelRows(models, [](const ModelAcc& acc) { return acc.total; });

    // Only days that have a row give a point; missing days are not filled with zeros.
    for (const auto* row : window) {
        kit::UsageSeriesPoint point;
        point.bucket = "day";
        point.start = row->date;
        point.totalTokens = row->total;
        // Cache reads are left out, as is the reasoning count, which is reported only in the
        // totals.
        point.freshTokens = row->input + row->output + row->cacheWrite;
        section.series.push_back(std::move(point));
    }

    std::vector<const SessionRow*> recent;
    for (const auto& row : sessions)
        recent.push_back(&row);
    std::stable_sort(recent.begin(), recent.end(),
                     [](const auto* a, const auto* b) { return a->lastActivity > b->lastActivity; });
    // The cut comes before the loop below, so rollout heads are read only for sessions that will
    // be shown.
    if (recent.size() > sessionLimit)
        recent.resize(sessionLimit);
    for (const auto* row : recent) {
        kit::UsageSessionV2 session;
        session.ref = UsageReportBuilder::shortHash(row->id);
        // A session whose directory cannot be found is still listed, just without a project.
        // Otherwise the project is identified by a hash, and its readable name is added only when
        // the environment allows it.
        if (auto directory = sessionCwd(row->id, env)) {
            session.projectRef = UsageReportBuilder::shortHash(*directory);
            if (env.showProjectNames)
                session.projectName = UsageRecordSection::projectName(*directory);
        }
        session.lastActivityAt = row->lastActivity;
        session.totalTokens = row->total;
        section.sessions.push_back(std::move(session));
    }

    // Prices are named only when at least one of the two totals carries a cost. Both were set
    // above, so they can be dereferenced here.
    if (section.today->costUSD || section.week->costUSD) {
        section.pricesAsOf = UsagePriceTable::toolPricesAsOf(env.prices.get());
        section.priceSource = "ccusage price table";
    }
    return section;
}

// Runs the tool three times in turn, for its version, the daily report and the session report, and
// parses only after both reports have arrived. The rollouts are listed first and serve solely for
// the check on an empty daily report.
platform::Async<AdapterOutput> CodexUsageAdapter::collect(AdapterEnvironment env) const {
    const auto files = CodexRollouts::rolloutFiles(env, lookBackDays);
    const std::string since = CCUsageRunner::sinceArgument(env.now, lookBackDays, env.calendar);
    std::map<std::string, std::string> extra;
    const auto home = CodexRollouts::codexHome(env);
    // Passed on only when the variable is present and leads somewhere other than the default
    // folder, so that the tool reads the same home as rolloutFiles. If codexHome fell back to the
    // default, nothing is added.
    if (env.environment.count("CODEX_HOME") && home != env.home + "/.codex")
        extra["CODEX_HOME"] = home;
    const std::vector<std::string> common{"--json", "--offline",  "--since",
                                          since,    "--timezone", env.calendar.timeZoneID};
    // Both reports get the same start day and time zone, so their rows describe the same span.
    auto command = [&](const char* report) {
        std::vector<std::string> arguments{"codex", report};
        arguments.insert(arguments.end(), common.begin(), common.end());
        return arguments;
    };

    // The version run also finds out whether there is a tool at all; any other failure of it costs
    // only the version.
    std::optional<std::string> versionOutput;
    std::vector<std::string> versionCommand{std::string("--version")};
    try {
        versionOutput = co_await runner_->run(std::move(versionCommand), {});
    } catch (const CCUsageError& error) {
        if (error.code() == CCUsageError::Code::notBundled)
            throw;
    } catch (...) {
        // A cancellation has to go on to the caller; swallowed here, it would let collect start
        // the daily report.
        if (platform::isCancellation(std::current_exception()))
            throw;
    }
    const std::string dailyData = co_await runner_->run(command("daily"), extra);
    // Checked after each report, so that a cancelled collect starts no further run and does not go
    // on to parse.
    co_await platform::throwIfCancelled();
    const std::string sessionData = co_await runner_->run(command("session"), extra);
    co_await platform::throwIfCancelled();

    const auto daily = parseDaily(dailyData);
    const auto sessions = parseSessions(sessionData);
    // Token events in recent rollouts that the tool did not count: it no longer reads them.
    if (daily.empty() && !files.empty() && recentFilesMentionTokenCount(files, env))
        incompatible();
    // Without output from the version run the section simply carries no tool version.
    const auto version = versionOutput ? CCUsageRunner::versionFrom(*versionOutput) : std::nullopt;
    co_return AdapterOutput{section(daily, sessions, env, version), std::nullopt};
}

} // namespace zentrova::app
