/*
 * Picks the voice target from the session rows: resolve applies the stored preference, and
 * idleRoute lets running sessions take precedence over it. Rows are searched front to back, so
 * their order decides which one wins. The overload that takes a preference passes on only the
 * resolved target and drops the pinnedGone flag.
 */
#include "watchkit/WatchVoiceTargetResolver.hpp"

#include <algorithm>

namespace zentrova::watch {

WatchVoiceResolution WatchVoiceTargetResolver::resolve(const WatchVoicePreference& preference,
                                                       const std::vector<WatchSessionItem>& sessions) {
    const auto sendable =
        std::find_if(sessions.begin(), sessions.end(), [](const auto& row) { return row.canSend; });
    // The first row that can take a reply, or a new task if there is none. Both recent and a pin
    // that has vanished end up here.
    const WatchVoiceTarget fallback =
        sendable != sessions.end() ? WatchVoiceTarget::session(*sendable) : WatchVoiceTarget::newTask();
    switch (preference.kind) {
    case WatchVoicePreference::Kind::pinned: {
        // A pinned row is used even if it cannot take a reply, so the target carries its reason
        // instead of quietly moving to another session.
        const auto pinned = std::find_if(sessions.begin(), sessions.end(),
                                         [&](const auto& row) { return row.id == preference.sessionID; });
        if (pinned != sessions.end())
            return {WatchVoiceTarget::session(*pinned), false};
        return {fallback, true};
    }
    case WatchVoicePreference::Kind::project:
    case WatchVoicePreference::Kind::newTask:
        return {WatchVoiceTarget::newTask(), false};
    case WatchVoicePreference::Kind::recent:
        break;
    }
    return {fallback, false};
}

WatchIdleRoute WatchVoiceTargetResolver::idleRoute(const std::vector<WatchSessionItem>& sessions,
                                                   std::int64_t runningTotal,
                                                   const WatchVoiceTarget& watchDefault) {
    std::vector<WatchSessionItem> running;
    for (const auto& row : sessions)
        if (row.isRunning.value_or(false))
            running.push_back(row);
    if (running.empty())
        return {WatchIdleRoute::Kind::watchDefault, {}, 0, watchDefault};
    const auto sendable =
        std::find_if(running.begin(), running.end(), [](const auto& row) { return row.canSend; });
    WatchIdleRoute route;
    route.kind = WatchIdleRoute::Kind::running;
    // A running row that can take a reply beats an earlier one that cannot; if none can, the first
    // running row is used.
    route.target = WatchVoiceTarget::session(sendable != running.end() ? *sendable : running.front());
    // Takes the larger count, and before the rows are cut to three: a reported 7 with 5 running
    // rows gives 7, a reported 2 gives 5.
    route.total = std::max<std::int64_t>(runningTotal, static_cast<std::int64_t>(running.size()));
    running.resize(std::min(running.size(), runningRowLimit));
    route.rows = std::move(running);
    return route;
}

WatchIdleRoute WatchVoiceTargetResolver::idleRoute(const std::vector<WatchSessionItem>& sessions,
                                                   std::int64_t runningTotal,
                                                   const WatchVoicePreference& preference) {
    return idleRoute(sessions, runningTotal, resolve(preference, sessions).target);
}

} // namespace zentrova::watch
