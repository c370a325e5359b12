#pragma once
// A reminder or scheduled task as the tool router hands it to the daemon's schedule service.

#include "app/MCP/ScheduleRule.hpp"

#include <optional>
#include <string>

namespace zentrova::app::mcp {

struct McpScheduleCreateRequest {
    /// "reminder" or "agent".
    std::string kind;
    std::optional<std::string> text;
    std::optional<std::string> prompt;
    std::optional<std::string> agent;
    std::optional<std::string> projectPath;
    ScheduleRule rule;
    bool enabled = true;
    std::optional<std::string> createdBySessionId;
    std::optional<std::string> createdByAgent;

    friend bool operator==(const McpScheduleCreateRequest&, const McpScheduleCreateRequest&) = default;
};

} // namespace zentrova::app::mcp
