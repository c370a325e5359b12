#pragma once
// The one document from which the watch learns the state of the user's agents: computers,
// waiting cards, recent sessions, the voice target and the counts.

#include "platform/JsonFwd.hpp"
#include "watchkit/WatchApprovalItem.hpp"
#include "watchkit/WatchComputerItem.hpp"
#include "watchkit/WatchGlance.hpp"
#include "watchkit/WatchSessionItem.hpp"
#include "watchkit/WatchVoiceTarget.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::watch {

struct WatchSnapshot {
    static constexpr std::int64_t currentSchemaVersion = 1;
    static constexpr std::size_t maxComputers = 8;
    static constexpr std::size_t maxApprovals = 10;
    static constexpr std::size_t maxSessions = 6;
    static constexpr std::string_view directSource = "direct";

    std::int64_t schemaVersion = currentSchemaVersion;
    WatchTime generatedAt;
    /// The account context the snapshot was built for.
    std::string scope;
    std::int64_t computersOnline = 0;
    std::int64_t computersTotal = 0;
    std::int64_t waitingCount = 0;
    std::int64_t runningCount = 0;
    std::vector<WatchComputerItem> computers;
    std::vector<WatchApprovalItem> approvals;
    std::vector<WatchSessionItem> sessions;
    std::optional<WatchVoiceTarget> voiceTarget;
    std::optional<WatchVoicePreference> voicePreference;
    /// Absent when the phone built it; "direct" when the watch merged it from its own relay link.
    std::optional<std::string> source;

    /// Builds a snapshot keeping the first 8 computers, 10 approvals and 6 sessions.
    static WatchSnapshot
    make(std::int64_t schemaVersion, WatchTime generatedAt, std::string scope, std::int64_t computersOnline,
         std::int64_t computersTotal, std::int64_t waitingCount, std::int64_t runningCount,
         std::vector<WatchComputerItem> computers, std::vector<WatchApprovalItem> approvals,
         std::vector<WatchSessionItem> sessions, std::optional<WatchVoiceTarget> voiceTarget,
         std::optional<WatchVoicePreference> voicePreference, std::optional<std::string> source);

    bool isSupported() const { return schemaVersion == currentSchemaVersion; }
    bool isDirect() const { return source == directSource; }
    bool hasNoComputers() const { return computersTotal == 0; }
    std::optional<WatchApprovalItem> approval(std::string_view id) const;
    /// The same snapshot stamped at `time`, capped again.
    WatchSnapshot restamped(WatchTime time) const;
    WatchGlance glance() const;
    /// A copy with its wire texts shown in this device's language, capped again.
    WatchSnapshot rendered() const;

    platform::Json encode() const;
    /// Keeps every item the JSON holds; throws platform::JsonError for a missing key or a wrong type.
    static WatchSnapshot decode(const platform::Json& json);
    friend bool operator==(const WatchSnapshot&, const WatchSnapshot&) = default;
};

} // namespace zentrova::watch
