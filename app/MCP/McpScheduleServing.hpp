#pragma once
// Reminders and scheduled tasks as the tool router needs them; the daemon keeps and fires them.

#include "app/MCP/JSONValue.hpp"
#include "app/MCP/McpScheduleCreateRequest.hpp"
#include "platform/runtime/Async.hpp"

#include <string>
#include <vector>

namespace zentrova::app::mcp {

class McpScheduleServing {
public:
    virtual ~McpScheduleServing() = default;
    /// The created record. Every operation may throw; McpServiceError carries the agent's text.
    virtual platform::Async<JSONValue> create(McpScheduleCreateRequest request) = 0;
    virtual platform::Async<std::vector<JSONValue>> list(std::string kind) = 0;
    virtual platform::Async<void> setEnabled(std::string id, bool enabled, std::string kind) = 0;
    virtual platform::Async<void> remove(std::string id, std::string kind) = 0;
};

} // namespace zentrova::app::mcp
