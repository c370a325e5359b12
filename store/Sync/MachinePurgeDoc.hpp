#pragma once
// One computer's purge document "zentrova.purge." + machine id: per agent session of that computer,
// when its conversation went to the trash, was restored and was purged there, and what became of the
// session's native files. Members this version does not know, of the document and of each entry, are
// kept and written back, so a newer device's additions survive our merges.

#include "platform/JsonFwd.hpp"
#include "store/Sync/JSONValue.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::store {

struct MachinePurgeDoc {
    static constexpr std::string_view prefix = "zentrova.purge.";

    struct Entry {
        /// The agent id of the session's conversation.
        std::string agentFlavor;
        std::optional<std::string> nativeLocator{};
        std::optional<std::int64_t> trashedAt{};
        std::optional<std::int64_t> restoredAt{};
        std::optional<std::int64_t> purgedAt{};
        /// Moves together with purgedAt.
        std::optional<std::string> nativeStatus{};
        std::map<std::string, JSONValue> extra{};

        /// The receiver's flavour and locator, the later trash and restore, and the purge (with its
        /// native status) of the other copy unless it is older than the receiver's.
        Entry merged(const Entry& other) const;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    std::int64_t v = 1;
    std::string machineId;
    /// By session id.
    std::map<std::string, Entry> entries{};
    std::map<std::string, JSONValue> extra{};

    MachinePurgeDoc() = default;
    explicit MachinePurgeDoc(std::string machine)
        : machineId(std::move(machine)) {}

    std::string key() const { return std::string(prefix) + machineId; }
    /// Throws MachinePurgeError for a version other than 1 on either side or another machine id.
    MachinePurgeDoc merged(const MachinePurgeDoc& other) const;

    /// Throws JsonError when "v", "machineId", "entries" or an entry's "agentFlavor" is missing or
    /// of the wrong type.
    static MachinePurgeDoc decodeJSON(std::string_view json);
    /// Known members first, then the kept unknown ones; "/" escaped.
    static std::string encodeJSON(const MachinePurgeDoc& document);

    /// Same version, machine and entries (unknown members of the document aside).
    bool sameContent(const MachinePurgeDoc& other) const {
        return v == other.v && machineId == other.machineId && entries == other.entries;
    }
    friend bool operator==(const MachinePurgeDoc&, const MachinePurgeDoc&) = default;
};

} // namespace zentrova::store
