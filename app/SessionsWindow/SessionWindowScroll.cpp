/*
 * Decides whether the transcript view follows new rows: `changed` stores the newest tail before
 * `measure` judges a gap, so geometry laid out for an older tail cannot flip `atBottom`.
 */
#include "app/SessionsWindow/SessionWindowScroll.hpp"

namespace zentrova::app {

void SessionWindowScroll::measure(double bottomGap, const std::optional<SessionWindowMessage>& last) {
    if (last != measuredTail)
        return;
    atBottom = bottomGap <= bottomTolerance;
    if (atBottom)
        hasUpdate = false;
}

bool SessionWindowScroll::changed(const std::optional<SessionWindowMessage>& to) {
    auto old = std::move(measuredTail);
    measuredTail = to;
    // An emptied transcript forgets its tail, so the next row scrolls.
    if (!to)
        return false;
    if (old && old->scrollKey() == to->scrollKey() && old->kind == to->kind && old->text == to->text)
        return false;
    if (old && !atBottom) {
        hasUpdate = true;
        return false;
    }
    atBottom = true;
    hasUpdate = false;
    return true;
}

} // namespace zentrova::app
