// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Usage/HermesUsageAdapter.hpp"

#include "app/Usage/AdapterError.hpp"
#include "app/Usage/OpenCodeUsageAdapter.hpp"
#include "app/Usage/UsageRecordSection.hpp"
#include "kit/Usage/UsageText.hpp"
#include "platform/runtime/Cancellation.hpp"

#include <algorithm>
#include <map>

namespace zentrova::app {

namespace {

using Time = std::chrono::system_clock::time_point;

// The agents' databases share one rule for times and counts.
std::optional<Time> timestamp(const SQLValue& v) {
    return OpenCodeUsageAdapter::timestamp(v);
}
std::optional<std::int64_t> count(const SQLValue& v) {
    return OpenCodeUsageAdapter::tokenCount(v);
}

// A value that isn't text gives no model name, and the record is kept without one.
std::optional<std::string> modelName(const SQLValue& value) {
    if (auto text = value.asText())
        return kit::UsageText::modelName(*text);
    return std::nullopt;
}

// An empty column set fails, so a table that reports no columns counts as unusable. Columns that
// may be absent are tested separately where the query is built.
bool hasAll(const std::set<std::string>& columns, std::initializer_list<const char*> required) {
    return std::all_of(required.begin(), required.end(), [&](const char* c) { return columns.count(c) > 0; });
}

// A relative or empty folder cannot name a project on its own, so it is dropped.
std::optional<std::string> absolutePath(const std::optional<std::string>& path) {
    if (path && !path->empty() && path->front() == '/')
        return path;
    return std::nullopt;
}

// "/home/u/.hermes/state.db" gives "/home/u/.hermes".
std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace

std::string HermesUsageAdapter::root(const AdapterEnvironment& env) {
    if (auto configured = env.folderVariable("HERMES_HOME"))
        return *configured;
    return env.home + "/.hermes";
}

// The single source of paths for `detect`, `fingerprint` and `collect`, so all three agree on
// which databases exist. Profiles are sorted because the listing's order is not relied on.
std::vector<std::string> HermesUsageAdapter::databases(const AdapterEnvironment& env) {
    std::vector<std::string> out;
    const std::string base = root(env);
    if (env.fileSystem->exists(base + "/state.db"))
        out.push_back(base + "/state.db");
    auto profiles = env.fileSystem->list(base + "/profiles");
    std::sort(profiles.begin(), profiles.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const auto& profile : profiles)
        if (profile.isDirectory && env.fileSystem->exists(profile.path + "/state.db"))
            out.push_back(profile.path + "/state.db");
    return out;
}

// Reads up to two tables. Sessions give both fallback totals and the start time and folder for
// each id; the per-model usage rows, when usable, replace those totals and borrow the start and
// folder.
std::vector<UsageRecord> HermesUsageAdapter::records(const ReadOnlySQLite& database, Time since) {
    auto sessionColumns = database.columns("sessions");
    auto usageColumns = database.columns("session_model_usage");
    // "cwd" is left out of the required columns: without it the sessions still count, only without
    // a project.
    const bool sessionsUsable =
        hasAll(sessionColumns, {"id", "model", "started_at", "input_tokens", "output_tokens",
                                "cache_read_tokens", "cache_write_tokens"});
    const bool usageUsable = hasAll(usageColumns, {"model", "first_seen", "input_tokens", "output_tokens",
                                                   "cache_read_tokens", "cache_write_tokens"});
    // Holds every readable session, even those older than `since`. A usage row needs its session's
    // start to be recognised as too old; without the entry it would be dated by its own
    // first_seen.
    std::map<std::string, std::pair<Time, std::optional<std::string>>> sessions;
    std::vector<UsageRecord> records;
    if (sessionsUsable) {
        // Selecting NULL for a missing "cwd" keeps eight columns in the same order, so the indexes
        // below hold for either form of the table.
        auto rows = database.rows(std::string("SELECT id, model, started_at, input_tokens, output_tokens, "
                                              "cache_read_tokens, cache_write_tokens, ") +
                                  (sessionColumns.count("cwd") ? "cwd" : "NULL") + " FROM sessions");
        std::size_t bad = 0;
        for (const auto& row : rows) {
            auto id = row.size() >= 8 ? row[0].asText() : nullptr;
            auto start = row.size() >= 8 ? timestamp(row[2]) : std::nullopt;
            // Without an id or a start the row can be neither joined nor dated. Missing token
            // counts do not make a row bad.
            if (id == nullptr || !start) {
                ++bad;
                continue;
            }
            std::optional<std::string> cwd;
            if (auto text = row[7].asText())
                cwd = *text;
            sessions[*id] = {*start, cwd};
            if (*start >= since) {
                UsageRecord record;
                record.at = *start;
                record.model = modelName(row[1]);
                record.input = count(row[3]);
                record.output = count(row[4]);
                record.cacheRead = count(row[5]);
                record.cacheWrite = count(row[6]);
                record.sessionID = *id;
                record.projectPath = absolutePath(cwd);
                records.push_back(std::move(record));
            }
        }
        // Some bad rows are tolerated, all bad rows are not: two of three bad still gives a
        // result, three of three throws. An empty table is no error, and rows merely older than
        // `since` are not counted as bad. This applies even when the usage table could be read.
        if (!rows.empty() && bad == rows.size())
            throw SQLiteReadError(SQLiteReadError::Code::queryFailed);
        // With no usable usage table, the session totals are the answer.
        if (!usageUsable)
            return records;
    }
    if (!sessionsUsable && !usageUsable)
        throw SQLiteReadError(SQLiteReadError::Code::queryFailed);

    // Both tables describe the same usage, so the session totals must go before the usage rows are
    // added, or tokens would be counted twice.
    records.clear();
    // As with "cwd" above, NULL keeps seven columns when "session_id" is missing; each row is then
    // dated by first_seen.
    auto rows = database.rows(std::string("SELECT model, first_seen, input_tokens, output_tokens, "
                                          "cache_read_tokens, cache_write_tokens, ") +
                              (usageColumns.count("session_id") ? "session_id" : "NULL") +
                              " FROM session_model_usage");
    std::size_t bad = 0;
    for (const auto& row : rows) {
        auto firstSeen = row.size() >= 7 ? timestamp(row[1]) : std::nullopt;
        if (!firstSeen) {
            ++bad;
            continue;
        }
        std::optional<std::string> sid;
        if (auto text = row[6].asText())
            sid = *text;
        // A row without a session id gets the same end iterator as an id that isn't found, so one
        // comparison below handles both.
        auto session = sid ? sessions.find(*sid) : sessions.end();
        // A session's usage is dated by the session's start, which is what "session-attributed" says.
        Time at = session != sessions.end() ? session->second.first : *firstSeen;
        // The cut uses the attributed time. A row first seen yesterday whose session started 20
        // days ago is dropped under a 16-day window.
        if (at < since)
            continue;
        UsageRecord record;
        record.at = at;
        record.model = modelName(row[0]);
        record.input = count(row[2]);
        record.output = count(row[3]);
        record.cacheRead = count(row[4]);
        record.cacheWrite = count(row[5]);
        // The id is kept even when no session matched it; only the project path needs the match.
        record.sessionID = sid;
        if (session != sessions.end())
            record.projectPath = absolutePath(session->second.second);
        records.push_back(std::move(record));
    }
    // The same all-or-nothing rule as for sessions. Rows that are readable but too old leave an
    // empty result, not an error.
    if (!rows.empty() && bad == rows.size())
        throw SQLiteReadError(SQLiteReadError::Code::queryFailed);
    return records;
}

platform::Async<AdapterAvailability> HermesUsageAdapter::detect(AdapterEnvironment env) const {
    co_return databases(env).empty() ? AdapterAvailability::noSource() : AdapterAvailability::available();
}

// Built from sizes and modification times in the folder listings, without opening a database. The
// "-wal" file is included because SQLite in write-ahead mode puts new commits there first, and
// "state.db" itself may stay unchanged until a checkpoint.
platform::Async<std::optional<std::string>> HermesUsageAdapter::fingerprint(AdapterEnvironment env) const {
    std::vector<std::string> parts;
    for (const auto& path : databases(env)) {
        for (const auto& entry : env.fileSystem->list(parentOf(path)))
            if (entry.name == "state.db" || entry.name == "state.db-wal")
                parts.push_back(entry.path + ":" + std::to_string(entry.size) + ":" +
                                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                   entry.modified.time_since_epoch())
                                                   .count()));
    }
    // Decided before the day is appended, so having no database gives nullopt and not a string
    // holding just a date.
    if (parts.empty())
        co_return std::nullopt;
    // Sorting makes the result independent of listing order. The day is added afterwards and
    // changes the value even when the files do not.
    std::sort(parts.begin(), parts.end());
    std::string out;
    for (const auto& part : parts)
        out += (out.empty() ? "" : ";") + part;
    co_return out + ";d=" + env.localDay(env.now);
}

