// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Usage/DshUsageAdapter.hpp"

#include "app/Usage/AdapterError.hpp"
#include "app/Usage/UsageRecordSection.hpp"
#include "kit/Usage/UsageText.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/Cancellation.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zentrova::app {

namespace json = platform::json;
using platform::Json;

namespace {

// Later than any real answer: 9999-12-31, in milliseconds.
constexpr double latestMilliseconds = 253'402'300'799'999.0;

// Only a lone "/" is special, so it isn't doubled: "/" and "sessions" give "/sessions", while
// "/data" gives "/data/sessions". Other folders are expected without a trailing separator.
std::string child(const std::string& folder, const char* name) {
    return folder == "/" ? folder + name : folder + "/" + name;
}

// Searching backwards from position 0 can match only at the very start, so the rest of the text is
// not scanned.
bool startsWith(const std::string& text, std::string_view prefix) {
    return text.rfind(prefix, 0) == 0;
}

// A folder that fails to list counts as empty, so one missing root or unreadable project does not
// end the walk in `recentLogs`.
std::vector<UsageFileEntry> listing(const AdapterEnvironment& env, const std::string& folder) {
    try {
        return env.fileSystem->list(folder);
    } catch (const std::exception&) {
        return {};
    }
}

// Keeps "unknown" apart from zero: 0 stays 0, while a non-number, a negative or a value without a
// whole form gives nullopt. The event still becomes a record, with that one count unset.
std::optional<std::int64_t> tokenCount(const Json& value) {
    if (!value.is_number())
        return std::nullopt;
    auto whole = json::wholeNumber(value);
    if (!whole || *whole < 0)
        return std::nullopt;
    return whole;
}

} // namespace

std::vector<std::string> DshUsageAdapter::sessionRoots(const AdapterEnvironment& env) {
    std::vector<std::string> candidates{env.home + "/.dsh/sessions"};
    // This variable replaces the default daemon folder, whereas DSH_HOME below adds a root and
    // leaves ~/.dsh in place.
    if (auto daemonHome = env.folderVariable("ZENTROVA_HOME_DIR"))
        candidates.push_back(child(*daemonHome, "zentrova-dsh/sessions"));
    else
        candidates.push_back(env.home + "/.zentrova/zentrova-dsh/sessions");
    if (auto dshHome = env.folderVariable("DSH_HOME"))
        candidates.push_back(child(*dshHome, "sessions"));
    std::vector<std::string> roots;
    // The first occurrence keeps its position. With DSH_HOME set to "/home/u/.dsh" and that user's
    // home, the third candidate equals the first, so two roots remain. Paths are compared as text,
    // without resolving links.
    for (auto& candidate : candidates)
        if (std::find(roots.begin(), roots.end(), candidate) == roots.end())
            roots.push_back(std::move(candidate));
    return roots;
}

