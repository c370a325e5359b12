#pragma once
// A saved way to start an agent task on a computer (agent, project, model, mode, effort, approval
// policy and a prompt template), the texts the phone shows for it, and its answers and parameters.

#include "kit/Models/SyncAgent.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct TaskPreset {
    std::string id;
    std::string name;
    /// The agent kind's raw name.
    std::string agent;
    std::string projectPath;
    std::optional<std::string> model;
    /// When present and not empty it decides the permission.
    std::optional<std::string> mode;
    std::optional<std::string> effort;
    /// "guarded", "full-auto" or "default".
    std::string approvalPolicy = "default";
    std::string promptTemplate;
    std::int64_t updatedAt = 0;

    /// Nothing without a usable "id", "name" and "agent".
    static std::optional<TaskPreset> parse(const platform::Json& object);
    /// The permission key the preset amounts to.
    std::string effectivePermission() const;
    friend bool operator==(const TaskPreset&, const TaskPreset&) = default;
};

struct TaskPresetText {
    static constexpr std::string_view taskPlaceholder = "{任务描述}";

    static std::string permissionName(std::string_view key);
    /// The agent's catalog name for the key, else the fixed names, else the key.
    static std::string modelName(std::string_view key, SyncAgent agent);
    static std::string effortName(std::string_view key);
    /// Model, effort and permission names joined with " · ".
    static std::string summary(const TaskPreset& preset);
    /// The template with the trimmed task put in place of the placeholder, or after it.
    static std::string render(std::string_view promptTemplate, std::string_view task);
    static std::string approvalPolicy(std::string_view mode);
};

struct TaskPresetRPC {
    /// Throws CapabilityRPCError; `malformed` without a "presets" array.
    static std::vector<TaskPreset> parseList(std::string_view answer);
    /// Throws CapabilityRPCError; `malformed` when the answer is no preset.
    static TaskPreset parsePreset(std::string_view answer);
    static platform::Json addParams(const TaskPreset& preset, std::string_view sandbox);
    static platform::Json updateParams(const TaskPreset& preset);
};

} // namespace zentrova::kit