// Any failure throws out of the loop, so one unreadable database fails the whole collection and no
// partial total is reported.
platform::Async<AdapterOutput> HermesUsageAdapter::collect(AdapterEnvironment env) const {
    auto since = env.nowPlusDays(-16);
    std::vector<UsageRecord> all;
    for (const auto& path : databases(env)) {
        // Checked before each database, so a cancelled run stops between files.
        co_await platform::throwIfCancelled();
        // The file may have gone since `databases` found it. That is reported as unreadable, not
        // skipped, because skipping would silently lower the totals.
        if (!env.fileSystem->exists(path))
            throw AdapterError(AdapterError::Code::sourceUnreadable);
        // SQLite opens the file by path on its own, outside `fileSystem`, so it must be given the
        // path the file system approves for opening.
        auto openable = env.fileSystem->openablePath(path);
        if (!openable)
            throw AdapterError(AdapterError::Code::sourceUnreadable);
        ReadOnlySQLite database(*openable, 1500);
        auto records = HermesUsageAdapter::records(database, since);
        all.insert(all.end(), records.begin(), records.end());
    }
    // All databases merge into one section. The quality says session-attributed because tokens
    // count on the day their session started, whichever day they were used.
    co_return AdapterOutput{UsageRecordSection::make(agentID_, all, env, "zentrova-sqlite",
                                                     kit::UsageDailyQuality::sessionAttributed),
                            std::nullopt};
}

} // namespace zentrova::app
