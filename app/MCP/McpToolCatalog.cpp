#include "app/MCP/McpToolCatalog.hpp"

namespace zentrova::app::mcp {

namespace {

using Object = JSONValue::Object;
using Array = JSONValue::Array;

JSONValue string() {
    return Object{{"type", "string"}};
}

JSONValue string(const char* description) {
    return Object{{"type", "string"}, {"description", description}};
}

JSONValue integer(std::int64_t low, std::int64_t high) {
    return Object{{"type", "integer"}, {"minimum", low}, {"maximum", high}};
}

JSONValue integer(std::int64_t low, std::int64_t high, const char* description) {
    return Object{{"type", "integer"}, {"minimum", low}, {"maximum", high}, {"description", description}};
}

JSONValue names(const std::vector<std::string>& list) {
    Array out;
    for (const auto& name : list)
        out.emplace_back(name);
    return out;
}

JSONValue variant(Object properties, const std::vector<std::string>& required) {
    return Object{{"type", "object"},
                  {"additionalProperties", false},
                  {"properties", std::move(properties)},
                  {"required", names(required)}};
}

JSONValue ruleReference() {
    return Object{{"$ref", "#/$defs/ScheduleRule"}};
}

std::vector<McpToolDefinition> build() {
    using S = McpToolScope;
    auto schema = [](Object properties, std::vector<std::string> required, Object extra = {}) {
        return McpToolCatalog::schema(std::move(properties), required, extra);
    };
    std::vector<McpToolDefinition> tools;
    tools.push_back(
        {"send_to_phone",
         "Send a file from the Mac to the phone. Files up to 25 MB; sensitive paths such as "
         "credentials are refused.",
         S::session,
         schema({{"path", string("Path of the file to send (relative to the project, or absolute)")},
                 {"message", string("Short caption shown with the file (optional)")}},
                {"path"})});
    tools.push_back({"change_title", "Change the title this session shows on the phone.", S::session,
                     schema({{"title", string()}}, {"title"})});
    tools.push_back({"preview_to_phone",
                     "Send a file from the Mac to the phone as a quick preview. Files up to 25 MB.",
                     S::session, schema({{"path", string()}, {"title", string()}}, {"path"})});
    tools.push_back({"share_local_port",
                     "Share a port running locally on the Mac so the phone can preview it.", S::session,
                     schema({{"port", integer(1, 65535)}, {"title", string()}}, {"port"})});
    tools.push_back({"list_phone_files", "List the files most recently sent from this computer to the phone.",
                     S::session, schema({{"limit", integer(1, 100)}}, {})});
    tools.push_back(
        {"remind_on_phone",
         "Create a scheduled reminder on the computer that is pushed to the phone when it is due. The "
         "computer must be on and running.",
         S::machine,
         schema({{"text", Object{{"type", "string"},
                                 {"minLength", 1},
                                 {"maxLength", 200},
                                 {"description", "Reminder text, for example: drink water"}}},
                 {"rule", ruleReference()},
                 {"inMinutes",
                  integer(1, 10080, "Shortcut: remind once after N minutes; use either this or rule")}},
                {"text"},
                {{"$defs", McpToolCatalog::scheduleRuleDefs()},
                 {"oneOf", Array{Object{{"required", names({"rule"})}},
                                 Object{{"required", names({"inMinutes"})}}}}})});
    tools.push_back(
        {"list_reminders", "List the reminders created on the computer.", S::machine, schema({}, {})});
    tools.push_back({"cancel_reminder", "Cancel a reminder on the computer.", S::machine,
                     schema({{"id", string()}}, {"id"})});
    tools.push_back(
        {"notify_phone",
         "Send a short message to the phone (call it when a schedule fires or when you need to tell the user "
         "something). The message is pushed to the phone and kept in its notification inbox; rate limits "
         "apply.",
         S::machine,
         schema({{"title", Object{{"type", "string"}, {"maxLength", 80}}},
                 {"body", Object{{"type", "string"}, {"minLength", 1}, {"maxLength", 180}}},
                 {"kind",
                  Object{{"type", "string"}, {"enum", names({"info", "warning"})}, {"default", "info"}}}},
                {"body"})});
    tools.push_back(
        {"schedule_task",
         "Create a scheduled task on the computer that runs a prompt with the chosen agent when it is due. "
         "The "
         "computer must be on and running.",
         S::machine,
         schema({{"prompt", Object{{"type", "string"}, {"minLength", 1}, {"maxLength", 4000}}},
                 {"agent",
                  string("claude/codex/dsh/opencode/hermes/\u2026; defaults to the current session's agent")},
                 {"projectPath",
                  string("Absolute project path; defaults to the current session's project folder")},
                 {"rule", ruleReference()},
                 {"enabled", Object{{"type", "boolean"}, {"default", true}}}},
                {"prompt", "rule"}, {{"$defs", McpToolCatalog::scheduleRuleDefs()}})});
    tools.push_back(
        {"list_schedules", "List the scheduled tasks created on the computer.", S::machine, schema({}, {})});
    tools.push_back(
        {"pause_schedule", "Pause or resume a scheduled task on the computer.", S::machine,
         schema({{"id", string()}, {"enabled", Object{{"type", "boolean"}}}}, {"id", "enabled"})});
    tools.push_back({"delete_schedule", "Delete a scheduled task on the computer.", S::machine,
                     schema({{"id", string()}}, {"id"})});
    return tools;
}

} // namespace

const std::vector<McpToolDefinition>& McpToolCatalog::tools() {
    static const std::vector<McpToolDefinition> list = build();
    return list;
}

const McpToolDefinition* McpToolCatalog::tool(std::string_view name) {
    for (const auto& definition : tools())
        if (definition.name == name)
            return &definition;
    return nullptr;
}

JSONValue McpToolCatalog::toolsListResult() {
    Array list;
    for (const auto& definition : tools())
        list.emplace_back(Object{{"name", definition.name},
                                 {"description", definition.description},
                                 {"inputSchema", definition.inputSchema}});
    return Object{{"tools", std::move(list)}};
}

JSONValue McpToolCatalog::schema(Object properties, const std::vector<std::string>& required,
                                 const Object& extra, const Object& extras) {
    Object out{{"type", "object"},
               {"additionalProperties", false},
               {"properties", std::move(properties)},
               {"required", names(required)}};
    for (const auto& [key, value] : extra)
        out.insert_or_assign(key, value);
    for (const auto& [key, value] : extras)
        out.insert_or_assign(key, value);
    return out;
}

JSONValue McpToolCatalog::scheduleRuleDefs() {
    Array variants;
    variants.push_back(variant({{"type", Object{{"const", "once"}}},
                                {"at", Object{{"type", "integer"}, {"description", "epoch milliseconds"}}}},
                               {"type", "at"}));
    variants.push_back(
        variant({{"type", Object{{"const", "daily"}}}, {"hour", integer(0, 23)}, {"minute", integer(0, 59)}},
                {"type", "hour", "minute"}));
    variants.push_back(variant(
        {{"type", Object{{"const", "weekdays"}}},
         {"hour", integer(0, 23)},
         {"minute", integer(0, 59)},
         {"days", Object{{"type", "array"}, {"items", integer(0, 6)}, {"minItems", 1}, {"maxItems", 7}}}},
        {"type", "hour", "minute"}));
    variants.push_back(variant({{"type", Object{{"const", "interval"}}}, {"everyMinutes", integer(1, 10080)}},
                               {"type", "everyMinutes"}));
    return Object{{"ScheduleRule", Object{{"oneOf", std::move(variants)}}}};
}

} // namespace zentrova::app::mcp
