#include "kit/Inject/TerminalSlashCommandCatalog.hpp"

#include "domain/Localization/ZVLanguage.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/text/Collator.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <map>
#include <span>
#include <string_view>
#include <utility>

namespace zentrova::kit {

namespace {

using Row = std::pair<std::string_view, std::string_view>;

constexpr Row claudeRows[] = {
    {"help", "查看帮助"},         {"model", "选择模型"},
    {"effort", "调整推理强度"},   {"permissions", "调整权限模式"},
    {"config", "查看或修改配置"}, {"agents", "管理子代理"},
    {"clear", "清空当前上下文"},  {"compact", "压缩当前上下文"},
    {"context", "查看上下文"},    {"init", "初始化项目说明"},
    {"mcp", "管理 MCP"},          {"review", "检查代码改动"},
    {"status", "查看会话状态"},   {"resume", "恢复会话"},
};

constexpr Row codexRows[] = {
    {"help", "查看帮助"},       {"model", "选择模型"},         {"approvals", "调整审批模式"},
    {"review", "检查代码改动"}, {"new", "开始新会话"},         {"resume", "恢复会话"},
    {"diff", "查看代码差异"},   {"status", "查看会话状态"},    {"mcp", "管理 MCP"},
    {"skills", "查看可用技能"}, {"compact", "压缩当前上下文"}, {"clear", "清空当前上下文"},
};

constexpr Row geminiRows[] = {
    {"help", "查看帮助"},        {"model", "选择模型"},
    {"clear", "清空当前上下文"}, {"compress", "压缩当前上下文"},
    {"stats", "查看使用统计"},   {"tools", "查看工具"},
    {"mcp", "管理 MCP"},         {"extensions", "管理扩展"},
    {"quit", "退出会话"},
};

constexpr Row opencodeRows[] = {
    {"help", "查看帮助"},  {"models", "选择模型"},     {"new", "开始新会话"}, {"compact", "压缩当前上下文"},
    {"share", "分享会话"}, {"init", "初始化项目说明"}, {"exit", "退出会话"},
};

std::span<const Row> tableFor(const std::optional<std::string>& agent) {
    std::string name =
        agent ? platform::text::lowercased(platform::text::trim(*agent, platform::text::isSpaceOrNewline))
              : std::string("claude");
    if (name.empty() || name == "claude")
        return claudeRows;
    if (name == "codex")
        return codexRows;
    if (name == "gemini")
        return geminiRows;
    if (name == "opencode")
        return opencodeRows;
    return {};
}

} // namespace

std::vector<TerminalSlashCommand>
TerminalSlashCommandCatalog::builtIns(const std::optional<std::string>& agent) {
    std::vector<TerminalSlashCommand> out;
    for (const auto& [name, description] : tableFor(agent))
        out.push_back(TerminalSlashCommand{
            .name = std::string(name), .description = KitResources::tr(description), .isCustom = false});
    return out;
}

std::vector<TerminalSlashCommand>
TerminalSlashCommandCatalog::merging(const std::optional<std::string>& agent,
                                     const std::vector<TerminalSlashCommand>& custom) {
    std::map<std::string, TerminalSlashCommand> byName;
    for (auto& command : builtIns(agent))
        byName[command.name] = command;
    for (const auto& command : custom)
        byName[command.name] = command;
    std::vector<TerminalSlashCommand> out;
    out.reserve(byName.size());
    for (auto& [name, command] : byName)
        out.push_back(std::move(command));
    platform::text::Collator collator(domain::ZVLanguage::resolved().localeIdentifier());
    // The map's byte order breaks ties between names that differ only in case, so the result is the
    // same on every run.
    std::stable_sort(out.begin(), out.end(),
                     [&](const auto& a, const auto& b) { return collator.less(a.name, b.name); });
    return out;
}

} // namespace zentrova::kit
