#pragma once
// A relay in memory for the mirror engines' benchmarks: sessions kept by tag, every message taken; it
// counts the calls that change something, so an idle pass shows as none.

#include "kit/Mirror/MirrorServerAPI.hpp"

#include <atomic>
#include <map>
#include <mutex>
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
    platform::Async<void> sendMirrorMessages(std::string, std::vector<kit::OutgoingMessage>) const override {
        ++changes;
        co_return;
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
};

} // namespace zentrova::bench
