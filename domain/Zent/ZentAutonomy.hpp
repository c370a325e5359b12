/*
 * Defines the values exchanged about autonomous routines and the wire names of their enums. The
 * types nest: an entry describes one routine, a session holds up to one entry per kind, and both
 * answers carry a session. Each struct pairs a `decode` with an `encode` that uses the same keys,
 * and compares by value over all its fields.
 */
#pragma once
// The assistant's autonomous routines (a goal, a loop and a heartbeat per session): the assistant-wide
// counts, one session's routines, the sessions needing re-arming and the two autonomy answers. Plain
// values carrying what the assistant answered; every field is strict.

#include "platform/JsonFwd.hpp"
#include "platform/WireEnum.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::domain {

enum class ZentAutonomyKind { goal, loop, heartbeat };

// `ZentAutonomyEntry` uses this table in both directions, to parse "kind" and to write it, so a
// new kind needs its pair here too. It would also need a slot in `ZentSessionAutonomy`, which has
// one member per kind.
inline constexpr auto zentAutonomyKindNames = platform::makeWireTable<ZentAutonomyKind>(
    std::pair{ZentAutonomyKind::goal, "goal"}, std::pair{ZentAutonomyKind::loop, "loop"},
    std::pair{ZentAutonomyKind::heartbeat, "heartbeat"});

enum class ZentAutonomyOp { start, stop, pause, resume };

// The wire spelling of each operation, kept apart from the enumerator names so that renaming one
// in code need not change what is sent.
inline constexpr auto zentAutonomyOpNames = platform::makeWireTable<ZentAutonomyOp>(
    std::pair{ZentAutonomyOp::start, "start"}, std::pair{ZentAutonomyOp::stop, "stop"},
    std::pair{ZentAutonomyOp::pause, "pause"}, std::pair{ZentAutonomyOp::resume, "resume"});

// Member order matters: `decode` fills the struct by position. A new field must be added there, in
// `encode` and in `hash`; `==` picks it up by itself.
struct ZentAutonomySummary {
    bool active = false;
    std::int64_t goal = 0;
    std::int64_t loop = 0;
    std::int64_t heartbeat = 0;
    // A count, whereas `ZentSessionAutonomy` has a flag of this name and `ZentAutonomyGetData` a
    // list.
    std::int64_t needsRearm = 0;

    /// All five keys are required.
    static ZentAutonomySummary decode(const platform::Json& j);
    platform::Json encode() const;
    std::size_t hash() const;
    friend bool operator==(const ZentAutonomySummary&, const ZentAutonomySummary&) = default;
};

// One routine. Its member order is also the order in which `decode` supplies the values.
struct ZentAutonomyEntry {
    ZentAutonomyKind kind = ZentAutonomyKind::goal;
    // Kept as the text received, not checked against a list of known values, so an unfamiliar
    // status does not fail the decode.
    std::string status;
    bool active = false;
    std::optional<std::string> title;
    std::optional<std::string> prompt;
    std::optional<std::int64_t> nextFireAt;

    static ZentAutonomyEntry decode(const platform::Json& j);
    platform::Json encode() const;
    friend bool operator==(const ZentAutonomyEntry&, const ZentAutonomyEntry&) = default;
};

// One session's routines. Two identifiers are required, and the kind of a routine decides which
// slot holds it, so there is no list to search.
struct ZentSessionAutonomy {
    std::string sessionId;
    std::string runtimeSessionId;
    std::optional<ZentAutonomyEntry> goal;
    std::optional<ZentAutonomyEntry> loop;
    std::optional<ZentAutonomyEntry> heartbeat;
    bool needsRearm = false;
    std::optional<std::int64_t> updatedAt;

    /// The routines present, in the order goal, loop, heartbeat.
    std::vector<ZentAutonomyEntry> entries() const;

    // The ids and "needsRearm" must be present; the three routines and "updatedAt" may be absent.
    static ZentSessionAutonomy decode(const platform::Json& j);
    platform::Json encode() const;
    friend bool operator==(const ZentSessionAutonomy&, const ZentSessionAutonomy&) = default;
};

struct ZentRearmIssue {
    std::string sessionId;
    std::string message;

    static ZentRearmIssue decode(const platform::Json& j);
    platform::Json encode() const;
    friend bool operator==(const ZentRearmIssue&, const ZentRearmIssue&) = default;
};

// The answer to a query: assistant-wide counts and issues, plus one session's detail when the
// answer includes it.
struct ZentAutonomyGetData {
    ZentAutonomySummary summary;
    std::vector<ZentRearmIssue> needsRearm;
    std::optional<ZentSessionAutonomy> session;

    static ZentAutonomyGetData decode(const platform::Json& j);
    platform::Json encode() const;
    friend bool operator==(const ZentAutonomyGetData&, const ZentAutonomyGetData&) = default;
};

// The answer to a change. It has no assistant-wide summary, so counts held from an earlier
// `ZentAutonomyGetData` are not renewed by it.
struct ZentAutonomySetData {
    ZentSessionAutonomy session;
    std::optional<std::string> output;
    std::optional<std::string> warning;

    static ZentAutonomySetData decode(const platform::Json& j);
    platform::Json encode() const;
    friend bool operator==(const ZentAutonomySetData&, const ZentAutonomySetData&) = default;
};

} // namespace zentrova::domain
