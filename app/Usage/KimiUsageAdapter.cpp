// g++ 12 reports asio's coroutine frame allocator falsely here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Usage/KimiUsageAdapter.hpp"

#include "app/Usage/AdapterError.hpp"
#include "app/Usage/KimiDataSource.hpp"
#include "app/Usage/UsageRecordSection.hpp"
#include "kit/Mirror/AgentHomeDirRules.hpp"
#include "kit/Usage/UsageAgentID.hpp"
#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "kit/Usage/UsageText.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/Cancellation.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace zentrova::app {

namespace json = platform::json;
using platform::Json;

namespace {

// 2^63 is exact as a double, while the largest 64-bit integer is not, so the range tests ask for a
// value below this one.
constexpr double twoTo63 = 9223372036854775808.0;
// The latest instant the clock holds is in 2262; a later date is no date of a log.
constexpr double latestSeconds = 9e9;

// Trailing slashes go first, so "/a/b//" gives "b". The path "/" gives an empty string, and a path
// without a slash comes back whole.
std::string lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The pointer leads into `object` and is good only while that lives. A missing key gives nullptr;
// a key that holds JSON null does not.
const Json* member(const Json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// An absent counter becomes empty text and not "0", so that a record id tells a missing value from
// a reported zero.
std::string decimal(const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) : std::string();
}

// A full-size read without a single line feed is the middle of a line longer than any read: its bytes are
// passed over (the rest of that line then counts as one bad line), or the log would be read at the same
// offset in every run and never get past it.
std::int64_t consumedPastLongLine(std::int64_t consumed, std::int64_t base, std::size_t bytes) {
    // A shorter read was cut by the budget or by the end of the file, and its unfinished line may
    // still become complete. The offset then stays where it is and the line is read again from its
    // start.
    if (consumed == base && static_cast<std::int64_t>(bytes) >= KimiUsageAdapter::maxRead)
        return base + static_cast<std::int64_t>(bytes);
    return consumed;
}

// Days are compared as text, so this relies on localDay giving strings that sort by date. The
// cutoff day itself is kept. It runs only after a successful read, which is why records() tests
// the day again for logs left untouched.
void prune(std::vector<KimiParsedRecord>& records, const AdapterEnvironment& env, const std::string& cutoff) {
    std::erase_if(records, [&](const KimiParsedRecord& record) { return env.localDay(record.at) < cutoff; });
}

// The flags only turn from false to true on their way from a line to its chunk, to the file state
// and to the collected result. As a template, one body serves all these types through the field
// names they share.
template <typename From, typename To>
void orFlags(const From& from, To& to) {
    to.sawKnownType = to.sawKnownType || from.sawKnownType;
    to.sawAssistant = to.sawAssistant || from.sawAssistant;
    to.sawUsageField = to.sawUsageField || from.sawUsageField;
    to.sawCounters = to.sawCounters || from.sawCounters;
}

// Fills in the counters and the session only; the caller still has to set id, time and model.
KimiParsedRecord recordOf(const KimiUsageAdapter::Counters& counters, const KimiSession& session) {
    KimiParsedRecord record;
    record.input = counters.input;
    record.output = counters.output;
    record.cacheRead = counters.cacheRead;
    record.cacheWrite = counters.cacheWrite;
    record.sessionID = session.id;
    record.cwd = session.cwd;
    return record;
}

// The first time present wins, so callers list the preferred one first. The fallback used is kept
// in timeSource, and one emitted record without an event time is enough to lower the quality of
// the whole section in collect().
void timeRecord(KimiParsedRecord& record,
                std::initializer_list<std::optional<KimiUsageAdapter::Date>> eventTimes,
                const KimiSession& session, KimiUsageAdapter::Date fileModified) {
    for (const auto& at : eventTimes)
        if (at) {
            record.at = *at;
            record.timeSource = KimiParsedRecord::TimeSource::event;
            return;
        }
    if (session.startedAt) {
        record.at = *session.startedAt;
        record.timeSource = KimiParsedRecord::TimeSource::session;
        return;
    }
    record.at = fileModified;
    record.timeSource = KimiParsedRecord::TimeSource::file;
}

} // namespace

// MARK: - Roots and files

