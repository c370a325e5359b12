/*
 * Reads and writes the JSON form of the autonomy values. Decoding runs from the outside in: an
 * answer decodes its session, which decodes each routine present, and every level first checks
 * that it was given an object. Encoding mirrors this, building each nested object with that type's
 * own `encode`.
 */
#include "domain/Zent/ZentAutonomy.hpp"

#include "domain/Zent/ZentWire.hpp"

namespace zentrova::domain {

using platform::Json;
namespace w = zentwire;

ZentAutonomySummary ZentAutonomySummary::decode(const Json& j) {
    w::requireObject(j, "autonomy summary");
    // The values are matched to members by position, not by name. The four counts share one type,
    // so swapping two of them, here or in the struct, would still compile and silently exchange
    // their meaning.
    return {w::requiredBool(j, "active"), w::requiredInteger(j, "goal"), w::requiredInteger(j, "loop"),
            w::requiredInteger(j, "heartbeat"), w::requiredInteger(j, "needsRearm")};
}

Json ZentAutonomySummary::encode() const {
    return Json{{"active", active},
                {"goal", goal},
                {"loop", loop},
                {"heartbeat", heartbeat},
                {"needsRearm", needsRearm}};
}

std::size_t ZentAutonomySummary::hash() const {
    // Mixes every field that `==` compares, so equal summaries hash equally.
    // `ZentAssistantLiveState::hash` builds on this value.
    std::size_t h = 0;
    w::hashMixValue(h, active);
    w::hashMixValue(h, goal);
    w::hashMixValue(h, loop);
    w::hashMixValue(h, heartbeat);
    w::hashMixValue(h, needsRearm);
    return h;
}

ZentAutonomyEntry ZentAutonomyEntry::decode(const Json& j) {
    w::requireObject(j, "autonomy routine");
    // Also filled by position, in the declaration order of `ZentAutonomyEntry`; title and prompt
    // are both optional strings and could be swapped unnoticed.
    return {w::requiredEnum(j, "kind", zentAutonomyKindNames),
            w::requiredString(j, "status"),
            w::requiredBool(j, "active"),
            w::optionalString(j, "title"),
            w::optionalString(j, "prompt"),
            w::optionalInteger(j, "nextFireAt")};
}

Json ZentAutonomyEntry::encode() const {
    // Kind, status and active are what `decode` requires, so they are written unconditionally.
    Json j{{"kind", zentAutonomyKindNames.name(kind)}, {"status", status}, {"active", active}};
    w::putOptional(j, "title", title);
    w::putOptional(j, "prompt", prompt);
    w::putOptional(j, "nextFireAt", nextFireAt);
    return j;
}

std::vector<ZentAutonomyEntry> ZentSessionAutonomy::entries() const {
    std::vector<ZentAutonomyEntry> out;
    // The slots are visited through pointers, so only routines that are present get copied. With a
    // goal and a heartbeat but no loop, the result has two entries, the goal first.
    for (const auto* slot : {&goal, &loop, &heartbeat})
        if (*slot)
            out.push_back(**slot);
    return out;
}

ZentSessionAutonomy ZentSessionAutonomy::decode(const Json& j) {
    w::requireObject(j, "session autonomy");
    ZentSessionAutonomy v;
    v.sessionId = w::requiredString(j, "sessionId");
    v.runtimeSessionId = w::requiredString(j, "runtimeSessionId");
    // A session may lack any of its three routines; one that is present is read by the strict
    // entry decoder.
    v.goal = w::optional(j, "goal", &ZentAutonomyEntry::decode);
    v.loop = w::optional(j, "loop", &ZentAutonomyEntry::decode);
    v.heartbeat = w::optional(j, "heartbeat", &ZentAutonomyEntry::decode);
    v.needsRearm = w::requiredBool(j, "needsRearm");
    v.updatedAt = w::optionalInteger(j, "updatedAt");
    return v;
}

Json ZentSessionAutonomy::encode() const {
    Json j{{"sessionId", sessionId}, {"runtimeSessionId", runtimeSessionId}, {"needsRearm", needsRearm}};
    // An absent routine leaves its key out instead of writing null.
    if (goal)
        j["goal"] = goal->encode();
    if (loop)
        j["loop"] = loop->encode();
    if (heartbeat)
        j["heartbeat"] = heartbeat->encode();
    w::putOptional(j, "updatedAt", updatedAt);
    return j;
}

ZentRearmIssue ZentRearmIssue::decode(const Json& j) {
    w::requireObject(j, "re-arm issue");
    return {w::requiredString(j, "sessionId"), w::requiredString(j, "message")};
}

Json ZentRearmIssue::encode() const {
    return Json{{"sessionId", sessionId}, {"message", message}};
}

ZentAutonomyGetData ZentAutonomyGetData::decode(const Json& j) {
    w::requireObject(j, "autonomy answer");
    // "needsRearm" is a list at this level, while the key of the same name inside "summary" is a
    // count. Both are taken as sent, without comparing them.
    return {w::required(j, "summary", &ZentAutonomySummary::decode),
            w::requiredList(j, "needsRearm", &ZentRearmIssue::decode),
            w::optional(j, "session", &ZentSessionAutonomy::decode)};
}

Json ZentAutonomyGetData::encode() const {
    // Starting from an explicit array makes an empty list encode as [], where a
    // default-constructed value would be null. `decode` requires this key, so it is written even
    // then.
    Json issues = Json::array();
    for (const auto& issue : needsRearm)
        issues.push_back(issue.encode());
    Json j{{"summary", summary.encode()}, {"needsRearm", std::move(issues)}};
    if (session)
        j["session"] = session->encode();
    return j;
}

ZentAutonomySetData ZentAutonomySetData::decode(const Json& j) {
    w::requireObject(j, "autonomy change answer");
    // The session is required here, unlike in `ZentAutonomyGetData`, where it may be absent.
    return {w::required(j, "session", &ZentSessionAutonomy::decode), w::optionalString(j, "output"),
            w::optionalString(j, "warning")};
}

Json ZentAutonomySetData::encode() const {
    Json j{{"session", session.encode()}};
    w::putOptional(j, "output", output);
    w::putOptional(j, "warning", warning);
    return j;
}

} // namespace zentrova::domain
