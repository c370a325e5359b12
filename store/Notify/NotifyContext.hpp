#pragma once
// The ids of the event whose notification is being decided.

#include <optional>
#include <string>

namespace zentrova::store {

struct NotifyContext {
    std::optional<std::string> conversationID{};
    std::optional<std::string> machineID{};
    std::optional<std::string> agentID{};
    friend bool operator==(const NotifyContext&, const NotifyContext&) = default;
};

} // namespace zentrova::store
