#pragma once
// Reminders and scheduled tasks through the daemon's control server, which keeps and fires them.

#include "app/MCP/McpDaemonControlClient.hpp"
#include "app/MCP/McpScheduleServing.hpp"

namespace zentrova::app::mcp {

class McpDaemonScheduleService final : public McpScheduleServing {
public:
    explicit McpDaemonScheduleService(McpDaemonControlClient client);

    /// "schedule-create"; the daemon's reply unchanged.
    platform::Async<JSONValue> create(McpScheduleCreateRequest request) override;
    /// "schedule-list"; a bare array, else "schedules", else "reminders", else nothing.
    platform::Async<std::vector<JSONValue>> list(std::string kind) override;
    /// "schedule-pause", also to enable.
    platform::Async<void> setEnabled(std::string id, bool enabled, std::string kind) override;
    /// "schedule-delete".
    platform::Async<void> remove(std::string id, std::string kind) override;

    static JSONValue createBody(const McpScheduleCreateRequest& request);
    static std::vector<JSONValue> records(const JSONValue& reply);

private:
    McpDaemonControlClient client_;
};

} // namespace zentrova::app::mcp
