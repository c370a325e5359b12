/*
 * Converts a source record and its nested coverage between JSON and structs, requiring an object
 * and then reading the fields tolerantly.
 */
#include "kit/Usage/UsageSource.hpp"

#include "kit/Usage/UsageJsonFields.hpp"

namespace zentrova::kit {

using namespace usagejson;

UsageSource::Coverage UsageSource::Coverage::decode(const Json& j) {
    json::requireObject(j, "coverage");
    return {json::tolerantString(j, "from"), json::tolerantString(j, "to"),
            json::tolerantBool(j, "retentionLimited")};
}

Json UsageSource::Coverage::encode() const {
    Json j = Json::object();
    put(j, "from", from);
    put(j, "to", to);
    put(j, "retentionLimited", retentionLimited);
    return j;
}

UsageSource UsageSource::decode(const Json& j) {
    json::requireObject(j, "source");
    // The values fill the struct by position, so they must follow the declaration order; two
    // swapped strings would still compile.
    return {tolerantEnum(j, "kind", usageSourceKindNames, UsageSourceKind::unknown)
                .value_or(UsageSourceKind::unknown),
            json::tolerantString(j, "tool"), json::tolerantString(j, "toolVersion"),
            json::tolerantString(j, "via"), tolerantRecord<Coverage>(j, "coverage")};
}

Json UsageSource::encode() const {
    // The kind is always written. One that was read as unknown goes out as "unknown", not as its
    // earlier text.
    Json j = {{"kind", std::string(rawValue(kind))}};
    put(j, "tool", tool);
    put(j, "toolVersion", toolVersion);
    put(j, "via", via);
    putRecord(j, "coverage", coverage);
    return j;
}

} // namespace zentrova::kit
