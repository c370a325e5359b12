/*
 * Keeps one expiry instant per marked session and compares it with the injected clock at each
 * query; an expired entry stays in the map until a new mark overwrites it or a success erases it.
 */
#include "kit/LocalPreview/SessionRPCHealth.hpp"

#include <utility>

namespace zentrova::kit {

SessionRPCHealth::SessionRPCHealth(std::chrono::duration<double> ttl, Now now)
    : ttl_(ttl)
    , now_(std::move(now)) {}

bool SessionRPCHealth::isKnownDead(const std::string& sessionId) const {
    auto found = deadUntil_.find(sessionId);
    return found != deadUntil_.end() && found->second > now_();
}

void SessionRPCHealth::markDead(const std::string& sessionId) {
    deadUntil_[sessionId] = now_() + std::chrono::duration_cast<Instant::duration>(ttl_);
}

void SessionRPCHealth::markAlive(const std::string& sessionId) {
    deadUntil_.erase(sessionId);
}

} // namespace zentrova::kit