std::vector<std::string> KimiUsageAdapter::rootCandidates(const AdapterEnvironment& env) {
    // The environment variable adds a root in front of the two defaults and does not replace them;
    // a value that fails the check is passed over. With home "/home/u" and the variable set to
    // "/home/u/.kimi", the result is "/home/u/.kimi", then "/home/u/.kimi-code".
    std::vector<std::string> candidates;
    if (auto raw = env.environment.find("KIMI_CODE_HOME"); raw != env.environment.end())
        if (auto root = KimiDataSource::sanitizedRoot(raw->second, env.home))
            candidates.push_back(*root);
    for (const char* name : {"/.kimi-code", "/.kimi"}) {
        std::string candidate = env.home + name;
        if (std::find(candidates.begin(), candidates.end(), candidate) == candidates.end())
            candidates.push_back(std::move(candidate));
    }
    return candidates;
}

std::string KimiUsageAdapter::sessionsDirectory(const std::string& root, const UsageFileSystem& fileSystem) {
    // A root may itself be the sessions folder. If neither form applies, the path returned does
    // not exist, so callers test it before they use it.
    std::string child = root + "/sessions";
    if (fileSystem.exists(child))
        return child;
    if (lastComponent(root) == "sessions")
        return root;
    return child;
}

std::vector<KimiWireFile> KimiUsageAdapter::wireFiles(const AdapterEnvironment& env) {
    const Date cutoff = env.now - fileLookBack;
    const UsageFileSystem& fs = *env.fileSystem;
    std::vector<KimiWireFile> files;
    std::set<std::string> seen;
    for (const auto& root : rootCandidates(env)) {
        const std::string sessions = sessionsDirectory(root, fs);
        if (!fs.exists(sessions))
            continue;
        for (const auto& group : fs.list(sessions)) {
            if (!group.isDirectory)
                continue;
            for (const auto& session : fs.list(group.path)) {
                if (!session.isDirectory || !session.name.starts_with("session_"))
                    continue;
                for (const auto& agent : fs.list(session.path + "/agents")) {
                    if (!agent.isDirectory)
                        continue;
                    for (const auto& file : fs.list(agent.path)) {
                        if (file.isDirectory || file.name != "wire.jsonl" || file.modified < cutoff)
                            continue;
                        // Two roots can lead to one log: "/home/u/.kimi/sessions" as the named
                        // root and "/home/u/.kimi" as the default both give the same sessions
                        // folder. Without the set its logs would be listed twice.
                        if (seen.insert(file.path).second)
                            files.push_back({file.path, session.path, file.size, file.modified});
                    }
                }
            }
        }
    }
    // Newest first, so that both the cut to maxFiles and the byte budget in collect() fall on the
    // oldest logs. The path settles equal dates, which keeps the choice the same from run to run.
    std::sort(files.begin(), files.end(), [](const KimiWireFile& a, const KimiWireFile& b) {
        if (a.modified != b.modified)
            return a.modified > b.modified;
        return a.path < b.path;
    });
    if (files.size() > maxFiles)
        files.resize(maxFiles);
    return files;
}

// MARK: - The adapter

platform::Async<AdapterAvailability> KimiUsageAdapter::detect(AdapterEnvironment env) const {
    // One existing sessions folder is enough, even an empty one. A root without it is only
    // remembered, because a later root may still have one.
    bool sawRoot = false;
    for (const auto& root : rootCandidates(env)) {
        if (env.fileSystem->exists(sessionsDirectory(root, *env.fileSystem)))
            co_return AdapterAvailability::available();
        if (env.fileSystem->exists(root))
            sawRoot = true;
    }
    co_return sawRoot ? AdapterAvailability::unsupported(noTokenData) : AdapterAvailability::noSource();
}

platform::Async<std::optional<std::string>> KimiUsageAdapter::fingerprint(AdapterEnvironment env) const {
    // Besides the logs' count, newest date and total size, the text holds the local day and time
    // zone: the look-back cutoff is a local day and moves even when no log is written. Without
    // logs it begins "n=0;m=0;b=0".
    const auto files = wireFiles(env);
    std::int64_t newest = 0;
    std::int64_t bytes = 0;
    for (const auto& file : files) {
        newest = std::max<std::int64_t>(
            newest,
            std::chrono::duration_cast<std::chrono::seconds>(file.modified.time_since_epoch()).count());
        bytes += file.size;
    }
    std::string roots;
    for (const auto& root : rootCandidates(env))
        roots += (roots.empty() ? "" : ",") + root;
    co_return "n=" + std::to_string(files.size()) + ";m=" + std::to_string(newest) +
        ";b=" + std::to_string(bytes) + ";d=" + env.localDay(env.now) + ";z=" + env.calendar.timeZoneID +
        ";r=" + roots;
}

