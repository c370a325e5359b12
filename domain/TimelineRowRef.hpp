#pragma once
// A light reference to one row of a conversation's timeline: enough to tell the same content shown
// twice (a local row and its relay echo, a replayed tail, an earlier revision) from new content.

#include "platform/WireEnum.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace zentrova::domain {

struct TimelineRowRef {
    enum class Role { user, agent, other };
    enum class Kind { text, toolStart, toolEnd, turnStart, turnEnd, other };

    std::string id;
    /// The member session the row belongs to, and that member's position in the chain.
    std::string memberID;
    std::int64_t memberIndex = 0;
    /// Order within the member.
    std::int64_t seq = 0;
    std::int64_t createdMs = 0;
    std::optional<std::string> envelopeID;
    /// The record's id in the agent's own transcript.
    std::optional<std::string> nativeRecordID;
    /// The local id the originating client gave the message.
    std::optional<std::string> originLocalID;
    /// Came back through the relay (false for a row known locally).
    bool isRelay = false;
    Role role = Role::other;
    Kind kind = Kind::other;
    std::optional<std::string> callID;
    /// `RelayDuplicateHider::textKey` of the text, for text rows.
    std::optional<std::string> textKey;
    /// Hash of the content, for rows of kind `other`.
    std::optional<std::int64_t> contentHash;

    friend bool operator==(const TimelineRowRef&, const TimelineRowRef&) = default;
};

inline constexpr auto timelineRowRoleWire = platform::makeWireTable<TimelineRowRef::Role>(
    std::pair{TimelineRowRef::Role::user, "user"}, std::pair{TimelineRowRef::Role::agent, "agent"},
    std::pair{TimelineRowRef::Role::other, "other"});

inline constexpr auto timelineRowKindWire = platform::makeWireTable<TimelineRowRef::Kind>(
    std::pair{TimelineRowRef::Kind::text, "text"}, std::pair{TimelineRowRef::Kind::toolStart, "toolStart"},
    std::pair{TimelineRowRef::Kind::toolEnd, "toolEnd"},
    std::pair{TimelineRowRef::Kind::turnStart, "turnStart"},
    std::pair{TimelineRowRef::Kind::turnEnd, "turnEnd"}, std::pair{TimelineRowRef::Kind::other, "other"});

} // namespace zentrova::domain
