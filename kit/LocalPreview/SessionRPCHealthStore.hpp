#pragma once
// SessionRPCHealth behind a lock, shared by reference between the read pipelines of one account.

#include "kit/LocalPreview/SessionRPCHealth.hpp"

#include <mutex>

namespace zentrova::kit {

class SessionRPCHealthStore {
public:
    SessionRPCHealthStore(std::chrono::duration<double> ttl, SessionRPCHealth::Now now)
        : health_(ttl, std::move(now)) {}
    SessionRPCHealthStore(const SessionRPCHealthStore&) = delete;
    SessionRPCHealthStore& operator=(const SessionRPCHealthStore&) = delete;

    /// Each operation holds the lock throughout; callable from any thread.
    bool isKnownDead(const std::string& sessionId) const {
        std::lock_guard lock(mutex_);
        return health_.isKnownDead(sessionId);
    }
    void markDead(const std::string& sessionId) {
        std::lock_guard lock(mutex_);
        health_.markDead(sessionId);
    }
    void markAlive(const std::string& sessionId) {
        std::lock_guard lock(mutex_);
        health_.markAlive(sessionId);
    }

private:
    mutable std::mutex mutex_;
    SessionRPCHealth health_;
};

} // namespace zentrova::kit
