/*
 * Hands out and takes in whole copies of the states, so a caller changes its own copy and stores
 * it back; of two such round trips on one path at once, the later store wins.
 */
#include "app/Usage/KimiLogCache.hpp"

#include <algorithm>

namespace zentrova::app {

std::optional<KimiFileState> KimiLogCache::state(const std::string& path) const {
    std::lock_guard guard(lock_);
    auto found = states_.find(path);
    if (found == states_.end())
        return std::nullopt;
    return found->second;
}

void KimiLogCache::setState(KimiFileState state, const std::string& path) {
    std::lock_guard guard(lock_);
    states_.insert_or_assign(path, std::move(state));
}

void KimiLogCache::removeFiles(const std::set<std::string>& paths) {
    std::lock_guard guard(lock_);
    std::erase_if(states_, [&](const auto& entry) { return !paths.count(entry.first); });
}

std::vector<KimiFileState> KimiLogCache::allStates() const {
    std::vector<KimiFileState> out;
    {
        // The lock covers only the copying; the sort below works on the private copy.
        std::lock_guard guard(lock_);
        out.reserve(states_.size());
        for (const auto& [path, state] : states_)
            out.push_back(state);
    }
    // Logs equal in both keys stay in path order, the order of the map.
    std::stable_sort(out.begin(), out.end(), [](const KimiFileState& a, const KimiFileState& b) {
        if (a.session.id != b.session.id)
            return a.session.id < b.session.id;
        return a.offset < b.offset;
    });
    return out;
}

} // namespace zentrova::app
