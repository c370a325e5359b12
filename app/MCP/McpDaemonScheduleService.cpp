/*
 * Maps each schedule operation to one control command and waits for its reply. Request bodies are
 * built here, and list replies are unpacked by records; the service itself keeps nothing but the
 * client, whose failures reach the caller as they are.
 */
#include "app/MCP/McpDaemonScheduleService.hpp"

using zentrova::platform::Async;

namespace zentrova::app::mcp {

namespace {

// Leaves the key out for an absent value and for an empty one alike.
void putWhenNotEmpty(JSONValue::Object& body, const char* key, const std::optional<std::string>& value) {
    if (value && !value->empty())
        body.emplace(key, *value);
}

} // namespace

McpDaemonScheduleService::McpDaemonScheduleService(McpDaemonControlClient client)
    : client_(std::move(client)) {}

JSONValue McpDaemonScheduleService::createBody(const McpScheduleCreateRequest& request) {
    JSONValue::Object body{
        {"kind", request.kind}, {"rule", request.rule.json()}, {"enabled", request.enabled}};
    // Unlike the fields below, text and prompt are sent even when empty; they are left out only
    // when absent.
    if (request.text)
        body.emplace("text", *request.text);
    if (request.prompt)
        body.emplace("prompt", *request.prompt);
    putWhenNotEmpty(body, "agent", request.agent);
    putWhenNotEmpty(body, "projectPath", request.projectPath);
    putWhenNotEmpty(body, "createdBySessionId", request.createdBySessionId);
    putWhenNotEmpty(body, "createdByAgent", request.createdByAgent);
    return body;
}

std::vector<JSONValue> McpDaemonScheduleService::records(const JSONValue& reply) {
    if (auto array = reply.arrayValue())
        return *array;
    // The first key holding an array wins: with {"schedules":null,"reminders":[1]} the null is
    // passed over and the one reminder is returned.
    for (const char* key : {"schedules", "reminders"})
        if (auto member = reply[key]; member != nullptr && member->arrayValue() != nullptr)
            return *member->arrayValue();
    // A reply of another shape reads as an empty list, not as an error.
    return {};
}

Async<JSONValue> McpDaemonScheduleService::create(McpScheduleCreateRequest request) {
    auto sending = client_.call("schedule-create", createBody(request));
    co_return co_await std::move(sending);
}

Async<std::vector<JSONValue>> McpDaemonScheduleService::list(std::string kind) {
    auto sending = client_.call("schedule-list", JSONValue::Object{{"kind", kind}});
    auto reply = co_await std::move(sending);
    co_return records(reply);
}

Async<void> McpDaemonScheduleService::setEnabled(std::string id, bool enabled, std::string kind) {
    // The same command serves both directions: enabled false pauses the schedule and true resumes
    // it.
    auto sending =
        client_.call("schedule-pause", JSONValue::Object{{"id", id}, {"enabled", enabled}, {"kind", kind}});
    // The reply's content is dropped, but awaiting it lets a refused or failed command throw here.
    co_await std::move(sending);
}

Async<void> McpDaemonScheduleService::remove(std::string id, std::string kind) {
    auto sending = client_.call("schedule-delete", JSONValue::Object{{"id", id}, {"kind", kind}});
    co_await std::move(sending);
}

} // namespace zentrova::app::mcp
