#pragma once
// One entry of a directory listing that a computer answers: read tolerantly, since its numbers come
// as the computer's daemon writes them (integers, fractions or digit strings).

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct MachineDirectoryEntry {
    /// The file name within the listed directory; the identity of the entry.
    std::string name;
    /// The computer's kind of entry, lower-cased ("directory" for a directory).
    std::string type;
    std::optional<std::int64_t> size;
    /// Carried through as the computer reports it; nothing here converts it.
    std::optional<std::int64_t> modified;

    bool isDirectory() const { return type == "directory"; }

    /// The entry of one listing object. Throws platform::JsonError when the value is not an object, or
    /// when "name" or "type" is missing, null or not text; "size" and "modified" never fail it.
    static MachineDirectoryEntry decode(const platform::Json& object);

    /// The tolerant whole-number reading of `key`: an integer, a finite in-range number truncated toward
    /// zero, or a base-10 digit string with an optional sign; nothing for anything else or overflow.
    static std::optional<std::int64_t> tolerantInteger(const platform::Json& object, std::string_view key);

    friend bool operator==(const MachineDirectoryEntry&, const MachineDirectoryEntry&) = default;
};

} // namespace zentrova::kit