platform::Async<AdapterOutput> KimiUsageAdapter::collect(AdapterEnvironment env) const {
    co_await platform::throwIfCancelled();
    const auto files = wireFiles(env);
    // The first local day that still counts. update() and records() get the same string, so
    // pruning and the final filter agree.
    const std::string cutoff = env.localDay(env.nowPlusDays(-recordLookBackDays));
    std::set<std::string> paths;
    for (const auto& file : files)
        paths.insert(file.path);
    // Must come before the totals are built: allStates() returns whatever the cache holds, so logs
    // that were deleted, grew too old or fell to the maxFiles cut would still be counted.
    cache_->removeFiles(paths);

    // Bytes that all logs of this run share. Logs not reached keep their earlier state; a later
    // run gets to them, since logs fully read and unchanged by then cost nothing.
    std::int64_t budget = runBudget;
    std::size_t unreadableCount = 0;
    bool truncated = false;
    for (const auto& file : files) {
        if (budget < 1) {
            truncated = true;
            break;
        }
        // A cancelled run stops at the next file; the states stored so far stay valid.
        co_await platform::throwIfCancelled();
        const Step step = update(file, env, budget, cutoff);
        budget = step.budget;
        if (step.unreadable)
            ++unreadableCount;
    }
    co_await platform::throwIfCancelled();

    // Taken from the cache and not from this run's reads, so unchanged logs, and grown ones whose
    // read just failed, still contribute their earlier records.
    const auto states = cache_->allStates();
    const Collected collected = records(states, env, cutoff);
    if (!collected.records.empty()) {
        auto section =
            UsageRecordSection::make(agentID_, collected.records, env, toolName,
                                     collected.allEventTimed ? kit::UsageDailyQuality::exact
                                                             : kit::UsageDailyQuality::sessionAttributed);
        if (unreadableCount >= 1 || truncated) {
            section.status = kit::UsageAgentStatus::partial;
            section.errorCode = truncatedCode;
        }
        co_return AdapterOutput{std::move(section), std::nullopt};
    }
    if (!files.empty()) {
        // An empty log stores no state. With one locked and one empty log the count is 1 of 2, and
        // only this test shows that nothing could be read. As all_of is true for an empty list, at
        // least one failure is asked for as well.
        const bool allUnreadable =
            std::all_of(states.begin(), states.end(), [](const KimiFileState& s) { return s.unreadable; });
        if (unreadableCount == files.size() || (unreadableCount >= 1 && allUnreadable))
            throw AdapterError(AdapterError::Code::sourceLocked);
    }
    // Reached only without records. Assistant messages without a usage field, or usage fields
    // without a usable counter, mean a format this parser cannot read, which is an error. Logs
    // that show neither case are reported as unsupported.
    if ((collected.sawAssistant && !collected.sawUsageField) ||
        (collected.sawKnownType && collected.sawUsageField && !collected.sawCounters))
        throw AdapterError(AdapterError::Code::parseIncompatible);
    co_return AdapterOutput{unsupportedSection(), std::nullopt};
}

