/*
 * Reads, writes and hashes the three optional autonomy slots of a session and flattens them into
 * chips. The slots share one reader, which separates an absent entry from a malformed one: the
 * first leaves the slot empty, the second throws. The free functions at the end let the JSON
 * library convert these types by itself, and they only forward to decode and encode.
 */
#include "domain/Zent/ZentSessionAutonomyMetadata.hpp"

#include "platform/HashMix.hpp"
#include "platform/Json.hpp"

namespace zentrova::domain {

namespace json = platform::json;
using platform::Json;

namespace {

// Missing and null both mean no entry. An empty object does not: it reaches Entry::decode and
// throws for want of a "status".
std::optional<ZentSessionAutonomyMetadata::Entry> optionalAutonomyEntry(const Json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return std::nullopt;
    return ZentSessionAutonomyMetadata::Entry::decode(*it);
}

} // namespace

ZentSessionAutonomyMetadata::Entry ZentSessionAutonomyMetadata::Entry::decode(const Json& j) {
    json::requireObject(j, "autonomy entry");
    Entry out;
    out.title = json::optionalString(j, "title");
    out.prompt = json::optionalString(j, "prompt");
    out.status = json::requiredString(j, "status");
    return out;
}

Json ZentSessionAutonomyMetadata::Entry::encode() const {
    // Status is written even when it is empty text, since decode requires the key.
    Json j{{"status", status}};
    if (title)
        j["title"] = *title;
    if (prompt)
        j["prompt"] = *prompt;
    return j;
}

std::size_t ZentSessionAutonomyMetadata::Entry::hash() const {
    return platform::hashFields(title, prompt, status);
}

std::size_t ZentSessionAutonomyMetadata::Chip::hash() const {
    // The kind is hashed with the entry because equality compares both: the same entry under goal
    // and under loop makes two different chips.
    return platform::hashFields(static_cast<int>(kind), entry);
}

ZentSessionAutonomyMetadata ZentSessionAutonomyMetadata::decode(const Json& j) {
    json::requireObject(j, "autonomy");
    ZentSessionAutonomyMetadata out;
    out.goal = optionalAutonomyEntry(j, "goal");
    out.loop = optionalAutonomyEntry(j, "loop");
    out.heartbeat = optionalAutonomyEntry(j, "heartbeat");
    return out;
}

Json ZentSessionAutonomyMetadata::encode() const {
    // With no entries this yields {} and not null. ZentSessionMetadata::decode takes null for no
    // autonomy at all, so null would lose the difference between an empty block and none.
    Json j = Json::object();
    if (goal)
        j["goal"] = goal->encode();
    if (loop)
        j["loop"] = loop->encode();
    if (heartbeat)
        j["heartbeat"] = heartbeat->encode();
    return j;
}

std::vector<ZentSessionAutonomyMetadata::Chip> ZentSessionAutonomyMetadata::chips() const {
    std::vector<Chip> out;
    // The pairs hold pointers to the optionals, so nothing is copied for empty slots: *entry tests
    // presence and **entry is the entry. With only goal and heartbeat set, the result is those two
    // chips, in that order.
    for (const auto& [kind, entry] :
         {std::pair{ZentAutonomyKind::goal, &goal}, std::pair{ZentAutonomyKind::loop, &loop},
          std::pair{ZentAutonomyKind::heartbeat, &heartbeat}})
        if (*entry)
            out.push_back({kind, **entry});
    return out;
}

std::size_t ZentSessionAutonomyMetadata::hash() const {
    return platform::hashFields(goal, loop, heartbeat);
}

void to_json(Json& j, const ZentSessionAutonomyMetadata::Entry& v) {
    j = v.encode();
}

void from_json(const Json& j, ZentSessionAutonomyMetadata::Entry& v) {
    v = ZentSessionAutonomyMetadata::Entry::decode(j);
}

void to_json(Json& j, const ZentSessionAutonomyMetadata& v) {
    j = v.encode();
}

void from_json(const Json& j, ZentSessionAutonomyMetadata& v) {
    v = ZentSessionAutonomyMetadata::decode(j);
}

} // namespace zentrova::domain
