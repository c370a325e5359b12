#pragma once
// The metadata object that travels with every message a person sends to an agent session: its
// submission, the surface it came from and the options asked for the turn it starts.

#include "kit/Models/MessagePermissionMode.hpp"
#include "platform/JsonFwd.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

struct UserMessageMeta {
    /// The slash command that a message stands for.
    struct CommandRef {
        std::string id;
        std::string raw;
        friend bool operator==(const CommandRef&, const CommandRef&) = default;
    };

    /// The one named value of `delivery`.
    static constexpr const char* steerDelivery = "steer";

    std::optional<std::string> submissionId;
    /// "macos", "ios", "cli" in use; any other text is carried unchanged.
    std::string sentFrom;
    std::optional<bool> expectsAcceptance;
    std::optional<bool> queuedWhileBusy;
    std::optional<MessagePermissionMode> permissionMode;
    std::optional<std::string> model;
    std::optional<std::string> effort;
    std::optional<std::string> displayText;
    std::optional<std::string> delivery;
    std::optional<CommandRef> cmd;

    /// Throws AgentStateDecodeError for a non-object, a missing or non-string "sentFrom", a present
    /// value of the wrong kind, an unknown permission mode, or a "cmd" without string "id" and "raw".
    static UserMessageMeta decode(const platform::Json& json);
    /// Present fields only; never writes null.
    platform::Json encode() const;
    friend bool operator==(const UserMessageMeta&, const UserMessageMeta&) = default;
};

} // namespace zentrova::kit
