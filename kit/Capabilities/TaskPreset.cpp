/*
 * Converts task presets between JSON and records and derives the texts shown for them. Answers
 * pass through TaskPreset::parse, which rejects a preset lacking its identifying fields, while the
 * parameter builders write a record back out. A permission is held in two forms, an exact mode and
 * a coarser approval policy; effectivePermission merges them into one key, which the summary then
 * names. render works apart from this, joining a template with the task the user typed.
 */
#include "kit/Capabilities/TaskPreset.hpp"

#include "kit/Agents/AgentModeCatalog.hpp"
#include "kit/Agents/AgentModelStore.hpp"
#include "kit/Capabilities/CapabilityJSON.hpp"
#include "kit/Capabilities/CapabilityRPCError.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/Json.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

namespace text = platform::text;

std::optional<TaskPreset> TaskPreset::parse(const platform::Json& object) {
    const auto at = [&](std::string_view key) { return CapabilityJSON::member(object, key); };
    auto id = CapabilityJSON::string(at("id"));
    auto name = CapabilityJSON::string(at("name"));
    auto agent = CapabilityJSON::string(at("agent"));
    if (!id || !name || !agent)
        return std::nullopt;
    // Read directly so that any string is kept exactly, including an empty or blank one; an absent
    // or non-string value becomes an empty template.
    const platform::Json* promptTemplate = at("promptTemplate");
    return TaskPreset{.id = std::move(*id),
                      .name = std::move(*name),
                      .agent = std::move(*agent),
                      .projectPath = CapabilityJSON::string(at("projectPath")).value_or(""),
                      .model = CapabilityJSON::string(at("model")),
                      .mode = CapabilityJSON::string(at("mode")),
                      .effort = CapabilityJSON::string(at("effort")),
                      .approvalPolicy = CapabilityJSON::string(at("approvalPolicy")).value_or("default"),
                      .promptTemplate = promptTemplate != nullptr && promptTemplate->is_string()
                                            ? promptTemplate->get<std::string>()
                                            : std::string(),
                      .updatedAt = CapabilityJSON::int64(at("updatedAt")).value_or(0)};
}

// A non-empty mode wins over the policy: mode "plan" with policy "full-auto" gives "plan". Without
// a mode the policy is translated, and an unknown policy falls to "default", the key that asks
// first.
std::string TaskPreset::effectivePermission() const {
    if (mode && !mode->empty())
        return *mode;
    if (approvalPolicy == "guarded")
        return "guarded";
    // The same policy has a different key per agent: "bypassPermissions" for "claude" and "yolo"
    // for the others.
    if (approvalPolicy == "full-auto")
        return agent == "claude" ? "bypassPermissions" : "yolo";
    return "default";
}

std::string TaskPresetText::permissionName(std::string_view key) {
    static constexpr std::pair<std::string_view, std::string_view> names[] = {{"default", "先询问"},
                                                                              {"guarded", "危险操作需确认"},
                                                                              {"read-only", "只读"},
                                                                              {"acceptEdits", "自动接受编辑"},
                                                                              {"bypassPermissions", "全自动"},
                                                                              {"yolo", "全自动"},
                                                                              {"plan", "计划"},
                                                                              {"auto", "自动"},
                                                                              {"safe-yolo", "仅工作区"}};
    // A key outside the table is shown as it is, so a new permission still gets a readable label.
    for (const auto& [k, name] : names)
        if (k == key)
            return KitResources::tr(name);
    return std::string(key);
}

std::string TaskPresetText::modelName(std::string_view key, SyncAgent agent) {
    // The catalog comes first, so its name for "default" or "opus" takes precedence over the fixed
    // names below.
    for (const auto& choice : AgentModeCatalog::models(agent, AgentModelStore::shared()))
        if (choice.key == key)
            return choice.name;
    if (key == "default")
        return KitResources::tr("默认模型");
    if (key == "opus" || key == "sonnet" || key == "haiku") {
        std::string name(key);
        // Shifts the first letter to upper case by its distance from 'a', turning "opus" into
        // "Opus"; this works because the three keys start with a lower-case ASCII letter.
        name[0] = static_cast<char>(name[0] - 'a' + 'A');
        return name;
    }
    return std::string(key);
}

std::string TaskPresetText::effortName(std::string_view key) {
    // Handled before the catalog is asked, so this wording replaces whatever the catalog would
    // give for "medium".
    if (key == "medium")
        return KitResources::tr("中等");
    return AgentModeCatalog::effortDisplayName(key);
}

