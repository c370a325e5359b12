#pragma once
// Folds what the watch read on its own into the last snapshot it has: answered approvals go, new
// requests come, ended sessions stop running, the counts follow, and approvals of sessions the grant
// does not cover turn into cards to handle on the phone.

#include "watchdirect/WatchDirectAgentState.hpp"
#include "watchkit/WatchSnapshot.hpp"

#include <set>
#include <string>
#include <vector>

namespace zentrova::watchdirect {

struct WatchDirectMerger {
    /// Never fails; the result's source is "direct", stamped `now`, without a voice preference.
    static watch::WatchSnapshot merge(const watch::WatchSnapshot& base,
                                      const std::vector<WatchDirectSessionState>& states,
                                      const std::set<std::string>& granted, WatchTime now);
};

} // namespace zentrova::watchdirect
