#pragma once
// One assistant as the status answer lists it, and its live state as a computer publishes it. Both
// read tolerantly where a computer's older daemon may leave a field out: a bad avatar state reads idle
// and a bad autonomy summary the zero summary.

#include "domain/Zent/ZentAutonomy.hpp"
#include "domain/Zent/ZentState.hpp"
#include "platform/JsonFwd.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::domain {

struct ZentAssistantSummary {
    static constexpr std::string_view defaultAvatar = "aries";

    std::string id;
    std::optional<std::string> name;
    std::string avatar{defaultAvatar};
    ZentAvatarWireState avatarState = ZentAvatarWireState::idle;
    bool isDefault = false;
    std::int64_t order = 0;
    std::optional<std::string> mainSessionId;
    ZentAutonomySummary autonomy;

    /// The built-in assistant ("default", avatar "aries", idle, order 0, zero autonomy).
    static ZentAssistantSummary defaultAssistant(std::optional<std::string> name,
                                                 std::optional<std::string> mainSessionId);
    /// The name trimmed of white space and line breaks; nothing when absent or empty after trimming.
    std::optional<std::string> trimmedName() const;

    /// "id" is required; a missing "isDefault" is true exactly for the default assistant.
    static ZentAssistantSummary decode(const platform::Json& j);
    platform::Json encode() const;
    friend bool operator==(const ZentAssistantSummary&, const ZentAssistantSummary&) = default;
};

struct ZentAssistantLiveState {
    ZentAvatarWireState avatarState = ZentAvatarWireState::idle;
    ZentAutonomySummary autonomy;

    /// Never fails once the value is an object.
    static ZentAssistantLiveState decode(const platform::Json& j);
    platform::Json encode() const;
    std::size_t hash() const;
    friend bool operator==(const ZentAssistantLiveState&, const ZentAssistantLiveState&) = default;
};

} // namespace zentrova::domain
