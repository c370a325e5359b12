/*
 * Decides when the widget refreshes next and whether a new snapshot is worth a reload, and words
 * what the widget's intents say. Nothing is remembered here: the caller keeps the last snapshot
 * and reload time and passes them in.
 */
#include "widgets/WidgetTimelinePolicy.hpp"

#include "kit/Localization/KitResources.hpp"

namespace zentrova::widgets {

WidgetTime WidgetTimelinePolicy::nextRefreshDate(const WidgetSnapshot& snapshot, WidgetTime now) {
    const auto candidate = now + refreshInterval;
    if (snapshot.nextScheduled) {
        const auto fireAt = snapshot.nextScheduled->fireAt;
        // Past tasks are skipped, or the refresh would be asked for a moment already gone. At
        // 12:00 a task at 12:10 beats the usual 12:15; one at 12:20 does not.
        if (fireAt > now && fireAt <= candidate)
            return fireAt;
    }
    return candidate;
}

bool WidgetTimelinePolicy::requiresImmediateReload(const std::optional<WidgetSnapshot>& previous,
                                                   const WidgetSnapshot& current) {
    return !previous || previous->waitingCount != current.waitingCount;
}

bool WidgetTimelinePolicy::shouldReload(const std::optional<WidgetSnapshot>& previous,
                                        const WidgetSnapshot& current, std::optional<WidgetTime> lastReloadAt,
                                        WidgetTime now, std::chrono::duration<double> minimumInterval) {
    if (requiresImmediateReload(previous, current) || !lastReloadAt)
        return true;
    // A last reload later than `now` gives a negative difference, which stays below a positive
    // minimum.
    return std::chrono::duration<double>(now - *lastReloadAt) >= minimumInterval;
}

std::string WidgetIntentDialogs::waiting(long long count) {
    if (count < 0)
        return waitingUnavailable();
    if (count == 0)
        return kit::KitResources::tr("现在没有等你的事。");
    if (count == 1)
        return kit::KitResources::tr("有 1 件事在等你。");
    return kit::KitResources::tr("有 %lld 件事在等你。", {count});
}

std::string WidgetIntentDialogs::waitingUnavailable() {
    return kit::KitResources::tr("暂时读不到状态，请打开 Zentrova 看看。");
}

std::string WidgetIntentDialogs::taskDraftOpened(std::string_view) {
    return kit::KitResources::tr("已打开 Zentrova，确认后才会发送。");
}

} // namespace zentrova::widgets
