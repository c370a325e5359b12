#pragma once
// A short message for the phone as the tool router hands it to the daemon's notify service.

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::app::mcp {

enum class McpNotifyKind { info, warning };

inline std::string_view wireName(McpNotifyKind kind) {
    return kind == McpNotifyKind::warning ? "warning" : "info";
}

struct McpPhoneMessage {
    std::string id;
    std::optional<std::string> title;
    std::string body;
    McpNotifyKind level = McpNotifyKind::info;
    std::optional<std::string> agent;
    std::optional<std::string> sessionId;

    friend bool operator==(const McpPhoneMessage&, const McpPhoneMessage&) = default;
};

} // namespace zentrova::app::mcp