std::string TaskPresetText::summary(const TaskPreset& preset) {
    std::vector<std::string> parts;
    // An agent name that syncAgent does not recognise becomes SyncAgent::unknown, so the model
    // still gets a name.
    if (preset.model)
        parts.push_back(modelName(*preset.model, syncAgent(preset.agent).value_or(SyncAgent::unknown)));
    if (preset.effort)
        parts.push_back(effortName(*preset.effort));
    // Added unconditionally, so a preset without model and effort still yields a line with its
    // permission.
    parts.push_back(permissionName(preset.effectivePermission()));
    std::string line;
    for (std::size_t i = 0; i < parts.size(); ++i)
        line += (i > 0 ? " · " : "") + parts[i];
    return line;
}

// The template "Fix {任务描述} now" with the task " the bug " gives "Fix the bug now"; without the
// placeholder, "Be brief" gives "Be brief", an empty line and then "the bug". A blank template
// gives the trimmed task alone.
std::string TaskPresetText::render(std::string_view promptTemplate, std::string_view task) {
    const std::string t = text::trim(task, text::isSpaceOrNewline);
    if (text::trim(promptTemplate, text::isSpaceOrNewline).empty())
        return t;
    std::string out(promptTemplate);
    if (out.find(taskPlaceholder) != std::string::npos) {
        // The search resumes behind the inserted task, so a task that itself contains the
        // placeholder is not expanded again, which would never end. Every placeholder of the
        // template is replaced, by nothing when the task is empty.
        for (std::size_t at = out.find(taskPlaceholder); at != std::string::npos;
             at = out.find(taskPlaceholder, at + t.size())) {
            out.replace(at, taskPlaceholder.size(), t);
        }
        return out;
    }
    if (!t.empty())
        return out + "\n\n" + t;
    return out;
}

// The coarse counterpart of effectivePermission. It loses detail: "plan" and "read-only" both
// become "default", so the mode has to be kept beside the policy to get them back.
std::string TaskPresetText::approvalPolicy(std::string_view mode) {
    if (mode == "guarded")
        return "guarded";
    if (mode == "bypassPermissions" || mode == "yolo")
        return "full-auto";
    return "default";
}

std::vector<TaskPreset> TaskPresetRPC::parseList(std::string_view answer) {
    const platform::Json object = CapabilityJSON::object(answer);
    const platform::Json* presets = CapabilityJSON::member(object, "presets");
    if (presets == nullptr || !presets->is_array())
        throw CapabilityRPCError::malformed();
    std::vector<TaskPreset> out;
    // Elements that are no objects or lack a required field are left out without failing the list.
    for (const auto& element : *presets)
        if (element.is_object())
            if (auto preset = TaskPreset::parse(element))
                out.push_back(std::move(*preset));
    return out;
}

TaskPreset TaskPresetRPC::parsePreset(std::string_view answer) {
    auto preset = TaskPreset::parse(CapabilityJSON::object(answer));
    if (!preset)
        throw CapabilityRPCError::malformed();
    // *preset is an lvalue, so without the move the record would be copied.
    return std::move(*preset);
}

platform::Json TaskPresetRPC::addParams(const TaskPreset& preset, std::string_view sandbox) {
    platform::Json params{{"name", preset.name},
                          {"agent", preset.agent},
                          {"projectPath", preset.projectPath},
                          {"sandbox", sandbox},
                          {"approvalPolicy", preset.approvalPolicy},
                          {"promptTemplate", preset.promptTemplate}};
    // Unset options are left out of the request entirely, in contrast to updateParams.
    if (preset.model)
        params["model"] = *preset.model;
    if (preset.mode)
        params["mode"] = *preset.mode;
    if (preset.effort)
        params["effort"] = *preset.effort;
    return params;
}

platform::Json TaskPresetRPC::updateParams(const TaskPreset& preset) {
    // An unset option is sent as an explicit null, so an update names the same keys whatever the
    // preset holds.
    const auto orNull = [](const std::optional<std::string>& value) {
        return value ? platform::Json(*value) : platform::Json(nullptr);
    };
    return platform::Json{{"id", preset.id},
                          {"name", preset.name},
                          {"agent", preset.agent},
                          {"projectPath", preset.projectPath},
                          {"model", orNull(preset.model)},
                          {"mode", orNull(preset.mode)},
                          {"effort", orNull(preset.effort)},
                          {"approvalPolicy", preset.approvalPolicy},
                          {"promptTemplate", preset.promptTemplate}};
}

} // namespace zentrova::kit
