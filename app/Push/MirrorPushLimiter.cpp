#include "app/Push/MirrorPushLimiter.hpp"

#include <algorithm>
#include <vector>

namespace zentrova::app {

MirrorPushLimiter::MirrorPushLimiter(Seconds perSessionGap, int globalLimit, Seconds globalWindow)
    : perSessionGap_(perSessionGap)
    , globalLimit_(globalLimit)
    , globalWindow_(globalWindow) {}

bool MirrorPushLimiter::allow(const std::string& key, WallTime now, bool urgent) {
    std::lock_guard guard(lock_);
    if (const auto last = lastBySession_.find(key);
        last != lastBySession_.end() && now - last->second < perSessionGap_) {
        return false;
    }
    std::erase_if(recent_, [&](WallTime at) { return now - at >= globalWindow_; });
    if (!urgent && recent_.size() >= std::size_t(std::max(globalLimit_, 0))) {
        return false;
    }
    recent_.push_back(now);
    lastBySession_[key] = now;
    if (lastBySession_.size() > maxKeys) {
        const auto horizon =
            now - std::chrono::duration_cast<WallTime::duration>(std::max(perSessionGap_, globalWindow_));
        std::erase_if(lastBySession_, [&](const auto& entry) { return entry.second < horizon; });
        if (lastBySession_.size() > maxKeys) {
            std::vector<std::pair<WallTime, std::string>> byTime;
            for (const auto& [k, at] : lastBySession_) {
                byTime.emplace_back(at, k);
            }
            std::nth_element(byTime.begin(), byTime.begin() + std::ptrdiff_t(maxKeys), byTime.end(),
                             [](const auto& a, const auto& b) { return a.first > b.first; });
            byTime.resize(maxKeys);
            lastBySession_.clear();
            for (auto& [at, k] : byTime) {
                lastBySession_.emplace(std::move(k), at);
            }
        }
    }
    return true;
}

} // namespace zentrova::app