// Brings one log's cached state up to date: leaves it alone, reads on from its offset, or starts
// over. Returns the budget left and whether the log counts as unreadable in this run.
KimiUsageAdapter::Step KimiUsageAdapter::update(const KimiWireFile& file, const AdapterEnvironment& env,
                                                std::int64_t budget, const std::string& cutoff) const {
    const auto prior = cache_->state(file.path);
    // Equal size and date are not enough to skip a log. One whose last line was unfinished has its
    // offset below its size and is read again, and so is one whose last read failed.
    if (prior && !prior->unreadable && prior->size == file.size && prior->modified == file.modified &&
        prior->offset >= prior->size)
        return {budget, false};

    // Grown at its end: read on from where the last read stopped.
    if (prior && prior->offset < file.size && file.size >= prior->size && file.modified >= prior->modified) {
        // With offset 1000, size 1500 and a budget of 300, bytes 1000 to 1299 are read now. The
        // state then stores size 1500 with an offset of at most 1300, which brings the next run
        // back to this branch.
        const std::int64_t n = std::min({budget, file.size - prior->offset, maxRead});
        if (n < 1)
            return {budget, false};
        const auto data = env.fileSystem->readRange(file.path, prior->offset, n);
        if (!data) {
            // Copies the prior state with its offset, so the earlier records still count and the
            // next run tries again from the same place.
            KimiFileState failed = *prior;
            failed.unreadable = true;
            cache_->setState(std::move(failed), file.path);
            return {budget, true};
        }
        // The session comes from the state, so state.json is not read again. No first line is
        // excused here, because the offset normally lies just past a consumed line.
        const auto chunk = parse(*data, prior->offset, prior->session, file.modified, false);
        KimiFileState next = *prior;
        next.unreadable = false;
        next.appended.insert(next.appended.end(), chunk.appended.begin(), chunk.appended.end());
        next.usage.insert(next.usage.end(), chunk.usage.begin(), chunk.usage.end());
        orFlags(chunk, next);
        next.badLines += chunk.badLines;
        next.offset = consumedPastLongLine(chunk.consumed, prior->offset, data->size());
        next.size = file.size;
        next.modified = file.modified;
        prune(next.appended, env, cutoff);
        prune(next.usage, env, cutoff);
        cache_->setState(std::move(next), file.path);
        // The budget falls by the bytes read, even if parse() consumed fewer. An empty read counts
        // as unreadable for this run, though the stored state is not marked so.
        return {budget - static_cast<std::int64_t>(data->size()), data->empty()};
    }

    // New, shrunk, rewritten with an older date, or unreadable at its end: only its last 4 MiB.
    KimiFileState fresh;
    // Nothing is carried over from a prior state: its offset no longer fits the content, and its
    // records would be added a second time.
    fresh.size = file.size;
    fresh.modified = file.modified;
    fresh.session = sessionInfo(file.sessionDirectory, env);
    // With reads of 4 MiB, a 10 MiB log starts at 6 MiB and a 1 MiB log at 0.
    const std::int64_t start = std::max<std::int64_t>(file.size - maxRead, 0);
    const std::int64_t n = std::min(budget, file.size - start);
    if (n < 1)
        return {budget, false};
    const auto data = env.fileSystem->readRange(file.path, start, n);
    if (!data) {
        fresh.unreadable = true;
        cache_->setState(std::move(fresh), file.path);
        return {budget, true};
    }
    // A start inside the file most likely cuts a line in two, so the first piece is not counted as
    // bad. Should the cut fall right on a line start, that line parses and its records are kept.
    auto chunk = parse(*data, start, fresh.session, file.modified, start > 0);
    fresh.appended = std::move(chunk.appended);
    fresh.usage = std::move(chunk.usage);
    orFlags(chunk, fresh);
    fresh.badLines = chunk.badLines;
    fresh.offset = consumedPastLongLine(chunk.consumed, start, data->size());
    prune(fresh.appended, env, cutoff);
    prune(fresh.usage, env, cutoff);
    cache_->setState(std::move(fresh), file.path);
    return {budget - static_cast<std::int64_t>(data->size()), data->empty()};
}

