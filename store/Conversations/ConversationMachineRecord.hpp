#pragma once
// One computer of the list the application sees, as the conversation writer stores it.

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::store {

struct ConversationMachineRecord {
    std::string machineID{};
    std::optional<std::string> host{};
    std::optional<std::string> nickname{};
    std::optional<std::string> platform{};
    std::optional<std::string> osVersion{};
    std::optional<std::string> homeDir{};
    std::optional<std::string> daemonVersion{};
    std::optional<std::string> appVersion{};
    std::optional<std::int64_t> lastSeenMs{};
    bool confirmedByServer = false;
    /// Not stored; decides which sessions are live for grouping.
    bool isOnline = false;
    std::optional<std::int64_t> colorIndex{};
    bool monitorOnly = false;

    friend bool operator==(const ConversationMachineRecord&, const ConversationMachineRecord&) = default;
};

} // namespace zentrova::store
