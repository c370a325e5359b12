/*
 * Builds the localised phrases that describe a stored rule: what it covers, where it applies, its
 * risk cap and its last use. The functions are independent of each other except that `rule`
 * shortens paths through `projectFolder` and `scope` names the agent through `agentName`. Missing
 * values become general words or an empty result, not errors.
 */
#include "store/Approvals/ApprovalRuleDescription.hpp"

#include "kit/Localization/KitResources.hpp"
#include "platform/text/Text.hpp"

#include <array>
#include <utility>

namespace zentrova::store {

namespace {

using kit::KitResources;
using Value = domain::ZVLocalizationValue;

constexpr std::int64_t minuteMs = 60'000;
constexpr std::int64_t hourMs = 3'600'000;
constexpr std::int64_t dayMs = 86'400'000;

} // namespace

std::string ApprovalRuleDescription::rule(const db::ApprovalRule& rule) {
    switch (rule.matchKind) {
    case db::ApprovalRuleMatchKind::tool:
        return KitResources::trv(Value{"任何 %@ 调用", {rule.tool}});
    case db::ApprovalRuleMatchKind::commandPrefix:
        return KitResources::trv(Value{"运行以「%@」开头的命令", {rule.matchValue.value_or("")}});
    case db::ApprovalRuleMatchKind::pathPrefix:
        return KitResources::trv(Value{"修改「%@」项目里的文件", {projectFolder(rule.matchValue)}});
    case db::ApprovalRuleMatchKind::toolAndPath:
        return KitResources::trv(
            Value{"使用 %@ 修改「%@」项目里的文件", {rule.tool, projectFolder(rule.matchValue)}});
    }
    // Reached only if `matchKind` holds none of the four listed values.
    return {};
}

std::string ApprovalRuleDescription::scope(db::ApprovalRuleScope scope, std::string_view agentID) {
    if (scope == db::ApprovalRuleScope::conversation)
        return KitResources::tr("此会话");
    return KitResources::trv(Value{"此电脑上的%@", {agentName(agentID)}});
}

// The lookup ignores case, but an unknown id comes back exactly as given, not lower-cased. An
// empty id gives a general word, so the sentence in `scope` still reads well.
std::string ApprovalRuleDescription::agentName(std::string_view agentID) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> names{{
        {"claude", "Claude"},
        {"codex", "Codex"},
        {"dsh", "dsh"},
        {"opencode", "OpenCode"},
        {"hermes", "Hermes"},
        {"openclaw", "OpenClaw"},
        {"gemini", "Gemini"},
        {"kimi", "Kimi"},
    }};
    if (agentID.empty())
        return KitResources::tr("智能体");
    const auto lowered = platform::text::lowercased(agentID);
    for (const auto& [id, name] : names)
        if (lowered == id)
            return std::string(name);
    return std::string(agentID);
}

std::string ApprovalRuleDescription::riskCap(db::ApprovalRuleRiskCap cap) {
    return cap == db::ApprovalRuleRiskCap::caution ? KitResources::tr("自动允许低风险和需要留意的操作")
                                                   : KitResources::tr("只自动允许低风险操作");
}

std::optional<std::string> ApprovalRuleDescription::lastUsed(std::optional<std::int64_t> lastUsedMs,
                                                             std::int64_t nowMs) {
    if (!lastUsedMs)
        return std::nullopt;
    // Saturate rather than overflow on absurd stamps; a future use reads as just now.
    std::int64_t d = 0;
    if (__builtin_sub_overflow(nowMs, *lastUsedMs, &d))
        d = nowMs < *lastUsedMs ? INT64_MIN : INT64_MAX;
    // Each limit belongs to the larger unit, and the divisions round down: 59'999 ms is still just
    // now, 60'000 and 119'999 ms both read as 1 minute, and 3'600'000 ms as 1 hour.
    if (d < minuteMs)
        return KitResources::tr("刚刚用过");
    if (d < hourMs)
        return KitResources::trv(Value{"%lld 分钟前用过", {d / minuteMs}});
    if (d < dayMs)
        return KitResources::trv(Value{"%lld 小时前用过", {d / hourMs}});
    return KitResources::trv(Value{"%lld 天前用过", {d / dayMs}});
}

// Gives the last non-empty component: "/home/me/app/" and "/home/me//app" both yield "app". A
// missing path, an empty one and "/" have no such component and get the general word.
std::string ApprovalRuleDescription::projectFolder(const std::optional<std::string>& path) {
    if (!path)
        return KitResources::tr("此");
    std::string_view p = *path;
    if (p.size() > 1 && p.back() == '/')
        p.remove_suffix(1);
    std::string_view last;
    std::size_t start = 0;
    while (start <= p.size()) {
        auto end = p.find('/', start);
        if (end == std::string_view::npos)
            end = p.size();
        // Empty pieces, as between two slashes or after a final one, leave the last real name in
        // place.
        if (end > start)
            last = p.substr(start, end - start);
        start = end + 1;
    }
    if (last.empty())
        return KitResources::tr("此");
    // `last` only points into `path`, so the result has to be a copy.
    return std::string(last);
}

} // namespace zentrova::store
