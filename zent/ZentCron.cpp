/*
 * Converts scheduled jobs and the answers about them between JSON and plain structs. Each decoder
 * first requires an object, then reads its fields by key; the page and single-job answers hand
 * their nested jobs to `ZentCronJob::decode`. The encoders write the same keys back, so a key
 * changed on one side must change on the other.
 */
#include "zent/ZentCron.hpp"

#include "domain/Zent/ZentWire.hpp"

namespace zentrova::zent {

using platform::Json;
namespace w = domain::zentwire;

ZentCronJob ZentCronJob::decode(const Json& j) {
    w::requireObject(j, "scheduled job");
    // The values fill the struct by position, so their order must match the field order in the
    // header. Most are strings, and a swapped pair would compile unnoticed.
    return {w::requiredString(j, "id"),        w::requiredString(j, "name"),
            w::requiredString(j, "prompt"),    w::requiredString(j, "schedule"),
            w::requiredBool(j, "enabled"),     w::requiredString(j, "state"),
            w::optionalString(j, "nextRunAt"), w::optionalString(j, "lastRunAt"),
            w::optionalString(j, "lastStatus")};
}

Json ZentCronJob::encode() const {
    Json j{{"id", id},           {"name", name},  {"prompt", prompt}, {"schedule", schedule},
           {"enabled", enabled}, {"state", state}};
    w::putOptional(j, "nextRunAt", nextRunAt);
    w::putOptional(j, "lastRunAt", lastRunAt);
    w::putOptional(j, "lastStatus", lastStatus);
    return j;
}

ZentCronListResult ZentCronListResult::decode(const Json& j) {
    w::requireObject(j, "scheduled job page");
    // The number of jobs is not compared with `total` or `limit`, so a page of 3 jobs may state a
    // total of 50.
    return {w::requiredList(j, "jobs", &ZentCronJob::decode), w::requiredInteger(j, "total"),
            w::requiredInteger(j, "offset"), w::requiredInteger(j, "limit")};
}

Json ZentCronListResult::encode() const {
    Json list = Json::array();
    for (const auto& job : jobs)
        list.push_back(job.encode());
    return Json{{"jobs", std::move(list)}, {"total", total}, {"offset", offset}, {"limit", limit}};
}

ZentCronJobResult ZentCronJobResult::decode(const Json& j) {
    w::requireObject(j, "scheduled job answer");
    return {w::required(j, "job", &ZentCronJob::decode)};
}

Json ZentCronJobResult::encode() const {
    return Json{{"job", job.encode()}};
}

ZentCronDeleteResult ZentCronDeleteResult::decode(const Json& j) {
    w::requireObject(j, "deleted job");
    return {w::requiredString(j, "id"), w::requiredBool(j, "deleted")};
}

Json ZentCronDeleteResult::encode() const {
    return Json{{"id", id}, {"deleted", deleted}};
}

} // namespace zentrova::zent
