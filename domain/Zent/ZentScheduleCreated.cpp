/*
 * Turns the raw result text of the schedule-creating tool into a schedule, or into nothing. The
 * checks run from the tool's name through the JSON shape and the success flag to the required
 * texts, and fields are copied only after these pass. Optional details come last and cannot undo a
 * schedule that is otherwise complete.
 */
#include "domain/Zent/ZentScheduleCreated.hpp"

#include "platform/HashMix.hpp"
#include "platform/InternetDate.hpp"
#include "platform/Json.hpp"

namespace zentrova::domain {

using platform::Json;

namespace {

/// The text under `key`, or nothing when the key is missing or holds another kind of value.
const std::string* scheduleToolText(const Json& object, const char* key) {
    // The returned pointer refers into the object, so it is usable only while the parsed JSON
    // lives; parse copies the texts before it returns.
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return nullptr;
    return &it->get_ref<const std::string&>();
}

/// The result's own text first, the job's second.
const std::string* scheduleToolTextEither(const Json& result, const Json& job, const char* key) {
    // A result value that is not a text falls through to the job, but an empty text counts as
    // found: "name" "" in the result hides a job's "Daily", and parse then gives nothing.
    if (const auto* text = scheduleToolText(result, key))
        return text;
    return scheduleToolText(job, key);
}

} // namespace

std::optional<ZentScheduleCreated> ZentScheduleCreated::parse(std::string_view tool,
                                                              const std::optional<std::string>& resultRaw) {
    // The parameter is named tool here so that toolName means the class constant; under the
    // declaration's parameter name this would compare the argument with itself.
    if (tool != toolName || !resultRaw)
        return std::nullopt;
    const auto parsed = platform::json::tryParse(*resultRaw);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const Json& result = *parsed;
    auto success = result.find("success");
    // The type is tested before the value is read, so 1 or "true" does not count as success.
    if (success == result.end() || !success->is_boolean() || !success->get<bool>())
        return std::nullopt;
    const auto* jobID = scheduleToolText(result, "job_id");
    const auto* message = scheduleToolText(result, "message");
    if (!jobID || jobID->empty() || !message || message->empty())
        return std::nullopt;
    auto job = result.find("job");
    if (job == result.end() || !job->is_object())
        return std::nullopt;

    ZentScheduleCreated out;
    out.jobID = *jobID;
    if (const auto* name = scheduleToolTextEither(result, *job, "name"))
        out.name = *name;
    if (const auto* schedule = scheduleToolTextEither(result, *job, "schedule"))
        out.schedule = *schedule;
    if (out.name.empty() || out.schedule.empty())
        return std::nullopt;
    // A "repeat" that is not a text in either place leaves repeatText unset.
    if (const auto* repeat = scheduleToolTextEither(result, *job, "repeat"))
        out.repeatText = *repeat;
    if (const auto* next = scheduleToolTextEither(result, *job, "next_run_at"))
        out.nextRunAt = platform::parseInternetDate(*next);
    return out;
}

std::size_t ZentScheduleCreated::hash() const {
    // The time is hashed as its clock tick count, and a missing time stays an empty optional.
    std::optional<std::int64_t> next;
    if (nextRunAt)
        next = nextRunAt->time_since_epoch().count();
    return platform::hashFields(jobID, name, schedule, repeatText, next);
}

} // namespace zentrova::domain