// Feeds the fingerprint only. `collect` hands the roots themselves to the reader, so a change to
// the filter here affects when usage looks changed, not which answers are counted.
std::vector<UsageFileEntry> DshUsageAdapter::recentLogs(const AdapterEnvironment& env) {
    // A fixed span of 86,400 × 16 = 1,382,400 seconds, not calendar days.
    const auto cutoff = env.now - std::chrono::seconds(std::int64_t{86'400} * lookBackDays);
    std::vector<UsageFileEntry> logs;
    for (const auto& root : sessionRoots(env))
        for (const auto& project : listing(env, root)) {
            if (!project.isDirectory)
                continue;
            for (const auto& session : listing(env, project.path)) {
                if (!session.isDirectory)
                    continue;
                // "session.v2.jsonl.gz" matches and "session.jsonl" does not, because the name
                // must start with "session.v". A file modified exactly at the cutoff is kept. The
                // loop variable is not const so that the entry can be moved out.
                for (auto& file : listing(env, session.path))
                    if (!file.isDirectory && startsWith(file.name, "session.v") &&
                        file.name.find(".jsonl") != std::string::npos && file.modified >= cutoff)
                        logs.push_back(std::move(file));
            }
        }
    return logs;
}

// Stops at the first root that exists and does not look for logs in it, so an empty root is
// enough.
platform::Async<AdapterAvailability> DshUsageAdapter::detect(AdapterEnvironment env) const {
    for (const auto& root : sessionRoots(env))
        if (env.fileSystem->exists(root))
            co_return AdapterAvailability::available();
    co_return AdapterAvailability::noSource();
}

// Uses listing data alone and opens no log. Two logs of 100 and 50 bytes give "n=2", the later
// time in seconds and "b=150". Without logs the numbers are 0 but the string is still there. The
// day and zone change the result even when the files stay the same.
std::string DshUsageAdapter::fingerprintOf(const AdapterEnvironment& env) {
    using namespace std::chrono;
    const auto logs = recentLogs(env);
    std::int64_t newest = 0, bytes = 0;
    for (const auto& log : logs) {
        // The type is spelled out because both arguments of std::max must agree, and the count of
        // seconds may be another 64-bit integer type.
        newest =
            std::max<std::int64_t>(newest, duration_cast<seconds>(log.modified.time_since_epoch()).count());
        bytes += log.size;
    }
    return "n=" + std::to_string(logs.size()) + ";m=" + std::to_string(newest) +
           ";b=" + std::to_string(bytes) + ";d=" + env.localDay(env.now) + ";z=" + env.calendar.timeZoneID;
}

platform::Async<std::optional<std::string>> DshUsageAdapter::fingerprint(AdapterEnvironment env) const {
    co_return fingerprintOf(env);
}

// Strict about the document, lenient about its events: a wrong outer shape throws, a malformed
// event is skipped. An event is an array of time in milliseconds, model, input, output, cache
// read, cache write and an index into "sessions".
DshUsageAdapter::Parsed DshUsageAdapter::parse(std::string_view data) {
    auto document = json::tryParse(data);
    if (!document || !document->is_object())
        throw AdapterError(AdapterError::Code::parseIncompatible);
    const Json* events = json::tolerantArray(*document, "events");
    const Json* sessions = json::tolerantArray(*document, "sessions");
    if (events == nullptr || sessions == nullptr)
        throw AdapterError(AdapterError::Code::parseIncompatible);

    // Stands in when an event's session index is unusable, so its tokens still count, without a
    // session or project. Being static, it outlives the pointers to it.
    static const Json noSession = Json::object();
    Parsed parsed;
    for (const auto& event : *events) {
        // The size is checked before any index is used. Elements after the seventh are ignored.
        if (!event.is_array() || event.size() <= 6 || !event[0].is_number())
            continue;
        const auto milliseconds = json::finiteNumber(event[0]);
        if (!milliseconds || *milliseconds <= 0 || *milliseconds > latestMilliseconds)
            continue;
        const Json* session = &noSession;
        // The sign is tested before the cast, since a negative index would turn into a huge
        // unsigned one. With three sessions, 0 to 2 are usable and 3 falls back to `noSession`.
        if (auto index = event[6].is_number() ? json::wholeNumber(event[6]) : std::nullopt;
            index && *index >= 0 && static_cast<std::size_t>(*index) < sessions->size() &&
            (*sessions)[static_cast<std::size_t>(*index)].is_object())
            session = &(*sessions)[static_cast<std::size_t>(*index)];

        UsageRecord record;
        // Through whole microseconds, which a double holds exactly at today's times.
        record.at = std::chrono::system_clock::time_point(std::chrono::round<std::chrono::microseconds>(
            std::chrono::duration<double, std::milli>(*milliseconds)));
        if (event[1].is_string())
            record.model = kit::UsageText::modelName(event[1].get<std::string>());
        record.input = tokenCount(event[2]);
        record.output = tokenCount(event[3]);
        record.cacheRead = tokenCount(event[4]);
        record.cacheWrite = tokenCount(event[5]);
        record.requests = 1;
        record.sessionID = json::tolerantString(*session, "id");
        if (auto cwd = json::tolerantString(*session, "cwd"); cwd && startsWith(*cwd, "/"))
            record.projectPath = std::move(cwd);
        parsed.records.push_back(std::move(record));
    }
    // The field is optional: missing or not a number, it leaves the count at 0.
    if (auto unreadable = document->find("unreadable");
        unreadable != document->end() && unreadable->is_number())
        parsed.unreadable = json::truncatedNumber(*unreadable).value_or(0);
    return parsed;
}

platform::Async<AdapterOutput> DshUsageAdapter::collect(AdapterEnvironment env) const {
    using namespace std::chrono;
    const auto since = env.nowPlusDays(-lookBackDays);
    // Dividing whole microseconds by 1000.0 keeps the fraction: 1,500 microseconds become 1.5
    // milliseconds.
    const double sinceMilliseconds =
        static_cast<double>(duration_cast<microseconds>(since.time_since_epoch()).count()) / 1000.0;
    std::vector<std::string> roots;
    for (const auto& root : sessionRoots(env))
        if (env.fileSystem->exists(root))
            roots.push_back(root);
    const std::string data = co_await reader_->read(std::move(roots), sinceMilliseconds);
    // The script may have run for a while, so a cancellation is honoured before its output is
    // parsed.
    co_await platform::throwIfCancelled();
    auto parsed = parse(data);
    // Logs exist but none could be read: a runtime that cannot decompress them, or a changed format.
    if (parsed.records.empty() && parsed.unreadable >= 1)
        throw AdapterError(AdapterError::Code::parseIncompatible);
    // Reached also when some logs were unreadable but others gave records, and when there were no
    // answers at all; the section is then made from whatever records exist.
    co_return AdapterOutput{
        UsageRecordSection::make(agentID_, parsed.records, env, toolName, kit::UsageDailyQuality::exact),
        std::nullopt};
}

} // namespace zentrova::app
