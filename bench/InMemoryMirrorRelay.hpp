#pragma once
// A relay in memory for the mirror engines' benchmarks: sessions kept by tag, every message taken; it
// counts the calls that change something, so an idle pass shows as none, and keeps when each message
// (by local id) first arrived, so a latency benchmark can wait for one.

#include "kit/Mirror/MirrorServerAPI.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::bench {

class InMemoryMirrorRelay final : public kit::MirrorServerAPI {
public:
    platform::Async<kit::Session> createMirrorSession(kit::CreateSessionRequest request) const override {
        std::lock_guard lock(mutex_);
        ++changes;
        auto& id = byTag_[request.tag];
        if (id.empty()) {
            id = "relay-" + std::to_string(byTag_.size());
            kit::Session s;
            s.id = id;
            s.metadata = request.metadata;
            s.dataEncryptionKey = request.dataEncryptionKey;
            sessions_[id] = s;
        }
        co_return sessions_[id];
    }
    platform::Async<void> sendMirrorMessages(std::string,
                                             std::vector<kit::OutgoingMessage> messages) const override {
        ++changes;
        {
            std::lock_guard lock(mutex_);
            const auto now = std::chrono::steady_clock::now();
            for (const auto& message : messages)
                arrivals_.try_emplace(message.localId, now);
        }
        arrived_.notify_all();
        co_return;
    }
    /// When the message with `localId` first arrived; nothing when it has not within `timeout`.
    std::optional<std::chrono::steady_clock::time_point>
    waitForMessage(const std::string& localId, std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, timeout, [&] { return arrivals_.count(localId) > 0; }))
            return std::nullopt;
        return arrivals_.at(localId);
    }
    platform::Async<void> archiveMirrorSession(std::string) const override {
        ++changes;
        co_return;
    }
    platform::Async<void> deleteMirrorSession(std::string) const override {
        ++changes;
        co_return;
    }
    platform::Async<std::vector<kit::Session>> listMirrorSessions() const override {
        std::lock_guard lock(mutex_);
        std::vector<kit::Session> out;
        for (const auto& [id, s] : sessions_)
            out.push_back(s);
        co_return out;
    }
    mutable std::atomic<int> changes{0};

private:
    mutable std::mutex mutex_;
    mutable std::map<std::string, std::string> byTag_;
    mutable std::map<std::string, kit::Session> sessions_;
    mutable std::map<std::string, std::chrono::steady_clock::time_point> arrivals_;
    mutable std::condition_variable arrived_;
};

} // namespace zentrova::bench
