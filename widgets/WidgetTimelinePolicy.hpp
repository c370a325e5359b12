#pragma once
// When the widget asks for its next timeline and when the app asks it to reload, and the texts the
// widget's intents speak.

#include "widgets/WidgetSnapshot.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace zentrova::widgets {

namespace WidgetTimelinePolicy {
inline constexpr std::chrono::seconds refreshInterval{900};
inline constexpr std::chrono::duration<double> minimumReloadInterval{60};

/// Fifteen minutes from now, or the next scheduled task when it fires sooner (but not now or before).
WidgetTime nextRefreshDate(const WidgetSnapshot& snapshot, WidgetTime now);
/// A first snapshot or a changed waiting count.
bool requiresImmediateReload(const std::optional<WidgetSnapshot>& previous, const WidgetSnapshot& current);
/// Such a change at once, any other at most once per `minimumInterval`.
bool shouldReload(const std::optional<WidgetSnapshot>& previous, const WidgetSnapshot& current,
                  std::optional<WidgetTime> lastReloadAt, WidgetTime now,
                  std::chrono::duration<double> minimumInterval = minimumReloadInterval);
} // namespace WidgetTimelinePolicy

namespace WidgetIntentDialogs {
/// A negative count means the caller has no status to count.
std::string waiting(long long count);
std::string waitingUnavailable();
/// The task itself is not repeated.
std::string taskDraftOpened(std::string_view task);
} // namespace WidgetIntentDialogs

} // namespace zentrova::widgets
