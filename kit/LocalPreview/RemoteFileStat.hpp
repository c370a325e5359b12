#pragma once
// What the read pipeline learnt of a file on a computer before reading it.

#include <cstdint>
#include <optional>

namespace zentrova::kit {

struct RemoteFileStat {
    bool exists = false;
    /// Bytes; 0 when no size was reported or the file does not exist.
    std::int64_t size = 0;
    /// In the unit the computer's listing uses.
    std::optional<std::int64_t> modified;
    friend bool operator==(const RemoteFileStat&, const RemoteFileStat&) = default;
};

} // namespace zentrova::kit
