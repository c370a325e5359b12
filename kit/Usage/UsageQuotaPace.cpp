/*
 * Words the pace figures for display. Each method returns nothing when its own figure is absent,
 * so the three texts can appear independently; low confidence marks the first two as reference
 * only, but not the reset text.
 */
#include "kit/Usage/UsageQuotaPace.hpp"

#include "kit/Usage/UsageLanguage.hpp"
#include "kit/Usage/UsageNumberFormat.hpp"

#include <cmath>

namespace zentrova::kit {

std::optional<std::string> UsageQuotaPace::text() const {
    if (!deltaPercent)
        return std::nullopt;
    // A delta too large for a whole number has no text.
    auto n = UsageNumberFormat::roundedInteger(std::fabs(*deltaPercent));
    if (!n)
        return std::nullopt;
    // The number comes from the absolute difference, so it carries no minus sign; the sign only
    // picks the wording.
    std::string out = *n >= 2 ? UsageLanguage::text(*deltaPercent > 0 ? "快 %lld%%" : "富余 %lld%%", {*n})
                              : UsageLanguage::text("正常");
    if (isReferenceOnly())
        out = UsageLanguage::text("%@ · 参考", {out});
    return out;
}

std::optional<std::string> UsageQuotaPace::etaText() const {
    if (!eta)
        return std::nullopt;
    auto rounded = UsageNumberFormat::roundedInteger(*eta / std::chrono::minutes(1));
    if (!rounded)
        return std::nullopt;
    const std::int64_t m = *rounded;
    // Raised to at least 1 so that an imminent end doesn't read as 0 minutes.
    const std::int64_t minutes = std::max<std::int64_t>(m, 1);
    std::string out;
    // 135 minutes reads as 2 hours 15 minutes, 120 as 2 hours. From 1440 on only whole days are
    // shown, so 1500 reads as 1 day.
    if (m <= 59)
        out = UsageLanguage::text("约 %lld 分钟后用完", {minutes});
    else if (m >= 1440)
        out = UsageLanguage::text("约 %lld 天后用完", {minutes / 1440});
    else if (minutes % 60 == 0)
        out = UsageLanguage::text("约 %lld 小时后用完", {minutes / 60});
    else
        out = UsageLanguage::text("约 %lld 小时 %lld 分钟后用完", {minutes / 60, minutes % 60});
    if (isReferenceOnly())
        out = UsageLanguage::text("%@（参考）", {out});
    return out;
}

std::optional<std::string> UsageQuotaPace::willLastText() const {
    if (!willLastToReset)
        return std::nullopt;
    return UsageLanguage::text(*willLastToReset ? "可撑到重置" : "撑不到重置");
}

} // namespace zentrova::kit
