/*
 * Builds timeline rows in layers: one helper sets identity, position, kind and role, the next adds
 * a text key, and the last overwrites the record id, envelope id and relay flag. Rows are passed
 * and returned by value, so a test can derive several variants from one row.
 */
#pragma once
// Small builders of timeline row references for the duplicate-hider and surface-policy tests.

#include "domain/RelayDuplicateHider.hpp"
#include "domain/TimelineRowRef.hpp"

#include <string>

namespace zentrova::domain::fixtures {

inline TimelineRowRef row(std::string id, std::int64_t member, std::int64_t seq,
                          TimelineRowRef::Kind kind = TimelineRowRef::Kind::text,
                          TimelineRowRef::Role role = TimelineRowRef::Role::agent) {
    TimelineRowRef r;
    r.id = std::move(id);
    r.memberID = "m" + std::to_string(member);
    r.memberIndex = member;
    r.seq = seq;
    r.kind = kind;
    r.role = role;
    return r;
}

inline TimelineRowRef text(std::string id, std::int64_t member, std::int64_t seq, const std::string& content,
                           TimelineRowRef::Role role = TimelineRowRef::Role::agent) {
    auto r = row(std::move(id), member, seq, TimelineRowRef::Kind::text, role);
    // Uses the same normalization that the tests check, so contents differing only in spacing get
    // equal keys.
    r.textKey = RelayDuplicateHider::textKey(content);
    return r;
}

inline TimelineRowRef with(TimelineRowRef r, std::optional<std::string> native,
                           std::optional<std::string> envelope, bool relay = false) {
    // All three fields are overwritten; a second call without the last argument clears the relay
    // flag.
    r.nativeRecordID = std::move(native);
    r.envelopeID = std::move(envelope);
    r.isRelay = relay;
    return r;
}

} // namespace zentrova::domain::fixtures
