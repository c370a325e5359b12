/*
 * Turns the answers about sessions, searches and recent activity into typed values and back. Each
 * decoder first checks that it was given an object, then reads its fields through the shared
 * zentwire readers, so one bad field throws and no half-filled value comes out. List answers hand
 * each element to the element type's own decoder, and encoding runs the same way outwards through
 * encodeAll. The keys written by an encoder must stay the ones its decoder reads, or a value no
 * longer survives the round trip.
 */
#include "domain/Zent/ZentSession.hpp"

#include "domain/Zent/ZentWire.hpp"

namespace zentrova::domain {

using platform::Json;
namespace w = zentwire;

namespace {

// Missing, null, non-text and unknown words all throw; the struct's default of side is never used
// as a fallback. "side" gives ZentSessionKind::side, while "group" fails the whole answer.
ZentSessionKind readKind(const Json& j) {
    return w::requiredEnum(j, "kind", zentSessionKindNames);
}

std::string_view kindName(ZentSessionKind kind) {
    return zentSessionKindNames.name(kind);
}

template <typename T>
Json encodeAll(const std::vector<T>& values) {
    // Starts as an array so that an empty vector is written as []. A default Json is null, which
    // requiredList rejects on the way back.
    Json list = Json::array();
    for (const auto& value : values)
        list.push_back(value.encode());
    return list;
}

} // namespace

ZentSessionSummary ZentSessionSummary::decode(const Json& j) {
    w::requireObject(j, "session");
    // Aggregate initialisation goes by position, so these reads must follow the order in which the
    // struct declares its fields.
    return {w::requiredString(j, "sessionId"), w::requiredString(j, "title"), readKind(j),
            w::requiredInteger(j, "lastActiveAt")};
}

Json ZentSessionSummary::encode() const {
    return Json{
        {"sessionId", sessionId}, {"title", title}, {"kind", kindName(kind)}, {"lastActiveAt", lastActiveAt}};
}

ZentSessionListResult ZentSessionListResult::decode(const Json& j) {
    w::requireObject(j, "session list");
    // A missing or null mainSessionId is accepted, but "sessions" must be there, if only as an
    // empty array.
    return {w::optionalString(j, "mainSessionId"),
            w::requiredList(j, "sessions", &ZentSessionSummary::decode)};
}

Json ZentSessionListResult::encode() const {
    Json j{{"sessions", encodeAll(sessions)}};
    // An absent id leaves the key out, so an answer that came with null is written back without
    // it.
    w::putOptional(j, "mainSessionId", mainSessionId);
    return j;
}

ZentSessionCreateResult ZentSessionCreateResult::decode(const Json& j) {
    w::requireObject(j, "created session");
    return {w::requiredString(j, "sessionId"), w::requiredString(j, "title"), readKind(j)};
}

Json ZentSessionCreateResult::encode() const {
    return Json{{"sessionId", sessionId}, {"title", title}, {"kind", kindName(kind)}};
}

ZentSessionOpenResult ZentSessionOpenResult::decode(const Json& j) {
    w::requireObject(j, "opened session");
    // Both ids are strings, so swapping these two reads would still compile and silently exchange
    // them.
    return {w::requiredString(j, "relaySessionId"), w::requiredString(j, "storedSessionId"), readKind(j)};
}

Json ZentSessionOpenResult::encode() const {
    return Json{
        {"relaySessionId", relaySessionId}, {"storedSessionId", storedSessionId}, {"kind", kindName(kind)}};
}

ZentSessionRenameResult ZentSessionRenameResult::decode(const Json& j) {
    w::requireObject(j, "renamed session");
    return {w::requiredString(j, "sessionId"), w::requiredString(j, "title")};
}

Json ZentSessionRenameResult::encode() const {
    return Json{{"sessionId", sessionId}, {"title", title}};
}

ZentSessionDeleteResult ZentSessionDeleteResult::decode(const Json& j) {
    w::requireObject(j, "deleted session");
    // A false "deleted" decodes normally; only a missing or non-boolean one throws, so callers
    // have to look at the flag.
    return {w::requiredString(j, "sessionId"), w::requiredBool(j, "deleted")};
}

Json ZentSessionDeleteResult::encode() const {
    return Json{{"sessionId", sessionId}, {"deleted", deleted}};
}

ZentSearchHit ZentSearchHit::decode(const Json& j) {
    w::requireObject(j, "search hit");
    // lastActiveAt may be written as 5 or 5.0 and is stored as 5; 5.5 throws.
    return {w::requiredString(j, "sessionId"), w::requiredString(j, "title"), readKind(j),
            w::requiredInteger(j, "lastActiveAt"), w::requiredString(j, "snippet")};
}

Json ZentSearchHit::encode() const {
    return Json{{"sessionId", sessionId},
                {"title", title},
                {"kind", kindName(kind)},
                {"lastActiveAt", lastActiveAt},
                {"snippet", snippet}};
}

ZentSearchResult ZentSearchResult::decode(const Json& j) {
    w::requireObject(j, "search result");
    // One bad hit fails the whole result rather than being skipped; hits keep the order they came
    // in.
    return {w::requiredList(j, "results", &ZentSearchHit::decode)};
}

Json ZentSearchResult::encode() const {
    return Json{{"results", encodeAll(results)}};
}

ZentActivityEntry ZentActivityEntry::decode(const Json& j) {
    w::requireObject(j, "activity entry");
    // Reads the same five fields as a search hit, but into a separate type, so a field added to
    // one has to be added to the other by hand.
    return {w::requiredString(j, "sessionId"), w::requiredString(j, "title"), readKind(j),
            w::requiredInteger(j, "lastActiveAt"), w::requiredString(j, "snippet")};
}

Json ZentActivityEntry::encode() const {
    return Json{{"sessionId", sessionId},
                {"title", title},
                {"kind", kindName(kind)},
                {"lastActiveAt", lastActiveAt},
                {"snippet", snippet}};
}

ZentActivityListResult ZentActivityListResult::decode(const Json& j) {
    w::requireObject(j, "activity list");
    return {w::requiredList(j, "activities", &ZentActivityEntry::decode)};
}

Json ZentActivityListResult::encode() const {
    return Json{{"activities", encodeAll(activities)}};
}

} // namespace zentrova::domain
