#include "app/Mirror/Probes/BackgroundDirectoryCache.hpp"

#include "kit/Mirror/BackgroundRunRules.hpp"

namespace zentrova::app {

BackgroundDirectoryCache::BackgroundDirectoryCache(std::shared_ptr<BackgroundProbing> probe,
                                                   std::chrono::duration<double> ttl)
    : probe_(std::move(probe))
    , ttl_(ttl) {}

std::map<std::string, std::string> BackgroundDirectoryCache::directories(WallTime at) {
    std::lock_guard guard(lock_);
    if (cached_ && at - cached_->at < ttl_) {
        return cached_->dirs;
    }
    cached_ = Cached{at, probe_ ? probe_->backgroundDirectories() : std::map<std::string, std::string>{}};
    return cached_->dirs;
}

void BackgroundDirectoryCache::note(MirrorSessionState& state, const std::string& path, bool hot,
                                    WallTime reference) {
    if (state.background || path.empty()) {
        return;
    }
    if (hot) {
        const auto dirs = directories(reference);
        if (const auto hit = dirs.find(path); hit != dirs.end()) {
            state.background = hit->second;
            return;
        }
    }
    if (auto reason = kit::BackgroundRunRules::reasonFromDirectory(path)) {
        state.background = std::move(reason);
    }
}

} // namespace zentrova::app
