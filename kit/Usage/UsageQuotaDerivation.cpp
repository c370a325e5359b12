/*
 * Builds the display form of one quota window, with the time now passed in so that one instant
 * decides each comparison. window() is the main path: it settles the time facts first, derives
 * state and tone separately from them, then fills the texts through label(), sourceText() and
 * pace(). pace() in turn uses expectedUsedPercent() when the window reports no expected share, and
 * showsPace() to hold back figures that come too early. reasonText() stands apart from that path
 * and serves cards that have no windows.
 */
#include "kit/Usage/UsageQuotaDerivation.hpp"

#include "kit/Usage/UsageAgentDisplay.hpp"
#include "kit/Usage/UsageLanguage.hpp"
#include "kit/Usage/UsageTimeFormat.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <cmath>

namespace zentrova::kit {

namespace {

// Signed: negative when the second time is the earlier one, which callers use to detect a reset
// already behind them.
double secondsBetween(UsageDate from, UsageDate to) {
    return std::chrono::duration<double>(to - from).count();
}

std::string afterFirstDot(const std::string& id) {
    auto dot = id.find('.');
    if (dot == std::string::npos)
        return id;
    // "a.b.c" gives "b.c"; "abc." has nothing after its dot, so it gives "abc" and the label
    // doesn't end up blank.
    std::string head = id.substr(0, dot);
    std::string tail = id.substr(dot + 1);
    return !tail.empty() ? tail : head;
}

} // namespace

UsageQuotaWindowDisplay UsageQuotaDerivation::window(const UsageQuotaWindow& w, std::string_view agent,
                                                     UsageDate now) {
    // A reset at exactly this instant already counts as passed.
    const bool resetPassed = w.resetsAt && *w.resetsAt <= now;
    // A window without an observation time counts as old. With one, an age of exactly 21600
    // seconds is still fresh and anything above it is old.
    const bool observationOld = !w.observedAt || secondsBetween(*w.observedAt, now) >
                                                     static_cast<double>(observationOldAfter.count());
    const bool stale = w.stale.value_or(false) || observationOld || resetPassed;

    UsageQuotaWindowDisplay d;
    d.id = w.id;
    d.agent = std::string(agent);
    d.agentName = UsageAgentDisplay::name(agent);
    d.label = label(w);
    d.planType = w.planType;
    d.usedPercent = w.usedPercent;
    // The order decides which state wins. A passed reset also sets the stale flag, so expired has
    // to be tested before stale or it would never be chosen; a missing share comes before both,
    // since there is no figure that could be out of date.
    if (w.isPlaceholder.value_or(false))
        d.state = UsageQuotaWindowState::placeholder;
    else if (!w.usageKnown.value_or(true) || !w.usedPercent)
        d.state = UsageQuotaWindowState::usageUnknown;
    else if (resetPassed)
        d.state = UsageQuotaWindowState::expired;
    else if (stale)
        d.state = UsageQuotaWindowState::stale;
    else
        d.state = UsageQuotaWindowState::active;
    d.status = w.status.value_or(UsageWindowStatus::unknown);
    // Tone ignores the state, so an expired window at 95 is still critical. A rejected status wins
    // over the share, even a missing one; otherwise 90 is critical, 89.9 and 70 are warning, and
    // 69.9 is normal.
    if (d.status == UsageWindowStatus::rejected)
        d.tone = UsageQuotaTone::critical;
    else if (!w.usedPercent)
        d.tone = UsageQuotaTone::unknown;
    else if (*w.usedPercent >= 90)
        d.tone = UsageQuotaTone::critical;
    else if (*w.usedPercent >= 70)
        d.tone = UsageQuotaTone::warning;
    else
        d.tone = UsageQuotaTone::normal;
    d.resetsAt = w.resetsAt;
    d.observedAt = w.observedAt;
    if (w.resetsAt)
        d.resetText = resetPassed ? UsageLanguage::text("窗口已重置，等待新数据")
                                  : UsageTimeFormat::countdown(*w.resetsAt, now);
    // A stale window without an observation time gets no stale text, because there is no age to
    // put in it.
    if (d.state == UsageQuotaWindowState::expired) {
        d.staleText = UsageLanguage::text("窗口已重置，等待新数据");
    } else if (d.state == UsageQuotaWindowState::stale && w.observedAt) {
        const auto ago = UsageTimeFormat::ago(*w.observedAt, now);
        d.staleText = UsageLanguage::text("上次数值 · %@", {ago});
        d.staleLocalText = UsageLanguage::text("数据来自本机 · %@", {ago});
    }
    if (w.observedAt)
        d.observedText = UsageTimeFormat::ago(*w.observedAt, now);
    // A share outside 0 to 100, or one that isn't finite, leaves the remainder absent: 120 used
    // would otherwise show as -20 left. The used share itself is passed on unchanged.
    if (w.usedPercent && std::isfinite(*w.usedPercent) && *w.usedPercent >= 0 && *w.usedPercent <= 100)
        d.remainingPercent = 100 - *w.usedPercent;
    d.sourceText = sourceText(w.source);
    d.pace = pace(w, now);
    d.windowMinutes = w.windowMinutes;
    d.source = w.source;
    d.statusDerived = w.statusDerived.value_or(false);
    d.raw = w;
    return d;
}

std::string UsageQuotaDerivation::label(const UsageQuotaWindow& w) {
    // A missing length and one below a minute are treated alike: the end of the id decides, and an
    // id with neither known ending is shown without the part before its first dot.
    if (!w.windowMinutes || *w.windowMinutes < 1) {
        if (w.id.ends_with("five_hour"))
            return UsageLanguage::text("5 小时");
        if (w.id.ends_with("seven_day"))
            return UsageLanguage::text("每周");
        return afterFirstDot(w.id);
    }
    switch (*w.windowMinutes) {
    case 300:
        return UsageLanguage::text("5 小时");
    case 1440:
        return UsageLanguage::text("24 小时");
    case 10080: {
        // Only the weekly length looks at the id, since several weekly windows can differ just by
        // model; the ending is compared in lower case.
        const auto lower = platform::text::lowercased(w.id);
        if (lower.ends_with("opus"))
            return UsageLanguage::text("Opus 周");
        if (lower.ends_with("sonnet"))
            return UsageLanguage::text("Sonnet 周");
        return UsageLanguage::text("每周");
    }
    case 43200:
        return UsageLanguage::text("30 天");
    default:
        return UsageLanguage::text("%lld 分钟", {*w.windowMinutes});
    }
}

std::optional<double> UsageQuotaDerivation::expectedUsedPercent(const UsageQuotaWindow& w, UsageDate now) {
    if (!w.windowMinutes || *w.windowMinutes < 1 || !w.resetsAt)
        return std::nullopt;
    // Example: a 300 minute window is 18000 seconds long; with 4500 seconds left to the reset, a
    // quarter remains and the expected share is 75. A reset already passed, or further ahead than
    // one full window, gives nothing, as the start of the window can't be placed then.
    const double remaining = secondsBetween(now, *w.resetsAt);
    const double total = static_cast<double>(*w.windowMinutes) * 60;
    if (!std::isfinite(remaining) || remaining < 0 || remaining > total)
        return std::nullopt;
    return std::clamp((1 - remaining / total) * 100, 0.0, 100.0);
}

bool UsageQuotaDerivation::showsPace(const UsageQuotaWindow& w, const std::optional<double>& expected) {
    if (!expected)
        return false;
    // Exactly one day still uses the limit of 3. For 300 minutes that is reached 9 minutes in; for
    // 10080 minutes the limit of 1 is reached after about 101 minutes.
    const bool longWindow = w.windowMinutes && *w.windowMinutes > 1440;
    return *expected >= (longWindow ? 1.0 : 3.0);
}

std::optional<UsageQuotaPace> UsageQuotaDerivation::pace(const UsageQuotaWindow& w, UsageDate now) {
    // Reported figures win over derived ones, separately for the expected share and the
    // difference. A reported difference therefore gives a pace even when the used share is
    // missing, and it need not equal used minus expected.
    const auto expected = w.expectedUsedPercent ? w.expectedUsedPercent : expectedUsedPercent(w, now);
    if (!expected)
        return std::nullopt;
    std::optional<double> delta = w.deltaPercent;
    if (!delta) {
        if (!w.usedPercent)
            return std::nullopt;
        delta = *w.usedPercent - *expected;
    }
    if (!showsPace(w, expected))
        return std::nullopt;
    UsageQuotaPace p;
    p.expectedUsedPercent = expected;
    p.deltaPercent = delta;
    // One point either way is still normal: with 60 expected, 61 used is normal, 62 is fast and 58
    // is slow.
    p.direction = std::fabs(*delta) <= 1 ? UsageQuotaPace::Direction::normal
                  : *delta > 1           ? UsageQuotaPace::Direction::fast
                                         : UsageQuotaPace::Direction::slow;
    p.confidence = w.paceConfidence.value_or(UsagePaceConfidence::low);
    if (w.etaSeconds)
        p.eta = std::chrono::duration<double>(*w.etaSeconds);
    if (w.willLastToReset)
        p.willLastToReset = w.willLastToReset;
    else if (w.etaSeconds && w.resetsAt)
        p.willLastToReset = *w.etaSeconds >= std::max(0.0, secondsBetween(now, *w.resetsAt));
    return p;
}

std::optional<std::string> UsageQuotaDerivation::sourceText(const std::optional<UsageSource>& source) {
    if (!source)
        return std::nullopt;
    // A channel that matches none of these names falls through to the kind below.
    if (source->via) {
        const auto& via = *source->via;
        if (via == "claude-statusline")
            return std::string("Claude statusLine");
        if (via == "codex-rollout")
            return UsageLanguage::text("本机 rollout");
        if (via == "gemini-helper")
            return UsageLanguage::text("Gemini 额度助手");
        if (via == "kimi-helper")
            return UsageLanguage::text("Kimi 额度助手");
    }
    switch (source->kind) {
    case UsageSourceKind::localLog:
        // A tool name from the source is shown as it came, without translation.
        return source->tool ? *source->tool : UsageLanguage::text("本机日志");
    case UsageSourceKind::officialClient:
        return source->tool ? *source->tool : UsageLanguage::text("官方客户端");
    case UsageSourceKind::officialHelper:
        return source->tool ? *source->tool : UsageLanguage::text("额度助手");
    case UsageSourceKind::officialAPI:
        return UsageLanguage::text("官方接口");
    case UsageSourceKind::estimated:
        return UsageLanguage::text("估算");
    case UsageSourceKind::unknown:
        break;
    }
    return UsageLanguage::text("来源未知");
}

std::optional<std::string> UsageQuotaDerivation::reasonText(const std::optional<std::string>& reason,
                                                            std::string_view agent) {
    if (!reason)
        return std::nullopt;
    const auto& code = *reason;
    if (code == "not-offered")
        return UsageLanguage::text("%@ 不提供官方额度窗口（仅本地 token）", {UsageAgentDisplay::name(agent)});
    if (code == "codex-not-observed")
        return UsageLanguage::text("尚未观测到额度，使用后自动出现");
    if (code == "source-disabled")
        return UsageLanguage::text("未开启 %@ 额度来源", {UsageAgentDisplay::name(agent)});
    if (code == "not-configured")
        return UsageLanguage::text("适配器尚未配置");
    if (code == "auth-required")
        return UsageLanguage::text("运行一次额度助手后显示");
    if (code == "parse-failure")
        return UsageLanguage::text("额度数据读取失败");
    if (code == "no-data")
        return UsageLanguage::text("等待首次上报");
    // Nothing for an unknown code lets the card fall back to a text for its section's status.
    return std::nullopt;
}

} // namespace zentrova::kit
