/*
 * Converts second-format snapshots to and from JSON and machine ids to and from store keys.
 * Decoding throws on the identifying members and treats the others leniently; encoding leaves out
 * absent optional fields. encodedSize measures through the codec's canonical writer, so its count
 * matches the text that writer produces.
 */
#include "kit/Usage/UsageSnapshotV2.hpp"

#include "kit/Usage/UsageJsonFields.hpp"
#include "kit/Usage/UsageSnapshot.hpp"

#include <limits>

namespace zentrova::kit {

using namespace usagejson;

UsageSnapshotV2::Collector UsageSnapshotV2::Collector::decode(const Json& j) {
    json::requireObject(j, "collector");
    return {json::tolerantString(j, "app"), json::tolerantString(j, "build")};
}

Json UsageSnapshotV2::Collector::encode() const {
    Json j = Json::object();
    put(j, "app", app);
    put(j, "build", build);
    return j;
}

std::string UsageSnapshotV2::key(std::string_view machineId) {
    return std::string(keyPrefix) + std::string(machineId);
}

std::optional<std::string> UsageSnapshotV2::machineIdFromKey(std::string_view key) {
    // The bare prefix is refused too, so an id is never empty: "usage.v2." gives nothing and
    // "usage.v2.m1" gives "m1".
    if (key.size() <= keyPrefix.size() || !key.starts_with(keyPrefix))
        return std::nullopt;
    return std::string(key.substr(keyPrefix.size()));
}

const UsageAgentSection* UsageSnapshotV2::section(std::string_view agent) const {
    for (const auto& s : agents)
        if (s.agent == agent)
            return &s;
    return nullptr;
}

bool UsageSnapshotV2::isStale(UsageDate now, std::chrono::duration<double> after) const {
    // Exactly the limit is not yet stale: with the default, 900 seconds is fresh. A collectedAt
    // later than now gives a negative age, which is also not stale for a limit of zero or more.
    return std::chrono::duration<double>(now - collectedAt) > after;
}

std::int64_t UsageSnapshotV2::encodedSize() const {
    try {
        return static_cast<std::int64_t>(UsageSnapshotCodec::writeCanonical(encode()).size());
    } catch (const std::exception&) {
        // The largest value makes a snapshot that cannot be written count as too big for any
        // smaller limit, instead of throwing.
        return std::numeric_limits<std::int64_t>::max();
    }
}

UsageSnapshotV2 UsageSnapshotV2::decode(const Json& j) {
    json::requireObject(j, "usage snapshot");
    UsageSnapshotV2 s;
    s.schemaVersion = json::requiredInt(j, "schemaVersion");
    s.machineId = json::requiredString(j, "machineId");
    s.collectedAt = requiredDate(j, "collectedAt");
    s.timeZone = json::tolerantString(j, "timeZone");
    s.collector = tolerantRecord<Collector>(j, "collector");
    s.agents = lossyArray<UsageAgentSection>(j, "agents");
    return s;
}

Json UsageSnapshotV2::encode() const {
    Json j = {
        {"schemaVersion", schemaVersion}, {"machineId", machineId}, {"collectedAt", dateText(collectedAt)}};
    put(j, "timeZone", timeZone);
    putRecord(j, "collector", collector);
    j["agents"] = encodeList(agents);
    return j;
}

} // namespace zentrova::kit
