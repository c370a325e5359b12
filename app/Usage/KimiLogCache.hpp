#pragma once
// The Kimi adapter's memory of the wire logs it has read, keyed by path, for as long as the adapter
// lives; never written to disk. Every operation holds the lock for its own duration only.

#include "app/Usage/KimiFileState.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::app {

class KimiLogCache final {
public:
    std::optional<KimiFileState> state(const std::string& path) const;
    void setState(KimiFileState state, const std::string& path);
    /// Keeps only the entries of the given paths.
    void removeFiles(const std::set<std::string>& paths);
    /// Every entry, by session id and, within one session, by offset.
    std::vector<KimiFileState> allStates() const;

private:
    mutable std::mutex lock_;
    std::map<std::string, KimiFileState> states_;
};

} // namespace zentrova::app
