#include "app/Mirror/Engines/MirrorTurnNotifier.hpp"

#include <algorithm>

namespace zentrova::app {

MirrorTurnNotifier::MirrorTurnNotifier(MirrorAgent agent, std::shared_ptr<MirrorPushLimiter> limiter)
    : agent_(std::move(agent))
    , limiter_(std::move(limiter)) {}

void MirrorTurnNotifier::markLive(WallTime now) {
    if (!liveSince_) {
        liveSince_ = now;
    }
}

void MirrorTurnNotifier::remember(const std::string& key, const std::string& sessionId) {
    auto& keys = announced_[sessionId];
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
        return;
    }
    keys.push_back(key);
    if (keys.size() > maxKeysPerSession) {
        keys.erase(keys.begin(), keys.begin() + std::ptrdiff_t(keys.size() - maxKeysPerSession));
    }
}

void MirrorTurnNotifier::absorb(const std::vector<MirrorTurnCompletion>& completions,
                                const std::string& sessionId) {
    for (const auto& completion : completions) {
        remember(completion.key, sessionId);
    }
}

std::optional<MirrorPushEvent>
MirrorTurnNotifier::evaluate(const std::vector<MirrorTurnCompletion>& completions,
                             const std::string& sessionId, const std::string& peltoId, WallTime now) {
    const MirrorTurnCompletion* chosen = nullptr;
    for (const auto& completion : completions) {
        const auto known = announced_.find(sessionId);
        if (known != announced_.end() &&
            std::find(known->second.begin(), known->second.end(), completion.key) != known->second.end()) {
            continue;
        }
        remember(completion.key, sessionId);
        if (completion.at) {
            const auto distance = now > *completion.at ? now - *completion.at : *completion.at - now;
            if (distance > maxAge) {
                continue;
            }
            if (liveSince_ && *completion.at < *liveSince_ - liveSlack) {
                continue;
            }
        }
        if (!chosen || MirrorTransitionKinds::priority(completion.kind) >=
                           MirrorTransitionKinds::priority(chosen->kind)) {
            chosen = &completion;
        }
    }
    if (!chosen) {
        return std::nullopt;
    }
    const std::string key = sessionId + "#" + std::string(MirrorTransitionKinds::rawValue(chosen->kind));
    if (!limiter_ || !limiter_->allow(key, now, MirrorTransitionKinds::isUrgent(chosen->kind))) {
        return std::nullopt;
    }
    return MirrorPushEvent{peltoId, MirrorTransitionKinds::pushKind(chosen->kind), agent_, std::nullopt};
}

void MirrorTurnNotifier::prune(const std::set<std::string>& keeping) {
    std::erase_if(announced_, [&](const auto& entry) { return !keeping.contains(entry.first); });
}

} // namespace zentrova::app
