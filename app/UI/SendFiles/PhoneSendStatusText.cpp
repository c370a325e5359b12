/*
 * Turns a send job's state into the line shown for it: the text in one language, a tone, the
 * fraction while uploading, and whether a retry is offered, which holds for failed and cancelled
 * jobs.
 */
#include "app/UI/SendFiles/PhoneSendStatusText.hpp"

#include "app/Localization/AppResources.hpp"

#include <algorithm>
#include <cmath>

namespace zentrova::app {

SendStatusLine PhoneSendStatusText::line(const PhoneFileSendController::JobState& state, bool phoneSignedIn) {
    return line(domain::ZVLanguage::resolved(), state, phoneSignedIn);
}

SendStatusLine PhoneSendStatusText::line(domain::ZVLanguage language,
                                         const PhoneFileSendController::JobState& state, bool phoneSignedIn) {
    using Kind = PhoneFileSendController::JobState::Kind;
    using Tone = SendStatusLine::Tone;
    auto t = [language](std::string_view key) { return AppResources::tr(language, key); };
    switch (state.kind) {
    case Kind::staged:
        return {t("待发送"), Tone::neutral, std::nullopt, false};
    case Kind::queued:
        return {t("排队中"), Tone::neutral, std::nullopt, false};
    case Kind::uploading: {
        // The percent is rounded down and capped at 100, so full is not shown early: 0.999 reads
        // 99, and 1.2 reads 100.
        const double p = state.fraction;
        // NaN and negative fractions show 0.
        const std::int64_t percent =
            p > 0 ? static_cast<std::int64_t>(std::floor(std::min(p, 1.0) * 100.0)) : std::int64_t{0};
        return {AppResources::tr(language, "发送中 %lld%%", {percent}), Tone::progress, p, false};
    }
    case Kind::sent:
        // Tested before the push result, so with no phone signed in the value of pushed does not
        // change the text.
        if (!phoneSignedIn)
            return {t("已送达 · 通知中心（没有已登录的手机）"), Tone::ok, std::nullopt, false};
        return {state.pushed ? t("已送达 · 手机通知中心") : t("已送达 · 手机通知中心（未推送通知）"),
                Tone::ok, std::nullopt, false};
    case Kind::failed:
        return {AppResources::tr(language, "失败：%@", {state.message}), Tone::fail, std::nullopt, true};
    case Kind::cancelled:
        return {t("已取消"), Tone::neutral, std::nullopt, true};
    }
    // Reached by a kind without a case above: empty text, neutral tone, no progress and no retry.
    return {};
}

} // namespace zentrova::app
