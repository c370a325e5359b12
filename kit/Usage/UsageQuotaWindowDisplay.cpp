/*
 * Derives the drawing decisions and short texts of a quota window from fields that are already
 * filled in, computing them afresh on each call. usedText and detailText also feed
 * accessibilityLabel, so a change to either wording changes that label too. Absent parts are
 * dropped before joining, which keeps stray separators out.
 */
#include "kit/Usage/UsageQuotaWindowDisplay.hpp"

#include "kit/Usage/UsageLanguage.hpp"
#include "kit/Usage/UsageNumberFormat.hpp"

#include <cmath>
#include <vector>

namespace zentrova::kit {

namespace {

std::string percentText(double value) {
    // Tested before rounding, so that infinity and NaN never reach the number formatter. Halves
    // round away from zero: 42.5 is formatted as 43.
    if (!std::isfinite(value))
        return "—";
    return UsageNumberFormat::decimalText(std::round(value), 0) + "%";
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i)
        out += (i ? separator : "") + parts[i];
    return out;
}

} // namespace

bool UsageQuotaWindowDisplay::drawsBar() const {
    // The kit:: qualifier is needed: the bare name would find this member, which takes no
    // argument, and hide the free function.
    return kit::drawsBar(state) && usedPercent.has_value();
}

bool UsageQuotaWindowDisplay::showsUsage() const {
    return state == UsageQuotaWindowState::active || state == UsageQuotaWindowState::stale ||
           state == UsageQuotaWindowState::expired;
}

std::optional<std::string> UsageQuotaWindowDisplay::usedText() const {
    if (!usedPercent)
        return std::nullopt;
    return percentText(*usedPercent);
}

std::optional<std::string> UsageQuotaWindowDisplay::remainingText() const {
    if (!remainingPercent)
        return std::nullopt;
    return UsageLanguage::text("还剩 %@", {percentText(*remainingPercent)});
}

std::optional<std::string> UsageQuotaWindowDisplay::detailText() const {
    std::vector<std::string> parts;
    // The order of this list is the order of the text. Each use of pace is guarded, since it may
    // be absent.
    for (const auto& part :
         {resetText, pace ? pace->text() : std::nullopt, pace ? pace->etaText() : std::nullopt,
          pace ? pace->willLastText() : std::nullopt})
        if (part)
            parts.push_back(*part);
    if (parts.empty())
        return std::nullopt;
    return joined(parts, " · ");
}

std::string UsageQuotaWindowDisplay::accessibilityLabel() const {
    std::vector<std::string> parts{agentName, label};
    if (auto used = usedText())
        parts.push_back(*used);
    if (auto detail = detailText())
        parts.push_back(*detail);
    // The state is tested as well, so a stale text that is filled in for another state stays out
    // of the label.
    if (staleText && state == UsageQuotaWindowState::stale)
        parts.push_back(*staleText);
    return joined(parts, UsageLanguage::text("，"));
}

} // namespace zentrova::kit