// Merges the states into one list without repeated ids, ordered by session id and by time within a
// session. The entries are pointers into `states`, which has to stay unchanged until the records
// are built.
KimiUsageAdapter::Collected KimiUsageAdapter::records(const std::vector<KimiFileState>& states,
                                                      const AdapterEnvironment& env,
                                                      const std::string& cutoff) {
    using Entry = std::pair<const KimiParsedRecord*, const KimiFileState*>;
    Collected out;
    std::map<std::string, std::vector<Entry>> appendedBySession;
    std::map<std::string, std::vector<Entry>> usageBySession;
    for (const auto& state : states) {
        orFlags(state, out);
        for (const auto& record : state.appended)
            appendedBySession[record.sessionID].push_back({&record, &state});
        for (const auto& record : state.usage)
            usageBySession[record.sessionID].push_back({&record, &state});
    }
    std::set<std::string> sessionIDs;
    for (const auto& [id, list] : appendedBySession)
        sessionIDs.insert(id);
    for (const auto& [id, list] : usageBySession)
        sessionIDs.insert(id);

    std::set<std::string> emitted;
    for (const auto& id : sessionIDs) {
        // A session may hold both appended messages and usage records. Their generated ids differ,
        // so `emitted` could not be relied on to match them, and taking both could count a request
        // twice. Usage records therefore serve only sessions without any message record.
        std::vector<Entry> list;
        if (auto found = appendedBySession.find(id);
            found != appendedBySession.end() && !found->second.empty())
            list = found->second;
        else if (auto usage = usageBySession.find(id); usage != usageBySession.end())
            list = usage->second;
        // Time and then id give a fixed order, so among records of one session with the same id
        // the earliest is kept.
        std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
            if (a.first->at != b.first->at)
                return a.first->at < b.first->at;
            return a.first->id < b.first->id;
        });
        for (const auto& [record, state] : list) {
            // The day is tested first, so a record that is too old never claims its id. The set
            // spans all sessions: a message found in two of them counts once, for the session
            // whose id sorts first.
            if (env.localDay(record->at) < cutoff || !emitted.insert(record->id).second)
                continue;
            UsageRecord usage;
            usage.at = record->at;
            if (record->model)
                usage.model = kit::UsageText::modelName(*record->model);
            usage.input = record->input;
            usage.output = record->output;
            usage.cacheRead = record->cacheRead;
            usage.cacheWrite = record->cacheWrite;
            usage.requests = 1;
            usage.sessionID = state->session.id;
            usage.projectPath = state->session.cwd;
            if (record->timeSource != KimiParsedRecord::TimeSource::event)
                out.allEventTimed = false;
            out.records.push_back(std::move(usage));
        }
    }
    return out;
}

kit::UsageAgentSection KimiUsageAdapter::unsupportedSection() {
    kit::UsageAgentSection section;
    section.agent = std::string(kit::UsageAgentID::kimi);
    section.status = kit::UsageAgentStatus::unsupported;
    section.errorCode = noTokenData;
    return section;
}

// MARK: - Session logs

KimiSession KimiUsageAdapter::sessionInfo(const std::string& directory, const AdapterEnvironment& env) {
    KimiSession session;
    // Set before the state file is read, so every early return below still leaves the session with
    // its directory's name.
    session.id = lastComponent(directory);
    const auto bytes = env.fileSystem->readHead(directory + "/state.json", stateFileLimit);
    if (!bytes)
        return session;
    const auto state = json::tryParse(*bytes);
    if (!state || !state->is_object())
        return session;
    // An empty id or one with a line feed is ignored and the directory's name stays.
    if (auto id = json::tolerantString(*state, "id");
        id && !id->empty() && id->find('\n') == std::string::npos)
        session.id = *id;
    session.startedAt = date(member(*state, "createdAt"));
    // This becomes the project path of the emitted records. A folder that fails a test is dropped
    // alone; the id and the start time stay.
    if (auto cwd = json::tolerantString(*state, "cwd");
        cwd && cwd->starts_with('/') && cwd->find('\n') == std::string::npos &&
        !kit::AgentHomeDirRules::isAgentHomeDirectory(*cwd, env.home, env.environment))
        session.cwd = *cwd;
    return session;
}

