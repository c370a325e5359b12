/*
 * Declares plain value types that own their strings and convert themselves to and from JSON with a
 * decode and encode pair. The list types hold vectors of summaries, search hits or activity
 * entries, and decoding a list runs through the element's decode. All kinds travel as words from
 * one shared table. Default member values matter only for values built in code, since decode
 * either sets the fields from the input or throws.
 */
#pragma once
// The assistant's conversations: one main session and any number of side sessions, and the answers of
// listing, creating, opening, renaming and deleting them. Strict throughout; times are carried as sent.

#include "platform/JsonFwd.hpp"
#include "platform/WireEnum.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::domain {

// Carried as a word, not a number, so reordering the cases leaves the JSON unchanged.
enum class ZentSessionKind { main, side };

// Used in both directions, and also by ZentSessionMetadata::chatKind. A new kind needs its pair
// here before it can be read or written.
inline constexpr auto zentSessionKindNames = platform::makeWireTable<ZentSessionKind>(
    std::pair{ZentSessionKind::main, "main"}, std::pair{ZentSessionKind::side, "side"});

struct ZentSessionSummary {
    std::string sessionId;
    std::string title;
    ZentSessionKind kind = ZentSessionKind::side;
    // Kept as the number received, with no conversion or range check beyond fitting 64 bits.
    std::int64_t lastActiveAt = 0;

    // Returns a reference into this object, so it must not outlive the summary. The JSON has no
    // separate "id" key.
    const std::string& id() const { return sessionId; }

    static ZentSessionSummary decode(const platform::Json& j);
    platform::Json encode() const;
    // Compares all fields, so two summaries of the same session differ once the title or
    // lastActiveAt changes.
    friend bool operator==(const ZentSessionSummary&, const ZentSessionSummary&) = default;
};

struct ZentSessionListResult {
    // Absent when the answer names no main session. Decoding does not check that the id occurs in
    // `sessions`.
    std::optional<std::string> mainSessionId;
    // In the order received; duplicates are neither removed nor refused.
    std::vector<ZentSessionSummary> sessions;

    static ZentSessionListResult decode(const platform::Json& j);
    platform::Json encode() const;
    friend bool operator==(const ZentSessionListResult&, const ZentSessionListResult&) = default;
};

struct ZentSessionCreateResult {
    std::string sessionId;
    std::string title;
    ZentSessionKind kind = ZentSessionKind::side;

    static ZentSessionCreateResult decode(const platform::Json& j);
    platform::Json encode() const;
    friend bool operator==(const ZentSessionCreateResult&, const ZentSessionCreateResult&) = default;
};

// Carries two separate ids for one opened session; both are required, and nothing here compares
// them or derives one from the other.
struct ZentSessionOpenResult {
    std::string relaySessionId;
    std::string storedSessionId;
    ZentSessionKind kind = ZentSessionKind::side;

    static ZentSessionOpenResult decode(const platform::Json& j);
    platform::Json encode() const;
    friend bool operator==(const ZentSessionOpenResult&, const ZentSessionOpenResult&) = default;
};

struct ZentSessionRenameResult {
    std::string sessionId;
    std::string title;

    static ZentSessionRenameResult decode(const platform::Json& j);
    platform::Json encode() const;
    friend bool operator==(const ZentSessionRenameResult&, const ZentSessionRenameResult&) = default;
};

struct ZentSessionDeleteResult {
    std::string sessionId;
    // False until decoded or set, so a default-built result does not claim a deletion.
    bool deleted = false;

    static ZentSessionDeleteResult decode(const platform::Json& j);
    platform::Json encode() const;
    friend bool operator==(const ZentSessionDeleteResult&, const ZentSessionDeleteResult&) = default;
};

/// One session that matched a search.
struct ZentSearchHit {
    std::string sessionId;
    std::string title;
    ZentSessionKind kind = ZentSessionKind::side;
    std::int64_t lastActiveAt = 0;
    std::string snippet;

    static ZentSearchHit decode(const platform::Json& j);
    platform::Json encode() const;
    friend bool operator==(const ZentSearchHit&, const ZentSearchHit&) = default;
};

struct ZentSearchResult {
    // May be empty: an answer without matches still has to send "results" as [], because null or a
    // missing key throws.
    std::vector<ZentSearchHit> results;

    static ZentSearchResult decode(const platform::Json& j);
    platform::Json encode() const;
    friend bool operator==(const ZentSearchResult&, const ZentSearchResult&) = default;
};

/// One recently active session; identified by its session.
struct ZentActivityEntry {
    std::string sessionId;
    std::string title;
    ZentSessionKind kind = ZentSessionKind::side;
    std::int64_t lastActiveAt = 0;
    std::string snippet;

    // Entries are identified by their session, so two entries for one session share this id
    // although they may compare unequal.
    const std::string& id() const { return sessionId; }

    static ZentActivityEntry decode(const platform::Json& j);
    platform::Json encode() const;
    friend bool operator==(const ZentActivityEntry&, const ZentActivityEntry&) = default;
};

struct ZentActivityListResult {
    std::vector<ZentActivityEntry> activities;

    static ZentActivityListResult decode(const platform::Json& j);
    platform::Json encode() const;
    friend bool operator==(const ZentActivityListResult&, const ZentActivityListResult&) = default;
};

} // namespace zentrova::domain
