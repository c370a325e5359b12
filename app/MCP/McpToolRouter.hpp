#pragma once
// Runs one "tools/call": looks the tool up, forwards session tools to the caller's session executor
// and runs machine tools through the daemon's services, after checking the arguments, the rate limits
// and the caps on reminders and scheduled tasks. Never fails: every outcome is a tool result.

#include "app/MCP/JSONValue.hpp"
#include "app/MCP/McpMachineNotifying.hpp"
#include "app/MCP/McpRequestContext.hpp"
#include "app/MCP/McpScheduleServing.hpp"
#include "app/MCP/McpSessionProxying.hpp"
#include "app/MCP/McpToolResult.hpp"
#include "platform/runtime/Async.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::app {
class MirrorPushLimiter;
}

namespace zentrova::app::mcp {

class McpPerSessionLimiter;

class McpToolRouter {
public:
    using WallTime = std::chrono::system_clock::time_point;
    static constexpr std::size_t capPerKind = 50;

    McpToolRouter(
        std::shared_ptr<McpScheduleServing> schedules, std::shared_ptr<McpMachineNotifying> notify,
        std::shared_ptr<McpSessionProxying> sessionProxy, std::shared_ptr<MirrorPushLimiter> notifyLimiter,
        std::shared_ptr<MirrorPushLimiter> createLimiter,
        std::function<WallTime()> now = [] { return std::chrono::system_clock::now(); },
        std::function<std::string()> newMessageId = lowerCaseUUID);

    /// One message per session a minute, six from everyone in five minutes.
    static std::shared_ptr<MirrorPushLimiter> makeNotifyLimiter();
    /// Ten creations from everyone a minute.
    static std::shared_ptr<MirrorPushLimiter> makeCreateLimiter();
    static std::string lowerCaseUUID();

    platform::Async<McpToolResult> call(std::string name, std::optional<JSONValue> arguments,
                                        McpRequestContext context) const;

    struct CapLocks;

private:
    platform::Async<McpToolResult> callSession(const std::string& name, JSONValue arguments,
                                               const McpRequestContext& context) const;
    platform::Async<McpToolResult> callMachine(const std::string& name, const JSONValue& arguments,
                                               const McpRequestContext& context) const;
    platform::Async<McpToolResult> createReminder(const JSONValue& arguments,
                                                  const McpRequestContext& context) const;
    platform::Async<McpToolResult> createSchedule(const JSONValue& arguments,
                                                  const McpRequestContext& context) const;
    platform::Async<McpToolResult> listRecords(const std::string& kind) const;
    platform::Async<McpToolResult> removeRecord(const JSONValue& arguments, const std::string& kind) const;
    platform::Async<McpToolResult> pauseSchedule(const JSONValue& arguments) const;
    platform::Async<McpToolResult> notifyPhone(const JSONValue& arguments,
                                               const McpRequestContext& context) const;
    /// The cap check and the creation, under the kind's lock.
    platform::Async<JSONValue> createWithinCap(McpScheduleCreateRequest request) const;
    void allowCreate(const McpRequestContext& context) const;

    std::shared_ptr<McpScheduleServing> schedules_;
    std::shared_ptr<McpMachineNotifying> notify_;
    std::shared_ptr<McpSessionProxying> sessionProxy_;
    std::shared_ptr<MirrorPushLimiter> notifyLimiter_;
    std::shared_ptr<MirrorPushLimiter> createLimiter_;
    std::shared_ptr<McpPerSessionLimiter> sessionCreateLimiter_;
    std::shared_ptr<CapLocks> capLocks_;
    std::function<WallTime()> now_;
    std::function<std::string()> newMessageId_;
};

} // namespace zentrova::app::mcp