KimiUsageAdapter::ParsedChunk KimiUsageAdapter::parse(std::string_view data, std::int64_t baseOffset,
                                                      const KimiSession& session, Date fileModified,
                                                      bool skipFirstLine) {
    ParsedChunk chunk;
    // Moves only past lines that are dealt with, and the caller stores it as the next offset. If
    // it still equals the base at the end, no line was consumed, which is what
    // consumedPastLongLine() looks for.
    chunk.consumed = baseOffset;
    const std::size_t end = data.size();
    if (end == 0)
        return chunk;
    std::size_t pos = 0;
    bool first = true;
    for (;;) {
        const std::size_t newline = data.find('\n', pos);
        const bool hasNewline = newline != std::string_view::npos;
        const std::size_t i = hasNewline ? newline : end;
        const std::string_view line = data.substr(pos, i - pos);
        const std::int64_t lineOffset = baseOffset + static_cast<std::int64_t>(pos);
        // Parsed before the line feed is considered: a last line without one is taken if it
        // already is a complete JSON object.
        auto result = parseLine(line, session, fileModified, lineOffset, session.id);
        if (result.object) {
            orFlags(result, chunk);
            for (auto& record : result.appended)
                chunk.appended.push_back(std::move(record));
            for (auto& record : result.usage)
                chunk.usage.push_back(std::move(record));
        } else if (!hasNewline) {
            // Still being written: read again from its start next time.
            break;
        } else if (!(skipFirstLine && first)) {
            // Empty lines count too, because parseLine() gives no object for them.
            ++chunk.badLines;
        }
        // With baseOffset 1000, a first line of 19 bytes and its line feed moves this to 1020.
        // Without the line feed it would be 1019.
        chunk.consumed = lineOffset + static_cast<std::int64_t>(line.size()) + (hasNewline ? 1 : 0);
        // Stopping when the line feed is the last byte keeps the empty rest behind it from being
        // taken for a line.
        if (!hasNewline || i + 1 >= end)
            break;
        pos = i + 1;
        first = false;
    }
    return chunk;
}

KimiUsageAdapter::LineResult KimiUsageAdapter::parseLine(std::string_view line, const KimiSession& session,
                                                         Date fileModified, std::int64_t lineOffset,
                                                         const std::string& pathID) {
    // A set `object` tells parse() that the line was a JSON object, even if it holds nothing of
    // use. The flags are set one by one on the way down, so each early return leaves a trace of
    // how far the line got, from which collect() tells an unreadable format.
    LineResult result;
    if (line.empty())
        return result;
    auto parsed = json::tryParse(line);
    if (!parsed || !parsed->is_object())
        return result;
    result.object = std::make_shared<const Json>(std::move(*parsed));
    const Json& object = *result.object;
    const auto type = json::tolerantString(object, "type");
    if (type == std::optional<std::string>("agent.message.appended")) {
        result.sawKnownType = true;
        const Json* envelope = json::tolerantObject(object, "message");
        // The role lies in the inner "message" and the counters in "meta" beside it, so the
        // envelope is needed for both.
        const Json* message = envelope ? json::tolerantObject(*envelope, "message") : nullptr;
        if (message == nullptr ||
            json::tolerantString(*message, "role") != std::optional<std::string>("assistant"))
            return result;
        result.sawAssistant = true;
        const Json* meta = json::tolerantObject(*envelope, "meta");
        const Json* usage = meta ? json::tolerantObject(*meta, "usage") : nullptr;
        if (usage == nullptr)
            return result;
        result.sawUsageField = true;
        const auto found = counters(*usage);
        if (!found)
            return result;
        result.sawCounters = true;
        auto record = recordOf(*found, session);
        // With a messageId, a message that appears in several logs counts once. Otherwise the id
        // is built from the session and the line's absolute offset, as in "a:s1:2048", which does
        // not depend on where the read began.
        if (auto id = json::tolerantString(*meta, "messageId"); id && !id->empty())
            record.id = *id;
        else
            record.id = "a:" + pathID + ":" + std::to_string(lineOffset);
        // The line's own time goes before the message's creation time.
        timeRecord(record, {date(member(object, "time")), date(member(*meta, "createdAt"))}, session,
                   fileModified);
        record.model = modelName(meta);
        result.appended.push_back(std::move(record));
    } else if (type == std::optional<std::string>("usage.record")) {
        result.sawKnownType = true;
        const Json* usage = json::tolerantObject(object, "usage");
        if (usage == nullptr)
            return result;
        result.sawUsageField = true;
        const auto found = counters(*usage);
        if (!found)
            return result;
        result.sawCounters = true;
        auto record = recordOf(*found, session);
        timeRecord(record, {date(member(object, "time"))}, session, fileModified);
        record.model = json::tolerantString(object, "model");
        const std::string scope = json::tolerantString(object, "usageScope").value_or("");
        const auto millis =
            std::chrono::duration_cast<std::chrono::milliseconds>(record.at.time_since_epoch()).count();
        // Built from the content, so two equal lines count once. Session s1, model k, scope turn,
        // input 10, output 5 and no cache counters give "u:s1:1700000000000:k:turn:10:5::".
        record.id = "u:" + pathID + ":" + std::to_string(millis) + ":" + record.model.value_or("") + ":" +
                    scope + ":" + decimal(record.input) + ":" + decimal(record.output) + ":" +
                    decimal(record.cacheRead) + ":" + decimal(record.cacheWrite);
        result.usage.push_back(std::move(record));
    }
    return result;
}

