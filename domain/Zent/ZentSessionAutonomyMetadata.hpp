#pragma once
// The autonomy part of an assistant session's block: its goal, loop and heartbeat entries.

#include "platform/JsonFwd.hpp"

#include <optional>
#include <string>

namespace zentrova::domain {

struct ZentSessionAutonomyMetadata {
    struct Entry {
        std::optional<std::string> title;
        std::optional<std::string> prompt;
        std::string status;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    std::optional<Entry> goal;
    std::optional<Entry> loop;
    std::optional<Entry> heartbeat;

    friend bool operator==(const ZentSessionAutonomyMetadata&, const ZentSessionAutonomyMetadata&) = default;
};

void to_json(platform::Json& j, const ZentSessionAutonomyMetadata& v);
/// Strict: an entry that is not an object or lacks a text "status" throws JsonError.
void from_json(const platform::Json& j, ZentSessionAutonomyMetadata& v);
void to_json(platform::Json& j, const ZentSessionAutonomyMetadata::Entry& v);
void from_json(const platform::Json& j, ZentSessionAutonomyMetadata::Entry& v);

} // namespace zentrova::domain
