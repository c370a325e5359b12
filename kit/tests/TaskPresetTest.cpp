#include "kit/Capabilities/TaskPreset.hpp"

#include "domain/Localization/ZVLanguage.hpp"
#include "kit/Capabilities/CapabilityRPC.hpp"
#include "kit/Capabilities/CapabilityRPCError.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Json;

namespace {

std::string presetText(const char* chinese, const char* english) {
    return zentrova::domain::ZVLanguage::resolved() == zentrova::domain::ZVLanguage::en ? english : chinese;
}

TaskPreset presetFrom(const char* json) {
    auto preset = TaskPreset::parse(Json::parse(json));
    EXPECT_TRUE(preset.has_value()) << json;
    return preset.value_or(TaskPreset{});
}

} // namespace

TEST(TaskPresetTest, ReadingAndEffectivePermission) {
    const auto bare = presetFrom(R"({"id":"p","name":"P","agent":"codex","promptTemplate":7})");
    EXPECT_EQ(bare, (TaskPreset{"p", "P", "codex", "", std::nullopt, std::nullopt, std::nullopt, "default",
                                "", 0}));
    EXPECT_EQ(bare.effectivePermission(), "default");
    const auto full = presetFrom(R"({"id":"p","name":"P","agent":"claude","projectPath":"/w","model":"opus",
        "mode":" ","effort":"high","approvalPolicy":"guarded","promptTemplate":"  ","updatedAt":12.5})");
    EXPECT_EQ(full.mode, std::nullopt);
    EXPECT_EQ(full.promptTemplate, "  ");
    EXPECT_EQ(full.updatedAt, 12);
    for (const char* missing :
         {R"({"name":"P","agent":"a"})", R"({"id":"p","agent":"a"})", R"({"id":"p","name":"P"})"})
        EXPECT_EQ(TaskPreset::parse(Json::parse(missing)), std::nullopt);

    const struct {
        const char* agent;
        std::optional<std::string> mode;
        const char* policy;
        const char* permission;
    } cases[] = {
        {"codex", "plan", "full-auto", "plan"},
        {"claude", "", "full-auto", "bypassPermissions"},
        {"codex", "", "full-auto", "yolo"},
        {"Claude", std::nullopt, "full-auto", "yolo"},
        {"codex", std::nullopt, "guarded", "guarded"},
        {"codex", std::nullopt, "Guarded", "default"},
    };
    for (const auto& c : cases) {
        TaskPreset preset{"p", "P", c.agent, "", std::nullopt, c.mode, std::nullopt, c.policy, "", 0};
        EXPECT_EQ(preset.effectivePermission(), c.permission) << c.agent << " " << c.policy;
    }
    EXPECT_EQ(TaskPresetText::approvalPolicy("yolo"), "full-auto");
    EXPECT_EQ(TaskPresetText::approvalPolicy("bypassPermissions"), "full-auto");
    EXPECT_EQ(TaskPresetText::approvalPolicy("guarded"), "guarded");
    EXPECT_EQ(TaskPresetText::approvalPolicy("plan"), "default");
}

TEST(TaskPresetTest, NamesAndSummary) {
    EXPECT_EQ(TaskPresetText::permissionName("yolo"), presetText("全自动", "Fully automatic"));
    EXPECT_EQ(TaskPresetText::permissionName("bypassPermissions"), presetText("全自动", "Fully automatic"));
    EXPECT_EQ(TaskPresetText::permissionName("unknown-mode"), "unknown-mode");
    EXPECT_EQ(TaskPresetText::modelName("sonnet", SyncAgent::unknown), "Sonnet");
    EXPECT_EQ(TaskPresetText::modelName("default", SyncAgent::unknown),
              presetText("默认模型", "Default model"));
    EXPECT_EQ(TaskPresetText::modelName("gpt-5", SyncAgent::unknown), "gpt-5");
    EXPECT_EQ(TaskPresetText::effortName("medium"), presetText("中等", "Medium"));
    const TaskPreset preset{"p", "P", "nobody", "", "opus", std::nullopt, "medium", "guarded", "", 0};
    EXPECT_EQ(TaskPresetText::summary(preset),
              presetText("Opus · 中等 · 危险操作需确认", "Opus · Medium · Confirm risky actions"));
    const TaskPreset plain{"p", "P", "codex", "", std::nullopt, std::nullopt, std::nullopt, "default", "", 0};
    EXPECT_EQ(TaskPresetText::summary(plain), presetText("先询问", "Ask first"));
}

TEST(TaskPresetTest, RenderingPrompts) {
    const struct {
        const char* templateText;
        const char* task;
        const char* prompt;
    } cases[] = {
        {"   ", "  fix it \n", "fix it"},
        {"Do {任务描述} then {任务描述}.", " x ", "Do x then x."},
        {"Do {任务描述}.", "  ", "Do ."},
        {"Review the code", "   ", "Review the code"},
        {"Review the code", "fix", "Review the code\n\nfix"},
        {" lead ", "t", " lead \n\nt"},
        {"{任务描述}", "{任务描述}", "{任务描述}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TaskPresetText::render(c.templateText, c.task), c.prompt) << c.templateText;
}

TEST(TaskPresetTest, ParametersAndAnswers) {
    const TaskPreset preset{"p1",   "Build",      "codex",   "/w/a",          std::nullopt,
                            "plan", std::nullopt, "default", "Do {任务描述}", 9};
    EXPECT_EQ(
        CapabilityRPC::json(TaskPresetRPC::updateParams(preset)),
        R"({"agent":"codex","approvalPolicy":"default","effort":null,"id":"p1","mode":"plan","model":null,)"
        R"("name":"Build","projectPath":"\/w\/a","promptTemplate":"Do {任务描述}"})");
    EXPECT_EQ(
        CapabilityRPC::json(TaskPresetRPC::addParams(preset, "workspace-write")),
        R"({"agent":"codex","approvalPolicy":"default","mode":"plan","name":"Build","projectPath":"\/w\/a",)"
        R"("promptTemplate":"Do {任务描述}","sandbox":"workspace-write"})");

    const auto list = TaskPresetRPC::parseList(
        R"({"presets":[{"id":"a","name":"A","agent":"codex"},{"id":"b","name":"B"},3,{"id":"c","name":"C","agent":"kimi"}]})");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].id, "c");
    EXPECT_THROW(TaskPresetRPC::parseList(R"({"presets":null})"), CapabilityRPCError);
    EXPECT_EQ(TaskPresetRPC::parsePreset(R"({"id":"a","name":"A","agent":"codex"})").id, "a");
    EXPECT_THROW(TaskPresetRPC::parsePreset(R"({"id":"a","name":"A"})"), CapabilityRPCError);
    EXPECT_THROW(TaskPresetRPC::parsePreset(R"({"error":"no handler"})"), CapabilityRPCError);
}