std::optional<KimiUsageAdapter::Counters> KimiUsageAdapter::counters(const Json& usage) {
    if (!usage.is_object())
        return std::nullopt;
    Counters out{count(member(usage, "inputOther")), count(member(usage, "output")),
                 count(member(usage, "inputCacheRead")), count(member(usage, "inputCacheCreation"))};
    // One usable counter is enough, even a zero; the others stay absent and are not turned into 0.
    if (!out.input && !out.output && !out.cacheRead && !out.cacheWrite)
        return std::nullopt;
    return out;
}

std::optional<std::int64_t> KimiUsageAdapter::count(const Json* value) {
    if (value == nullptr || !value->is_number())
        return std::nullopt;
    // Tested before the signed case, because a value of 2^63 or more would not fit the signed
    // type.
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        return u < static_cast<std::uint64_t>(twoTo63) ? std::optional(static_cast<std::int64_t>(u))
                                                       : std::nullopt;
    }
    if (value->is_number_integer()) {
        const auto i = value->get<std::int64_t>();
        return i >= 0 ? std::optional(i) : std::nullopt;
    }
    const double d = value->get<double>();
    // The range has to be checked before the cast, which is undefined for a double outside the
    // integer's range. A fraction is cut off: 12.7 gives 12.
    if (!std::isfinite(d) || d < 0 || d >= twoTo63)
        return std::nullopt;
    return static_cast<std::int64_t>(d);
}

std::optional<std::string> KimiUsageAdapter::modelName(const Json* meta) {
    if (meta == nullptr || !meta->is_object())
        return std::nullopt;
    const Json* model = member(*meta, "model");
    if (model == nullptr)
        return std::nullopt;
    // The model may be a plain string or an object with the name in its own "model". An object
    // without that name gives nothing.
    if (model->is_object())
        if (auto inner = json::tolerantString(*model, "model"))
            return inner;
    if (model->is_string())
        return model->get<std::string>();
    return std::nullopt;
}

std::optional<KimiUsageAdapter::Date> KimiUsageAdapter::date(const Json* value) {
    if (value == nullptr)
        return std::nullopt;
    if (value->is_number()) {
        double v = value->get<double>();
        // Zero and negative numbers count as no date, so timeRecord() moves on to its next choice.
        if (!std::isfinite(v) || v <= 0)
            return std::nullopt;
        // 1700000000 is taken as seconds and 1700000000000 as milliseconds, and both give the same
        // instant in November 2023. A number above 9e9 and up to 1e11 counts as seconds and is
        // refused below as too late.
        const bool milliseconds = v > 1e11;
        // The bound also keeps the sum below in range: 9e9 seconds are 9e18 nanoseconds, and 64
        // signed bits hold about 9.22e18.
        if ((milliseconds ? v / 1000.0 : v) > latestSeconds)
            return std::nullopt;
        // Whole units and the fraction apart, so that a whole number of milliseconds stays exact.
        const double whole = std::floor(v);
        // The fraction in nanoseconds: 1700000000.5 seconds leave 500000000, and 1700000000000.25
        // milliseconds leave 250000.
        const auto fraction = std::llround((v - whole) * (milliseconds ? 1e6 : 1e9));
        const auto units = static_cast<std::int64_t>(whole);
        return Date(std::chrono::duration_cast<Date::duration>(
            (milliseconds ? std::chrono::nanoseconds(std::chrono::milliseconds(units))
                          : std::chrono::nanoseconds(std::chrono::seconds(units))) +
            std::chrono::nanoseconds(fraction)));
    }
    if (value->is_string())
        return kit::UsageSnapshotCodec::parseDate(value->get_ref<const std::string&>());
    return std::nullopt;
}

} // namespace zentrova::app
