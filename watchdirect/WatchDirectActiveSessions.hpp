#pragma once
// The relay's answer to the active-sessions read, as the watch takes it: the granted sessions in the
// server's order with their open requests, then the granted ones the answer left out.

#include "watchdirect/WatchDirectAgentState.hpp"
#include "watchdirect/WatchDirectGrant.hpp"

#include <string_view>
#include <vector>

namespace zentrova::watchdirect {

struct WatchDirectActiveSessions {
    /// Throws WatchDirectError(malformed) for a body that is not an object whose "sessions" is an array
    /// of objects. A session's state that is not text, not Base64 or does not open under its key leaves
    /// its requests unknown; a missing or null state means none. Sessions listed twice come twice.
    static std::vector<WatchDirectSessionState> read(std::string_view body, const WatchDirectGrant& grant);
};

} // namespace zentrova::watchdirect
