#pragma once
// The account's conversation-state document "zentrova.convstate.v1": one entry per conversation that
// the user flagged or trashed on any device. Every device changes its own copy and copies merge entry
// by entry and flag group by flag group, each carrying its own change time, so the merge is the same
// on every device whatever order copies meet in.

#include "store/Sync/ConvStateEntry.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::store {

struct ConvStateDoc {
    static constexpr std::string_view kvKey = "zentrova.convstate.v1";
    static constexpr std::int64_t schemaVersion = 1;
    /// How long a trashed conversation waits before it may be purged.
    static constexpr std::int64_t trashRetentionMs = 604'800'000;

    enum class FlagKind { archived, pinned, hidden, unread };
    static std::optional<FlagKind> flagKind(std::string_view text);
    static std::string_view text(FlagKind kind);

    std::int64_t v = schemaVersion;
    std::map<std::string, ConvStateEntry> entries{};

    /// Records a flag change and returns the time stored for it: never below the group's version + 1,
    /// so versions only grow even when this device's clock runs behind.
    std::int64_t setFlag(FlagKind kind, bool value, const std::string& conversationID, std::int64_t at,
                         const std::string& originDeviceID,
                         const std::optional<std::string>& archiveReason = std::nullopt);
    /// Moves to the trash, later than the last restore; nothing for a purged entry.
    void setTrashed(const std::string& conversationID, std::int64_t at, const std::string& originDeviceID,
                    std::int64_t retentionMs);
    /// Restores, later than the last trash; nothing for a purged entry.
    void setRestored(const std::string& conversationID, std::int64_t at, const std::string& originDeviceID);

    /// Trashed entries' ids, ascending.
    std::vector<std::string> trashedIDs() const;
    const ConvStateEntry* entry(const std::string& conversationID) const;
    /// Trashed entries whose purge time has come, by purge time, then id.
    std::vector<std::string> due(std::int64_t now) const;

    /// This (local) copy merged with another copy.
    ConvStateDoc merged(const ConvStateDoc& other) const;
    /// Flag groups decided one by one; the result keeps the local device id.
    static ConversationFlags merge(const ConversationFlags& local, const ConversationFlags& other);

    friend bool operator==(const ConvStateDoc&, const ConvStateDoc&) = default;
};

} // namespace zentrova::store
