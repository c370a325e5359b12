#pragma once
// One version of a project file as the file channel reports it: in acks, in the status document's
// watched files and in the computer's stamp cache.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct TerminalFileStamp {
    /// The path exactly as the phone gave it.
    std::string path;
    /// True only for an existing regular file inside the project.
    bool exists = false;
    std::int64_t size = 0;
    /// Milliseconds since 1970.
    std::int64_t modified = 0;
    /// Left out for a missing, unreadable or too large file.
    std::optional<std::string> hash;

    friend bool operator==(const TerminalFileStamp&, const TerminalFileStamp&) = default;
};

void to_json(platform::Json& j, const TerminalFileStamp& v);
/// Strict: "path", "exists", "size" and "modified" are required with their kinds.
void from_json(const platform::Json& j, TerminalFileStamp& v);

} // namespace zentrova::kit
