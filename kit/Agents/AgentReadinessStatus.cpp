/*
 * Turns a readiness verdict into its short reason and its fix hint. One private table pairs the
 * Chinese source texts of a verdict; the two public lookups each take one half and pass it through
 * KitResources on every call. A null pointer in the table stands for no text and comes out as
 * nullopt, which is the case for ready.
 */
#include "kit/Agents/AgentReadinessStatus.hpp"

#include "kit/Localization/KitResources.hpp"

namespace zentrova::kit {

namespace {

struct Texts {
    const char* reason;
    const char* hint;
};

Texts textsOf(AgentReadinessStatus status) {
    switch (status) {
    case AgentReadinessStatus::ready:
        return {nullptr, nullptr};
    case AgentReadinessStatus::needsLogin:
        return {"未登录", "请在电脑上登录后重试"};
    case AgentReadinessStatus::notInstalled:
        return {"未安装", "请在电脑上安装后重试"};
    case AgentReadinessStatus::needsUpdate:
        return {"版本过旧", "请在电脑上升级后重试"};
    case AgentReadinessStatus::needsSetup:
        return {"需配置", "请在电脑上完成配置后重试"};
    case AgentReadinessStatus::checkFailed:
        return {"检测失败", "请在电脑上重试检测"};
    case AgentReadinessStatus::unsupported:
        return {"暂不支持", "仅可在电脑上使用"};
    case AgentReadinessStatus::unknown:
        break;
    }
    // Reached by unknown and by a value outside the enumerators, so both lookups still get a text.
    return {"状态未知", "请在电脑上确认状态"};
}

} // namespace

std::optional<std::string> AgentReadiness::shortReason(AgentReadinessStatus status) {
    const auto texts = textsOf(status);
    if (texts.reason == nullptr)
        return std::nullopt;
    return KitResources::tr(texts.reason);
}

std::optional<std::string> AgentReadiness::fixHint(AgentReadinessStatus status) {
    const auto texts = textsOf(status);
    if (texts.hint == nullptr)
        return std::nullopt;
    return KitResources::tr(texts.hint);
}

} // namespace zentrova::kit
