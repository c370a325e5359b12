// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Usage/OpenCodeUsageAdapter.hpp"

#include "app/Usage/AdapterError.hpp"
#include "app/Usage/UsageRecordSection.hpp"
#include "kit/Usage/UsageText.hpp"
#include "platform/runtime/Cancellation.hpp"

#include <algorithm>
#include <cmath>

namespace zentrova::app {

namespace {

std::optional<std::string> name(const SQLValue& value) {
    if (auto text = value.asText())
        return kit::UsageText::modelName(*text);
    return std::nullopt;
}

bool isDatabaseName(const std::string& name) {
    return name == "opencode.db" ||
           (name.size() > 12 && name.rfind("opencode-", 0) == 0 && name.substr(name.size() - 3) == ".db");
}

} // namespace

const std::set<std::string>& OpenCodeUsageAdapter::messageColumns() {
    static const std::set<std::string> columns{"id", "session_id", "data", "time_created"};
    return columns;
}

const std::string& OpenCodeUsageAdapter::usageQuery() {
    static const std::string query =
        "SELECT id, session_id, json_extract(data, '$.modelID'), json_extract(data, '$.providerID'),\n"
        "       json_extract(data, '$.tokens.input'), json_extract(data, '$.tokens.output'),\n"
        "       json_extract(data, '$.tokens.cache.read'), json_extract(data, '$.tokens.cache.write'),\n"
        "       COALESCE(json_extract(data, '$.time.created'), time_created)\n"
        "FROM message\n"
        "WHERE json_extract(data, '$.role') = 'assistant' AND time_created >= ?1";
    return query;
}

std::string OpenCodeUsageAdapter::dataDirectory(const AdapterEnvironment& env) {
    if (auto configured = env.folderVariable("OPENCODE_DATA_DIR"))
        return *configured;
    if (auto data = env.folderVariable("XDG_DATA_HOME"))
        return *data + "/opencode";
    return env.home + "/.local/share/opencode";
}

std::vector<UsageFileEntry> OpenCodeUsageAdapter::databaseFiles(const AdapterEnvironment& env) {
    std::vector<UsageFileEntry> files;
    for (auto& entry : env.fileSystem->list(dataDirectory(env)))
        if (!entry.isDirectory && isDatabaseName(entry.name))
            files.push_back(std::move(entry));
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return files;
}

std::optional<std::chrono::system_clock::time_point> OpenCodeUsageAdapter::timestamp(const SQLValue& value) {
    double v = 0;
    if (auto i = value.asInteger())
        v = static_cast<double>(*i);
    else if (auto r = value.asReal(); r && std::isfinite(*r))
        v = *r;
    else
        return std::nullopt;
    double seconds = v > 1e11 ? v / 1000.0 : v;
    if (std::fabs(seconds) > 9e9)
        return std::nullopt;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(seconds)));
}

std::optional<std::int64_t> OpenCodeUsageAdapter::tokenCount(const SQLValue& value) {
    if (auto i = value.asInteger())
        return *i >= 0 ? std::optional(*i) : std::nullopt;
    if (auto r = value.asReal(); r && std::isfinite(*r) && *r >= 0 && *r < 9e15)
        return static_cast<std::int64_t>(*r);
    return std::nullopt;
}

std::vector<UsageRecord> OpenCodeUsageAdapter::records(const ReadOnlySQLite& database,
                                                       double sinceMilliseconds,
                                                       std::set<std::string>& seen) {
    auto columns = database.columns("message");
    for (const auto& column : messageColumns())
        if (!columns.count(column))
            throw SQLiteReadError(SQLiteReadError::Code::queryFailed);
    auto rows = database.rows(usageQuery(), {SQLValue::real(sinceMilliseconds)});
    std::vector<UsageRecord> out;
    for (const auto& row : rows) {
        if (row.size() < 9)
            continue;
        auto id = row[0].asText();
        auto at = timestamp(row[8]);
        if (id == nullptr || !at)
            continue;
        if (!seen.insert(*id).second)
            continue;
        UsageRecord record;
        record.at = *at;
        record.model = name(row[2]);
        record.provider = name(row[3]);
        record.input = tokenCount(row[4]);
        record.output = tokenCount(row[5]);
        record.cacheRead = tokenCount(row[6]);
        record.cacheWrite = tokenCount(row[7]);
        record.requests = 1;
        if (auto session = row[1].asText())
            record.sessionID = *session;
        out.push_back(std::move(record));
    }
    // Rows that all lack the counts mean the messages' layout moved, not that nothing was used.
    if (rows.size() >= 5 && !out.empty() &&
        std::all_of(out.begin(), out.end(), [](const auto& r) { return !r.input && !r.output; }))
        throw SQLiteReadError(SQLiteReadError::Code::queryFailed);
    return out;
}

platform::Async<AdapterAvailability> OpenCodeUsageAdapter::detect(AdapterEnvironment env) const {
    co_return databaseFiles(env).empty() ? AdapterAvailability::noSource() : AdapterAvailability::available();
}

platform::Async<std::optional<std::string>> OpenCodeUsageAdapter::fingerprint(AdapterEnvironment env) const {
    auto files = databaseFiles(env);
    if (files.empty())
        co_return std::nullopt;
    std::set<std::string> names;
    for (const auto& file : files) {
        names.insert(file.name);
        names.insert(file.name + "-wal");
    }
    std::vector<std::string> parts;
    for (const auto& entry : env.fileSystem->list(dataDirectory(env)))
        if (names.count(entry.name))
            parts.push_back(entry.name + ":" + std::to_string(entry.size) + ":" +
                            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                               entry.modified.time_since_epoch())
                                               .count()));
    std::sort(parts.begin(), parts.end());
    std::string out;
    for (const auto& part : parts)
        out += (out.empty() ? "" : ";") + part;
    co_return out + ";d=" + env.localDay(env.now);
}

platform::Async<AdapterOutput> OpenCodeUsageAdapter::collect(AdapterEnvironment env) const {
    auto since = env.nowPlusDays(-16);
    double sinceMilliseconds =
        static_cast<double>(
            std::chrono::duration_cast<std::chrono::seconds>(since.time_since_epoch()).count()) *
        1000.0;
    std::set<std::string> seen;
    std::vector<UsageRecord> all;
    for (const auto& file : databaseFiles(env)) {
        co_await platform::throwIfCancelled();
        if (!env.fileSystem->exists(file.path))
            throw AdapterError(AdapterError::Code::sourceUnreadable);
        // Only what the file system admitted is opened: its real location.
        auto path = env.fileSystem->openablePath(file.path);
        if (!path)
            throw AdapterError(AdapterError::Code::sourceUnreadable);
        ReadOnlySQLite database(*path, 1500);
        auto records = OpenCodeUsageAdapter::records(database, sinceMilliseconds, seen);
        all.insert(all.end(), records.begin(), records.end());
    }
    co_return AdapterOutput{
        UsageRecordSection::make(agentID_, all, env, "zentrova-sqlite", kit::UsageDailyQuality::exact),
        std::nullopt};
}

} // namespace zentrova::app
