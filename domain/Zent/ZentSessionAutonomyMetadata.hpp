#pragma once
// The autonomy part of an assistant session's block: its goal, loop and heartbeat entries, and the
// chips that show them.

#include "domain/Zent/ZentAutonomy.hpp"
#include "platform/JsonFwd.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::domain {

struct ZentSessionAutonomyMetadata {
    struct Entry {
        std::optional<std::string> title;
        std::optional<std::string> prompt;
        std::string status;

        /// "status" is required and must be a text.
        static Entry decode(const platform::Json& j);
        platform::Json encode() const;
        /// Exactly "active", case and blanks included.
        bool isActive() const { return status == "active"; }
        std::size_t hash() const;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    /// One present entry with the slot it came from; a chip list holds each kind at most once.
    struct Chip {
        ZentAutonomyKind kind = ZentAutonomyKind::goal;
        Entry entry;

        std::size_t hash() const;
        friend bool operator==(const Chip&, const Chip&) = default;
    };

    std::optional<Entry> goal;
    std::optional<Entry> loop;
    std::optional<Entry> heartbeat;

    /// Strict: an entry that is not an object or lacks a text "status" throws JsonError.
    static ZentSessionAutonomyMetadata decode(const platform::Json& j);
    platform::Json encode() const;
    /// One chip per present entry, goal, loop, heartbeat in that order, whatever their statuses.
    std::vector<Chip> chips() const;
    std::size_t hash() const;
    friend bool operator==(const ZentSessionAutonomyMetadata&, const ZentSessionAutonomyMetadata&) = default;
};

void to_json(platform::Json& j, const ZentSessionAutonomyMetadata& v);
void from_json(const platform::Json& j, ZentSessionAutonomyMetadata& v);
void to_json(platform::Json& j, const ZentSessionAutonomyMetadata::Entry& v);
void from_json(const platform::Json& j, ZentSessionAutonomyMetadata::Entry& v);

} // namespace zentrova::domain
