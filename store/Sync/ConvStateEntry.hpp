#pragma once
// What the user did to one conversation on any device: its flags and its trash lifecycle (trashed,
// restored, purged, purge due from), with the entry's own version and the members of its JSON object
// that this version does not know.

#include "store/Sync/ConversationFlags.hpp"
#include "store/Sync/JSONValue.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace zentrova::store {

struct ConvStateEntry {
    ConversationFlags flags{};
    std::optional<std::int64_t> restoredMs{};
    /// Final: while set, trash and restore leave the entry as it is.
    std::optional<std::int64_t> purgedMs{};
    std::optional<std::int64_t> trashedMs{};
    std::optional<std::int64_t> purgeAfterMs{};
    std::int64_t updatedMs = 0;
    std::string originDeviceID;
    std::map<std::string, JSONValue> extra{};

    /// Trashed and not purged, and not restored after the trash.
    bool isTrashed() const { return trashedMs && !purgedMs && restoredMs.value_or(-1) < *trashedMs; }
    /// Later `updatedMs`, then the device id that sorts later; a full tie does not win.
    bool wins(const ConvStateEntry& other) const {
        if (updatedMs != other.updatedMs)
            return updatedMs > other.updatedMs;
        return originDeviceID > other.originDeviceID;
    }

    friend bool operator==(const ConvStateEntry&, const ConvStateEntry&) = default;
};

} // namespace zentrova::store
