/*
 * Turns the text of schedule and queue answers into typed values and throws TaskRPCError when an
 * answer cannot be used. Answers pass through object() first, which raises the computer's own
 * error before anything else is read. The small readers in the unnamed namespace report a member
 * of the wrong type as absent, and the parsers above them decide whether absence means a default,
 * a skipped element or a malformed answer. Schedules are read leniently, while queue answers to an
 * add or a send are also checked against what was sent. No state is kept between calls.
 */
#include "kit/Tasks/TaskRPC.hpp"

#include "platform/Json.hpp"

#include <set>

namespace zentrova::kit::TaskRPC {

namespace pjson = platform::json;
using platform::Json;

namespace {

// Floating values pass the check as well as integers, so a time written with a fraction still
// reads as a number.
std::optional<std::int64_t> taskNumber(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return std::nullopt;
    return pjson::truncatedNumber(*it);
}

std::optional<std::string> taskString(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::optional<bool> taskBool(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

// Without a known "status" the whole result reads as absent, and the schedule that carries it is
// still kept. The other members fall back one by one.
std::optional<ScheduleResult> taskLastResult(const Json& object) {
    const auto it = object.find("lastResult");
    if (it == object.end() || !it->is_object())
        return std::nullopt;
    const auto raw = taskString(*it, "status");
    const auto status = raw ? scheduleResultStatusFromRaw(*raw) : std::nullopt;
    if (!status)
        return std::nullopt;
    ScheduleResult result;
    result.status = *status;
    result.at = taskNumber(*it, "at").value_or(0);
    result.sessionId = taskString(*it, "sessionId");
    result.error = taskString(*it, "error");
    result.reason = taskString(*it, "reason");
    result.summary = ScheduleResult::normalizeSummary(taskString(*it, "summary"));
    return result;
}

// Gives nothing when "id" or "text" is missing or no string, but lets empty strings through.
// queueSnapshot depends on that difference: it skips the first case and throws on the second.
std::optional<QueuedPrompt> taskQueuedPrompt(const Json& element) {
    if (!element.is_object())
        return std::nullopt;
    auto id = taskString(element, "id");
    auto text = taskString(element, "text");
    if (!id || !text)
        return std::nullopt;
    return QueuedPrompt{std::move(*id), std::move(*text), taskNumber(element, "createdAt").value_or(0)};
}

// The pointer leads into the object passed in, so the caller must keep that object alive while
// using it and must not pass a temporary.
const Json* taskItems(const Json& object) {
    const auto it = object.find("items");
    return it != object.end() && it->is_array() ? &*it : nullptr;
}

} // namespace

std::string json(const Json& params) {
    try {
        return pjson::writeCompact(params);
    } catch (const std::exception&) {
        return "{}";
    }
}

Json object(std::string_view answer) {
    auto parsed = pjson::tryParse(answer);
    if (!parsed || !parsed->is_object())
        throw TaskRPCError::malformed();
    // An "error" member of another type, such as null or a number, is ignored and the answer is
    // read as a normal one.
    if (const auto error = parsed->find("error"); error != parsed->end() && error->is_string())
        throw TaskRPCError::remote(error->get<std::string>());
    return std::move(*parsed);
}

std::optional<Schedule> parseSchedule(const Json& object) {
    if (!object.is_object())
        return std::nullopt;
    auto id = taskString(object, "id");
    if (!id || id->empty())
        return std::nullopt;
    const auto ruleMember = object.find("rule");
    if (ruleMember == object.end() || !ruleMember->is_object())
        return std::nullopt;
    auto rule = ScheduleRule::fromParams(*ruleMember);
    if (!rule)
        return std::nullopt;
    Schedule schedule;
    schedule.id = std::move(*id);
    // An absent optional never equals "reminder", so a missing, mistyped or unknown kind becomes
    // an agent schedule.
    schedule.kind = taskString(object, "kind") == "reminder" ? ScheduleKind::reminder : ScheduleKind::agent;
    schedule.agent = taskString(object, "agent");
    schedule.projectPath = taskString(object, "projectPath");
    schedule.prompt = taskString(object, "prompt").value_or("");
    schedule.rule = std::move(*rule);
    // A schedule without a readable "enabled" counts as switched on.
    schedule.enabled = taskBool(object, "enabled").value_or(true);
    schedule.lastRun = taskNumber(object, "lastRun");
    schedule.nextRun = taskNumber(object, "nextRun");
    schedule.lastResult = taskLastResult(object);
    schedule.createdAt = taskNumber(object, "createdAt").value_or(0);
    schedule.updatedAt = taskNumber(object, "updatedAt").value_or(0);
    return schedule;
}

Schedule parseScheduleReply(std::string_view answer) {
    auto schedule = parseSchedule(object(answer));
    if (!schedule)
        throw TaskRPCError::malformed();
    return std::move(*schedule);
}

std::vector<Schedule> parseScheduleList(std::string_view answer) {
    const auto top = object(answer);
    const auto it = top.find("schedules");
    if (it == top.end() || !it->is_array())
        throw TaskRPCError::malformed();
    std::vector<Schedule> schedules;
    // One unreadable element costs only itself; the rest keep the order of the answer.
    for (const auto& element : *it)
        if (auto schedule = parseSchedule(element))
            schedules.push_back(std::move(*schedule));
    return schedules;
}

void checkDeleteReply(std::string_view answer) {
    try {
        object(answer);
    } catch (const TaskRPCError& error) {
        // Only the remote kind leaves this function. A plain text such as done is no JSON, so
        // object() throws malformed, which ends here and counts as deleted.
        if (error.kind() == TaskRPCError::Kind::remote)
            throw;
    }
}

SessionQueueSnapshot queueSnapshot(const Json& object, const std::string& fallbackSessionId) {
    const Json* items = taskItems(object);
    if (items == nullptr)
        throw TaskRPCError::malformed();
    const auto sessionMember = object.find("sessionId");
    // Only a missing key leads to the fallback id. A "sessionId" of null is present but no string,
    // so it is malformed.
    if (sessionMember != object.end() && !sessionMember->is_string())
        throw TaskRPCError::malformed();
    SessionQueueSnapshot snapshot;
    snapshot.sessionId =
        sessionMember != object.end() ? sessionMember->get<std::string>() : fallbackSessionId;
    std::set<std::string, std::less<>> ids;
    for (const auto& element : *items) {
        auto item = taskQueuedPrompt(element);
        if (!item)
            continue;
        // The id is inserted as part of the test, and insert reports false for one already seen:
        // with items of ids a, b, a the third throws. The set must see an id before the item is
        // moved into the snapshot.
        if (item->id.empty() || item->text.empty() || !ids.insert(item->id).second)
            throw TaskRPCError::malformed();
        snapshot.items.push_back(std::move(*item));
    }
    snapshot.paused = taskBool(object, "paused").value_or(false);
    snapshot.pausedReason = taskString(object, "pausedReason");
    return snapshot;
}

SessionQueueSnapshot parseQueue(std::string_view answer, const std::string& fallbackSessionId) {
    return queueSnapshot(object(answer), fallbackSessionId);
}

SessionQueueSnapshot parseEnqueue(std::string_view answer, const std::string& sessionId,
                                  const std::string& text) {
    // Has to be a named local, because items points into it and is used until the size check
    // below.
    const auto top = object(answer);
    const Json* items = taskItems(top);
    if (text.empty() || items == nullptr)
        throw TaskRPCError::malformed();
    auto snapshot = queueSnapshot(top, sessionId);
    // queueSnapshot drops unreadable items silently, so the two sizes reveal a loss: three
    // elements with one lacking "text" give 2 against 3 and throw. An answer without "sessionId"
    // passes here, as the fallback is the expected id itself.
    if (snapshot.sessionId != sessionId || snapshot.items.size() != items->size())
        throw TaskRPCError::malformed();
    // When the answer names the new item, that item must carry an id and exactly the text sent.
    // The loop then rejects a queue entry that has the same id but another text.
    if (const auto item = top.find("item"); item != top.end()) {
        if (!item->is_object())
            throw TaskRPCError::malformed();
        const auto id = taskString(*item, "id");
        if (!id || id->empty() || taskString(*item, "text") != text)
            throw TaskRPCError::malformed();
        for (const auto& queued : snapshot.items)
            if (queued.id == *id && queued.text != text)
                throw TaskRPCError::malformed();
        return snapshot;
    }
    // With no "item" there is no id to go by, so an entry with the same text is the proof that the
    // prompt was queued.
    for (const auto& queued : snapshot.items)
        if (queued.text == text)
            return snapshot;
    throw TaskRPCError::malformed();
}

SessionQueueSnapshot parseDispatch(std::string_view answer, const std::string& sessionId,
                                   const std::string& id) {
    const auto top = object(answer);
    const Json* items = taskItems(top);
    // Read from the answer itself and not from the snapshot, whose fallback would hide a missing
    // "sessionId". An absent member compares unequal to the expected string and throws.
    if (id.empty() || taskString(top, "sessionId") != sessionId || taskString(top, "dispatchedId") != id ||
        items == nullptr)
        throw TaskRPCError::malformed();
    auto snapshot = queueSnapshot(top, sessionId);
    if (snapshot.items.size() != items->size())
        throw TaskRPCError::malformed();
    // A prompt that was sent must no longer wait in the queue, or it could be shown as both sent
    // and pending.
    for (const auto& queued : snapshot.items)
        if (queued.id == id)
            throw TaskRPCError::malformed();
    return snapshot;
}

} // namespace zentrova::kit::TaskRPC
